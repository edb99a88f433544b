// The whole program on mkbbs directories: screens at each wait, the files
// afterwards, checked with the independent integrity checker.
#include "scenario.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "app/view_options.h"
#include "support/integrity.h"

namespace {

std::string OptionsBytes(const std::function<void(ViewOptions&)>& change) {
  ViewOptions o = DefaultViewOptions();
  o.LastCallBefore = FarFutureDate;
  change(o);
  return std::string(reinterpret_cast<const char*>(&o), sizeof o);
}

// The list rows (6..23) of a snapshot, without the mark column.
std::vector<std::string> ListRows(const Snap& s) {
  std::vector<std::string> rows;
  for (int r = 6; r <= 23; ++r) {
    const std::string& t = s.Row(r);
    if (t.empty() || t.find("<End of Listing>") != std::string::npos) break;
    rows.push_back(t.substr(1));
  }
  return rows;
}

std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  return s;
}

std::string NameOf(const std::string& row) { return Trim(row.substr(0, 20)); }

std::string Integrity(const TempBbs& bbs, BbsCounts* counts = nullptr) {
  return CheckBbsIntegrity(bbs.Dir, counts);
}

TEST(Scenario, FirstRunShowsSetFilterThenTheListAndSavesDefaults) {
  TempBbs bbs;
  ASSERT_FALSE(bbs.Dir.empty());
  ASSERT_FALSE(bbs.Exists("VANT.CFG"));
  const std::string userBefore = bbs.Read("USER.HS2");
  ScenarioRun run = RunScenario(bbs.Dir, {"ESC", "ESC"});
  EXPECT_EQ(run.ExitCode, 0) << run.Stdout;
  EXPECT_EQ(run.Stdout.substr(0, 32), "Vantrelle Version 4.5, Jul 1995\n");
  ASSERT_GE(run.Snaps.size(), 3u);
  const Snap& filter = run.Snaps[0];
  EXPECT_EQ(filter.Row(1), "                             S E T   F I L T E R");
  EXPECT_EQ(filter.Row(4), " 1. Sort Order .................... No Sort");
  EXPECT_EQ(filter.Row(14), "11. Expiration Before ............. 12-31-75");
  EXPECT_EQ(filter.Row(15), "12. Last Call Before .............. 12-31-75");
  const Snap& list = run.Snaps[1];
  EXPECT_EQ(list.Row(1), "                                           Vantrelle Version 4.5, Jul 1995");
  EXPECT_EQ(list.Row(2), "<Enter> Edit   <Space> Mark/Unmark");
  EXPECT_EQ(list.Row(3), "<A> Add    <D> Delete    <S> Set Filter    <M> Mark All    <U> Unmark All");
  EXPECT_EQ(list.Row(4), "<F> Find   <N> Next      <V> Validate      <P> Profile     <T> Toggle View");
  EXPECT_EQ(list.Row(5).substr(0, 64), " Name               Access Calls  First On   Last On  Location  ");
  EXPECT_EQ(list.CursorRow, 6);
  // No Sort: record order; the first account mkbbs writes is the sysop.
  BbsCounts counts;
  ASSERT_EQ(Integrity(bbs, &counts), "");
  EXPECT_EQ(NameOf(ListRows(list)[0]), "SYSOP");
  // Auto Save is on: no question, the options file holds the defaults.
  EXPECT_EQ(run.Find("Save current configuration"), -1);
  const std::string cfg = bbs.Read("VANT.CFG");
  ASSERT_EQ(cfg.size(), 274u);
  EXPECT_EQ(cfg, OptionsBytes([](ViewOptions&) {}));
  EXPECT_EQ(bbs.Read("USER.HS2"), userBefore);
}

