/*
 * Runs EditLine, InputField, LabelledInput, MaskedInput and InputNumber on scripted keys and
 * clicks, and compares the returned text, the closing command and the cells on the screen. The cmd
 * argument works both ways: Char asks for a plain edit and Esc for a navigation edit, in which
 * movement out of the field ends it, and on return it names the command that closed the edit. Each
 * script ends with a key or click that closes the edit. Insert mode and the active zone list are
 * shared state, so tests that change them put them back.
 */
#include <vector>

#include "console_fixture.h"

namespace {

constexpr uint8_t Ctrl(char letter) { return static_cast<uint8_t>(letter - 64); }
const KeyPair kRight = ExtendedKey(ScanRight);
const KeyPair kLeft = ExtendedKey(ScanLeft);
const KeyPair kEnd = ExtendedKey(ScanEnd);
const KeyPair kHome = ExtendedKey(ScanHome);
const KeyPair kDel = ExtendedKey(ScanDel);
const KeyPair kEnter = CharKey(13);
const KeyPair kBackspace = CharKey(8);

// Position p of the text lies in column FieldCol + p - 1. Starting at column 11 leaves ten cells
// on the left in which stray output would show.
constexpr int FieldRow = 3;
constexpr int FieldCol = 11;

// One run of EditLine: the first fields set it up, keys drives it, and result, cmd and shown are
// what must come out.
struct EditCase {
  const char* name;
  std::string text;
  // The limit for typed text. A text that holds an escape character is exempt, as one of the cases
  // shows.
  int maxLen;
  bool insert;
  // If set, a printable key typed first replaces the whole text: "ABC" and X give "X". Any
  // movement before it keeps the text, so Right and X give "AXBC".
  bool preset;
  // Chooses the value that cmd has on entry: Esc if true, Char if false.
  bool nav;
  // Lets a navigation edit end on keys it would otherwise handle itself, namely Backspace at
  // position 1 and the insert toggle.
  bool passThrough;
  // If false, a dot is drawn for each character; the runner then asks for capitals as well.
  bool echo;
  // Counts from 1; a position one past the last character is where End puts the cursor.
  int pos;
  std::vector<KeyPair> keys;
  std::string result;
  EditCommand cmd;
  std::string shown;  // the row from the field's column, trailing blanks dropped
};

// One key for each byte. The cast keeps characters above 127 from turning negative.
std::vector<KeyPair> Text(const std::string& s) {
  std::vector<KeyPair> k;
  for (char c : s) k.push_back(CharKey(static_cast<uint8_t>(c)));
  return k;
}

// Strings several key lists together in order, mostly to put Enter behind typed text.
std::vector<KeyPair> Join(std::vector<std::vector<KeyPair>> parts) {
  std::vector<KeyPair> all;
  for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Some cases depend on the field's place. In the tab case the a fills column 11 and the cursor
// stands in 12, so four blanks lead to column 16, where the b goes. In "navigation: Right past the
// end" two moves reach position 3, just behind "AB", and only the third leaves the field. With
// other values for FieldCol the tab result would change.
const std::vector<EditCase>& Cases() {
  // Each case starts from its own insert value, but keys may flip it: in the swallowed toggle case
  // ^V switches to overwriting, so X replaces the B and gives "AXC". In "restore line" the text
  // goes from "ABC" to "AXBC" to "AXC" and back to "ABC". The control byte case needs six moves,
  // one for each byte of its text, before Z is appended.
  static const std::vector<EditCase> cases = {
      {"first key replaces the preset text", "ABC", 10, true, true, false, false, true, 1,
       {CharKey('X'), kEnter}, "X", EditCommand::Enter, "X"},
      // A value from a record (a location a caller typed) is data: each of
      // its bytes stays one glyph while it is drawn and walked over.
      {"control bytes of the text show as glyphs", "A\r\b\nB\a", 10, true, true, false, false, true, 1,
       {kRight, kRight, kRight, kRight, kRight, kRight, CharKey('Z'), kEnter}, "A\r\b\nB\aZ", EditCommand::Enter,
       "A\r\b\nB\aZ"},
      {"insert after Right", "ABC", 10, true, true, false, false, true, 1,
       {kRight, CharKey('X'), kEnter}, "AXBC", EditCommand::Enter, "AXBC"},
      {"overwrite after Right", "ABC", 10, false, true, false, false, true, 1,
       {kRight, CharKey('X'), kEnter}, "AXC", EditCommand::Enter, "AXC"},
      {"navigation: Left at 1 ends the edit", "ABC", 10, true, true, true, false, true, 1,
       {kLeft}, "ABC", EditCommand::Left, "ABC"},
      {"no navigation: Left at 1 does nothing", "ABC", 10, true, true, false, false, true, 1,
       {kLeft, kEnter}, "ABC", EditCommand::Enter, "ABC"},
      {"navigation: Right past the end ends the edit", "AB", 10, true, true, true, false, true, 1,
       {kRight, kRight, kRight}, "AB", EditCommand::Right, "AB"},
      {"pass-through Backspace at 1 ends a navigation edit", "ABC", 10, true, true, true, true, true, 1,
       {kBackspace}, "ABC", EditCommand::Backspace, "ABC"},
      {"Backspace at 1 without pass-through does nothing", "ABC", 10, true, true, true, false, true, 1,
       {kBackspace, kEnter}, "ABC", EditCommand::Enter, "ABC"},
      {"Backspace inside the text", "ABCD", 10, true, true, false, false, true, 1,
       {kRight, kRight, kBackspace, kEnter}, "ACD", EditCommand::Enter, "ACD"},
      {"Backspace at the end", "ABC", 10, true, true, false, false, true, 1,
       {kEnd, kBackspace, kEnter}, "AB", EditCommand::Enter, "AB"},
      {"trailing blanks go, leading blanks stay", "", 10, true, false, false, false, true, 1,
       Join({Text("  ab  "), {kEnter}}), "  ab", EditCommand::Enter, "  ab"},
      {"upper case", "", 10, true, false, false, false, true, 1, Join({Text("ab1"), {kEnter}}), "AB1",
       EditCommand::Enter, "AB1"},
      {"centre line, then Down", "AB", 20, true, true, true, false, true, 1,
       {CharKey(Ctrl('O')), CharKey('C')}, "        AB", EditCommand::Down, "        AB"},
      {"full field in insert mode ignores a key", "ABCDEFGHIJ", 10, true, true, false, false, true, 1,
       {kEnd, CharKey('X'), kEnter}, "ABCDEFGHIJ", EditCommand::Enter, "ABCDEFGHIJ"},
      {"full field in overwrite mode replaces", "ABCDEFGHIJ", 10, false, true, false, false, true, 1,
       {kRight, kRight, CharKey('X'), kEnter}, "ABXDEFGHIJ", EditCommand::Enter, "ABXDEFGHIJ"},
      {"full field in overwrite mode at the end ignores", "ABCDEFGHIJ", 10, false, true, false, false, true, 1,
       {kEnd, CharKey('X'), kEnter}, "ABCDEFGHIJ", EditCommand::Enter, "ABCDEFGHIJ"},
      {"delete", "ABCD", 10, true, true, false, false, true, 1, {kRight, kDel, kEnter}, "ACD", EditCommand::Enter,
       "ACD"},
      {"delete word", "ONE TWO THREE", 20, true, true, false, false, true, 1, {CharKey(Ctrl('T')), kEnter},
       "TWO THREE", EditCommand::Enter, "TWO THREE"},
      {"delete to end", "ONE TWO", 20, true, true, false, false, true, 1,
       {kRight, kRight, kRight, CharKey(Ctrl('Q')), CharKey('Y'), kEnter}, "ONE", EditCommand::Enter, "ONE"},
      {"word right", "ONE TWO", 20, true, true, false, false, true, 1, {CharKey(Ctrl('F')), CharKey('X'), kEnter},
       "ONE XTWO", EditCommand::Enter, "ONE XTWO"},
      {"word left twice", "ONE TWO", 20, true, true, false, false, true, 1,
       {kEnd, CharKey(Ctrl('A')), CharKey(Ctrl('A')), CharKey('X'), kEnter}, "XONE TWO", EditCommand::Enter,
       "XONE TWO"},
      {"home and end", "ABC", 10, true, true, false, false, true, 1,
       {kEnd, CharKey('X'), kHome, CharKey('Y'), kEnter}, "YABCX", EditCommand::Enter, "YABCX"},
      {"restore line", "ABC", 10, true, true, false, false, true, 1,
       {kRight, CharKey('X'), kDel, CharKey(Ctrl('Q')), CharKey('L'), kEnter}, "ABC", EditCommand::Enter, "ABC"},
      {"insert toggle is swallowed without pass-through", "ABC", 10, true, true, true, false, true, 1,
       {kRight, CharKey(Ctrl('V')), CharKey('X'), kEnter}, "AXC", EditCommand::Enter, "AXC"},
      {"insert toggle ends a pass-through navigation edit", "ABC", 10, true, true, true, true, true, 1,
       {ExtendedKey(ScanIns)}, "ABC", EditCommand::InsertToggle, "ABC"},
      {"masked entry shows dots", "", 10, true, false, false, false, false, 1, Join({Text("pw1"), {kEnter}}), "PW1",
       EditCommand::Enter, "..."},
      {"escape character lifts the limit", "A\x1b", 2, true, true, false, false, true, 1,
       {kEnd, CharKey('X'), kEnter}, "A\x1bX", EditCommand::Enter, "A\x1bX"},
      {"up ends a navigation edit", "AB", 10, true, true, true, false, true, 1, {ExtendedKey(ScanUp)}, "AB",
       EditCommand::Up, "AB"},
      {"esc ends any edit", "AB", 10, true, true, false, false, true, 1, {CharKey(27)}, "AB", EditCommand::Esc,
       "AB"},
      {"tab inserts blanks to the next stop", "", 20, true, false, false, false, true, 1,
       {CharKey('a'), CharKey(9), CharKey('b'), kEnter}, "a    b", EditCommand::Enter, "a    b"},
  };
  return cases;
}

TEST_F(ConsoleTest, EditLineCommands) {
  for (const EditCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    keys.Clear();
    // Clear empties the scripted keyboard; FlushKeys also empties the type-ahead, where a tab
    // leaves its blanks.
    FlushKeys();
    for (const KeyPair& k : c.keys) keys.Push(k);
    ClearScreen(25);
    GotoRowCol(FieldRow, FieldCol);
    // The starting text is drawn here, as dots when masked, so that the field looks finished
    // before EditLine takes over.
    std::string shown;
    for (char ch : c.text) shown.push_back(c.echo ? ch : '.');
    PutString(shown);
    // The cursor has to stand on the cell that belongs to pos, or the edit would draw into the
    // wrong columns.
    GotoRowCol(FieldRow, FieldCol + c.pos - 1);
    SetInsertMode(c.insert);
    std::string text = c.text;
    int pos = c.pos;
    EditCommand cmd = c.nav ? EditCommand::Esc : EditCommand::Char;
    // Capitals are asked for by the case's name and for every masked case. The std::string makes
    // this compare the characters and not the pointers.
    bool upper = c.name == std::string("upper case") || !c.echo;
    EditLine(text, c.maxLen, pos, cmd,
             {.UpperCase = upper, .PadMode = false, .Preset = c.preset, .PassThrough = c.passThrough, .Echo = c.echo});
    EXPECT_EQ(text, c.result);
    EXPECT_EQ(cmd, c.cmd);
    EXPECT_EQ(LastEditCommand(), c.cmd);
    EXPECT_EQ(keys.Pending(), 0);
    std::string row = screen.RowText(FieldRow);
    std::string field = row.substr(FieldCol - 1);
    // On a field that is all blank, find_last_not_of returns npos; adding 1 wraps to 0, and the
    // whole string is erased.
    field.erase(field.find_last_not_of(' ') + 1);
    EXPECT_EQ(field, c.shown);
    EXPECT_EQ(row.substr(0, FieldCol - 1), std::string(FieldCol - 1, ' '));  // nothing left of the field
    // Together with the check on the left of the field this proves that the edit wrote nowhere
    // else, for instance through a control byte that moved the cursor.
    for (int r = 1; r <= 25; ++r) {
      if (r != FieldRow) {
        EXPECT_EQ(Row(r), "") << "row " << r;
      }
    }
  }
  // The table leaves the shared insert mode in whatever state its last case produced; later tests
  // that type into a text expect inserting.
  SetInsertMode(true);
}

// The marker row shows how far the blanking goes. X replaces the preset "ABCDE", so X and four
// blanks cover the five old cells, and the # in the sixth is untouched although maxLen is 8.
TEST_F(ConsoleTest, PadModeBlanksOnlyTheFieldUnderABackground) {
  Prefill(FieldRow, '#');
  GotoRowCol(FieldRow, FieldCol);
  PutString("ABCDE");
  GotoRowCol(FieldRow, FieldCol);
  PushBackground(1);  // forces pad mode
  keys.Push(CharKey('X'));
  keys.Push(kEnter);
  std::string text = "ABCDE";
  int pos = 1;
  EditCommand cmd = EditCommand::Char;
  EditLine(text, 8, pos, cmd, {.UpperCase = false, .PadMode = false, .Preset = true, .PassThrough = false, .Echo = true});
  PopBackground();
  EXPECT_EQ(text, "X");
  // The tail was blanked over the text's length, not to the end of the row.
  EXPECT_EQ(screen.RowText(FieldRow).substr(FieldCol - 1, 6), "X    #");
  // Columns 71 to 80, the end of the row: clearing to the end of the line would have wiped these
  // markers.
  EXPECT_EQ(screen.RowText(FieldRow).substr(70), "##########");
}

// Holds the keys back until the scripted click has been polled, so that the
// click comes first.
struct LateKeys {
  // Watched by Refill to see how much of the scripted click is still to come.
  ScriptedMouse* mouse;
  std::vector<KeyPair> keys;
};

// Refill hook of the scripted keyboard. It adds nothing while more than one mouse state is
// pending, then hands over all keys in one go. Emptying the list afterwards keeps a later call
// from typing them again.
void Refill(ScriptedKeyboard& kb, void* ctx) {
  auto* late = static_cast<LateKeys*>(ctx);
  if (late->mouse->Pending() > 1 || late->keys.empty()) return;
  for (const KeyPair& k : late->keys) kb.Push(k);
  late->keys.clear();
}

// Gives the edit tests a present mouse, reset after it has been switched on.
class EditMouseTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    mouse.SetPresent(true);
    MouseReset();
  }
  // The hook's context is a local of the test body that no longer exists at this point, so the
  // hook is removed before anything else is done.
  void TearDown() override {
    keys.SetRefill(nullptr, nullptr);
    ConsoleTest::TearDown();
  }
};

