/*
 * Feeds scripted keys and mouse states to the console's input routines and checks what comes out:
 * edit commands, characters, clicks, zones and bells. Keys wait either in the fake keyboard or in
 * the type-ahead ring, and GetKey empties the ring before it turns to the keyboard. TranslateKey
 * takes a key already read and may read on, queue more keys or leave a click pending, which
 * MousePoll reports and TakeMouseEvent collects. Time passes only as the tests move the fake
 * clock, and bells are compared as differences because the screen's count keeps growing.
 */
#include <vector>

#include "console/console_start.h"
#include "console_fixture.h"

namespace {

// Works for capitals only: 'E' is 69 and gives 5, while a small 'e' would give 37, which is no
// control character.
constexpr uint8_t Ctrl(char letter) { return static_cast<uint8_t>(letter - 64); }

// What TranslateKey must return for a key, and what it must leave in the two arguments it takes by
// reference. After a prefix the character stays that of the prefix: ^K D ends with 11, not with
// 'D'.
struct KeyCase {
  const char* name;
  std::vector<KeyPair> keys;  // the first is translated, the rest is what it reads on
  EditCommand cmd;
  uint8_t ch;    // character afterwards
  uint8_t scan;  // scan code afterwards
};

// Extended keys that mean nothing, such as F7, come back with scan code 3, while those with a
// command keep their own. The second key of a prefix counts the same as a capital, a small letter
// or a control character, as the three ^K D rows show.
const KeyCase kKeyCases[] = {
    {"printable", {CharKey('a')}, EditCommand::Char, 'a', 3},
    {"tilde", {CharKey('~')}, EditCommand::Char, '~', 3},
    {"up arrow", {ExtendedKey(ScanUp)}, EditCommand::Up, 0, ScanUp},
    {"^E", {CharKey(Ctrl('E'))}, EditCommand::Up, 5, 3},
    {"^X", {CharKey(Ctrl('X'))}, EditCommand::Down, 24, 3},
    {"^S", {CharKey(Ctrl('S'))}, EditCommand::Left, 19, 3},
    {"^D", {CharKey(Ctrl('D'))}, EditCommand::Right, 4, 3},
    {"backspace", {CharKey(8)}, EditCommand::Backspace, 8, 3},
    {"del key", {ExtendedKey(ScanDel)}, EditCommand::Delete, 0, ScanDel},
    {"^G", {CharKey(Ctrl('G'))}, EditCommand::Delete, 7, 3},
    {"char 127", {CharKey(127)}, EditCommand::Delete, 127, 3},
    {"^Y", {CharKey(Ctrl('Y'))}, EditCommand::CtrlY, 25, 3},
    {"F1", {ExtendedKey(ScanF1)}, EditCommand::F1, 0, ScanF1},
    {"^J", {CharKey(10)}, EditCommand::F1, 10, 3},
    {"F2", {ExtendedKey(ScanF2)}, EditCommand::Restore, 0, ScanF2},
    {"^U", {CharKey(Ctrl('U'))}, EditCommand::Restore, 21, 3},
    {"F6", {ExtendedKey(ScanF6)}, EditCommand::F6, 0, ScanF6},
    {"^P", {CharKey(Ctrl('P'))}, EditCommand::F6, 16, 3},
    {"PgUp", {ExtendedKey(ScanPgUp)}, EditCommand::PgUp, 0, ScanPgUp},
    {"^C is PgDn", {CharKey(3)}, EditCommand::PgDn, 3, 3},
    {"ctrl-left", {ExtendedKey(ScanCtrlLeft)}, EditCommand::WordLeft, 0, ScanCtrlLeft},
    {"^F", {CharKey(Ctrl('F'))}, EditCommand::WordRight, 6, 3},
    {"^N", {CharKey(Ctrl('N'))}, EditCommand::SplitLine, 14, 3},
    {"^T", {CharKey(Ctrl('T'))}, EditCommand::DeleteWord, 20, 3},
    {"^L", {CharKey(Ctrl('L'))}, EditCommand::Redraw, 12, 3},
    {"enter", {CharKey(13)}, EditCommand::Enter, 13, 3},
    {"ctrl-pgup", {ExtendedKey(ScanCtrlPgUp)}, EditCommand::Top, 0, ScanCtrlPgUp},
    {"ctrl-pgdn", {ExtendedKey(ScanCtrlPgDn)}, EditCommand::Bottom, 0, ScanCtrlPgDn},
    {"ins", {ExtendedKey(ScanIns)}, EditCommand::InsertToggle, 0, ScanIns},
    {"^V", {CharKey(Ctrl('V'))}, EditCommand::InsertToggle, 22, 3},
    {"esc", {CharKey(27)}, EditCommand::Esc, 27, 3},
    {"^Z", {CharKey(Ctrl('Z'))}, EditCommand::Esc, 26, 3},
    {"F7 is none", {ExtendedKey(ScanF7)}, EditCommand::None, 0, 3},
    {"F10 is none", {ExtendedKey(ScanF10)}, EditCommand::None, 0, 3},
    {"alt-a is none", {ExtendedKey(30)}, EditCommand::None, 0, 3},
    {"ctrl-end is none", {ExtendedKey(ScanCtrlEnd)}, EditCommand::None, 0, 3},
    {"keypad 5 is none", {ExtendedKey(76)}, EditCommand::None, 0, 3},
    {"char 28 is none", {CharKey(28)}, EditCommand::None, 28, 3},
    {"high char off by default", {CharKey(200)}, EditCommand::None, 200, 3},
    {"^K D", {CharKey(11), CharKey('D')}, EditCommand::Esc, 11, 3},
    {"^K d", {CharKey(11), CharKey('d')}, EditCommand::Esc, 11, 3},
    {"^K ^D", {CharKey(11), CharKey(Ctrl('D'))}, EditCommand::Esc, 11, 3},
    {"^K O", {CharKey(11), CharKey('o')}, EditCommand::F3, 11, 3},
    {"^K G", {CharKey(11), CharKey('G')}, EditCommand::F4, 11, 3},
    {"^K S", {CharKey(11), CharKey('s')}, EditCommand::F5, 11, 3},
    {"^K C", {CharKey(11), CharKey('C')}, EditCommand::PgDn, 11, 3},
    {"^K P", {CharKey(11), CharKey('P')}, EditCommand::CtrlKP, 11, 3},
    {"^K U", {CharKey(11), CharKey('U')}, EditCommand::CtrlKU, 11, 3},
    {"^K Q", {CharKey(11), CharKey('Q')}, EditCommand::CtrlKQ, 11, 3},
    {"^Q s", {CharKey(17), CharKey('s')}, EditCommand::Home, 17, 3},
    {"^Q D", {CharKey(17), CharKey('D')}, EditCommand::End, 17, 3},
    {"^Q Y", {CharKey(17), CharKey('Y')}, EditCommand::DeleteToEnd, 17, 3},
    {"^Q R", {CharKey(17), CharKey('R')}, EditCommand::Top, 17, 3},
    {"^Q C", {CharKey(17), CharKey('c')}, EditCommand::Bottom, 17, 3},
    {"^Q L", {CharKey(17), CharKey('L')}, EditCommand::RestoreLine, 17, 3},
    {"^Q I", {CharKey(17), CharKey('I')}, EditCommand::CtrlQI, 17, 3},
    {"^O I", {CharKey(15), CharKey('i')}, EditCommand::CtrlQI, 15, 3},
    {"^O C", {CharKey(15), CharKey('C')}, EditCommand::CenterLine, 15, 3},
    {"^Q then an arrow takes its scan code", {CharKey(17), ExtendedKey(ScanUp)}, EditCommand::None, 17, ScanUp},
};

TEST_F(ConsoleTest, TranslateKeyMapsKeysAndPrefixes) {
  for (const KeyCase& c : kKeyCases) {
    SCOPED_TRACE(c.name);
    keys.Clear();
    // The first key goes in through the arguments, as if the caller had just read it; only the
    // rest waits in the keyboard.
    for (size_t i = 1; i < c.keys.size(); ++i) keys.Push(c.keys[i]);
    uint8_t ch = c.keys[0].Char;
    uint8_t scan = c.keys[0].Scan;
    int bells = screen.Bells();
    EXPECT_EQ(TranslateKey(ch, scan), c.cmd);
    EXPECT_EQ(ch, c.ch);
    EXPECT_EQ(scan, c.scan);
    // Nothing may be left over in either place: a prefix takes exactly one more key, and a plain
    // key takes none.
    EXPECT_EQ(keys.Pending(), 0);
    EXPECT_EQ(TypeAheadCount(), 0);
    // Only a prefix sequence that gives None beeps.
    bool prefix = c.keys.size() > 1;
    EXPECT_EQ(screen.Bells() - bells, prefix && c.cmd == EditCommand::None ? 1 : 0);
  }
}

TEST_F(ConsoleTest, UnlistedSecondKeyOfAPrefixBeeps) {
  const uint8_t prefixes[] = {11, 17, 15};
  for (uint8_t p : prefixes) {
    // The letter x has no meaning after any of the three prefixes. After 11 a digit would not do,
    // because digits there begin a pointer report.
    keys.PushChar('x');
    uint8_t ch = p, scan = 3;
    int bells = screen.Bells();
    EXPECT_EQ(TranslateKey(ch, scan), EditCommand::None) << int(p);
    EXPECT_EQ(screen.Bells(), bells + 1);
  }
}

TEST_F(ConsoleTest, HighCharactersFollowTheConfigurationSwitch) {
  // Byte 6258 of the configuration record is the switch. With it off, the table above expects None
  // for character 200.
  SetConfigByte(6258, 1);
  uint8_t ch = 0x84, scan = 3;
  EXPECT_EQ(TranslateKey(ch, scan), EditCommand::Char);
}

TEST_F(ConsoleTest, TabQueuesBlanksUpToTheNextMultipleOfEight) {
  const struct {
    int column;
    // The distance is 8 - column % 8, so column 1 needs 7 blanks and column 15 needs 1. On a
    // multiple of 8 it is a full 8, never 0: from column 8 the tab goes on to 16.
    int total;  // blanks in all, the returned one included
  } cases[] = {{1, 7}, {8, 8}, {9, 7}, {15, 1}, {16, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column);
    FlushKeys();
    GotoRowCol(2, c.column);
    uint8_t ch = 9, scan = 3;
    EXPECT_EQ(TranslateKey(ch, scan), EditCommand::Char);
    EXPECT_EQ(ch, ' ');
    // The first blank is handed back by TranslateKey itself, so the ring holds one fewer than the
    // total.
    EXPECT_EQ(TypeAheadCount(), c.total - 1);
    // Writing them all ends the cursor on the next column that is a multiple
    // of 8.
    PutChar(ch);
    while (TypeAheadCount() > 0) {
      GetKey(ch, scan);
      EXPECT_EQ(ch, ' ');
      PutChar(ch);
    }
    EXPECT_EQ(CursorColumn() % 8, 0) << CursorColumn();
    EXPECT_EQ(CursorColumn(), c.column + c.total);
  }
}

TEST_F(ConsoleTest, PointerReportLeavesAClickPending) {
  // A pointer report is character 11 followed by four digits, a colon and four digits: x and then
  // y in pixels. It shares its first character with the ^K prefix, and what follows decides which
  // of the two it is.
  keys.PushText("0163:0030");
  uint8_t ch = 11, scan = 3;
  EXPECT_EQ(TranslateKey(ch, scan), EditCommand::Char);
  EXPECT_EQ(ch, 11);
  ASSERT_TRUE(MousePoll());
  MouseEvent e;
  TakeMouseEvent(e);
  // Cells are 8 pixels wide and 14 high and count from 1, so 163 falls in column 21 and 30 in row
  // 3.
  EXPECT_EQ(e.Column, 163 / 8 + 1);
  EXPECT_EQ(e.Row, 30 / 14 + 1);
  EXPECT_EQ(e.PixelX, 163);
  EXPECT_EQ(e.PixelY, 30);
  EXPECT_EQ(e.Button, 1);
  // Taking the event uses it up; one report is one click.
  EXPECT_FALSE(MousePoll());
}

TEST_F(ConsoleTest, BrokenPointerReportIsDroppedWithABeep) {
  // The reports break at a digit of x, at the colon and at a digit of y.
  const char* broken[] = {"01x", "0163-", "0163:00a"};
  for (const char* text : broken) {
    SCOPED_TRACE(text);
    keys.Clear();
    keys.PushText(text);
    keys.PushChar('Z');
    uint8_t ch = 11, scan = 3;
    int bells = screen.Bells();
    EXPECT_EQ(TranslateKey(ch, scan), EditCommand::None);
    EXPECT_EQ(screen.Bells(), bells + 1);
    EXPECT_FALSE(MousePoll());
    // The key that broke the report is gone with it, but the Z behind it must not be swallowed.
    GetKey(ch, scan);  // the keys after the breaking one are still there
    EXPECT_EQ(ch, 'Z');
  }
}

TEST_F(ConsoleTest, TypeAheadKeepsWhatWasTypedWhenFull) {
  // The ring takes one key fewer than its size, so this fills it to the last place.
  for (int i = 0; i < TypeAheadSize - 1; ++i) EXPECT_TRUE(PushKey(static_cast<uint8_t>('A' + i % 26), 3));
  EXPECT_EQ(TypeAheadCount(), TypeAheadSize - 1);
  EXPECT_FALSE(PushKey('!', 3));  // the 40th: only this one is dropped
  EXPECT_EQ(TypeAheadCount(), TypeAheadSize - 1);
  // Waits in the keyboard while the ring is full, to show that GetKey delivers what is in the ring
  // first.
  keys.PushChar('#');
  for (int i = 0; i < TypeAheadSize - 1; ++i) {
    uint8_t ch, scan;
    GetKey(ch, scan);
    ASSERT_EQ(ch, 'A' + i % 26) << i;
  }
  uint8_t ch, scan;
  GetKey(ch, scan);  // then the keyboard
  EXPECT_EQ(ch, '#');
  // The ring goes on working after wrapping round.
  for (int round = 0; round < 3; ++round) {
    // Three rounds of 30 are 90 keys, more than twice what the ring holds, so its positions must
    // wrap. Each round stays below the limit, so no key is dropped.
    for (int i = 0; i < 30; ++i) PushKey(static_cast<uint8_t>('a' + i % 26), 3);
    for (int i = 0; i < 30; ++i) {
      GetKey(ch, scan);
      ASSERT_EQ(ch, 'a' + i % 26);
    }
  }
  EXPECT_FALSE(KeyWaiting());
}

TEST_F(ConsoleTest, FlushKeysEmptiesTypeAheadAndKeyboard) {
  PushKey('a', 3);
  keys.PushText("bc");
  FlushKeys();
  EXPECT_EQ(TypeAheadCount(), 0);
  EXPECT_EQ(keys.Pending(), 0);
}

TEST_F(ConsoleTest, ReadKeyFromWaitsForAValidKeyAndEchoesIt) {
  keys.PushText("xqn");
  GotoRowCol(4, 1);
  uint8_t ch;
  // The x and the q are not in the set and leave no trace on the screen; the small n is accepted
  // as N, and the capital is what is returned and echoed.
  EXPECT_EQ(ReadKeyFrom(ch, "YN", true), 'N');
  EXPECT_EQ(ch, 'N');
  EXPECT_EQ(Row(4), "N");
  EXPECT_EQ(AttrAt(4, 1), TestColours[7]);  // class 7 echo
}

TEST_F(ConsoleTest, ZonesFindTheNewestAndStayBounded) {
  ZoneList list;
  ZoneClear(list);
  // After the code come top, left, bottom and right, rows before columns. Zones a and b overlap at
  // row 5, column 25, where the one added later wins.
  ZoneAdd(list, 5, 1, 1, 10, 40, "a", "zone a");
  ZoneAdd(list, 6, 5, 20, 6, 30, "b", "zone b");
  ZoneAdd(list, 0, 5, 20, 6, 30, "", "");  // code 0 never stops the search
  EXPECT_EQ(ZoneHit(5, 25, list), 6);
  EXPECT_EQ(ZoneHit(2, 2, list), 5);
  EXPECT_EQ(ZoneHit(20, 2, list), 0);
  ZoneRemove(list, 6);
  EXPECT_EQ(ZoneHit(5, 25, list), 5);
  // Zone a and the one with code 0 remain; removal goes by code and leaves the others in place.
  EXPECT_EQ(list.Count, 2);

  // ZoneEnd above and left of ZoneBegin still makes a normal rectangle.
  GotoRowCol(8, 30);
  ZoneBegin(list, 7, "label-too-long", "text");
  // The corners are given the wrong way round on purpose, (8,30) and then (7,10), and have to be
  // sorted for each axis.
  GotoRowCol(7, 10);
  ZoneEnd(list);
  const Zone& z = list.Zones[list.Count - 1];
  EXPECT_EQ(z.Top, 7);
  EXPECT_EQ(z.Bottom, 8);
  EXPECT_EQ(z.Left, 10);
  EXPECT_EQ(z.Right, 30);
  // Labels are cut to seven characters.
  EXPECT_EQ(z.LabelText(), "label-t");
  EXPECT_EQ(ZoneHit(7, 20, list), 7);

  ZoneClear(list);
  // Zone i covers the single cell at row 1, column i, so a hit there shows whether that zone was
  // kept. The five beyond the capacity are dropped without disturbing the earlier ones.
  for (int i = 1; i <= ZoneCapacity + 5; ++i) ZoneAdd(list, static_cast<int16_t>(i), 1, i, 1, i, "", "");
  EXPECT_EQ(list.Count, ZoneCapacity);
  EXPECT_EQ(ZoneHit(1, 50, list), 50);
  EXPECT_EQ(ZoneHit(1, 51, list), 0);
  GotoRowCol(3, 3);
  // A full list must also withstand ZoneBegin: the count stays where it is.
  ZoneBegin(list, 99, "", "");
  EXPECT_EQ(list.Count, ZoneCapacity);
  ZoneClear(list);
  ZoneWholeScreen("x", list);
  EXPECT_EQ(ZoneHit(24, 80, list), 1);
  // The whole screen means rows 1 to 24; row 25 lies outside the zone.
  EXPECT_EQ(ZoneHit(25, 1, list), 0);
}

class MouseTest : public ConsoleTest {
 protected:
  // The base class has to start the fakes first. The reset comes after SetPresent because that is
  // when the mouse is looked for.
  void SetUp() override {
    ConsoleTest::SetUp();
    mouse.SetPresent(true);
    MouseReset();
  }
  // Polls once per tick for `ticks` ticks; returns the ticks (from 0) at
  // which a click was delivered.
  std::vector<int> PollTicks(int ticks) {
    std::vector<int> at;
    for (int t = 0; t < ticks; ++t) {
      if (MousePoll()) {
        // Each click is collected at once, so that it can't be counted again at the next tick.
        MouseEvent e;
        TakeMouseEvent(e);
        at.push_back(t);
      }
      clock.AdvanceTicks(1);
    }
    return at;
  }
};

TEST_F(MouseTest, HeldButtonRepeatsAfterTwelveTicksThenEveryTick) {
  mouse.Push(MouseState{MouseLeftButton, MousePixelX(10), MousePixelY(5)}, 16);
  // The press clicks at tick 0, the first repeat comes twelve ticks later, and from then on there
  // is one at each tick.
  EXPECT_EQ(PollTicks(16), (std::vector<int>{0, 12, 13, 14, 15}));
  // Released, then pressed again: a click at once.
  mouse.Push(MouseState{0, MousePixelX(10), MousePixelY(5)}, 1);
  mouse.Push(MouseState{MouseLeftButton, MousePixelX(10), MousePixelY(5)}, 3);
  // Tick 0 sees the button up and tick 1 the new press; ticks 2 and 3 are still within the
  // twelve-tick wait, which has begun afresh.
  EXPECT_EQ(PollTicks(4), (std::vector<int>{1}));
}

TEST_F(MouseTest, ClickGivesButtonAndCell) {
  mouse.PushClick(7, 33, MouseRightButton);
  ASSERT_TRUE(MousePoll());
  MouseEvent e;
  TakeMouseEvent(e);
  EXPECT_EQ(e.Row, 7);
  EXPECT_EQ(e.Column, 33);
  EXPECT_EQ(e.Button, 2);
}

TEST_F(MouseTest, PointerStaysHiddenUntilTheMouseMoves) {
  // Two calls are counted but nothing is drawn yet; the count is made good at the first movement.
  MouseShow();
  MouseShow();
  EXPECT_EQ(mouse.Shows(), 0);
  mouse.Push(MouseState{0, 0, 0}, 1);  // same place as at reset
  MousePoll();
  EXPECT_EQ(mouse.Shows(), 0);
  mouse.Push(MouseState{0, 80, 40}, 1);
  MousePoll();
  EXPECT_EQ(mouse.Shows(), 2);  // shown as often as the show count says
  MouseHide();
  EXPECT_EQ(mouse.Hides(), 1);
}

TEST_F(ConsoleTest, MouseAvailableFollowsTheConfigurationSwitch) {
  mouse.SetPresent(true);
  MouseReset();
  // Byte 690 set to 1 turns the mouse off. Each change of it here is followed by ConsoleInit,
  // which takes the setting up.
  SetConfigByte(690, 1);
  ConsoleInit();
  EXPECT_FALSE(MouseAvailable());
  SetConfigByte(690, 0);
  ConsoleInit();
  EXPECT_TRUE(MouseAvailable());
  // The switch still allows a mouse at this point, but one that is not there stays unavailable.
  mouse.SetPresent(false);
  MouseReset();
  ConsoleInit();
  EXPECT_FALSE(MouseAvailable());
}

}  // namespace

