// Shared record files: layout of created files, the free list and its
// mends, the lock against another process, transfer retries and the fatal
// reports (death tests; the child sends stdout to stderr to be matched).
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/exit_chain.h"
#include "platform/fake_clock.h"
#include "platform/files.h"
#include "platform/report.h"
#include "store/record_file.h"
#include "support/fault_files.h"
#include "support/lock_holder.h"
#include "support/temp_dir.h"

namespace {

// The ctx pointer is the vector given to SetReportSink. The line is copied into a string of its
// own, because a view does not keep its text alive after the call.
void CollectLine(void* ctx, std::string_view line) {
  static_cast<std::vector<std::string>*>(ctx)->emplace_back(line);
}

// Call it first in a death test's child. The flush comes before dup2 so that text already buffered
// goes to the old stdout and does not end up in front of the report that the pattern anchors with
// "^".
void ToStderr() {
  std::fflush(stdout);
  ::dup2(2, 1);
}

// Copies four bytes in the machine's own byte order, which lets the offset be unaligned, as with a
// free record's link at 140 + 2 = 142. The caller must keep at + 4 within the string, since
// nothing here checks it.
int32_t Long(const std::string& s, size_t at) {
  int32_t v;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}
uint16_t Word(const std::string& s, size_t at) {
  uint16_t v;
  std::memcpy(&v, s.data() + at, 2);
  return v;
}

// Each test gets its own directory, a fake clock, file calls that can be counted or made to fail,
// and a list that collects report lines. f_ is assigned a path but stays unopened until a test
// creates or opens the file.
class RecordFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.Path();
    path_ = dir_ + "/USER.HS2";
    InstallClock(&clock_);
    InstallFiles(&files_);
    SetReportSink(CollectLine, &lines_);
    // Locking starts off, so a test that wants real lock calls must turn it on itself, usually
    // after it has built its file.
    SetLockingEnabled(false);
    // The last I/O error lives outside the fixture, so it is cleared here to keep one test's error
    // out of the next one's checks.
    SetLastIOError(0);
    InitRecordFile(f_);
    AssignRecordFile(f_, path_);
  }
  // The record file is closed while files_ is still installed. Only then are the sink, the files
  // and the clock taken out, because they point at members that are destroyed with the fixture.
  void TearDown() override {
    CloseRecordFile(f_);
    SetLockingEnabled(false);
    SetReportSink(nullptr, nullptr);
    InstallFiles(nullptr);
    InstallClock(nullptr);
    StopHolder();
  }

  // Reads the file through a stream of its own, so it shows what has reached the file and not what
  // f_ holds in memory. Tests compare two such snapshots to prove that nothing was written.
  std::string Bytes() {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Replaces the whole content. The stream is closed on return, so a following OpenRecordFile sees
  // every byte.
  void PutBytes(const std::string& bytes) {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  // A record in use: Status 0 and a recognisable fill.
  std::vector<uint8_t> UsedRecord(uint8_t fill) {
    // The size comes from f_, so the file must have been created or opened first. Only byte 0 is
    // cleared, so the fill starts at byte 1, which is the byte that tests look at to recognise a
    // record.
    std::vector<uint8_t> r(f_.RecSize, fill);
    r[0] = 0;
    return r;
  }
  void MakeFile(int32_t initial, uint16_t recSize = 256, int32_t reserve = 128) {
    // A failed ASSERT in a helper returns from the helper only, and the calling test runs on. The
    // default reserve of 128 after the 12 header bytes puts record 1 at offset 140.
    ASSERT_TRUE(CreateRecordFile(f_, recSize, reserve, initial));
  }
  void SetFreeHead(int32_t head) {
    // The header is read first so that writing it back changes FreeHead and leaves the other
    // fields as they are on disk. A head of 0 makes the list empty without touching any record.
    ReadHeader(f_);
    f_.Header.FreeHead = head;
    ASSERT_TRUE(WriteHeader(f_));
  }

  // Another process (not a fork sharing our descriptors: it opens the file
  // itself) takes a classic POSIX write lock on bytes 0..11 (or the bytes
  // given) and holds it.
  void StartHolder(off_t start = 0, off_t length = 12) { ASSERT_TRUE(holder_.Start(path_, start, length)); }
  void StopHolder() { holder_.Stop(); }

  // Declared first and therefore destroyed last, after the members that work inside its directory.
  TempDir tmp_;
  std::string dir_, path_;
  FakeClock clock_;
  // Wraps the real file calls, so bytes still reach the disk while a test counts calls or plants a
  // failure.
  FaultFiles files_{RealFiles()};
  std::vector<std::string> lines_;
  RecordFile f_;
  LockHolder holder_;
};

TEST_F(RecordFileTest, CreatedFileLayout) {
  // An initial count of -1 asks for the default, which the checks below show to be 16 records.
  MakeFile(-1);
  std::string b = Bytes();
  // 12 header bytes and 128 reserved bytes make 140, and 16 records of 256 bytes bring the file to
  // 4236.
  ASSERT_EQ(b.size(), 140u + 16 * 256);
  EXPECT_EQ(Word(b, 0), 10);
  EXPECT_EQ(Word(b, 2), 256);
  EXPECT_EQ(Long(b, 4), 140);
  EXPECT_EQ(Long(b, 8), 1);
  EXPECT_EQ(b.substr(12, 128), std::string(128, '\0'));
  for (int i = 1; i <= 16; ++i) {
    // Record numbers start at 1, so record 2 lies at 140 + 256 = 396. Each new record holds the
    // free mark 255 and the number of the next one, and record 16 ends the chain with 0.
    size_t at = 140 + static_cast<size_t>(i - 1) * 256;
    EXPECT_EQ(Word(b, at), 255) << i;
    EXPECT_EQ(Long(b, at + 2), i < 16 ? i + 1 : 0) << i;
    // Never uninitialised memory: the rest of a new free record is zero.
    EXPECT_EQ(b.substr(at + 6, 250), std::string(250, '\0')) << i;
  }
  EXPECT_TRUE(f_.IsOpen);
  EXPECT_EQ(RecordSlots(f_), 16);
  FreeListCheck c = CheckFreeList(f_);
  EXPECT_TRUE(c.Ok);
  EXPECT_EQ(c.Count, 16);
}

TEST_F(RecordFileTest, CreateNeverEmptiesAnExistingFile) {
  PutBytes("another node was here");
  // Creation must fail when the file is already there, since another node may have made it a
  // moment earlier. Error 80 is the DOS code for a file that exists.
  EXPECT_FALSE(CreateRecordFile(f_, 256, 128, -1));
  EXPECT_EQ(Bytes(), "another node was here");
  EXPECT_EQ(f_.Problem, OpenProblem::DosError);
  EXPECT_EQ(LastIOError(), 80);
}

TEST_F(RecordFileTest, OpenRefusesImpossibleGeometry) {
  // Builds a file of the wanted size with only the first three header fields set. Everything else
  // is zero, including the free list head.
  auto header = [](uint16_t recSize, int32_t dataOffset, size_t total) {
    std::string b(total, '\0');
    uint16_t mark = 10;
    std::memcpy(b.data(), &mark, 2);
    std::memcpy(b.data() + 2, &recSize, 2);
    std::memcpy(b.data() + 4, &dataOffset, 4);
    return b;
  };
  // Each case sits at a limit. A record must hold the 6 bytes of free mark and link, so size 4 is
  // refused. Data may not start at 8, inside the 12 header bytes. A file of 100 bytes ends before
  // its data offset of 140. With 6-byte records, 65536 slots are one too many and 65535 still
  // open.
  struct Case {
    std::string bytes;
    OpenProblem problem;
  } cases[] = {
      {"short", OpenProblem::TooShort},
      {header(0, 140, 1000), OpenProblem::BadGeometry},
      {header(4, 140, 1000), OpenProblem::BadGeometry},
      {header(256, 8, 1000), OpenProblem::BadGeometry},
      {header(256, 140, 100), OpenProblem::TooShort},
      {header(6, 12, 12 + 6 * 65536), OpenProblem::TooManySlots},
      {header(6, 12, 12 + 6 * 65535), OpenProblem::None},
  };
  for (const Case& c : cases) {
    PutBytes(c.bytes);
    EXPECT_EQ(OpenRecordFile(f_), c.problem == OpenProblem::None) << c.bytes.size();
    EXPECT_EQ(f_.Problem, c.problem) << c.bytes.size();
    // Closed after every case, so that the next one is opened afresh from the new bytes.
    CloseRecordFile(f_);
  }
  ::unlink(path_.c_str());
  // With the file gone, the open fails with 2, the DOS code for file not found, and does not
  // create a new one.
  EXPECT_FALSE(OpenRecordFile(f_));
  EXPECT_EQ(f_.Problem, OpenProblem::DosError);
  EXPECT_EQ(LastIOError(), 2);
}

TEST_F(RecordFileTest, AllocFromAnEmptyFreeListGrowsBySixteen) {
  for (int32_t n : {0, 5, 16}) {
    // The old file is closed and removed because creation refuses a path that exists.
    CloseRecordFile(f_);
    ::unlink(path_.c_str());
    MakeFile(n);
    SetFreeHead(0);  // every slot in use
    int32_t got = AllocRecord(f_);
    // With n = 5 the file grows from 5 to 21 slots. Record 6 is handed out, the head moves to 7,
    // and records 7 to 21 make up the 15 that stay free.
    EXPECT_EQ(got, n + 1);
    EXPECT_EQ(RecordSlots(f_), n + 16);
    ReadHeader(f_);
    EXPECT_EQ(f_.Header.FreeHead, n + 2);
    EXPECT_EQ(CheckFreeList(f_).Count, 15);
  }
}

TEST_F(RecordFileTest, FreeMarksTheRecordAndLinksTheOldHead) {
  MakeFile(4);
  int32_t a = AllocRecord(f_), b = AllocRecord(f_);
  WriteRecord(f_, a, UsedRecord(0x41).data());
  WriteRecord(f_, b, UsedRecord(0x42).data());
  ReadHeader(f_);
  // Taken after both allocations, because this is the head that the freed record must link to.
  int32_t oldHead = f_.Header.FreeHead;
  EXPECT_TRUE(FreeRecord(f_, a));
  std::string bytes = Bytes();
  size_t at = 140 + static_cast<size_t>(a - 1) * 256;
  // Freeing changes only the first six bytes of the record: the mark 255 as a word, then the old
  // head as a four-byte link. The header then names the record as the new head.
  EXPECT_EQ(static_cast<uint8_t>(bytes[at]), 255);
  EXPECT_EQ(bytes[at + 1], 0);
  EXPECT_EQ(Long(bytes, at + 2), oldHead);
  EXPECT_EQ(bytes.substr(at + 6, 250), std::string(250, 0x41));  // the rest is left as it was
  EXPECT_EQ(Long(bytes, 8), a);
  EXPECT_EQ(AllocRecord(f_), a);  // the freed record is reused first
}

TEST_F(RecordFileTest, FreeRefusesBadRecordsAndWritesNothing) {
  MakeFile(3);
  int32_t a = AllocRecord(f_);
  WriteRecord(f_, a, UsedRecord(1).data());
  ASSERT_TRUE(FreeRecord(f_, a));
  std::string before = Bytes();
  // The list holds a record that is already free, the two numbers just below record 1, the first
  // number past the end, and one beyond the 65535 slot limit.
  for (int32_t bad : {a, 0, -1, RecordSlots(f_) + 1, 70000}) {
    EXPECT_FALSE(FreeRecord(f_, bad)) << bad;  // a second free would make a cycle
    EXPECT_EQ(Bytes(), before) << bad;
  }
}

TEST_F(RecordFileTest, FreeListWalkIsBoundedAndFindsFaults) {
  MakeFile(4);
  // Rewrites only the six-byte head of a record: mark, a zero byte, then the link at offset 2.
  // This lets a case plant a broken chain without going through FreeRecord.
  auto setLink = [&](int32_t rec, uint8_t mark, int32_t next) {
    uint8_t head[6] = {mark, 0};
    std::memcpy(head + 2, &next, 4);
    WriteHead(f_, rec, head);
  };
  struct Case {
    int32_t head;
    std::vector<std::array<int32_t, 3>> links;  // record, mark, next
    bool ok;
    std::string problem;
  } cases[] = {
      {1, {{1, 255, 2}, {2, 255, 3}, {3, 255, 1}}, false, "cycle"},
      {2, {{2, 255, 2}}, false, "cycle"},
      {1, {{1, 255, 9}}, false, "link past the end of the file"},
      {1, {{1, 255, 2}, {2, 0, 0}}, false, "record in the list is not marked free"},
      {3, {{3, 255, 0}}, true, ""},
  };
  // All cases share one file, and links from earlier cases stay in it. That does no harm, because
  // each case sets every record that can be reached from its own head.
  for (const Case& c : cases) {
    for (const auto& l : c.links) setLink(l[0], static_cast<uint8_t>(l[1]), l[2]);
    SetFreeHead(c.head);
    FreeListCheck r = CheckFreeList(f_);
    EXPECT_EQ(r.Ok, c.ok) << c.problem;
    EXPECT_EQ(std::string(r.Problem), c.problem);
    // The count may not exceed the number of slots even for a cycle, which shows that the walk
    // stops.
    EXPECT_LE(r.Count, RecordSlots(f_));
  }
}

TEST_F(RecordFileTest, SlotLimitStopsGrowth) {
  // Records of 6 bytes with no reserve keep the file small, at 12 + 65530 * 6 = 393192 bytes.
  // Growth by the usual 16 would reach 65546, so only five more slots can be added.
  MakeFile(65530, 6, 0);
  SetFreeHead(0);
  for (int32_t expect = 65531; expect <= 65535; ++expect) {
    ASSERT_EQ(AllocRecord(f_), expect);
    // A first byte of 0 marks the record as in use, and the six bytes fill the whole record, free
    // link included.
    uint8_t used[6] = {0, 1, 2, 3, 4, 5};
    WriteRecord(f_, expect, used);
  }
  EXPECT_EQ(RecordSlots(f_), 65535);
  std::string before = Bytes();
  // At the limit, allocation returns 0, which is never a valid record number, and leaves the file
  // untouched.
  EXPECT_EQ(AllocRecord(f_), 0);
  EXPECT_EQ(Bytes(), before);
  EXPECT_EQ(RecordSlots(f_), kMaxRecordSlots);
}

// A run of records is one transfer; inside a lock whose cache holds a newer
// copy of one of them (written, not yet flushed), the run shows that copy.
TEST_F(RecordFileTest, ReadRecordsInOneTransferOrThroughTheLockCache) {
  MakeFile(300);
  // The fill wraps at 256, so record 256 carries 0 and record 257 carries 1. The comparison below
  // wraps in the same way.
  for (int32_t k = 1; k <= 300; ++k) WriteRecord(f_, k, UsedRecord(uint8_t(k)).data());
  std::vector<uint8_t> run(256 * 256);
  files_.ResetCounts();
  ReadRecords(f_, 10, 256, run.data());
  EXPECT_EQ(files_.Calls(FaultFiles::kRead), 1);
  for (int32_t k = 0; k < 256; ++k) ASSERT_EQ(run[size_t(k) * 256 + 1], uint8_t(10 + k)) << k;

  // Locking is off here, so no system lock is taken, yet the locked section and its cache still
  // work.
  ASSERT_TRUE(LockFile(f_, 50));
  WriteRecord(f_, 12, UsedRecord(0xEE).data());
  ReadRecords(f_, 10, 5, run.data());
  // The run starts at record 10, so index 2 is the rewritten record 12 and index 3 is record 13,
  // which still has its old fill.
  EXPECT_EQ(run[2 * 256 + 1], 0xEE);
  EXPECT_EQ(run[3 * 256 + 1], 13);
  UnlockFile(f_);
}

TEST_F(RecordFileTest, NestedLocksMakeOnlyTheOutermostCalls) {
  MakeFile(2);
  SetLockingEnabled(true);
  files_.ResetCounts();
  ASSERT_TRUE(LockFile(f_, 0));
  ASSERT_TRUE(LockFile(f_, 0));
  int32_t r = AllocRecord(f_);  // locks again inside, and writes the header
  WriteRecord(f_, r, UsedRecord(7).data());
  EXPECT_TRUE(FreeRecord(f_, r));
  UnlockFile(f_);
  // The first UnlockFile only lowers the depth from 2 to 1. The lock must stay until the outermost
  // level ends, or another node could get in halfway through a change.
  EXPECT_EQ(files_.Calls(FaultFiles::kUnlock), 0);
  EXPECT_EQ(f_.LockDepth, 1);
  UnlockFile(f_);
  // Two LockFile calls, and the ones made inside the operations, come down to a single lock and a
  // single unlock.
  EXPECT_EQ(files_.Calls(FaultFiles::kLock), 1);
  EXPECT_EQ(files_.Calls(FaultFiles::kUnlock), 1);
  UnlockFile(f_);  // at depth 0 nothing happens
  EXPECT_EQ(files_.Calls(FaultFiles::kUnlock), 1);

  // A single-node BBS makes no lock calls at all.
  SetLockingEnabled(false);
  files_.ResetCounts();
  ASSERT_TRUE(LockFile(f_, 0));
  r = AllocRecord(f_);
  WriteRecord(f_, r, UsedRecord(8).data());
  EXPECT_TRUE(FreeRecord(f_, r));
  UnlockFile(f_);
  EXPECT_EQ(files_.Calls(FaultFiles::kLock) + files_.Calls(FaultFiles::kUnlock), 0);
}

TEST_F(RecordFileTest, ChangeIsSkippedWhileAnotherProcessHoldsTheLock) {
  MakeFile(4);
  // The record is allocated and written before the other process takes the lock, so FreeRecord has
  // a valid record to work on and only the lock can stop it.
  int32_t a = AllocRecord(f_);
  WriteRecord(f_, a, UsedRecord(0x33).data());
  SetLockingEnabled(true);  // what the configuration does with two nodes
  StartHolder();
  std::string before = Bytes();
  struct Change {
    const char* name;
    std::function<bool()> run;
  } changes[] = {
      {"FreeRecord", [&] { return FreeRecord(f_, a); }},
      {"AllocRecord", [&] { return AllocRecord(f_) != 0; }},
      {"WriteHeader", [&] { return WriteHeader(f_); }},
      {"ExtendFile", [&] { ExtendFile(f_, 16); return f_.LockDepth != 0; }},
      {"LockFile", [&] { return LockFile(f_, 100); }},
  };
  for (const Change& c : changes) {
    lines_.clear();
    files_.ResetCounts();
    uint64_t startMs = clock_.MonotonicMs();
    EXPECT_FALSE(c.run()) << c.name;
    // One first attempt and then kLockRetries more. The exact count also shows that an operation
    // gives up after one refused wait and does not start another.
    EXPECT_EQ(files_.Calls(FaultFiles::kLock), 1 + kLockRetries) << c.name;
    EXPECT_EQ(lines_, std::vector<std::string>{"LOCK Error 33 on file " + path_}) << c.name;
    EXPECT_EQ(Bytes(), before) << c.name;
    EXPECT_EQ(f_.LockDepth, 0) << c.name;
    EXPECT_EQ(LastIOError(), 33);
    // 45 pauses of 9 ticks: about 23 seconds, all of them fake.
    uint64_t ms = clock_.MonotonicMs() - startMs;
    // 45 * 9 ticks at 18.2 ticks a second are about 22253 ms. The upper limit allows 10 ticks for
    // each pause, about 24725 ms, because a pause may run into the next tick.
    EXPECT_GE(ms, 45u * 9 * 1000 / 18.2 - 1) << c.name;
    EXPECT_LE(ms, 45u * 10 * 1000 / 18.2 + 1) << c.name;
  }
  StopHolder();
  lines_.clear();
  // The same call succeeds once the lock is gone, so the refused attempts left neither the record
  // nor f_ in a state that blocks it.
  EXPECT_TRUE(FreeRecord(f_, a));
  EXPECT_TRUE(lines_.empty());
}

// The locked bytes are part of the file format: a node that holds any one
// of bytes 0..11 keeps the program out, and one that holds byte 12 does not.
TEST_F(RecordFileTest, TheLockCoversExactlyBytesZeroToEleven) {
  MakeFile(4);
  SetLockingEnabled(true);
  const struct {
    // One byte at either end, 0 and 11, and a pair in the middle must each block. Byte 12, the
    // first one after the range, must not, however many bytes follow it.
    off_t start, length;
    bool blocks;
  } cases[] = {{0, 1, true}, {11, 1, true}, {5, 2, true}, {12, 1, false}, {12, 256, false}};
  for (const auto& c : cases) {
    StartHolder(c.start, c.length);
    lines_.clear();
    EXPECT_EQ(LockFile(f_, 0), !c.blocks) << "node holds " << c.start << "+" << c.length;
    // Only the cases that got the lock have one to give back. Leaving the depth raised would let
    // the next LockFile succeed without a real attempt.
    if (f_.LockDepth > 0) UnlockFile(f_);
    StopHolder();
  }
}

// The context for LogWait. It carries the answers that a case wants given and records what the
// hook was told; events and ticks grow together, so equal indexes belong to the same call.
struct WaitLog {
  std::vector<LockWaitEvent> events;
  std::vector<uint32_t> ticks;
  int giveUpAt = -1;       // Retrying event number that answers false
  bool keepReport = false;  // the answer to Refused
  std::function<void(int)> onRetry;
};

// The meaning of the answer depends on the event. For Refused, true keeps the report from being
// written; for Retrying, false ends the wait.
bool LogWait(void* ctx, LockWaitEvent event, const std::string&, uint32_t ticksWaited) {
  auto* log = static_cast<WaitLog*>(ctx);
  log->events.push_back(event);
  log->ticks.push_back(ticksWaited);
  if (event == LockWaitEvent::Refused) return log->keepReport;
  if (event != LockWaitEvent::Retrying) return true;
  // The event has already been stored, so the first retry counts as 1. The default giveUpAt of -1
  // therefore never matches.
  const int n = int(std::count(log->events.begin(), log->events.end(), LockWaitEvent::Retrying));
  // Runs before the answer is returned, so a holder stopped here is gone when the next attempt is
  // made.
  if (log->onRetry) log->onRetry(n);
  return n != log->giveUpAt;
}

// What the layer above is told while a node holds the lock: each failed
// attempt with the time waited, then the refusal or the grant; it can give
// the wait up, and keep the report for its own notice.
TEST_F(RecordFileTest, TheLockWaitHookSeesEveryRetryAndMayGiveUp) {
  MakeFile(4);
  SetLockingEnabled(true);
  StartHolder();
  struct Case {
    const char* name;
    int giveUpAt;
    bool keepReport;
    int releaseAt;  // retry at which the node lets go; 0 never
    bool locked;
    size_t retries;
    LockWaitEvent last;
  } cases[] = {
      {"refused after the retries", -1, false, 0, false, size_t(kLockRetries), LockWaitEvent::Refused},
      {"report kept for the screen", -1, true, 0, false, size_t(kLockRetries), LockWaitEvent::Refused},
      {"given up at the third retry", 3, true, 0, false, 3, LockWaitEvent::Refused},
      {"granted when the node lets go", -1, false, 5, true, 5, LockWaitEvent::Granted},
  };
  for (const Case& c : cases) {
    // Refused cases leave the holder running for the next one. It is started again only if a case
    // has let it go.
    if (!holder_.Running()) StartHolder();
    WaitLog log;
    log.giveUpAt = c.giveUpAt;
    log.keepReport = c.keepReport;
    log.onRetry = [&](int n) {
      if (n == c.releaseAt) StopHolder();
    };
    SetLockWaitHook(LogWait, &log);
    lines_.clear();
    // The counter is not reset between cases, so the checks use its change: one more for a
    // refusal, none for a grant.
    const int32_t refusals = LockRefusals();
    const bool locked = LockFile(f_, 0);
    // The hook is removed at once, because it points at log, which ends with this pass of the
    // loop.
    SetLockWaitHook(nullptr, nullptr);
    EXPECT_EQ(locked, c.locked) << c.name;
    ASSERT_FALSE(log.events.empty()) << c.name;
    EXPECT_EQ(log.events.back(), c.last) << c.name;
    EXPECT_EQ(size_t(std::count(log.events.begin(), log.events.end(), LockWaitEvent::Retrying)), c.retries) << c.name;
    // Ticks count from the first failure and grow by the pause each time.
    EXPECT_EQ(log.ticks[0], 0u) << c.name;
    // The last entry is left out since it belongs to the refusal or the grant, which need not
    // follow a further pause.
    for (size_t i = 1; i + 1 < log.ticks.size(); ++i) EXPECT_GE(log.ticks[i], log.ticks[i - 1] + kRetryPauseTicks) << c.name;
    if (c.locked) {
      EXPECT_EQ(LockRefusals(), refusals) << c.name;
      EXPECT_TRUE(lines_.empty()) << c.name;
      UnlockFile(f_);
      continue;
    }
    EXPECT_EQ(LockRefusals(), refusals + 1) << c.name;
    EXPECT_EQ(LastLockReport(), "LOCK Error 33 on file " + path_) << c.name;
    EXPECT_EQ(LastLockGivenUp(), c.giveUpAt > 0) << c.name;
    EXPECT_EQ(LastIOError(), 33) << c.name;
    // A kept report is the screen's to show; otherwise it is written.
    EXPECT_EQ(lines_.empty(), c.keepReport) << c.name;
  }
  StopHolder();
}

TEST_F(RecordFileTest, RefusedTransfersAreRetriedAfterAPause) {
  MakeFile(2);
  int32_t a = AllocRecord(f_);
  WriteRecord(f_, a, UsedRecord(9).data());
  std::vector<uint8_t> buf(256);
  // Refused twice with "access denied", then served.
  files_.Fail(FaultFiles::kRead, 1, FileError::AccessDenied);
  clock_.ResetReleaseCount();
  ReadRecord(f_, a, buf.data());
  EXPECT_EQ(buf, UsedRecord(9));
  // The fake clock counts time slices given away, which shows that the retry came after a pause of
  // at least nine slices and not at once.
  EXPECT_GE(clock_.ReleaseCount(), 9);
  // A short read is checked against the file size once, then read again.
  files_.ResetCounts();
  // The first read delivers only 10 of the 256 bytes. The record is in the file, so the read is
  // repeated and the second one fills the buffer.
  files_.Short(FaultFiles::kRead, 1, 10);
  ReadRecord(f_, a, buf.data());
  EXPECT_EQ(buf, UsedRecord(9));
  EXPECT_EQ(files_.Calls(FaultFiles::kRead), 2);
  EXPECT_GE(files_.Calls(FaultFiles::kSize), 1);
  EXPECT_EQ(LastIOError(), 0);  // served in the end: nothing to report at exit
  // The counter keeps failures that were later overcome, while the last error goes back to 0.
  EXPECT_GE(IOErrorCount(), 2);
}

TEST_F(RecordFileTest, FatalTransferReports) {
  MakeFile(2);
  int32_t a = AllocRecord(f_);
  WriteRecord(f_, a, UsedRecord(9).data());
  // The program's output is matched against this text to the letter, spelling included.
  const std::string advice100 =
      "I/O Error Code = 100\n"
      "This error usually indicates that a data file is corrupt. If the error occured\n"
      "on a message subboard or file area, use the CONFIG program to repair the area.\n"
      "If it occured on the User or Alias file, run User/Balance. If you cannot\n"
      "resolve the problem, try restoring the affected files from your last backup.\n\n";
  // Both arrange and act run in the child of the death test, so a lasting fault planted there does
  // not reach the next case. The file has two records, which makes 3 the first number past the
  // end.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::function<void()> act;
    std::string output;
  } cases[] = {
      {"record past the end", [] {}, [&] { std::vector<uint8_t> b(256); ReadRecord(f_, 3, b.data()); },
       "READ Error 100 on file " + path_ + "\n" + advice100},
      {"record 0", [] {}, [&] { std::vector<uint8_t> b(256); ReadRecord(f_, 0, b.data()); },
       "READ Error 100 on file " + path_ + "\n" + advice100},
      {"read keeps failing short", [&] { files_.Short(FaultFiles::kRead, 1, 0, true); },
       [&] { std::vector<uint8_t> b(256); ReadRecord(f_, a, b.data()); },
       "READ Error 100 on file " + path_ + "\n" + advice100},
      {"read refused for good", [&] { files_.Fail(FaultFiles::kRead, 1, FileError::AccessDenied, true); },
       [&] { std::vector<uint8_t> b(256); ReadRecord(f_, a, b.data()); },
       "READ Error 5 on file " + path_ + "\n" + std::strerror(EACCES) + "\nI/O Error Code = 5\n"},
      {"disk full", [&] { files_.Fail(FaultFiles::kWrite, 1, FileError::NoSpace, true); },
       [&] { WriteRecord(f_, a, UsedRecord(1).data()); },
       "WRITE Error 101 on file " + path_ + "\n" + std::strerror(ENOSPC) + "\nI/O Error Code = 101\n"},
      {"write past the end", [] {}, [&] { WriteRecord(f_, 40, UsedRecord(1).data()); },
       "WRITE Error 101 on file " + path_ + "\nI/O Error Code = 101\n"},
  };
  std::string before = Bytes();
  for (const Case& c : cases) {
    // The sink is cleared in the child so that reports are printed and not collected in lines_. If
    // act returned, the child would leave with 0 and the expected code 2 would fail the test.
    EXPECT_EXIT(
        {
          ToStderr();
          SetReportSink(nullptr, nullptr);
          InitRecordFileUnit();
          c.arrange();
          c.act();
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(2), "^" + c.output + "$")
        << c.name;
    EXPECT_EQ(Bytes(), before) << c.name;
  }
}

TEST_F(RecordFileTest, CorruptFreeListEndsTheProgramBeforeAnyWrite) {
  MakeFile(4);
  int32_t a = AllocRecord(f_);
  WriteRecord(f_, a, UsedRecord(5).data());
  struct Case {
    int32_t head;
    const char* name;
  } cases[] = {{a, "head at a record in use"}, {99, "head past the end"}};
  for (const Case& c : cases) {
    SetFreeHead(c.head);
    // The snapshot is taken after the bad head has been planted, so any difference afterwards
    // comes from AllocRecord. It must notice the fault before it writes.
    std::string before = Bytes();
    EXPECT_EXIT(
        {
          ToStderr();
          SetReportSink(nullptr, nullptr);
          InitRecordFileUnit();
          AllocRecord(f_);
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(2),
        "^Corrupt free list in file " + path_ + " at record " + std::to_string(c.head) +
            "\\.\nI/O Error Code = 100\n")
        << c.name;
    EXPECT_EQ(Bytes(), before) << c.name;
  }
}

TEST_F(RecordFileTest, LockErrorsThatMeanNoLockingAtAll) {
  MakeFile(1);
  SetLockingEnabled(true);
  struct Case {
    FileError error;
    const char* text;
  } cases[] = {{FileError::BadHandle, "Invalid file handle"}, {FileError::NoLocks, "SHARE buffer overflow"}};
  // Unlike a lock held by another node, these two errors end the program with code 2 and a single
  // line.
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          ToStderr();
          SetReportSink(nullptr, nullptr);
          files_.Fail(FaultFiles::kLock, 1, c.error, true);
          LockFile(f_, 0);
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(2), std::string("^") + c.text + "\n$");
  }
}