// The click on column 13 is position 3 of the text, the C. X is inserted there and gives
// "ABXCDEF"; without the move it would not stand between B and C.
TEST_F(EditMouseTest, ClickInsideTheFieldMovesTheCursor) {
  LateKeys late{&mouse, {CharKey('X'), kEnter}};
  keys.SetRefill(Refill, &late);
  mouse.PushClick(FieldRow, FieldCol + 2);
  GotoRowCol(FieldRow, FieldCol);
  std::string text = "ABCDEF";
  PutString(text);
  GotoRowCol(FieldRow, FieldCol);
  EditCommand cmd = EditCommand::Char;
  InputField(text, 10, false, false, cmd, true);
  EXPECT_EQ(text, "ABXCDEF");
  EXPECT_EQ(cmd, EditCommand::Enter);
}

// No zone list is active here, so a left click elsewhere ends the edit: as Enter in a plain edit,
// as MouseClick in a navigation edit. The right button gives Esc even on the field itself. The
// text stays as it was in all three.
TEST_F(EditMouseTest, ClicksOutsideTheFieldEndOrCancel) {
  const struct {
    const char* name;
    int row, col;
    uint8_t button;
    bool nav;
    EditCommand cmd;
  } cases[] = {
      {"click elsewhere ends a plain edit", 10, 5, MouseLeftButton, false, EditCommand::Enter},
      {"click elsewhere ends a navigation edit", 10, 5, MouseLeftButton, true, EditCommand::MouseClick},
      {"right button is escape", FieldRow, FieldCol, MouseRightButton, false, EditCommand::Esc},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No keys are scripted, so the click alone has to end the edit.
    mouse.PushClick(c.row, c.col, c.button);
    GotoRowCol(FieldRow, FieldCol);
    std::string text = "AB";
    EditCommand cmd = c.nav ? EditCommand::Esc : EditCommand::Char;
    InputField(text, 10, false, false, cmd, true);
    EXPECT_EQ(cmd, c.cmd);
    EXPECT_EQ(text, "AB");
    EXPECT_EQ(ActiveZones(), nullptr);  // the temporary zone list is gone again
  }
}

