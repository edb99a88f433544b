#pragma once
// Fault injection for the file seam: test and benchmark code, never linked
// into the program.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"

// A wrapper that passes every call to another Files and can make chosen calls
// fail or transfer fewer bytes. It counts every call, so tests and benchmarks
// can see how many transfers or lock attempts an operation made.
class FaultFiles : public Files {
 public:
  enum Op {
    kOpen, kClose, kRead, kWrite, kSize, kSync, kUnlink, kLock, kUnlock, kRename, kTruncate, kSyncDirectory,
    kOpCount
  };

  explicit FaultFiles(Files& base) : base_(base) {}
  // The nth call of op from now on (1 = the next one) fails with error; with
  // persistent, every call from then on fails.
  void Fail(Op op, int nth, FileError error, bool persistent = false);
  // The nth read or write from now on moves at most maxBytes (a short
  // transfer); with persistent, every one from then on.
  void Short(Op op, int nth, size_t maxBytes, bool persistent = false);
  // Only calls on this descriptor are counted and faulted (-1: all).
  void OnlyFd(int fd) { onlyFd_ = fd; }
  void ClearFaults();
  int64_t Calls(Op op) const { return calls_[op]; }
  void ResetCounts();

  FileError Open(const std::string& path, OpenMode mode, int permissions, int& fd) override;
  FileError Close(int fd) override;
  FileError ReadAt(int fd, void* buffer, size_t count, int64_t position, size_t& done) override;
  FileError WriteAt(int fd, const void* buffer, size_t count, int64_t position, size_t& done) override;
  FileError Size(int fd, int64_t& size) override;
  FileError Sync(int fd) override;
  FileError Truncate(int fd, int64_t size) override;
  FileError SyncDirectory(const std::string& dir) override;
  FileError Unlink(const std::string& path) override;
  FileError LockBytes(int fd, int64_t start, int64_t length, bool unlock) override;
  FileError Identity(int fd, uint64_t& device, uint64_t& inode) override {
    return base_.Identity(fd, device, inode);
  }
  FileError FirstLockedByte(int fd, int64_t start, int64_t length, int64_t& at) override {
    return base_.FirstLockedByte(fd, start, length, at);
  }
  FileError ListDirectory(const std::string& dir, std::vector<std::string>& names) override;
  PathType TypeOf(const std::string& path) override;
  FileError MakeDirectory(const std::string& path, int permissions) override;
  FileError AbsolutePath(const std::string& path, std::string& absolute) override;
  FileError Rename(const std::string& from, const std::string& to) override;
  FileError CopyOwnerAndMode(int fd, const std::string& reference) override;

 private:
  struct Fault {
    int countdown = 0;   // 0 = none
    FileError error = FileError::None;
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
