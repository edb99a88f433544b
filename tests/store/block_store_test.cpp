// The block store over the page pool and the temporary page file.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/ems.h"
#include "platform/files.h"
#include "store/block_store.h"
#include "support/fault_files.h"
#include "support/temp_dir.h"

namespace {

// Runs the block store on chosen supplies of memory: EmsInit sets how many 16384-byte pool pages a
// test has, and what the pool cannot give comes from a page file in the current directory. The
// fixture therefore moves into a temporary directory and starts from a shut store. Tests allocate
// a handle, write a pattern through it, read it back and check the page counts. The store, the
// pool, the installed file layer and the working directory belong to the whole process, so
// TearDown resets them for the next test.
class BlockStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.Path();
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    oldCwd_ = cwd;
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
    ShutBlockStore();
  }
  void TearDown() override {
    ShutBlockStore();
    InstallFiles(nullptr);
    EmsInit(0);
    ASSERT_EQ(::chdir(oldCwd_.c_str()), 0);
  }
  static std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    // Seed plus i * 7 alone repeats every 256 bytes; the i / 251 term breaks that, so data read
    // from a wrong slot or page differs. With seed 0, byte 0 is 0, byte 256 is 1 and byte 16384 is
    // 65.
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
    return v;
  }
  TempDir tmp_;
  std::string dir_, oldCwd_;
};

TEST_F(BlockStoreTest, ExpandedMemoryPagesAreTakenAndGivenBack) {
  EmsInit(3);
  // Two pages hold only 32768 bytes, so 40000 takes all three.
  uint16_t h = StoreAlloc(40000);
  ASSERT_NE(h, 0);
  EXPECT_EQ(StoreEmsPagesInUse(), 3);
  EXPECT_EQ(EmsFreePages(), 0);
  EXPECT_EQ(StoreFreeBytes(), 3 * 16384 - 40000);  // 9152 left in the third page
  EXPECT_EQ(StoreTempFilePages(), 0);
  StoreFree(h);
  // The partial extent merges with the rest of its page, which is whole again.
  EXPECT_EQ(StoreEmsPagesInUse(), 0);
  EXPECT_EQ(EmsFreePages(), 3);
  EXPECT_EQ(StoreFreeBytes(), 0);
}

TEST_F(BlockStoreTest, WithoutExpandedMemoryThePageFileIsMadeAndRemoved) {
  EmsInit(0);
  uint16_t h = StoreAlloc(100);
  ASSERT_NE(h, 0);
  std::string path = dir_ + "/TEMPF.$$$";
  EXPECT_EQ(StoreTempFilePath(), path);
  struct stat st;
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  // The file grows by whole pages, even for a request of 100 bytes.
  EXPECT_EQ(st.st_size, 16384);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::vector<uint8_t> in = Pattern(100, 3), out(100);
  EXPECT_TRUE(StoreWrite(h, in.data(), 1, 100));
  // Position 0 with count 0 means the whole area, here the same bytes as position 1 with count
  // 100.
  EXPECT_TRUE(StoreRead(h, out.data(), 0, 0));
  EXPECT_EQ(in, out);
  ShutBlockStore();
  EXPECT_NE(::lstat(path.c_str(), &st), 0);
}

