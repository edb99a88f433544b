/*
 * Draws paged bar charts and percentage tables into a grid of character cells and copies the
 * finished grid to the screen. ChartBegin and ChartAddBar fill a ChartData; DrawChart then
 * measures it, turns the page and passes a Layout to DrawBarPage or DrawTablePage. Both draw
 * through the canvas functions, which end in PutCell. The cursor and window are kept in absolute
 * cells, while callers give positions relative to the window. DrawChart does not clear the canvas,
 * so CanvasReset has to come before it.
 */
#include "profile/chart.h"

#include <cstring>

#include "console/output.h"
#include "platform/screen.h"

namespace {

// Colour classes of the chart: the frame, title, axis label and ticks; the
// numbers and the page indicator; the bars, taking turns.
constexpr ColourClass FrameColour = TitleClass;
constexpr ColourClass NumberColour = HighlightClass;
constexpr ColourClass BarColours[3] = {ChartClass, EchoClass, PromptClass};

constexpr uint8_t FullBlock = 0xDB;
constexpr uint8_t LeftHalfBlock = 0xDD;
constexpr uint8_t VerticalLine = 0xB3;
constexpr uint8_t HorizontalLine = 0xC4;
constexpr uint8_t LowerLeftCorner = 0xC0;
constexpr uint8_t Cross = 0xC5;

// The right edge of the chart's frame and numbers.
constexpr int ChartRightColumn = 76;

bool IsBlankCell(const CanvasCell& c) { return c.Char == ' ' && c.Attr == 0; }

// The last non-blank column of an absolute row (0 when the row is blank).
int LastUsedColumn(const ChartCanvas& canvas, int row) {
  for (int c = CanvasColumns; c >= 1; --c)
    if (!IsBlankCell(canvas.Cells[row - 1][c - 1])) return c;
  return 0;
}

void PutCell(ChartCanvas& canvas, int row, int column, uint8_t ch) {
  // The cursor may stand outside the grid, since CanvasGoto and CanvasNewLine check nothing; this
  // test keeps such writes out of the array.
  if (row < 1 || row > CanvasRows || column < 1 || column > CanvasColumns) return;
  canvas.Cells[row - 1][column - 1] = CanvasCell{ch, CurrentAttribute()};
}

// Absolute positions of a window position.
int AbsRow(const ChartCanvas& canvas, int row) { return canvas.Top + row - 1; }
int AbsColumn(const ChartCanvas& canvas, int column) { return canvas.Left + column - 1; }

std::string Trimmed(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return std::string(s.substr(a, b - a));
}

// a / b rounded half away from zero, for b > 0.
int64_t RoundedQuotient(int64_t a, int64_t b) {
  // Adding b before dividing by 2b adds one half: 5 / 2 gives (10 + 2) / 4 = 3. A negative a is
  // made positive first because integer division cuts towards zero, so -5 / 2 gives -3.
  return a >= 0 ? (2 * a + b) / (2 * b) : -((-2 * a + b) / (2 * b));
}

// value * 100 / sum with one decimal, right-aligned in 6 ("0.0" for a sum of 0).
std::string PercentText(int64_t value, int64_t sum) {
  // Counted in tenths of a percent: 2 of 3 gives 2000 / 3, rounded to 667, shown as 66.7.
  const int64_t tenths = sum == 0 ? 0 : RoundedQuotient(value * 1000, sum);
  const int64_t whole = tenths < 0 ? -tenths : tenths;
  std::string s = (tenths < 0 ? "-" : "") + std::to_string(whole / 10) + "." + std::to_string(whole % 10);
  return RightAligned(s, 6);
}

void WriteAt(ChartCanvas& canvas, int row, int column, std::string_view text) {
  CanvasGoto(canvas, row, column);
  CanvasWrite(canvas, text);
}

void WriteInColour(ChartCanvas& canvas, std::string_view text, ColourClass cls) {
  PushColour(cls);
  CanvasWrite(canvas, text);
  PopColour();
}

// Where the pages of a chart fall.
struct Layout {
  int MaxLabel = 0;
  int32_t MaxValue = 0;
  int StartRow = 1;
  int FirstBarRow = 1;
  int Rows = 1;  // bar rows of a page
  int ValueWidth = 1;
  int ColWidth = 1;
  int PerPage = 1;  // items of a table page
  int BarPages = 0;
  int TablePages = 1;
};

int PagesFor(int count, int perPage) { return count / perPage + (count % perPage != 0 ? 1 : 0); }

// The first and last item (1-based) of page `page` of `perPage` items; the
// last page is filled up from the end, so it shows the last perPage items.
void PageRange(int count, int perPage, int page, int& first, int& last) {
  // With 20 items at 15 a page, page 2 starts as 16 to 30 and becomes 6 to 20, repeating items 6
  // to 15 of page 1. No items give 1 to 0, which the callers' loops take as empty.
  first = perPage * (page - 1) + 1;
  last = first + perPage - 1;
  if (last > count) {
    last = count;
    if (perPage < count) first = count - perPage + 1;
  }
}

// Bars grow rightwards from an axis beside the labels, one row each. The chart is not const
// because the bar colour cycle advances in it.
void DrawBarPage(ChartCanvas& canvas, const Layout& l, int page, ChartData& chart) {
  int first, last;
  PageRange(chart.Count, l.Rows, page, first, last);
  const int n = last - first + 1;
  const int r = l.FirstBarRow;
  const int axis = l.MaxLabel + 1;
  PushColour(FrameColour);
  // Both lines cover the corner cell, so the corner character has to be written after them.
  CanvasLine(canvas, r, axis, r + n, axis);
  CanvasLine(canvas, r + n, axis, r + n, ChartRightColumn);
  WriteAt(canvas, r + n, axis, std::string(1, char(LowerLeftCorner)));
  PopColour();

  // Bars start at MaxLabel + 2, so the longest one ends at column 76, the right edge of the frame.
  const int barWidth = 75 - l.MaxLabel;
  for (int i = first; i <= last; ++i) {
    const ChartBar& bar = chart.Bars[i - 1];
    const int row = r + (i - first);
    WriteAt(canvas, row, 1, RightAligned(Trimmed(bar.Label), l.MaxLabel));
    // Length in half cells, scaled to the chart's largest value. With barWidth 69, a value of 50
    // against 100 gives 50 * 138 / 100 = 69 halves: 34 full blocks and a half one. The product is
    // widened to 64 bits because a large count times 2 * barWidth overflows 32.
    const int64_t halves = l.MaxValue == 0 ? 0 : RoundedQuotient(int64_t(bar.Value) * 2 * barWidth, l.MaxValue);
    // Zero, negative and very small values get no bar and use up no colour; a negative count must
    // not reach the string size below, which is unsigned.
    if (halves <= 0) continue;
    std::string blocks(std::size_t(halves / 2), char(FullBlock));
    if (halves % 2 != 0) blocks.push_back(char(LeftHalfBlock));
    CanvasGoto(canvas, row, l.MaxLabel + 2);
    WriteInColour(canvas, blocks, BarColours[chart.ColourCycle - 1]);
    chart.ColourCycle = chart.ColourCycle == 3 ? 1 : uint8_t(chart.ColourCycle + 1);
  }

  const int ticks[3] = {axis + barWidth / 4, axis + barWidth / 2, axis + (3 * barWidth) / 4};
  PushColour(FrameColour);
  for (int t : ticks) WriteAt(canvas, r + n, t, std::string(1, char(Cross)));
  PopColour();
  PushColour(NumberColour);
  const int64_t max = l.MaxValue;
  const int64_t tickValues[3] = {max / 4, max / 2, max * 3 / 4};
  for (int k = 0; k < 3; ++k) {
    CanvasGoto(canvas, r + n + 1, 1);
    CanvasWriteCentred(canvas, WithSeparators(tickValues[k]), ticks[k]);
  }
  const std::string top = WithSeparators(max);
  WriteAt(canvas, r + n + 1, ChartRightColumn - int(top.size()) + 1, top);
  PopColour();
}

void DrawTablePage(ChartCanvas& canvas, const Layout& l, int page, const ChartData& chart) {
  int64_t sum = 0;
  // The sum covers the whole chart, not just this page, so percentages are shares of all bars.
  for (int i = 0; i < chart.Count; ++i) sum += chart.Bars[i].Value;
  int first, last;
  PageRange(chart.Count, l.PerPage, page, first, last);
  const int header = l.FirstBarRow - 1;
  // At least the first column's header, also on a page without items.
  const int columnsUsed = last >= first ? PagesFor(last - first + 1, l.Rows) : 1;
  for (int c = 0; c < columnsUsed; ++c) {
    const int start = l.ColWidth * c + 1;
    PushColour(FrameColour);
    // A column's text takes MaxLabel + ValueWidth + 8 cells of its ColWidth; the rule fills the
    // first of the two spare cells and the second stays free.
    if (c > 0) CanvasLine(canvas, header, start - 2, header + l.Rows, start - 2);
    WriteAt(canvas, header, start, chart.AxisLabel);
    WriteAt(canvas, header, start + l.MaxLabel + l.ValueWidth + 5, "Pct");
    PopColour();
  }
  for (int i = first; i <= last; ++i) {
    const ChartBar& bar = chart.Bars[i - 1];
    const int c = (i - first) / l.Rows;
    const int row = l.FirstBarRow + (i - first) % l.Rows;
    WriteAt(canvas, row, l.ColWidth * c + 1, RightAligned(Trimmed(bar.Label), l.MaxLabel));
    PushColour(NumberColour);
    // Goes on from the cursor the label left behind; the extra column sets the chart's largest
    // value off from its label.
    CanvasWrite(canvas, RightAligned(WithSeparators(bar.Value), l.ValueWidth + 1));
    CanvasWrite(canvas, PercentText(bar.Value, sum) + "%");
    PopColour();
  }
}

}  // namespace

