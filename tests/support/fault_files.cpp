/*
 * Counts file calls and injects failures or short transfers before handing them to the wrapped
 * Files. Fail and Short arm one slot per Op, and most overrides ask Step whether the slot fires on
 * this call. A null answer means the call goes through unchanged. Listing, path lookup, directory
 * creation and owner copying bypass Step, so they are neither counted nor faulted.
 */
#include "support/fault_files.h"

void FaultFiles::Fail(Op op, int nth, FileError error, bool persistent) {
  Fault& f = faults_[op];
  // Arming replaces whatever the slot held, including a persistent fault already firing.
  f = Fault{};
  // A countdown of 0 means unarmed, so an nth of 0 is raised to 1 and hits the next call.
  f.countdown = nth < 1 ? 1 : nth;
  f.error = error;
  f.persistent = persistent;
}

void FaultFiles::Short(Op op, int nth, size_t maxBytes, bool persistent) {
  Fault& f = faults_[op];
  f = Fault{};
  f.countdown = nth < 1 ? 1 : nth;
  f.isShort = true;
  f.maxBytes = maxBytes;
  f.persistent = persistent;
}

void FaultFiles::ClearFaults() {
  for (Fault& f : faults_) f = Fault{};
}

void FaultFiles::ResetCounts() {
  // Armed countdowns are separate from these totals and keep running.
  for (int64_t& c : calls_) c = 0;
}

FaultFiles::Fault* FaultFiles::Step(Op op, int fd) {
  // Path-based calls pass -1, so once a descriptor is chosen they are skipped here, uncounted.
  if (onlyFd_ >= 0 && fd != onlyFd_) return nullptr;
  ++calls_[op];
  Fault& f = faults_[op];
  // Must precede the zero test, because a firing persistent fault has its countdown at 0.
  if (f.firing) return &f;
  if (f.countdown == 0) return nullptr;
  // With nth 3, two calls leave 2 and then 1 and pass; the third reaches 0 and fires.
  if (--f.countdown > 0) return nullptr;
  if (f.persistent) {
    f.firing = true;
  } else {
    // A one-off fault: keep a copy to apply, clear the switch.
    static Fault once;
    // The copy outlives the cleared slot, but the next one-off fault overwrites it.
    once = f;
    f = Fault{};
    return &once;
  }
  return &f;
}

FileError FaultFiles::Open(const std::string& path, OpenMode mode, int permissions, int& fd) {
  if (Fault* f = Step(kOpen, -1); f != nullptr && !f->isShort) {
    fd = -1;
    return f->error;
  }
  return base_.Open(path, mode, permissions, fd);
}

FileError FaultFiles::Close(int fd) {
  Fault* f = Step(kClose, fd);
  // The real close runs even under a fault, so only the reported result changes.
  FileError rc = base_.Close(fd);
  return f != nullptr && !f->isShort ? f->error : rc;
}

FileError FaultFiles::ReadAt(int fd, void* buffer, size_t count, int64_t position, size_t& done) {
  Fault* f = Step(kRead, fd);
  if (f == nullptr) return base_.ReadAt(fd, buffer, count, position, done);
  if (!f->isShort) {
    done = 0;
    return f->error;
  }
  // With count 100 and maxBytes 10, the base is asked for 10 bytes and sets done itself.
  return base_.ReadAt(fd, buffer, count < f->maxBytes ? count : f->maxBytes, position, done);
}

FileError FaultFiles::WriteAt(int fd, const void* buffer, size_t count, int64_t position, size_t& done) {
  Fault* f = Step(kWrite, fd);
  if (f == nullptr) return base_.WriteAt(fd, buffer, count, position, done);
  if (!f->isShort) {
    done = 0;
    return f->error;
  }
  // A short write moves fewer bytes and says nothing, as a full disk may.
  return base_.WriteAt(fd, buffer, count < f->maxBytes ? count : f->maxBytes, position, done);
}

FileError FaultFiles::Size(int fd, int64_t& size) {
  if (Fault* f = Step(kSize, fd); f != nullptr && !f->isShort) return f->error;
  return base_.Size(fd, size);
}

FileError FaultFiles::Sync(int fd) {
  if (Fault* f = Step(kSync, fd); f != nullptr && !f->isShort) return f->error;
  return base_.Sync(fd);
}

FileError FaultFiles::Truncate(int fd, int64_t size) {
  if (Fault* f = Step(kTruncate, fd); f != nullptr && !f->isShort) return f->error;
  return base_.Truncate(fd, size);
}

FileError FaultFiles::SyncDirectory(const std::string& dir) {
  if (Fault* f = Step(kSyncDirectory, -1); f != nullptr && !f->isShort) return f->error;
  return base_.SyncDirectory(dir);
}

FileError FaultFiles::Unlink(const std::string& path) {
  if (Fault* f = Step(kUnlink, -1); f != nullptr && !f->isShort) return f->error;
  return base_.Unlink(path);
}

FileError FaultFiles::LockBytes(int fd, int64_t start, int64_t length, bool unlock) {
  // Locking and unlocking have separate slots and counts.
  if (Fault* f = Step(unlock ? kUnlock : kLock, fd); f != nullptr && !f->isShort) return f->error;
  return base_.LockBytes(fd, start, length, unlock);
}

FileError FaultFiles::ListDirectory(const std::string& dir, std::vector<std::string>& names) {
  return base_.ListDirectory(dir, names);
}

PathType FaultFiles::TypeOf(const std::string& path) { return base_.TypeOf(path); }

FileError FaultFiles::MakeDirectory(const std::string& path, int permissions) {
  return base_.MakeDirectory(path, permissions);
}

FileError FaultFiles::AbsolutePath(const std::string& path, std::string& absolute) {
  return base_.AbsolutePath(path, absolute);
}

FileError FaultFiles::Rename(const std::string& from, const std::string& to) {
  if (Fault* f = Step(kRename, -1); f != nullptr && !f->isShort) return f->error;
  return base_.Rename(from, to);
}

FileError FaultFiles::CopyOwnerAndMode(int fd, const std::string& reference) {
  return base_.CopyOwnerAndMode(fd, reference);
}
