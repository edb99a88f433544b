#include "app/record_cache.h"

#include <algorithm>

namespace {

uint8_t* SlotAddress(RecordCache& c, uint16_t slot) {
  const uint32_t s = slot - 1u;
  return c.Blocks[s / c.RecordsPerBlock].data() + size_t(c.RecordSize) * (s % c.RecordsPerBlock);
}

void Place(RecordCache& c, uint16_t recNo) {
  c.RingPosition = c.RingPosition >= c.SlotCount ? 1 : c.RingPosition + 1;
  const uint16_t old = c.Owners[c.RingPosition];
  if (old != 0) c.Index[old] = 0;  // the oldest record leaves
  c.Owners[c.RingPosition] = recNo;
  c.Index[recNo] = c.RingPosition;
  ++c.Loads;
  c.Loader(recNo, SlotAddress(c, c.RingPosition), c.LoaderContext);
}

void Promote(RecordCache& c, uint16_t s) {
  const uint32_t p = c.RingPosition;
  const uint32_t age = s <= p ? p - s : p + c.SlotCount - s;
  if (age * 3 < uint32_t(c.SlotCount) * 2) return;  // young enough
  const uint16_t q = c.RingPosition >= c.SlotCount ? 1 : c.RingPosition + 1;
  c.RingPosition = q;
  if (q == s) return;
  uint8_t* a = SlotAddress(c, q);
  std::swap_ranges(a, a + c.RecordSize, SlotAddress(c, s));
  const uint16_t recInQ = c.Owners[q];
  const uint16_t recInS = c.Owners[s];
  c.Owners[q] = recInS;
  c.Owners[s] = recInQ;
  if (recInS != 0) c.Index[recInS] = q;
  if (recInQ != 0) c.Index[recInQ] = s;
}

}  // namespace

bool RecordCacheSetup(RecordCache& c, int32_t budget, uint16_t recordCount, uint16_t recordSize,
                      RecordLoader loader, void* ctx) {
  RecordCacheRelease(c);
  if (recordSize == 0 || recordSize > RecordCacheBlockLimit) return false;
  c.MemoryBudget = budget;
  c.RecordCount = recordCount;
  c.RecordSize = recordSize;
  c.Loader = loader;
  c.LoaderContext = ctx;
  c.Index.assign(size_t(recordCount) + 1, 0);

  int64_t rest = int64_t(budget) - int64_t(recordCount) * 2;
  int64_t slots = rest < 0 ? 0 : rest / (int64_t(recordSize) + 2);
  if (slots > recordCount) slots = recordCount;
  c.RecordsPerBlock = uint16_t(RecordCacheBlockLimit / recordSize);
  // The blocks table has 16 entries: more memory than that cannot be used.
  const int64_t most = int64_t(RecordCacheBlocks) * c.RecordsPerBlock;
  if (slots > most) slots = most;
  c.SlotCount = uint16_t(slots);
  c.Owners.assign(size_t(c.SlotCount) + 1, 0);

  uint32_t toPlace = c.SlotCount;
  for (int b = 0; b < RecordCacheBlocks && toPlace > 0; ++b) {
    const uint32_t n = toPlace < c.RecordsPerBlock ? toPlace : c.RecordsPerBlock;
    c.Blocks[b].assign(size_t(n) * recordSize, 0);
    c.BlockBytes[b] = n * recordSize;
    toPlace -= n;
  }
  c.RingPosition = 1;
  // Promotion pays only while the cache holds fewer than four fifths.
  c.PromotionOn = uint32_t(c.SlotCount) * 5 < uint32_t(recordCount) * 4;
  c.Loads = 0;
  return c.SlotCount > 5;
}

void RecordCacheRelease(RecordCache& c) {
  c.Index.clear();
  c.Index.shrink_to_fit();
  c.Owners.clear();
  c.Owners.shrink_to_fit();
  for (int b = 0; b < RecordCacheBlocks; ++b) {
    c.Blocks[b].clear();
    c.Blocks[b].shrink_to_fit();
    c.BlockBytes[b] = 0;
  }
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
  return SlotAddress(c, c.Index[recNo]);
}

void RecordCacheInvalidate(RecordCache& c, uint16_t recNo) {
  if (recNo == 0 || recNo > c.RecordCount) return;
  const uint16_t s = c.Index[recNo];
  if (s == 0) return;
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
  // The slot count stays; promotion follows the new ratio.
  c.PromotionOn = uint32_t(c.SlotCount) * 5 < uint32_t(recordCount) * 4;
  return true;
}

uint16_t RecordCacheSlotOf(const RecordCache& c, uint16_t recNo) {
  if (recNo == 0 || recNo > c.RecordCount) return 0;
  return c.Index[recNo];
}

RecordCache& UserCache() {
  static RecordCache* cache = new RecordCache;
  return *cache;
}