// ---- canvas ----------------------------------------------------------------

void CanvasReset(ChartCanvas& canvas) {
  for (auto& row : canvas.Cells)
    for (auto& cell : row) cell = CanvasCell{' ', 0};
  canvas.Top = 1;
  canvas.Left = 1;
  canvas.Bottom = CanvasRows;
  canvas.Right = CanvasColumns;
  canvas.Row = 1;
  canvas.Column = 1;
}

void CanvasWindow(ChartCanvas& canvas, int left) {
  canvas.Top = 1;
  canvas.Bottom = CanvasRows;
  canvas.Left = left < 1 ? 1 : (left > CanvasColumns ? CanvasColumns : left);
  canvas.Right = CanvasColumns;
}

void CanvasGoto(ChartCanvas& canvas, int row, int column) {
  canvas.Row = AbsRow(canvas, row);
  canvas.Column = AbsColumn(canvas, column);
}

void CanvasColumn(ChartCanvas& canvas, int column) { canvas.Column = AbsColumn(canvas, column); }

void CanvasWrite(ChartCanvas& canvas, std::string_view text) {
  for (char ch : text) {
    // The wrap waits for the next character, so text that ends exactly at the edge followed by
    // CanvasNewLine moves down one row, not two.
    if (canvas.Column > canvas.Right) CanvasNewLine(canvas);
    PutCell(canvas, canvas.Row, canvas.Column, uint8_t(ch));
    ++canvas.Column;
  }
}

