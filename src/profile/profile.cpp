/*
 * Tallies user records into counts and sums, and shows them as paged bar charts or as a page of
 * totals. ResetProfile clears the tallies and fixes today's day number, which AddToProfile needs
 * for its day sums, so it has to run before the first record is added. ShowProfileItem then picks
 * a chart, turns the tallies into bars or totals on the canvas and flushes that to the screen. The
 * page and direction stay in the shared statistics between calls, so showing the same item again
 * turns to another page.
 */
#include "profile/profile.h"

#include <cstring>
#include <string>

#include "console/output.h"
#include "profile/chart.h"
#include "store/config.h"
#include "store/attrib_text.h"
#include "store/dates.h"
#include "store/user.h"

namespace {

// Every chart and the totals page fill at least this many rows, so a short
// page wipes out the rest of a longer one shown before it.
constexpr int ChartHeight = 17;

const char* const MonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// What the profile unit keeps: the statistics, and the canvas and chart data
// they are drawn with. They are large, and live as long as the program.
struct ProfileState {
  ChartCanvas canvas;
  ChartData chart;
  ProfileStats stats;
};

// Only the statistics are zeroed by hand; the canvas and chart carry their own initial values.
// Direction is set afterwards because 0 means backward.
ProfileState& NewProfileState() {
  auto* s = new ProfileState;  // never destroyed
  std::memset(static_cast<void*>(&s->stats), 0, sizeof s->stats);
  s->stats.Direction = ChartForward;
  return *s;
}
ProfileState& g_profile = NewProfileState();

// Adds one to the cell of the date's year and month: March of ProfileFirstYear goes to
// table[0][2]. A date with a bad month, a day number of 0 or a year outside the table is left
// uncounted, which also keeps the indexes in range.
void CountMonth(int32_t (&table)[ProfileYears][12], Date3 d) {
  if (d.Month < 1 || d.Month > 12 || DayNumber(d) == 0) return;
  const int year = CalendarYear(d.Year);
  if (year < ProfileFirstYear || year > ProfileLastYear) return;
  ++table[year - ProfileFirstYear][d.Month - 1];
}

// Makes `kind` the chart shown: another chart than the last starts again on
// its first page, forward.
void SelectChart(ProfileChart kind) {
  ProfileStats& p = Profile();
  if (kind != p.Chart) {
    // Page 0 means none shown yet, so DrawChart turns to the first page when going forward.
    p.Page = 0;
    p.Direction = ChartForward;
  }
  p.Chart = kind;
  CanvasReset(g_profile.canvas);
}

// One bar a month from the latest month with a count back to the earliest,
// the empty months between included; the latest 256 when there are more.
void AddMonthBars(ChartData& chart, const int32_t (&table)[ProfileYears][12]) {
  constexpr int Months = ProfileYears * 12;
  // Walks the table as one row of months: m = 14 is year index 1, month index 2, so March of the
  // second year.
  const int32_t* counts = &table[0][0];
  int earliest = 0;
  while (earliest < Months && counts[earliest] == 0) ++earliest;
  // With no count at all there is nothing to draw, and the backward search below would find no
  // cell to stop at.
  if (earliest == Months) return;
  int latest = Months - 1;
  while (counts[latest] == 0) --latest;
  for (int m = latest; m >= earliest; --m) {
    const int year = ProfileFirstYear + m / 12;
    // Adding 100 keeps the leading zero: 2005 gives 105 and then "05".
    const std::string yy = std::to_string(year % 100 + 100).substr(1);
    // A full chart ends the loop, and since the newest months go first, the oldest are the ones
    // lost.
    if (!ChartAddBar(chart, std::string(MonthNames[m % 12]) + " " + yy, counts[m])) break;
  }
}

// Refills the chart for items 1 to 7; for another item it leaves the chart as it was.
void BuildChart(ChartData& chart, int item) {
  const ProfileStats& p = Profile();
  const uint8_t dir = p.Direction;
  switch (item) {
    case 1:
      ChartBegin(chart, "Users by First Call", "Month", dir);
      AddMonthBars(chart, p.FirstCall);
      break;
    case 2:
      ChartBegin(chart, "Users by Last Call", "Month", dir);
      AddMonthBars(chart, p.LastCall);
      break;
    case 3:
      ChartBegin(chart, "Users by Access", "Lvl", dir);
      // Levels nobody has are skipped; the 256 possible levels just fit in a chart.
      for (int level = 0; level <= 255; ++level)
        if (p.Access[level] > 0) ChartAddBar(chart, RightAligned(std::to_string(level), 3), p.Access[level]);
      break;
    case 4:
      ChartBegin(chart, "Users by Access Level", "Access Lvl", dir);
      for (int i = 1; i <= 25; ++i) {
        const PString<20>& name = Preset(TheConfig(), i).Name;
        // A preset without a name still gets a bar if users were counted under it.
        if (!name.Empty() || p.Presets[i] != 0) ChartAddBar(chart, name.View(), p.Presets[i]);
      }
      // Slot 0 holds the users who matched no named preset.
      if (p.Presets[0] != 0) ChartAddBar(chart, "Other", p.Presets[0]);
      break;
    case 5:
      ChartBegin(chart, "Users by Attributes", "Attr", dir);
      for (int k = 1; k <= 24; ++k) ChartAddBar(chart, std::string(1, char('A' + k - 1)), p.Attrib[k]);
      break;
    case 6:
      ChartBegin(chart, "Users by Help Level", "Help Lvl", dir);
      // The stored level runs the other way: 2 is the novice, 0 the expert.
      ChartAddBar(chart, "Novice", p.Help[2]);
      ChartAddBar(chart, "Intermed", p.Help[1]);
      ChartAddBar(chart, "Expert", p.Help[0]);
      break;
    case 7:
      ChartBegin(chart, "Users by Transfer Protocol", "XProto", dir);
      for (int k = 0; k <= 15; ++k) {
        const std::string name = DefaultProtocolName(TheConfig(), uint8_t(k));
        if (!name.empty()) ChartAddBar(chart, name, p.Protocol[k]);
      }
      break;
    default:
      break;
  }
}

// The item number indexes the table directly, entry 0 being a filler. Numbers outside 1 to 8 give
// None, on which ShowProfileItem does nothing.
ProfileChart KindOfItem(int item) {
  constexpr ProfileChart kinds[9] = {
      ProfileChart::None,      ProfileChart::FirstCall, ProfileChart::LastCall, ProfileChart::Access,
      ProfileChart::Presets,   ProfileChart::Attributes, ProfileChart::Help,    ProfileChart::Protocol,
      ProfileChart::Totals,
  };
  return item >= 1 && item <= 8 ? kinds[item] : ProfileChart::None;
}

// a / b rounded, and 0 for a divisor of 0 (no calls yet, no users).
int64_t Average(int64_t a, int64_t b) {
  if (b == 0) return 0;
  const bool negative = (a < 0) != (b < 0);
  const int64_t ua = a < 0 ? -a : a, ub = b < 0 ? -b : b;
  // Adds half the divisor before dividing, all doubled to stay in whole numbers: 7 / 2 becomes (14
  // + 2) / 4 = 4. Working on absolute values rounds halves away from zero, so -7 / 2 gives -4.
  const int64_t q = (2 * ua + ub) / (2 * ub);
  return negative ? -q : q;
}

// Cuts the fraction off where Average rounds: 7 / 2 is 3 here.
int64_t Quotient(int64_t a, int64_t b) { return b == 0 ? 0 : a / b; }

// The canvas stores the attribute current at each write, so the colour is pushed only around the
// value and popped again for the next label.
void TotalsLine(ChartCanvas& canvas, const char* label, const std::string& value) {
  CanvasWrite(canvas, label);
  PushColour(HighlightClass);
  CanvasWriteLine(canvas, value);
  PopColour();
}

}  // namespace

