// A power cut over the file seam, for crash tests.
//
// CrashFiles passes every call on to another Files (the real one, on a test's
// directory) and remembers what the disk would still lose if the power went
// now: every write and truncation not yet made durable by a Sync of its file,
// and every file created or renamed whose directory has not been synced since.
// It can stop the program just before its nth write, the way a crash would,
// and then put the files on the disk into the state a machine that lost its
// power would find at its next start:
//
//   PowerCut  every change not synced is lost (the strict model: the page
//             cache is gone, the disk holds what the syncs put there);
//   Kill      nothing is lost (the process was killed, the system kept its
//             page cache and writes everything out later);
//   Torn      each change not synced is kept or lost at random (seeded), and
//             the interrupted write reaches the disk in part: sectors that
//             were not synced may come back in any of their versions.
//
// After the cut the process ends at once with kCrashExitCode: no exit
// routine runs, nothing more is written. Run the command under test in a
// forked child (RunUntilCrash) and look at the files from the parent.
//
// Unlinks are passed on as durable at once. The layer reverts changes through
// descriptors of its own (a new open file description of the same file, so
// it never holds or drops the program's locks); they are opened the first
// time a file is written.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"

constexpr int kCrashExitCode = 86;

class CrashFiles : public Files {
 public:
  enum class Cut { PowerCut, Kill, Torn };

  explicit CrashFiles(Files& base) : base_(base) {}
  ~CrashFiles() override;
  CrashFiles(const CrashFiles&) = delete;
  CrashFiles& operator=(const CrashFiles&) = delete;

  // The program stops just before its nth write from now (1 = the next one;
  // 0 = never): the files are cut as `how` says and the process ends with
  // kCrashExitCode.
  void CrashAtWrite(int64_t nth, Cut how = Cut::PowerCut, uint32_t seed = 1);
  // Cuts the files now as `how` says and goes on (the process keeps
  // running; its open descriptors still work, on the files as cut).
  void CutNow(Cut how = Cut::PowerCut, uint32_t seed = 1);
  // Writes (WriteAt calls) and syncs (Sync calls) passed on so far.
  int64_t Writes() const { return writes_; }
  int64_t Syncs() const { return syncs_; }
  // Changes not yet durable: writes and truncations, and names.
  size_t PendingChanges() const;
  // Where the count of writes goes (8 bytes) when the process ends at a cut;
  // -1 = nowhere.
  void ReportWritesTo(int fd) { reportFd_ = fd; }

  FileError Open(const std::string& path, OpenMode mode, int permissions, int& fd) override;
  FileError Close(int fd) override { return base_.Close(fd); }
  FileError ReadAt(int fd, void* buffer, size_t count, int64_t position, size_t& done) override {
    return base_.ReadAt(fd, buffer, count, position, done);
  }
  FileError WriteAt(int fd, const void* buffer, size_t count, int64_t position, size_t& done) override;
  FileError Size(int fd, int64_t& size) override { return base_.Size(fd, size); }
  FileError Sync(int fd) override;
  FileError Truncate(int fd, int64_t size) override;
  FileError SyncDirectory(const std::string& dir) override;
  FileError Unlink(const std::string& path) override { return base_.Unlink(path); }
  FileError LockBytes(int fd, int64_t start, int64_t length, bool unlock) override {
    return base_.LockBytes(fd, start, length, unlock);
  }
  FileError Identity(int fd, uint64_t& device, uint64_t& inode) override {
    return base_.Identity(fd, device, inode);
  }
  FileError FirstLockedByte(int fd, int64_t start, int64_t length, int64_t& at) override {
    return base_.FirstLockedByte(fd, start, length, at);
  }
  FileError ListDirectory(const std::string& dir, std::vector<std::string>& names) override {
    return base_.ListDirectory(dir, names);
  }
  PathType TypeOf(const std::string& path) override { return base_.TypeOf(path); }
  FileError MakeDirectory(const std::string& path, int permissions) override {
    return base_.MakeDirectory(path, permissions);
  }
  FileError AbsolutePath(const std::string& path, std::string& absolute) override {
    return base_.AbsolutePath(path, absolute);
  }
  FileError Rename(const std::string& from, const std::string& to) override;
  FileError CopyOwnerAndMode(int fd, const std::string& reference) override {
    return base_.CopyOwnerAndMode(fd, reference);
  }

 private:
  using Key = std::pair<dev_t, ino_t>;
  // What one write or truncation replaced: bytes at Position that existed
  // (Old) and the size the file had.
  struct Change {
    int64_t Position = 0;
    std::vector<uint8_t> Old;
    int64_t OldSize = 0;
  };
  struct FileState {
    int RevertFd = -1;   // our own open file description of the file
    std::vector<Change> Pending;
  };
  // A name not yet durable: a file created (From empty) or renamed.
  struct NameChange {
    std::string Dir;       // the directory whose sync makes it durable
    std::string From, To;  // To: the name it has now
    bool HadTo = false;    // To named a file before the rename...
    std::vector<uint8_t> OldTo;   // ...with these bytes
    mode_t OldToMode = 0;
  };

  FileState* StateOf(int fd);
  void Remember(FileState& st, int64_t position, int64_t length);
  [[noreturn]] void CrashNow(const void* buffer, size_t count, int64_t position, int fd);

  Files& base_;
  std::map<Key, FileState> files_;
  std::vector<NameChange> names_;
  int64_t writes_ = 0;
  int64_t syncs_ = 0;
  int64_t crashAt_ = 0;   // absolute write number, 0 = never
  Cut crashHow_ = Cut::PowerCut;
  uint32_t seed_ = 1;
  int reportFd_ = -1;
};

// Runs body in a forked child with a CrashFiles over the real files
// installed, armed to crash at write nth (0 = never) as `how` says. The
// child ends with body's result (0 = it went through), or kCrashExitCode
// when the cut came first; a body that went through is cut too, as `how`
// says, right after it returns (the power went out after the command). Returns the child's exit code (-1 when it died
// otherwise); writes is set to the child's count of writes.
int RunUntilCrash(int (*body)(void* ctx), void* ctx, int64_t nth, CrashFiles::Cut how, uint32_t seed,
                  int64_t* writes = nullptr);
