// The real file service over POSIX calls and the DOS error mapping.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"

namespace {

// Carries out file operations with POSIX calls and turns failures into FileError kinds, which
// other functions here turn into DOS-style numbers or text. Callers reach it through TheFiles(),
// which gives the installed object or else the one shared PosixFiles. The installed pointer is
// common to all threads, but the saved system error belongs to the thread that failed. Text should
// therefore be asked for on that same thread, before another failure replaces the number.
struct FilesState {
  Files* installed = nullptr;  // by a test; nullptr: the real one
};
FilesState g_files;
// Kept per thread: the system error of the last failure, for its text.
struct FilesThreadState {
  int lastErrno = 0;
};
thread_local FilesThreadState g_filesThread;

// Takes the number as an argument so that a caller can keep errno before a cleanup call changes
// it. Success does not clear the saved number, so it may be older than the last operation.
FileError Failed(int error) {
  g_filesThread.lastErrno = error;
  return FileErrorFromErrno(error);
}

int OpenFlags(OpenMode mode) {
  // The access mode is a single choice, not a set of bits: read-write wins over write-only, and
  // neither means read-only. OpenWriteOnly with OpenCreate thus gives O_WRONLY, O_CREAT and the
  // O_CLOEXEC added below.
  int flags = (mode & OpenReadWrite) != 0 ? O_RDWR : (mode & OpenWriteOnly) != 0 ? O_WRONLY : O_RDONLY;
  if ((mode & OpenCreate) != 0) flags |= O_CREAT;
  if ((mode & OpenExclusive) != 0) flags |= O_EXCL;
  if ((mode & OpenNoFollow) != 0) flags |= O_NOFOLLOW;
  if ((mode & OpenTruncate) != 0) flags |= O_TRUNC;
  // Close-on-exec keeps data files from leaking into programs this process starts.
  return flags | O_CLOEXEC;
}

class PosixFiles : public Files {
 public:
  // Leaves fd at -1 on every failure. The permissions matter only when the call creates the file,
  // and the umask still cuts them down.
  FileError Open(const std::string& path, OpenMode mode, int permissions, int& fd) override {
    fd = -1;
    int d;
    // Without O_NONBLOCK, opening a FIFO for reading would wait for a writer before the type check
    // below could refuse it.
    do d = ::open(path.c_str(), OpenFlags(mode) | O_NONBLOCK, permissions);
    while (d == -1 && errno == EINTR);
    if (d == -1) return Failed(errno);
    struct stat st;
    // The check looks at the open descriptor, not the path, so the file checked is the file that
    // will be used even if the name changes meanwhile.
    if (::fstat(d, &st) != 0 || !S_ISREG(st.st_mode)) {
      const FileError err = S_ISDIR(st.st_mode) ? FileError::IsADirectory : FileError::NotARegularFile;
      ::close(d);
      return err;
    }
    // open gives the lowest free number, so 0 to 2 turns up only when a standard descriptor was
    // closed. A file opened as 1 is then duplicated to 3 or higher and the low number released.
    if (d > 2) {
      fd = d;
      return FileError::None;
    }
    // Descriptors 0..2 belong to the terminal; a data file there would take
    // a stray write to stdout or stderr as a record. Move it above them.
    int moved = ::fcntl(d, F_DUPFD_CLOEXEC, 3);
    // Kept before close, which may change errno.
    int err = errno;
    ::close(d);
    if (moved == -1) return Failed(err);
    fd = moved;
    return FileError::None;
  }

  // Not retried on EINTR, unlike the other calls: on Linux the descriptor is already released, and
  // a second close could hit a number just given to another thread.
  FileError Close(int fd) override { return ::close(fd) == 0 ? FileError::None : Failed(errno); }

