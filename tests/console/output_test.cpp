/*
 * Drives the console's output routines on the fixture's fake screen and compares the characters,
 * attributes and cursor position it reads back. Most of the tests position the cursor, write, then
 * inspect the row; the larger ones walk a table whose row name goes into SCOPED_TRACE, so a
 * failure tells which case broke. Colours, background and hooks are console state that outlives a
 * call, so the loops that change them set them again for each case. Screen rows and columns count
 * from 1, while the strings returned by RowText are indexed from 0, so column 29 is index 28.
 */
#include <vector>

#include "console/console_start.h"
#include "console_fixture.h"

namespace {

// One row of the colour table: the set-up to apply and the attribute one written character must
// then have.
struct ColourCase {
  const char* name;
  uint8_t background;  // pushed before the class is selected (0: none)
  int entryIndex;      // table entry changed for the case (0: none)
  uint8_t entryValue;
  bool colourScreen;
  // Takes precedence over colourScreen: the lcd rows below all have a colour screen, yet none of
  // them shows a colour.
  bool lcd;
  ColourClass cls;
  // Background in the high four bits, foreground in the low four: 0x4E is yellow (14) on red (4).
  uint8_t attr;        // what the screen shows
};

// Entries used below: 1 = 7, 2 = 15, 3 = 1, 7 = 14, 8 = 12.
const ColourCase kColourCases[] = {
    {"own colour on black", 0, 1, 1, true, false, 1, 0x01},
    {"blue on blue becomes white", 1, 1, 1, true, false, 1, 0x1F},
    {"dark grey on blue becomes white", 1, 1, 8, true, false, 1, 0x1F},
    {"dark grey on black stays", 0, 1, 8, true, false, 1, 0x08},
    {"grey on green becomes white", 2, 0, 0, true, false, 1, 0x2F},
    {"cyan on light grey becomes white", 7, 1, 3, true, false, 1, 0x7F},
    {"brown on red becomes white", 4, 1, 6, true, false, 1, 0x4F},
    {"yellow on red stays", 4, 0, 0, true, false, 7, 0x4E},
    {"class 2 keeps its own background", 1, 3, 4, true, false, 2, 0x4F},
    {"class 2 black entry 3 takes the background", 1, 3, 0, true, false, 2, 0x1F},
    {"class 2 on its table background", 0, 0, 0, true, false, 2, 0x1F},
    {"mono: red on black is light grey", 0, 1, 4, false, false, 1, 0x07},
    {"mono: light red on black is white", 0, 1, 12, false, false, 1, 0x0F},
    {"mono: blue stays", 0, 1, 1, false, false, 1, 0x01},
    {"mono: coloured background is grey", 0, 0, 0, false, false, 2, 0x7F},
    {"lcd: non-black background is black on grey", 3, 0, 0, true, true, 1, 0x70},
    {"lcd: class 2 is black on grey", 0, 0, 0, true, true, 2, 0x70},
    {"lcd: black background keeps the mono rule", 0, 1, 12, true, true, 1, 0x0F},
};

// Follows the order the rules depend on: table entries and screen kind first, then a reset, the
// background, and the class last. Class 1 takes its foreground from entry 1 and sits on the pushed
// background; class 2 pairs entry 2 with entry 3, so 15 and 1 give 0x1F.
TEST_F(ConsoleTest, ColourRulesShowOnScreen) {
  for (const ColourCase& c : kColourCases) {
    SCOPED_TRACE(c.name);
    // Entries 1 and 3 are the only ones the table changes. Putting both back keeps one case's
    // value out of the next; entry n lies at 2146 + n.
    SetConfigByte(2147, TestColours[1]);
    SetConfigByte(2149, TestColours[3]);
    if (c.entryIndex != 0) SetConfigByte(2146 + c.entryIndex, c.entryValue);
    screen.SetHasColour(c.colourScreen);
    SetLcdMode(c.lcd);
    // Drops the background pushed by the previous case; otherwise a row with background 0 would
    // still be drawn on it.
    ResetColourState();
    if (c.background != 0) PushBackground(c.background);
    SetColour(c.cls);
    GotoRowCol(5, 1);
    PutChar('X');
    EXPECT_EQ(AttrAt(5, 1), c.attr);
    EXPECT_EQ(CurrentColour().Class, c.cls);
  }
}

// Clearing fills rows 1 to 3 with the raw pair, blue on blue (0x11), where a written character
// would be raised to white (0x1F). Row 4 keeps its 0x07, and the cursor goes home.
TEST_F(ConsoleTest, ClearScreenUsesEntryOneOnTheBackgroundWithoutContrast) {
  SetConfigByte(2147, 1);
  PushBackground(1);
  GotoRowCol(10, 10);
  ClearScreen(3);
  EXPECT_EQ(AttrAt(1, 1), 0x11);
  EXPECT_EQ(AttrAt(3, 80), 0x11);
  EXPECT_EQ(AttrAt(4, 1), 0x07);
  EXPECT_EQ(CursorRow(), 1);
  EXPECT_EQ(CursorColumn(), 1);
  screen.SetHasColour(false);
  ClearScreen(25);
  EXPECT_EQ(AttrAt(25, 80), 0x07);
}

TEST_F(ConsoleTest, ColourStackIsBoundedAndPopsRestore) {
  ResetColourState();
  SetColour(1);
  // The first push saves class 1 and the later ones save 7, so the same number of pops ends at
  // class 1 again.
  for (int i = 0; i < ColourStackSize; ++i) PushColour(7);
  EXPECT_EQ(ColourDepth(), ColourStackSize);
  PushColour(8);  // the 21st is dropped: the class is not selected either
  EXPECT_EQ(ColourDepth(), ColourStackSize);
  EXPECT_EQ(CurrentColour().Class, 7);
  for (int i = 0; i < ColourStackSize; ++i) PopColour();
  EXPECT_EQ(CurrentColour().Class, 1);
  EXPECT_EQ(CurrentAttribute(), 0x07);
  PopColour();  // empty: nothing
  EXPECT_EQ(CurrentColour().Class, 1);
  EXPECT_EQ(ColourDepth(), 0);
}

TEST_F(ConsoleTest, BackgroundStackIsBoundedButTheColourStillChanges) {
  ResetColourState();
  SetColour(7);
  for (int i = 0; i < BackgroundStackSize; ++i) PushBackground(4);
  PushBackground(1);  // not saved, but in force
  EXPECT_EQ(BackgroundDepth(), BackgroundStackSize);
  EXPECT_EQ(BackgroundColour(), 1);
  // Class 7 was selected before any push, yet its yellow (14) now stands on blue: a background
  // change takes effect without another SetColour.
  EXPECT_EQ(CurrentAttribute(), 0x1E);
  PopBackground();
  EXPECT_EQ(BackgroundColour(), 4);
  // One entry is already gone, so the last turn of this loop pops an empty stack and must leave
  // background 0 alone.
  for (int i = 0; i < BackgroundStackSize; ++i) PopBackground();
  EXPECT_EQ(BackgroundColour(), 0);
  PopBackground();
  EXPECT_EQ(BackgroundColour(), 0);
}

// One PutPadded call and its result. The cursor ends at column 1 + width, even when the gap was
// skipped or the text cut; a negative width counts as 0.
struct PadCase {
  const char* name;
  const char* text;
  int16_t width;
  char fill;
  const char* shown;  // row 3 from column 1, marker '#' where nothing was written
  int cursorColumn;
};

// The gap is width minus text length. With dots, a gap of 4 gives blank, two dots, blank; gaps of
// 1 and 2 have no room for dots. With blanks, a gap of 7 is written but one of 10 is only stepped
// over.
const PadCase kPadCases[] = {
    {"short text skips a wide blank gap", "AB", 12, ' ', "AB######", 13},
    {"dot fill: blank, dots, blank", "AB", 6, '.', "AB .. ##", 7},
    {"gap of 5 with dots", "AB", 7, '.', "AB ... #", 8},
    {"long text is cut", "ABCDEFGH", 5, ' ', "ABCDE###", 6},
    {"exact width writes no pad", "ABCD", 4, '.', "ABCD####", 5},
    {"gap of one is a blank", "ABC", 4, '.', "ABC ####", 5},
    {"gap of two is two blanks", "AB", 4, '.', "AB  ####", 5},
    {"blank gap below 8 is written", "AB", 9, ' ', "AB       #", 10},
    {"negative width writes nothing", "AB", -3, '.', "########", 1},
};

TEST_F(ConsoleTest, PutPaddedCutsPadsAndSkips) {
  for (const PadCase& c : kPadCases) {
    SCOPED_TRACE(c.name);
    // The marker tells a blank that was written from a cell the cursor merely passed.
    Prefill(3, '#');
    GotoRowCol(3, 1);
    PutPadded(c.text, c.width, static_cast<uint8_t>(c.fill));
    EXPECT_EQ(screen.RowText(3).substr(0, std::strlen(c.shown)), c.shown);
    EXPECT_EQ(CursorRow(), 3);
    EXPECT_EQ(CursorColumn(), c.cursorColumn);
  }
}

// PutString still writes strings longer than one character after a stop, so PutPadded has to test
// for the stop itself.
TEST_F(ConsoleTest, PutPaddedWritesNothingWhileOutputIsStopped) {
  Prefill(3, '#');
  GotoRowCol(3, 1);
  BeginPagedOutput();
  keys.PushChar(' ');
  PutString("xy");  // the blank stops the stretch
  ASSERT_TRUE(OutputStopped());
  // Taken after the stop, which may itself have written a mark and moved the cursor.
  int col = CursorColumn();
  PutPadded("HELLO", 10, '.');
  EXPECT_EQ(CursorColumn(), col);
  EndPagedOutput();
  EXPECT_EQ(screen.RowText(3).find("HELLO"), std::string::npos);
}

struct WriterCase {
  const char* name;
  void (*write)();
  const char* shown;
};

const WriterCase kWriterCases[] = {
    {"hex of 255 in 4", [] { PutHexRight(255, 4); }, "  FF"},
    {"hex of 0", [] { PutHexRight(0, 1); }, "0"},
    {"hex never cut", [] { PutHexRight(0xBEEF, 2); }, "BEEF"},
    {"negative number", [] { PutNumber(-5, 4); }, "  -5"},
    {"number never cut", [] { PutNumber(123456, 3); }, "123456"},
    {"line in colour", [] { PutInColour("ok", 7); }, "ok"},
};

TEST_F(ConsoleTest, NumberAndColourWriters) {
  for (const WriterCase& c : kWriterCases) {
    SCOPED_TRACE(c.name);
    Prefill(2, '#');
    GotoRowCol(2, 1);
    c.write();
    std::string shown = c.shown;
    // Compares one cell more than the expected text: the '#' behind it must survive, so a writer
    // that pads too far fails.
    EXPECT_EQ(screen.RowText(2).substr(0, shown.size() + 1), shown + "#");
  }
}

// The expected columns fit (78 - length) / 2, rounded down: 20 characters start at 29, 4 at 37 and
// 3 at 37. A cursor already past that column stays where it is, so text is never moved left over
// earlier output.
TEST_F(ConsoleTest, PutCentredStartsAtTheCentreColumnOrAtTheCursor) {
  GotoRowCol(4, 1);
  PutCentred("12345678901234567890");
  EXPECT_EQ(screen.RowText(4).find('1'), 28u);  // column 29
  GotoRowCol(5, 40);
  PutCentred("XYZ");  // cursor already right of column 37
  EXPECT_EQ(CharAt(5, 40), 'X');
  GotoRowCol(6, 1);
  PutCentredLine("ABCD");
  EXPECT_EQ(CharAt(6, 37), 'A');
  EXPECT_EQ(CursorRow(), 7);
  EXPECT_EQ(CursorColumn(), 1);
}

TEST_F(ConsoleTest, ScreenWritingWrapsScrollsAndMovesBack) {
  SetColour(7);
  GotoRowCol(25, 79);
  PutString("ab");  // b lands in column 80, the cursor wraps and row 25 scrolls
  EXPECT_EQ(Row(24).substr(78), "ab");
  EXPECT_EQ(Row(25), "");
  EXPECT_EQ(AttrAt(25, 1), 0x0E);  // the new row is blank in the current colour
  EXPECT_EQ(CursorRow(), 25);
  EXPECT_EQ(CursorColumn(), 1);
  PutChar(8);  // backspace at column 1 stays
  EXPECT_EQ(CursorColumn(), 1);
  GotoRowCol(3, 5);
  PutChar(7);
  EXPECT_EQ(screen.Bells(), 1);
  EXPECT_EQ(CursorColumn(), 5);
  PutChar(1);  // a control character shows its glyph
  EXPECT_EQ(CharAt(3, 5), '\x01');
  GotoRowCol(0, 5);  // off the screen: ignored
  GotoRowCol(3, 81);
  EXPECT_EQ(CursorRow(), 3);
  EXPECT_EQ(CursorColumn(), 6);
}

// Text is data: a name or a path from a file goes through PutString (or
// PutGlyph, byte by byte), and every byte of it takes one cell, whatever it
// is; only PutChar acts on CR, LF, BS and BEL. Both the plain hooks (before
// ConsoleInit) and the paging hooks, and strings of one byte (the paging
// hook's own path) as well as longer ones.
TEST_F(ConsoleTest, StringsShowEveryByteAsItsGlyph) {
  // The explicit length is needed because of the zero byte; without it the string would end there
  // and lose the last two bytes.
  const std::string bytes = std::string("\r\n\b\a\x1b\x00\x7f", 7);
  struct Case {
    const char* name;
    bool paging;
    bool oneByOne;
    bool glyphCalls;
  } cases[] = {{"plain hook, one string", false, false, false}, {"paging hook, one string", true, false, false},
               {"paging hook, one byte at a time", true, true, false}, {"PutGlyph", true, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.paging) {
      SetCharHook(PagingCharHook);
      SetStringHook(PagingStringHook);
    } else {
      SetCharHook(PlainCharHook);
      SetStringHook(PlainStringHook);
    }
    screen.Reset();
    GotoRowCol(5, 3);
    const std::string text = "<" + bytes + ">";
    // Does nothing in the whole-string cases, which write after the loop. The text is 9 bytes with
    // its brackets, so the cursor goes from column 3 to 12.
    for (size_t i = 0; i < text.size(); ++i) {
      if (c.glyphCalls) PutGlyph(uint8_t(text[i]));
      else if (c.oneByOne) PutString(text.substr(i, 1));
    }
    if (!c.glyphCalls && !c.oneByOne) PutString(text);
    EXPECT_EQ(screen.RowText(5).substr(2, text.size()), text);
    EXPECT_EQ(CursorRow(), 5);
    EXPECT_EQ(CursorColumn(), 3 + int(text.size()));
    EXPECT_EQ(screen.Bells(), 0);
    EXPECT_EQ(Row(6), "");
  }
  // The program's own line end and bell still act.
  GotoRowCol(8, 10);
  // CR alone moves to column 1 of the next row. The paging hooks of the last case are still
  // installed here.
  PutChar(13);
  EXPECT_EQ(CursorRow(), 9);
  EXPECT_EQ(CursorColumn(), 1);
  Beep();
  EXPECT_EQ(screen.Bells(), 1);
}

TEST_F(ConsoleTest, ScrollAndClearToEndOfLine) {
  for (int r = 1; r <= 5; ++r) {
    GotoRowCol(r, 1);
    PutString(std::string(1, static_cast<char>('0' + r)) + "-row");
  }
  // Both bounds are included: row 2 is lost, 3 and 4 move up, row 4 turns blank, and rows 1 and 5
  // stay.
  ScrollRowsUp(2, 4);
  EXPECT_EQ(Row(1), "1-row");
  EXPECT_EQ(Row(2), "3-row");
  EXPECT_EQ(Row(3), "4-row");
  EXPECT_EQ(Row(4), "");
  EXPECT_EQ(Row(5), "5-row");
  // Now the old row 3 ("4-row") falls out at the bottom and row 1 turns blank.
  ScrollRowsDown(1, 3);
  EXPECT_EQ(Row(1), "");
  EXPECT_EQ(Row(2), "1-row");
  EXPECT_EQ(Row(3), "3-row");
  GotoRowCol(2, 3);
  // Clears from the cursor's own cell onward, so "1-row" at column 3 keeps "1-".
  ClearToEol();
  EXPECT_EQ(Row(2), "1-");
  EXPECT_EQ(CursorColumn(), 3);
}

struct ModeCase {
  std::vector<const char*> args;
  bool direct;
};

// A switch is '/' or '-' plus one letter in either case; D selects direct video and B turns it
// off. Other letters and lengths are ignored, so "/B" still holds after "-x". Each call starts
// from direct again: the "/Bx" case expects true right after one that ended false.
TEST(DisplayMode, LastSwitchOfTwoCharactersWins) {
  const ModeCase cases[] = {
      {{}, true},
      {{"/d", "-B"}, false},
      {{"-b", "/D"}, true},
      {{"/B", "-x"}, false},
      {{"/Bx", "--b", "B"}, true},
      {{"/C", "-m"}, true},
  };
  for (const ModeCase& c : cases) {
    std::vector<const char*> argv{"vantrelle"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    DecideDisplayMode(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(DirectVideo(), c.direct) << argv.size();
  }
}

}  // namespace
