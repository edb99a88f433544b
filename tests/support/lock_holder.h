// Another process holding a classic POSIX write lock on a byte range of a
// file, the way a node running under an emulator holds it. The child opens
// the file itself: a forked descriptor would share this process's open file
// descriptions, and with them its locks.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

class LockHolder {
 public:
  LockHolder() = default;
  ~LockHolder() { Stop(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  // Starts the child and returns once it holds bytes start .. start +
  // length - 1 of path; false when it could not take them (it has ended
  // then).
  bool Start(const std::string& path, int64_t start = 0, int64_t length = 12);
  // Lets the child go and waits for it, and only it; nothing when none runs.
  void Stop();
  bool Running() const { return pid_ > 0; }

 private:
  pid_t pid_ = 0;
  int release_[2] = {-1, -1};
};