// Draws the totals page from the tallies; total is the number of all users, p.Selected the number
// tallied. The numbers share the width of the longest of the four big totals so that they line up;
// a longer one is not cut.
void DrawProfileTotals(ChartCanvas& canvas, const ProfileStats& p, int64_t total) {
  const int64_t n = p.Selected;
  int width = 0;
  for (int64_t v : {total, p.SumCalls, p.SumUploads, p.SumDownloads}) {
    const int len = int(WithSeparators(v).size());
    if (len > width) width = len;
  }
  const auto number = [width](int64_t v) { return RightAligned(WithSeparators(v), width); };
  // Without uploads the downloads stand for the ratio: 500 Kb down and none up shows as 500:1.
  const int64_t ratio = p.SumUploads == 0 ? p.SumDownloads : Average(p.SumDownloads, p.SumUploads);

  TotalsLine(canvas, "     Total Users On System: ", number(total));
  // The percentage is rounded: 1 user of 3 gives 100 / 3, shown as 33%.
  TotalsLine(canvas, "            Selected Users: ",
             number(n) + " " + RightAligned(std::to_string(Average(n * 100, total)), 3) + "%");
  CanvasNewLine(canvas);
  TotalsLine(canvas, "         Total Kb Uploaded: ", number(p.SumUploads));
  TotalsLine(canvas, "  Avg Kb Uploaded per User: ", number(Quotient(p.SumUploads, n)));
  CanvasNewLine(canvas);
  TotalsLine(canvas, "       Total Kb Downloaded: ", number(p.SumDownloads));
  TotalsLine(canvas, "Avg Kb Downloaded per User: ", number(Quotient(p.SumDownloads, n)));
  CanvasNewLine(canvas);
  TotalsLine(canvas, " Avg Download/Upload Ratio: ", RightAligned(WithSeparators(ratio) + ":1", width));
  TotalsLine(canvas, "               Total Calls: ", number(p.SumCalls));
  TotalsLine(canvas, "        Avg Calls per User: ", number(Quotient(p.SumCalls, n)));
  // Days since the first call, summed over the users, divided by all their calls: 100 days and 20
  // calls give 5.
  TotalsLine(canvas, "    Avg Days Between Calls: ", number(Average(p.SumSinceFirst, p.SumCalls)));
  TotalsLine(canvas, "  Avg Days Since Last Call: ", number(Average(p.SumSinceLast, n)));
  CanvasNewLine(canvas);
}