// Once the caller has a zone list active, a click that hits none of its zones is ignored. The zone
// covers row 20, columns 1 to 10, so the click on row 10 misses and the edit runs on to Enter.
TEST_F(EditMouseTest, ClickOutsideEveryActiveZoneIsIgnored) {
  ZoneList zones;
  ZoneClear(zones);
  ZoneAdd(zones, 9, 20, 1, 20, 10, "", "");
  SetActiveZones(&zones);
  LateKeys late{&mouse, {kEnter}};
  keys.SetRefill(Refill, &late);
  mouse.PushClick(10, 5);
  GotoRowCol(FieldRow, FieldCol);
  std::string text = "AB";
  EditCommand cmd = EditCommand::Char;
  InputField(text, 10, false, false, cmd, true);
  EXPECT_EQ(cmd, EditCommand::Enter);
  // InputField must put back the caller's own list, not just clear the pointer.
  EXPECT_EQ(ActiveZones(), &zones);
  // The list is a local, so the shared pointer is cleared before the list goes away.
  SetActiveZones(nullptr);
}

// The bar is one blank, six columns for the text and one more blank, which makes columns 20 to 27.
// Column 28 is checked to show where it ends, and the colour class must be back at 1 afterwards.
TEST_F(ConsoleTest, InputFieldDrawsABarInClassTwo) {
  GotoRowCol(5, 20);
  keys.Push(kEnter);
  std::string text = "HEY";
  EditCommand cmd = EditCommand::Char;
  InputField(text, 6, false, true, cmd, true);
  EXPECT_EQ(screen.RowText(5).substr(19, 9), " HEY     ");  // maxLen + 2 columns
  for (int c = 20; c <= 27; ++c) EXPECT_EQ(AttrAt(5, c), 0x1F) << c;
  EXPECT_EQ(AttrAt(5, 28), 0x07);
  EXPECT_EQ(CurrentColour().Class, 1);
}

