// The program itself in a real terminal (a private tmux server at 80x25):
// the mouse wheel as a terminal reports it scrolls the user list, and Alt-H
// lays the help over the list and gives it back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "app/view_options.h"
#include "scenario.h"
#include "support/tmux_pane.h"

namespace {

// An SGR wheel report at column 10, row 10: 64 up, 65 down, as hex bytes.
const std::string WheelUp = "-H 1b 5b 3c 36 34 3b 31 30 3b 31 30 4d";
const std::string WheelDown = "-H 1b 5b 3c 36 35 3b 31 30 3b 31 30 4d";

// Polls row `row` until it reads `text` (an upper bound, not a timing).
bool WaitForLine(TmuxPane& pane, int row, const std::string& text) {
  for (int i = 0; i < 500; ++i) {
    if (pane.Line(row) == text) return true;
    ::usleep(20000);
  }
  return false;
}

TEST(ProgramOnTerminal, TheWheelScrollsTheListAndAltHShowsItsHelp) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  TempBbs bbs("--users 60 --nodes 2");
  ViewOptions o = DefaultViewOptions();
  o.LastCallBefore = FarFutureDate;
  o.StartAt = 1;
  bbs.Write("VANT.CFG", std::string(reinterpret_cast<const char*>(&o), sizeof o));
  TmuxPane pane;
  pane.Start("cd " + bbs.Dir + " && env LANG=C.UTF-8 " + std::string(VANTRELLE_BIN) +
             "; echo status \\$?; exec sleep 600");
  ASSERT_TRUE(pane.WaitForScreen("<Enter> Edit")) << pane.Screen();
  std::string rows[24];
  for (int r = 6; r <= 23; ++r) rows[r] = pane.Line(r);

  for (int i = 0; i < 3; ++i) pane.Keys(WheelDown);
  EXPECT_TRUE(WaitForLine(pane, 6, rows[9])) << pane.Screen();
  pane.Keys(WheelUp);
  EXPECT_TRUE(WaitForLine(pane, 6, rows[8])) << pane.Screen();

  const std::string under = pane.Screen(true);
  pane.Keys("M-h");
  ASSERT_TRUE(pane.WaitForScreen("KEYS OF THE USER LIST")) << pane.Screen();
  EXPECT_NE(pane.Line(24).find("Esc: back to the screen"), std::string::npos) << pane.Screen();
  pane.Keys("Escape");
  EXPECT_TRUE(WaitForLine(pane, 6, rows[8])) << pane.Screen();
  EXPECT_EQ(pane.Screen(true), under);

  pane.Keys("M-x");
  EXPECT_TRUE(pane.WaitForScreen("status 0")) << pane.Screen();
}

}  // namespace
