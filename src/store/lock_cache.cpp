// The record cache of a lock. The directory keeps, for each slot, the record
// number and a dirty flag; an index from record number to slot stands in for
// the linear search (record numbers are unique in the directory, so the slot
// found is the same). Victims are chosen cyclically.
#include "store/lock_cache.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/memory.h"
#include "store/block_store.h"

namespace {

int64_t RecordOffset(const RecordFile& f, int32_t recNo) {
  return static_cast<int64_t>(f.DataOffset) + static_cast<int64_t>(recNo - 1) * f.RecSize;
}

// Work buffers reused between calls: the program is single-threaded and the
// cache is the hot path of every scan. The run buffer of a flush can reach
// megabytes, and a pass that changed scattered records flushes many times: it
// is kept, never cleared. Never destroyed: the exit chain flushes.
struct LockCacheState {
  std::vector<uint8_t> readAhead;
  std::vector<uint8_t> run;
};
LockCacheState& g_lockCache = *new LockCacheState;

void MapSlot(RecordFile& f, int32_t recNo, uint16_t slot) {
  if (recNo < 0) return;
  size_t i = static_cast<size_t>(recNo);
  if (i >= f.CacheSlotOf.size()) {
    if (slot == 0) return;
    f.CacheSlotOf.resize(std::max(i + 1, f.CacheSlotOf.size() * 2), 0);
  }
  f.CacheSlotOf[i] = slot;
}

void Insert(RecordFile& f, int32_t recNo, const void* data, bool dirty) {
  int slot;
  if (f.CacheCount < f.CacheCapacity) {
    slot = ++f.CacheCount;
  } else {
    slot = f.NextVictim;
    if (f.CacheDirectory[static_cast<size_t>(slot - 1)].Dirty) CacheFlush(f, slot);
    f.NextVictim = f.NextVictim % f.CacheCount + 1;
    MapSlot(f, f.CacheDirectory[static_cast<size_t>(slot - 1)].RecNo, 0);
  }
  f.CacheDirectory[static_cast<size_t>(slot - 1)] = CacheEntry{recNo, static_cast<uint8_t>(dirty ? 1 : 0)};
  MapSlot(f, recNo, static_cast<uint16_t>(slot));
  StoreWriteSlot(f.CacheStore, data, slot, f.RecSize);
}

}  // namespace

int CacheFind(const RecordFile& f, int32_t recNo) {
  if (recNo < 0 || static_cast<size_t>(recNo) >= f.CacheSlotOf.size()) return 0;
  return f.CacheSlotOf[static_cast<size_t>(recNo)];
}

void CacheBegin(RecordFile& f, int n) {
  if (n <= 0 || f.RecSize == 0 || f.CacheCapacity > 0) return;
  Memory& m = TheMemory();
  // The directory is 5 bytes a slot and no longer has to fit one 64 KB
  // block: a cache may hold every record a file can have, which is what a
  // pass over a whole file (a bulk addition walking the tree) needs to read
  // each record only once.
  int64_t capacity = std::min<int64_t>(n, kMaxRecordSlots);
  capacity = std::min<int64_t>(capacity, m.LargestBlock() / 5);
  capacity = std::min<int64_t>(capacity, (static_cast<int64_t>(m.TotalFree()) - kCacheHeapReserve) / 5);
  if (capacity < kCacheMinimum) return;
  int64_t bytes = capacity * f.RecSize;
  if (bytes > INT32_MAX) return;
  uint16_t store = StoreAlloc(static_cast<int32_t>(bytes));
  if (store == 0) return;  // no room in the block store: this lock works without a cache
  f.CacheDirectory.assign(static_cast<size_t>(capacity), CacheEntry{0, 0});
  f.CacheSlotOf.assign(1024, 0);
  f.CacheCapacity = static_cast<int>(capacity);
  f.CacheCount = 0;
  f.NextVictim = 1;
  f.CacheNesting = 1;
  f.CacheStore = store;
}

void CacheEnd(RecordFile& f) {
  if (f.CacheCapacity == 0) return;
  CacheFlushAll(f);
  StoreFree(f.CacheStore);
  f.CacheStore = 0;
  f.CacheDirectory.clear();
  f.CacheSlotOf.clear();
  f.CacheCapacity = 0;
  f.CacheCount = 0;
  f.NextVictim = 1;
  f.CacheNesting = 0;
}

bool CacheReadRecord(RecordFile& f, int32_t recNo, void* buffer) {
  if (f.CacheCapacity == 0) return false;
  if (int s = CacheFind(f, recNo); s != 0) {
    StoreReadSlot(f.CacheStore, buffer, s, f.RecSize);
    return true;
  }
  int64_t block = std::min<int64_t>(kCacheReadAheadBytes / f.RecSize, f.CacheCapacity);
  block = std::min<int64_t>(block, static_cast<int64_t>(RecordSlots(f)) - recNo + 1);
  block = std::min<int64_t>(block, TheMemory().LargestBlock() / (f.RecSize + 1));
  if (block <= 1) {
    ReadBytes(f, buffer, RecordOffset(f, recNo), f.RecSize);
    Insert(f, recNo, buffer, false);
    return true;
  }
  std::vector<uint8_t>& ahead = g_lockCache.readAhead;
  size_t bytes = static_cast<size_t>(block) * f.RecSize;
  if (ahead.size() < bytes) ahead.resize(bytes);
  ReadBytes(f, ahead.data(), RecordOffset(f, recNo), bytes);
  std::memcpy(buffer, ahead.data(), f.RecSize);
  // Noted before recNo goes in: a following record already cached may be
  // dirty, and its image in the file is then out of date.
  bool cached[kCacheReadAheadBytes];
  for (int64_t i = 1; i < block; ++i) cached[i] = CacheFind(f, recNo + static_cast<int32_t>(i)) != 0;
  Insert(f, recNo, ahead.data(), false);
  for (int64_t i = 1; i < block; ++i) {
    if (!cached[i]) Insert(f, recNo + static_cast<int32_t>(i), ahead.data() + i * f.RecSize, false);
  }
  return true;
}

