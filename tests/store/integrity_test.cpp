// The integrity check itself: every planted fault is found, and a sound
// directory passes. (Other tests rely on it to catch damage.)
#include <gtest/gtest.h>

#include <functional>

#include "raw_bbs.h"
#include "support/integrity.h"

namespace {

// Plants one fault at a time in a small sound pair of user and alias trees, writes both to a fresh
// directory and looks for the expected finding in the integrity check's text. A second test
// damages the header bytes of the written user file instead. Record numbers follow insertion order
// and recs counts from zero, so recs[3] is record 4, ALICE.
struct Fixture {
  raw::TreeFile users = raw::UserTree();
  raw::TreeFile aliases = raw::AliasTree();
  Fixture() {
    users.Insert("MARY", "");       // 1
    users.Insert("BOB", "BOBBY");   // 2
    users.Insert("ZED", "");        // 3
    users.Insert("ALICE", "");      // 4
    // Record 6 heads the free list and leads to 5, so pointing 5 back at 6 makes a loop.
    users.AddFree(2);               // 5, 6
    aliases.Insert("BOB", "BOBBY");  // 1
    aliases.AddFree(1);              // 2
  }
};

TEST(IntegrityTest, FindsEveryPlantedFault) {
  struct Case {
    const char* what;
    std::function<void(Fixture&)> plant;
    const char* finding;
  } cases[] = {
      {"sound", [](Fixture&) {}, ""},
      {"out of order", [](Fixture& f) { raw::PutStr(f.users.recs[3], 17, "ZZZ"); }, "out of order"},
      {"loop", [](Fixture& f) { raw::Put32(f.users.recs[3], 1, 1); }, "reached twice"},
      {"link past the end", [](Fixture& f) { raw::Put32(f.users.recs[2], 5, 40); }, "not a record"},
      {"count", [](Fixture& f) { f.users.count = 5; }, "counts 5"},
      {"lost slot", [](Fixture& f) { f.users.freeHead = 5; raw::Put32(f.users.recs[4], 2, 0); }, "neither in the tree nor free"},
      {"free and in tree", [](Fixture& f) { raw::Put32(f.users.recs[4], 2, 3); }, "both in the tree and on the free list"},
      {"free loop", [](Fixture& f) { raw::Put32(f.users.recs[4], 2, 6); }, "loops"},
      {"free mark", [](Fixture& f) { f.users.recs[4][0] = 0; }, "free mark"},
      {"tree node marked free", [](Fixture& f) { f.users.recs[2][0] = 255; }, "Status 255"},
      {"alias of no account", [](Fixture& f) { raw::PutStr(f.aliases.recs[0], 17, "NOBODY"); }, "which is no account"},
      {"alias without record", [](Fixture& f) { raw::PutStr(f.users.recs[2], 43, "ZZ"); }, "without an alias record"},
      {"alias is a name", [](Fixture& f) {
         // Both files get the new alias, so they still agree and the clash with account 1 is what
         // is wrong.
         raw::PutStr(f.users.recs[1], 43, "MARY");
         raw::PutStr(f.aliases.recs[0], 43, "MARY");
       }, "also an account name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each case, so no damage carries over.
    Fixture f;
    c.plant(f);
    TempDir t;
    raw::WriteBbs(t.Path(), f.users, f.aliases);
    std::string found = CheckBbsIntegrity(t.Path());
    // An empty string is found in any text, so the sound case needs an exact comparison.
    if (*c.finding == 0) {
      EXPECT_EQ(found, "");
    } else {
      EXPECT_NE(found.find(c.finding), std::string::npos) << found;
    }
  }
}

TEST(IntegrityTest, RefusesImpossibleGeometry) {
  Fixture f;
  TempDir t;
  raw::WriteBbs(t.Path(), f.users, f.aliases);
  auto b = ReadFileBytes(t / "USER.HS2");
  // Bytes 2 and 3 hold the record size, low byte first.
  b[2] = 128;
  b[3] = 0;
  WriteFileBytes(t / "USER.HS2", b);
  EXPECT_NE(CheckBbsIntegrity(t.Path()).find("record size 128"), std::string::npos);
  // The wrong record size is still in these ten bytes, yet the short file must be reported.
  b.resize(10);
  WriteFileBytes(t / "USER.HS2", b);
  EXPECT_NE(CheckBbsIntegrity(t.Path()).find("shorter"), std::string::npos);
}

}  // namespace