  // Reaching the end of the file is not an error, so the caller must compare done with count.
  // Reading 100 bytes at position 50 of a 120-byte file gets 70, then 0, and returns None with
  // done = 70.
  FileError ReadAt(int fd, void* buffer, size_t count, int64_t position, size_t& done) override {
    done = 0;
    auto* p = static_cast<unsigned char*>(buffer);
    while (done < count) {
      ssize_t n = ::pread(fd, p + done, count - done, static_cast<off_t>(position + done));
      if (n == -1) {
        if (errno == EINTR) continue;
        return Failed(errno);
      }
      if (n == 0) break;  // end of file
      done += static_cast<size_t>(n);
    }
    return FileError::None;
  }

  // After a failure, done tells how many bytes had already been written; they stay in the file.
  FileError WriteAt(int fd, const void* buffer, size_t count, int64_t position, size_t& done) override {
    done = 0;
    const auto* p = static_cast<const unsigned char*>(buffer);
    while (done < count) {
      ssize_t n = ::pwrite(fd, p + done, count - done, static_cast<off_t>(position + done));
      if (n == -1) {
        if (errno == EINTR) continue;
        return Failed(errno);
      }
      // A write that makes no progress would loop for ever, so it is reported as a full disk.
      if (n == 0) return Failed(ENOSPC);
      done += static_cast<size_t>(n);
    }
    return FileError::None;
  }

  FileError Size(int fd, int64_t& size) override {
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      size = 0;
      return Failed(errno);
    }
    size = st.st_size;
    return FileError::None;
  }

  // fdatasync waits for the contents and the metadata needed to read them back, such as a new
  // size, but not for timestamps.
  FileError Sync(int fd) override {
    int rc;
    do rc = ::fdatasync(fd);
    while (rc == -1 && errno == EINTR);
    return rc == 0 ? FileError::None : Failed(errno);
  }

  // A size beyond the present end grows the file, and the added part reads as zeros.
  FileError Truncate(int fd, int64_t size) override {
    int rc;
    do rc = ::ftruncate(fd, static_cast<off_t>(size));
    while (rc == -1 && errno == EINTR);
    return rc == 0 ? FileError::None : Failed(errno);
  }

  // Makes created, renamed or removed names durable, which syncing the file itself does not
  // promise. An empty dir means the current directory.
  FileError SyncDirectory(const std::string& dir) override {
    int d;
    do d = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (d == -1 && errno == EINTR);
    if (d == -1) return Failed(errno);
    int rc;
    do rc = ::fsync(d);
    while (rc == -1 && errno == EINTR);
    const int err = errno;
    ::close(d);
    // Some file systems cannot sync a directory at all (EINVAL): their names
    // are as durable as they will ever be.
    if (rc == -1 && err != EINVAL) return Failed(err);
    return FileError::None;
  }

  FileError Unlink(const std::string& path) override {
    return ::unlink(path.c_str()) == 0 ? FileError::None : Failed(errno);
  }

  // The lock belongs to the open file description, not to the process, so two separate opens of
  // one file conflict even within this program. The call does not wait for a lock held elsewhere.
  // A length of 0 reaches to the end of the file, however far it grows.
  FileError LockBytes(int fd, int64_t start, int64_t length, bool unlock) override {
    struct flock fl {};  // l_pid must stay 0 for OFD locks
    fl.l_type = unlock ? F_UNLCK : F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(start);
    fl.l_len = static_cast<off_t>(length);
    int rc;
    do rc = ::fcntl(fd, F_OFD_SETLK, &fl);
    while (rc == -1 && errno == EINTR);
    if (rc == 0) return FileError::None;
    // A lock held elsewhere is EAGAIN or, on some systems, EACCES.
    if (errno == EACCES) {
      // Goes round Failed, which would map EACCES to AccessDenied. FileErrorText accepts this pair
      // and still uses the saved number.
      g_filesThread.lastErrno = errno;
      return FileError::Locked;
    }
    return Failed(errno);
  }

