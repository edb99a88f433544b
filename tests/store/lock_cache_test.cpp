// The record cache of a lock: sizing, read-ahead, write-back with coalescing,
// victims, and the heads of the free list going through it.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/ems.h"
#include "platform/fake_clock.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "store/block_store.h"
#include "store/lock_cache.h"
#include "store/record_file.h"
#include "support/fault_files.h"
#include "support/temp_dir.h"

namespace {

// Logs the order of writes and lock calls.
class OrderFiles : public FaultFiles {
 public:
  using FaultFiles::FaultFiles;
  FileError WriteAt(int fd, const void* b, size_t n, int64_t pos, size_t& done) override {
    log += 'W';
    return FaultFiles::WriteAt(fd, b, n, pos, done);
  }
  FileError LockBytes(int fd, int64_t start, int64_t length, bool unlock) override {
    log += unlock ? 'U' : 'L';
    return FaultFiles::LockBytes(fd, start, length, unlock);
  }
  std::string log;
};

constexpr int32_t kBig = 64 * 1024 * 1024;

class LockCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.Path();
    path_ = dir_ + "/USER.HS2";
    ShutBlockStore();
    EmsInit(256);
    InstallClock(&clock_);
    InstallMemory(&memory_);
    InstallFiles(&files_);
    SetLockingEnabled(false);
    InitRecordFile(f_);
    AssignRecordFile(f_, path_);
  }
  void TearDown() override {
    CloseRecordFile(f_);
    SetLockingEnabled(false);
    InstallFiles(nullptr);
    InstallMemory(nullptr);
    InstallClock(nullptr);
    ShutBlockStore();
    EmsInit(0);
  }
  // n records in use, record k filled with byte k.
  void MakeFile(int32_t n, uint16_t recSize = 256) {
    ASSERT_TRUE(CreateRecordFile(f_, recSize, 128, n));
    for (int32_t k = 1; k <= n; ++k) WriteRecord(f_, k, Record(static_cast<uint8_t>(k)).data());
    ReadHeader(f_);
    f_.Header.FreeHead = 0;
    ASSERT_TRUE(WriteHeader(f_));
    files_.ResetCounts();
  }
  std::vector<uint8_t> Record(uint8_t fill) {
    std::vector<uint8_t> r(f_.RecSize, fill);
    r[0] = 0;
    return r;
  }
  std::vector<uint8_t> OnDisk(int32_t k) {
    std::ifstream in(path_, std::ios::binary);
    std::vector<uint8_t> r(f_.RecSize);
    in.seekg(f_.DataOffset + static_cast<int64_t>(k - 1) * f_.RecSize);
    in.read(reinterpret_cast<char*>(r.data()), f_.RecSize);
    return r;
  }
  int64_t Writes() const { return files_.Calls(FaultFiles::kWrite); }
  int64_t Reads() const { return files_.Calls(FaultFiles::kRead); }

  TempDir tmp_;
  std::string dir_, path_;
  FakeClock clock_;
  FixedMemory memory_{kBig, kBig};
  OrderFiles files_{RealFiles()};
  RecordFile f_;
};

TEST_F(LockCacheTest, CapacityFollowsTheRequestAndTheMemoryFigures) {
  MakeFile(10);
  struct Case {
    int request;
    int32_t total, largest;
    int capacity;
  } cases[] = {
      {4, kBig, kBig, 0},                       // four or fewer: no cache
      {5, kBig, kBig, 5},
      // The directory is not held to one 64 KB block (13000 slots).
      {100000, kCacheHeapReserve + 5 * 15000, kBig, 15000},
      {1000, kCacheHeapReserve + 5 * 50, kBig, 50},
      {1000, kBig, 500, 100},
      {1000, kCacheHeapReserve + 20, kBig, 0},  // below five: none
  };
  for (const Case& c : cases) {
    memory_.Set(c.total, c.largest);
    ASSERT_TRUE(LockFile(f_, c.request));
    EXPECT_EQ(f_.CacheCapacity, c.capacity) << c.request << " " << c.total << " " << c.largest;
    UnlockFile(f_);
    EXPECT_EQ(f_.CacheCapacity, 0);
  }
  // A nested lock keeps the cache of the outer one.
  memory_.Set(kBig, kBig);
  ASSERT_TRUE(LockFile(f_, 0));
  ASSERT_TRUE(LockFile(f_, 50));
  EXPECT_EQ(f_.CacheCapacity, 0);
  UnlockFile(f_);
  UnlockFile(f_);
}

