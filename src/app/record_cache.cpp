/*
 * Keeps fixed-size records in a ring of slots within a memory budget and finds them by number
 * without a search. Index leads from record to slot and Owners from slot to record; both count
 * from 1, with 0 for none, and must change together. A miss loads into the slot after
 * RingPosition, while a hit on an ageing record may move it there. RecordCacheSetup has to run
 * first, and a returned pointer should not be kept across later calls that may load, promote, fill
 * or grow.
 */
#include "app/record_cache.h"

#include <algorithm>

namespace {

uint8_t* SlotAddress(RecordCache& c, uint16_t slot) {
  return c.Slots.data() + size_t(c.RecordSize) * (slot - 1u);
}

uint16_t NextSlot(const RecordCache& c, uint16_t slot) { return slot >= c.SlotCount ? 1 : uint16_t(slot + 1); }

// Gives slot s to record recNo: the record it held leaves.
void Assign(RecordCache& c, uint16_t s, uint16_t recNo) {
  // The record coming in must not own another slot at this point, or that slot's later reuse would
  // clear the new Index entry.
  const uint16_t old = c.Owners[s];
  if (old != 0) c.Index[old] = 0;
  c.Owners[s] = recNo;
  c.Index[recNo] = s;
}

void Place(RecordCache& c, uint16_t recNo) {
  c.RingPosition = NextSlot(c, c.RingPosition);
  Assign(c, c.RingPosition, recNo);  // the oldest record leaves
  ++c.Loads;
  c.Loader(recNo, SlotAddress(c, c.RingPosition), c.LoaderContext);
}

void Promote(RecordCache& c, uint16_t s) {
  const uint32_t p = c.RingPosition;
  // Age counts slots back from the ring position, across the wrap: with 9 slots, position 2 and
  // slot 8 it is 2 + 9 - 8 = 3. Ages 0 to 5 stay put there; 6 to 8 are promoted.
  const uint32_t age = s <= p ? p - s : p + c.SlotCount - s;
  if (age * 3 < uint32_t(c.SlotCount) * 2) return;  // young enough
  const uint16_t q = NextSlot(c, c.RingPosition);
  c.RingPosition = q;
  // The record already sits in the next slot, so advancing the ring alone made it the newest.
  if (q == s) return;
  uint8_t* a = SlotAddress(c, q);
  // Swapping instead of overwriting keeps the other record cached, now in the older slot.
  std::swap_ranges(a, a + c.RecordSize, SlotAddress(c, s));
  const uint16_t recInQ = c.Owners[q];
  const uint16_t recInS = c.Owners[s];
  c.Owners[q] = recInS;
  c.Owners[s] = recInQ;
  if (recInS != 0) c.Index[recInS] = q;
  if (recInQ != 0) c.Index[recInQ] = s;
}

// The slots a budget buys for a record count: what is left after the index
// (2 bytes a record), at record size plus 2 bytes of owners each, never more
// than the records.
uint16_t SlotsFor(int32_t budget, uint16_t recordCount, uint16_t recordSize) {
  // For example, a budget of 10000 with 1000 records of 98 bytes leaves 8000, which buys 80 slots.
  const int64_t rest = int64_t(budget) - int64_t(recordCount) * 2;
  int64_t slots = rest < 0 ? 0 : rest / (int64_t(recordSize) + 2);
  if (slots > recordCount) slots = recordCount;
  return uint16_t(slots);
}

// Promotion pays only while the cache holds fewer than four fifths.
bool PromotionPays(uint16_t slots, uint16_t records) { return uint32_t(slots) * 5 < uint32_t(records) * 4; }

}  // namespace

bool RecordCacheSetup(RecordCache& c, int32_t budget, uint16_t recordCount, uint16_t recordSize,
                      RecordLoader loader, void* ctx) {
  RecordCacheRelease(c);
  if (recordSize == 0) return false;
  c.MemoryBudget = budget;
  c.RecordCount = recordCount;
  c.RecordSize = recordSize;
  c.Loader = loader;
  c.LoaderContext = ctx;
  c.Index.assign(size_t(recordCount) + 1, 0);
  c.SlotCount = SlotsFor(budget, recordCount, recordSize);
  c.Owners.assign(size_t(c.SlotCount) + 1, 0);
  c.Slots.assign(size_t(c.SlotCount) * recordSize, 0);
  c.RingPosition = 1;
  c.PromotionOn = PromotionPays(c.SlotCount, recordCount);
  c.Loads = 0;
  // False for five slots or fewer, yet the cache is set up and still serves records if it has at
  // least one.
  return c.SlotCount > 5;
}

