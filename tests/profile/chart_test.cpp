// The chart drawer: page arithmetic, bar geometry and colours, the table
// pages, and the canvas flush.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "chart_fixture.h"

namespace {

constexpr char Block = char(0xDB);
constexpr char Half = char(0xDD);

std::string Blocks(int n) { return std::string(size_t(n), Block); }

TEST(ChartNumbers, ThousandsSeparators) {
  struct Case {
    int64_t value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {-2000, "-2,000"},
      {-999, "-999"},
      {1200000, "1,200,000"},
      {std::numeric_limits<int32_t>::min(), "-2,147,483,648"},
      {4000000000LL, "4,000,000,000"},
      {std::numeric_limits<int64_t>::min(), "-9,223,372,036,854,775,808"},
  };
  for (const Case& c : cases) EXPECT_EQ(WithSeparators(c.value), c.text) << c.value;
  EXPECT_EQ(RightAligned("1,500", 7), "  1,500");
  EXPECT_EQ(RightAligned("1,500:1", 5), "1,500:1");  // never cut
}

// Bars named B1, B2, ... with values 1, 2, ...
void Numbered(ChartData& chart, int count) {
  ChartBegin(chart, "Title", "Axis", ChartForward);
  for (int i = 1; i <= count; ++i) ChartAddBar(chart, "B" + std::to_string(i), i);
}

TEST_F(ChartTest, PagesTurnBothWaysAndWrap) {
  // Height 17 with a title and an axis label leaves 13 bar rows; the table
  // pages hold 76 div (value width + longest label + 10) columns of 13.
  struct Case {
    int bars;
    std::vector<uint8_t> directions;  // the first draw starts from page 0
    std::vector<std::string> indicators;
  } cases[] = {
      // 13 bars: one bar page and one table page.
      {13, {ChartForward, ChartForward, ChartForward}, {"Page 1/2", "Page 2/2", "Page 1/2"}},
      // Backward from nothing shown lands on the page before the last.
      {13, {ChartBackward, ChartBackward}, {"Page 1/2", "Page 2/2"}},
      // 80 bars: 7 bar pages, then 80 in columns of 13 (5 a page): 2 table pages.
      {80, {ChartForward, ChartBackward, ChartBackward, ChartForward}, {"Page 1/9", "Page 9/9", "Page 8/9", "Page 9/9"}},
      // No bars: a single (table) page, and no indicator.
      {0, {ChartForward, ChartBackward}, {"", ""}},
  };
  for (const Case& c : cases) {
    uint8_t page = 0;
    Numbered(*chart, c.bars);
    for (size_t k = 0; k < c.directions.size(); ++k) {
      chart->Direction = c.directions[k];
      Show(*chart, page);
      const std::string indicator = Row(ScreenRow(1)).size() > 68 ? Cols(ScreenRow(1), 69, 76) : "";
      EXPECT_EQ(indicator, c.indicators[k]) << c.bars << " bars, step " << k;
      if (!c.indicators[k].empty()) {
        EXPECT_EQ(AttrAt(ScreenRow(1), 76), NumberAttr);
      }
    }
  }
}

TEST_F(ChartTest, TheLastBarPageShowsTheLastRowsOfBars) {
  Numbered(*chart, 20);
  uint8_t page = 0;
  Show(*chart, page);
  EXPECT_EQ(Row(ScreenRow(3)).substr(0, 3), " B1");
  EXPECT_EQ(Row(ScreenRow(15)).substr(0, 3), "B13");
  Show(*chart, page);
  EXPECT_EQ(page, 2);
  EXPECT_EQ(Row(ScreenRow(3)).substr(0, 3), " B8");
  EXPECT_EQ(Row(ScreenRow(15)).substr(0, 3), "B20");
  EXPECT_EQ(Row(ScreenRow(1)), std::string(36, ' ') + "Title" + std::string(27, ' ') + "Page 2/3");
  EXPECT_EQ(Row(ScreenRow(2)), "Axis");
}

TEST_F(ChartTest, BarLengthsFrameTicksAndColours) {
  // Longest label 5: the axis at column 6, bars 70 columns wide from column
  // 7 to 76.
  ChartBegin(*chart, "", "", ChartForward);
  ChartAddBar(*chart, "  x\t", 1000);  // trimmed, right-aligned
  ChartAddBar(*chart, "ABCDE", 1);     // no block: the colour cycle stays
  ChartAddBar(*chart, "odd", 507);     // 70.98 halves: 71, an odd number
  ChartAddBar(*chart, "zero", 0);
  ChartAddBar(*chart, "last", 1000);
  uint8_t page = 0;
  Show(*chart, page);
  // Without title and axis label the bars start on the first row.
  const int r = ScreenRow(1);
  EXPECT_EQ(Row(r), "    x" + std::string(1, char(0xB3)) + Blocks(70));
  EXPECT_EQ(Row(r + 1), "ABCDE" + std::string(1, char(0xB3)));
  EXPECT_EQ(Row(r + 2), "  odd" + std::string(1, char(0xB3)) + Blocks(35) + Half);
  EXPECT_EQ(Row(r + 3), " zero" + std::string(1, char(0xB3)));
  EXPECT_EQ(Row(r + 4), " last" + std::string(1, char(0xB3)) + Blocks(70));
  EXPECT_EQ(CharAt(r, 76), uint8_t(Block));
  // Colours go round over the bars that showed.
  EXPECT_EQ(AttrAt(r, 7), BarAttrs[0]);
  EXPECT_EQ(AttrAt(r + 2, 7), BarAttrs[1]);
  EXPECT_EQ(AttrAt(r + 4, 7), BarAttrs[2]);
  EXPECT_EQ(AttrAt(r, 1), NormalAttr);
  EXPECT_EQ(AttrAt(r, 6), FrameAttr);

  // The axis line: corner, line to 76, ticks at a quarter, a half and three
  // quarters of the bar width; the tick values centred under them.
  std::string axis = std::string(5, ' ') + char(0xC0) + std::string(70, char(0xC4));
  for (int col : {6 + 17, 6 + 35, 6 + 52}) axis[size_t(col - 1)] = char(0xC5);
  EXPECT_EQ(Row(r + 5), axis);
  EXPECT_EQ(AttrAt(r + 5, 23), FrameAttr);
  std::string values(76, ' ');
  values.replace(22 - 1, 3, "250");
  values.replace(41 - 1 - 1, 3, "500");
  values.replace(58 - 1 - 1, 3, "750");
  values.replace(72 - 1, 5, "1,000");
  EXPECT_EQ(Row(r + 6), values);
  EXPECT_EQ(AttrAt(r + 6, 76), NumberAttr);
  // Nothing more than one bar page and one table page.
  EXPECT_EQ(Row(ScreenRow(1) + 7), "");
}

TEST_F(ChartTest, AllZeroValuesDrawNoBlocks) {
  ChartBegin(*chart, "T", "A", ChartForward);
  for (const char* l : {"one", "two"}) ChartAddBar(*chart, l, 0);
  uint8_t page = 0;
  Show(*chart, page);
  EXPECT_EQ(Row(ScreenRow(3)), "one" + std::string(1, char(0xB3)));
  // The scale reads 0 everywhere: ticks at columns 22, 40 and 58, the top at 76.
  EXPECT_EQ(Row(ScreenRow(6)), std::string(21, ' ') + "0" + std::string(17, ' ') + "0" + std::string(17, ' ') + "0" + std::string(17, ' ') + "0");
}

TEST_F(ChartTest, TablePageColumnsAndPercentages) {
  ChartBegin(*chart, "Users by Help Level", "Help Lvl", ChartForward);
  ChartAddBar(*chart, "Novice", 1500);
  ChartAddBar(*chart, "Intermed", 1);
  ChartAddBar(*chart, "Expert", 499);
  uint8_t page = 1;  // the bar page was shown: on to the table
  Show(*chart, page);
  EXPECT_EQ(page, 2);
  // Label 8 wide, values 5 wide + 1, percentages 6 wide and "%".
  EXPECT_EQ(Row(ScreenRow(2)), "Help Lvl          Pct");
  EXPECT_EQ(Row(ScreenRow(3)), "  Novice 1,500  75.0%");
  EXPECT_EQ(Row(ScreenRow(4)), "Intermed     1   0.1%");
  EXPECT_EQ(Row(ScreenRow(5)), "  Expert   499  25.0%");
  EXPECT_EQ(AttrAt(ScreenRow(2), 19), FrameAttr);
  EXPECT_EQ(AttrAt(ScreenRow(3), 1), NormalAttr);
  EXPECT_EQ(AttrAt(ScreenRow(3), 10), NumberAttr);
  EXPECT_EQ(AttrAt(ScreenRow(3), 21), NumberAttr);
  EXPECT_EQ(Row(ScreenRow(6)), "");

  // 30 bars of 0: columns 13 wide, 13 items each, a line two columns before
  // each following column from the header row down; 0.0% with a sum of 0.
  ChartBegin(*chart, "T", "Ax", ChartForward);
  for (int i = 1; i <= 30; ++i) ChartAddBar(*chart, std::to_string(i), 0);
  page = 3;  // three bar pages shown
  Show(*chart, page);
  EXPECT_EQ(Cols(ScreenRow(1), 69, 76), "Page 4/4");
  const char bar = char(0xB3);
  EXPECT_EQ(Row(ScreenRow(2)), std::string("Ax      Pct") + bar + " Ax      Pct" + bar + " Ax      Pct");
  EXPECT_EQ(Row(ScreenRow(3)), std::string(" 1 0   0.0%") + bar + " 14 0   0.0%" + bar + " 27 0   0.0%");
  EXPECT_EQ(Row(ScreenRow(7)), std::string(" 5 0   0.0%") + bar + " 18 0   0.0%" + bar);
  EXPECT_EQ(Row(ScreenRow(15)), std::string("13 0   0.0%") + bar + " 26 0   0.0%" + bar);
  EXPECT_EQ(Row(ScreenRow(16)), "");
  EXPECT_EQ(AttrAt(ScreenRow(15), 12), FrameAttr);
}

TEST_F(ChartTest, AChartWithoutBarsHasOnlyTheTableHeader) {
  ChartBegin(*chart, "Users by Access", "Lvl", ChartForward);
  uint8_t page = 0;
  Show(*chart, page);
  EXPECT_EQ(page, 1);
  EXPECT_EQ(Row(ScreenRow(1)), std::string(31, ' ') + "Users by Access");
  EXPECT_EQ(Row(ScreenRow(2)), "Lvl   Pct");
  for (int r = 3; r <= 17; ++r) EXPECT_EQ(Row(ScreenRow(r)), "") << r;
}

TEST_F(ChartTest, AddBarCutsLabelsAndStopsAt256) {
  ChartBegin(*chart, "T", "A", ChartForward);
  EXPECT_TRUE(ChartAddBar(*chart, "Xmodem Batch", 1));
  EXPECT_STREQ(chart->Bars[0].Label, "Xmodem Bat");
  for (int i = 2; i <= MaxChartBars; ++i) EXPECT_TRUE(ChartAddBar(*chart, "b", i));
  EXPECT_FALSE(ChartAddBar(*chart, "one too many", 1));
  EXPECT_EQ(chart->Count, MaxChartBars);
}

TEST_F(ChartTest, FlushWritesRunsAndClearsOnlyWithinTheMinimum) {
  // The screen under the chart holds old text.
  for (int r = ChartTop; r <= 25; ++r) {
    GotoRowCol(r, 1);
    PutString("old old old");
  }
  CanvasReset(*canvas);
  PushColour(8);
  CanvasWrite(*canvas, "AB");
  PopColour();
  CanvasColumn(*canvas, 6);
  CanvasWrite(*canvas, "cd");
  CanvasGoto(*canvas, 3, 2);
  // Bytes that are controls on a terminal are data here: glyphs.
  CanvasWrite(*canvas, "\r\n\a\b");

  GotoRowCol(ChartTop, 1);
  CanvasFlush(*canvas, 0);
  EXPECT_EQ(Row(ChartTop), "AB   cd old");                 // not cleared past the last cell
  EXPECT_EQ(AttrAt(ChartTop, 1), NumberAttr);
  EXPECT_EQ(AttrAt(ChartTop, 3), NormalAttr);              // a blank cell in the normal colour
  EXPECT_EQ(AttrAt(ChartTop, 6), NormalAttr);
  EXPECT_EQ(Row(ChartTop + 1), "old old old");             // a blank row within: left alone
  EXPECT_EQ(Row(ChartTop + 2), " \r\n\a\bld old");
  EXPECT_EQ(screen.Bells(), 0);
  EXPECT_EQ(Row(ChartTop + 3), "old old old");             // past the last row: not written
  EXPECT_EQ(CursorRow(), ChartTop + 2);
  EXPECT_EQ(CurrentAttribute(), NormalAttr);

  GotoRowCol(ChartTop, 1);
  CanvasFlush(*canvas, 5);
  EXPECT_EQ(Row(ChartTop), "AB   cd");
  EXPECT_EQ(Row(ChartTop + 1), "");
  EXPECT_EQ(Row(ChartTop + 2), " \r\n\a\b");
  EXPECT_EQ(Row(ChartTop + 4), "");                        // blank, within the minimum
  EXPECT_EQ(Row(ChartTop + 5), "old old old");
  EXPECT_EQ(AttrAt(ChartTop + 4, 1), NormalAttr);
}

TEST_F(ChartTest, CanvasWrapsAtTheWindowAndDropsWhatFallsOff) {
  CanvasReset(*canvas);
  CanvasWindow(*canvas, 70);
  CanvasGoto(*canvas, 1, 1);
  CanvasWrite(*canvas, "0123456789ab");  // columns 70..79, then 70.. of row 2
  CanvasGoto(*canvas, 40, 9);
  CanvasWrite(*canvas, "xyz");  // 78, 79, then past row 40: dropped
  CanvasLine(*canvas, 39, 5, 38, 5);  // neither vertical nor horizontal: nothing
  GotoRowCol(1, 1);
  CanvasFlush(*canvas, 0);
  EXPECT_EQ(Row(1), std::string(69, ' ') + "0123456789");
  EXPECT_EQ(Row(2), std::string(69, ' ') + "ab");
  // The canvas is 40 rows: the screen shows what fits from row 1.
  EXPECT_EQ(Row(25), "");
  EXPECT_EQ(canvas->Cells[39][77].Char, 'x');
  EXPECT_EQ(canvas->Cells[39][78].Char, 'y');
  EXPECT_EQ(canvas->Cells[38][73].Char, ' ');
}

}  // namespace