// A scroll while the bar is drawn on row 24 would push the label up and away from its field. The
// markers in row 23 would be overwritten then, so they must all still be there. The label takes
// columns 1 to 5, the bar's blank column 6, and the text starts in 7.
TEST_F(ConsoleTest, BarOnTheLastPagingRowStaysWithItsLabel) {
  Prefill(23, '#');
  GotoRowCol(24, 1);
  PutString("Name:");
  keys.PushText("ok\r");
  std::string text;
  EditCommand cmd = EditCommand::Char;
  InputField(text, 4, false, true, cmd, true);
  EXPECT_EQ(text, "ok");
  EXPECT_EQ(Row(24), "Name: ok");
  EXPECT_EQ(Row(23), std::string(80, '#'));
}

// The column comes before the row in this call: column 5, row 6. Afterwards the row is blank from
// the label's column on, while the four markers to its left remain.
TEST_F(ConsoleTest, LabelledInputClearsItsRowAfterwards) {
  Prefill(6, '#');
  keys.PushText("zed\r");
  std::string text;
  EditCommand cmd = EditCommand::Char;
  LabelledInput(5, 6, "Search for:", text, 20, true, false, cmd, true);
  EXPECT_EQ(text, "ZED");
  EXPECT_EQ(screen.RowText(6).substr(0, 4), "####");
  EXPECT_EQ(Row(6), "####");
}