namespace {

TEST_F(ConsoleTest, ConsoleInitTakesUpAMouseInstalledAfterTheUnitStart) {
  ScriptedMouse late(true);
  InstallMouse(&late);  // the terminal came up between unit start and ConsoleInit
  ConsoleInit();
  EXPECT_EQ(late.Resets(), 1);
  EXPECT_TRUE(MouseAvailable());
  ConsoleInit();  // the same mouse again: no second reset
  EXPECT_EQ(late.Resets(), 1);
  // The fixture's mouse goes back in before late, a local object, is destroyed, so the console is
  // not left with a pointer to it.
  InstallMouse(&mouse);
  StartInputUnit();
}

}  // namespace

namespace {

// Each opening of the help notes how many keys were delivered before it:
// the help comes exactly where Alt-H stood among the keys.
std::vector<size_t> helpOpenings;
// The pointer is the string of characters delivered so far, and its length at this moment is the
// position of Alt-H among the keys.
void NoteHelp(void* delivered) { helpOpenings.push_back(static_cast<std::string*>(delivered)->size()); }

TEST_F(ConsoleTest, AltHOpensTheHelpWhereItStandsAmongTheKeysAndIsNeverDelivered) {
  std::string got;
  SetHelpHandler(NoteHelp, &got);
  struct Case {
    const char* name;
    bool throughRing;  // the keys wait in type-ahead rather than in the keyboard
  } cases[] = {{"keyboard", false}, {"type-ahead", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    helpOpenings.clear();
    got.clear();
    const std::vector<KeyPair> typed = {CharKey('a'), HelpKey, HelpKey, CharKey('b'), HelpKey};
    // Both arms of a conditional expression must agree in type, hence the cast that throws away
    // PushKey's answer.
    for (KeyPair k : typed) c.throughRing ? (void)PushKey(k.Char, k.Scan) : keys.Push(k);
    // KeyWaiting has to deal with Alt-H itself. If it said yes to the final one, GetKey would be
    // asked for a key that never comes.
    while (KeyWaiting()) {
      uint8_t ch = 0, scan = 0;
      GetKey(ch, scan);
      got += char(ch);
    }
    EXPECT_EQ(got, "ab");
    // The last Alt-H alone: KeyWaiting opens the help and then has no key.
    EXPECT_EQ(helpOpenings, (std::vector<size_t>{1, 1, 2}));
  }
}

}  // namespace
