// The real file service over POSIX calls, the DOS error mapping, and the
// fault-injecting wrapper used by tests and benchmarks.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files.h"

namespace {

class PosixFiles : public Files {
 public:
  int Open(const std::string& path, int flags, int mode, int& fd) override {
    fd = -1;
    for (;;) {
      int d;
      do d = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, mode);
      while (d == -1 && errno == EINTR);
      if (d == -1) return errno;
      struct stat st;
      if (::fstat(d, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = S_ISDIR(st.st_mode) ? EISDIR : kNotARegularFile;
        ::close(d);
        return err;
      }
      if (d > 2) {
        fd = d;
        return 0;
      }
      // Descriptors 0..2 belong to the terminal; a data file there would take
      // a stray write to stdout or stderr as a record. Move it above them.
      int moved = ::fcntl(d, F_DUPFD_CLOEXEC, 3);
      int err = errno;
      ::close(d);
      if (moved == -1) return err;
      fd = moved;
      return 0;
    }
  }

  int Close(int fd) override { return ::close(fd) == 0 ? 0 : errno; }

  int ReadAt(int fd, void* buffer, size_t count, int64_t position, size_t& done) override {
    done = 0;
    auto* p = static_cast<unsigned char*>(buffer);
    while (done < count) {
      ssize_t n = ::pread(fd, p + done, count - done, static_cast<off_t>(position + done));
      if (n == -1) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (n == 0) break;  // end of file
      done += static_cast<size_t>(n);
    }
    return 0;
  }

  int WriteAt(int fd, const void* buffer, size_t count, int64_t position, size_t& done) override {
    done = 0;
    const auto* p = static_cast<const unsigned char*>(buffer);
    while (done < count) {
      ssize_t n = ::pwrite(fd, p + done, count - done, static_cast<off_t>(position + done));
      if (n == -1) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (n == 0) return ENOSPC;
      done += static_cast<size_t>(n);
    }
    return 0;
  }

  int Size(int fd, int64_t& size) override {
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      size = 0;
      return errno;
    }
    size = st.st_size;
    return 0;
  }

  int Sync(int fd) override {
    int rc;
    do rc = ::fdatasync(fd);
    while (rc == -1 && errno == EINTR);
    return rc == 0 ? 0 : errno;
  }

  int Unlink(const std::string& path) override { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

  int LockBytes(int fd, int64_t start, int64_t length, bool unlock) override {
    struct flock fl {};  // l_pid must stay 0 for OFD locks
    fl.l_type = unlock ? F_UNLCK : F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(start);
    fl.l_len = static_cast<off_t>(length);
    int rc;
    do rc = ::fcntl(fd, F_OFD_SETLK, &fl);
    while (rc == -1 && errno == EINTR);
    return rc == 0 ? 0 : errno;
  }

  int ListDirectory(const std::string& dir, std::vector<std::string>& names) override {
    names.clear();
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) return errno;
    while (struct dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      names.emplace_back(e->d_name);
    }
    ::closedir(d);
    return 0;
  }

  int Rename(const std::string& from, const std::string& to) override;
  int CopyOwnerAndMode(int fd, const std::string& reference) override;

  PathType TypeOf(const std::string& path) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return PathType::None;
    if (S_ISREG(st.st_mode)) return PathType::File;
    if (S_ISDIR(st.st_mode)) return PathType::Directory;
    return PathType::Other;
  }
};

int PosixFiles::Rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int PosixFiles::CopyOwnerAndMode(int fd, const std::string& reference) {
  struct stat ref;
  if (::stat(reference.c_str(), &ref) != 0) return errno;
  // Owner and group first: changing them may clear set-id bits, which the
  // mode then sets as the reference has them. Only a privileged process may
  // give a file away; for any other the refusal is expected and harmless.
  if (::fchown(fd, ref.st_uid, ref.st_gid) != 0 && errno != EPERM) return errno;
  return ::fchmod(fd, ref.st_mode & 07777) == 0 ? 0 : errno;
}

Files* g_installed = nullptr;

}  // namespace

Files& RealFiles() {
  static Files* real = new PosixFiles;  // never destroyed
  return *real;
}

Files& TheFiles() { return g_installed != nullptr ? *g_installed : RealFiles(); }

void InstallFiles(Files* files) { g_installed = files; }

int DosErrorFromErrno(int error, bool writing) {
  switch (error) {
    case 0: return 0;
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case kNotARegularFile: return 5;
    case EBADF: return 6;
    case EEXIST: return 80;
    case ENOSPC: return 101;
    default: return writing ? 101 : 100;
  }
}

