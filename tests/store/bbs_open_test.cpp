// Start-up up to the data files, run as its own process (the store_open
// driver) so that exit codes and messages are those a sysop sees.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <functional>

#include "raw_bbs.h"
#include "store/alias.h"
#include "store/bbs_open.h"
#include "store/config.h"
#include "store/record_file.h"
#include "store/tree.h"
#include "store/user.h"
#include "support/integrity.h"

namespace {

const std::string kDriver = std::string(DRIVER_DIR) + "/store_open";
const std::string kBanner = "Vantrelle Version 4.5, Jul 1995\n";
const std::string kCouldNotOpen =
    "Could not open Harborstone data files. Change to your Harborstone\n"
    "home directory or use an environment variable to indicate your home\n"
    "directory path (eg. SET HSBBS=C:\\HSBBS).\n";
const std::string kCorruptConfig =
    "Configuration Error -- Your CONFIG.HS2 file appears to be corrupt.\n"
    "Try replacing the file from a backup.\n";

RunResult RunDriver(const std::string& cwd, std::vector<std::string> env = {}) {
  env.push_back("-HSBBS");
  // The unset comes first so that a test's own HSBBS wins.
  std::rotate(env.begin(), env.end() - 1, env.end());
  return RunProgram({kDriver}, cwd, env);
}

void Patch(const std::string& path, size_t at, const std::vector<uint8_t>& bytes) {
  auto b = ReadFileBytes(path);
  ASSERT_LE(at + bytes.size(), b.size());
  std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<long>(at));
  WriteFileBytes(path, b);
}

void Resize(const std::string& path, off_t size) { ASSERT_EQ(::truncate(path.c_str(), size), 0); }

std::vector<uint8_t> Le32(int32_t v) {
  return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

class BbsOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_ / "bbs";
    ASSERT_EQ(MakeBbs(dir_, {"--users", "20", "--aliases", "4"}), "");
  }
  std::string File(const char* name) const { return dir_ + "/" + name; }
  TempDir tmp_;
  std::string dir_;
};

TEST_F(BbsOpenTest, OpensFromTheHomeDirectoryOrHsbbs) {
  const std::string ok = kBanner + "20 accounts, 32 record slots\n";
  RunResult r = RunDriver(dir_);
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Output, ok);

  r = RunDriver(tmp_.Path(), {"HSBBS=" + dir_});  // no trailing slash
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(r.Output, ok);

  // A DOS path for HSBBS, its drive mapped, its case ignored.
  r = RunDriver(tmp_.Path(), {"HSBBS=Q:\\BBS", "HSBBS_DRIVE_Q=" + tmp_.Path()});
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(r.Output, ok);
}

TEST_F(BbsOpenTest, LongHomeDirectoriesAreNeverCut) {
  std::string deep = tmp_.Path();
  for (int i = 0; i < 4; ++i) {
    deep += "/a-rather-long-directory-name-" + std::to_string(i);
    ASSERT_EQ(::mkdir(deep.c_str(), 0755), 0);
  }
  ASSERT_GT(deep.size(), 100u);
  ASSERT_EQ(MakeBbs(deep + "/bbs", {"--users", "3"}), "");
  RunResult r = RunDriver(tmp_.Path(), {"HSBBS=" + deep + "/bbs"});
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(r.Output, kBanner + "3 accounts, 16 record slots\n");
}

TEST_F(BbsOpenTest, MissingBbsGivesTheThreeLines) {
  RunResult r = RunDriver(tmp_.Path());
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Output, kBanner + kCouldNotOpen);
  r = RunDriver(tmp_.Path(), {"HSBBS=" + tmp_.Path() + "/nowhere"});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Output, kBanner + kCouldNotOpen);
  // A DOS drive that has no HSBBS_DRIVE_X: the message says what to set.
  r = RunDriver(tmp_.Path(), {"HSBBS=K:\\NO\\SUCH\\BBS", "-HSBBS_DRIVE_K"});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Output, kBanner + "HSBBS is K:\\NO\\SUCH\\BBS, but /NO/SUCH/BBS/ does not exist: set " +
                          "HSBBS_DRIVE_K to the directory that stands for drive K:.\n" + kCouldNotOpen);
}