  // Inode numbers repeat between file systems, so only device and inode together show that two
  // descriptors are the same file.
  FileError Identity(int fd, uint64_t& device, uint64_t& inode) override {
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      device = inode = 0;
      return Failed(errno);
    }
    device = uint64_t(st.st_dev);
    inode = uint64_t(st.st_ino);
    return FileError::None;
  }

  // Asks whether a write lock could be placed, which conflicts with read and write locks alike.
  // Locks held through this same open file description do not count.
  FileError FirstLockedByte(int fd, int64_t start, int64_t length, int64_t& at) override {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(start);
    fl.l_len = static_cast<off_t>(length);
    int rc;
    do rc = ::fcntl(fd, F_OFD_GETLK, &fl);
    while (rc == -1 && errno == EINTR);
    if (rc != 0) return Failed(errno);
    // The kernel has overwritten fl with the conflicting lock, or set F_UNLCK if there is none.
    // The start is that of the lock found: asking about 100 to 109 under a lock on 90 to 119 gives
    // 90.
    at = fl.l_type == F_UNLCK ? -1 : static_cast<int64_t>(fl.l_start);
    return FileError::None;
  }

  FileError ListDirectory(const std::string& dir, std::vector<std::string>& names) override {
    names.clear();
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) return Failed(errno);
    while (struct dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      // Copied at once, because the next readdir may reuse the entry.
      names.emplace_back(e->d_name);
    }
    ::closedir(d);
    return FileError::None;
  }

  // Follows symbolic links, so a link to a file counts as a file and a dangling one as None. Any
  // other stat failure gives None too, and the saved error is left alone.
  PathType TypeOf(const std::string& path) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return PathType::None;
    if (S_ISREG(st.st_mode)) return PathType::File;
    if (S_ISDIR(st.st_mode)) return PathType::Directory;
    return PathType::Other;
  }

  FileError MakeDirectory(const std::string& path, int permissions) override {
    return ::mkdir(path.c_str(), static_cast<mode_t>(permissions)) == 0 ? FileError::None : Failed(errno);
  }

  // Every part of the path must exist, since realpath resolves links as well as "." and "..". The
  // null buffer makes it allocate the result, hence the free.
  FileError AbsolutePath(const std::string& path, std::string& absolute) override {
    absolute.clear();
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return Failed(errno);
    absolute = real;
    std::free(real);
    return FileError::None;
  }

  // An existing file at the target is replaced in one step. A move to another file system fails
  // with EXDEV, which comes out as Other.
  FileError Rename(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0 ? FileError::None : Failed(errno);
  }

  FileError CopyOwnerAndMode(int fd, const std::string& reference) override {
    struct stat ref;
    if (::stat(reference.c_str(), &ref) != 0) return Failed(errno);
    // Owner and group first: changing them may clear set-id bits, which the
    // mode then sets as the reference has them. Only a privileged process may
    // give a file away; for any other the refusal is expected and harmless.
    if (::fchown(fd, ref.st_uid, ref.st_gid) != 0 && errno != EPERM) return Failed(errno);
    // The mask keeps the permission, set-id and sticky bits and drops the file type. Unlike the
    // mode given at creation, this one is not cut by the umask.
    return ::fchmod(fd, ref.st_mode & 07777) == 0 ? FileError::None : Failed(errno);
  }
};


// The system error a kind stands for when no real failure gave its text.
int UsualErrno(FileError error) {
  switch (error) {
    case FileError::None: return 0;
    case FileError::NotFound: return ENOENT;
    case FileError::NotADirectory: return ENOTDIR;
    case FileError::TooManyOpen: return EMFILE;
    case FileError::AccessDenied: return EACCES;
    case FileError::IsADirectory: return EISDIR;
    // No errno maps to this kind, so its text in FileErrorText comes from here.
    case FileError::NotARegularFile: return EMEDIUMTYPE;
    case FileError::BadHandle: return EBADF;
    case FileError::Exists: return EEXIST;
    case FileError::NoSpace: return ENOSPC;
    case FileError::DeviceError: return EIO;
    case FileError::Locked: return EAGAIN;
    case FileError::NoLocks: return ENOLCK;
    case FileError::Other: break;
  }
  return EIO;
}

}  // namespace