TEST_F(LockCacheTest, ReadsReadAheadAndNeverPastTheLastSlot) {
  MakeFile(21);
  ASSERT_TRUE(LockFile(f_, 100));
  std::vector<uint8_t> buf(256);
  ReadRecord(f_, 19, buf.data());  // only 19..21 are left to read ahead
  EXPECT_EQ(buf, Record(19));
  EXPECT_EQ(Reads(), 1);
  EXPECT_EQ(f_.CacheCount, 3);
  for (int32_t k = 1; k <= 21; ++k) {
    ReadRecord(f_, k, buf.data());
    ASSERT_EQ(buf, Record(static_cast<uint8_t>(k))) << k;
  }
  EXPECT_EQ(Reads(), 4);  // 19..21, 1..8, 9..16, 17..18
  UnlockFile(f_);
  EXPECT_EQ(Writes(), 0);  // nothing dirty, nothing written
}

TEST_F(LockCacheTest, WritesWaitForTheUnlockAndAreCoalesced) {
  MakeFile(40);
  SetLockingEnabled(true);
  ASSERT_TRUE(LockFile(f_, 100));
  std::vector<uint8_t> buf(256);
  for (int32_t k = 1; k <= 40; ++k) {
    ReadRecord(f_, k, buf.data());
    buf[100] = static_cast<uint8_t>(0xa0 + k);
    WriteRecord(f_, k, buf.data());
  }
  WriteRecord(f_, 7, Record(0x77).data());  // the same record twice: one slot
  EXPECT_EQ(Writes(), 0);
  EXPECT_EQ(OnDisk(7), Record(7));
  files_.log.clear();
  UnlockFile(f_);
  // At the unlock the records go in record order: the 40 neighbours in one
  // run, whatever order they were changed in.
  EXPECT_EQ(Writes(), 1);
  EXPECT_EQ(files_.log, "WU");  // written while the lock is still held
  for (int32_t k = 1; k <= 40; ++k) {
    std::vector<uint8_t> want = Record(static_cast<uint8_t>(k));
    want[100] = static_cast<uint8_t>(0xa0 + k);
    if (k == 7) want = Record(0x77);
    ASSERT_EQ(OnDisk(k), want) << k;
  }
}

TEST_F(LockCacheTest, ALoneDirtyRecordReachesTheFile) {
  MakeFile(10);
  for (int n : {1, 2, 3}) {
    ASSERT_TRUE(LockFile(f_, 50));
    std::vector<uint8_t> buf(256);
    // With read-ahead off only the written records are in the cache.
    memory_.Set(kBig, 300);
    for (int i = 1; i <= n; ++i) WriteRecord(f_, i * 3, Record(static_cast<uint8_t>(0xc0 + n)).data());
    EXPECT_EQ(f_.CacheCount, n);
    UnlockFile(f_);
    memory_.Set(kBig, kBig);
    for (int i = 1; i <= n; ++i) EXPECT_EQ(OnDisk(i * 3), Record(static_cast<uint8_t>(0xc0 + n))) << n;
  }
}