TEST_F(BlockStoreTest, ATakenNameIsNeverOpenedOrRemoved) {
  EmsInit(0);
  {
    std::ofstream victim(dir_ + "/victim");
    victim << "keep me";
  }
  ASSERT_EQ(::symlink((dir_ + "/victim").c_str(), (dir_ + "/TEMPF.$$$").c_str()), 0);
  uint16_t h = StoreAlloc(20000);
  ASSERT_NE(h, 0);
  std::string used = StoreTempFilePath();
  EXPECT_NE(used, dir_ + "/TEMPF.$$$");
  // The 7 is the length of "/TEMPF-"; what follows it in the name is left open.
  EXPECT_EQ(used.substr(0, dir_.size() + 7), dir_ + "/TEMPF-");
  std::vector<uint8_t> in = Pattern(20000, 9);
  EXPECT_TRUE(StoreWrite(h, in.data(), 1, 20000));
  ShutBlockStore();
  struct stat st;
  EXPECT_NE(::lstat(used.c_str(), &st), 0);
  // lstat looks at the link itself, which has to outlast the shutdown that removes the store's own
  // file.
  EXPECT_EQ(::lstat((dir_ + "/TEMPF.$$$").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  std::ifstream victim(dir_ + "/victim");
  std::string text((std::istreambuf_iterator<char>(victim)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "keep me");
}

TEST_F(BlockStoreTest, TransfersAcrossExtentsOfBothKinds) {
  EmsInit(1);  // the first page from the pool, the rest from the file
  // Bytes 1 to 16384 lie in the pool page, 16385 to 32768 in the first file page and the rest in
  // the second.
  uint16_t h = StoreAlloc(40000);
  ASSERT_NE(h, 0);
  EXPECT_EQ(StoreEmsPagesInUse(), 1);
  EXPECT_EQ(StoreTempFilePages(), 2);
  std::vector<uint8_t> in = Pattern(40000, 1), out(40000);
  ASSERT_TRUE(StoreWrite(h, in.data(), 0, 0));
  ASSERT_TRUE(StoreRead(h, out.data(), 1, 40000));
  EXPECT_EQ(in, out);
  // Positions count from 1, so 39991 with count 10 ends exactly at 40000. Position 0 is refused
  // with a count other than 0.
  struct Case {
    int32_t position, count;
    bool ok;
  } cases[] = {
      {16380, 10, true},     // across the pool page and the file page
      {32760, 20, true},     // across two file pages
      {39991, 10, true},     // the last byte
      {39992, 10, false},    // one past the end
      {0, 5, false},
      {1, -1, false},
  };
  for (const Case& c : cases) {
    // At least one byte is kept for a negative count, so that the 0xee marker can be checked after
    // a refused read.
    std::vector<uint8_t> part(c.count > 0 ? c.count : 1, 0xee);
    EXPECT_EQ(StoreRead(h, part.data(), c.position, c.count), c.ok) << c.position;
    if (c.ok) {
      EXPECT_EQ(0, std::memcmp(part.data(), in.data() + c.position - 1, c.count)) << c.position;
    } else {
      EXPECT_EQ(part[0], 0xee) << c.position;  // nothing copied
    }
  }
  std::vector<uint8_t> slot = Pattern(256, 77), back(256);
  // Slots count from 1: slot 64 of 256 bytes covers bytes 16129 to 16384, and slot 65 starts at
  // 16385.
  ASSERT_TRUE(StoreWriteSlot(h, slot.data(), 64, 256));  // the last slot of the pool page
  ASSERT_TRUE(StoreWriteSlot(h, slot.data(), 65, 256));  // first slot in the file
  ASSERT_TRUE(StoreReadSlot(h, back.data(), 65, 256));
  EXPECT_EQ(slot, back);
  EXPECT_FALSE(StoreRead(0, back.data(), 1, 1));
  EXPECT_FALSE(StoreRead(h + 1, back.data(), 1, 1));
}

TEST_F(BlockStoreTest, LiveAreasNeverOverlapThroughAllocAndFree) {
  EmsInit(4);
  std::map<uint16_t, std::vector<uint8_t>> live;
  // A fixed seed gives the same sequence on each run, so a failing step can be repeated.
  uint32_t rnd = 12345;
  auto next = [&] { return rnd = rnd * 1103515245u + 12345u, (rnd >> 8) & 0xffff; };
  for (int step = 0; step < 300; ++step) {
    // Below six live areas it always allocates, after that about two times in three; the trim
    // below keeps at most twelve.
    if (live.size() < 6 || next() % 3 != 0) {
      int32_t size = static_cast<int32_t>(next() % 30000) + 1;
      uint16_t h = StoreAlloc(size);
      ASSERT_NE(h, 0);
      // Only live handles are compared, so a freed handle may come back.
      ASSERT_EQ(live.count(h), 0u) << "handle handed out twice";
      std::vector<uint8_t> data = Pattern(static_cast<size_t>(size), static_cast<uint8_t>(step));
      ASSERT_TRUE(StoreWrite(h, data.data(), 0, 0));
      live[h] = data;
    } else {
      auto it = live.begin();
      std::advance(it, next() % live.size());
      StoreFree(it->first);
      live.erase(it);
    }
    if (live.size() > 12) {
      StoreFree(live.begin()->first);
      live.erase(live.begin());
    }
    // Rereading all live areas after each step catches damage at the step that caused it.
    for (const auto& [h, data] : live) {
      std::vector<uint8_t> out(data.size());
      ASSERT_TRUE(StoreRead(h, out.data(), 0, 0));
      ASSERT_EQ(out, data) << "handle " << h << " overwritten at step " << step;
    }
  }
  for (const auto& [h, data] : live) StoreFree(h);
  EXPECT_EQ(StoreEmsPagesInUse(), 0);
}

TEST_F(BlockStoreTest, NoSpaceAnywhereGivesNoHandle) {
  EmsInit(0);
  FaultFiles files(RealFiles());
  // With opens failing there is no page file, and the pool alone can supply space.
  files.Fail(FaultFiles::kOpen, 1, FileError::AccessDenied, true);
  InstallFiles(&files);
  EXPECT_EQ(StoreAlloc(1000), 0);
  EXPECT_EQ(StoreFreeBytes(), 0);
  EmsInit(1);  // a page, but not enough of them: what was taken goes back
  // One page covers 16384 of the 20000 bytes, so the request fails after a page was available.
  EXPECT_EQ(StoreAlloc(20000), 0);
  EXPECT_EQ(StoreEmsPagesInUse(), 0);
  EXPECT_EQ(EmsFreePages(), 1);
}

TEST_F(BlockStoreTest, PageFileErrorEndsTheProgramNamingIt) {
  EmsInit(0);
  // The block runs in a child process, so its redirection and faulty file layer never reach the
  // other tests. Standard output is sent to standard error because that is what the death test
  // matches. Should StoreAlloc return, _Exit(0) gives the wrong exit code and the test fails.
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        ::dup2(2, 1);
        FaultFiles files(RealFiles());
        files.Fail(FaultFiles::kWrite, 1, FileError::NoSpace, true);
        InstallFiles(&files);
        StoreAlloc(1000);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(2), "^I/O error 101 on file " + dir_ + "/TEMPF\\.\\$\\$\\$\n$");
}

}  // namespace
