// The profile statistics: what each table counts, the month bars across the
// century, the charts of each menu item, and the totals page.
#include "profile/profile.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "chart_fixture.h"
#include "store/config.h"
#include "store/dates.h"

namespace {

UserRecord User() {
  UserRecord u;
  std::memset(&u, 0, sizeof u);
  u.Name.Set("SOMEONE");
  return u;
}

AttribSet Letters(std::string_view letters) {
  AttribSet s = NoAttribs();
  for (char c : letters) SetAttrib(s, c, true);
  return s;
}

// The entries of a table that are not 0, by index.
using Counts = std::map<int, int32_t>;
Counts NonZero(const int32_t* table, int size) {
  Counts c;
  for (int i = 0; i < size; ++i)
    if (table[i] != 0) c[i] = table[i];
  return c;
}
template <size_t N>
Counts NonZero(const int32_t (&table)[N]) { return NonZero(table, int(N)); }
Counts NonZero(const int32_t (&table)[ProfileYears][12]) { return NonZero(&table[0][0], ProfileYears * 12); }
// The index of a month in a month table taken as one row.
int Month(int year, int month) { return (year - ProfileFirstYear) * 12 + month - 1; }

AccessProfile Validation(int16_t level, std::string_view letters) {
  AccessProfile p{};
  p.SecurityAttrib = Letters(letters);
  p.AccessLevel = level;
  p.FileLevel = level;
  p.Ratio = 3;
  p.DailyLimit = 60;
  p.SessionLimit = 30;
  return p;
}

class ProfileTest : public ChartTest {
 protected:
  void SetUp() override {
    ChartTest::SetUp();
    clock.SetDate(2026, 12, 22);
    SystemConfig& c = TheConfig();
    Preset(c, 1).Name.Set("New User");
    Preset(c, 1).Profile = Validation(10, "A");
    // The same validation under a second name: users count under the first.
    Preset(c, 2).Name.Set("Twin");
    Preset(c, 2).Profile = Validation(10, "A");
    // No name: takes no part, even though its validation matches.
    Preset(c, 3).Profile = Validation(255, "");
    Preset(c, 4).Name.Set("Sysop");
    Preset(c, 4).Profile = Validation(255, "X");
    ResetProfile();
  }
  void Show(int item, uint8_t direction = ChartForward) {
    GotoRowCol(ChartTop, 1);
    ShowProfileItem(item, direction);
  }
  // Rows of the chart's bars from canvas row 3 (after title and axis label).
  std::vector<std::string> BarRows(int count) const {
    std::vector<std::string> rows;
    for (int k = 0; k < count; ++k) rows.push_back(Row(ScreenRow(3 + k)));
    return rows;
  }
  // Counts afresh one user per date, the date in the given call field.
  static void CountCalls(const std::vector<Date3>& dates, Date3 UserRecord::*field) {
    ResetProfile();
    for (Date3 d : dates) {
      UserRecord u = User();
      u.*field = d;
      AddToProfile(u);
    }
  }
  // The labels of the bar rows (up to the axis column).
  std::vector<std::string> Labels(int count, int width) const {
    std::vector<std::string> labels;
    for (const std::string& r : BarRows(count)) labels.push_back(r.substr(0, size_t(width)));
    return labels;
  }
};

TEST_F(ProfileTest, EachTableCountsAKnownSelection) {
  UserRecord a = User();
  SetAccessProfile(a, Validation(10, "A"));
  a.HelpLevel = 0;
  a.DefaultProtocol = 3;
  a.FirstCall = Date3{94, 1, 15};
  a.LastCall = Date3{126, 5, 1};
  a.Uploads = 2000000000;
  a.Downloads = 2100000000;
  a.Calls = 2000000000;

  UserRecord b = a;  // the same validation: the first preset again
  b.HelpLevel = 2;
  b.DefaultProtocol = 16;  // no such protocol: not counted there
  b.FirstCall = Date3{94, 3, 2};
  b.LastCall = Date3{26, 5, 20};  // the year kept modulo 100: 2026 as well

  UserRecord c = User();
  SetAccessProfile(c, Validation(255, "X"));
  c.HelpLevel = 7;  // no such help level
  c.DefaultProtocol = 15;
  c.Uploads = 5;
  c.Calls = 1;
  // No first call; a last call in a month that does not exist.
  c.LastCall = Date3{126, 13, 1};

  UserRecord d = User();
  SetAccessProfile(d, Validation(300, "CD"));  // a level past 255; matches no preset
  d.HelpLevel = 1;
  d.FirstCall = Date3{99, 12, 31};
  d.LastCall = Date3{100, 1, 1};

  for (const UserRecord* u : {&a, &b, &c, &d}) AddToProfile(*u);
  const ProfileStats& p = Profile();
  EXPECT_EQ(p.Selected, 4);
  EXPECT_EQ(p.Today, DayNumber(Date3{126, 12, 22}));
  // Every table in full: what is not listed is 0.
  EXPECT_EQ(NonZero(p.Help), (Counts{{0, 1}, {1, 1}, {2, 1}}));
  EXPECT_EQ(NonZero(p.Presets), (Counts{{0, 1}, {1, 2}, {4, 1}}));
  EXPECT_EQ(NonZero(p.Access), (Counts{{10, 2}, {255, 1}}));
  EXPECT_EQ(NonZero(p.Protocol), (Counts{{0, 1}, {3, 1}, {15, 1}}));
  EXPECT_EQ(NonZero(p.Attrib), (Counts{{1, 2}, {3, 1}, {4, 1}, {24, 1}}));
  EXPECT_EQ(NonZero(p.FirstCall), (Counts{{Month(1994, 1), 1}, {Month(1994, 3), 1}, {Month(1999, 12), 1}}));
  EXPECT_EQ(NonZero(p.LastCall), (Counts{{Month(2000, 1), 1}, {Month(2026, 5), 2}}));
  // Sums past 32 bits.
  EXPECT_EQ(p.SumUploads, 4000000005LL);
  EXPECT_EQ(p.SumDownloads, 4200000000LL);
  EXPECT_EQ(p.SumCalls, 4000000001LL);
  // A missing date counts from day 0.
  const int64_t today = p.Today;
  EXPECT_EQ(p.SumSinceFirst, (today - DayNumber(a.FirstCall)) + (today - DayNumber(b.FirstCall)) + today +
                                 (today - DayNumber(d.FirstCall)));
  EXPECT_EQ(p.SumSinceLast, (today - DayNumber(a.LastCall)) + (today - DayNumber(b.LastCall)) +
                                (today - DayNumber(c.LastCall)) + (today - DayNumber(d.LastCall)));

  ResetProfile();
  EXPECT_EQ(Profile().Selected, 0);
  EXPECT_EQ(Profile().SumUploads, 0);
  EXPECT_EQ(Profile().FirstCall[1994 - 1987][0], 0);
}

TEST_F(ProfileTest, ChartsOfEachItem) {
  UserRecord u = User();
  SetAccessProfile(u, Validation(10, "A"));
  u.HelpLevel = 2;
  u.DefaultProtocol = 2;
  AddToProfile(u);
  SetAccessProfile(u, Validation(255, "X"));
  u.DefaultProtocol = 4;
  AddToProfile(u);
  AddToProfile(u);
  u.AccessLevel = 5;  // no preset
  AddToProfile(u);
  Protocol(TheConfig(), 1).Name.Set("Zmodem with a long name");
  Protocol(TheConfig(), 3).Name.Set("Bad\r\nName");  // data, never controls

  const std::string v(1, char(0xB3));
  struct Case {
    int item;
    std::string title;
    std::string axis;
    std::vector<std::string> labels;  // bar rows up to and with the axis column
  } cases[] = {
      {3, "Users by Access", "Lvl", {"  5" + v, " 10" + v, "255" + v}},
      {4, "Users by Access Level", "Access Lvl", {"New User" + v, "    Twin" + v, "   Sysop" + v, "   Other" + v}},
      {6, "Users by Help Level", "Help Lvl", {"  Novice" + v, "Intermed" + v, "  Expert" + v}},
      // Numbering byte 0: three built-in Xmodems, then entries 1.. of the
      // table; only the numbers with a name.
      {7, "Users by Transfer Protocol", "XProto",
       {"      None" + v, "    Xmodem" + v, "Xmodem/CRC" + v, " Xmodem/1K" + v, "Zmodem wit" + v, " Bad\r\nName" + v}},
  };
  for (const Case& c : cases) {
    Show(c.item);
    const int pad = (77 - int(c.title.size())) / 2;
    EXPECT_EQ(Row(ScreenRow(1)).substr(0, size_t(pad) + c.title.size()), std::string(size_t(pad), ' ') + c.title);
    EXPECT_EQ(Row(ScreenRow(2)), c.axis);
    EXPECT_EQ(Labels(int(c.labels.size()), int(c.labels[0].size())), c.labels) << c.title;
    EXPECT_EQ(Row(ScreenRow(3 + int(c.labels.size()))).substr(c.labels[0].size() - 1, 1), std::string(1, char(0xC0)));
  }
  EXPECT_EQ(screen.Bells(), 0);
  // All four are novices: a Novice bar of full length, no Expert bar.
  Show(6);
  EXPECT_EQ(Row(ScreenRow(3)).size(), 76u);
  EXPECT_EQ(Row(ScreenRow(5)), "  Expert" + v);

  // Numbering byte set: 1..15 are the table's entries.
  TheConfig().ProtocolNumbering = 1;
  Show(7);
  EXPECT_EQ(Labels(3, 11), (std::vector<std::string>{"      None" + v, "Zmodem wit" + v, " Bad\r\nName" + v}));

  // Attributes: always all 24 letters, 13 on a page.
  Show(5);
  EXPECT_EQ(Cols(ScreenRow(1), 69, 76), "Page 1/3");
  EXPECT_EQ(Row(ScreenRow(3)), "A" + v + std::string(24, char(0xDB)) + char(0xDD));
  EXPECT_EQ(Row(ScreenRow(15)).substr(0, 2), "M" + v);
  Show(5);
  EXPECT_EQ(Row(ScreenRow(3)).substr(0, 2), "L" + v);
  EXPECT_EQ(Row(ScreenRow(15)), "X" + v + std::string(75 - 1, char(0xDB)));
}

TEST_F(ProfileTest, MonthBarsRunFromTheLatestBackAcrossTheCentury) {
  struct Case {
    const char* name;
    std::vector<Date3> firstCalls;
    std::vector<std::string> labels;  // the first bar rows, labels only
    const char* indicator;            // "" = a single page
  } cases[] = {
      {"a month without calls between", {{94, 1, 5}, {94, 3, 9}}, {"Mar 94", "Feb 94", "Jan 94"}, "Page 1/2"},
      {"1999 into 2000", {{99, 12, 31}, {100, 1, 1}, {0, 2, 1}}, {"Feb 00", "Jan 00", "Dec 99"}, "Page 1/2"},
      {"two year bytes for 2026", {{26, 5, 1}, {126, 5, 31}}, {"May 26"}, "Page 1/2"},
      {"the last day a day number reaches", {{176, 9, 16}, {176, 10, 1}, {255, 1, 1}, {126, 13, 1}},
       {"Sep 76"}, "Page 1/2"},
      // 1987 to 2026: 480 months, of which the latest 256 are shown.
      {"more months than a chart holds", {{87, 1, 1}, {126, 12, 1}}, {"Dec 26", "Nov 26", "Oct 26"}, "Page 1/25"},
  };
  for (const Case& c : cases) {
    CountCalls(c.firstCalls, &UserRecord::FirstCall);
    Show(1);
    EXPECT_EQ(Row(ScreenRow(2)), "Month") << c.name;
    EXPECT_EQ(Labels(int(c.labels.size()), 6), c.labels) << c.name;
    EXPECT_EQ(Cols(ScreenRow(1), 77 - int(std::strlen(c.indicator)), 76), c.indicator) << c.name;
  }
  // Counts 1, 0, 1: full bars around an empty month.
  CountCalls({{94, 1, 5}, {94, 3, 9}}, &UserRecord::FirstCall);
  Show(1);
  EXPECT_EQ(Row(ScreenRow(4)), "Feb 94" + std::string(1, char(0xB3)));
  EXPECT_EQ(Row(ScreenRow(5)).size(), 76u);

  // Of 480 months the earliest shown is Sep 2005, 255 months before Dec
  // 2026, at the end of the last table page; nothing is written past it.
  CountCalls({{87, 1, 1}, {126, 12, 1}}, &UserRecord::LastCall);
  Show(2);
  Show(2, ChartBackward);
  EXPECT_EQ(Cols(ScreenRow(1), 67, 76), "Page 25/25");
  EXPECT_EQ(Row(ScreenRow(15)).substr(51, 6), "Sep 05");
}

TEST_F(ProfileTest, SameItemTurnsPagesAnotherStartsAtTheFirst) {
  UserRecord u = User();
  AddToProfile(u);
  struct Step {
    int item;
    uint8_t direction;
    const char* indicator;
  } steps[] = {
      {5, ChartForward, "Page 1/3"},  {5, ChartForward, "Page 2/3"},  {5, ChartForward, "Page 3/3"},
      {5, ChartForward, "Page 1/3"},  {5, ChartBackward, "Page 3/3"}, {5, ChartBackward, "Page 2/3"},
      // Another chart starts on its first page, also when asked backward.
      {6, ChartBackward, "Page 1/2"}, {6, ChartBackward, "Page 2/2"}, {5, ChartForward, "Page 1/3"},
  };
  for (const Step& s : steps) {
    Show(s.item, s.direction);
    EXPECT_EQ(Cols(ScreenRow(1), 69, 76), s.indicator) << s.item;
  }
  // Another chart in between: back on the first page.
  Show(7);
  Show(5);
  EXPECT_EQ(Cols(ScreenRow(1), 69, 76), "Page 1/3");
  Show(5);
  RestartProfileCharts();
  Show(5);
  EXPECT_EQ(Cols(ScreenRow(1), 69, 76), "Page 1/3");
  // A short page clears what a longer one left, down to row 22.
  for (int r = ChartTop; r <= 22; ++r) EXPECT_NE(Row(r), "") << r;
  Show(6);
  for (int r = ScreenRow(8); r <= 22; ++r) EXPECT_EQ(Row(r), "") << r;
}

class TotalsTest : public ProfileTest {
 protected:
  std::vector<std::string> Totals(const ProfileStats& stats, int64_t total) {
    CanvasReset(*canvas);
    DrawProfileTotals(*canvas, stats, total);
    GotoRowCol(ChartTop, 1);
    CanvasFlush(*canvas, 17);
    std::vector<std::string> rows;
    for (int r = 1; r <= 15; ++r) rows.push_back(Row(ScreenRow(r)));
    return rows;
  }
};

TEST_F(TotalsTest, TheTotalsPage) {
  ProfileStats s = Profile();
  s.Selected = 10;
  s.SumUploads = 0;
  s.SumDownloads = 1500;
  s.SumCalls = 0;
  s.SumSinceFirst = 900;
  s.SumSinceLast = 125;
  EXPECT_EQ(Totals(s, 40), (std::vector<std::string>{
                               "     Total Users On System:    40",
                               "            Selected Users:    10  25%",
                               "",
                               "         Total Kb Uploaded:     0",
                               "  Avg Kb Uploaded per User:     0",
                               "",
                               "       Total Kb Downloaded: 1,500",
                               "Avg Kb Downloaded per User:   150",
                               "",
                               " Avg Download/Upload Ratio: 1,500:1",
                               "               Total Calls:     0",
                               "        Avg Calls per User:     0",
                               "    Avg Days Between Calls:     0",  // no calls: 0
                               "  Avg Days Since Last Call:    13",  // 12.5 rounds up
                               "",
                           }));
  EXPECT_EQ(AttrAt(ScreenRow(1), 28), NormalAttr);
  EXPECT_EQ(AttrAt(ScreenRow(1), 33), NumberAttr);
  EXPECT_EQ(AttrAt(ScreenRow(10), 35), NumberAttr);

  // Large sums in 64 bits; a ratio rounded; no selection shows 0 averages.
  s.Selected = 3;
  s.SumUploads = 3000000000LL;
  s.SumDownloads = 7500000000LL;
  s.SumCalls = 4000000000LL;
  s.SumSinceFirst = 6000000000LL;
  std::vector<std::string> rows = Totals(s, 3);
  EXPECT_EQ(rows[1], "            Selected Users:             3 100%");
  EXPECT_EQ(rows[3], "         Total Kb Uploaded: 3,000,000,000");
  EXPECT_EQ(rows[4], "  Avg Kb Uploaded per User: 1,000,000,000");
  EXPECT_EQ(rows[6], "       Total Kb Downloaded: 7,500,000,000");
  EXPECT_EQ(rows[9], " Avg Download/Upload Ratio:           3:1");
  EXPECT_EQ(rows[12], "    Avg Days Between Calls:             2");
  s.Selected = 0;
  rows = Totals(s, 0);
  EXPECT_EQ(rows[1], "            Selected Users:             0   0%");
  EXPECT_EQ(rows[4], "  Avg Kb Uploaded per User:             0");
  EXPECT_EQ(rows[11], "        Avg Calls per User:             0");
  EXPECT_EQ(rows[13], "  Avg Days Since Last Call:             0");
}

}  // namespace