TEST_F(LockCacheTest, FlushWritesTheRunAndLeavesTheRestDirty) {
  MakeFile(30, 2048);  // records of 2048 bytes: no read-ahead, slots as we fill them
  ASSERT_TRUE(LockFile(f_, 8));
  std::vector<uint8_t> buf(2048);
  ReadRecord(f_, 1, buf.data());
  ReadRecord(f_, 2, buf.data());
  WriteRecord(f_, 7, Record(0x17).data());
  WriteRecord(f_, 8, Record(0x18).data());
  WriteRecord(f_, 9, Record(0x19).data());
  WriteRecord(f_, 20, Record(0x20).data());
  ReadRecord(f_, 11, buf.data());
  ReadRecord(f_, 12, buf.data());
  ASSERT_EQ(f_.CacheCount, 8);
  ASSERT_EQ(CacheFind(f_, 7), 3);
  ASSERT_EQ(CacheFind(f_, 20), 6);
  files_.ResetCounts();
  CacheFlush(f_, 3);
  EXPECT_EQ(Writes(), 1);  // 7..9 in one transfer
  EXPECT_EQ(OnDisk(8), Record(0x18));
  EXPECT_EQ(OnDisk(20), Record(20));
  EXPECT_EQ(f_.CacheDirectory[5].Dirty, 1);
  UnlockFile(f_);
  EXPECT_EQ(Writes(), 2);
  EXPECT_EQ(OnDisk(20), Record(0x20));
}

TEST_F(LockCacheTest, ADirtyVictimIsWrittenBeforeItsSlotIsReused) {
  MakeFile(10, 2048);
  ASSERT_TRUE(LockFile(f_, 5));
  for (int32_t k = 1; k <= 5; ++k) WriteRecord(f_, k, Record(static_cast<uint8_t>(0x80 + k)).data());
  EXPECT_EQ(Writes(), 0);
  WriteRecord(f_, 6, Record(0x86).data());  // slot 1 (record 1) is the victim
  EXPECT_EQ(Writes(), 1);
  EXPECT_EQ(OnDisk(1), Record(0x81));
  EXPECT_EQ(OnDisk(2), Record(2));
  EXPECT_EQ(CacheFind(f_, 1), 0);
  EXPECT_EQ(CacheFind(f_, 6), 1);
  std::vector<uint8_t> buf(2048);
  ReadRecord(f_, 1, buf.data());  // back from the file, with its new bytes
  EXPECT_EQ(buf, Record(0x81));
  UnlockFile(f_);
  for (int32_t k = 1; k <= 6; ++k) EXPECT_EQ(OnDisk(k), Record(static_cast<uint8_t>(0x80 + k))) << k;
}

TEST_F(LockCacheTest, FreeListHeadsGoThroughTheCache) {
  MakeFile(12);
  ASSERT_TRUE(LockFile(f_, 50));
  std::vector<uint8_t> buf(256);
  ReadRecord(f_, 3, buf.data());  // 3..10 are now cached
  int64_t writes = Writes();
  ASSERT_TRUE(FreeRecord(f_, 5));
  EXPECT_EQ(Writes(), writes + 1);  // only the header went to the file
  EXPECT_EQ(OnDisk(5), Record(5));
  ASSERT_EQ(AllocRecord(f_), 5);    // reads the head from the cache
  WriteRecord(f_, 5, Record(0x55).data());
  ASSERT_TRUE(FreeRecord(f_, 5));
  UnlockFile(f_);
  std::vector<uint8_t> disk = OnDisk(5);
  EXPECT_EQ(disk[0], 255);
  EXPECT_EQ(disk[1], 0);
  EXPECT_TRUE(CheckFreeList(f_).Ok);
}

TEST_F(LockCacheTest, WithoutRoomInTheBlockStoreTheLockWorksUncached) {
  MakeFile(10);
  EmsInit(0);
  files_.Fail(FaultFiles::kOpen, 1, FileError::AccessDenied, true);  // no page file either
  ASSERT_TRUE(LockFile(f_, 100));
  EXPECT_EQ(f_.CacheCapacity, 0);
  std::vector<uint8_t> buf(256);
  ReadRecord(f_, 4, buf.data());
  EXPECT_EQ(buf, Record(4));
  WriteRecord(f_, 4, Record(0x44).data());
  EXPECT_EQ(OnDisk(4), Record(0x44));  // straight to the file
  UnlockFile(f_);
}