TEST_F(BbsOpenTest, CorruptConfigurationGivesItsTwoLines) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> damage;
  } cases[] = {
      {"6857 bytes", [](const std::string& p) { Resize(p, 6857); }},
      {"6859 bytes", [](const std::string& p) { Resize(p, 6859); }},
      {"version 199", [](const std::string& p) { Patch(p, 61, {199, 0}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    std::string d = t / "bbs";
    ASSERT_EQ(MakeBbs(d, {"--users", "2"}), "");
    c.damage(d + "/CONFIG.HS2");
    RunResult r = RunDriver(d);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Output, kBanner + kCorruptConfig);
  }
}

// Each damaged file is refused with a message that names it and says what
// is wrong, exit code 1, and neither USER.HS2 nor ALIAS.HS2 changes.
TEST_F(BbsOpenTest, ImpossibleDataFilesAreRefusedUntouched) {
  struct Case {
    const char* what;
    const char* file;
    std::function<void(const std::string&)> damage;
    const char* message;
  } cases[] = {
      {"user record size", "USER.HS2", [](const std::string& p) { Patch(p, 2, {128, 0}); },
       "USER.HS2 has records of 128 bytes"},
      {"user header too small", "USER.HS2", [](const std::string& p) { Patch(p, 4, Le32(20)); },
       "USER.HS2 has an impossible header"},
      {"alias record 1 inside the header", "ALIAS.HS2", [](const std::string& p) { Patch(p, 4, Le32(1)); },
       "ALIAS.HS2 has an impossible header (record size 256, record 1 at offset 1)"},
      {"user data offset past the end", "USER.HS2", [](const std::string& p) { Patch(p, 4, Le32(1 << 24)); },
       "USER.HS2"},
      {"user cut in its header", "USER.HS2", [](const std::string& p) { Resize(p, 5); },
       "USER.HS2 is truncated"},
      {"user of 65536 slots", "USER.HS2", [](const std::string& p) { Resize(p, 140 + 65536LL * 256); },
       "more than 65535 record slots"},
      {"alias record size", "ALIAS.HS2", [](const std::string& p) { Patch(p, 2, {100, 0}); },
       "ALIAS.HS2 has records of 100 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    std::string d = t / "bbs";
    ASSERT_EQ(MakeBbs(d, {"--users", "20", "--aliases", "4"}), "");
    c.damage(d + "/" + c.file);
    auto user = ReadFileBytes(d + "/USER.HS2");
    auto alias = ReadFileBytes(d + "/ALIAS.HS2");
    RunResult r = RunDriver(d);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Output.rfind(kBanner, 0), 0u) << r.Output;
    EXPECT_NE(r.Output.find(c.message), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find(d + "/" + c.file), std::string::npos) << "names the file: " << r.Output;
    EXPECT_EQ(ReadFileBytes(d + "/USER.HS2"), user);
    EXPECT_EQ(ReadFileBytes(d + "/ALIAS.HS2"), alias);
  }
}

// A crash while a file grew leaves its last record incomplete: the BBS
// still opens, with a warning naming the file, as far as its records are
// whole; the file is never extended over its tail, which repair mends.
TEST_F(BbsOpenTest, AFileWhoseLastRecordIsIncompleteOpensWithAWarning) {
  struct Case {
    const char* file;
    int64_t size;
    const char* warning;
  } cases[] = {
      {"USER.HS2", 140 + 20 * 256 + 100, "USER.HS2 ends with an incomplete record (100 bytes after record 20)"},
      {"ALIAS.HS2", 268 + 256 + 17, "ALIAS.HS2 ends with an incomplete record (17 bytes after record 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir t;
    std::string d = t / "bbs";
    ASSERT_EQ(MakeBbs(d, {"--users", "20", "--aliases", "4"}), "");
    Resize(d + "/" + c.file, c.size);
    const auto bytes = ReadFileBytes(d + "/" + c.file);
    SetHomeDir(d + "/");
    ClearIncompleteRecordWarnings();
    const BbsOpenResult r = OpenBbsData();
    ASSERT_TRUE(r.Ok);
    ASSERT_EQ(IncompleteRecordWarnings().size(), 1u);
    EXPECT_NE(IncompleteRecordWarnings()[0].find(c.warning), std::string::npos) << IncompleteRecordWarnings()[0];
    RecordFile& f = std::string(c.file) == "USER.HS2" ? UserFile() : AliasFile();
    ExtendFile(f, 16);
    EXPECT_EQ(ReadFileBytes(d + "/" + c.file), bytes) << "never extended over its tail";
    ClearIncompleteRecordWarnings();
    CloseUserFile();
    CloseAliasFile();
    CloseConfigFiles();
    SetHomeDir("");
  }
}

TEST_F(BbsOpenTest, UnopenableFilesAreNamedWithTheThreeLines) {
  // No USER.HS2: refused, and no alias file is made beside it.
  ASSERT_EQ(::unlink(File("USER.HS2").c_str()), 0);
  ASSERT_EQ(::unlink(File("ALIAS.HS2").c_str()), 0);
  RunResult r = RunDriver(dir_);
  EXPECT_EQ(r.ExitCode, 1);
  // The failed open is the last I/O error, which the exit report shows.
  EXPECT_EQ(r.Output, kBanner + "Cannot open " + File("USER.HS2") +
                          ": there is no such file (DOS error 2).\n" + kCouldNotOpen +
                          "I/O Error Code = 2\n");
  EXPECT_NE(::access(File("ALIAS.HS2").c_str(), F_OK), 0);

  TempDir t;
  std::string d = t / "bbs";
  ASSERT_EQ(MakeBbs(d, {"--users", "2"}), "");
  ASSERT_EQ(::unlink((d + "/NODES.HS2").c_str()), 0);
  r = RunDriver(d);
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Output.find("NODES.HS2"), std::string::npos) << r.Output;
  EXPECT_NE(r.Output.find(kCouldNotOpen), std::string::npos) << r.Output;
}

// What stands where a file should be, or a path no file can have, is named
// with what is wrong with it: never "corrupt" with a DOS error 100, never a
// wait for ever on a FIFO, never one file opened for all.
TEST_F(BbsOpenTest, WhatIsNoUsableFileIsNamedForWhatItIs) {
  auto replace = [](const std::string& path, bool fifo) {
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_EQ(fifo ? ::mkfifo(path.c_str(), 0644) : ::mkdir(path.c_str(), 0755), 0);
  };
  struct Case {
    const char* what;
    std::function<void(const std::string&)> damage;  // on the BBS directory
    const char* message;                             // after the directory's path
  } cases[] = {
      {"user file a directory", [&](const std::string& d) { replace(d + "/USER.HS2", false); },
       "/USER.HS2: it is a directory, not a file (DOS error 5)."},
      {"user file a FIFO", [&](const std::string& d) { replace(d + "/USER.HS2", true); },
       "/USER.HS2: it is not a regular file (a FIFO, a device or a socket) (DOS error 5)."},
      {"alias file a FIFO", [&](const std::string& d) { replace(d + "/ALIAS.HS2", true); },
       "/ALIAS.HS2: it is not a regular file (a FIFO, a device or a socket) (DOS error 5)."},
      {"node file a directory", [&](const std::string& d) { replace(d + "/NODES.HS2", false); },
       "/NODES.HS2: it is a directory, not a file (DOS error 5)"},
      {"configuration a FIFO", [&](const std::string& d) { replace(d + "/CONFIG.HS2", true); },
       "CONFIG.HS2: it is not a regular file (a FIFO, a device or a socket)."},
      {"NUL in the data directory", [](const std::string& d) { Patch(d + "/CONFIG.HS2", 155 + 3, {0}); },
       "data directory (offset 155) in CONFIG.HS2 holds the control byte 0 at position 3"},
      {"escape in the data directory", [](const std::string& d) { Patch(d + "/CONFIG.HS2", 155 + 1, {27}); },
       "data directory (offset 155) in CONFIG.HS2 holds the control byte 27 at position 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    const std::string d = t / "bbs";
    ASSERT_EQ(MakeBbs(d, {"--users", "20", "--aliases", "4"}), "");
    c.damage(d);
    const std::string message = c.message[0] == '/' ? d + c.message : c.message;
    RunResult r = RunDriver(d);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Output.find(message), std::string::npos) << r.Output;
    EXPECT_EQ(r.Output.find("error 100"), std::string::npos) << r.Output;
    EXPECT_EQ(r.Output.find("corrupt"), std::string::npos) << r.Output;
    // What is wrong is said; the advice to change directory would mislead.
    EXPECT_EQ(r.Output.find(kCouldNotOpen), std::string::npos) << r.Output;
  }
}

TEST_F(BbsOpenTest, DosDataDirectoriesAreTranslated) {
  // The data directory as a DOS path on a mapped drive, in another case.
  ASSERT_EQ(::mkdir((tmp_ / "dosc").c_str(), 0755), 0);
  ASSERT_EQ(::rename(dir_.c_str(), (tmp_ / "dosc/data").c_str()), 0);
  const std::string d = tmp_ / "dosc/data";
  std::vector<uint8_t> dos(1, 0);
  std::string text = "C:\\DATA\\";
  dos[0] = static_cast<uint8_t>(text.size());
  dos.insert(dos.end(), text.begin(), text.end());
  Patch(d + "/CONFIG.HS2", 155, dos);
  RunResult r = RunDriver(d, {"HSBBS_DRIVE_C=" + tmp_ / "dosc"});
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(r.Output, kBanner + "20 accounts, 32 record slots\n");

  // Without the variable the drive is dropped: /DATA/ does not exist, and
  // the message says which variable to set.
  r = RunDriver(d, {"-HSBBS_DRIVE_C"});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Output.find("HSBBS_DRIVE_C"), std::string::npos) << r.Output;
}

