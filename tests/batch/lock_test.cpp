// A second process that holds a file's lock makes every command that needs
// it wait through the retries and then say what it did not do; nothing is
// ever read for a check or written for a repair without the lock.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "batch_test_util.h"
#include "platform/clock.h"
#include "platform/fake_clock.h"
#include "platform/files.h"
#include "store/record_file.h"

namespace {

// A process of its own, as a BBS node is, holding the lock of one file until
// it is told to let go.
class LockHolder {
 public:
  explicit LockHolder(const std::string& path) {
    int ready[2], release[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(release), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      const int fd = ::open(path.c_str(), O_RDWR);
      struct flock fl{};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = kLockOffset;
      fl.l_len = kLockLength;
      const char ok = (fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &fl) == 0) ? 'y' : 'n';
      (void)!::write(ready[1], &ok, 1);
      char c;
      (void)!::read(release[0], &c, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char ok = 0;
    EXPECT_EQ(::read(ready[0], &ok, 1), 1);
    EXPECT_EQ(ok, 'y');
    ::close(ready[0]);
  }
  ~LockHolder() { Release(); }
  void Release() {
    if (pid_ <= 0) return;
    ::close(release_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};

TEST(LockTest, AHeldLockMakesTheCommandWaitAndReport) {
  struct Case {
    const char* command;
    const char* file;
    const char* notDone;
  } cases[] = {
      {"repair", "USER.HS2", "; nothing was changed"},
      {"repair", "ALIAS.HS2", "; nothing was changed"},
      {"check", "USER.HS2", "; nothing was checked"},
      {"check", "ALIAS.HS2", "; nothing was checked"},
      {"import", "USER.HS2", "; nothing was imported"},
      {"import", "ALIAS.HS2", "; nothing was imported"},
      {"settle", "USER.HS2", "; nothing was changed"},
      {"settle", "ALIAS.HS2", "; nothing was changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " with " + c.file + " locked");
    TempDir t;
    const std::string dir = t / "bbs";
    ASSERT_EQ(MakeBbs(dir, {"--users", "30", "--nodes", "2"}), "");
    RawFile users(dir + "/USER.HS2");
    users.SetCount(1);  // something for repair to mend
    users.Save();
    const auto aliasBytes = ReadFileBytes(dir + "/ALIAS.HS2");
    const std::string csv = t / "new.csv";
    WriteFileBytes(csv, {'N', 'a', 'm', 'e', ',', 'P', 'a', 's', 's', 'w', 'o', 'r', 'd', '\n', 'X', ',', 'p', '\n'});
    std::vector<std::string> args = {c.command};
    if (std::string(c.command) == "import") args.push_back(csv);
    if (std::string(c.command) == "settle") args.insert(args.end(), {"2", "--delete"});

    FakeClock clock;
    InstallClock(&clock);
    const uint32_t start = clock.Ticks();
    CommandResult r;
    {
      LockHolder holder(dir + "/" + c.file);
      r = RunCommand(args, dir);
    }
    const uint32_t waited = clock.Ticks() - start;
    InstallClock(nullptr);

    EXPECT_EQ(r.Code, BatchFailed);
    EXPECT_NE(r.Err.find("LOCK Error 33 on file " + dir + "/" + c.file), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find(dir + "/" + c.file + " is locked by another program" + c.notDone), std::string::npos)
        << r.Err;
    EXPECT_EQ(r.Out, "");
    // 45 retries 9 ticks apart: about 22 seconds.
    EXPECT_GE(waited, uint32_t(kLockRetries * kRetryPauseTicks));
    EXPECT_EQ(ReadFileBytes(dir + "/USER.HS2"), users.Bytes);
    EXPECT_EQ(ReadFileBytes(dir + "/ALIAS.HS2"), aliasBytes);
    std::vector<std::string> names;
    RealFiles().ListDirectory(dir, names);
    for (const std::string& n : names) EXPECT_EQ(n.find(".bak"), std::string::npos) << n;
    EXPECT_EQ(LastIOError(), 0);

    // Once the other process has let go, the same command runs (the import
    // then meets the damage planted for repair, and adds nothing to it).
    const int expected = std::string(c.command) == "repair" ? BatchOk : std::string(c.command) == "check" ? BatchProblems : BatchFailed;
    EXPECT_EQ(RunCommand(args, dir).Code, expected);
  }
}

}  // namespace
