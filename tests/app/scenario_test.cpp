// The whole program on mkbbs directories: screens at each wait, the files
// afterwards, checked with the independent integrity checker.
#include "scenario.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "app/view_options.h"
#include "store/journal.h"
#include "support/integrity.h"

namespace {

std::string OptionsBytes(const std::function<void(ViewOptions&)>& change) {
  ViewOptions o = DefaultViewOptions();
  o.LastCallBefore = FarFutureDate;
  change(o);
  return std::string(reinterpret_cast<const char*>(&o), sizeof o);
}

// Writes the sysop's name into the first account without an alias, in
// USER.HS2 as it lies, and returns that account's record number.
int32_t GiveTheSysopsNameToAnAccount(TempBbs& bbs) {
  std::vector<uint8_t> users = ReadFileBytes(bbs.Path("USER.HS2"));
  auto rec = [&](int32_t r) { return users.data() + 140 + size_t(r - 1) * 256; };
  int32_t copy = 2;
  while (rec(copy)[43] != 0) ++copy;
  std::memcpy(rec(copy) + 17, rec(1) + 17, 26);
  WriteFileBytes(bbs.Path("USER.HS2"), users);
  return copy;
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

// A VANT.CFG whose Last Call Before was never set (month 0), started at the
// user list: the first list is read as the Set Filter screen would fill the
// bound in, and holds what `vantrelle list` lists.
TEST(Scenario, AnUnsetLastCallBeforeIsReadAlikeByTheListAndTheBatchList) {
  TempBbs bbs;
  bbs.Write("VANT.CFG", OptionsBytes([](ViewOptions& o) {
              o.LastCallBefore = Date3{0, 0, 0};
              o.LastCallAfter = Date3{0, 0, 0};
              o.StartAt = 1;
              o.SortOrder = 0;   // by name
            }));
  ScenarioRun run = RunScenario(bbs.Dir, {"ESC"});
  ASSERT_GE(run.Snaps.size(), 1u);
  const std::vector<std::string> screen = ListRows(run.Snaps[0]);
  const RunResult batch = RunProgram({VANTRELLE_BIN, "list", "--sort", "name", "--view", "0"}, bbs.Dir, {"-HSBBS"});
  ASSERT_EQ(batch.ExitCode, 0) << batch.Output;
  std::vector<std::string> listed;
  for (size_t at = batch.Output.find('\n') + 1; at < batch.Output.size();) {
    const size_t end = batch.Output.find('\n', at);
    listed.push_back(NameOf(batch.Output.substr(at, end - at)));
    at = end + 1;
  }
  ASSERT_EQ(screen.size(), 18u) << run.Snaps[0].Text();   // a full screen of the 30
  EXPECT_EQ(listed.size(), 30u) << batch.Output;
  for (size_t i = 0; i < screen.size(); ++i) EXPECT_EQ(NameOf(screen[i]), listed[i]);
}

// After repair has left two records of one name out of the tree, the
// screens open the files, name the two records at start-up, and D on one of
// them deletes it; the other goes back into the tree and check is clean.
TEST(Scenario, RecordsSharingANameAreNamedAtStartAndOneIsDeletedWithD) {
  TempBbs bbs;
  const int32_t copy = GiveTheSysopsNameToAnAccount(bbs);
  const RunResult repair = RunProgram({VANTRELLE_BIN, "repair"}, bbs.Dir, {"-HSBBS"});
  ASSERT_EQ(repair.ExitCode, 1) << repair.Output;
  bbs.Write("VANT.CFG", OptionsBytes([](ViewOptions& o) { o.StartAt = 1; }));   // no sort: record order

  std::string down;
  for (int32_t i = 1; i < copy; ++i) down += "DOWN ";
  ScenarioRun run = RunScenario(bbs.Dir, {"ENTER", down + "t:d", "t:y", "ESC"});
  ASSERT_GE(run.Snaps.size(), 3u);
  EXPECT_EQ(run.Snaps[0].Row(23), "USER.HS2: records 1, " + std::to_string(copy) +
                                      " share a name and are out of the tree")
      << run.Snaps[0].Text();
  EXPECT_EQ(run.Snaps[0].Row(24).rfind("Delete one with D, or rename it with Enter", 0), 0u);
  EXPECT_NE(run.Snaps[2].Text().find("Delete user SYSOP?"), std::string::npos) << run.Snaps[2].Text();
  EXPECT_EQ(Integrity(bbs), "");
  const RunResult check = RunProgram({VANTRELLE_BIN, "check"}, bbs.Dir, {"-HSBBS"});
  EXPECT_EQ(check.ExitCode, 0) << check.Output;
  const std::vector<uint8_t> after = ReadFileBytes(bbs.Path("USER.HS2"));
  EXPECT_EQ(after[140 + size_t(copy - 1) * 256], 255);   // the copy is free
  EXPECT_EQ(after[140], 0);                               // the sysop's account stays
}

// Enter on a record left out for sharing its name asks for a new name; the
// renamed record and the one keeping the name are both in the tree after.
TEST(Scenario, ARecordSharingANameIsRenamedWithEnter) {
  TempBbs bbs;
  const int32_t copy = GiveTheSysopsNameToAnAccount(bbs);
  ASSERT_EQ(RunProgram({VANTRELLE_BIN, "repair"}, bbs.Dir, {"-HSBBS"}).ExitCode, 1);
  bbs.Write("VANT.CFG", OptionsBytes([](ViewOptions& o) { o.StartAt = 1; }));
  std::string down;
  for (int32_t i = 1; i < copy; ++i) down += "DOWN ";
  // The journal as it stands while the outcome waits for a key.
  const std::string atNotice = bbs.Path("at-the-notice.jnl");
  ScenarioRun run = RunScenario(bbs.Dir, {"ENTER", down + "ENTER", "t:second BS BS BS BS BS BS t:RENAMED ENTER",
                                          "!cp " + bbs.Path("VANT.JNL") + " " + atNotice, "ENTER", "ESC"});
  ASSERT_GE(run.Snaps.size(), 4u);
  EXPECT_NE(run.Snaps[2].Row(3).find("Record " + std::to_string(copy) + " shares its name. New name:"),
            std::string::npos)
      << run.Snaps[2].Text();
  EXPECT_NE(run.Snaps[3].Text().find("SYSOP in record " + std::to_string(copy) + " is now RENAMED"), std::string::npos)
      << run.Snaps[3].Text();
  EXPECT_EQ(Integrity(bbs), "");
  const RunResult check = RunProgram({VANTRELLE_BIN, "check"}, bbs.Dir, {"-HSBBS"});
  EXPECT_EQ(check.ExitCode, 0) << check.Output;
  const std::vector<uint8_t> after = ReadFileBytes(bbs.Path("USER.HS2"));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(after.data()) + 140 + size_t(copy - 1) * 256 + 18, 7), "RENAMED");
  // The rename is its own finished entry by then: history and Z name it, and
  // a program killed at the notice leaves nothing to roll back.
  const std::vector<JournalEntry> entries = ReadJournal(atNotice);
  ASSERT_EQ(entries.size(), 2u);   // the repair's, then the rename's
  EXPECT_EQ(entries[1].Name, "Rename");
  EXPECT_TRUE(entries[1].Complete);
}

