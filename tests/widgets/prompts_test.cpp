// Choice menus, yes/no questions, Ask and the Enter pause.
#include <vector>

#include "widget_fixture.h"
#include "widgets/prompts.h"

namespace {

using AskFn = void (*)(char&);

// Each case gives its keys in the order the script hands them out and the capital letter expected,
// whatever the case of the key pressed.
struct AskCase {
  const char* name;
  AskFn ask;
  std::vector<KeyPair> keys;
  char answer;
};

class AskKeysTest : public WidgetTest, public ::testing::WithParamInterface<AskCase> {};

TEST_P(AskKeysTest, Answers) {
  const AskCase& c = GetParam();
  GotoRowCol(5, 1);
  for (KeyPair k : c.keys) script.Key(k);
  // No menu has '?' as a choice, so the Y expected for a plain Enter must come from the asking
  // function's own default and not from the caller's value.
  char answer = '?';
  c.ask(answer);
  EXPECT_EQ(answer, c.answer);
  // This proves that the ignored keys were really read: a menu that returned early would leave
  // steps in the script.
  EXPECT_TRUE(script.Done());
}

// Worked example for SpaceAndBackspaceMove: the bar starts on No, two spaces take it to Yes and
// then Quit, Backspace returns it to Yes, and Enter answers Y.
INSTANTIATE_TEST_SUITE_P(
    Menus, AskKeysTest,
    ::testing::Values(
        AskCase{"YesNoEnterTakesDefault", AskYesNo, {kEnter}, 'Y'},
        AskCase{"YesNoEscTakesLast", AskYesNo, {kEsc}, 'N'},
        AskCase{"YesNoQuitEscTakesQuit", AskYesNoQuit, {kEsc}, 'Q'},
        AskCase{"NoYesEscTakesYes", AskNoYes, {kEsc}, 'Y'},
        AskCase{"NoYesEnterTakesNo", AskNoYes, {kEnter}, 'N'},
        AskCase{"HotKeyLowerCase", AskYesNoQuit, {CharKey('q')}, 'Q'},
        AskCase{"RightThenEnter", AskYesNo, {kRight, kEnter}, 'N'},
        AskCase{"RightWrapsToFirst", AskYesNoQuit, {kRight, kRight, kRight, kEnter}, 'Y'},
        AskCase{"LeftWrapsToLast", AskYesNoQuit, {kLeft, kEnter}, 'Q'},
        AskCase{"SpaceAndBackspaceMove", AskNoYesQuit, {CharKey(' '), CharKey(' '), kBackspace, kEnter}, 'Y'},
        AskCase{"OtherKeysIgnored", AskYesNo, {CharKey('x'), kF1, kUp, CharKey('7'), kEnter}, 'Y'}),
    [](const auto& info) { return std::string(info.param.name); });

class PromptTest : public WidgetTest {};

TEST_F(PromptTest, MenuLineShowsBarOnDefaultAndHotKeysInColour) {
  GotoRowCol(5, 1);
  script.Key(kEnter);
  char answer = 0;
  AskYesNo(answer);
  EXPECT_EQ(Row(5), " Yes  No");
  // The bar covers the blanks around the word too: " Yes " fills columns 1 to 5 and " No " columns
  // 6 to 9, which puts the hot key N at column 7.
  for (int c = 1; c <= 5; ++c) EXPECT_EQ(AttrAt(5, c), BarAttr) << c;
  EXPECT_EQ(AttrAt(5, 7), HotAttr);
  EXPECT_EQ(AttrAt(5, 8), MenuAttr);
}

TEST_F(PromptTest, MovingTheBarRedrawsBothItems) {
  GotoRowCol(5, 1);
  script.Key(kRight).Key(kEnter);
  char answer = 0;
  AskYesNo(answer);
  EXPECT_EQ(answer, 'N');
  EXPECT_EQ(Row(5), " Yes  No");
  EXPECT_EQ(AttrAt(5, 2), HotAttr);   // Y of Yes back in the hot-key colour
  EXPECT_EQ(AttrAt(5, 3), MenuAttr);
  for (int c = 6; c <= 9; ++c) EXPECT_EQ(AttrAt(5, c), BarAttr) << c;
}

TEST_F(PromptTest, HotKeyTypedAheadAnswersWithoutDrawing) {
  GotoRowCol(5, 1);
  // Pushed straight into the keyboard, past the script, so the key is already waiting when the
  // menu starts.
  keys.PushChar('y');
  char answer = 0;
  AskYesNo(answer);
  EXPECT_EQ(answer, 'Y');
  EXPECT_EQ(Row(5), "");
}

TEST_F(PromptTest, OtherKeyTypedAheadIsPutBackAndIgnored) {
  GotoRowCol(5, 1);
  keys.PushChar('x');
  script.Key(kEnter);
  char answer = 0;
  AskYesNo(answer);
  EXPECT_EQ(answer, 'Y');
  EXPECT_EQ(Row(5), " Yes  No");
  EXPECT_EQ(TypeAheadCount(), 0);
}

// A hot key that arrives while the menu is being written stops the writing
// and is the answer.
TEST_F(PromptTest, HotKeyWhileDrawingStopsTheMenu) {
  struct Late {
    int looks = 0;
  } late;
  // This replaces the script's refill, so script steps would not be handed out in this test. The
  // lambda captures nothing, as it is passed as a plain function, and reaches its counter through
  // ctx.
  keys.SetRefill(
      [](ScriptedKeyboard& kb, void* ctx) {
        // The first look is the type-ahead test before drawing; the key
        // comes after it, while the items are written.
        if (++static_cast<Late*>(ctx)->looks == 2) kb.PushChar('n');
      },
      &late);
  GotoRowCol(5, 1);
  char answer = 0;
  AskYesNoQuit(answer);
  EXPECT_EQ(answer, 'N');
  EXPECT_EQ(Row(5), " Yes  (N)");
  // The menu must drop its hot keys even when it is cut short.
  EXPECT_EQ(HotKeys(), "");
}

TEST_F(PromptTest, ClickChoosesAnItemAndRightButtonTakesTheLast) {
  GotoRowCol(5, 1);
  // Column 8 is the "o" of No, so a click anywhere on the word counts, not just one on its hot
  // key.
  script.Click(5, 8);
  char answer = 0;
  AskYesNoQuit(answer);
  EXPECT_EQ(answer, 'N');
  script.RightClick();
  GotoRowCol(6, 1);
  AskYesNo(answer);
  EXPECT_EQ(answer, 'N');
  script.Click(12, 40).Key(kEnter);  // outside every item: ignored
  GotoRowCol(7, 1);
  AskNoYesQuit(answer);
  EXPECT_EQ(answer, 'N');
}

TEST_F(PromptTest, CustomListWithDefault) {
  ChoiceList list;
  AddChoice(list, MakeChoice("Marked"));
  AddChoice(list, MakeChoice("All"));
  AddChoice(list, MakeChoice("Quit"));
  GotoRowCol(20, 1);
  script.Key(kEnter);
  // Here the caller's value picks the default: M puts the bar on Marked, and Enter takes it.
  char answer = 'M';
  Ask(1, 20, 0, &list, "", "Validate which users?", answer, false);
  EXPECT_EQ(answer, 'M');
  EXPECT_EQ(list.Items[1].HotKey, 'A');  // filled in the caller's list
  // A custom list returns at once: the prompt and menu stay.
  EXPECT_EQ(Row(20), "Validate which users?  Marked  All  Quit");
  script.Key(CharKey('a'));
  // With Quit as the default, A can come only from the typed letter, matched without regard to
  // case. The list is used again with its hot keys already filled in.
  answer = 'Q';
  ChoiceMenu(list, answer, false);
  EXPECT_EQ(answer, 'A');
}

TEST_F(PromptTest, AskTidiesTheLine) {
  GotoRowCol(3, 1);
  PutString("keep");
  keys.PushChar('y');
  char answer = 0;
  Ask(10, 3, 10, nullptr, "YN", "Delete user?", answer, false);
  EXPECT_EQ(answer, 'Y');
  EXPECT_EQ(Row(3), "keep");  // cleared from column 10

  GotoRowCol(8, 1);
  keys.PushChar('n');
  Ask(0, 0, 0, nullptr, "NYQ", "Save?", answer, false);
  EXPECT_EQ(answer, 'N');
  EXPECT_EQ(Row(8), "Save?");  // prompt stays, then a new line
  EXPECT_EQ(CursorRow(), 9);
  EXPECT_EQ(CursorColumn(), 1);

  // No key is scripted for this call, so Ask must return without waiting, and the caller's Z comes
  // back unchanged.
  answer = 'Z';
  GotoRowCol(12, 1);
  Ask(0, 0, 0, nullptr, "XX", "Nothing ", answer, false);
  EXPECT_EQ(answer, 'Z');
  EXPECT_EQ(Row(12), "Nothing");
}

TEST_F(PromptTest, EmptyListEndsOnlyOnEnter) {
  ChoiceList list;
  // Esc, a letter and an arrow have no item to act on and are passed over. Enter then gives its
  // own code, 13, instead of the default Y.
  script.Keys({kEsc, CharKey('y'), kRight, kEnter});
  char answer = 'Y';
  GotoRowCol(4, 1);
  ChoiceMenu(list, answer, true);
  EXPECT_EQ(answer, 13);
  EXPECT_TRUE(script.Done());
}

TEST_F(PromptTest, AddChoiceStopsAtCapacity) {
  ChoiceList list;
  // Five additions beyond the capacity are dropped and the count stays at the limit.
  for (int i = 0; i < ChoiceListCapacity + 5; ++i) AddChoice(list, MakeChoice("Item"));
  EXPECT_EQ(list.Count, ChoiceListCapacity);
  ChoiceItem long_item = MakeChoice("A very long choice text");
  // The text is cut to its first 17 characters.
  EXPECT_STREQ(long_item.Text, "A very long choic");
}

TEST_F(PromptTest, PressEnterWaitsForEnterOnly) {
  GotoRowCol(10, 1);
  script.Text("xy").Key(kEnter);
  PressEnter();
  EXPECT_EQ(Row(10), "Press [ENTER]:");
  // Column 7 is the bracket in the normal colour and column 8 the E of ENTER in the prompt colour.
  EXPECT_EQ(AttrAt(10, 8), PromptAttr);
  EXPECT_EQ(AttrAt(10, 7), NormalAttr);
  EXPECT_EQ(CursorRow(), 11);
  EXPECT_TRUE(script.Done());
}

TEST_F(PromptTest, WaitForEnterEndsOnAClickAndLeavesItPending) {
  GotoRowCol(10, 1);
  script.Click(3, 4, MouseRightButton);
  WaitForEnter(true, false);
  // A click ends the wait without a new line, while the key further down moves the cursor to row
  // 11.
  EXPECT_EQ(CursorRow(), 10);
  // The event must still be there to be taken, so the test stops here if it is not.
  ASSERT_TRUE(MousePoll());
  MouseEvent ev{};
  TakeMouseEvent(ev);
  EXPECT_EQ(ev.Row, 3);
  EXPECT_EQ(ev.Column, 4);
  EXPECT_EQ(ev.Button, 2);

  script.Key(CharKey('x'));
  WaitForEnter(false, true);  // any key
  EXPECT_EQ(CursorRow(), 11);
}

}  // namespace
