/*
 * Checks which user records pass the view filter, how the access presets feed its Access Level
 * choice and the text for it, and how the selection list appends, marks, removes and recognises
 * its entries. Filter cases start from Filter() and a record from MakeUser, change one side or
 * both, and compare PassesFilter with the expected answer. Tests that edit the presets work on the
 * shared configuration behind TheConfig(), so they copy it first and put it back last. List tests
 * use a local SelectionList, reserved before the first append, or the shared Selection().
 */
#include <gtest/gtest.h>

#include "app/selection_list.h"
#include "app/sort_orders.h"
#include "app/view_options.h"
#include "app_test_util.h"
#include "store/config.h"

namespace {

// Base options for the filter cases. The last-call bound is moved far out so that it hides nobody
// unless a case lowers it again.
ViewOptions Filter() {
  ViewOptions o = DefaultViewOptions();
  o.LastCallBefore = FarFutureDate;  // what Set Filter puts in
  return o;
}

TEST(Filter, DefaultsPassTodaysAccounts) {
  UserRecord u = MakeUser("JOHN SMITH");
  // Years count from 1900: 126 is 2026, so this account expires in 2027.
  u.LastCall = Date3{126, 6, 1};
  u.Expiration = Date3{127, 1, 1};
  EXPECT_TRUE(PassesFilter(u, Filter()));
  // An all-zero expiration means none is set. It passes the default bounds, but the table below
  // shows a set ExpirationAfter refusing an account without a date.
  u.Expiration = Date3{0, 0, 0};
  EXPECT_TRUE(PassesFilter(u, Filter()));
  u.LastCall = Date3{0, 0, 0};  // never called
  EXPECT_TRUE(PassesFilter(u, Filter()));
}

TEST(Filter, EachCondition) {
  // Where the user lambda is empty, the case rests on what MakeUser fills in, such as a file level
  // below 11 and a last call no later than 1 May 2026. Changing those defaults changes what these
  // rows test.
  struct Case {
    const char* what;
    // An include set needs every one of its letters in the record: AC accepts ABC but refuses A.
    // For an exclude set one shared letter is enough to refuse, as B does for ABC. The search key
    // is matched with case in the name, but without case in the location and system type: SMI
    // finds Smithville, smi does not find SMITH.
    void (*filter)(ViewOptions&);
    // The record's HelpLevel runs opposite to the filter's choice: novice is 2 and expert 0.
    // HelpLevels is a choice number, not a bit mask: 1 to 3 pick novice, intermediate or expert,
    // and 4 to 6 pick the pairs. So choice 5, novice and expert, accepts level 0, while choice 4
    // refuses it.
    void (*user)(UserRecord&);
    bool passes;
  } cases[] = {
      {"msg level above max", [](ViewOptions& o) { o.MaxMsgLevel = 50; }, [](UserRecord& u) { u.AccessLevel = 51; }, false},
      {"msg level at max", [](ViewOptions& o) { o.MaxMsgLevel = 50; }, [](UserRecord& u) { u.AccessLevel = 50; }, true},
      {"negative level", [](ViewOptions&) {}, [](UserRecord& u) { u.AccessLevel = -1; }, false},
      {"min above max", [](ViewOptions& o) { o.MinMsgLevel = 20; o.MaxMsgLevel = 10; }, [](UserRecord& u) { u.AccessLevel = 15; }, false},
      {"file level below min", [](ViewOptions& o) { o.MinFileLevel = 11; }, [](UserRecord&) {}, false},
      {"include AC, user ABC", [](ViewOptions& o) { o.IncludeSec = Attribs("AC"); }, [](UserRecord& u) { u.SecurityAttrib = Attribs("ABC"); }, true},
      {"include AC, user A", [](ViewOptions& o) { o.IncludeSec = Attribs("AC"); }, [](UserRecord& u) { u.SecurityAttrib = Attribs("A"); }, false},
      {"exclude B, user ABC", [](ViewOptions& o) { o.ExcludeSec = Attribs("B"); }, [](UserRecord& u) { u.SecurityAttrib = Attribs("ABC"); }, false},
      {"include pref X", [](ViewOptions& o) { o.IncludePref = Attribs("X"); }, [](UserRecord& u) { u.PrefAttrib = Attribs("WX"); }, true},
      {"exclude pref W", [](ViewOptions& o) { o.ExcludePref = Attribs("W"); }, [](UserRecord& u) { u.PrefAttrib = Attribs("WX"); }, false},
      {"security set is not pref", [](ViewOptions& o) { o.ExcludePref = Attribs("A"); }, [](UserRecord& u) { u.SecurityAttrib = Attribs("A"); }, true},
      // A Maximum Calls of 65535 (the default and the word's largest value)
      // is no upper bound; any other maximum is one.
      {"calls 65536, max 65535", [](ViewOptions&) {}, [](UserRecord& u) { u.Calls = 65536; }, true},
      {"largest calls, max 65535", [](ViewOptions&) {}, [](UserRecord& u) { u.Calls = INT32_MAX; }, true},
      {"calls 65535, max 65535", [](ViewOptions&) {}, [](UserRecord& u) { u.Calls = 65535; }, true},
      {"calls 65536, max 65534", [](ViewOptions& o) { o.MaxCalls = 65534; }, [](UserRecord& u) { u.Calls = 65536; }, false},
      {"calls 65535, max 65534", [](ViewOptions& o) { o.MaxCalls = 65534; }, [](UserRecord& u) { u.Calls = 65535; }, false},
      {"calls 70000, min 65535", [](ViewOptions& o) { o.MinCalls = 65535; }, [](UserRecord& u) { u.Calls = 70000; }, true},
      {"calls 100, min above", [](ViewOptions& o) { o.MinCalls = 65535; }, [](UserRecord& u) { u.Calls = 100; }, false},
      {"calls below min", [](ViewOptions& o) { o.MinCalls = 5; }, [](UserRecord& u) { u.Calls = 4; }, false},
      {"negative calls", [](ViewOptions&) {}, [](UserRecord& u) { u.Calls = -1; }, false},
      {"last call after before", [](ViewOptions& o) { o.LastCallBefore = Date3{125, 12, 31}; }, [](UserRecord&) {}, false},
      {"last call on before", [](ViewOptions& o) { o.LastCallBefore = Date3{126, 5, 1}; }, [](UserRecord&) {}, true},
      {"last call before after", [](ViewOptions& o) { o.LastCallAfter = Date3{126, 5, 2}; }, [](UserRecord&) {}, false},
      {"old 1999 default hides 2026", [](ViewOptions& o) { o.LastCallBefore = Date3{99, 12, 31}; }, [](UserRecord&) {}, false},
      {"expiration after, none set", [](ViewOptions& o) { o.ExpirationAfter = Date3{100, 1, 1}; }, [](UserRecord&) {}, false},
      {"expiration after", [](ViewOptions& o) { o.ExpirationAfter = Date3{100, 1, 1}; }, [](UserRecord& u) { u.Expiration = Date3{110, 1, 1}; }, true},
      {"expiration before", [](ViewOptions& o) { o.ExpirationBefore = Date3{100, 1, 1}; }, [](UserRecord& u) { u.Expiration = Date3{110, 1, 1}; }, false},
      {"help novice", [](ViewOptions& o) { o.HelpLevels = 1; }, [](UserRecord& u) { u.HelpLevel = 2; }, true},
      {"help novice, expert user", [](ViewOptions& o) { o.HelpLevels = 1; }, [](UserRecord& u) { u.HelpLevel = 0; }, false},
      {"help intermediate", [](ViewOptions& o) { o.HelpLevels = 2; }, [](UserRecord& u) { u.HelpLevel = 1; }, true},
      {"help expert", [](ViewOptions& o) { o.HelpLevels = 3; }, [](UserRecord& u) { u.HelpLevel = 1; }, false},
      {"help novice+inter", [](ViewOptions& o) { o.HelpLevels = 4; }, [](UserRecord& u) { u.HelpLevel = 0; }, false},
      {"help novice+expert", [](ViewOptions& o) { o.HelpLevels = 5; }, [](UserRecord& u) { u.HelpLevel = 0; }, true},
      {"help inter+expert", [](ViewOptions& o) { o.HelpLevels = 6; }, [](UserRecord& u) { u.HelpLevel = 2; }, false},
      {"key in name", [](ViewOptions& o) { o.SearchKey.Set("SMI"); }, [](UserRecord&) {}, true},
      {"lower-case key, name", [](ViewOptions& o) { o.SearchKey.Set("smi"); }, [](UserRecord&) {}, false},
      {"key in location", [](ViewOptions& o) { o.SearchKey.Set("SMI"); }, [](UserRecord& u) { u.Name.Set("ANN"); u.Location.Set("Smithville"); }, true},
      {"key in system type", [](ViewOptions& o) { o.SearchKey.Set("amig"); }, [](UserRecord& u) { u.Name.Set("ANN"); u.SystemType.Set("Amiga"); }, true},
      {"key nowhere", [](ViewOptions& o) { o.SearchKey.Set("ZZ"); }, [](UserRecord&) {}, false},
  };
  // Options and record are built anew in each round, so no case inherits a change from the one
  // before.
  for (const Case& c : cases) {
    ViewOptions o = Filter();
    c.filter(o);
    UserRecord u = MakeUser("JOHN SMITH");
    c.user(u);
    EXPECT_EQ(PassesFilter(u, o), c.passes) << c.what;
  }
}

TEST(Filter, AccessLevelPresets) {
  SystemConfig& cfg = TheConfig();
  // The checks up to the restore are all EXPECT. A failing ASSERT would return early and leave the
  // edited presets in the shared configuration for later tests.
  const SystemConfig saved = cfg;
  // Only the names are cleared. They decide how far the range of presets reaches, so old profiles
  // left behind in higher slots play no part.
  for (int k = 1; k <= 25; ++k) Preset(cfg, k).Name.Set("");
  auto setPreset = [&](int k, const char* name, int16_t level) {
    ValidationPreset& p = Preset(cfg, k);
    p.Name.Set(name);
    // Starts from an empty profile so that fields not set here do not carry over from the loaded
    // configuration.
    p.Profile = AccessProfile{};
    p.Profile.AccessLevel = level;
    p.Profile.FileLevel = 10;
    p.Profile.DailyLimit = 60;
  };
  setPreset(1, "NEW", 5);
  setPreset(2, "", 20);  // unassigned inside the range still counts
  setPreset(3, "SYSOP", 30);

  UserRecord u = MakeUser("X");
  // Same file level and daily limit as setPreset gives, which leaves the access level to decide
  // the cases below.
  u.FileLevel = 10;
  u.DailyLimit = 60;
  ViewOptions o = Filter();
  // Choice 0 is All, 1 is None, and k + 1 picks preset k. None accepts a record that matches no
  // preset in the range: 31 passes, 20 and 30 do not. Level 30 passes choice 4 because that is
  // preset 3, and level 20 passes choice 3 through the nameless preset 2.
  struct Case {
    int16_t level;
    uint8_t choice;
    bool passes;
  } cases[] = {
      {20, 0, true}, {20, 1, false}, {30, 1, false}, {31, 1, true},
      {5, 2, true},  {5, 4, false},  {30, 4, true},  {20, 3, true},
  };
  for (const Case& c : cases) {
    u.AccessLevel = c.level;
    o.AccessChoice = c.choice;
    EXPECT_EQ(PassesFilter(u, o), c.passes) << c.level << " choice " << int(c.choice);
  }
  // The expiration is not compared; the ratio is.
  u.AccessLevel = 30;
  u.Expiration = Date3{120, 1, 1};
  o.AccessChoice = 4;
  EXPECT_TRUE(PassesFilter(u, o));
  // The record matched preset 3 a moment ago, so this one field is what turns the answer.
  u.Ratio = 1;
  EXPECT_FALSE(PassesFilter(u, o));
  // No preset assigned: None lets everyone through.
  for (int k = 1; k <= 25; ++k) Preset(cfg, k).Name.Set("");
  o.AccessChoice = 1;
  EXPECT_TRUE(PassesFilter(u, o));
  cfg = saved;
}

TEST(SelectionList, MarksAndRemove) {
  SelectionList l;
  SelectionReserve(l, 4);
  SelectionMark(l, 1, 3);  // empty list: nothing
  // Positions count from 1, so 1, 2 and 3 now hold records 7, 8 and 9.
  for (uint16_t r : {7, 8, 9}) EXPECT_TRUE(SelectionAppend(l, r));
  // Action 2 toggles, so two calls leave the entry unmarked.
  SelectionMark(l, 2, 2);
  SelectionMark(l, 2, 2);
  EXPECT_FALSE(SelectionIsMarked(l, 2));
  // Action 0 marks one entry. Positions 0 and 4 lie outside the three entries and are ignored,
  // which keeps the count at 1.
  SelectionMark(l, 2, 0);
  SelectionMark(l, 0, 0);
  SelectionMark(l, 4, 0);
  EXPECT_EQ(SelectionMarkedCount(l), 1);
  SelectionRemove(l, 1);
  EXPECT_EQ(SelectionRecNo(l, 1), 8);
  EXPECT_TRUE(SelectionIsMarked(l, 1));  // marks move with their entries
  SelectionRemove(l, 2);                 // the last: only the count drops
  EXPECT_EQ(l.Count, 1);
  // Actions 4 and 3 clear and set the mark of the whole list, so the position 0 passed here does
  // not matter.
  SelectionMark(l, 0, 4);
  EXPECT_EQ(SelectionMarkedCount(l), 0);
  SelectionMark(l, 0, 3);
  EXPECT_EQ(SelectionMarkedCount(l), 1);
  // Record 8 is still listed, so three more fill the capacity of 4 and the next append is refused.
  // Reserving more room afterwards keeps the entries already there.
  EXPECT_TRUE(SelectionAppend(l, 1));
  EXPECT_TRUE(SelectionAppend(l, 2));
  EXPECT_TRUE(SelectionAppend(l, 3));
  EXPECT_FALSE(SelectionAppend(l, 4));  // full: never past the capacity
  EXPECT_TRUE(SelectionReserve(l, 10));
  EXPECT_TRUE(SelectionAppend(l, 4));
  EXPECT_EQ(SelectionRecNo(l, 1), 8);
}

// Each entry keeps the name the scan saw, and it moves with its entry when
// the list is sorted or shortened. A record counts as still listed only when
// it is in use and carries that name.
TEST(SelectionList, StillListedComparesTheFreshRecordWithTheListedName) {
  MemoryUsers m;
  for (const char* name : {"CARL", "ANNA", "BERT"}) m.records.push_back(MakeUser(name));
  m.Install();
  QuickSortSelection(0);  // ANNA (record 2), BERT (3), CARL (1)
  ASSERT_EQ(SelectionRecNo(Selection(), 1), 2);
  EXPECT_EQ(SelectionListedName(Selection(), 1), "ANNA");
  EXPECT_EQ(SelectionListedName(Selection(), 3), "CARL");

  // Status 255 means the record is free. Its name still matches, so comparing names alone would
  // take it for a listed account.
  UserRecord freed = MakeUser("ANNA");
  freed.Status = 255;
  // Positions 0 and 4 fall outside the three entries and must answer false even for a name that is
  // in the list.
  const struct {
    int32_t position;
    UserRecord fresh;
    bool listed;
  } cases[] = {
      {1, MakeUser("ANNA"), true},
      {1, MakeUser("NEW CALLER"), false},  // the record was given to someone else
      {1, freed, false},                   // freed, name bytes left behind
      {1, MakeUser("ANNA X"), false},
      {2, MakeUser("ANNA"), false},        // another entry's name
      {0, MakeUser("ANNA"), false},
      {4, MakeUser("ANNA"), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SelectionStillListed(c.position, c.fresh), c.listed) << c.position << " " << c.fresh.Name.Str();

  // With ANNA gone, BERT moves to position 1 and CARL to 2. Position 3 is now past the end and
  // yields an empty name.
  SelectionRemove(Selection(), 1);
  EXPECT_TRUE(SelectionStillListed(1, MakeUser("BERT")));
  EXPECT_EQ(SelectionListedName(Selection(), 3), "");
}

// Every slot of the largest user file has its place in the list, the ones
// past 32767 (once lost to a 16-bit count) included: appended, marked by Mark
// All and removed like the first.
TEST(SelectionList, HoldsEverySlotOfTheLargestFile) {
  SelectionList l;
  ASSERT_TRUE(SelectionReserve(l, 70000));
  int32_t appended = 0;
  // Each successful append adds 1. From 65536 on the cast would wrap, starting at record 0, but
  // the list refuses those appends although 70000 places were asked for.
  for (int32_t n = 1; n <= 70000; ++n) appended += SelectionAppend(l, uint16_t(n));
  EXPECT_EQ(appended, 65535);
  EXPECT_EQ(SelectionRecNo(l, 65535), 65535);
  SelectionMark(l, 0, 3);
  EXPECT_EQ(SelectionMarkedCount(l), 65535);
  EXPECT_TRUE(SelectionIsMarked(l, 40000));
  // Every later entry moves down one place: record 32769 takes position 32768, and record 65535
  // ends at 65534.
  SelectionRemove(l, 32768);
  EXPECT_EQ(l.Count, 65534);
  EXPECT_EQ(SelectionRecNo(l, 32768), 32769);
  EXPECT_EQ(SelectionRecNo(l, 65534), 65535);
}

}  // namespace

#include "app/commands.h"

namespace {

TEST(Filter, AccessLevelText) {
  SystemConfig& cfg = TheConfig();
  const SystemConfig saved = cfg;
  for (int k = 1; k <= 25; ++k) Preset(cfg, k).Name.Set("");
  EXPECT_EQ(AccessLevelText(), "All/None");
  Preset(cfg, 1).Name.Set("NEW USER");
  Preset(cfg, 3).Name.Set("SYSOP");
  // The range ends at the last named preset, 3. The nameless one inside it keeps a placeholder, so
  // each entry's place in the text, counted from 0, equals its AccessChoice.
  EXPECT_EQ(AccessLevelText(), "All/None/NEW USER/<unassigned>/SYSOP");
  // Uncut, the text would take 8 + 25 * 21 = 533 characters, well over the 255 it may have.
  for (int k = 1; k <= 25; ++k) Preset(cfg, k).Name.Set(std::string(20, char('A' + k - 1)));
  const std::string t = AccessLevelText();
  EXPECT_EQ(t.size(), 255u);  // cut: the last presets are missing
  EXPECT_EQ(t.substr(0, 30), "All/None/AAAAAAAAAAAAAAAAAAAA/");
  cfg = saved;
}

}  // namespace
