// The list browser on a list of 40 names in rows 6..23.
#include <string>
#include <vector>

#include "widget_fixture.h"
#include "widgets/list_browser.h"

namespace {

// Shared state behind the browser's callbacks: d.Context points here, and Format, Mark and
// IsMarked cast it back. Item numbers start at 1 while the vectors start at 0, hence the item - 1
// in each access. The call log and the formatted counter let a test tell a redrawn row from one
// that was scrolled or left alone.
struct Items {
  std::vector<std::string> names;
  std::vector<bool> marks;
  std::vector<std::pair<int, int>> markCalls;  // item, operation
  int formatted = 0;
};

std::string Format(void* ctx, int item) {
  auto* it = static_cast<Items*>(ctx);
  ++it->formatted;
  return it->names[item - 1];
}

void Mark(void* ctx, int item, int op) {
  auto* it = static_cast<Items*>(ctx);
  // Logged before the range check, so a call for an item that does not exist still shows up in
  // markCalls; the empty list test depends on this.
  it->markCalls.emplace_back(item, op);
  int n = int(it->names.size());
  if (op == MarkAllItems || op == UnmarkAllItems) {
    for (int i = 0; i < n; ++i) it->marks[i] = op == MarkAllItems;
    return;
  }
  // The mark-all operations returned above, so only single-item operations need a valid item
  // number.
  if (item < 1 || item > n) return;
  if (op == ToggleMark) it->marks[item - 1] = !it->marks[item - 1];
  if (op == MarkItem) it->marks[item - 1] = true;
  if (op == UnmarkItem) it->marks[item - 1] = false;
}

// No range check here, unlike in Mark: item must lie between 1 and the number of names.
bool IsMarked(void* ctx, int item) { return static_cast<Items*>(ctx)->marks[item - 1]; }

// The three special names serve the search and highlight tests. Two begin with "JO", so only the
// third letter tells them apart, and "SMI" occurs in item 5 alone. The zero padding gives the
// other names equal length up to 99.
std::string NameOf(int i) {
  switch (i) {
    case 5: return "JOHN SMITH";
    case 7: return "JOAN BAKER";
    case 30: return "SAM JONES";
    default: return "USER " + std::string(i < 10 ? "0" : "") + std::to_string(i);
  }
}

class ListBrowserTest : public WidgetTest {
 protected:
  // Rows 6 to 23 make a window of 18 items, so with 40 items the last page starts at 40 - 18 + 1 =
  // 23. That number recurs in the expectations below.
  void SetUp() override {
    WidgetTest::SetUp();
    SetCount(40);
    d.Header = " Name                 Access";
    d.FirstRow = 6;
    d.LastRow = 23;
    d.Formatter = Format;
    d.MarkHandler = Mark;
    d.IsMarked = IsMarked;
    d.Context = &items;
    d.MarkAllKey = 'M';
    d.UnmarkAllKey = 'U';
    // With Char in the exit set a letter ends browsing; without it letters search the list, which
    // is why the search tests rebuild the set.
    d.ExitSet.Add(EditCommand::Char);
    d.ExitSet.Add(EditCommand::Enter);
    d.Zones = &zones;
  }
  // Replaces the names and clears every mark, but leaves CurrentItem and TopItem in the descriptor
  // as they are.
  void SetCount(int n) {
    items.names.clear();
    for (int i = 1; i <= n; ++i) items.names.push_back(NameOf(i));
    items.marks.assign(size_t(n), false);
    d.ItemCount = int16_t(n);
  }
  // The command code that ended browsing.
  uint8_t Run(int mode = BrowseDrawAll) { return uint8_t(Browse(d, mode)); }
  // The row of an item text after the mark column.
  std::string ItemRow(int row) const { return Row(row).substr(std::min<size_t>(1, Row(row).size())); }

