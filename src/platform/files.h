#pragma once
// The file seam: open, positioned transfers, size, commit, delete, directory
// listing and byte-range locks, each returning FileError::None or what went
// wrong. Nothing here waits or retries beyond an interrupted call; the retry
// rules live in the store layer. The system's own flags and error numbers
// stay behind this seam.
//
// Locks are open-file-description locks (F_OFD_SETLK), never classic
// process-owned F_SETLK locks: a classic lock is dropped when the process
// closes any descriptor of the file, and two descriptors of one process would
// not exclude each other. OFD locks still conflict with the classic locks of
// other processes. A forked child shares its parent's open file descriptions
// and with them the locks, so a competing process must open the file itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class PathType { None, File, Directory, Other };

// How Open opens a file: read-only, or any of these together.
using OpenMode = unsigned;
constexpr OpenMode OpenReadOnly = 0;
constexpr OpenMode OpenReadWrite = 1u << 0;
constexpr OpenMode OpenWriteOnly = 1u << 5;
constexpr OpenMode OpenCreate = 1u << 1;     // create it when absent
constexpr OpenMode OpenExclusive = 1u << 2;  // with OpenCreate: Exists when it is there
constexpr OpenMode OpenNoFollow = 1u << 3;   // never through a symbolic link
constexpr OpenMode OpenTruncate = 1u << 4;   // empty it

// What went wrong in a file call.
enum class FileError : uint8_t {
  None = 0,
  NotFound,
  NotADirectory,
  TooManyOpen,   // of this process or of the system
  AccessDenied,  // permission, or a read-only file system
  IsADirectory,  // Open named a directory
  NotARegularFile,  // Open named a FIFO, a device or a socket
  BadHandle,
  Exists,
  NoSpace,       // also a write that moved nothing
  DeviceError,   // the device failed the transfer
  Locked,        // another open file description holds a conflicting lock
  NoLocks,       // the system's lock table is full
  Other,
};

class Files {
 public:
  virtual ~Files() = default;
  // Opens path in the given mode; a created file gets the permission bits
  // `permissions`. The descriptor is closed on exec and is never 0, 1 or 2
  // (a stray write to the terminal must never land in a record). Retries an
  // interrupted call. Only a regular file is opened: the open itself never
  // blocks, and anything else is closed again with IsADirectory or
  // NotARegularFile (a FIFO would block the program, a device be read as
  // records).
  virtual FileError Open(const std::string& path, OpenMode mode, int permissions, int& fd) = 0;
  // Closes fd once; an interrupted close is not retried (the descriptor may
  // be reused).
  virtual FileError Close(int fd) = 0;
  // Transfers count bytes at position, looping over partial transfers and
  // interruptions. done is the number of bytes moved; a read that meets the
  // end of the file returns None with done < count.
  virtual FileError ReadAt(int fd, void* buffer, size_t count, int64_t position, size_t& done) = 0;
  virtual FileError WriteAt(int fd, const void* buffer, size_t count, int64_t position,
                            size_t& done) = 0;
  virtual FileError Size(int fd, int64_t& size) = 0;   // fstat
  virtual FileError Sync(int fd) = 0;                  // fdatasync
  // Cuts the file to size bytes (or extends it with zeros): ftruncate.
  virtual FileError Truncate(int fd, int64_t size) = 0;
  // Makes the names in dir durable: a file created in it, or renamed into
  // or out of it, survives a power cut only once its directory is synced
  // (fsync of the directory).
  virtual FileError SyncDirectory(const std::string& dir) = 0;
  virtual FileError Unlink(const std::string& path) = 0;
  // One attempt at an OFD write lock (or unlock) of bytes start .. start +
  // length - 1. Never waits: Locked means another open file description
  // holds a conflicting lock.
  virtual FileError LockBytes(int fd, int64_t start, int64_t length, bool unlock) = 0;
  // The first byte of start .. start + length - 1 that another open file
  // description holds a write lock on, or -1 when none is held. The system
  // does not say who holds an OFD lock, so this is how a holder that locks
  // a byte of its own choosing (such as one that encodes its process id) can
  // be told. A service that cannot look answers -1.
  virtual FileError FirstLockedByte(int fd, int64_t start, int64_t length, int64_t& at) {
    (void)fd, (void)start, (void)length;
    at = -1;
    return FileError::None;
  }
  // Which file fd is: its device and inode (fstat). Two descriptors name the
  // same file when both agree, whatever names or links led to them. A
  // service that cannot tell answers Other.
  virtual FileError Identity(int fd, uint64_t& device, uint64_t& inode) {
    (void)fd;
    device = inode = 0;
    return FileError::Other;
  }
  // The names in dir, without "." and "..", in no particular order.
  virtual FileError ListDirectory(const std::string& dir, std::vector<std::string>& names) = 0;
  // What path names (following symbolic links); PathType::None when absent.
  virtual PathType TypeOf(const std::string& path) = 0;
  // Creates one directory (its parent must exist); Exists when the name is
  // taken.
  virtual FileError MakeDirectory(const std::string& path, int permissions) = 0;
  // The absolute form of an existing path, without symbolic links, "." or
  // "..".
  virtual FileError AbsolutePath(const std::string& path, std::string& absolute) = 0;
  // Renames from to to, replacing to at once (rename(2)).
  virtual FileError Rename(const std::string& from, const std::string& to) = 0;
  // Gives the open file fd the permission bits of the file at reference
  // and, where this process may set them, its owner and group: a file the
  // program creates must stay usable by whoever owns the BBS files.
  virtual FileError CopyOwnerAndMode(int fd, const std::string& reference) = 0;
};

// The directory part of path ("." when it has none), for SyncDirectory.
std::string DirectoryOf(const std::string& path);

// The file service in use; the real one is never destroyed.
Files& TheFiles();
// Installs a file service (tests); nullptr goes back to the real one. The
// caller keeps ownership.
void InstallFiles(Files* files);
Files& RealFiles();

// DOS error codes of a failed open or transfer: NotFound 2, NotADirectory 3,
// TooManyOpen 4, AccessDenied, IsADirectory and NotARegularFile 5, BadHandle
// 6, Exists 80, NoSpace 101; anything else 100 on a read and 101 on a write.
int DosErrorCode(FileError error, bool writing);
// What a failed open means for the operator, as the end of "Cannot open
// <path>: ...": "there is no such file", "it is a directory, not a file",
// and so on; "it cannot be opened" for anything unusual.
std::string OpenFailureText(FileError error);
// DOS error codes of a failed lock: BadHandle 6, NoLocks 36, anything else 33
// (someone holds it: retried, then reported).
int DosLockErrorCode(FileError error);
// The system's own words for the error: the text it gave for the last
// failure of this kind in this thread, else the usual text of the kind.
std::string FileErrorText(FileError error);
// The kind of a system error number (the real service and its tests).
FileError FileErrorFromErrno(int error);