bool CacheWriteRecord(RecordFile& f, int32_t recNo, const void* buffer) {
  if (f.CacheCapacity == 0) return false;
  if (int s = CacheFind(f, recNo); s != 0) {
    StoreWriteSlot(f.CacheStore, buffer, s, f.RecSize);
    f.CacheDirectory[static_cast<size_t>(s - 1)].Dirty = 1;
    return true;
  }
  Insert(f, recNo, buffer, true);
  return true;
}

bool CacheReadHead(RecordFile& f, int32_t recNo, void* buffer6) {
  if (f.CacheCapacity == 0) return false;
  int s = CacheFind(f, recNo);
  if (s == 0) return false;
  StoreRead(f.CacheStore, buffer6, (s - 1) * static_cast<int32_t>(f.RecSize) + 1, kHeadSize);
  return true;
}

bool CacheWriteHead(RecordFile& f, int32_t recNo, const void* buffer6) {
  if (f.CacheCapacity == 0) return false;
  int s = CacheFind(f, recNo);
  if (s == 0) return false;
  StoreWrite(f.CacheStore, buffer6, (s - 1) * static_cast<int32_t>(f.RecSize) + 1, kHeadSize);
  f.CacheDirectory[static_cast<size_t>(s - 1)].Dirty = 1;
  return true;
}

void CacheFlush(RecordFile& f, int s) {
  const int count = f.CacheCount;
  if (count == 0 || s < 1 || s > count) return;
  CacheEntry& first = f.CacheDirectory[static_cast<size_t>(s - 1)];
  if (!first.Dirty) return;
  // The walk visits the slots from s on, wrapping, at most count div 2 of
  // them (at least the starting one: with one or two slots in use a dirty
  // record would otherwise never reach the file). A slot joins the run when
  // it is dirty and holds the record after the run's last one. Record numbers
  // are unique, so that slot is found through the index instead of visiting
  // every slot: the run is the same, and a pass with scattered dirty records
  // costs no quadratic walk.
  const int visits = std::max(1, count / 2);
  int64_t limit = std::min<int64_t>(count / 2, TheMemory().LargestBlock() / f.RecSize);
  if (limit <= 2) limit = 0;
  if (limit == 0) {
    // No run buffer: the starting slot is written on its own.
    first.Dirty = 0;
    std::vector<uint8_t> one(f.RecSize);
    StoreReadSlot(f.CacheStore, one.data(), s, f.RecSize);
    WriteBytes(f, one.data(), RecordOffset(f, first.RecNo), f.RecSize);
    return;
  }
  std::vector<uint8_t>& run = g_lockCache.run;
  if (run.size() < static_cast<size_t>(limit) * f.RecSize) run.resize(static_cast<size_t>(limit) * f.RecSize);
  const int32_t runFirst = first.RecNo;
  int64_t runLength = 0;
  int slot = s;
  int offset = 0;  // of slot within the walk
  for (;;) {
    CacheEntry& e = f.CacheDirectory[static_cast<size_t>(slot - 1)];
    e.Dirty = 0;
    StoreReadSlot(f.CacheStore, run.data() + runLength * f.RecSize, slot, f.RecSize);
    ++runLength;
    if (runLength == limit) break;
    int next = CacheFind(f, e.RecNo + 1);
    if (next == 0 || !f.CacheDirectory[static_cast<size_t>(next - 1)].Dirty) break;
    int nextOffset = (next - s + count) % count;
    if (nextOffset <= offset || nextOffset >= visits) break;
    slot = next;
    offset = nextOffset;
  }
  WriteBytes(f, run.data(), RecordOffset(f, runFirst), static_cast<size_t>(runLength) * f.RecSize);
}

// In record order, whatever order the records were changed in (a list
// sorted by name): runs of consecutive records, each in one write.
void CacheFlushAll(RecordFile& f) {
  std::vector<int32_t> dirty;
  for (int s = 1; s <= f.CacheCount; ++s) {
    const CacheEntry& e = f.CacheDirectory[static_cast<size_t>(s - 1)];
    if (e.Dirty) dirty.push_back(e.RecNo);
  }
  if (dirty.empty()) return;
  std::sort(dirty.begin(), dirty.end());
  constexpr size_t kMaxRun = 256;
  std::vector<uint8_t>& run = g_lockCache.run;
  if (run.size() < kMaxRun * f.RecSize) run.resize(kMaxRun * f.RecSize);
  size_t k = 0;
  while (k < dirty.size()) {
    const int32_t first = dirty[k];
    size_t n = 0;
    while (k < dirty.size() && n < kMaxRun && dirty[k] == first + static_cast<int32_t>(n)) {
      const int s = CacheFind(f, dirty[k]);
      f.CacheDirectory[static_cast<size_t>(s - 1)].Dirty = 0;
      StoreReadSlot(f.CacheStore, run.data() + n * f.RecSize, s, f.RecSize);
      ++n;
      ++k;
    }
    WriteBytes(f, run.data(), RecordOffset(f, first), n * f.RecSize);
  }
}