void RecordCacheRelease(RecordCache& c) {
  c.Index.clear();
  c.Index.shrink_to_fit();
  c.Owners.clear();
  c.Owners.shrink_to_fit();
  c.Slots.clear();
  c.Slots.shrink_to_fit();
  c.SlotCount = 0;
  c.RecordCount = 0;
  c.RingPosition = 0;
}

uint8_t* RecordCacheGet(RecordCache& c, uint16_t recNo) {
  if (recNo == 0 || recNo > c.RecordCount || c.SlotCount == 0) return nullptr;
  const uint16_t s = c.Index[recNo];
  if (s == 0) {
    Place(c, recNo);
    return SlotAddress(c, c.RingPosition);
  }
  if (c.PromotionOn) Promote(c, s);
  // Index is read again because Promote may have moved the record.
  return SlotAddress(c, c.Index[recNo]);
}

void RecordCacheInvalidate(RecordCache& c, uint16_t recNo) {
  if (recNo == 0 || recNo > c.RecordCount) return;
  const uint16_t s = c.Index[recNo];
  if (s == 0) return;
  // The ring position stays, so the emptied slot is not refilled until the ring comes round to it.
  c.Owners[s] = 0;
  c.Index[recNo] = 0;
}

void RecordCacheClear(RecordCache& c) {
  std::fill(c.Index.begin(), c.Index.end(), uint16_t(0));
  std::fill(c.Owners.begin(), c.Owners.end(), uint16_t(0));
  c.RingPosition = c.SlotCount > 0 ? 1 : 0;
}

bool RecordCacheGrow(RecordCache& c, uint16_t recordCount) {
  if (recordCount <= c.RecordCount) return true;
  c.Index.resize(size_t(recordCount) + 1, 0);
  c.RecordCount = recordCount;
  // New slots join the ring after the last one, empty; the ring position
  // and every cached record stay where they are.
  const uint16_t slots = SlotsFor(c.MemoryBudget, recordCount, c.RecordSize);
  if (slots > c.SlotCount) {
    c.Owners.resize(size_t(slots) + 1, 0);
    c.Slots.resize(size_t(slots) * c.RecordSize, 0);
    c.SlotCount = slots;
  }
  c.PromotionOn = PromotionPays(c.SlotCount, recordCount);
  return true;
}

uint8_t* RecordCacheFillRun(RecordCache& c, uint16_t firstRecNo, int32_t wanted, int32_t& count) {
  count = 0;
  if (firstRecNo == 0 || firstRecNo > c.RecordCount || c.SlotCount == 0 || wanted <= 0) return nullptr;
  const uint16_t first = NextSlot(c, c.RingPosition);
  // The run must be contiguous in memory, so it stops at the last slot instead of wrapping: with
  // 100 slots and ring position 95, a wish for 10 gets slots 96 to 100. The loader is not called;
  // the caller has to fill the count records, which are already listed as cached.
  int32_t n = std::min<int32_t>(wanted, int32_t(c.SlotCount) - first + 1);
  n = std::min<int32_t>(n, int32_t(c.RecordCount) - firstRecNo + 1);
  for (int32_t k = 0; k < n; ++k) {
    const uint16_t recNo = uint16_t(firstRecNo + k);
    RecordCacheInvalidate(c, recNo);  // a record lives in one slot only
    Assign(c, uint16_t(first + k), recNo);
  }
  c.RingPosition = uint16_t(first + n - 1);
  c.Loads += uint64_t(n);
  count = n;
  return SlotAddress(c, first);
}

uint16_t RecordCacheSlotOf(const RecordCache& c, uint16_t recNo) {
  if (recNo == 0 || recNo > c.RecordCount) return 0;
  return c.Index[recNo];
}

namespace {
struct RecordCacheState {
  RecordCache userCache;
};
RecordCacheState& g_recordCache = *new RecordCacheState;  // never destroyed
}  // namespace

RecordCache& UserCache() { return g_recordCache.userCache; }