ProfileStats& Profile() { return g_profile.stats; }

void ResetProfile() {
  ProfileStats& p = Profile();
  std::memset(static_cast<void*>(&p), 0, sizeof p);
  Date3 today;
  Today(today);
  // Set after the clearing, which would wipe it. AddToProfile measures all its day counts from
  // this value.
  p.Today = DayNumber(today);
  p.Chart = ProfileChart::None;
  p.Direction = ChartForward;
}

// Forgets which chart and page were shown but keeps the tallies, unlike ResetProfile.
void RestartProfileCharts() {
  ProfileStats& p = Profile();
  p.Chart = ProfileChart::None;
  p.Page = 0;
  p.Direction = ChartForward;
}

// Adds one user to every tally. A value outside its table is skipped there, yet the user still
// counts in Selected, so the bars of a chart may add up to less.
void AddToProfile(const UserRecord& u) {
  ProfileStats& p = Profile();
  ++p.Selected;
  if (u.HelpLevel <= 2) ++p.Help[u.HelpLevel];

  int preset = 0;
  // The first named preset that matches wins, so a user lands in one slot only; with no match
  // preset stays 0.
  for (int i = 1; i <= 25 && preset == 0; ++i) {
    const ValidationPreset& v = Preset(TheConfig(), i);
    if (!v.Name.Empty() && MatchesPreset(u, v.Profile)) preset = i;
  }
  ++p.Presets[preset];

  const int16_t level = u.AccessLevel;
  if (level >= 0 && level <= 255) ++p.Access[level];
  if (u.DefaultProtocol <= 15) ++p.Protocol[u.DefaultProtocol];
  // Attribute k (A = 1 .. X = 24) is bit k of the set; the scan counts every
  // listed user, so the set is read once rather than letter by letter.
  const uint32_t attribs = AttribBitsFromBytes(u.SecurityAttrib.Bits);
  // The shift binds tighter than the &, so k = 3 tests the bit of value 8, attribute C.
  for (int k = 1; k <= 24; ++k)
    if ((attribs >> k & 1) != 0) ++p.Attrib[k];
  CountMonth(p.FirstCall, u.FirstCall);
  CountMonth(p.LastCall, u.LastCall);

  const int32_t uploads = u.Uploads, downloads = u.Downloads, calls = u.Calls;
  p.SumUploads += uploads;
  p.SumDownloads += downloads;
  p.SumCalls += calls;
  // A first call 30 days before Today adds 30; a date after Today lowers the sum.
  p.SumSinceFirst += p.Today - DayNumber(u.FirstCall);
  p.SumSinceLast += p.Today - DayNumber(u.LastCall);
}

void ShowProfileItem(int item, uint8_t direction) {
  const ProfileChart kind = KindOfItem(item);
  if (kind == ProfileChart::None) return;
  ProfileStats& p = Profile();
  // Stored before SelectChart, which overrides it with forward when the chart changes. A backward
  // request therefore counts only for the chart already shown.
  p.Direction = direction;
  SelectChart(kind);
  ChartCanvas& canvas = g_profile.canvas;
  // Drawing takes the console's current attribute, so the normal colour is set before anything is
  // written and popped only after the flush.
  PushColour(NormalClass);
  if (kind == ProfileChart::Totals) {
    DrawProfileTotals(canvas, p, UserCount());
  } else {
    ChartData& chart = g_profile.chart;
    BuildChart(chart, item);
    // DrawChart changes p.Page in place, which is how the next call knows where to go on.
    DrawChart(canvas, ChartHeight, p.Page, chart);
  }
  CanvasFlush(canvas, ChartHeight);
  PopColour();
}
