// The console on the real terminal: tests/drivers/console_title runs in a
// private tmux server at 80x25. The pane shows what a user sees: the title
// block, the colour classes, the box lines, and each key and click as the
// console decoded it.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/tmux_pane.h"

namespace {

const std::string kDriver = std::string(DRIVER_DIR) + "/console_title";

// The driver runs under sh, which prints the exit status and stays, so the
// pane keeps what was left behind.
class Pane : public TmuxPane {
 public:
  Pane() {
    // An empty directory as the BBS home: the driver uses its own colours.
    Start("cd " + Dir() + " && env LANG=C.UTF-8 HSBBS=" + Dir() + " " + kDriver + "; echo status \\$?; exec sleep 600");
  }
  bool WaitFor(const std::string& text) { return WaitForScreen(text); }
  std::string State() { return Display("alt=#{alternate_on} mouse=#{mouse_any_flag} cursor=#{cursor_flag}"); }
};

TEST(ConsoleOnTerminal, ShowsTheTitleBlockDecodesKeysAndRestoresOnAltX) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  Pane pane;
  ASSERT_TRUE(pane.WaitFor("Press ESC")) << pane.Screen();
  EXPECT_EQ(pane.Line(1), std::string(43, ' ') + "Vantrelle Version 4.5, Jul 1995");
  EXPECT_EQ(pane.Line(6).rfind("         \u2554\u2550\u2550", 0), 0u) << pane.Line(6);
  EXPECT_NE(pane.Line(13).find("\u2500\u2502\u250c\u2510\u2514\u2518\u251c\u2524\u2591\u2592\u2593\u2588\u25a0\u2191\u2193"),
            std::string::npos);
  std::string coloured = pane.Screen(true);
  EXPECT_NE(coloured.find("\x1b[97m\x1b[44m Class 2: a bar "), std::string::npos) << "white on blue bar";
  EXPECT_NE(coloured.find("\x1b[96mVantrelle Version 4.5"), std::string::npos) << "title in class 6";

  const struct {
    const char* keys;
    const char* shown;
  } cases[] = {
      {"Up", "Key: char 0 scan 72 command 1 Up"},
      {"F2", "Key: char 0 scan 60 command 11 Restore"},
      {"C-Left", "Key: char 0 scan 115 command 18 WordLeft"},
      {"C-PgDn", "Key: char 0 scan 118 command 30 Bottom"},
      {"DC", "Key: char 0 scan 83 command 8 Delete"},
      {"C-e", "Key: char 5 scan 3 command 1 Up"},
      {"C-k d", "Key: char 11 scan 3 command 40 Esc"},
      {"F9", "Key: char 0 scan 67 command 28 None"},
      {"'q'", "Key: char 113 scan 3 command 0 Char"},
  };
  for (const auto& c : cases) {
    pane.Keys(c.keys);
    EXPECT_TRUE(pane.WaitFor(c.shown)) << c.keys << "\n" << pane.Screen();
  }
  pane.Keys("-H 1b 5b 3c 30 3b 32 31 3b 38 4d 1b 5b 3c 30 3b 32 31 3b 38 6d");  // SGR press and release
  EXPECT_TRUE(pane.WaitFor("Click: row 8 column 21 button 1")) << pane.Screen();

  pane.Keys("M-x");
  ASSERT_TRUE(pane.WaitFor("status 0")) << pane.Screen();
  EXPECT_EQ(pane.State(), "alt=0 mouse=0 cursor=1");
  EXPECT_EQ(pane.Screen().find("Vantrelle Version"), std::string::npos) << "the screen was cleared";
}

TEST(ConsoleOnTerminal, EscapeEndsWithCodeZero) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  Pane pane;
  ASSERT_TRUE(pane.WaitFor("Press ESC")) << pane.Screen();
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitFor("status 0")) << pane.Screen();
  EXPECT_EQ(pane.State(), "alt=0 mouse=0 cursor=1");
}

}  // namespace