Files& RealFiles() {
  static Files* real = new PosixFiles;  // never destroyed
  return *real;
}

// Works on the text alone: "data/a.dat" gives "data", "/a.dat" gives "/", and "a.dat" gives ".".
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

Files& TheFiles() { return g_files.installed != nullptr ? *g_files.installed : RealFiles(); }

// Only the pointer is kept and nothing is deleted, so the object must outlive its use here.
// nullptr brings the real one back.
void InstallFiles(Files* files) { g_files.installed = files; }

FileError FileErrorFromErrno(int error) {
  switch (error) {
    case 0: return FileError::None;
    case ENOENT: return FileError::NotFound;
    case ENOTDIR: return FileError::NotADirectory;
    case EMFILE:
    case ENFILE: return FileError::TooManyOpen;
    case EACCES:
    case EPERM:
    case EROFS: return FileError::AccessDenied;
    case EISDIR: return FileError::IsADirectory;
    case EBADF: return FileError::BadHandle;
    case EEXIST: return FileError::Exists;
    case ENOSPC: return FileError::NoSpace;
    case EIO: return FileError::DeviceError;
    case EAGAIN: return FileError::Locked;
    case ENOLCK: return FileError::NoLocks;
    default: return FileError::Other;
  }
}

// The writing flag matters only for kinds without a number of their own: DeviceError becomes 101
// when writing and 100 when reading. Lock results have their own mapping in DosLockErrorCode.
int DosErrorCode(FileError error, bool writing) {
  switch (error) {
    case FileError::None: return 0;
    case FileError::NotFound: return 2;
    case FileError::NotADirectory: return 3;
    case FileError::TooManyOpen: return 4;
    case FileError::AccessDenied:
    case FileError::IsADirectory:
    case FileError::NotARegularFile: return 5;
    case FileError::BadHandle: return 6;
    case FileError::Exists: return 80;
    case FileError::NoSpace: return 101;
    default: return writing ? 101 : 100;
  }
}

std::string OpenFailureText(FileError error) {
  switch (error) {
    case FileError::NotFound: return "there is no such file";
    case FileError::NotADirectory: return "its directory does not exist";
    case FileError::TooManyOpen: return "too many files are open";
    case FileError::AccessDenied:
      // A read-only file system says so; a refused permission is denied.
      return g_filesThread.lastErrno == EROFS ? "the file system is read-only" : "access is denied";
    case FileError::IsADirectory: return "it is a directory, not a file";
    case FileError::NotARegularFile: return "it is not a regular file (a FIFO, a device or a socket)";
    case FileError::NoSpace: return "the disk is full";
    case FileError::Exists: return "a file of that name exists already";
    default: return "it cannot be opened";
  }
}

int DosLockErrorCode(FileError error) {
  switch (error) {
    case FileError::None: return 0;
    case FileError::BadHandle: return 6;
    case FileError::NoLocks: return 36;
    default: return 33;  // Locked and anything unexpected: someone holds it
  }
}

std::string FileErrorText(FileError error) {
  if (error == FileError::None) return "";
  // The saved number is used only if it maps to the kind asked about. After ENFILE, TooManyOpen
  // gets the ENFILE text; if the last failure was ENOENT, it gets the usual EMFILE text instead.
  const bool fromSystem = g_filesThread.lastErrno != 0 && (FileErrorFromErrno(g_filesThread.lastErrno) == error ||
                                             (error == FileError::Locked && g_filesThread.lastErrno == EACCES));
  return std::strerror(fromSystem ? g_filesThread.lastErrno : UsualErrno(error));
}
