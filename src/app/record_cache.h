// The record cache: user records in memory by record number, so that sorting
// and scrolling a large user file does not read the disk for every
// comparison.
//
// A ring of fixed-size slots filled in order. The slot filled last is the
// ring position; a load overwrites the slot after it (the oldest). A hit on a
// record in the oldest third of the ring exchanges it with the slot that would
// be overwritten next, so the record becomes the newest and the one it
// displaced is spared for one more pass. That rule is what keeps the first of
// two records fetched one after the other in place while the second is
// fetched (a sort comparison holds both), as long as there are more than five
// slots; set-up refuses fewer.
//
// The cache knows nothing of files: records come through a loader callback,
// or, for the scan, in runs that the caller reads straight into the slots.
// The slots are one block of memory; the slot count follows the record
// count as far as the budget allows, so on any machine of today the whole
// user file is held and a sort or a redraw after the scan reads nothing.
#pragma once

#include <cstdint>
#include <vector>

// Fills `dest` (record size bytes) with record `recNo`.
using RecordLoader = void (*)(uint16_t recNo, uint8_t* dest, void* ctx);

struct RecordCache {
  int32_t MemoryBudget = 0;
  uint16_t RecordCount = 0;
  uint16_t RecordSize = 0;
  RecordLoader Loader = nullptr;
  void* LoaderContext = nullptr;
  bool PromotionOn = false;
  uint16_t SlotCount = 0;
  uint16_t RingPosition = 0;
  std::vector<uint16_t> Index;   // [0..RecordCount]; [0] unused
  std::vector<uint16_t> Owners;  // [0..SlotCount]; [0] unused
  std::vector<uint8_t> Slots;    // slot s at (s - 1) * RecordSize
  uint64_t Loads = 0;  // records brought in since set-up (for the benchmarks)
};

// Sets the cache up. The slot count is (budget - 2 * recordCount) div
// (recordSize + 2), at most the record count. True when every allocation
// succeeded and more than five slots fit.
bool RecordCacheSetup(RecordCache& cache, int32_t budget, uint16_t recordCount, uint16_t recordSize,
                      RecordLoader loader, void* loaderContext);
// Releases everything; the cache must be set up again before use.
void RecordCacheRelease(RecordCache& cache);
// The record, loaded on a miss. Valid until the second following Get.
// Record numbers outside 1..RecordCount give nullptr.
uint8_t* RecordCacheGet(RecordCache& cache, uint16_t recNo);
// Forgets the record, so the next Get loads it again.
void RecordCacheInvalidate(RecordCache& cache, uint16_t recNo);
// Forgets every record (the ring starts again at slot 1).
void RecordCacheClear(RecordCache& cache);
// Makes record numbers up to `recordCount` askable (the user file grew since
// set-up). The slot count grows with them as far as the budget of set-up
// allows; the records cached stay, but a pointer from an earlier Get is no
// longer valid. Never shrinks.
bool RecordCacheGrow(RecordCache& cache, uint16_t recordCount);
// Hands the next slots of the ring, in one piece, to the records firstRecNo
// onward (at most `wanted` of them, fewer where the ring wraps or the record
// count ends): the records those slots held leave, older copies of the new
// records are forgotten, and the address of the first slot is returned with
// the number of slots in `count`. The caller fills the slots (count records
// of RecordSize bytes, one after the other) before the next call; the loader
// is not called. nullptr with count 0 for a record outside 1..RecordCount.
uint8_t* RecordCacheFillRun(RecordCache& cache, uint16_t firstRecNo, int32_t wanted, int32_t& count);
// The slot that holds the record, 0 = not cached (for tests).
uint16_t RecordCacheSlotOf(const RecordCache& cache, uint16_t recNo);

// The program-wide cache of user records.
RecordCache& UserCache();