// The old value is neither shown nor kept: only the typed letters count, turned into capitals, and
// the row holds one dot for each.
TEST_F(ConsoleTest, MaskedInputStartsEmptyAndShowsDots) {
  GotoRowCol(7, 1);
  keys.PushText("abc\r");
  std::string text = "old";
  MaskedInput(text, 8, true);
  EXPECT_EQ(text, "ABC");
  EXPECT_EQ(Row(7), "...");
  EXPECT_EQ(AttrAt(7, 1), TestColours[10]);
}

// One call of InputNumber. typed carries its own Enter keys, one for each attempt, so a value that
// is refused needs a second entry behind it.
struct NumberCase {
  const char* name;
  // The limits apply to typed values only; an empty entry returns def without a range check.
  int32_t min, max, def;
  bool showDefault, hex;
  std::string typed;
  int32_t result;
  std::string shown;  // row 9 from column 1
};

// Text that is no number reads as 0, and the range then decides: "abc" gives 0, which is outside 1
// to 9, so the question is repeated, but "1-2" gives 0 within 0 to 9 and is accepted as it stands.
// In "150" and "42" the first is above 99 and is erased before the second is read. In hex, "1f" is
// 16 + 15 = 31.
TEST_F(ConsoleTest, InputNumberReadsUntilTheValueFits) {
  const NumberCase cases[] = {
      {"in range", 1, 99, 5, false, false, "42\r", 42, "42"},
      {"out of range is erased and asked again", 1, 99, 5, false, false, "150\r42\r", 42, "42"},
      {"empty gives the default", 1, 99, 5, false, false, "\r", 5, ""},
      {"empty gives the default even outside the range", 1, 99, 500, false, false, "\r", 500, ""},
      {"negative", -10, 10, 0, false, false, "-5\r", -5, "-5"},
      {"not a number reads 0", 1, 9, 5, false, false, "abc\r3\r", 3, "3"},
      {"stray minus reads 0", 0, 9, 5, false, false, "1-2\r", 0, "1-2"},
      {"first run of digits", 0, 999, 5, false, false, "x12y\r", 12, "X12Y"},
      {"double minus reads 0", 0, 5, 1, false, false, "--5\r", 0, "--5"},
      {"hex", 0, 65535, 0, false, true, "1f\r", 31, "1F"},
      {"hex default shown in a bar", 0, 65535, 0xAB, true, true, "\r", 0xAB, "     AB"},
      {"decimal default replaced by typing", 0, 100, 7, true, false, "12\r", 12, " 12"},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.name);
    keys.Clear();
    keys.PushText(c.typed);
    ClearScreen(25);
    GotoRowCol(9, 1);
    EXPECT_EQ(InputNumber(c.min, c.max, c.def, c.showDefault, c.hex, false), c.result);
    EXPECT_EQ(Row(9), c.shown);
    // Shows that every attempt was read; had the first value been accepted, the second would still
    // be waiting.
    EXPECT_EQ(keys.Pending(), 0);
  }
}

// A movement key closes the entry as Enter does and the digits typed so far count. The return
// value carries only the number, so LastEditCommand is how the caller learns which way to move.
TEST_F(ConsoleTest, InputNumberEndsOnMovementKeys) {
  keys.PushText("12");
  keys.PushExtended(ScanDown);
  GotoRowCol(9, 1);
  EXPECT_EQ(InputNumber(0, 99, 3, true, false, false), 12);
  EXPECT_EQ(LastEditCommand(), EditCommand::Down);
}

}  // namespace