void CanvasNewLine(ChartCanvas& canvas) {
  ++canvas.Row;
  canvas.Column = canvas.Left;
}

void CanvasWriteLine(ChartCanvas& canvas, std::string_view text) {
  CanvasWrite(canvas, text);
  CanvasNewLine(canvas);
}

void CanvasWriteCentred(ChartCanvas& canvas, std::string_view text, int column) {
  CanvasColumn(canvas, column - int(text.size()) / 2);
  CanvasWrite(canvas, text);
}

void CanvasLine(ChartCanvas& canvas, int row1, int column1, int row2, int column2) {
  if (column1 == column2 && row2 >= row1) {
    for (int r = row1; r <= row2; ++r) PutCell(canvas, AbsRow(canvas, r), AbsColumn(canvas, column1), VerticalLine);
  } else if (row1 == row2 && column2 >= column1) {
    for (int c = column1; c <= column2; ++c) PutCell(canvas, AbsRow(canvas, row1), AbsColumn(canvas, c), HorizontalLine);
  }
}

void CanvasFlush(const ChartCanvas& canvas, int minimumRows) {
  int n = CanvasRows;
  while (n > minimumRows && LastUsedColumn(canvas, n) == 0) --n;
  Screen* screen = TheScreen();
  const uint8_t normal = CurrentAttribute();
  // Blank cells show in the colour in force, like the cleared rest of a line.
  const auto attrOf = [&](const CanvasCell& cell) { return IsBlankCell(cell) ? normal : cell.Attr; };
  const int firstRow = screen->CursorRow();
  int column = screen->CursorColumn();
  for (int r = 1; r <= n; ++r) {
    const int row = firstRow + r - 1;
    if (row > GridRows) break;
    const CanvasCell* cells = canvas.Cells[r - 1];
    // Blank cells left of the last used one are still written, so old screen text does not show
    // through gaps.
    const int used = LastUsedColumn(canvas, r);
    // Runs of equal attribute, each written as one piece.
    for (int c = 1; c <= used && column <= GridColumns;) {
      const uint8_t attr = attrOf(cells[c - 1]);
      for (; c <= used && column <= GridColumns && attrOf(cells[c - 1]) == attr; ++c, ++column)
        screen->Put(row, column, cells[c - 1].Char, attr);
    }
    if (minimumRows > 0 && column <= GridColumns) screen->Fill(row, column, row, GridColumns, ' ', normal);
    screen->SetCursor(row, column <= GridColumns ? column : GridColumns);
    column = 1;  // every following row starts at the left edge of its line
  }
}