// The data directory as CONFIG.HS2 names it: empty (the files are beside
// CONFIG.HS2) or relative (below it), reached from another directory
// through HSBBS as well as from the BBS directory itself.
TEST_F(BbsOpenTest, AnEmptyOrRelativeDataDirectoryIsTakenFromTheHomeDirectory) {
  struct Case {
    const char* what;
    const char* dataDir;   // offset 155
    const char* sub;       // where the data files are, below the home directory
  } cases[] = {
      {"empty", "", ""},
      {"relative, DOS style", "DATA\\", "DATA"},
      {"relative, in another case and without the backslash", "data", "DATA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    const std::string home = t / "bbs";
    ASSERT_EQ(MakeBbs(home, {"--users", "20", "--aliases", "4"}), "");
    if (*c.sub != 0) {
      ASSERT_EQ(::mkdir((home + "/" + c.sub).c_str(), 0755), 0);
      for (const char* f : {"USER.HS2", "ALIAS.HS2", "NODES.HS2"})
        ASSERT_EQ(::rename((home + "/" + f).c_str(), (home + "/" + c.sub + "/" + f).c_str()), 0);
    }
    const std::string text = std::string(1, char(std::strlen(c.dataDir))) + c.dataDir;
    Patch(home + "/CONFIG.HS2", 155, std::vector<uint8_t>(text.begin(), text.end()));
    for (const std::string& cwd : {home, t.Path()}) {
      SCOPED_TRACE(cwd);
      const RunResult r = RunDriver(cwd, {"HSBBS=" + home});
      EXPECT_EQ(r.ExitCode, 0) << r.Output;
      EXPECT_EQ(r.Output, kBanner + "20 accounts, 32 record slots\n");
    }
    // A missing user file is named by the whole path that was tried.
    const std::string users = home + (*c.sub != 0 ? std::string("/") + c.sub : std::string()) + "/USER.HS2";
    ASSERT_EQ(::unlink(users.c_str()), 0);
    const RunResult r = RunDriver(t.Path(), {"HSBBS=" + home});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Output.find("Cannot open " + users + ": "), std::string::npos) << r.Output;
  }
}

