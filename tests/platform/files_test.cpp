// The real file service against the kernel: descriptors above 2, OFD locks
// that exclude each other inside one process and survive the closing of
// another descriptor, and that conflict with another process's classic lock.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "support/fault_files.h"
#include "support/lock_holder.h"
#include "support/temp_dir.h"

namespace {

// Googletest builds a new fixture for each test, so every test starts with its own directory and a
// 16-byte file in which the byte at offset k is the hex digit k. Expected results can be read
// straight from the offsets.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = tmp_ / "DATA.HS2";
    int fd = -1;
    // OpenExclusive makes the open fail if the name already exists. A failed ASSERT in SetUp keeps
    // the test body from running.
    ASSERT_EQ(RealFiles().Open(path_, OpenReadWrite | OpenCreate | OpenExclusive, 0600, fd), FileError::None);
    size_t done = 0;
    ASSERT_EQ(RealFiles().WriteAt(fd, "0123456789abcdef", 16, 0, done), FileError::None);
    RealFiles().Close(fd);
  }
  // Each call makes a separate open of the file, which is what OFD locks belong to; the caller
  // closes the descriptor. It uses EXPECT because ASSERT cannot be used in a function that returns
  // a value.
  int OpenData() {
    int fd = -1;
    EXPECT_EQ(RealFiles().Open(path_, OpenReadWrite, 0, fd), FileError::None);
    return fd;
  }
  TempDir tmp_;
  std::string path_;
};

// The kernel hands out the lowest free descriptor, so with 0 to 2 closed a plain open would return
// 0. EXPECT_EXIT runs the block in a child, leaving the runner's own streams open. Exit code 7
// means the open succeeded, landed above 2 and is close-on-exec; anything else gives 1.
TEST_F(FilesTest, DescriptorsAreNeverTheTerminals) {
  // In a child with 0, 1 and 2 closed, an open must still land above 2.
  EXPECT_EXIT(
      {
        ::close(0);
        ::close(1);
        ::close(2);
        int fd = -1;
        FileError err = RealFiles().Open(path_, OpenReadWrite, 0, fd);
        std::_Exit(err == FileError::None && fd > 2 && (::fcntl(fd, F_GETFD) & FD_CLOEXEC) ? 7 : 1);
      },
      ::testing::ExitedWithCode(7), "");
}

TEST_F(FilesTest, TransfersAndSize) {
  int fd = OpenData();
  char buf[8] = {};
  size_t done = 0;
  EXPECT_EQ(RealFiles().ReadAt(fd, buf, 4, 10, done), FileError::None);
  EXPECT_EQ(done, 4u);
  EXPECT_EQ(std::string(buf, 4), "abcd");
  // Reading across the end moves what is there and says so through done.
  EXPECT_EQ(RealFiles().ReadAt(fd, buf, 8, 12, done), FileError::None);
  // The file has 16 bytes, so a read of 8 from offset 12 finds 4. A short read is no error:
  // callers have to look at done.
  EXPECT_EQ(done, 4u);
  // Starts four bytes past the end, so the size becomes 20 + 2 = 22 with a gap at 16 to 19.
  EXPECT_EQ(RealFiles().WriteAt(fd, "XY", 2, 20, done), FileError::None);
  int64_t size = 0;
  EXPECT_EQ(RealFiles().Size(fd, size), FileError::None);
  EXPECT_EQ(size, 22);
  EXPECT_EQ(RealFiles().Sync(fd), FileError::None);
  RealFiles().Close(fd);
  EXPECT_EQ(RealFiles().TypeOf(path_), PathType::File);
  EXPECT_EQ(RealFiles().TypeOf(tmp_.Path()), PathType::Directory);
  std::vector<std::string> names;
  EXPECT_EQ(RealFiles().ListDirectory(tmp_.Path(), names), FileError::None);
  // The exact comparison also shows that the "." and ".." entries are left out.
  EXPECT_EQ(names, std::vector<std::string>{"DATA.HS2"});
  EXPECT_EQ(RealFiles().Unlink(path_), FileError::None);
  EXPECT_EQ(RealFiles().TypeOf(path_), PathType::None);
  int fd2 = -1;
  // Without OpenCreate the missing file is reported, not made again.
  EXPECT_EQ(RealFiles().Open(path_, OpenReadWrite, 0, fd2), FileError::NotFound);
}

TEST_F(FilesTest, TwoOpensInOneProcessExcludeEachOther) {
  int a = OpenData();
  int b = OpenData();
  // The arguments are start, length and an unlock flag: false takes the lock, true releases it. A
  // refused request returns Locked at once instead of waiting.
  EXPECT_EQ(RealFiles().LockBytes(a, 0, 12, false), FileError::None);
  FileError err = RealFiles().LockBytes(b, 0, 12, false);
  EXPECT_EQ(err, FileError::Locked);
  // Closing another descriptor of the file keeps a's lock (a classic lock
  // would be dropped here).
  int c = OpenData();
  RealFiles().Close(c);
  err = RealFiles().LockBytes(b, 0, 12, false);
  EXPECT_EQ(err, FileError::Locked);
  EXPECT_EQ(RealFiles().LockBytes(a, 0, 12, true), FileError::None);
  // The same request by b now succeeds, which shows that a's lock alone caused both refusals.
  EXPECT_EQ(RealFiles().LockBytes(b, 0, 12, false), FileError::None);
  RealFiles().Close(a);
  RealFiles().Close(b);
}

