// The in-memory screen the scenario tests read, and the scripted keyboard
// and mouse: what they show and play back must be exactly what was written.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/fake_clock.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/screen.h"

namespace {

// Drives the in-memory screen and the scripted keyboard and mouse, and checks what they hold or
// play back. The screen is a grid of 25 rows by 80 columns counted from 1, and text enters it cell
// by cell through Put, which drops whatever lies outside. The keyboard and mouse play queued input
// and then fall back to Alt-X or to a resting position. Screens and clocks installed globally here
// are locals of a test, so each is uninstalled with nullptr before it goes out of scope.
void Write(FakeScreen& s, int row, int col, const std::string& text, uint8_t attr) {
  for (size_t i = 0; i < text.size(); ++i) s.Put(row, col + static_cast<int>(i), static_cast<uint8_t>(text[i]), attr);
}

TEST(FakeScreen, RowsReadBackAsTextAndAttributes) {
  FakeScreen s;
  EXPECT_EQ(s.RowText(1), std::string(80, ' '));
  EXPECT_EQ(s.RowAttrs(25), std::string(80, '\x07'));
  Write(s, 1, 78, "abcdef", 0x1E);  // runs off the right edge: the rest is dropped
  // Columns 78 to 80 take "abc"; "def" would need columns 81 to 83.
  EXPECT_EQ(s.RowTrimmed(1), std::string(77, ' ') + "abc");
  EXPECT_EQ(s.RowTrimmed(2), "") << "no wrap onto the next row";
  // Two hex digits per cell, so column 78 starts at index 77 * 2 = 154.
  EXPECT_EQ(s.RowAttrsHex(1).substr(154), "1E1E1E");
  s.Put(0, 1, 'x', 7);
  s.Put(26, 1, 'x', 7);
  s.Put(1, 81, 'x', 7);
  s.Put(1, 0, 'x', 7);
  // Reading outside the grid gives a blank cell, while a whole row outside it reads as an empty
  // string.
  EXPECT_EQ(s.Get(26, 1).Char, ' ');
  EXPECT_EQ(s.RowText(0), "");
  Write(s, 25, 1, "last", 0x70);
  std::string all = s.ToString();
  // Rows lose their trailing blanks in ToString, but empty rows still contribute a newline, so
  // there are 25 in all.
  EXPECT_EQ(all.substr(all.size() - 5), "last\n");
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 25);
  EXPECT_EQ(s.Get(25, 1).Attr, 0x70);
}

TEST(FakeScreen, ScrollAndFillTouchOnlyTheirBand) {
  FakeScreen s;
  for (int r = 1; r <= 25; ++r) Write(s, r, 1, "row" + std::to_string(r), 0x07);
  // Both bounds belong to the band: row 3's text is lost, rows 4 and 5 move up, and row 5 is
  // blanked with the given attribute.
  s.ScrollUp(3, 5, 0x17);
  EXPECT_EQ(s.RowTrimmed(2), "row2");
  EXPECT_EQ(s.RowTrimmed(3), "row4");
  EXPECT_EQ(s.RowTrimmed(4), "row5");
  EXPECT_EQ(s.RowTrimmed(5), "");
  EXPECT_EQ(s.RowAttrs(5), std::string(80, '\x17'));
  EXPECT_EQ(s.RowTrimmed(6), "row6");
  // The mirror case: row 25's text is lost, 20 to 24 move down one, and row 20 becomes blank.
  s.ScrollDown(20, 25, 0x07);
  EXPECT_EQ(s.RowTrimmed(19), "row19");
  EXPECT_EQ(s.RowTrimmed(20), "");
  EXPECT_EQ(s.RowTrimmed(21), "row20");
  EXPECT_EQ(s.RowTrimmed(25), "row24");
  s.ScrollUp(1, 25, 0x07);
  EXPECT_EQ(s.RowTrimmed(1), "row2");
  EXPECT_EQ(s.RowTrimmed(25), "");
  s.ScrollUp(10, 9, 0x07);  // an empty band does nothing
  s.ScrollDown(0, 40, 0x07);  // bounds are clipped to the grid
  // Clipped to rows 1 to 25, the scroll moves everything down one, which puts "row2" back on row
  // 2.
  EXPECT_EQ(s.RowTrimmed(1), "");
  EXPECT_EQ(s.RowTrimmed(2), "row2");
  // Covers rows 2 to 3 and columns 2 to 79, bounds included, so columns 1 and 80 keep their
  // contents.
  s.Fill(2, 2, 3, 79, '.', 0x4F);
  EXPECT_EQ(s.RowText(2), "r" + std::string(78, '.') + " ");
  EXPECT_EQ(s.Get(3, 80).Attr, 0x07);
  // Row 4 holds "row5" after the scrolls above, so its second character is "o".
  EXPECT_EQ(s.Get(4, 2).Char, 'o');
}