// A tree count above the slot count opens (it is no cut file) and is named
// as index damage at start-up, as any other wrong count.
TEST(Scenario, ACountAboveTheSlotCountIsIndexDamageAtStart) {
  TempBbs bbs;
  std::vector<uint8_t> users = ReadFileBytes(bbs.Path("USER.HS2"));
  const int32_t slots = int32_t((users.size() - 140) / 256), count = slots + 3;
  std::memcpy(users.data() + 20, &count, 4);
  WriteFileBytes(bbs.Path("USER.HS2"), users);
  bbs.Write("VANT.CFG", OptionsBytes([](ViewOptions& o) { o.StartAt = 1; }));
  ScenarioRun run = RunScenario(bbs.Dir, {"ENTER", "ESC"});
  EXPECT_EQ(run.ExitCode, 0) << run.Stdout;
  ASSERT_GE(run.Snaps.size(), 1u);
  EXPECT_EQ(run.Snaps[0].Row(23), "USER.HS2 index damaged: the header counts " + std::to_string(count) +
                                      " records, the tree holds 30")
      << run.Snaps[0].Text();
  EXPECT_EQ(bbs.Read("USER.HS2"), std::string(users.begin(), users.end()));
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
      if (cmp == 0 && c.kind != Case::RatioDesc && c.order != 0) {
        EXPECT_LE(upper(NameOf(a)), upper(NameOf(b))) << "order " << c.order << " tie";
      }
    }
  }
}

}  // namespace