TEST_F(LockCacheTest, ReadModifyWriteOfMoreRecordsThanTheCacheHolds) {
  MakeFile(300);
  for (int request : {5, 8, 37, 100}) {
    ASSERT_TRUE(LockFile(f_, request));
    ASSERT_EQ(f_.CacheCapacity, request);
    std::vector<uint8_t> buf(256);
    for (int32_t k = 1; k <= 300; ++k) {
      ReadRecord(f_, k, buf.data());
      ++buf[200];
      WriteRecord(f_, k, buf.data());
    }
    // Read back some under the same lock: evicted ones come from the file.
    for (int32_t k : {1, 150, 299, 300}) {
      ReadRecord(f_, k, buf.data());
      ASSERT_EQ(buf[200], static_cast<uint8_t>(k + (request == 5 ? 1 : request == 8 ? 2 : request == 37 ? 3 : 4)));
    }
    UnlockFile(f_);
  }
  for (int32_t k = 1; k <= 300; ++k) {
    std::vector<uint8_t> want = Record(static_cast<uint8_t>(k));
    want[200] = static_cast<uint8_t>(k + 4);
    ASSERT_EQ(OnDisk(k), want) << k;
  }
}

TEST_F(LockCacheTest, CloseReleasesTheLockAndWritesTheCacheBack) {
  MakeFile(10);
  SetLockingEnabled(true);
  ASSERT_TRUE(LockFile(f_, 20));
  ASSERT_TRUE(LockFile(f_, 0));
  WriteRecord(f_, 2, Record(0x22).data());
  files_.log.clear();
  CloseRecordFile(f_);
  EXPECT_EQ(files_.log, "WU");
  EXPECT_FALSE(f_.IsOpen);
  EXPECT_EQ(OnDisk(2), Record(0x22));
}

TEST_F(LockCacheTest, RunSkipsCleanAndForeignSlotsButStaysInsideHalfTheCache) {
  MakeFile(60, 2048);
  ASSERT_TRUE(LockFile(f_, 10));
  std::vector<uint8_t> buf(2048);
  WriteRecord(f_, 5, Record(0x05).data());   // slot 1
  WriteRecord(f_, 6, Record(0x06).data());   // slot 2
  WriteRecord(f_, 30, Record(0x30).data());  // slot 3: dirty, not the next record
  ReadRecord(f_, 40, buf.data());            // slot 4: clean
  WriteRecord(f_, 7, Record(0x07).data());   // slot 5: the last slot the walk visits
  WriteRecord(f_, 8, Record(0x08).data());   // slot 6: one past it
  for (int32_t k = 50; k <= 53; ++k) ReadRecord(f_, k, buf.data());
  ASSERT_EQ(f_.CacheCount, 10);
  files_.ResetCounts();
  CacheFlush(f_, 1);
  EXPECT_EQ(Writes(), 1);  // 5, 6 and 7 in one transfer
  EXPECT_EQ(OnDisk(7), Record(0x07));
  EXPECT_EQ(OnDisk(8), Record(8));
  EXPECT_EQ(OnDisk(30), Record(30));
  int dirty[10];
  for (int i = 0; i < 10; ++i) dirty[i] = f_.CacheDirectory[i].Dirty;
  EXPECT_EQ(std::vector<int>(dirty, dirty + 10), (std::vector<int>{0, 0, 1, 0, 0, 1, 0, 0, 0, 0}));
  files_.ResetCounts();
  CacheFlush(f_, 6);  // record 8; record 9 is not cached
  EXPECT_EQ(Writes(), 1);
  UnlockFile(f_);
  EXPECT_EQ(OnDisk(30), Record(0x30));
  EXPECT_EQ(OnDisk(8), Record(0x08));
}

}  // namespace