TEST(Scenario, ToggleViewCyclesThroughTheSixHeaders) {
  TempBbs bbs;
  bbs.Write("VANT.CFG", OptionsBytes([](ViewOptions& o) { o.StartAt = 1; }));
  ScenarioRun run = RunScenario(bbs.Dir, {"t:t", "t:T", "t:t", "t:t", "t:t", "t:t", "t:t", "ESC"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
  const char* headers[] = {
      " Name               Access Calls  First On   Last On  Location",
      " Name                 Alias                     Location",
      " Name                 Phone          System           Net Addr",
      " Name                 Msg Fil Rto Time Sess  Expiratn Attrib",
      " Name                  DnLds  UpLds    Ratio",
      " Name                Sub Mai Hp Paus File Protocol   Pref Attr",
      " Name               Access Calls  First On   Last On  Location",
  };
  for (int v = 0; v < 7; ++v) {
    const Snap& s = run.Snaps[size_t(v)];
    EXPECT_EQ(s.Row(5).substr(0, strlen(headers[v])), headers[v]) << "view step " << v;
    EXPECT_EQ(s.Row(5).substr(64, 6), "\xB3" "First") << v;  // the scroll legend at column 65
    EXPECT_EQ(NameOf(ListRows(s)[0]), "SYSOP") << v;
  }
  // The view is kept in the options file (seven toggles: view 1).
  EXPECT_EQ(bbs.Read("VANT.CFG")[170], 1);
}

// Sorting: each order shows the users ordered by the column that the chosen
// view shows, ties by name.
TEST(Scenario, EachSortOrderOrdersTheShownColumn) {
  TempBbs bbs("--users 40 --nodes 2");
  struct Case {
    int order, view;
    int column, width;  // the key column in the row text (0 = the name only)
    enum Kind { Text, Number, Date, TextEmptyLast, Count, RatioDesc } kind;
  } cases[] = {
      {0, 0, 0, 20, Case::Text},    {1, 1, 21, 25, Case::Text},    {2, 0, 25, 6, Case::Number},
      {3, 0, 21, 4, Case::Number},  {4, 3, 25, 4, Case::Number},   {5, 0, 33, 8, Case::Date},
      {6, 0, 43, 8, Case::Date},    {7, 0, 53, 27, Case::Text},    {8, 2, 52, 24, Case::TextEmptyLast},
      {9, 4, 28, 7, Case::Number},  {10, 4, 21, 7, Case::Number},  {11, 4, 35, 7, Case::RatioDesc},
      {12, 3, 33, 5, Case::Number}, {13, 3, 38, 5, Case::Number},  {14, 3, 44, 8, Case::Date},
      {15, 3, 53, 25, Case::Count},
  };
  auto upper = [](std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  auto dateKey = [](const std::string& d) {  // "mm-dd-yy" -> yyyymmdd, empty -> 0
    const std::string t = Trim(d);
    if (t.empty() || t == "0-00-00") return 0;
    const int m = std::atoi(t.c_str()), day = std::atoi(t.c_str() + t.find('-') + 1),
              y = std::atoi(t.c_str() + t.rfind('-') + 1);
    return (y < 80 ? 2000 + y : 1900 + y) * 10000 + m * 100 + day;
  };
  for (const Case& c : cases) {
    bbs.Write("VANT.CFG", OptionsBytes([&](ViewOptions& o) {
      o.StartAt = 1;
      o.SortOrder = uint8_t(c.order);
      o.View = uint8_t(c.view);
    }));
    ScenarioRun run = RunScenario(bbs.Dir, {"PGDN", "PGDN", "ESC"});
    ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
    std::vector<std::string> rows;
    for (int i = 0; i < 3; ++i)
      for (const std::string& r : ListRows(run.Snaps[size_t(i)]))
        if (std::find(rows.begin(), rows.end(), r) == rows.end()) rows.push_back(r);
    ASSERT_EQ(rows.size(), 40u) << c.order;
    for (size_t i = 1; i < rows.size(); ++i) {
      const std::string& a = rows[i - 1];
      const std::string& b = rows[i];
      auto field = [&](const std::string& r) { return r.size() > size_t(c.column) ? r.substr(size_t(c.column), size_t(c.width)) : ""; };
      const std::string fa = Trim(field(a)), fb = Trim(field(b));
      int cmp = 0;
      switch (c.kind) {
        case Case::Text: cmp = upper(fa).compare(upper(fb)); break;
        case Case::TextEmptyLast:
          cmp = fa.empty() != fb.empty() ? (fa.empty() ? 1 : -1) : upper(fa).compare(upper(fb));
          break;
        case Case::Number: cmp = std::atol(fa.c_str()) < std::atol(fb.c_str()) ? -1 : std::atol(fa.c_str()) > std::atol(fb.c_str()); break;
        case Case::RatioDesc: cmp = std::atol(fa.c_str()) > std::atol(fb.c_str()) ? -1 : std::atol(fa.c_str()) < std::atol(fb.c_str()); break;
        case Case::Date: cmp = dateKey(fa) < dateKey(fb) ? -1 : dateKey(fa) > dateKey(fb); break;
        case Case::Count: cmp = fa.size() < fb.size() ? -1 : fa.size() > fb.size(); break;
      }
      EXPECT_LE(cmp, 0) << "order " << c.order << ": [" << a << "] before [" << b << "]";
      // Equal keys go by name (the ratio's second key is the uploads).
      if (cmp == 0 && c.kind != Case::RatioDesc && c.order != 0)
        EXPECT_LE(upper(NameOf(a)), upper(NameOf(b))) << "order " << c.order << " tie";
    }
  }
}

}  // namespace