TEST_F(FilesTest, ConflictsWithAnotherProcessClassicLock) {
  LockHolder holder;
  // Stops the test here if the holder did not start, as the refusal below depends on its lock on
  // bytes 0 to 11.
  ASSERT_TRUE(holder.Start(path_, 0, 12));
  int fd = OpenData();
  FileError err = RealFiles().LockBytes(fd, 0, 12, false);
  EXPECT_EQ(err, FileError::Locked);
  EXPECT_EQ(DosLockErrorCode(err), 33);
  // Bytes outside the region are free.
  EXPECT_EQ(RealFiles().LockBytes(fd, 12, 4, false), FileError::None);
  holder.Stop();
  // Once the holder has stopped, the region refused above can be locked.
  EXPECT_EQ(RealFiles().LockBytes(fd, 0, 12, false), FileError::None);
  RealFiles().Close(fd);
}

// Runs each errno through both steps, first to a FileError and then to a DOS code. The writing
// flag matters for some: EIO gives 100 when reading and 101 when writing.
TEST(DosErrors, Mapping) {
  struct Case {
    int error;
    bool writing;
    int code;
  } cases[] = {
      {ENOENT, false, 2}, {ENOTDIR, false, 3}, {EMFILE, false, 4},  {ENFILE, true, 4},
      {EACCES, false, 5}, {EPERM, true, 5},    {EROFS, true, 5},    {EBADF, false, 6},
      {ENOSPC, true, 101}, {EIO, false, 100},  {EIO, true, 101},    {EEXIST, true, 80},
  };
  for (const Case& c : cases) EXPECT_EQ(DosErrorCode(FileErrorFromErrno(c.error), c.writing), c.code) << c.error;
  struct LockCase {
    int error;
    int code;
  } locks[] = {{EAGAIN, 33}, {EACCES, 33}, {EBADF, 6}, {ENOLCK, 36}, {0, 0}};
  // Locking has its own mapping: EACCES means 33 here but 5 for a file call, and 0 stays 0.
  for (const LockCase& c : locks) EXPECT_EQ(DosLockErrorCode(FileErrorFromErrno(c.error)), c.code) << c.error;
}

TEST_F(FilesTest, FaultWrapperFailsTheChosenCallAndCounts) {
  // Wraps the real service, so calls without a planted fault reach the file on disk.
  FaultFiles ff(RealFiles());
  int fd = -1;
  ASSERT_EQ(ff.Open(path_, OpenReadWrite, 0, fd), FileError::None);
  char buf[16];
  size_t done = 0;
  // Calls are numbered from 1 per kind, so this hits the second read only.
  ff.Fail(FaultFiles::kRead, 2, FileError::DeviceError);
  EXPECT_EQ(ff.ReadAt(fd, buf, 4, 0, done), FileError::None);
  EXPECT_EQ(ff.ReadAt(fd, buf, 4, 0, done), FileError::DeviceError);
  EXPECT_EQ(ff.ReadAt(fd, buf, 4, 0, done), FileError::None);  // a one-off fault
  // The first write moves 3 of its 6 bytes and still returns None, so only done reveals it.
  ff.Short(FaultFiles::kWrite, 1, 3);
  EXPECT_EQ(ff.WriteAt(fd, "ABCDEF", 6, 0, done), FileError::None);
  EXPECT_EQ(done, 3u);
  // The final true makes the fault last: both lock attempts below fail, not just the first.
  ff.Fail(FaultFiles::kLock, 1, FileError::Locked, true);
  EXPECT_EQ(ff.LockBytes(fd, 0, 12, false), FileError::Locked);
  EXPECT_EQ(ff.LockBytes(fd, 0, 12, false), FileError::Locked);
  EXPECT_EQ(ff.LockBytes(fd, 0, 12, true), FileError::None);  // unlocks are counted apart
  // Calls that were made to fail count too: three reads, one of them the planted error.
  EXPECT_EQ(ff.Calls(FaultFiles::kRead), 3);
  EXPECT_EQ(ff.Calls(FaultFiles::kWrite), 1);
  EXPECT_EQ(ff.Calls(FaultFiles::kLock), 2);
  EXPECT_EQ(ff.Calls(FaultFiles::kUnlock), 1);
  ff.ClearFaults();
  // Succeeds only because ClearFaults removed the lasting lock fault.
  EXPECT_EQ(ff.LockBytes(fd, 0, 12, false), FileError::None);
  ff.Close(fd);
  // The short write really moved only three bytes.
  fd = OpenData();
  RealFiles().ReadAt(fd, buf, 6, 0, done);
  // ABC replaced 012, while 345 is still the fixture's text.
  EXPECT_EQ(std::string(buf, 6), "ABC345");
  RealFiles().Close(fd);
}

}  // namespace
