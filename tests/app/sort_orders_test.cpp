#include "app/sort_orders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>

#include "app_test_util.h"
#include "console/output.h"
#include "platform/screen.h"
#include "store/dates.h"

namespace {

using Names = std::vector<std::string>;

Names Sorted(MemoryUsers& m, int order, int slots = 0) {
  m.Install(slots);
  QuickSortSelection(order);
  return m.ListedNames();
}

TEST(SortOrders, TextOrder) {
  EXPECT_EQ(CompareTextOrder("ADAMS", "adams"), 2);
  EXPECT_EQ(CompareTextOrder("ADAM", "ADAMS"), 1);
  EXPECT_EQ(CompareTextOrder("\x80XY", "AARON"), 1);  // above 127 sorts first
  EXPECT_EQ(CompareTextOrder("B", "A"), 3);
}

TEST(SortOrders, EachOrderWithItsTieBreak) {
  // Each case: three users whose order key is set by `set`, the expected
  // order of names. Ties fall back to the name.
  struct Case {
    int order;
    void (*set)(UserRecord&, int);
    Names expected;
  } cases[] = {
      {0, [](UserRecord&, int) {}, {"ANNA", "BERT", "CARL"}},
      {1, [](UserRecord& u, int i) { if (i != 2) u.Alias.Set(i == 0 ? "ZED" : "ACE"); }, {"CARL", "BERT", "ANNA"}},
      {2, [](UserRecord& u, int i) { u.Calls = i == 0 ? 50 : 7; }, {"BERT", "CARL", "ANNA"}},
      {3, [](UserRecord& u, int i) { u.AccessLevel = int16_t(30 - i * 10); }, {"CARL", "BERT", "ANNA"}},
      {4, [](UserRecord& u, int i) { u.FileLevel = int16_t(i == 1 ? -5 : 9); }, {"BERT", "ANNA", "CARL"}},
      {5, [](UserRecord& u, int i) { u.FirstCall = i == 2 ? Date3{0, 0, 0} : Date3{uint8_t(100 - i), 1, 1}; },
       {"CARL", "BERT", "ANNA"}},
      {6, [](UserRecord& u, int i) { u.LastCall = Date3{126, uint8_t(3 - i), 1}; }, {"CARL", "BERT", "ANNA"}},
      {7, [](UserRecord& u, int i) { u.Location.Set(i == 0 ? "zurich" : "Bonn"); }, {"BERT", "CARL", "ANNA"}},
      {8, [](UserRecord& u, int i) { if (i != 0) u.NetAddress.Set(i == 1 ? "2:10/1" : "1:10/1"); },
       {"CARL", "BERT", "ANNA"}},
      {9, [](UserRecord& u, int i) { u.Uploads = 100 - i; }, {"CARL", "BERT", "ANNA"}},
      {10, [](UserRecord& u, int i) { u.Downloads = i == 1 ? 1 : 0; }, {"ANNA", "CARL", "BERT"}},
      // Ratio largest first: 500/0 = 500 before 900/3 = 300; equal ratios by uploads.
      {11, [](UserRecord& u, int i) {
         const int32_t d[3] = {900, 500, 40}, up[3] = {3, 0, 20};
         u.Downloads = d[i];
         u.Uploads = up[i];
       }, {"BERT", "ANNA", "CARL"}},
      {12, [](UserRecord& u, int i) { u.DailyLimit = int16_t(60 - i); }, {"CARL", "BERT", "ANNA"}},
      {13, [](UserRecord& u, int i) { u.SessionLimit = int16_t(i == 0 ? 5 : 30); }, {"ANNA", "BERT", "CARL"}},
      {14, [](UserRecord& u, int i) { u.Expiration = i == 1 ? Date3{0, 0, 0} : Date3{uint8_t(130 - i), 1, 1}; },
       {"BERT", "CARL", "ANNA"}},
      {15, [](UserRecord& u, int i) { u.SecurityAttrib = Attribs(i == 0 ? "ABC" : i == 1 ? "X" : "DE"); },
       {"BERT", "CARL", "ANNA"}},
  };
  for (const Case& c : cases) {
    MemoryUsers m;
    const char* names[3] = {"ANNA", "BERT", "CARL"};
    // Stored in reverse so that an order that does nothing shows.
    for (int i = 2; i >= 0; --i) {
      m.records.push_back(MakeUser(names[i]));
      c.set(m.records.back(), i);
    }
    EXPECT_EQ(Sorted(m, c.order), c.expected) << SortOrderNames[c.order];
  }
}

TEST(SortOrders, RatioEdgeCasesAndNetAddrEmptiesByName) {
  MemoryUsers m;
  m.records = {MakeUser("R20"), MakeUser("R10"), MakeUser("NOUP")};
  m.records[0].Downloads = 40, m.records[0].Uploads = 20;
  m.records[1].Downloads = 20, m.records[1].Uploads = 10;
  m.records[2].Downloads = 500;
  EXPECT_EQ(Sorted(m, 11), (Names{"NOUP", "R10", "R20"}));

  MemoryUsers n;
  n.records = {MakeUser("ZOE"), MakeUser("AL"), MakeUser("MAX")};
  n.records[2].NetAddress.Set("1:1/1");
  EXPECT_EQ(Sorted(n, 8), (Names{"MAX", "AL", "ZOE"}));
}

// A random list sorted by every order through a small cache (promotion on)
// comes out in the order the comparison defines, and keeps its marks.
TEST(SortOrders, SmallCacheAgreesWithFullSort) {
  std::mt19937 rng(7);
  MemoryUsers m;
  for (int i = 0; i < 300; ++i) {
    UserRecord u = MakeUser("U" + std::to_string(rng() % 1000) + "X" + std::to_string(i));
    u.Calls = int32_t(rng() % 20);
    u.AccessLevel = int16_t(rng() % 5);
    u.Uploads = int32_t(rng() % 4);
    u.Downloads = int32_t(rng() % 8);
    u.Location.Set(std::string(1, char('a' + rng() % 3)));
    if (rng() % 2) u.NetAddress.Set(std::to_string(rng() % 3));
    u.Expiration = rng() % 3 ? Date3{uint8_t(90 + rng() % 40), 1, 1} : Date3{0, 0, 0};
    m.records.push_back(u);
  }
  for (int order = 0; order <= 15; ++order) {
    m.Install(8);
    SelectionMark(Selection(), 5, 0);
    const uint16_t markedRec = SelectionRecNo(Selection(), 5);
    QuickSortSelection(order);
    std::vector<UserRecord> expect;
    for (int32_t i = 1; i <= Selection().Count; ++i) expect.push_back(m.records[SelectionRecNo(Selection(), i) - 1]);
    for (size_t i = 1; i < expect.size(); ++i)
      ASSERT_NE(CompareUsers(order, expect[i - 1], expect[i]), 3) << SortOrderNames[order] << " at " << i;
    int32_t marks = 0;
    for (int32_t i = 1; i <= Selection().Count; ++i)
      if (SelectionIsMarked(Selection(), i)) {
        ++marks;
        EXPECT_EQ(SelectionRecNo(Selection(), i), markedRec);
      }
    EXPECT_EQ(marks, 1);
  }
}

// The key sort against the comparison sort, for every order, on a large
// random list full of ties: names that differ only in case or not at all,
// characters above 127, empty and prefix texts, equal ratios from different
// figures, negative numbers, dates before 1987 and none. Equal answers to
// every comparison give the same exchanges, so the two lists must be the
// same entry for entry (record, mark and listed name), ties included.
TEST(SortOrders, KeySortEqualsTheComparisonSortForEveryOrder) {
  std::mt19937 rng(1995);
  auto pick = [&](std::initializer_list<const char*> v) { return std::string(v.begin()[rng() % v.size()]); };
  MemoryUsers m;
  for (int i = 0; i < 6000; ++i) {
    // Names past 16 characters that differ late, and a character 128 at the
    // end (the same byte as the end of a shorter name in a folded prefix).
    UserRecord u = MakeUser(pick({"ADAMS", "adams", "Adam", "ADAM", "ADAM\x80", "\x80ZED", "\xE1LAN", "ZOE", "zoe b",
                                  "B", "LONGNAME ABCDEFGH X", "longname abcdefgh y", "LONGNAME ABCDEFGH"}) +
                            (rng() % 3 ? "" : std::to_string(rng() % 40)));
    if (rng() % 2) u.Alias.Set(pick({"", "ace", "ACE", "a", "\x9A" "ber", "zz", "SIXTEEN LETTERS!", "sixteen letters!?"}));
    u.Calls = int32_t(rng() % 6) - 2;
    u.AccessLevel = int16_t(int(rng() % 5) - 2);
    u.FileLevel = int16_t(rng() % 3);
    u.FirstCall = pick({"x", "y", "z"}) == "x" ? Date3{0, 0, 0} : Date3{uint8_t(85 + rng() % 4), 1, 1};
    u.LastCall = Date3{uint8_t(rng() % 2 ? 126 : 99), uint8_t(1 + rng() % 2), 1};
    u.Location.Set(pick({"", "Bonn", "bonn", "BONNE", "\xFFlm"}));
    u.NetAddress.Set(pick({"", "", "1:1/1", "2:1/1", "1:1/10"}));
    const int32_t up[] = {0, 0, 1, 2, 4, -3}, down[] = {0, 2, 4, 8, 500, -6};
    u.Uploads = up[rng() % 6];
    u.Downloads = down[rng() % 6];
    u.DailyLimit = int16_t(rng() % 3 * 30);
    u.SessionLimit = int16_t(int(rng() % 3) - 1);
    u.Expiration = rng() % 3 ? Date3{uint8_t(120 + rng() % 3), 6, 1} : Date3{0, 0, 0};
    u.SecurityAttrib = Attribs(pick({"", "A", "B", "AB", "X", "A-X"}));
    m.records.push_back(u);
  }
  auto listed = [] {
    std::vector<std::tuple<uint16_t, bool, std::string>> v;
    for (int32_t i = 1; i <= Selection().Count; ++i)
      v.emplace_back(SelectionRecNo(Selection(), i), SelectionIsMarked(Selection(), i),
                     std::string(SelectionListedName(Selection(), i)));
    return v;
  };
  auto install = [&] {
    m.Install();
    SelectionClear(Selection());
    for (uint16_t r = 1; r <= m.records.size(); ++r) SelectionAppend(Selection(), r, m.records[r - 1u].Name.View());
    for (int32_t i = 1; i <= Selection().Count; i += 7) SelectionMark(Selection(), i, 0);
  };
  for (int order = 0; order < SortOrderCount; ++order) {
    install();
    ComparisonSortSelection(order);
    const auto expected = listed();
    install();
    QuickSortSelection(order);
    EXPECT_TRUE(listed() == expected) << SortOrderNames[order];
  }
}

TEST(SortOrders, NoSortAndOutOfRangeLeaveTheList) {
  MemoryUsers m;
  m.records = {MakeUser("C"), MakeUser("A"), MakeUser("B")};
  EXPECT_EQ(Sorted(m, 16), (Names{"C", "A", "B"}));
  EXPECT_EQ(Sorted(m, 200), (Names{"C", "A", "B"}));
}

// The message is on the terminal while the sort runs: the screen is pushed
// out after it is written, before the sort.
TEST(SortOrders, TheSortingMessageIsShownBeforeTheSort) {
  struct FlushWatch : FakeScreen {
    std::vector<std::string> shown;  // row 2 at each flush
    void Flush() override {
      FakeScreen::Flush();
      shown.push_back(RowTrimmed(2));
    }
  } screen;
  InstallScreen(&screen);
  MemoryUsers m;
  for (const char* n : {"CARL", "ANNA", "BERT"}) m.records.push_back(MakeUser(n));
  m.Install();
  GotoRowCol(2, 1);
  SortSelection(0);
  InstallScreen(nullptr);
  EXPECT_NE(std::find(screen.shown.begin(), screen.shown.end(), "Sorting 3 users..."), screen.shown.end());
  EXPECT_EQ(m.ListedNames(), (Names{"ANNA", "BERT", "CARL"}));
  EXPECT_EQ(screen.RowTrimmed(2), "");
}

}  // namespace