TEST_F(BbsOpenTest, StartUpWritesOnlyWhatItMust) {
  // A missing alias file is made; the node file grows to the configured
  // nodes, its last record cut short keeping the bytes it has; a current
  // configuration is left byte for byte as it was.
  ASSERT_EQ(::unlink(File("ALIAS.HS2").c_str()), 0);
  TempDir t;
  std::string d = t / "bbs";
  ASSERT_EQ(MakeBbs(d, {"--users", "6", "--aliases", "0"}), "");
  ASSERT_EQ(::unlink((d + "/ALIAS.HS2").c_str()), 0);
  Patch(d + "/CONFIG.HS2", 59, {4, 0});
  std::vector<uint8_t> nodes(300);
  for (size_t i = 0; i < nodes.size(); ++i) nodes[i] = static_cast<uint8_t>(i);
  WriteFileBytes(d + "/NODES.HS2", nodes);
  auto config = ReadFileBytes(d + "/CONFIG.HS2");

  RunResult r = RunDriver(d);
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(CheckBbsIntegrity(d), "");
  auto grown = ReadFileBytes(d + "/NODES.HS2");
  ASSERT_EQ(grown.size(), 5u * 128);
  EXPECT_TRUE(std::equal(nodes.begin(), nodes.end(), grown.begin()));
  EXPECT_TRUE(std::all_of(grown.begin() + 300, grown.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(ReadFileBytes(d + "/CONFIG.HS2"), config);
}

TEST_F(BbsOpenTest, LegacyConfigurationGetsOnlyTheUpgradeBytes) {
  TempDir t;
  std::string d = t / "bbs";
  ASSERT_EQ(MakeBbs(d, {"--users", "2", "--legacy"}), "");
  auto before = ReadFileBytes(d + "/CONFIG.HS2");
  ASSERT_EQ(before[6853] | before[6854] | before[6855] | before[6346], 0);
  RunResult r = RunDriver(d);
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  auto after = ReadFileBytes(d + "/CONFIG.HS2");
  ASSERT_EQ(after.size(), 6858u);
  std::vector<bool> upgrade(6858, false);
  auto mark = [&](size_t at, size_t n) {
    for (size_t i = 0; i < n; ++i) upgrade[at + i] = true;
  };
  mark(6256, 2); mark(6307, 1); mark(5996, 16); mark(6312, 4); mark(6320, 1);
  mark(6334, 13); mark(6853, 3);
  for (size_t i = 0; i < after.size(); ++i) {
    if (!upgrade[i]) {
      EXPECT_EQ(after[i], before[i]) << "byte " << i;
    }
  }
  EXPECT_EQ(after[6256], 10);
  EXPECT_EQ(after[6853] & after[6854] & after[6855] & after[6346], 1);
  EXPECT_EQ(raw::Get32(after, 6312), 1200);  // the legacy mask has 1200 .. 19200
  EXPECT_EQ(after[6320], 3);
  EXPECT_EQ(after[6340], 4);
  EXPECT_EQ(after[6335], 24);
}

}  // namespace

namespace {

// A node that is growing the user file holds its lock while the new records
// go out; a start-up that catches the last record half-written looks again
// under the lock instead of calling the file cut short.
TEST(BbsOpenBesideANode, ATailBeingWrittenUnderTheLockIsWaitedFor) {
  TempDir tmp;
  const std::string dir = tmp / "bbs";
  ASSERT_EQ(MakeBbs(dir, {"--users", "20", "--nodes", "2"}), "");
  const std::string user = dir + "/USER.HS2";
  const std::vector<uint8_t> whole = ReadFileBytes(user);
  const std::vector<uint8_t> tail(whole.end() - 100, whole.end());
  Resize(user, off_t(whole.size() - tail.size()));
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t node = fork();
  if (node == 0) {
    const int fd = ::open(user.c_str(), O_RDWR);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_len = 12;
    if (fd < 0 || fcntl(fd, F_SETLKW, &fl) != 0) _exit(3);
    if (write(ready[1], "r", 1) != 1) _exit(3);
    usleep(300 * 1000);
    if (pwrite(fd, tail.data(), tail.size(), off_t(whole.size() - tail.size())) != ssize_t(tail.size())) _exit(3);
    _exit(0);  // the lock goes with the process
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  const RunResult r = RunDriver(dir);
  int status = 0;
  waitpid(node, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(r.Output, kBanner + "20 accounts, 32 record slots\n");
  close(ready[0]);
  close(ready[1]);
}

}  // namespace
