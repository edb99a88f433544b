// The power-cut layer of the crash tests: what was synced survives a cut,
// what was not is lost (or, torn, comes back in some version), names need
// their directory synced, and a program stopped at its nth write ends there.
#include <gtest/gtest.h>

#include <string>

#include "support/crash_files.h"
#include "support/integrity.h"
#include "support/temp_dir.h"

namespace {

std::string Text(const std::string& path) {
  const auto b = ReadFileBytes(path);
  return std::string(b.begin(), b.end());
}

class CrashFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = tmp_ / "DATA.HS2";
    WriteFileBytes(path_, {'d', 'u', 'r', 'a', 'b', 'l', 'e'});
  }
  int Open(Files& files, const std::string& path, OpenMode mode = OpenReadWrite) {
    int fd = -1;
    EXPECT_EQ(files.Open(path, mode, 0644, fd), FileError::None) << path;
    return fd;
  }
  static void Put(Files& files, int fd, const std::string& text, int64_t at) {
    size_t done = 0;
    ASSERT_EQ(files.WriteAt(fd, text.data(), text.size(), at, done), FileError::None);
  }
  TempDir tmp_;
  std::string path_;
};

TEST_F(CrashFilesTest, ACutKeepsWhatWasSyncedAndLosesTheRest) {
  struct Case {
    CrashFiles::Cut how;
    const char* after;
  } cases[] = {
      {CrashFiles::Cut::PowerCut, "DURable++"},   // the synced writes only
      {CrashFiles::Cut::Kill, "DURABLE"},         // everything the program wrote
  };
  for (const Case& c : cases) {
    WriteFileBytes(path_, {'d', 'u', 'r', 'a', 'b', 'l', 'e'});
    CrashFiles crash(RealFiles());
    const int fd = Open(crash, path_);
    Put(crash, fd, "DUR", 0);
    Put(crash, fd, "++", 7);   // an extension
    ASSERT_EQ(crash.Sync(fd), FileError::None);
    Put(crash, fd, "ABLE", 3);
    Put(crash, fd, "tail past the end", 20);
    ASSERT_EQ(crash.Truncate(fd, 7), FileError::None);
    EXPECT_EQ(crash.PendingChanges(), 3u);
    crash.CutNow(c.how);
    EXPECT_EQ(Text(path_), c.after);
    EXPECT_EQ(crash.PendingChanges(), 0u);
    crash.Close(fd);
  }
}

TEST_F(CrashFilesTest, ANameLastsOnlyOnceItsDirectoryIsSynced) {
  for (const bool syncDir : {false, true}) {
    const std::string made = tmp_ / "VANT.JNL", temp = tmp_ / "VANT.CFG.new", cfg = tmp_ / "VANT.CFG";
    RealFiles().Unlink(made);
    WriteFileBytes(cfg, {'o', 'l', 'd'});
    CrashFiles crash(RealFiles());
    int fd = Open(crash, made, OpenReadWrite | OpenCreate);
    Put(crash, fd, "journal", 0);
    crash.Sync(fd);
    crash.Close(fd);
    fd = Open(crash, temp, OpenReadWrite | OpenCreate | OpenExclusive);
    Put(crash, fd, "new", 0);
    crash.Sync(fd);
    crash.Close(fd);
    ASSERT_EQ(crash.Rename(temp, cfg), FileError::None);
    if (syncDir) {
      ASSERT_EQ(crash.SyncDirectory(tmp_.Path()), FileError::None);
    }
    crash.CutNow();
    EXPECT_EQ(RealFiles().TypeOf(made), syncDir ? PathType::File : PathType::None);
    EXPECT_EQ(Text(cfg), syncDir ? "new" : "old");
  }
}

struct Writer {
  std::string Path;
  int SyncAfter;   // the write after which the file is synced
};

// Five writes of one letter each, a sync after the chosen one.
int FiveWrites(void* ctx) {
  const Writer& w = *static_cast<Writer*>(ctx);
  int fd = -1;
  if (TheFiles().Open(w.Path, OpenReadWrite, 0, fd) != FileError::None) return 3;
  for (int k = 0; k < 5; ++k) {
    size_t done = 0;
    const char c = char('A' + k);
    TheFiles().WriteAt(fd, &c, 1, k, done);
    if (k + 1 == w.SyncAfter) TheFiles().Sync(fd);
  }
  TheFiles().Close(fd);
  return 0;
}

TEST_F(CrashFilesTest, AProgramStoppedAtItsNthWriteEndsThereAndTheCutIsMade) {
  struct Case {
    int64_t crashAt;
    CrashFiles::Cut how;
    int exitCode;
    const char* after;
  } cases[] = {
      {0, CrashFiles::Cut::Kill, 0, "ABCDEle"},                      // no crash: all five
      {0, CrashFiles::Cut::PowerCut, 0, "ABrable"},                  // the power went after it
      {4, CrashFiles::Cut::PowerCut, kCrashExitCode, "ABrable"},     // synced after the second
      {4, CrashFiles::Cut::Kill, kCrashExitCode, "ABCable"},         // three made, none lost
      {1, CrashFiles::Cut::PowerCut, kCrashExitCode, "durable"},
  };
  for (const Case& c : cases) {
    WriteFileBytes(path_, {'d', 'u', 'r', 'a', 'b', 'l', 'e'});
    Writer w{path_, 2};
    int64_t writes = 0;
    EXPECT_EQ(RunUntilCrash(FiveWrites, &w, c.crashAt, c.how, 1, &writes), c.exitCode) << c.crashAt;
    EXPECT_EQ(writes, c.crashAt == 0 ? 5 : c.crashAt - 1);
    EXPECT_EQ(Text(path_), c.after) << c.crashAt;
  }
  // Torn: the synced bytes stay; every other byte is one of its versions.
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    WriteFileBytes(path_, {'d', 'u', 'r', 'a', 'b', 'l', 'e'});
    Writer w{path_, 2};
    EXPECT_EQ(RunUntilCrash(FiveWrites, &w, 5, CrashFiles::Cut::Torn, seed), kCrashExitCode);
    const std::string t = Text(path_);
    ASSERT_EQ(t.size(), 7u);
    EXPECT_EQ(t.substr(0, 2), "AB") << seed;
    for (size_t k = 2; k < 4; ++k) EXPECT_TRUE(t[k] == "durable"[k] || t[k] == char('A' + k)) << seed << t;
    EXPECT_EQ(t.substr(4), "ble") << "the fifth write was never made";
  }
}

}  // namespace