TEST(FakeScreen, CursorBellAndShape) {
  FakeScreen s;
  EXPECT_EQ(s.CursorRow(), 1);
  s.SetCursor(25, 80);
  s.SetCursor(26, 1);  // off the grid: ignored
  s.SetCursor(5, 0);
  EXPECT_EQ(s.CursorRow(), 25);
  EXPECT_EQ(s.CursorColumn(), 80);
  s.Bell();
  s.Bell();
  EXPECT_EQ(s.Bells(), 2);
  struct Lines {
    uint8_t start, end;
    CursorShape shape;
  };
  // The shape depends on the span, not on the cell height: 6-7 and 12-13 are both the normal
  // underline, 0-7 and 0-13 both a block. A start of 0x20 or a start below the end line, as in
  // 8-2, hides the cursor.
  for (Lines l : {Lines{6, 7, CursorShape::Normal}, Lines{12, 13, CursorShape::Normal}, Lines{0, 7, CursorShape::Block},
                  Lines{0, 13, CursorShape::Block}, Lines{0x20, 0, CursorShape::Hidden}, Lines{8, 2, CursorShape::Hidden}})
    EXPECT_EQ(CursorShapeFromScanLines(l.start, l.end), l.shape) << int(l.start) << "-" << int(l.end);
}

TEST(FakeScreen, InstalledScreenIsTheOneInUse) {
  FakeScreen mine;
  Screen* before = TheScreen();
  // A screen is present even before one is installed, so callers get no null pointer here.
  ASSERT_NE(before, nullptr);
  InstallScreen(&mine);
  TheScreen()->Put(1, 1, 'Z', 0x07);
  EXPECT_EQ(mine.RowTrimmed(1), "Z");
  InstallScreen(nullptr);
  EXPECT_NE(TheScreen(), &mine);
}

TEST(ScriptedKeyboard, PlaysBackThenEndsWithAltX) {
  ScriptedKeyboard kb;
  kb.PushText("a\r");
  kb.PushExtended(ScanF2);
  EXPECT_TRUE(kb.KeyAvailable());
  EXPECT_EQ(kb.ReadKey(), CharKey('a'));
  EXPECT_EQ(kb.ReadKey(), CharKey(13));
  EXPECT_EQ(kb.ReadKey(), ExtendedKey(60));
  EXPECT_FALSE(kb.KeyAvailable());
  EXPECT_EQ(kb.ReadKey(), AltXKey) << "a script that runs out ends the program";
  // Counts reads the script could not serve, which lets a scenario tell a scripted Alt-X from a
  // forced one.
  EXPECT_EQ(kb.ReadsPastEnd(), 1);
  // Looks between work (the clock stands still) never end the program...
  FakeClock clock;
  InstallClock(&clock);
  for (int i = 0; i < 100000; ++i) ASSERT_FALSE(kb.KeyAvailable());
  // ...but a wait for a key the script lacks is ended, not hung.
  int turns = 0;
  // Giving up time slices is what separates waiting from working. The cap of 100000 turns makes a
  // keyboard that never ends the wait fail the test instead of hanging it.
  while (!kb.KeyAvailable() && turns < 100000) {
    TheClock().ReleaseTimeSlice();
    ++turns;
  }
  EXPECT_LT(turns, 100000);
  EXPECT_EQ(kb.ReadKey(), AltXKey);
  InstallClock(nullptr);
  // A refill runs when the program looks at an empty queue.
  int calls = 0;
  kb.Clear();
  // The lambda captures nothing and gets its counter through ctx. Only the first call pushes a
  // key; later ones leave the queue empty.
  kb.SetRefill([](ScriptedKeyboard& k, void* ctx) {
    if ((*static_cast<int*>(ctx))++ == 0) k.PushChar('q');
  }, &calls);
  EXPECT_TRUE(kb.KeyAvailable());
  EXPECT_EQ(kb.ReadKey(), CharKey('q'));
  EXPECT_EQ(AltScanCode('x'), ScanAltX);
  // Letter case does not matter, and a character without an Alt code gives 0.
  EXPECT_EQ(AltScanCode('Q'), 16);
  EXPECT_EQ(AltScanCode('0'), 129);
  EXPECT_EQ(AltScanCode('!'), 0);
}

TEST(ScriptedMouse, PlaysBackStatesThenRestsAtTheLastPosition) {
  ScriptedMouse m;
  EXPECT_TRUE(m.Reset());
  // Queues a press and a release at row 6, column 11. Cells are 8 pixels each way, so x is (11 -
  // 1) * 8 = 80 and y is (6 - 1) * 8 = 40.
  m.PushClick(6, 11);
  // The count 3 holds this state for three reads. Column 80 and row 25 become 632 and 192.
  m.Push(MouseState{MouseRightButton, MousePixelX(80), MousePixelY(25)}, 3);
  EXPECT_EQ(m.State(), (MouseState{MouseLeftButton, 80, 40}));
  EXPECT_EQ(m.State(), (MouseState{0, 80, 40}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(m.State(), (MouseState{MouseRightButton, 632, 192}));
  // With the script used up the button reads as released, but the pointer stays where it was.
  EXPECT_EQ(m.State(), (MouseState{0, 632, 192}));
  EXPECT_FALSE(ScriptedMouse(false).Reset());
  EXPECT_FALSE(TheMouse()->Reset()) << "no mouse until one is installed";
}

}  // namespace
