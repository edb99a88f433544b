#include "app/record_cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Records of 4 bytes holding their number and a version, so a test sees
// whether a Get went to the loader.
struct Source {
  std::vector<uint32_t> version;
  std::vector<uint16_t> loads;
};

void Load(uint16_t recNo, uint8_t* dest, void* ctx) {
  auto* src = static_cast<Source*>(ctx);
  src->loads.push_back(recNo);
  const uint32_t v = recNo * 1000u + src->version[recNo];
  std::memcpy(dest, &v, 4);
}

uint32_t Value(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

struct Fixture {
  Source src;
  RecordCache cache;
  Fixture(int32_t budget, uint16_t records, uint16_t size = 4) {
    src.version.assign(records + 1u, 0);
    ok = RecordCacheSetup(cache, budget, records, size, Load, &src);
  }
  bool ok;
};

// Budget for exactly n slots of 4-byte records over `records` records.
int32_t BudgetFor(int n, int records) { return records * 2 + n * 6; }

TEST(RecordCache, SetupSizing) {
  struct Case {
    int32_t budget;
    uint16_t records;
    uint16_t slots;
    bool ok;
    bool promotion;
  } cases[] = {
      {1000, 0, 0, false, false},                 // no records
      {BudgetFor(5, 100), 100, 5, false, true},   // five slots are too few
      {BudgetFor(6, 100), 100, 6, true, true},    // six are enough
      {-50, 100, 0, false, false},                // negative budget
      {1 << 30, 20, 20, true, false},             // more than the file
      {BudgetFor(16, 20), 20, 16, true, false},   // 16*5 = 80 = 20*4: off
      {BudgetFor(15, 20), 20, 15, true, true},
  };
  for (const Case& c : cases) {
    Fixture f(c.budget, c.records);
    EXPECT_EQ(f.ok, c.ok) << c.budget << "/" << c.records;
    EXPECT_EQ(f.cache.SlotCount, c.slots) << c.budget << "/" << c.records;
    if (c.slots > 0) {
      EXPECT_EQ(f.cache.PromotionOn, c.promotion) << c.budget << "/" << c.records;
    }
  }
}

// The largest user file fits when memory allows: no cap below the record
// count, and every slot is addressable.
TEST(RecordCache, HoldsTheLargestFileWhole) {
  Fixture f(1 << 30, 65535, 256);
  EXPECT_TRUE(f.ok);
  EXPECT_EQ(f.cache.SlotCount, 65535);
  EXPECT_FALSE(f.cache.PromotionOn);
  for (uint32_t r = 1; r <= 65535; ++r) ASSERT_EQ(Value(RecordCacheGet(f.cache, uint16_t(r))), r * 1000u);
  for (uint32_t r = 1; r <= 65535; ++r) ASSERT_EQ(Value(RecordCacheGet(f.cache, uint16_t(r))), r * 1000u);
  EXPECT_EQ(f.src.loads.size(), 65535u);
}

TEST(RecordCache, WholeFileReadsEachRecordOnce) {
  Fixture f(1 << 20, 50);
  for (int pass = 0; pass < 3; ++pass)
    for (uint16_t r = 1; r <= 50; ++r) ASSERT_EQ(Value(RecordCacheGet(f.cache, r)), r * 1000u);
  EXPECT_EQ(f.src.loads.size(), 50u);
  EXPECT_EQ(f.cache.Loads, 50u);
}

// Ten slots for twenty records; records 1..10 loaded in order end in slots
// 2..10 and 1 (the first load goes after ring position 1). To get the layout
// "slot i holds record i, ring position 10", start the ring at 10.
struct Ring10 : Fixture {
  Ring10() : Fixture(BudgetFor(10, 20), 20) {
    cache.RingPosition = 10;
    for (uint16_t r = 1; r <= 10; ++r) RecordCacheGet(cache, r);
    src.loads.clear();
  }
};

TEST(RecordCache, PromotionRule) {
  {
    Ring10 f;
    for (uint16_t r = 1; r <= 10; ++r) ASSERT_EQ(RecordCacheSlotOf(f.cache, r), r);
    ASSERT_EQ(f.cache.RingPosition, 10);
    // Hit on record 1 (age 9): the ring advances onto it; next load replaces 2.
    EXPECT_EQ(Value(RecordCacheGet(f.cache, 1)), 1000u);
    EXPECT_EQ(f.cache.RingPosition, 1);
    EXPECT_EQ(RecordCacheSlotOf(f.cache, 1), 1);
    RecordCacheGet(f.cache, 11);
    EXPECT_EQ(RecordCacheSlotOf(f.cache, 2), 0);
    EXPECT_EQ(RecordCacheSlotOf(f.cache, 11), 2);
    EXPECT_EQ(RecordCacheSlotOf(f.cache, 1), 1);
  }
  {
    Ring10 f;
    // Hit on record 8 (age 2): nothing moves; next load replaces 1.
    RecordCacheGet(f.cache, 8);
    EXPECT_EQ(f.cache.RingPosition, 10);
    RecordCacheGet(f.cache, 11);
    EXPECT_EQ(RecordCacheSlotOf(f.cache, 1), 0);
    EXPECT_EQ(RecordCacheSlotOf(f.cache, 11), 1);
  }
  {
    Ring10 f;
    // Hit on record 3 (age 7): slots 1 and 3 exchange; next load replaces 2.
    EXPECT_EQ(Value(RecordCacheGet(f.cache, 3)), 3000u);
    EXPECT_EQ(RecordCacheSlotOf(f.cache, 3), 1);
    EXPECT_EQ(RecordCacheSlotOf(f.cache, 1), 3);
    EXPECT_EQ(Value(RecordCacheGet(f.cache, 1)), 1000u);  // moved with its bytes
    RecordCacheGet(f.cache, 11);
    EXPECT_EQ(RecordCacheSlotOf(f.cache, 2), 0);
    EXPECT_TRUE(f.src.loads == std::vector<uint16_t>{11});
  }
}

TEST(RecordCache, TwoPointersStayValid) {
  // The comparison pattern of a sort: fetch a, then b, then use both.
  Fixture f(BudgetFor(6, 40), 40);
  for (int i = 0; i < 2000; ++i) {
    const uint16_t a = uint16_t(1 + (i * 7) % 40), b = uint16_t(1 + (i * 13 + 5) % 40);
    const uint8_t* pa = RecordCacheGet(f.cache, a);
    const uint8_t* pb = RecordCacheGet(f.cache, b);
    ASSERT_EQ(Value(pa), a * 1000u) << i;
    ASSERT_EQ(Value(pb), b * 1000u) << i;
  }
}

TEST(RecordCache, InvalidateClearAndGrow) {
  Fixture f(1 << 20, 10);
  RecordCacheGet(f.cache, 4);
  RecordCacheInvalidate(f.cache, 5);  // not cached: nothing
  RecordCacheInvalidate(f.cache, 0);
  RecordCacheInvalidate(f.cache, 99);
  EXPECT_NE(RecordCacheSlotOf(f.cache, 4), 0);
  f.src.version[4] = 1;
  EXPECT_EQ(Value(RecordCacheGet(f.cache, 4)), 4000u);  // still the old copy
  RecordCacheInvalidate(f.cache, 4);
  EXPECT_EQ(Value(RecordCacheGet(f.cache, 4)), 4001u);  // reloaded

  RecordCacheGet(f.cache, 7);
  f.src.version[7] = 2;
  RecordCacheClear(f.cache);
  EXPECT_EQ(RecordCacheSlotOf(f.cache, 4), 0);
  EXPECT_EQ(Value(RecordCacheGet(f.cache, 7)), 7002u);

  EXPECT_EQ(RecordCacheGet(f.cache, 11), nullptr);  // beyond the count
  f.src.version.resize(31, 0);
  EXPECT_TRUE(RecordCacheGrow(f.cache, 30));
  EXPECT_EQ(Value(RecordCacheGet(f.cache, 30)), 30000u);
  EXPECT_EQ(Value(RecordCacheGet(f.cache, 7)), 7002u);
}

// The slot count follows a growing file as far as the budget of set-up
// goes; what was cached stays cached.
TEST(RecordCache, GrowingFileGetsSlotsWithinTheBudget) {
  Fixture f(BudgetFor(30, 40), 20);
  ASSERT_EQ(f.cache.SlotCount, 20);
  for (uint16_t r = 1; r <= 20; ++r) RecordCacheGet(f.cache, r);
  f.src.version.resize(41, 0);
  ASSERT_TRUE(RecordCacheGrow(f.cache, 30));
  EXPECT_EQ(f.cache.SlotCount, 30);
  EXPECT_FALSE(f.cache.PromotionOn);
  ASSERT_TRUE(RecordCacheGrow(f.cache, 40));
  EXPECT_EQ(f.cache.SlotCount, 30);  // the budget's end
  EXPECT_TRUE(f.cache.PromotionOn);
  for (uint16_t r = 1; r <= 30; ++r) EXPECT_EQ(Value(RecordCacheGet(f.cache, r)), r * 1000u) << r;
  EXPECT_EQ(f.src.loads.size(), 30u);  // records 1..20 were not loaded again
}

// Runs handed out for the scan: contiguous ring slots, cut where the ring
// wraps and where the records end; the records they held leave, an older
// copy of a record in the run is forgotten, and the loader is never called.
TEST(RecordCache, FillRunTakesTheNextSlotsOfTheRing) {
  Fixture f(BudgetFor(10, 25), 25);
  RecordCacheGet(f.cache, 20);  // slot 2
  RecordCacheGet(f.cache, 5);   // slot 3
  f.src.loads.clear();
  int32_t count = 0;
  uint8_t* p = RecordCacheFillRun(f.cache, 1, 64, count);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(count, 7);  // slots 4..10, then the ring wraps
  EXPECT_EQ(p, f.cache.Slots.data() + 3 * 4);
  for (uint16_t r = 1; r <= 7; ++r) {
    const uint32_t v = 9000u + r;
    std::memcpy(p + (r - 1) * 4, &v, 4);
  }
  EXPECT_EQ(RecordCacheSlotOf(f.cache, 5), 8);  // the old copy in slot 3 is gone
  EXPECT_EQ(Value(RecordCacheGet(f.cache, 5)), 9005u);
  EXPECT_EQ(RecordCacheSlotOf(f.cache, 20), 2);
  p = RecordCacheFillRun(f.cache, 8, 64, count);
  EXPECT_EQ(count, 10);  // slots 1..10: record 20 and the first run leave
  EXPECT_EQ(p, f.cache.Slots.data());
  EXPECT_EQ(RecordCacheSlotOf(f.cache, 20), 0);
  EXPECT_EQ(RecordCacheSlotOf(f.cache, 1), 0);
  EXPECT_EQ(RecordCacheSlotOf(f.cache, 17), 10);
  p = RecordCacheFillRun(f.cache, 18, 64, count);
  EXPECT_EQ(count, 8);  // records 18..25
  EXPECT_EQ(RecordCacheFillRun(f.cache, 26, 64, count), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(f.src.loads.empty());
}

}  // namespace
