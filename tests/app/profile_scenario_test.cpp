// The profile screen in the whole program, on mkbbs directories: opening it,
// paging, leaving and coming back, and the counts after a deletion.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "app/view_options.h"
#include "scenario.h"

namespace {

void StartAtTheList(const TempBbs& bbs) {
  ViewOptions o = DefaultViewOptions();
  o.LastCallBefore = FarFutureDate;
  o.StartAt = 1;
  o.AutoSave = 1;
  bbs.Write("VANT.CFG", std::string(reinterpret_cast<const char*>(&o), sizeof o));
}

std::string Value(const std::string& row) {
  const size_t at = row.find_first_not_of(' ', 28);
  return at == std::string::npos ? "" : row.substr(at);
}

std::string Indicator(const Snap& s) {
  const std::string& row = s.Row(6);
  const size_t at = row.rfind("Page ");
  return at == std::string::npos ? "" : row.substr(at);
}

TEST(ProfileScenario, OpenPageBothWaysLeaveAndComeBack) {
  TempBbs bbs("--users 30");
  StartAtTheList(bbs);
  ScenarioRun run = RunScenario(
      bbs.Dir, {"t:p", "t:n", "PGDN", "t:p", "PGUP", "t:s", "t:x", "ESC", "t:p", "ESC", "ESC"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
  ASSERT_GE(run.Snaps.size(), 11u);
  const Snap& first = run.Snaps[1];
  EXPECT_NE(first.Row(1).find("U S E R   P R O F I L E"), std::string::npos) << first.Row(1);
  EXPECT_EQ(first.Row(4).substr(0, 10), "(\xFE)FirstOn");
  EXPECT_NE(first.Row(6).find("Users by First Call"), std::string::npos);
  EXPECT_EQ(first.Row(7), "Month");
  EXPECT_EQ(first.Row(24), "        Next Page     Prev Page       Press ESC or Right Button to Exit");
  const std::string total = Indicator(first).substr(Indicator(first).find('/'));
  EXPECT_EQ(Indicator(first), "Page 1" + total);
  EXPECT_EQ(Indicator(run.Snaps[2]), "Page 2" + total);
  EXPECT_EQ(Indicator(run.Snaps[3]), "Page 3" + total);
  EXPECT_EQ(Indicator(run.Snaps[4]), "Page 2" + total);
  EXPECT_EQ(Indicator(run.Snaps[5]), "Page 1" + total);

  const Snap& stats = run.Snaps[6];
  EXPECT_EQ(stats.Row(6).substr(0, 28), "     Total Users On System: ");
  EXPECT_EQ(Value(stats.Row(6)), "30");
  EXPECT_EQ(stats.Row(7).substr(0, 28), "            Selected Users: ");
  EXPECT_EQ(Value(stats.Row(7)), "30 100%");
  EXPECT_EQ(stats.Row(19).substr(0, 28), "  Avg Days Since Last Call: ");

  EXPECT_NE(run.Snaps[7].Row(6).find("Users by Transfer Protocol"), std::string::npos);
  EXPECT_EQ(run.Snaps[7].Row(8).substr(0, 11), "      None\xB3");

  // Back at the list, and the profile again opens on the first chart's
  // first page.
  EXPECT_EQ(run.Snaps[8].Row(2), "<Enter> Edit   <Space> Mark/Unmark");
  EXPECT_EQ(Indicator(run.Snaps[9]), "Page 1" + total);
  EXPECT_EQ(run.Snaps[9].Row(4).substr(0, 10), "(\xFE)FirstOn");
}

TEST(ProfileScenario, ADeletionMakesTheNextProfileRecount) {
  TempBbs bbs("--users 30");
  StartAtTheList(bbs);
  ScenarioRun run = RunScenario(bbs.Dir, {"t:p", "t:s", "ESC", "t:d", "t:y", "t:p", "t:s", "ESC", "ESC"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
  const int before = run.Find("Selected Users:");
  ASSERT_GE(before, 0);
  EXPECT_EQ(Value(run.Snaps[size_t(before)].Row(7)), "30 100%");
  EXPECT_EQ(Value(run.Snaps[size_t(before)].Row(6)), "30");
  const int after = run.Find("Selected Users:", before + 1);
  ASSERT_GT(after, before);
  // The deleted account is gone from the counts and from the file.
  EXPECT_EQ(Value(run.Snaps[size_t(after)].Row(7)), "29 100%");
  EXPECT_EQ(Value(run.Snaps[size_t(after)].Row(6)), "29");
}

// The number a totals row shows, separators dropped.
int64_t Number(const std::string& row) {
  std::string digits;
  for (char c : Value(row))
    if (c >= '0' && c <= '9') digits.push_back(c);
  return digits.empty() ? -1 : std::stoll(digits);
}

TEST(ProfileScenario, AnEditMakesTheNextProfileRecount) {
  TempBbs bbs("--users 30");
  StartAtTheList(bbs);
  // Stats; then a second P without a change in between; then the first
  // user's Total Calls set to 7 on the aDjust page, and Stats again.
  ScenarioRun run = RunScenario(bbs.Dir, {"t:p", "t:s", "ESC", "t:p", "t:s", "ESC", "ENTER", "ESC", "t:d", "t:7",
                                          "ESC", "ESC", "t:p", "t:s", "ESC", "ESC"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
  std::istringstream first(run.Snaps[0].Row(6).substr(21));
  int64_t level = 0, calls = 0;
  first >> level >> calls;
  ASSERT_GT(calls, 7);
  const int s1 = run.Find("Total Calls:");
  const int s2 = run.Find("Total Calls:", s1 + 1);
  const int s3 = run.Find("Total Calls:", s2 + 1);
  ASSERT_GT(s1, 0);
  ASSERT_GT(s2, s1);
  ASSERT_GT(s3, s2);
  EXPECT_GT(run.Find(" 1. Total Calls ................... 7"), s2);
  const int64_t before = Number(run.Snaps[size_t(s1)].Row(16));
  EXPECT_EQ(Number(run.Snaps[size_t(s2)].Row(16)), before);
  EXPECT_EQ(Number(run.Snaps[size_t(s3)].Row(16)), before - calls + 7);
}

// P, Enter, D and V on an empty list open nothing, and say so until a key;
// then the list is as it was.
TEST(ProfileScenario, AnEmptyListHasNoProfileAndNoUserToEdit) {
  TempBbs bbs("--users 0");
  StartAtTheList(bbs);
  const struct {
    const char* Key;
    const char* Notice;
  } cases[] = {
      {"t:p", "No users are listed: there is no profile to show."},
      {"ENTER", "No users are listed: there is no user to edit."},
      {"t:d", "No users are listed: there is no user to delete."},
      {"t:v", "No users are listed: there is no user to validate."},
  };
  for (const auto& c : cases) {
    ScenarioRun run = RunScenario(bbs.Dir, {c.Key, "t:x", "ESC"});
    ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
    ASSERT_GE(run.Snaps.size(), 3u);
    EXPECT_EQ(run.Snaps[1].Row(23), c.Notice) << run.Snaps[1].Text();
    EXPECT_EQ(run.Snaps[1].Row(24), "Press any key.");
    EXPECT_EQ(run.Snaps[2].Text(), run.Snaps[0].Text());
    EXPECT_EQ(run.Find("P R O F I L E"), -1);
    EXPECT_EQ(run.Find("E D I T"), -1);
  }
}

}  // namespace
