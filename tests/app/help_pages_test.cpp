// Help for the keys on the whole program: every screen opens its own page,
// by Alt-H and by F1 where F1 is free, and comes back exactly as it was; the
// pages fit an 80x24 screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/help_pages.h"
#include "app/view_options.h"
#include "scenario.h"

namespace {

// Guards the page texts against edits: a line that is too wide, or a page that is too long or
// empty, fails here under the title of its page.
TEST(KeyHelp, EveryPageFitsRowsOneToTwentyFour) {
  for (int i = 0; i < KeyHelpPageCount; ++i) {
    const HelpPage& p = KeyHelpPages()[i];
    SCOPED_TRACE(std::string(p.Title));
    EXPECT_FALSE(p.Title.empty());
    EXPECT_LE(p.Title.size(), size_t(HelpLineWidth));
    const int lines = HelpLineCount(p.Text);
    EXPECT_GE(lines, 1);
    EXPECT_LE(lines, HelpPageLines);
    for (int l = 0; l < lines; ++l) {
      const std::string_view line = HelpLine(p.Text, l);
      EXPECT_LE(line.size(), size_t(HelpLineWidth)) << line;
      // Only printable ASCII is allowed. A byte above 127 fails whether char is signed or not: as
      // a negative value it misses the lower bound, otherwise the upper one.
      for (char c : line) EXPECT_TRUE(c >= 32 && c < 127) << line;
    }
  }
}

// Writes the options as the raw bytes of ViewOptions, so the file follows the layout of that
// struct. The far last-call bound keeps the accounts from being filtered out of the list.
void StartOnTheList(const TempBbs& bbs) {
  ViewOptions o = DefaultViewOptions();
  o.LastCallBefore = FarFutureDate;
  o.StartAt = 1;
  bbs.Write("VANT.CFG", std::string(reinterpret_cast<const char*>(&o), sizeof o));
}

// One row of the table: the steps that lead to a screen, the key pressed there and the page
// expected. An empty Reach means the user list itself.
struct Opening {
  const char* Screen;
  std::vector<std::string> Reach;  // one step a wait, up to the screen
  const char* Opener;              // ALTH or F1
  const char* Title;               // the page the help opens on
};

TEST(KeyHelp, EachScreenOpensItsOwnPageAndComesBackUnchanged) {
  TempBbs bbs("--users 12 --nodes 2");
  // Screens may share a page: Set Filter and its options open the same one, as do the Validate
  // page and the mass validation pick list.
  const std::vector<Opening> openings = {
      {"user list", {}, "ALTH", "KEYS OF THE USER LIST"},
      {"user list", {}, "F1", "KEYS OF THE USER LIST"},
      {"Set Filter", {"t:S"}, "ALTH", "KEYS OF SET FILTER AND THE OPTIONS"},
      {"Set Filter options", {"t:S", "UP", "ENTER"}, "ALTH", "KEYS OF SET FILTER AND THE OPTIONS"},
      {"Info page", {"ENTER"}, "ALTH", "KEYS OF AN EDIT USER PAGE"},
      {"Edit User bar", {"ENTER", "ESC"}, "F1", "KEYS OF EDIT USER: MOVING BETWEEN THE PAGES"},
      {"Edit User bar", {"ENTER", "ESC"}, "ALTH", "KEYS OF EDIT USER: MOVING BETWEEN THE PAGES"},
      {"Validate page", {"ENTER", "ESC", "t:V"}, "ALTH", "KEYS OF A PICK LIST OF PRESETS"},
      {"registration", {"t:A"}, "ALTH", "KEYS OF NEW USER REGISTRATION"},
      {"mass validation pick list", {"t:V"}, "ALTH", "KEYS OF A PICK LIST OF PRESETS"},
      {"ADJUST OPTIONS", {"t:V", "t:M"}, "ALTH", "KEYS OF MASS VALIDATION AND ADJUST OPTIONS"},
      {"profile", {"t:P"}, "F1", "KEYS OF THE PROFILE"},
      {"undo", {"t:Z"}, "ALTH", "KEYS OF UNDO (Z) AND THE ROLL-BACK QUESTION"},
      {"? screen", {"t:?"}, "F1", "HELP FOR THE KEYS"},
      {"? screen", {"t:?"}, "ALTH", "HELP FOR THE KEYS"},
  };
  for (const Opening& o : openings) {
    SCOPED_TRACE(std::string(o.Screen) + " " + o.Opener);
    // The directory serves all the runs, so the options are written again before each one,
    // whatever the last run left there.
    StartOnTheList(bbs);
    std::vector<std::string> steps = o.Reach;
    // Snapshot 0 is taken before any step, so this index is the screen just before the help key.
    // With Reach {"t:S"} it is 1: snapshot 1 shows Set Filter, 2 the help and 3 the screen after
    // Escape.
    const size_t before = steps.size();
    steps.push_back(o.Opener);
    steps.push_back("ESC");
    ScenarioRun run = RunScenario(bbs.Dir, steps);
    ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
    // The checks below read up to index before + 2, so a run with fewer snapshots must stop here.
    ASSERT_GT(run.Snaps.size(), before + 2);
    const Snap& under = run.Snaps[before];
    const Snap& help = run.Snaps[before + 1];
    const Snap& after = run.Snaps[before + 2];
    EXPECT_NE(help.Row(1).find(o.Title), std::string::npos) << help.Text();
    EXPECT_EQ(help.Row(2), std::string(77, char(196)));
    EXPECT_NE(help.Row(24).find("Esc: back to the screen"), std::string::npos);
    // Text, colours and cursor are compared one by one, since a screen can get its text back and
    // still have lost the other two.
    EXPECT_EQ(after.Rows, under.Rows) << after.Text();
    EXPECT_EQ(after.Attrs, under.Attrs);
    EXPECT_EQ(after.CursorRow, under.CursorRow);
    EXPECT_EQ(after.CursorColumn, under.CursorColumn);
  }
}

}  // namespace