// ---- chart -----------------------------------------------------------------

void ChartBegin(ChartData& chart, std::string_view title, std::string_view axisLabel, uint8_t direction) {
  chart.Title = std::string(title);
  chart.AxisLabel = std::string(axisLabel);
  chart.Count = 0;
  chart.ColourCycle = 1;
  chart.Direction = direction;
}

bool ChartAddBar(ChartData& chart, std::string_view label, int32_t value) {
  if (chart.Count >= MaxChartBars) return false;
  ChartBar& bar = chart.Bars[chart.Count++];
  const std::size_t n = label.size() > MaxBarLabel ? MaxBarLabel : label.size();
  std::memcpy(bar.Label, label.data(), n);
  bar.Label[n] = 0;
  bar.Value = value;
  return true;
}

// Works in a fixed order: measure the bars, write title and axis label, derive the page layout,
// turn the page, draw. The rows left for bars are known only after the headings are written.
void DrawChart(ChartCanvas& canvas, int height, uint8_t& page, ChartData& chart) {
  Layout l;
  for (int i = 0; i < chart.Count; ++i) {
    const int len = int(std::strlen(chart.Bars[i].Label));
    if (len > l.MaxLabel) l.MaxLabel = len;
    if (chart.Bars[i].Value > l.MaxValue) l.MaxValue = chart.Bars[i].Value;
  }
  l.StartRow = canvas.Row - canvas.Top + 1;
  // Two rows are held back for the axis line and the numbers under it: a height of 17 with title
  // and axis label leaves 13 bar rows.
  l.Rows = height - 2;
  PushColour(FrameColour);
  if (!chart.Title.empty()) {
    const int pad = (77 - int(chart.Title.size())) / 2;
    CanvasWriteLine(canvas, std::string(std::size_t(pad > 0 ? pad : 0), ' ') + chart.Title);
    --l.Rows;
  }
  if (!chart.AxisLabel.empty()) {
    CanvasWriteLine(canvas, chart.AxisLabel);
    --l.Rows;
  }
  PopColour();
  // A height too small for one bar still shows one a page, rather than none.
  if (l.Rows < 1) l.Rows = 1;
  l.FirstBarRow = canvas.Row - canvas.Top + 1;

  l.BarPages = PagesFor(chart.Count, l.Rows);
  l.ValueWidth = int(WithSeparators(l.MaxValue).size());
  // One space before the number, six for the percentage, its sign and two between columns make the
  // 10.
  l.ColWidth = l.ValueWidth + l.MaxLabel + 10;
  // For labels of 6 and a widest number of 5, ColWidth is 21, so 76 / 21 = 3 columns of 13 rows
  // hold 39 items. Labels of at most 10 and 32-bit values keep ColWidth at 33 or less, so PerPage
  // is not 0.
  l.PerPage = (76 / l.ColWidth) * l.Rows;
  // A chart without bars still has its one (empty) table page.
  l.TablePages = chart.Count == 0 ? 1 : PagesFor(chart.Count, l.PerPage);
  const int total = l.BarPages + l.TablePages;

  // Page 0 is taken as the last page, so a forward step wraps to page 1.
  int p = page == 0 ? total : page;
  p += chart.Direction == ChartForward ? 1 : -1;
  if (p <= 0) p = total;
  if (p > total) p = 1;
  page = uint8_t(p);

  if (total > 1) {
    const std::string indicator = "Page " + std::to_string(p) + "/" + std::to_string(total);
    PushColour(NumberColour);
    WriteAt(canvas, l.StartRow, ChartRightColumn - int(indicator.size()) + 1, indicator);
    PopColour();
  }
  if (p <= l.BarPages)
    DrawBarPage(canvas, l, p, chart);
  else
    DrawTablePage(canvas, l, p - l.BarPages, chart);
}

// ---- numbers ---------------------------------------------------------------

std::string WithSeparators(int64_t value) {
  // Negating in unsigned arithmetic also gives the right magnitude for the smallest 64-bit value,
  // where -value would overflow.
  const uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
  const std::string digits = std::to_string(magnitude);
  std::string s = value < 0 ? "-" : "";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    s.push_back(digits[i]);
    const std::size_t following = digits.size() - i - 1;
    if (following > 0 && following % 3 == 0) s.push_back(',');
  }
  return s;
}

std::string RightAligned(std::string_view text, int width) {
  const int pad = width - int(text.size());
  return std::string(std::size_t(pad > 0 ? pad : 0), ' ') + std::string(text);
}