namespace {

// Names of USER.HS2 records in use, read from the raw bytes.
std::vector<std::string> NamesInFile(const TempBbs& bbs) {
  const std::string f = bbs.Read("USER.HS2");
  int32_t dataOffset;
  std::memcpy(&dataOffset, f.data() + 4, 4);
  std::vector<std::string> names;
  for (size_t off = size_t(dataOffset); off + 256 <= f.size(); off += 256)
    if (uint8_t(f[off]) != 255) names.push_back(f.substr(off + 18, uint8_t(f[off + 17])));
  return names;
}

bool Has(const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

// A Find that finds nothing puts the cursor on the last entry with a beep,
// as always, and row 3 says that no further user matches until a key. That
// key does nothing else: an Enter meant for a found user opens no account.
TEST(Scenario, AFailedFindSaysSoUntilAKey) {
  TempBbs bbs("--users 40 --nodes 2");
  bbs.Write("VANT.CFG", OptionsBytes([](ViewOptions& o) { o.StartAt = 1; }));
  // Where End puts the cursor: the last entry.
  ScenarioRun probe = RunScenario(bbs.Dir, {"END", "ESC"});
  const Snap& end = probe.Snaps[1];
  ScenarioRun run = RunScenario(bbs.Dir, {"t:f", "t:NOBODY/HAS/THIS ENTER", "ENTER", "HOME t:n", "SPACE", "ESC"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
  const Snap& list = run.Snaps[0];
  const std::string notice = "No further user matches \"NOBODY/HAS/THIS\". Press any key.";
  struct Case {
    const char* what;
    int snap;
    int bells;  // more than on the first list
    std::string row3;
  } cases[] = {
      {"Find found nothing", 2, 1, notice},
      {"the Enter only ended the notice", 3, 1, list.Row(3)},
      {"Next from the first entry found nothing", 4, 2, notice},
      {"the Space only ended the notice", 5, 2, list.Row(3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Snap& s = run.Snaps[size_t(c.snap)];
    EXPECT_EQ(s.Row(3), c.row3);
    EXPECT_EQ(s.Bells, list.Bells + c.bells);
    EXPECT_EQ(s.Text().find("E D I T"), std::string::npos);
    // The cursor shows the last entry, unmarked.
    EXPECT_EQ(s.CursorRow, end.CursorRow);
    EXPECT_EQ(s.CursorColumn, 1);
    EXPECT_EQ(s.Row(s.CursorRow), end.Row(end.CursorRow));
  }
}

TEST(Scenario, FindAndNextMoveToMatchingRowsAndHighlight) {
  TempBbs bbs("--users 40 --nodes 2");
  bbs.Write("VANT.CFG", OptionsBytes([](ViewOptions& o) { o.StartAt = 1; }));
  // First learn the list, then search for the location of its third row.
  ScenarioRun probe = RunScenario(bbs.Dir, {"ESC"});
  const std::vector<std::string> rows = ListRows(probe.Snaps[0]);
  const std::string location = Trim(rows[2].substr(53));
  ASSERT_FALSE(location.empty());
  std::string key = location.substr(0, location.find(','));
  for (char& c : key) c = char(std::toupper(static_cast<unsigned char>(c)));
  std::vector<int> matches;  // 1-based positions on the first page
  for (size_t i = 0; i < rows.size(); ++i) {
    std::string up = rows[i];
    for (char& c : up) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (up.find(key) != std::string::npos) matches.push_back(int(i) + 1);
  }
  ASSERT_GE(matches.size(), 1u);

  ScenarioRun run =
      RunScenario(bbs.Dir, {"t:f", "t:" + key + " ENTER", "t:n", "t:f", "ESC", "END", "t:n", "ESC", "ESC"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
  EXPECT_EQ(run.Snaps[1].Row(3), "Enter search key:");
  // The whole list is drawn again with the found entry on top.
  const Snap& found = run.Snaps[2];
  EXPECT_EQ(found.CursorRow, 6);
  EXPECT_EQ(found.Row(6).substr(1), rows[size_t(matches[0] - 1)]);
  // The key shows highlighted: its cells have another attribute than the
  // rest of the row.
  const std::string& row = found.Row(found.CursorRow);
  std::string upRow = row;
  for (char& c : upRow) c = char(std::toupper(static_cast<unsigned char>(c)));
  const size_t at = upRow.find(key);
  ASSERT_NE(at, std::string::npos);
  const std::string& attrs = found.Attrs[size_t(found.CursorRow - 1)];
  EXPECT_NE(attrs.substr(at * 2, 2), attrs.substr(2, 2)) << attrs;
  EXPECT_EQ(attrs.substr(at * 2, 2), attrs.substr((at + key.size() - 1) * 2, 2));
  // Next: the following match, or the last entry with a bell.
  const Snap& next = run.Snaps[3];
  if (matches.size() > 1) {
    EXPECT_EQ(next.CursorRow, 6 + matches[1] - matches[0]);
  }
  // Escape at the prompt keeps the key and does not search.
  EXPECT_EQ(run.Snaps[5].CursorRow, next.CursorRow);
  // From the last entry Next finds nothing: it stays, beeps and says so
  // until a key.
  const Snap& last = run.Snaps[6];
  const Snap& after = run.Snaps[7];
  EXPECT_EQ(after.CursorRow, last.CursorRow);
  EXPECT_EQ(after.Bells, last.Bells + 1);
  EXPECT_EQ(after.Row(3), "No further user matches \"" + key + "\". Press any key.");
  EXPECT_EQ(run.Snaps[8].Row(3), last.Row(3));
}

TEST(Scenario, DeleteTwoMarkedUsersWithoutConfirmation) {
  TempBbs bbs("--users 40 --nodes 2");
  bbs.Write("VANT.CFG", OptionsBytes([](ViewOptions& o) { o.StartAt = 1; }));
  ScenarioRun run = RunScenario(bbs.Dir, {"DOWN SPACE SPACE", "t:d", "t:y", "t:n", "HOME", "ESC"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
  const std::vector<std::string> before = ListRows(run.Snaps[0]);
  const std::string gone1 = NameOf(before[1]), gone2 = NameOf(before[2]);
  EXPECT_EQ(run.Snaps[1].Row(7).substr(0, 1), "*");
  EXPECT_EQ(run.Snaps[1].Row(8).substr(0, 1), "*");
  EXPECT_EQ(run.Snaps[2].Row(3), "Delete 2 marked users?  Preview  Yes  No  Quit");
  EXPECT_EQ(run.Snaps[3].Row(3), "Confirm each deletion?  Yes  No  Quit");
  const std::vector<std::string> after = ListRows(run.Snaps[5]);
  EXPECT_EQ(NameOf(after[0]), NameOf(before[0]));
  EXPECT_EQ(NameOf(after[1]), NameOf(before[3]));  // the rest keeps its order
  EXPECT_EQ(run.Snaps[4].Row(2), "<Enter> Edit   <Space> Mark/Unmark");  // the bar is back
  // Gone from both files, and the files are consistent.
  BbsCounts counts;
  ASSERT_EQ(Integrity(bbs, &counts), "");
  EXPECT_EQ(counts.Accounts, 38);
  EXPECT_FALSE(Has(counts.Names, gone1));
  EXPECT_FALSE(Has(counts.Names, gone2));
  EXPECT_FALSE(Has(NamesInFile(bbs), gone1));
}

TEST(Scenario, DeleteQuestionsAndAnswers) {
  TempBbs bbs("--users 40 --nodes 2");
  bbs.Write("VANT.CFG", OptionsBytes([](ViewOptions& o) { o.StartAt = 1; }));
  // Three marked (rows 1..3), confirm each: Y, N, Q: only the first goes.
  ScenarioRun run = RunScenario(bbs.Dir, {"SPACE SPACE SPACE HOME", "t:d", "t:y", "t:y", "t:y", "t:n", "t:q", "ESC"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
  const std::vector<std::string> before = ListRows(run.Snaps[0]);
  EXPECT_EQ(run.Snaps[4].Row(3).rfind("Delete user " + NameOf(before[0]) + "?", 0), 0u) << run.Snaps[4].Row(3);
  EXPECT_EQ(run.Snaps[5].Row(3).rfind("Delete user " + NameOf(before[1]) + "?", 0), 0u) << run.Snaps[5].Row(3);
  EXPECT_EQ(run.Snaps[6].Row(3).rfind("Delete user " + NameOf(before[2]) + "?", 0), 0u) << run.Snaps[6].Row(3);
  const std::vector<std::string> after = ListRows(run.Snaps[7]);
  EXPECT_EQ(NameOf(after[0]), NameOf(before[1]));
  EXPECT_EQ(NameOf(after[1]), NameOf(before[2]));
  EXPECT_EQ(after[0][0 - 0], before[1][0]);
  EXPECT_EQ(run.Snaps[7].Row(6)[0], '*');  // the kept ones stay marked
  BbsCounts counts;
  ASSERT_EQ(Integrity(bbs, &counts), "");
  EXPECT_EQ(counts.Accounts, 39);

  // Marked users, "N" to the first question: only the user under the cursor
  // is offered; "N" again deletes nothing.
  ScenarioRun single = RunScenario(bbs.Dir, {"SPACE DOWN DOWN", "t:d", "t:n", "t:n", "ESC"});
  const std::vector<std::string> rows = ListRows(single.Snaps[0]);
  EXPECT_EQ(single.Snaps[3].Row(3).rfind("Delete user " + NameOf(rows[3]) + "?", 0), 0u) << single.Snaps[3].Row(3);
  ASSERT_EQ(Integrity(bbs, &counts), "");
  EXPECT_EQ(counts.Accounts, 39);
}

TEST(Scenario, FilterRebuildsAndOptionsRoundTrip) {
  TempBbs bbs("--users 40 --nodes 2");
  // Set Filter: minimum message level 30, sort by Calls ("C"), and in the
  // options: Start At User List, Auto Save No. Leave; answer Y to the save.
  ScenarioRun run = RunScenario(
      bbs.Dir, {"DOWN", "t:30 ENTER", "UP UP", "t:C", "PGDN PGDN PGDN PGDN PGDN", "ENTER", "t:U", "DOWN DOWN DOWN", "t:N",
                "ESC", "ESC", "ESC", "t:y"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
  const int list = run.Find("<Enter> Edit");
  ASSERT_GE(list, 0);
  const std::vector<std::string> rows = ListRows(run.Snaps[size_t(list)]);
  ASSERT_FALSE(rows.empty());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_GE(std::atoi(rows[i].substr(21, 4).c_str()), 30) << rows[i];
    if (i > 0) {
      EXPECT_LE(std::atoi(rows[i - 1].substr(25, 6).c_str()), std::atoi(rows[i].substr(25, 6).c_str()));
    }
  }
  // Auto Save was turned off in the form: the file said so at once, and the
  // question came at the end.
  const int ask = run.Find("Save current configuration?");
  ASSERT_GE(ask, 0);
  EXPECT_EQ(run.Snaps[size_t(ask)].Row(24).rfind(" Save current configuration? ", 0), 0u);
  const std::string cfg = bbs.Read("VANT.CFG");
  ASSERT_EQ(cfg.size(), 274u);
  EXPECT_EQ(cfg[0], 30);
  EXPECT_EQ(cfg[169], 2);  // Calls
  EXPECT_EQ(cfg[173], 0);  // Auto Save No
  EXPECT_EQ(cfg[174], 1);  // User List

  // Next run: straight to the same list; Escape and "N": the file stays.
  ScenarioRun again = RunScenario(bbs.Dir, {"ESC", "t:n"});
  ASSERT_EQ(again.ExitCode, 0);
  EXPECT_EQ(ListRows(again.Snaps[0]), rows);
  EXPECT_EQ(bbs.Read("VANT.CFG"), cfg);
}

// The far-future bounds of a fresh start are 2075, but bounds an operator
// saved (here the old 1999 ones) are neither replaced on load nor by the Set
// Filter screen, and they still filter.
TEST(Scenario, SavedFilterDatesAreKept) {
  TempBbs bbs;
  bbs.Write("VANT.CFG", OptionsBytes([](ViewOptions& o) {
    o.LastCallBefore = Date3{99, 12, 31};
    o.ExpirationBefore = Date3{99, 12, 31};
  }));
  const std::string saved = bbs.Read("VANT.CFG");
  ScenarioRun run = RunScenario(bbs.Dir, {"ESC", "ESC"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
  EXPECT_EQ(run.Snaps[0].Row(14), "11. Expiration Before ............. 12-31-99");
  EXPECT_EQ(run.Snaps[0].Row(15), "12. Last Call Before .............. 12-31-99");
  const std::vector<std::string> rows = ListRows(run.Snaps[1]);
  ASSERT_FALSE(rows.empty());
  EXPECT_LT(rows.size(), 30u);  // accounts that called after 1999 are hidden
  for (const std::string& r : rows) {
    const int year = std::atoi(r.substr(49, 2).c_str());  // Last On, "mm-dd-yy"
    EXPECT_GE(year, 80) << r;
  }
  EXPECT_EQ(bbs.Read("VANT.CFG"), saved);
}

TEST(Scenario, AutoSaveOffWrittenAtOnceEvenWithoutSaving) {
  TempBbs bbs;
  bbs.Write("VANT.CFG", OptionsBytes([](ViewOptions& o) { o.View = 2; }));
  // Options form: Auto Save No; then change the view; leave with "N".
  ScenarioRun run = RunScenario(bbs.Dir, {"UP", "ENTER", "DOWN DOWN DOWN", "t:N", "ESC", "ESC", "t:t", "ESC", "t:n"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
  const std::string cfg = bbs.Read("VANT.CFG");
  EXPECT_EQ(cfg[173], 0);
  EXPECT_EQ(cfg[170], 2);  // the rest as it was saved
}

TEST(Scenario, ShortOptionsFileIsReportedAndNothingChanges) {
  TempBbs bbs;
  bbs.Write("VANT.CFG", std::string(100, '\x01'));
  const std::string config = bbs.Read("CONFIG.HS2"), users = bbs.Read("USER.HS2");
  ScenarioRun run = RunScenario(bbs.Dir, {"ESC", "ESC"});
  EXPECT_EQ(run.ExitCode, 2);
  EXPECT_NE(run.Stdout.find(bbs.Path("VANT.CFG")), std::string::npos) << run.Stdout;
  EXPECT_NE(run.Stdout.find("100 bytes"), std::string::npos) << run.Stdout;
  EXPECT_EQ(bbs.Read("VANT.CFG"), std::string(100, '\x01'));
  EXPECT_EQ(bbs.Read("CONFIG.HS2"), config);
  EXPECT_EQ(bbs.Read("USER.HS2"), users);
}

TEST(Scenario, MemoryScreenAndSwitches) {
  TempBbs bbs;
  bbs.Write("VANT.CFG", OptionsBytes([](ViewOptions& o) { o.StartAt = 1; o.Background = 4; }));
  ScenarioRun run = RunScenario(bbs.Dir, {"t:?", "ENTER", "ESC"}, {}, {"APP_SCENARIO_MEMORY=120000"});
  ASSERT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Snaps[1].Row(1), "Vantrelle 4.5, Jul 1995");
  // Cache: (120000 - 20480 - 2 * 32 slots) div 258.
  EXPECT_EQ(run.Snaps[1].Row(2), "MemAvail: 120000   MaxAvail: 1000000   Cache Size: 32");
  EXPECT_EQ(run.Snaps[1].Row(3), "Z undoes a change to the accounts, newest first; mass changes offer a Preview.");
  EXPECT_EQ(run.Snaps[1].Row(4), "CONFIG.HS2 read from: " + bbs.Dir + "/");
  EXPECT_EQ(run.Snaps[1].Row(5), "Data files in use:    " + bbs.Dir + "/");
  EXPECT_EQ(run.Snaps[1].Row(6), "F1: help for the keys of every screen (Alt-H opens it on any screen).");
  EXPECT_EQ(run.Snaps[1].Row(7), "Press [ENTER]:");
  EXPECT_EQ(run.Snaps[2].Row(2), "<Enter> Edit   <Space> Mark/Unmark");
  // The list background is the option's red; /C makes it black.
  auto background = [](const Snap& s) { return s.Attrs[6].substr(2 * 30, 1); };  // row 7, column 31
  EXPECT_EQ(background(run.Snaps[0]), "4");
  ScenarioRun plain = RunScenario(bbs.Dir, {"ESC"}, {"/c"});
  EXPECT_EQ(background(plain.Snaps[0]), "0");
  // Too little memory for six cache slots: the fixed message, exit code 0.
  ScenarioRun starved = RunScenario(bbs.Dir, {"ESC"}, {}, {"APP_SCENARIO_MEMORY=21000"});
  EXPECT_EQ(starved.ExitCode, 0);
  EXPECT_NE(starved.Stdout.find("Not enough memory.  Program aborted."), std::string::npos) << starved.Stdout;
}

}  // namespace

namespace {

std::string Node(const TempBbs& bbs, const std::string& args) {
  return "!" + std::string(DRIVER_DIR) + "/app_node " + bbs.Dir + " " + args;
}

// A node adds and deletes accounts under the lock while the list is open,
// and holds the lock during a rebuild.
TEST(Scenario, NodeChangesTheFilesWhileTheListIsOpen) {
  TempBbs bbs("--users 30 --nodes 2");
  bbs.Write("VANT.CFG", OptionsBytes([](ViewOptions& o) {
    o.StartAt = 1;
    o.SortOrder = 0;
  }));
  BbsCounts counts;
  ASSERT_EQ(Integrity(bbs, &counts), "");
  const int slotsBefore = counts.UserSlots;
  const std::string ready = bbs.Path("node.ready"), release = bbs.Path("node.release");
  ScenarioRun run = RunScenario(
      bbs.Dir,
      {// 0: the list. The node adds 20 accounts (the file grows), then the
       // filter selects them.
       Node(bbs, "add 20 NODEGUY"), "t:s",
       // 1: Set Filter: Search Key (field 18).
       "UP UP t:NODEGUY ESC",
       // 2: the node's accounts are listed. The node deletes NODEGUY10 (row 2)
       // behind our back; deleting it here skips it, says so and keeps the
       // entry.
       Node(bbs, "delete NODEGUY10"), "DOWN t:d", "t:y", "SPACE",
       // 5: delete NODEGUY11 (row 3) for real.
       "DOWN t:d", "t:y",
       // 7: the node takes the lock and keeps it; a rebuild goes on without.
       "!(" + std::string(DRIVER_DIR) + "/app_node " + bbs.Dir + " hold " + ready + " " + release +
           " &) ; while [ ! -f " + ready + " ]; do sleep 0.01; done",
       "t:s", "UP UP t:NODEGUY1 ESC",
       // 9: the refusal stays until a key; 10: the list from the unlocked
       // scan; the node lets go.
       "ENTER", "!touch " + release, "HOME",
       "ESC"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
  for (int rc : run.CommandResults) EXPECT_EQ(rc, 0);

  const std::vector<std::string> nodeList = ListRows(run.Snaps[2]);
  ASSERT_EQ(nodeList.size(), 18u);  // a full page of the 20
  EXPECT_EQ(NameOf(nodeList[0]), "NODEGUY1");
  EXPECT_EQ(NameOf(nodeList[1]), "NODEGUY10");
  EXPECT_EQ(NameOf(nodeList[2]), "NODEGUY11");
  EXPECT_EQ(run.Snaps[3].Row(3).rfind("Delete user NODEGUY10?", 0), 0u) << run.Snaps[3].Row(3);
  EXPECT_EQ(run.Snaps[4].Row(23).rfind("1 account skipped", 0), 0u) << run.Snaps[4].Row(23);
  // The entry of the account the node deleted stays; nothing else went.
  const std::vector<std::string> afterFailed = ListRows(run.Snaps[5]);
  EXPECT_TRUE(std::any_of(afterFailed.begin(), afterFailed.end(), [](const std::string& r) { return NameOf(r) == "NODEGUY10"; }));
  EXPECT_EQ(run.Snaps[5].Row(23), run.Snaps[3].Row(23));  // the rows come back
  EXPECT_EQ(run.Snaps[6].Row(3).rfind("Delete user NODEGUY11?", 0), 0u) << run.Snaps[6].Row(3);

  // The rebuild under the node's lock says so until a key, then shows the
  // list of NODEGUY1 and NODEGUY12..19, read from the file as it is now, not
  // from the cache.
  EXPECT_EQ(run.Snaps[9].Row(23), "LOCK Error 33 on file " + bbs.Path("USER.HS2"));
  EXPECT_EQ(run.Snaps[9].Row(24), "The list was read without the lock. Press any key.");
  const std::vector<std::string> rebuilt = ListRows(run.Snaps[10]);
  std::vector<std::string> names;
  for (const std::string& r : rebuilt) names.push_back(NameOf(r));
  const std::vector<std::string> expect = {"NODEGUY1",  "NODEGUY12", "NODEGUY13", "NODEGUY14", "NODEGUY15",
                                           "NODEGUY16", "NODEGUY17", "NODEGUY18", "NODEGUY19"};
  EXPECT_EQ(names, expect);

  ASSERT_EQ(Integrity(bbs, &counts), "");
  EXPECT_EQ(counts.Accounts, 30 + 20 - 2);
  EXPECT_GT(counts.UserSlots, slotsBefore);
  EXPECT_FALSE(Has(counts.Names, "NODEGUY11"));
  EXPECT_FALSE(Has(counts.AliasNames, "NODEGUY11X"));
  EXPECT_TRUE(Has(counts.Names, "NODEGUY12"));
}

// Two marked accounts; a node deletes the second and a new caller gets its
// record. With a record cache too small to keep either, the mass delete
// reads that record afresh: it must see that the record no longer holds the
// listed account, leave the new caller alone and say it skipped one.
TEST(Scenario, MassDeleteSkipsARecordThatChangedHands) {
  TempBbs bbs("--users 40 --nodes 2");
  bbs.Write("VANT.CFG", OptionsBytes([](ViewOptions& o) {
    o.StartAt = 1;
    o.SortOrder = 0;
  }));
  // Room for eight cached records: a page of the list pushes rows 1 and 2 out.
  const std::vector<std::string> smallCache = {"APP_SCENARIO_MEMORY=" + std::to_string(20480 + 2 * 64 + 258 * 8)};
  const std::vector<std::string> rows = ListRows(RunScenario(bbs.Dir, {"ESC"}, {}, smallCache).Snaps[0]);
  ASSERT_GE(rows.size(), 3u);
  const std::string first = NameOf(rows[0]), second = NameOf(rows[1]);
  std::string secondArg = second;
  for (char& c : secondArg) c = c == ' ' ? '_' : c;
  ScenarioRun run = RunScenario(bbs.Dir,
                                {"SPACE SPACE", Node(bbs, "delete " + secondArg), Node(bbs, "add 1 NEWCALLER"),
                                 "END HOME", "t:d", "t:y", "t:n", "SPACE", "ESC"},
                                {}, smallCache);
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
  for (int rc : run.CommandResults) EXPECT_EQ(rc, 0);
  EXPECT_EQ(run.Snaps[5].Row(23), "1 account skipped: its record no longer holds the listed user.")
      << run.Snaps[5].Text();
  // The entry stays, showing who holds the record now, without the mark
  // that was meant for the account that went.
  const std::vector<std::string> after = ListRows(run.Snaps[6]);
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(NameOf(after[0]), "NEWCALLER1");
  EXPECT_EQ(run.Snaps[6].Row(6)[0], ' ');
  BbsCounts counts;
  ASSERT_EQ(Integrity(bbs, &counts), "");
  EXPECT_TRUE(Has(counts.Names, "NEWCALLER1"));
  EXPECT_TRUE(Has(counts.AliasNames, "NEWCALLER1X"));
  EXPECT_FALSE(Has(counts.Names, first));
  EXPECT_FALSE(Has(counts.Names, second));
  EXPECT_EQ(counts.Accounts, 39);
}

// A node that takes the user file's lock and keeps it until ReleaseLock with
// the same tag. Each hold has files of its own: a node still ending from an
// earlier run must not miss its release, nor hand its "ready" to the next.
std::string HoldLock(const TempBbs& bbs, const std::string& tag) {
  const std::string ready = bbs.Path("node.ready." + tag), release = bbs.Path("node.release." + tag);
  return "!(" + std::string(DRIVER_DIR) + "/app_node " + bbs.Dir + " hold " + ready + " " + release +
         " &) ; for i in $(seq 3000); do [ -f " + ready + " ] && break; sleep 0.01; done; [ -f " + ready + " ]";
}
// Waits until the node has let go (it removes its ready file then): a run
// that starts while it still holds the lock would meet it at start-up.
std::string ReleaseLock(const TempBbs& bbs, const std::string& tag) {
  const std::string ready = bbs.Path("node.ready." + tag);
  return "!touch " + bbs.Path("node.release." + tag) + " ; for i in $(seq 3000); do [ -f " + ready +
         " ] || break; sleep 0.01; done; [ ! -f " + ready + " ]";
}

// A node holds the user file's lock through a delete: the refusal names the
// file and says that nothing was deleted, and stays until a key; then the
// list is as it was. In a pass over marked users each refusal asks whether
// to go on, and "Stop" ends the pass.
TEST(Scenario, DeleteRefusedByANodesLockSaysSoUntilAKey) {
  TempBbs bbs("--users 20 --nodes 2");
  bbs.Write("VANT.CFG", OptionsBytes([](ViewOptions& o) { o.StartAt = 1; }));
  const std::string before = bbs.Read("USER.HS2");
  const std::string report = "LOCK Error 33 on file " + bbs.Path("USER.HS2");
  ScenarioRun single = RunScenario(bbs.Dir, {HoldLock(bbs, "single"), "DOWN", "t:d", "t:y", "t:x", ReleaseLock(bbs, "single"), "ESC"});
  ASSERT_EQ(single.ExitCode, 0) << single.Stdout;
  for (int rc : single.CommandResults) ASSERT_EQ(rc, 0) << "the node took the lock and let go";
  ASSERT_GE(single.Snaps.size(), 5u) << single.Stdout;
  const Snap& list = single.Snaps[1];
  const Snap& refused = single.Snaps[3];
  EXPECT_EQ(refused.Row(23), report);
  EXPECT_EQ(refused.Row(24), "Nothing was deleted. Press any key.");
  // The question's row is cleared, nothing is written at the cursor.
  for (int r = 6; r <= 22; ++r) EXPECT_EQ(refused.Row(r), list.Row(r)) << r;
  const Snap& after = single.Snaps[4];
  EXPECT_EQ(ListRows(after), ListRows(list));
  EXPECT_EQ(after.Row(23), list.Row(23));
  EXPECT_EQ(after.Row(24), list.Row(24));

  // Three marked, no confirmation: go on after the first refusal, stop
  // after the second; the third is never tried.
  ScenarioRun pass = RunScenario(bbs.Dir, {HoldLock(bbs, "pass"), "SPACE SPACE SPACE HOME", "t:d", "t:y", "t:n", "t:g", "t:s", ReleaseLock(bbs, "pass"), "ESC"});
  ASSERT_EQ(pass.ExitCode, 0) << pass.Stdout;
  for (int rc : pass.CommandResults) ASSERT_EQ(rc, 0) << "the node took the lock and let go";
  ASSERT_GE(pass.Snaps.size(), 7u) << pass.Stdout;
  const std::vector<std::string> rows = ListRows(pass.Snaps[1]);
  EXPECT_EQ(pass.Snaps[4].Row(23), report);
  EXPECT_EQ(pass.Snaps[4].Row(24).rfind(NameOf(rows[0]) + " was not deleted. Go on with the next?", 0), 0u)
      << pass.Snaps[4].Row(24);
  EXPECT_EQ(pass.Snaps[5].Row(24).rfind(NameOf(rows[1]) + " was not deleted. Go on with the next?", 0), 0u)
      << pass.Snaps[5].Row(24);
  EXPECT_EQ(pass.Find(NameOf(rows[2]) + " was not deleted"), -1);
  EXPECT_EQ(ListRows(pass.Snaps[6]), rows);
  EXPECT_EQ(pass.Snaps[6].Row(6)[0], '*');  // the marks stay
  EXPECT_TRUE(bbs.Read("USER.HS2") == before);
  EXPECT_EQ(Integrity(bbs), "");
}

// An account cut out of the name tree (a delete killed half-way can leave
// that): the first screen names the damaged index, the list still shows and
// browses every account, and Delete refuses, saying so, without a write.
TEST(Scenario, ADamagedIndexIsNamedAtStartAndDeleteRefuses) {
  TempBbs bbs("--users 40 --nodes 2");
  std::vector<uint8_t> users = ReadFileBytes(bbs.Path("USER.HS2"));
  auto get32 = [&](size_t at) {
    int32_t v;
    std::memcpy(&v, users.data() + at, 4);
    return v;
  };
  const int32_t dataOffset = get32(4), root = get32(12);
  const size_t rootAt = size_t(dataOffset) + size_t(root - 1) * 256;
  ASSERT_NE(get32(rootAt + 1), 0);
  std::memset(users.data() + rootAt + 1, 0, 4);  // the root's left subtree is lost
  WriteFileBytes(bbs.Path("USER.HS2"), users);
  const std::string before = bbs.Read("USER.HS2") + bbs.Read("ALIAS.HS2");

  ScenarioRun run = RunScenario(bbs.Dir, {"SPACE", "ESC", "t:d", "SPACE", "PGDN", "t:z", "SPACE", "ESC"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
  // 0: before anything else, the damage; 1: Set Filter.
  const std::string damage = run.Snaps[0].Row(23);
  EXPECT_TRUE(damage.rfind("USER.HS2 index damaged: ", 0) == 0 && damage.find(" in use are not in the tree") != std::string::npos)
      << run.Snaps[0].Text();
  EXPECT_EQ(run.Snaps[0].Row(24), "Changes are refused until vantrelle repair mends it. Press any key.");
  EXPECT_NE(run.Snaps[1].Text().find("S E T   F I L T E R"), std::string::npos);
  // 2: the list, all 40 accounts; 3: Delete refused.
  EXPECT_EQ(ListRows(run.Snaps[2]).size(), 18u);
  EXPECT_EQ(run.Snaps[3].Row(23), damage);
  EXPECT_EQ(run.Snaps[3].Row(24), "Nothing was deleted. Repair it first: vantrelle repair. Press any key.");
  EXPECT_EQ(run.Snaps[3].Row(3), "");  // not a single question was asked
  // 4, 5: browsing goes on.
  EXPECT_EQ(run.Snaps[4].Row(23).find("damaged"), std::string::npos);
  EXPECT_EQ(run.Snaps[4].Row(24), run.Snaps[2].Row(24));  // the rows come back
  EXPECT_NE(ListRows(run.Snaps[5]), ListRows(run.Snaps[4]));
  // 6: an undo would put accounts back into the tree: refused the same way.
  EXPECT_EQ(run.Snaps[6].Row(24), "Nothing was undone. Repair it first: vantrelle repair. Press any key.");
  EXPECT_TRUE(bbs.Read("USER.HS2") + bbs.Read("ALIAS.HS2") == before);
}

// A node holds the user file's lock through the start: the operator waits
// for it once. The index check does not wait; the list scan waits, reads
// without the lock and says, in one refusal, that the index was not checked
// either. The next scan under the lock makes the check and names the damage.
TEST(Scenario, ALockHeldAtStartIsWaitedForOnceAndTheIndexCheckedLater) {
  TempBbs bbs("--users 40 --nodes 2");
  bbs.Write("VANT.CFG", OptionsBytes([](ViewOptions& o) { o.StartAt = 1; }));
  std::vector<uint8_t> users = ReadFileBytes(bbs.Path("USER.HS2"));
  int32_t dataOffset = 0, root = 0;
  std::memcpy(&dataOffset, users.data() + 4, 4);
  std::memcpy(&root, users.data() + 12, 4);
  std::memset(users.data() + size_t(dataOffset) + size_t(root - 1) * 256 + 1, 0, 4);  // the left subtree is lost
  WriteFileBytes(bbs.Path("USER.HS2"), users);
  ASSERT_EQ(std::system(HoldLock(bbs, "start").substr(1).c_str()), 0);
  ScenarioRun run = RunScenario(bbs.Dir, {ReleaseLock(bbs, "start"), "SPACE", "t:s", "DOWN DOWN t:254 ESC", "SPACE",
                                          "ESC"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
  for (int rc : run.CommandResults) ASSERT_EQ(rc, 0) << "the node let go";
  ASSERT_GE(run.Snaps.size(), 5u) << run.Stdout;
  EXPECT_EQ(run.Snaps[0].Row(23), "LOCK Error 33 on file " + bbs.Path("USER.HS2")) << run.Snaps[0].Text();
  EXPECT_EQ(run.Snaps[0].Row(24), "The list was read without the lock, the index not checked. Press any key.");
  // One refusal only: the next screen is the list, read in the meantime.
  EXPECT_EQ(run.Snaps[1].Text().find("LOCK Error"), std::string::npos) << run.Snaps[1].Text();
  EXPECT_EQ(ListRows(run.Snaps[1]).size(), 18u);
  EXPECT_NE(run.Snaps[2].Text().find("S E T   F I L T E R"), std::string::npos);
  // The rebuild after Set Filter takes the lock and checks.
  EXPECT_EQ(run.Snaps[3].Row(23).rfind("USER.HS2 index damaged: ", 0), 0u) << run.Snaps[3].Text();
  EXPECT_EQ(run.Snaps[3].Row(24), "Changes are refused until vantrelle repair mends it. Press any key.");
  EXPECT_EQ(run.Snaps[4].Text().find("index damaged"), std::string::npos);
}

// Run by root on a BBS owned by its BBS user: the files the program makes
// (the alias file, the options file, the journal) take the user file's owner, group and
// permission bits, so the nodes and the BBS user can still open them. An
// options file that is there already keeps its own.
TEST(Scenario, MadeFilesBelongToWhoeverOwnsTheUserFile) {
  TempBbs bbs("--users 5 --nodes 2");
  ASSERT_EQ(::unlink(bbs.Path("ALIAS.HS2").c_str()), 0);
  ASSERT_EQ(::chmod(bbs.Path("USER.HS2").c_str(), 0660), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(bbs.Path("USER.HS2").c_str(), 1234, 2345), 0);
  }
  ASSERT_EQ(RunScenario(bbs.Dir, {"ESC", "ESC"}).ExitCode, 0);
  for (const char* name : {"ALIAS.HS2", "VANT.CFG", "VANT.JNL"}) {
    SCOPED_TRACE(name);
    struct stat st;
    ASSERT_EQ(::stat(bbs.Path(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    if (root) {
      EXPECT_EQ(st.st_uid, 1234u);
      EXPECT_EQ(st.st_gid, 2345u);
    }
  }
  ASSERT_EQ(::chmod(bbs.Path("VANT.CFG").c_str(), 0604), 0);
  ASSERT_EQ(RunScenario(bbs.Dir, {"ESC", "ESC"}).ExitCode, 0);
  struct stat st;
  ASSERT_EQ(::stat(bbs.Path("VANT.CFG").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
}

// A FIFO where VANT.CFG belongs: one line naming it before the screen
// starts, exit code 2 as for a damaged options file, and no wait on it.
TEST(Scenario, AnOptionsFileThatIsAFifoIsRefusedAtOnce) {
  TempBbs bbs("--users 5 --nodes 2");
  ASSERT_EQ(::mkfifo(bbs.Path("VANT.CFG").c_str(), 0644), 0);
  const std::string user = bbs.Read("USER.HS2");
  ScenarioRun run = RunScenario(bbs.Dir, {"ESC"});
  EXPECT_EQ(run.ExitCode, 2);
  EXPECT_NE(run.Stdout.find("The options file " + bbs.Path("VANT.CFG") + " cannot be used: it is not a regular file"),
            std::string::npos)
      << run.Stdout;
  EXPECT_TRUE(bbs.Read("USER.HS2") == user);
}

// A delete refused because a node holds the lock, then an ordinary end: the
// refusal was reported when it happened, so no I/O error report follows.
TEST(Scenario, RefusedLockLeavesNoErrorReportAtTheEnd) {
  TempBbs bbs("--users 5 --nodes 2");
  bbs.Write("VANT.CFG", OptionsBytes([](ViewOptions& o) { o.StartAt = 1; }));
  const std::string before = bbs.Read("USER.HS2");
  const std::string ready = bbs.Path("node.ready"), release = bbs.Path("node.release");
  ScenarioRun run = RunScenario(
      bbs.Dir, {"!(" + std::string(DRIVER_DIR) + "/app_node " + bbs.Dir + " hold " + ready + " " + release +
                    " &) ; while [ ! -f " + ready + " ]; do sleep 0.01; done",
                "t:d", "t:y", "!touch " + release, "ESC"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
  EXPECT_EQ(run.Stdout.find("I/O Error Code"), std::string::npos) << run.Stdout;
  EXPECT_TRUE(bbs.Read("USER.HS2") == before);
  EXPECT_EQ(Integrity(bbs), "");
}

}  // namespace

namespace {

TEST(Scenario, EmptyUserFile) {
  TempBbs bbs("--users 0 --nodes 2");
  bbs.Write("VANT.CFG", OptionsBytes([](ViewOptions& o) { o.StartAt = 1; }));
  ScenarioRun run = RunScenario(bbs.Dir, {"ENTER", "t:d", "t:n", "t:v", "t:p", "SPACE", "t:f", "t:X ENTER", "ESC"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
  EXPECT_EQ(run.Snaps[0].Row(6), "<End of Listing>");
  EXPECT_EQ(run.Snaps[0].Row(7), "");
  for (size_t i = 1; i < run.Snaps.size() - 1; ++i) EXPECT_EQ(run.Snaps[i].Row(6), "<End of Listing>") << i;
  EXPECT_EQ(Integrity(bbs), "");
}

// Bytes a caller may have typed at registration: CR, LF, BS, BEL and ESC in
// the location and the alias of the first account. Every view shows each of
// them as its glyph in one cell; the row's mark column, the rows below and
// the bell are untouched.
TEST(Scenario, ControlBytesFromARecordShowAsGlyphsInEveryView) {
  TempBbs bbs("--users 5 --nodes 2");
  bbs.Write("VANT.CFG", OptionsBytes([](ViewOptions& o) {
    o.StartAt = 1;
    o.SortOrder = 16;  // no sort: the first record is the first row
  }));
  std::string users = bbs.Read("USER.HS2");
  int32_t dataOffset;
  std::memcpy(&dataOffset, users.data() + 4, 4);
  const std::string location = "A\rB\nC\bD\aE\x1b[2J";
  const std::string alias = "\r\rX\x07";
  users[size_t(dataOffset) + 86] = char(location.size());
  users.replace(size_t(dataOffset) + 87, location.size(), location);
  users[size_t(dataOffset) + 43] = char(alias.size());
  users.replace(size_t(dataOffset) + 44, alias.size(), alias);
  bbs.Write("USER.HS2", users);
  ScenarioRun run = RunScenario(bbs.Dir, {"SPACE UP t:t", "t:t", "t:t", "t:t", "t:t", "t:t", "ESC"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
  int withLocation = 0, withAlias = 0;
  for (int v = 0; v < 6; ++v) {
    const Snap& s = run.Snaps[size_t(v + 1)];
    const std::string& row = s.Row(6);
    EXPECT_EQ(row.substr(0, 1), "*") << "view " << v << ": the mark column";
    EXPECT_EQ(row.substr(1, 5), "SYSOP") << v;
    // The columns the header names hold the bytes exactly, one cell each.
    const std::string& header = s.Row(5);
    if (const size_t at = header.find("Location"); at != std::string::npos) {
      ++withLocation;
      EXPECT_EQ(row.substr(at, location.size()), location) << v;
    }
    if (const size_t at = header.find("Alias"); at != std::string::npos) {
      ++withAlias;
      EXPECT_EQ(row.substr(at, alias.size()), alias) << v;
    }
    EXPECT_EQ(s.Bells, 0) << v;
    EXPECT_EQ(s.Row(1), run.Snaps[0].Row(1)) << v;  // nothing scrolled or cleared
    EXPECT_EQ(s.Row(7).substr(0, 1), " ") << v;
  }
  EXPECT_EQ(withLocation, 2);
  EXPECT_EQ(withAlias, 1);
}

// A data directory in CONFIG.HS2 holding escape sequences: the start-up
// messages name it, and they reach the terminal with every control byte
// made visible, so the window is neither retitled nor recoloured.
TEST(Scenario, ControlBytesInAConfiguredPathAreShownNotSent) {
  TempBbs bbs("--users 2");
  std::string config = bbs.Read("CONFIG.HS2");
  const std::string dir = "/nowhere\x1b]0;owned\x07\x1b[31m/";
  config[155] = char(dir.size());
  config.replace(156, dir.size(), dir);
  bbs.Write("CONFIG.HS2", config);
  ScenarioRun run = RunScenario(bbs.Dir, {"ESC"});
  EXPECT_EQ(run.ExitCode, 1) << run.Stdout;
  EXPECT_EQ(run.Stdout.find('\x1b'), std::string::npos) << run.Stdout;
  EXPECT_EQ(run.Stdout.find('\x07'), std::string::npos) << run.Stdout;
  EXPECT_NE(run.Stdout.find("/nowhere^[]0;owned^G^[[31m"), std::string::npos) << run.Stdout;
}

// A copy of a BBS directory still names the data directory it was copied from: the
// first screen says so once, until a key, and "?" shows both directories.
TEST(Scenario, WhichFilesAreInUseIsShown) {
  TempBbs bbs("--users 3");
  bbs.Write("VANT.CFG", OptionsBytes([](ViewOptions& o) { o.StartAt = 1; }));
  const std::string copy = bbs.Dir + "-copy";
  ASSERT_EQ(std::system(("cp -r " + bbs.Dir + " " + copy).c_str()), 0);
  ScenarioRun run = RunScenario(copy, {"t:x", "t:?", "ENTER", "ESC"});
  std::system(("rm -rf " + copy).c_str());
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
  const std::string& notice = run.Snaps[0].Row(24);
  EXPECT_EQ(notice.rfind("CONFIG.HS2 in ", 0), 0u) << notice;
  EXPECT_NE(notice.find("/bbs-copy/ uses the data files in "), std::string::npos) << notice;
  EXPECT_EQ(notice.substr(notice.size() - 6), "/bbs/.") << notice;
  EXPECT_LE(notice.size(), 80u);
  EXPECT_EQ(run.Find("CONFIG.HS2 in ", 1), -1) << "said once";
  EXPECT_EQ(ListRows(run.Snaps[1]).size(), 3u);
  EXPECT_EQ(run.Snaps[2].Row(4), "CONFIG.HS2 read from: " + copy + "/");
  EXPECT_EQ(run.Snaps[2].Row(5), "Data files in use:    " + bbs.Dir + "/");
  // Afterwards the list is whole again.
  EXPECT_EQ(ListRows(run.Snaps[3]), ListRows(run.Snaps[1]));

  // In the BBS directory itself nothing is said at start.
  ScenarioRun home = RunScenario(bbs.Dir, {"ESC"});
  EXPECT_EQ(home.Find("CONFIG.HS2 in "), -1);
}

TEST(Scenario, UnknownKeysChangeNothing) {
  TempBbs bbs;
  bbs.Write("VANT.CFG", OptionsBytes([](ViewOptions& o) { o.StartAt = 1; }));
  ScenarioRun run = RunScenario(bbs.Dir, {"DOWN", "t:x", "t:7", "t:k", "t:j", "ESC"});
  ASSERT_EQ(run.ExitCode, 0);
  for (size_t i = 2; i <= 5; ++i) {
    EXPECT_EQ(run.Snaps[i].Text(), run.Snaps[1].Text()) << i;
    EXPECT_EQ(run.Snaps[i].CursorRow, 7) << i;
  }
}

TEST(Scenario, AltXStillAutoSaves) {
  TempBbs bbs;
  bbs.Write("VANT.CFG", OptionsBytes([](ViewOptions& o) { o.StartAt = 1; }));
  // Alt-X at the find prompt, after the view was changed.
  ScenarioRun run = RunScenario(bbs.Dir, {"t:t", "t:t", "t:f", "ALTX"});
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(bbs.Read("VANT.CFG")[170], 2);
  EXPECT_EQ(Integrity(bbs), "");
}

TEST(Scenario, MonochromeSwitchIsForThisRunOnly) {
  TempBbs bbs;
  bbs.Write("VANT.CFG", OptionsBytes([](ViewOptions& o) { o.StartAt = 1; o.Background = 1; }));
  ScenarioRun colour = RunScenario(bbs.Dir, {"ESC"});
  ScenarioRun mono = RunScenario(bbs.Dir, {"ESC"}, {"/m"});
  ASSERT_EQ(mono.ExitCode, 0);
  EXPECT_EQ(colour.Snaps[0].Attrs[6].substr(60, 1), "1");  // blue list background
  EXPECT_EQ(mono.Snaps[0].Attrs[6].substr(60, 1), "0");    // black
  EXPECT_EQ(bbs.Read("VANT.CFG")[172], 0);                 // Monochrome stays Off
}

// Changing only the sort order re-sorts what is listed without reading the
// file again; a filter change reads it afresh. A node's new account shows the
// difference.
TEST(Scenario, SortOnlyChangeDoesNotRescan) {
  TempBbs bbs;
  bbs.Write("VANT.CFG", OptionsBytes([](ViewOptions& o) { o.StartAt = 1; }));
  ScenarioRun run = RunScenario(bbs.Dir, {Node(bbs, "add 1 00FIRST"), "DOWN DOWN t:s", "t:N ESC", "t:s",
                                          "DOWN DOWN ESC", "t:s", "DOWN t:1 ESC", "HOME", "ESC"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
  // After the sort-only change: sorted by name, the node's account absent,
  // the current item still the third.
  const Snap& sorted = run.Snaps[2];
  const std::vector<std::string> rows = ListRows(sorted);
  EXPECT_NE(NameOf(rows[0]), "00FIRST1");
  for (size_t i = 1; i < rows.size(); ++i) EXPECT_LE(NameOf(rows[i - 1]), NameOf(rows[i]));
  // The filter change (minimum level 1) rescans: now it is there.
  const std::vector<std::string> rescanned = ListRows(run.Snaps[7]);
  EXPECT_EQ(NameOf(rescanned[0]), "00FIRST1");
}

}  // namespace

namespace {

// A BBS of 40000 accounts: the accounts in slots above 32767 are listed,
// reached with End, found by Find and marked by Mark All like the others.
TEST(Scenario, FortyThousandAccountsAreAllListed) {
  TempBbs bbs("--users 40000 --nodes 2");
  ASSERT_FALSE(bbs.Dir.empty());
  bbs.Write("VANT.CFG", OptionsBytes([](ViewOptions& o) {
    o.StartAt = 1;
    o.SortOrder = NoSortOrder;  // record order: the last row is the last record
    o.MinMsgLevel = o.MinFileLevel = -32768;
    o.MaxMsgLevel = o.MaxFileLevel = 32767;
  }));
  const std::vector<std::string> names = NamesInFile(bbs);
  ASSERT_EQ(names.size(), 40000u);
  const std::string& last = names.back();
  // Find stops at the first row holding the key: the key must be the last
  // account's alone.
  for (size_t i = 0; i + 1 < names.size(); ++i) ASSERT_EQ(names[i].find(last), std::string::npos) << names[i];
  std::string typed;
  for (char c : last) typed += c == ' ' ? std::string(" SPACE ") : "t:" + std::string(1, c) + " ";

  ScenarioRun run = RunScenario(bbs.Dir, {"END", "HOME", "t:f", typed + "ENTER", "t:m", "t:d", "t:q", "ESC"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
  ASSERT_GE(run.Snaps.size(), 8u);

  const Snap& end = run.Snaps[1];
  EXPECT_EQ(end.CursorRow, 23);
  const std::vector<std::string> tail = ListRows(end);
  ASSERT_EQ(tail.size(), 18u);
  for (size_t i = 0; i < 18; ++i) EXPECT_EQ(NameOf(tail[i]), names[names.size() - 18 + i].substr(0, 20)) << i;

  const Snap& found = run.Snaps[4];
  EXPECT_EQ(NameOf(found.Row(found.CursorRow).substr(1)), last.substr(0, 20));
  EXPECT_EQ(found.Bells, 0);  // found, not run off the end

  EXPECT_EQ(run.Snaps[6].Row(3).rfind("Delete 40000 marked users?", 0), 0u) << run.Snaps[6].Row(3);
}

}  // namespace