TEST_F(RecordFileTest, ExitReportForTooFewFileHandles) {
  MakeFile(1);
  // The file exists and is closed, so the open in the child can fail only through the planted
  // error. OpenRecordFile just returns false, and the exit code 1 is the caller's own, from Halt.
  CloseRecordFile(f_);
  EXPECT_EXIT(
      {
        ToStderr();
        SetReportSink(nullptr, nullptr);
        InitRecordFileUnit();
        files_.Fail(FaultFiles::kOpen, 1, FileError::TooManyOpen);
        if (!OpenRecordFile(f_)) Halt(1);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(1),
      "^I/O Error Code = 4\nThis error may be due to lack of file handles. Increase the FILES= statement\n"
      "in your CONFIG.SYS file, reboot your system and try again.\n\n$");
}

TEST_F(RecordFileTest, RefusedUnlockIsReportedAndTheProgramGoesOn) {
  MakeFile(1);
  SetLockingEnabled(true);
  ASSERT_TRUE(LockFile(f_, 0));
  files_.ResetCounts();
  files_.Fail(FaultFiles::kUnlock, 1, FileError::Locked, true);
  UnlockFile(f_);
  EXPECT_EQ(files_.Calls(FaultFiles::kUnlock), 1 + kLockRetries);
  EXPECT_EQ(lines_, std::vector<std::string>{"UNLOCK Error 33 on file " + path_});
  // The depth falls to 0 although the unlock was refused to the end, so the next LockFile makes a
  // real attempt again.
  EXPECT_EQ(f_.LockDepth, 0);
  // The planted fault is a lasting one, so it is cleared before TearDown closes the file.
  files_.ClearFaults();
}

// A fake clock that lets the other process run while this one waits for the
// lock, so that the two really take turns.
class YieldingClock : public FakeClock {
 public:
  // The sleep is real time and the base call moves the fake time. Without the sleep, every retry
  // could be used up before the other process had run long enough to release the lock.
  void ReleaseTimeSlice() override {
    ::usleep(200);
    FakeClock::ReleaseTimeSlice();
  }
};

// Takes its time before each lock attempt, as a busy node does: a change
// that reads the free list outside the lock would then lose the race often.
class SlowLockFiles : public FaultFiles {
 public:
  using FaultFiles::FaultFiles;
  FileError LockBytes(int fd, int64_t start, int64_t length, bool unlock) override {
    // Only lock attempts are delayed. An unlock goes through at once, so the lock is not held
    // longer than the work needs.
    if (!unlock) ::usleep(100);
    return FaultFiles::LockBytes(fd, start, length, unlock);
  }
};

// One node's work: allocate records (writing them under the same lock, as
// the tree engine does) and free some of its own again.
std::vector<int32_t> NodeWork(RecordFile& f, uint8_t node, uint32_t seed) {
  std::vector<int32_t> mine;
  std::vector<uint8_t> rec(f.RecSize, 0);
  for (int i = 0; i < 300; ++i) {
    // A simple generator that wraps at 32 bits, so a given seed always yields the same sequence of
    // numbers.
    seed = seed * 1103515245u + 12345u;
    // Allocates until ten records are held, then in about two rounds out of three, so the file
    // keeps growing while records are also freed and reused.
    if (mine.size() < 10 || (seed >> 16) % 3 != 0) {
      // A refused lock uses up the round, which is why the test cannot expect a fixed number of
      // records.
      if (!LockFile(f, 0)) continue;
      int32_t r = AllocRecord(f);
      if (r != 0) {
        rec[0] = 0;
        // Byte 10 names the node and bytes 11 to 14 repeat the record number. A record given to
        // both nodes, or written in the wrong place, shows up in these bytes.
        rec[10] = node;
        std::memcpy(rec.data() + 11, &r, 4);
        WriteRecord(f, r, rec.data());
        mine.push_back(r);
      }
      UnlockFile(f);
    } else {
      size_t at = (seed >> 8) % mine.size();
      // The number is dropped only if the record was really freed. After a refusal it stays
      // listed, because the record still belongs to this node.
      if (FreeRecord(f, mine[at])) mine.erase(mine.begin() + static_cast<long>(at));
    }
  }
  return mine;
}

TEST_F(RecordFileTest, TwoNodesAllocatingAndFreeingKeepTheFreeListSound) {
  YieldingClock clock;
  InstallClock(&clock);
  SlowLockFiles slow(RealFiles());
  InstallFiles(&slow);
  // The file is made before the fork, so both processes work on the same one and neither has to
  // create it.
  MakeFile(16);
  SetLockingEnabled(true);
  std::string childList = dir_ + "/child.txt";
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    RecordFile g;  // the other node opens the file itself
    InitRecordFile(g);
    AssignRecordFile(g, path_);
    if (!OpenRecordFile(g)) ::_exit(3);
    std::vector<int32_t> mine = NodeWork(g, 2, 777);
    CloseRecordFile(g);
    std::ofstream out(childList);
    for (int32_t r : mine) out << r << "\n";
    // Closed by hand because _exit runs no destructors, and lines still in the stream's buffer
    // would be lost.
    out.close();
    ::_exit(0);
  }
  std::vector<int32_t> parent = NodeWork(f_, 1, 4242);
  int status = 0;
  // The child must be finished before its list is read and the file is checked, or both could
  // still change.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  std::vector<int32_t> child;
  std::ifstream in(childList);
  for (int32_t r; in >> r;) child.push_back(r);

  int32_t slots = RecordSlots(f_);
  // One entry more than there are slots, because record numbers start at 1 and entry 0 stays
  // unused.
  std::vector<int> owner(static_cast<size_t>(slots) + 1, 0);
  for (int32_t r : parent) owner[static_cast<size_t>(r)] += 1;
  // The parent adds 1 and the child adds 2, so a record held by both comes to 3. A sum of 1 or 2
  // is also the node number expected in byte 10, so a record listed twice by the parent would give
  // 2 and not match its stamp of 1.
  for (int32_t r : child) owner[static_cast<size_t>(r)] += 2;
  FreeListCheck check = CheckFreeList(f_);
  ASSERT_TRUE(check.Ok) << check.Problem << " at " << check.BadRecord;
  // Every slot is either free or owned, so the two counts must add up to the file size. A smaller
  // sum would mean a record lost from both.
  EXPECT_EQ(check.Count + static_cast<int32_t>(parent.size() + child.size()), slots);
  std::string bytes = Bytes();
  for (int32_t r = 1; r <= slots; ++r) {
    size_t at = static_cast<size_t>(f_.DataOffset) + static_cast<size_t>(r - 1) * 256;
    ASSERT_LE(owner[static_cast<size_t>(r)], 2) << "record " << r << " given to both nodes";
    if (owner[static_cast<size_t>(r)] != 0) {
      EXPECT_EQ(bytes[at + 10], owner[static_cast<size_t>(r)]) << r;
      EXPECT_EQ(Long(bytes, at + 11), r);
    } else {
      EXPECT_EQ(static_cast<uint8_t>(bytes[at]), 255) << "record " << r << " neither free nor owned";
    }
  }
  // Guards against an empty success: if most locks were refused, the checks above would pass with
  // almost nothing to check.
  EXPECT_GT(parent.size() + child.size(), 20u);
  // The fixture's own clock and files go back in before the local ones are destroyed, since
  // TearDown still closes f_ through whatever is installed.
  InstallClock(&clock_);
  InstallFiles(&files_);
}

}  // namespace
