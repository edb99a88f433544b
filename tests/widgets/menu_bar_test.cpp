// The menu bar: keys, clicks, paging buttons, and the click a page hands
// back to the bar.
#include <utility>
#include <vector>

#include "store/text.h"
#include "widget_fixture.h"
#include "widgets/form.h"
#include "widgets/list_browser.h"
#include "widgets/menu_bar.h"

namespace {

using Call = std::pair<int, int>;  // selected item, direction
constexpr int F = MenuForward;
constexpr int B = MenuBackward;

struct Recorder {
  std::vector<Call> calls;
  bool runForm = false;
  bool runList = false;
  PString<20> text{};
};

std::string ListRow(void*, int item) { return "ITEM " + std::to_string(item); }

void Record(MenuBarData& data) {
  auto* r = static_cast<Recorder*>(data.Context);
  r->calls.emplace_back(data.Selected, data.Direction);
  if (r->runList) {
    // A page that is a list.
    ListDescriptor list;
    list.Header = "Items";
    list.FirstRow = 9;
    list.LastRow = 20;
    list.ItemCount = 5;
    list.Formatter = ListRow;
    list.ExitSet.Add(EditCommand::Enter);
    ZoneList zones;
    list.Zones = &zones;
    Browse(list, BrowseDrawAll);
    return;
  }
  if (!r->runForm) return;
  // A page that is a form, as the account pages are.
  static const FieldDescriptor desc[] = {TextField("Location", 20, false)};
  FieldBinding bind[] = {Bind(r->text)};
  FormField fields[FormSlots];
  FormInit(fields, desc, 1);
  FormLoad(fields, bind, 1);
  GotoRowCol(8, 1);
  FormEdit(fields);
  FormStore(fields, bind, 1);
}

MenuBarData AccountBar(Recorder& r) {
  MenuBarData data;
  const char* texts[] = {"Info", "Preferences", "Access", "Qwkmail", "aDjust", "Validate"};
  for (const char* t : texts) data.Items[data.Count++] = MakeChoice(t);
  data.Items[4].HotKey = 'D';
  data.Context = &r;
  return data;
}

constexpr int BarRow = 6;

class MenuBarTest : public WidgetTest {
 protected:
  void Run(MenuBarData& data, bool paging) {
    GotoRowCol(BarRow, 1);
    RunMenuBar(data, Record, paging);
  }
};

struct BarCase {
  const char* name;
  std::vector<KeyPair> keys;
  std::vector<Call> calls;
  int selected;
};

class MenuBarKeysTest : public MenuBarTest, public ::testing::WithParamInterface<BarCase> {};

TEST_P(MenuBarKeysTest, CallsPages) {
  const BarCase& c = GetParam();
  Recorder r;
  MenuBarData data = AccountBar(r);
  for (KeyPair k : c.keys) script.Key(k);
  Run(data, false);
  EXPECT_EQ(r.calls, c.calls);
  EXPECT_EQ(data.Selected, c.selected);
  EXPECT_TRUE(script.Done());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, MenuBarKeysTest,
    ::testing::Values(
        BarCase{"EscAtOnce", {kEsc}, {{1, F}}, 1},
        BarCase{"RightEnter", {kRight, kEnter, kEsc}, {{1, F}, {2, F}}, 2},
        BarCase{"HotKey", {CharKey('a'), kEsc}, {{1, F}, {3, F}}, 3},
        BarCase{"PIsPrevPageNotPreferences", {CharKey('p'), kEsc}, {{1, F}, {1, B}}, 1},
        BarCase{"PagingKeys", {CharKey('n'), CharKey('<'), CharKey('>'), kPgUp, kPgDn, kEsc},
                {{1, F}, {1, F}, {1, B}, {1, F}, {1, B}, {1, F}}, 1},
        BarCase{"LeftWrapsToLast", {kLeft, kEnter, kEsc}, {{1, F}, {6, F}}, 6},
        BarCase{"RightWrapsToFirst", {CharKey('v'), kRight, kEnter, kEsc}, {{1, F}, {6, F}, {1, F}}, 1},
        BarCase{"NextPageOpensTheHighlightedItem", {kRight, kRight, CharKey('N'), kEsc}, {{1, F}, {3, F}}, 3},
        BarCase{"SpaceMovesWithoutCalling", {CharKey(' '), CharKey(' '), kBackspace, kEsc}, {{1, F}}, 1},
        BarCase{"UnknownKeysIgnored", {CharKey('x'), kUp, kF3, kEsc}, {{1, F}}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MenuBarTest, DrawsMarkersHotKeysAndBottomLine) {
  Recorder r;
  MenuBarData data = AccountBar(r);
  data.Selected = 9;  // out of range: back to 1
  script.Keys({kRight, kEnter, kEsc});
  Run(data, false);
  EXPECT_EQ(Row(BarRow), "( )Info (\xFE)Preferences ( )Access ( )Qwkmail ( )aDjust ( )Validate");
  EXPECT_EQ(AttrAt(BarRow, 4), HotAttr);     // I of Info
  EXPECT_EQ(AttrAt(BarRow, 5), MenuAttr);
  EXPECT_EQ(AttrAt(BarRow, 49), HotAttr);    // D of aDjust
  EXPECT_EQ(AttrAt(BarRow, 48), MenuAttr);
  for (int c = 9; c <= 23; ++c) EXPECT_EQ(AttrAt(BarRow, c), BarAttr) << c;
  EXPECT_EQ(Row(24), std::string(19, ' ') + "  Press ESC or Right Button to Exit");
  EXPECT_EQ(AttrAt(24, 20), BarAttr);
}

TEST_F(MenuBarTest, SameHotKeyAlwaysReachesTheFirst) {
  Recorder r;
  MenuBarData data;
  data.Items[data.Count++] = MakeChoice("Alpha");
  data.Items[data.Count++] = MakeChoice("Able");
  data.Context = &r;
  script.Keys({kRight, CharKey('a'), kEsc});
  Run(data, false);
  EXPECT_EQ(r.calls, (std::vector<Call>{{1, F}, {1, F}}));
  script.Click(BarRow, 12).Key(kEsc);  // a click on "Able" reaches "Alpha" too
  Run(data, false);
  EXPECT_EQ(r.calls.back(), (Call{1, F}));
}

TEST_F(MenuBarTest, ClicksOnItemsAndTheBottomLine) {
  Recorder r;
  MenuBarData data = AccountBar(r);
  script.Click(BarRow, 28).Click(BarRow, 70).Click(24, 5);
  Run(data, false);
  EXPECT_EQ(r.calls, (std::vector<Call>{{1, F}, {3, F}}));
  script.Click(BarRow, 60).RightClick(15, 15);
  Run(data, false);
  EXPECT_EQ(r.calls.back(), (Call{6, F}));
}

TEST_F(MenuBarTest, PagingButtons) {
  Recorder r;
  MenuBarData data = AccountBar(r);
  data.Selected = 2;
  script.Click(24, 10).Click(24, 25).Key(CharKey('q')).Click(24, 40);
  Run(data, true);
  EXPECT_EQ(Cols(24, 8, 32), " Next Page     Prev Page ");
  EXPECT_EQ(Cols(24, 37, 73), "  Press ESC or Right Button to Exit  ");
  EXPECT_EQ(r.calls, (std::vector<Call>{{2, F}, {2, F}, {2, B}, {4, F}}));
}

// A click on another item of the bar while a page's form is open ends the
// form and opens the clicked item.
TEST_F(MenuBarTest, ClickOnTheBarEndsThePageFormAndOpensTheItem) {
  Recorder r;
  r.runForm = true;
  r.text.Set("Here");
  MenuBarData data = AccountBar(r);
  script.Text("Th").Click(BarRow, 28).Key(kEsc).Key(kEsc);
  Run(data, false);
  EXPECT_EQ(r.calls, (std::vector<Call>{{1, F}, {3, F}}));
  EXPECT_EQ(r.text.Str(), "Th");  // the edit before the click is kept
  EXPECT_EQ(ActiveZones(), nullptr);
}

// Only the click that ended a page goes back to the bar: a click on the
// form's restore button (row 24, where the bar's exit zone lies) followed by
// ESC ends the page alone.
TEST_F(MenuBarTest, EarlierClickInsideAPageIsNotHandedBack) {
  Recorder r;
  r.runForm = true;
  r.text.Set("Here");
  MenuBarData data = AccountBar(r);
  script.Text("X").Click(24, 50).Key(kEsc).Key(CharKey('v')).Key(kEsc).Key(kEsc);
  Run(data, false);
  EXPECT_EQ(r.calls, (std::vector<Call>{{1, F}, {6, F}}));
  EXPECT_EQ(r.text.Str(), "Here");
}

// The same for a page that is a list: a click that the list took (here one
// on row 24, where the bar's exit zone lies, and one on a row) before ESC
// is not acted on again by the bar.
TEST_F(MenuBarTest, EarlierClickInsideAListPageIsNotHandedBack) {
  Recorder r;
  r.runList = true;
  MenuBarData data = AccountBar(r);
  script.Click(11, 5).Click(24, 5).Key(kEsc).Key(CharKey('v')).Key(kEsc).Key(kEsc);
  Run(data, false);
  EXPECT_EQ(r.calls, (std::vector<Call>{{1, F}, {6, F}}));
  EXPECT_TRUE(script.Done());
}

TEST_F(MenuBarTest, RightClickInsideAPageEndsThePageAndTheBar) {
  Recorder r;
  r.runForm = true;
  MenuBarData data = AccountBar(r);
  script.RightClick(10, 30);
  Run(data, false);
  EXPECT_EQ(r.calls, (std::vector<Call>{{1, F}}));
}

}  // namespace