  Items items;
  ListDescriptor d;
  ZoneList zones;
};

TEST_F(ListBrowserTest, FrameHeaderRowsAndBottomLine) {
  script.Key(kEsc);
  EXPECT_EQ(Run(), 40);
  std::string header = screen.RowText(5);
  EXPECT_EQ(header.substr(0, 64), std::string(" Name                 Access") + std::string(36, ' '));
  // The literal is split after \xB3 because the F of "First" is a hex digit and would otherwise be
  // read as part of the escape. The header text fills columns 1 to 64, so these labels take the
  // last 16.
  EXPECT_EQ(header.substr(64), "\xB3" "First" "\xB3" "PgUp" "\xB3" " \x18  ");
  EXPECT_EQ(ItemRow(6), "USER 01");
  EXPECT_EQ(ItemRow(23), "USER 18");
  std::string bottom = screen.RowText(24);
  EXPECT_EQ(bottom, std::string(27, ' ') + "Press ESC or Right Button to Exit     \xB3" "Last" "\xB3" "PgDn" "\xB3" " \x19  ");
  for (int c = 1; c <= 80; ++c) {
    ASSERT_EQ(AttrAt(5, c), BarAttr) << c;
    ASSERT_EQ(AttrAt(24, c), BarAttr) << c;
  }
  EXPECT_EQ(AttrAt(6, 2), NormalAttr);
  EXPECT_TRUE(d.ZonesRegistered);
}

// With the mouse switched off the header and bottom lines end in column 79
// and take a line end.
TEST_F(ListBrowserTest, LinesWithoutTheMouseBlank) {
  // The setting is reached by byte offset, so this line depends on the layout of the configuration
  // object.
  reinterpret_cast<uint8_t*>(&TheConfig())[690] = 1;
  script.Key(kEsc);
  Run();
  EXPECT_EQ(AttrAt(5, 79), BarAttr);
  EXPECT_EQ(AttrAt(5, 80), NormalAttr);
  EXPECT_EQ(AttrAt(24, 80), NormalAttr);
}

TEST_F(ListBrowserTest, LettersSelectWhenTheyDoNotEndBrowsing) {
  d.ExitSet = CommandSet{};
  d.ExitSet.Add(EditCommand::Enter);
  script.Key(kEsc);
  Run();
  // These are the 27 columns that stay blank in the frame test, where letters end browsing.
  EXPECT_EQ(Row(24).substr(0, 27), "       A-Z Select Item     ");
}

TEST_F(ListBrowserTest, DownAtTheLastRowScrollsOneLine) {
  script.Key(kEsc);
  Run(BrowseDrawAll);
  // With item 1 on top, item 18 sits in row 23, the last of the window, so one Down has to scroll.
  d.CurrentItem = 18;
  // Clears the count left by the full draw, so that only rows formatted during the scroll are
  // counted.
  items.formatted = 0;
  script.Key(kDown).Key(kEsc);
  Run(BrowseNoDraw);
  EXPECT_EQ(d.TopItem, 2);
  EXPECT_EQ(d.CurrentItem, 19);
  EXPECT_EQ(ItemRow(6), "USER 02");
  EXPECT_EQ(ItemRow(23), "USER 19");
  EXPECT_EQ(items.formatted, 1);  // one row drawn, the rest scrolled
  EXPECT_EQ(CursorRow(), 23);
  EXPECT_EQ(CursorColumn(), 1);
}

struct MoveCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  int top, current;
  std::vector<KeyPair> keys;
  int topAfter, currentAfter;
};

class ListMoveTest : public ListBrowserTest, public ::testing::WithParamInterface<MoveCase> {};

// Starts from a given window without drawing it, so only the item numbers and the cursor row are
// checked, not the text. For top 23 and current 40 the cursor belongs in row 6 + 40 - 23 = 23.
TEST_P(ListMoveTest, Moves) {
  const MoveCase& c = GetParam();
  d.TopItem = int16_t(c.top);
  d.CurrentItem = int16_t(c.current);
  for (KeyPair k : c.keys) script.Key(k);
  script.Key(kEsc);
  EXPECT_EQ(Run(BrowseNoDraw), 40);
  EXPECT_EQ(d.TopItem, c.topAfter);
  EXPECT_EQ(d.CurrentItem, c.currentAfter);
  EXPECT_EQ(CursorRow(), 6 + c.currentAfter - c.topAfter);
}

