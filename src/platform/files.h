#pragma once
// The file seam: open, positioned transfers, size, commit, delete, directory
// listing and byte-range locks, each returning 0 or an errno value. Nothing
// here waits or retries beyond EINTR; the retry rules live in the store layer.
//
// Locks are open-file-description locks (F_OFD_SETLK), never classic
// process-owned F_SETLK locks: a classic lock is dropped when the process
// closes any descriptor of the file, and two descriptors of one process would
// not exclude each other. OFD locks still conflict with the classic locks of
// other processes. A forked child shares its parent's open file descriptions
// and with them the locks, so a competing process must open the file itself.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class PathType { None, File, Directory, Other };

// The error of an Open whose path names something other than a regular file
// (a FIFO, a device, a socket); a directory gives EISDIR. Such a path is
// never used as a file: a FIFO would block the program, a device be read as
// records.
constexpr int kNotARegularFile = EMEDIUMTYPE;

class Files {
 public:
  virtual ~Files() = default;
  // Opens path with the given O_ flags and creation mode. O_CLOEXEC is always
  // added, and the descriptor is never 0, 1 or 2 (a stray write to the
  // terminal must never land in a record). Retries EINTR. Only a regular
  // file is opened: the open itself never blocks (O_NONBLOCK), and anything
  // else is closed again with EISDIR or kNotARegularFile.
  virtual int Open(const std::string& path, int flags, int mode, int& fd) = 0;
  // Closes fd once; EINTR is not retried (the descriptor may be reused).
  virtual int Close(int fd) = 0;
  // Transfers count bytes at position, looping over partial transfers and
  // EINTR. done is the number of bytes moved; a read that meets the end of
  // the file returns 0 with done < count.
  virtual int ReadAt(int fd, void* buffer, size_t count, int64_t position, size_t& done) = 0;
  virtual int WriteAt(int fd, const void* buffer, size_t count, int64_t position,
                      size_t& done) = 0;
  virtual int Size(int fd, int64_t& size) = 0;   // fstat
  virtual int Sync(int fd) = 0;                  // fdatasync
  virtual int Unlink(const std::string& path) = 0;
  // One attempt at an OFD write lock (or unlock) of bytes start .. start +
  // length - 1. Never waits: EAGAIN or EACCES mean another open file
  // description holds a conflicting lock.
  virtual int LockBytes(int fd, int64_t start, int64_t length, bool unlock) = 0;
  // The names in dir, without "." and "..", in no particular order.
  virtual int ListDirectory(const std::string& dir, std::vector<std::string>& names) = 0;
  // What path names (following symbolic links); PathType::None when absent.
  virtual PathType TypeOf(const std::string& path) = 0;
  // Renames from to to, replacing to at once (rename(2)).
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  // Gives the open file fd the permission bits of the file at reference
  // and, where this process may set them, its owner and group: a file the
  // program creates must stay usable by whoever owns the BBS files.
  virtual int CopyOwnerAndMode(int fd, const std::string& reference) = 0;
};

// The file service in use; the real one is never destroyed.
Files& TheFiles();
// Installs a file service (tests); nullptr goes back to the real one. The
// caller keeps ownership.
void InstallFiles(Files* files);
Files& RealFiles();

// DOS error codes of a failed open or transfer: ENOENT 2, ENOTDIR 3,
// EMFILE/ENFILE 4, EACCES/EPERM/EROFS 5, EBADF 6, EEXIST 80, ENOSPC 101, EIO 100 on a
// read and 101 on a write; anything else 100 on a read, 101 on a write.
int DosErrorFromErrno(int error, bool writing);
// What a failed open means for the operator, as the end of "Cannot open
// <path>: ...": "there is no such file", "it is a directory, not a file",
// and so on; "it cannot be opened" for anything unusual.
std::string OpenFailureText(int error);
// DOS error codes of a failed lock: EAGAIN/EACCES 33, EBADF 6, ENOLCK 36,
// anything else 33 (retried, then reported).
int DosLockErrorFromErrno(int error);

// A wrapper that passes every call to another Files and can make chosen calls
// fail or transfer fewer bytes. It counts every call, so tests and benchmarks
// can see how many transfers or lock attempts an operation made.
class FaultFiles : public Files {
 public:
  enum Op { kOpen, kClose, kRead, kWrite, kSize, kSync, kUnlink, kLock, kUnlock, kRename, kOpCount };

  explicit FaultFiles(Files& base) : base_(base) {}
  // The nth call of op from now on (1 = the next one) fails with error; with
  // persistent, every call from then on fails.
  void Fail(Op op, int nth, int error, bool persistent = false);
  // The nth read or write from now on moves at most maxBytes (a short
  // transfer); with persistent, every one from then on.
  void Short(Op op, int nth, size_t maxBytes, bool persistent = false);
  // Only calls on this descriptor are counted and faulted (-1: all).
  void OnlyFd(int fd) { onlyFd_ = fd; }
  void ClearFaults();
  int64_t Calls(Op op) const { return calls_[op]; }
  void ResetCounts();

  int Open(const std::string& path, int flags, int mode, int& fd) override;
  int Close(int fd) override;
  int ReadAt(int fd, void* buffer, size_t count, int64_t position, size_t& done) override;
  int WriteAt(int fd, const void* buffer, size_t count, int64_t position, size_t& done) override;
  int Size(int fd, int64_t& size) override;
  int Sync(int fd) override;
  int Unlink(const std::string& path) override;
  int LockBytes(int fd, int64_t start, int64_t length, bool unlock) override;
  int ListDirectory(const std::string& dir, std::vector<std::string>& names) override;
  PathType TypeOf(const std::string& path) override;
  int Rename(const std::string& from, const std::string& to) override;
  int CopyOwnerAndMode(int fd, const std::string& reference) override;

 private:
  struct Fault {
    int countdown = 0;   // 0 = none
    int error = 0;
    size_t maxBytes = 0;
    bool isShort = false;
    bool persistent = false;
    bool firing = false;
  };
  // Counts the call; returns the fault to apply now, or nullptr.
  Fault* Step(Op op, int fd);
  Files& base_;
  Fault faults_[kOpCount];
  int64_t calls_[kOpCount] = {};
  int onlyFd_ = -1;
};
