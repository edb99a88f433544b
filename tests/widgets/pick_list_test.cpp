// The pick list: layout, keys, clicks and the layout kept on a second run.
#include <vector>

#include "widget_fixture.h"
#include "widgets/pick_list.h"

namespace {

PickList Sample() {
  PickList list;
  list.Count = 4;
  list.Lines[0] = "Alpha";
  list.Lines[1] = "Bravo";
  list.Lines[2] = "Beta";
  list.Lines[3] = "Charlie";
  return list;
}

// Lines are laid out as "  " + text padded to 9: 11 columns from column 33.
constexpr int Top = 5;
constexpr int LineCol = 33;

class PickListTest : public WidgetTest {
 public:
  uint16_t Run(PickList& list, uint16_t choice) {
    GotoRowCol(Top, 1);
    RunPickList(list, choice);
    return choice;
  }
  bool Highlighted(int line) const { return AttrAt(Top + line, LineCol + 2) == BarAttr; }
};

TEST_F(PickListTest, LayoutCentredBelowTheCursorWithTheChoiceHighlighted) {
  PickList list = Sample();
  script.Key(kEnter);
  EXPECT_EQ(Run(list, 2), 2);
  EXPECT_EQ(Cols(6, 33, 43), "  Alpha    ");
  EXPECT_EQ(Cols(9, 33, 43), "  Charlie  ");
  EXPECT_EQ(Row(24), std::string(19, ' ') + "  Press ESC or Right Button to Exit");
  EXPECT_EQ(AttrAt(24, 22), PromptAttr);
  EXPECT_TRUE(Highlighted(2));
  EXPECT_FALSE(Highlighted(1));
  EXPECT_EQ(list.Width, 7);
}

struct PickCase {
  const char* name;
  uint16_t start;
  std::vector<KeyPair> keys;
  uint16_t result;
};

class PickKeysTest : public PickListTest, public ::testing::WithParamInterface<PickCase> {};

TEST_P(PickKeysTest, Chooses) {
  const PickCase& c = GetParam();
  PickList list = Sample();
  for (KeyPair k : c.keys) script.Key(k);
  EXPECT_EQ(Run(list, c.start), c.result);
  EXPECT_TRUE(script.Done());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PickKeysTest,
    ::testing::Values(PickCase{"UpOnFirstWrapsToLast", 1, {kUp, kEnter}, 4},
                      PickCase{"DownOnLastWrapsToFirst", 4, {kDown, kEnter}, 1},
                      PickCase{"UniqueLetterChoosesAtOnce", 1, {CharKey('c')}, 4},
                      // Two lines start with B: the letter moves between them,
                      // from the current line on, and Enter takes one.
                      PickCase{"SharedLetterMovesToTheNextLineWithIt", 4, {CharKey('b'), kEnter}, 2},
                      PickCase{"SharedLetterAgainMovesOn", 4, {CharKey('b'), CharKey('b'), kEnter}, 3},
                      PickCase{"SharedLetterWraps", 3, {CharKey('b'), kEnter}, 2},
                      PickCase{"UnknownLetterChangesNothing", 3, {CharKey('z'), kEnter}, 3},
                      PickCase{"SpaceAndBackspaceMove", 1, {CharKey(' '), CharKey(' '), kBackspace, kEnter}, 2},
                      PickCase{"EscCancels", 2, {kEsc}, 0},
                      PickCase{"F1Cancels", 2, {kF1}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PickListTest, TheWheelMovesTheBarAsUpAndDownDo) {
  struct Case {
    uint16_t start;
    std::vector<int> turns;
    uint16_t result;
  };
  const std::vector<Case> cases = {
      {1, {2}, 3},       // two steps down at once: two lines
      {1, {2, -1}, 2},   // and one back
      {1, {-1}, 4},      // up from the first wraps to the last
      {4, {1}, 1},       // down from the last wraps to the first
  };
  for (const Case& c : cases) {
    PickList list = Sample();
    // A wheel turned before the list was up scrolls nothing.
    mouse.PushWheel(7);
    for (int t : c.turns) script.Wheel(t);
    script.Key(kEnter);
    EXPECT_EQ(Run(list, c.start), c.result);
  }
}

TEST_F(PickListTest, EscapeUnhighlightsTheLastLine) {
  PickList list = Sample();
  script.Keys({kDown, kEsc});
  EXPECT_EQ(Run(list, 1), 0);
  EXPECT_FALSE(Highlighted(1));
  EXPECT_FALSE(Highlighted(2));
}

TEST_F(PickListTest, ClicksTakeTheLineClicked) {
  PickList list = Sample();
  script.Click(Top + 3, LineCol + 4);  // "Beta", although "Bravo" has its key too
  EXPECT_EQ(Run(list, 1), 3);
  script.Click(Top + 4, LineCol + 1);
  EXPECT_EQ(Run(list, 1), 4);
  script.RightClick();
  EXPECT_EQ(Run(list, 1), 0);
  script.Click(24, 70);  // the bottom row
  EXPECT_EQ(Run(list, 1), 0);
  script.Click(Top + 1, 5).Key(kEnter);  // beside the lines: ignored
  EXPECT_EQ(Run(list, 3), 3);
}

// 25 presets and the manual line below the edit menu (cursor row 7) would
// run past row 23 and scroll the screen away. They stand in two columns on
// rows 8..20; Down walks the lines in order, from the foot of the first
// column to the head of the second, and a click there takes its line.
TEST_F(PickListTest, ALongListStandsInColumnsAboveTheExitLine) {
  PickList list;
  for (int k = 1; k <= 25; ++k) list.Lines[list.Count++] = std::string(1, char(64 + k)) + ". PRESET " + std::to_string(k);
  list.Lines[list.Count++] = "M. Manual Adjustment";
  script.Keys({kDown, kEnter});
  GotoRowCol(7, 1);
  uint16_t choice = 13;
  RunPickList(list, choice);
  EXPECT_EQ(choice, 14);
  for (int row = 8; row <= 20; ++row) EXPECT_NE(Row(row), "") << row;
  for (int row = 21; row <= 23; ++row) EXPECT_EQ(Row(row), "") << row;
  EXPECT_EQ(Row(24), std::string(19, ' ') + "  Press ESC or Right Button to Exit");
  const std::string first = Row(8), last = Row(20);
  EXPECT_NE(first.find("A. PRESET 1 "), std::string::npos) << first;
  EXPECT_NE(first.find("N. PRESET 14"), std::string::npos) << first;
  EXPECT_NE(last.find("M. PRESET 13"), std::string::npos) << last;
  EXPECT_NE(last.find("M. Manual Adjustment"), std::string::npos) << last;
  EXPECT_EQ(AttrAt(8, int(first.find("N. PRESET 14")) + 1), BarAttr);

  script.Click(20, int(last.find("M. Manual")) + 2);
  GotoRowCol(7, 1);
  RunPickList(list, choice);
  EXPECT_EQ(choice, 26);
}

TEST_F(PickListTest, SecondRunKeepsTheLayoutAndRestoresZones) {
  PickList list = Sample();
  ZoneList callers;
  ZoneAdd(callers, 7, 1, 1, 1, 10, "", "");
  SetActiveZones(&callers);
  script.Key(kEnter);
  Run(list, 1);
  std::string first = list.Lines[0];
  script.Key(kEnter);
  Run(list, 1);
  EXPECT_EQ(list.Lines[0], first);
  EXPECT_EQ(list.Lines[0], "  Alpha    ");
  EXPECT_EQ(ActiveZones(), &callers);
  EXPECT_EQ(callers.Count, 1);
}

}  // namespace
