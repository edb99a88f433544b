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
// The cache knows nothing of files: records come through a loader callback.
// Slots live in at most 16 blocks of 65519 div record size records each.
#pragma once

#include <cstdint>
#include <vector>

// Fills `dest` (record size bytes) with record `recNo`.
using RecordLoader = void (*)(uint16_t recNo, uint8_t* dest, void* ctx);

constexpr int RecordCacheBlocks = 16;
constexpr int32_t RecordCacheBlockLimit = 65519;

struct RecordCache {
  int32_t MemoryBudget = 0;
  uint16_t RecordCount = 0;
  uint16_t RecordSize = 0;
  uint16_t RecordsPerBlock = 0;
  RecordLoader Loader = nullptr;
  void* LoaderContext = nullptr;
  bool PromotionOn = false;
  uint16_t SlotCount = 0;
  uint16_t RingPosition = 0;
  std::vector<uint16_t> Index;   // [0..RecordCount]; [0] unused
  std::vector<uint16_t> Owners;  // [0..SlotCount]; [0] unused
  uint32_t BlockBytes[RecordCacheBlocks] = {};
  std::vector<uint8_t> Blocks[RecordCacheBlocks];
  uint64_t Loads = 0;  // loader calls since set-up (for the benchmarks)
};

// Sets the cache up. The slot count is (budget - 2 * recordCount) div
// (recordSize + 2), at most the record count and at most 16 blocks' worth.
// True when every allocation succeeded and more than five slots fit.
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
// set-up). The slots stay as they are. Never shrinks.
bool RecordCacheGrow(RecordCache& cache, uint16_t recordCount);
// The slot that holds the record, 0 = not cached (for tests).
uint16_t RecordCacheSlotOf(const RecordCache& cache, uint16_t recNo);

// The program-wide cache of user records.
RecordCache& UserCache();