std::string OpenFailureText(int error) {
  switch (error) {
    case ENOENT: return "there is no such file";
    case ENOTDIR: return "its directory does not exist";
    case EMFILE:
    case ENFILE: return "too many files are open";
    case EACCES:
    case EPERM: return "access is denied";
    case EROFS: return "the file system is read-only";
    case EISDIR: return "it is a directory, not a file";
    case kNotARegularFile: return "it is not a regular file (a FIFO, a device or a socket)";
    case ENOSPC: return "the disk is full";
    case EEXIST: return "a file of that name exists already";
    default: return "it cannot be opened";
  }
}

int DosLockErrorFromErrno(int error) {
  switch (error) {
    case 0: return 0;
    case EBADF: return 6;
    case ENOLCK: return 36;
    default: return 33;  // EAGAIN, EACCES and anything unexpected: someone holds it
  }
}

// ---- FaultFiles ----

void FaultFiles::Fail(Op op, int nth, int error, bool persistent) {
  Fault& f = faults_[op];
  f = Fault{};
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
  for (int64_t& c : calls_) c = 0;
}

FaultFiles::Fault* FaultFiles::Step(Op op, int fd) {
  if (onlyFd_ >= 0 && fd != onlyFd_) return nullptr;
  ++calls_[op];
  Fault& f = faults_[op];
  if (f.firing) return &f;
  if (f.countdown == 0) return nullptr;
  if (--f.countdown > 0) return nullptr;
  if (f.persistent) {
    f.firing = true;
  } else {
    // A one-off fault: keep a copy to apply, clear the switch.
    static Fault once;
    once = f;
    f = Fault{};
    return &once;
  }
  return &f;
}

int FaultFiles::Open(const std::string& path, int flags, int mode, int& fd) {
  if (Fault* f = Step(kOpen, -1); f != nullptr && !f->isShort) {
    fd = -1;
    return f->error;
  }
  return base_.Open(path, flags, mode, fd);
}

int FaultFiles::Close(int fd) {
  Fault* f = Step(kClose, fd);
  int rc = base_.Close(fd);
  return f != nullptr && !f->isShort ? f->error : rc;
}

int FaultFiles::ReadAt(int fd, void* buffer, size_t count, int64_t position, size_t& done) {
  Fault* f = Step(kRead, fd);
  if (f == nullptr) return base_.ReadAt(fd, buffer, count, position, done);
  if (!f->isShort) {
    done = 0;
    return f->error;
  }
  return base_.ReadAt(fd, buffer, count < f->maxBytes ? count : f->maxBytes, position, done);
}

int FaultFiles::WriteAt(int fd, const void* buffer, size_t count, int64_t position, size_t& done) {
  Fault* f = Step(kWrite, fd);
  if (f == nullptr) return base_.WriteAt(fd, buffer, count, position, done);
  if (!f->isShort) {
    done = 0;
    return f->error;
  }
  // A short write moves fewer bytes and says nothing, as a full disk may.
  return base_.WriteAt(fd, buffer, count < f->maxBytes ? count : f->maxBytes, position, done);
}

int FaultFiles::Size(int fd, int64_t& size) {
  if (Fault* f = Step(kSize, fd); f != nullptr && !f->isShort) return f->error;
  return base_.Size(fd, size);
}

int FaultFiles::Sync(int fd) {
  if (Fault* f = Step(kSync, fd); f != nullptr && !f->isShort) return f->error;
  return base_.Sync(fd);
}

int FaultFiles::Unlink(const std::string& path) {
  if (Fault* f = Step(kUnlink, -1); f != nullptr && !f->isShort) return f->error;
  return base_.Unlink(path);
}

int FaultFiles::LockBytes(int fd, int64_t start, int64_t length, bool unlock) {
  if (Fault* f = Step(unlock ? kUnlock : kLock, fd); f != nullptr && !f->isShort) return f->error;
  return base_.LockBytes(fd, start, length, unlock);
}

int FaultFiles::ListDirectory(const std::string& dir, std::vector<std::string>& names) {
  return base_.ListDirectory(dir, names);
}

PathType FaultFiles::TypeOf(const std::string& path) { return base_.TypeOf(path); }

int FaultFiles::Rename(const std::string& from, const std::string& to) {
  if (Fault* f = Step(kRename, -1); f != nullptr && !f->isShort) return f->error;
  return base_.Rename(from, to);
}

int FaultFiles::CopyOwnerAndMode(int fd, const std::string& reference) {
  return base_.CopyOwnerAndMode(fd, reference);
}
