#pragma once
// The record cache of a lock. While the lock of a record file is held no other
// node can change the file, so records read during the lock can be kept and
// records written can wait: reads read ahead up to 2048 bytes, writes stay in
// memory, and dirty records go back to the file, coalesced into runs of
// consecutive record numbers, before the lock is released. The record images
// live in the block store (block_store.h).
//
// LockFile and UnlockFile (record_file.h) start and end the cache; ReadRecord,
// WriteRecord, ReadHead and WriteHead go through it. Callers need nothing else.
#include <cstdint>

#include "store/record_file.h"

constexpr int32_t kCacheReadAheadBytes = 2048;
constexpr int32_t kCacheHeapReserve = 17408;   // bytes the cache leaves free
constexpr int kCacheMinimum = 5;               // fewer slots: no cache

// Starts a cache of up to n records (capacity from the memory figures); none
// when that comes out below 5 or the block store has no room.
void CacheBegin(RecordFile& f, int n);
// Writes back every dirty record and releases the cache.
void CacheEnd(RecordFile& f);

// The cache's side of record transfers; false means "not served by the cache,
// use the file".
bool CacheReadRecord(RecordFile& f, int32_t recNo, void* buffer);
bool CacheWriteRecord(RecordFile& f, int32_t recNo, const void* buffer);
bool CacheReadHead(RecordFile& f, int32_t recNo, void* buffer6);
bool CacheWriteHead(RecordFile& f, int32_t recNo, const void* buffer6);

// Writes back dirty slots starting at slot s, coalescing consecutive records.
void CacheFlush(RecordFile& f, int s);
void CacheFlushAll(RecordFile& f);
// The slot holding recNo, 0 when it is not cached.
int CacheFind(const RecordFile& f, int32_t recNo);