// Paging moves the top by 18 and clamps it: 1 goes to 19, then to 23 rather than 37. A current
// item that falls outside the new window lands on its top row, even when paging up: from top 5 and
// current 22 the result is 1 and 1, not 18.
INSTANTIATE_TEST_SUITE_P(
    Keys, ListMoveTest,
    ::testing::Values(MoveCase{"PgDnFromTop", 1, 5, {kPgDn}, 19, 19},
                      MoveCase{"PgDnTwiceStopsAtLastPage", 1, 5, {kPgDn, kPgDn}, 23, 23},
                      MoveCase{"PgDnKeepsAVisibleCurrent", 1, 18, {kPgDn}, 19, 19},
                      MoveCase{"PgUpToFirstPage", 5, 22, {kPgUp}, 1, 1},
                      MoveCase{"PgUpKeepsCurrentInWindow", 10, 12, {kPgUp}, 1, 12},
                      MoveCase{"UpAtTopScrollsDown", 10, 10, {kUp}, 9, 9},
                      MoveCase{"UpAtFirstItemStays", 1, 1, {kUp}, 1, 1},
                      MoveCase{"DownAtLastItemStays", 23, 40, {kDown}, 23, 40},
                      MoveCase{"EndGoesToLastPage", 1, 3, {kEnd}, 23, 40},
                      MoveCase{"HomeGoesToFirst", 19, 30, {kHome}, 1, 1},
                      MoveCase{"CtrlPgUpIsTop", 19, 30, {ExtendedKey(ScanCtrlPgUp)}, 1, 1},
                      MoveCase{"CtrlPgDnIsBottom", 1, 1, {ExtendedKey(ScanCtrlPgDn)}, 23, 40}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListBrowserTest, TheWheelScrollsTheWindowAndKeepsTheCurrentItemInIt) {
  struct Case {
    int top, current;
    std::vector<int> turns;
    int topAfter, currentAfter;
  };
  const std::vector<Case> cases = {
      {1, 1, {3}, 4, 4},       // down: the current item is pushed along
      {1, 10, {3}, 4, 10},     // it stays where it is while it is in the window
      {1, 1, {3, -1}, 3, 4},   // up again: the window moves, the item stays
      {1, 5, {-2}, 1, 5},      // nothing above the first item
      {10, 27, {-2}, 8, 25},   // up: the item is pulled back into the window
  };
  for (const Case& c : cases) {
    // The full draw must put this item on the top row, even if it was already visible: the last
    // case starts with top 1 left by the case before and needs 10. The real current item is set
    // only after that draw.
    d.CurrentItem = c.top;
    script.Key(kEsc);
    Run(BrowseDrawAll);
    ASSERT_EQ(d.TopItem, c.top);
    d.CurrentItem = c.current;
    // Turned over another screen, before the list was up: no scroll.
    mouse.PushWheel(5);
    // One unit is one line, positive downwards. Turns of 3 and -1 from top 1 give top 4, which
    // pushes the current item to 4, then top 3 with the window 3 to 20, where 4 may stay.
    for (int t : c.turns) script.Wheel(t);
    script.Key(kEsc);
    Run(BrowseNoDraw);
    EXPECT_EQ(d.TopItem, c.topAfter) << c.top << "," << c.current;
    EXPECT_EQ(d.CurrentItem, c.currentAfter) << c.top << "," << c.current;
    EXPECT_EQ(ItemRow(6), NameOf(d.TopItem));
    EXPECT_EQ(CursorRow(), 6 + d.CurrentItem - d.TopItem);
  }
}

TEST_F(ListBrowserTest, SpaceTogglesAndMovesDownButNotPastTheLast) {
  d.TopItem = 23;
  d.CurrentItem = 39;
  // The first Space marks item 39 and moves to 40; the second marks 40 and has nowhere to go. Item
  // 39 is in row 6 + 39 - 23 = 22.
  script.Keys({CharKey(' '), CharKey(' '), kEsc});
  EXPECT_EQ(Run(), 40);  // Space never ends browsing, even with 0 in the exit set
  EXPECT_TRUE(items.marks[38]);
  EXPECT_TRUE(items.marks[39]);
  EXPECT_EQ(d.CurrentItem, 40);
  EXPECT_EQ(CharAt(22, 1), '*');
  EXPECT_EQ(AttrAt(22, 1), HotAttr);
  EXPECT_EQ(CharAt(23, 1), '*');
  script.Keys({CharKey(' '), kEsc});
  Run(BrowseNoDraw);
  EXPECT_FALSE(items.marks[39]);
  EXPECT_EQ(CharAt(23, 1), ' ');
  EXPECT_EQ(d.CurrentItem, 40);
}

TEST_F(ListBrowserTest, MarkAllAndUnmarkAllRedrawOnlyTheMarkColumn) {
  // Marked and unmarked alternate, so each key has to change what the one before it left. M and U
  // act as mark keys here although letters are in the exit set.
  const std::vector<std::pair<KeyPair, bool>> cases = {
      {CharKey('m'), true}, {CharKey('U'), false}, {kF4, true}, {kF5, false}, {CharKey('M'), true}};
  script.Key(kEsc);
  Run();
  for (const auto& [key, marked] : cases) {
    items.formatted = 0;
    script.Keys({key, kEsc});
    EXPECT_EQ(Run(BrowseNoDraw), 40);
    EXPECT_EQ(items.formatted, 0);
    EXPECT_EQ(items.marks[0], marked);
    EXPECT_EQ(items.marks[39], marked);
    EXPECT_EQ(CharAt(6, 1), marked ? '*' : ' ');
    EXPECT_EQ(CharAt(23, 1), marked ? '*' : ' ');
    // This text dates from the first draw, as Format was not called since.
    EXPECT_EQ(ItemRow(23), "USER 18");
  }
}

TEST_F(ListBrowserTest, ExitCodesAndResultKey) {
  struct Case {
    std::vector<KeyPair> keys;
    bool rightClick;
    uint8_t code;
    char result;
  };
  // Code and result key are separate numbers: Enter gives code 27 with character 13, Escape gives
  // code 40 with character 27. Letters arrive in upper case, and F3, not being in the exit set, is
  // passed over until the letter ends browsing.
  const std::vector<Case> cases = {{{CharKey('d')}, false, 0, 'D'},
                                   {{kEnter}, false, 27, 13},
                                   {{kEsc}, false, 40, 27},
                                   {{}, true, 40, 27},
                                   {{kF3, CharKey('a')}, false, 0, 'A'}};
  for (const Case& c : cases) {
    for (KeyPair k : c.keys) script.Key(k);
    if (c.rightClick) script.RightClick(12, 12);
    EXPECT_EQ(Run(), c.code);
    EXPECT_EQ(d.ResultKey, c.result);
  }
}

TEST_F(ListBrowserTest, ClicksOnRows) {
  SetCount(5);
  // Row 12 is below "<End of Listing>" (row 11): ignored. Row 8 moves the
  // current item there; a click on the current row is Enter.
  script.Click(12, 20).Click(8, 20).Key(kEsc);
  EXPECT_EQ(Run(), 40);
  EXPECT_EQ(ItemRow(11).empty() ? Row(11) : Row(11), "<End of Listing>");
  EXPECT_EQ(d.CurrentItem, 3);
  // Item 3 in row 8 is current from the run before, so this single click counts as Enter.
  script.Click(8, 40);
  EXPECT_EQ(Run(BrowseNoDraw), 27);
  // Now a click on a row that is not current both moves there and ends browsing.
  d.SingleClickSelects = true;
  script.Click(6, 3);
  EXPECT_EQ(Run(BrowseNoDraw), 27);
  EXPECT_EQ(d.CurrentItem, 1);
}

TEST_F(ListBrowserTest, RowClickWithoutEnterInTheExitSetTogglesTheMark) {
  d.ExitSet = CommandSet{};
  d.ExitSet.Add(EditCommand::None);  // anything but Enter and letters
  // Row 9 holds item 9 - 6 + 1 = 4, whose mark is marks[3].
  script.Click(9, 10).Key(kEsc);
  Run();
  EXPECT_TRUE(items.marks[3]);
  EXPECT_EQ(d.CurrentItem, 5);  // moved on after the toggle
}

TEST_F(ListBrowserTest, FrameZones) {
  struct Case {
    int row, col;
    int top, current;
  };
  // Scroll down, scroll down, scroll up, Last, First, PgDn, PgUp.
  const std::vector<Case> cases = {{24, 78, 2, 2}, {24, 80, 3, 3}, {5, 77, 2, 3},
                                   {24, 68, 23, 40}, {5, 67, 1, 1}, {24, 73, 19, 19}, {5, 72, 1, 1}};
  script.Key(kEsc);
  Run();
  for (const Case& c : cases) {
    script.Click(c.row, c.col).Key(kEsc);
    Run(BrowseNoDraw);
    EXPECT_EQ(d.TopItem, c.top) << c.row << "," << c.col;
    EXPECT_EQ(d.CurrentItem, c.current) << c.row << "," << c.col;
    EXPECT_EQ(ItemRow(6), NameOf(d.TopItem));
  }
  script.Click(24, 30);  // the ESC hint
  EXPECT_EQ(Run(BrowseNoDraw), 40);
  // Taken after the zones were registered; the full draw that follows must not add them again.
  int count = zones.Count;
  script.Key(kEsc);
  Run();
  EXPECT_EQ(zones.Count, count);  // registered once
}

TEST_F(ListBrowserTest, CallerZonesOfTheCommandBar) {
  // The last argument is the key a click stands for, with ^M meaning Enter. The caller's zones go
  // in before browsing starts.
  ZoneAdd(zones, 68, 2, 1, 2, 14, "", "D");   // "<D> Delete"
  ZoneAdd(zones, 13, 2, 20, 2, 30, "", "^M"); // "<Enter> Edit"
  ZoneAdd(zones, 18, 2, 40, 2, 50, "", " ");  // "<Space> Mark"
  script.Click(2, 5);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(d.ResultKey, 'D');
  // Space does not end browsing, so one run takes both clicks: the first marks item 1, the second
  // leaves with Enter.
  script.Click(2, 45).Click(2, 25);
  EXPECT_EQ(Run(BrowseNoDraw), 27);
  EXPECT_TRUE(items.marks[0]);
}

TEST_F(ListBrowserTest, HighlightTextInColourClassSix) {
  d.HighlightText = "SMI";
  script.Key(kEsc);
  Run();
  EXPECT_EQ(ItemRow(10), "JOHN SMITH");
  // "JOHN " is columns 2-6, "SMI" 7-9.
  EXPECT_EQ(AttrAt(10, 6), NormalAttr);
  for (int c = 7; c <= 9; ++c) EXPECT_EQ(AttrAt(10, c), HighlightAttr) << c;
  EXPECT_EQ(AttrAt(10, 10), NormalAttr);
  // A row without the text keeps the normal colour in the same column.
  EXPECT_EQ(AttrAt(11, 7), NormalAttr);
}

TEST_F(ListBrowserTest, AzSelectWithOneSecondPrefix) {
  d.ExitSet = CommandSet{};
  d.ExitSet.Add(EditCommand::Enter);
  // j: JOHN SMITH (5); o: "JO" still JOHN; a: "JOA" JOAN BAKER (7);
  // two seconds later s starts again: SAM JONES (30), outside the window.
  script.Key(CharKey('j'));
  script.Key(CharKey('o')).Key(CharKey('a'));
  script.WaitMs(2000).Key(CharKey('s')).Key(kEnter);
  EXPECT_EQ(Run(), 27);
  EXPECT_EQ(d.CurrentItem, 30);
  // 23 is the highest top row possible, so item 30 shows in row 13 and not at the top of the
  // window.
  EXPECT_EQ(d.TopItem, 23);
  EXPECT_EQ(ItemRow(6 + 30 - 23), "SAM JONES");
  EXPECT_EQ(CursorRow(), 6 + 30 - 23);

  // Within the second "SA" would stay on SAM; a prefix that finds nothing
  // is dropped, so the next letter starts afresh.
  d.CurrentItem = 1;
  d.TopItem = 1;
  // "JX" matches nothing. Were it kept, the s would make "JXS" and miss SAM JONES as well.
  script.Keys({CharKey('j'), CharKey('x'), CharKey('s'), kEnter});
  Run();
  EXPECT_EQ(d.CurrentItem, 30);
}

TEST_F(ListBrowserTest, SearchFunctionReplacesTheBuiltInSearch) {
  d.ExitSet = CommandSet{};
  d.ExitSet.Add(EditCommand::Enter);
  // Receives the prefix in upper case and returns an item number, or 0 for no match. The start
  // arrives as 1, so "Q" leads to item 3.
  d.SearchFunction = [](void*, std::string_view prefix, int start) { return prefix == "Q" ? start + 2 : 0; };
  script.Keys({CharKey('q'), kEnter});
  Run();
  EXPECT_EQ(d.CurrentItem, 3);
}

TEST_F(ListBrowserTest, EmptyList) {
  SetCount(0);
  script.Keys({kDown, kPgDn, kEnd, CharKey(' '), kEsc});
  EXPECT_EQ(Run(), 40);
  EXPECT_EQ(Row(6), "<End of Listing>");
  EXPECT_EQ(Row(7), "");
  EXPECT_EQ(d.CurrentItem, 1);
  // Space reaches the mark handler with item 1 even when there are no items, so a handler has to
  // check the range itself.
  EXPECT_EQ(items.markCalls, (std::vector<std::pair<int, int>>{{1, ToggleMark}}));
}

TEST_F(ListBrowserTest, RedrawKeepsTheRowsAboveTheList) {
  GotoRowCol(1, 44);
  PutString("Vantrelle Version 4.5, Jul 1995");
  script.Key(kEsc);
  Run();
  GotoRowCol(10, 1);
  PutString("garbage garbage garbage");
  // Browsing resumes without a draw, so only ^W can replace the garbage in row 10.
  script.Keys({CharKey(23), kEsc});  // ^W
  Run(BrowseNoDraw);
  EXPECT_EQ(ItemRow(10), "JOHN SMITH");
  EXPECT_EQ(Row(1), std::string(43, ' ') + "Vantrelle Version 4.5, Jul 1995");
}

}  // namespace
