// The power-cut layer: remembers every change that is not durable yet and
// reverts it on a cut. See crash_files.h.
#include "crash_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {

// Resolves the directory part so that different spellings of one directory compare equal in
// SyncDirectory: "x" gives ".", "/x" gives "/", "a/b" gives "a", each then made absolute. If
// realpath fails, the unresolved text is used.
std::string DirOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  char* real = ::realpath(dir.c_str(), nullptr);
  if (real == nullptr) return dir;
  std::string r = real;
  std::free(real);
  return r;
}

// A file that cannot be opened gives no bytes and leaves `mode` as it was, so an empty result does
// not tell a missing file from an empty one; Rename asks stat for that separately.
std::vector<uint8_t> ReadAll(const std::string& path, mode_t& mode) {
  std::vector<uint8_t> bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  struct stat st;
  if (::fstat(fd, &st) == 0) {
    mode = st.st_mode & 07777;
    bytes.resize(size_t(st.st_size));
    const ssize_t n = ::pread(fd, bytes.data(), bytes.size(), 0);
    bytes.resize(n > 0 ? size_t(n) : 0);
  }
  ::close(fd);
  return bytes;
}

void WriteAll(int fd, const void* data, size_t count, int64_t position) {
  const auto* p = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pwrite(fd, p + done, count - done, off_t(position + int64_t(done)));
    // A write of 0 bytes counts as failure too; retrying it could loop forever.
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      std::abort();   // the cut cannot be made: the test cannot go on either
    }
    done += size_t(n);
  }
}

}  // namespace

CrashFiles::~CrashFiles() {
  for (auto& [key, st] : files_)
    if (st.RevertFd >= 0) ::close(st.RevertFd);
}

void CrashFiles::CrashAtWrite(int64_t nth, Cut how, uint32_t seed) {
  // Stored as an absolute number: after 5 writes, nth 1 gives 6, which WriteAt meets on the next
  // call.
  crashAt_ = nth <= 0 ? 0 : writes_ + nth;
  crashHow_ = how;
  seed_ = seed;
}

size_t CrashFiles::PendingChanges() const {
  size_t n = names_.size();
  for (const auto& [key, st] : files_) n += st.Pending.size();
  return n;
}

// States are keyed by device and inode, so several descriptors of one file share one Pending list,
// and a Sync through one of them clears the changes made through the others.
CrashFiles::FileState* CrashFiles::StateOf(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return nullptr;
  FileState& state = files_[Key{st.st_dev, st.st_ino}];
  if (state.RevertFd < 0) {
    // A new open file description: it shares no lock with the program's.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    // Needs both directions whatever mode the program opened with: Remember reads the old bytes
    // through it, the cut writes them back.
    state.RevertFd = ::open(self.c_str(), O_RDWR | O_CLOEXEC);
    // Keeps the layer's descriptor off 0 to 2, the standard streams' numbers.
    if (state.RevertFd >= 0 && state.RevertFd <= 2) {
      const int moved = ::fcntl(state.RevertFd, F_DUPFD_CLOEXEC, 3);
      ::close(state.RevertFd);
      state.RevertFd = moved;
    }
  }
  return &state;
}

// Must run before the change reaches the file, since it reads the bytes about to be lost.
void CrashFiles::Remember(FileState& st, int64_t position, int64_t length) {
  struct stat s;
  if (st.RevertFd < 0 || ::fstat(st.RevertFd, &s) != 0) return;
  Change c;
  c.Position = position;
  c.OldSize = s.st_size;
  // Only bytes inside the file can be saved. Writing 100 bytes at 950 of a 1000-byte file keeps 50
  // old bytes and OldSize 1000; a write past the end keeps only the size.
  const int64_t end = std::min<int64_t>(s.st_size, position + length);
  if (end > position) {
    c.Old.resize(size_t(end - position));
    const ssize_t n = ::pread(st.RevertFd, c.Old.data(), c.Old.size(), off_t(position));
    c.Old.resize(n > 0 ? size_t(n) : 0);
  }
  st.Pending.push_back(std::move(c));
}

FileError CrashFiles::Open(const std::string& path, OpenMode mode, int permissions, int& fd) {
  struct stat st;
  // Checked before the open, which may itself create the name.
  const bool existed = ::lstat(path.c_str(), &st) == 0;
  const FileError err = base_.Open(path, mode, permissions, fd);
  if (err == FileError::None && !existed && (mode & OpenCreate) != 0) {
    NameChange n;
    n.Dir = DirOf(path);
    n.To = path;
    names_.push_back(std::move(n));
  }
  return err;
}

FileError CrashFiles::WriteAt(int fd, const void* buffer, size_t count, int64_t position, size_t& done) {
  // The write that triggers the cut is not counted, so the reported count covers only those passed
  // on.
  if (crashAt_ != 0 && writes_ + 1 == crashAt_) CrashNow(buffer, count, position, fd);
  ++writes_;
  if (FileState* st = StateOf(fd); st != nullptr) Remember(*st, position, int64_t(count));
  return base_.WriteAt(fd, buffer, count, position, done);
}

FileError CrashFiles::Sync(int fd) {
  ++syncs_;
  // Pending is cleared only on success; after a failed sync the changes can still be lost.
  const FileError err = base_.Sync(fd);
  if (err == FileError::None)
    if (FileState* st = StateOf(fd); st != nullptr) st->Pending.clear();
  return err;
}

FileError CrashFiles::Truncate(int fd, int64_t size) {
  // The length reaches to INT64_MAX without overflowing, and Remember trims it to the file's end,
  // so the whole tail cut off is saved.
  if (FileState* st = StateOf(fd); st != nullptr) Remember(*st, size, INT64_MAX - size);
  return base_.Truncate(fd, size);
}

FileError CrashFiles::SyncDirectory(const std::string& dir) {
  const FileError err = base_.SyncDirectory(dir);
  if (err != FileError::None) return err;
  char* real = ::realpath(dir.empty() ? "." : dir.c_str(), nullptr);
  const std::string d = real != nullptr ? real : dir;
  std::free(real);
  std::erase_if(names_, [&](const NameChange& n) { return n.Dir == d; });
  return err;
}

FileError CrashFiles::Rename(const std::string& from, const std::string& to) {
  NameChange n;
  n.Dir = DirOf(to);
  n.From = from;
  n.To = to;
  // The replaced file's content and mode must be read before the rename, which takes its name
  // away.
  n.OldTo = ReadAll(to, n.OldToMode);
  struct stat st;
  n.HadTo = ::stat(to.c_str(), &st) == 0;
  const FileError err = base_.Rename(from, to);
  if (err == FileError::None) names_.push_back(std::move(n));
  return err;
}

void CrashFiles::CutNow(Cut how, uint32_t seed) {
  if (how == Cut::Kill) {
    for (auto& [key, st] : files_) st.Pending.clear();
    names_.clear();
    return;
  }
  std::mt19937 random(seed);
  for (auto& [key, st] : files_) {
    // Newest first: each change lost takes its bytes back to what they were
    // before it.
    for (auto c = st.Pending.rbegin(); c != st.Pending.rend(); ++c) {
      // Draws follow the order of the map and lists, so a seed repeats a result only for the same
      // sequence of changes.
      if (how == Cut::Torn && random() % 2 == 0) continue;
      if (!c->Old.empty()) WriteAll(st.RevertFd, c->Old.data(), c->Old.size(), c->Position);
      struct stat s;
      // Undoes growth. For the 100 bytes written at 950, the 50 old bytes go back and the size
      // drops from 1050 to 1000. After a truncation, writing the tail back has normally restored
      // the size already.
      if (::fstat(st.RevertFd, &s) == 0 && s.st_size != c->OldSize)
        if (::ftruncate(st.RevertFd, off_t(c->OldSize)) != 0) std::abort();
    }
    st.Pending.clear();
  }
  // Newest first here too: a file created as A and renamed to B goes back to A before A is
  // unlinked.
  for (auto n = names_.rbegin(); n != names_.rend(); ++n) {
    if (how == Cut::Torn && random() % 2 == 0) continue;
    if (n->From.empty()) {
      ::unlink(n->To.c_str());
      continue;
    }
    if (::rename(n->To.c_str(), n->From.c_str()) != 0) continue;
    if (n->HadTo) {
      const int fd = ::open(n->To.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, n->OldToMode);
      if (fd >= 0) {
        WriteAll(fd, n->OldTo.data(), n->OldTo.size(), 0);
        ::close(fd);
      }
    }
  }
  names_.clear();
}

void CrashFiles::CrashNow(const void* buffer, size_t count, int64_t position, int fd) {
  if (crashHow_ == Cut::Torn) {
    // The interrupted write reaches the disk in part, up to a sector.
    std::mt19937 random(seed_ ^ 0x5bd1e995u);
    const size_t sectors = count / 512;
    // A 4096-byte write has 8 sectors, so 0 to 3584 bytes land, never all; a 300-byte write lands
    // 150.
    const size_t part = sectors == 0 ? count / 2 : size_t(random() % sectors) * 512;
    if (FileState* st = StateOf(fd); st != nullptr && part > 0) {
      // Recorded like any other change, so the torn cut that follows may still take this part
      // back.
      Remember(*st, position, int64_t(part));
      WriteAll(st->RevertFd, buffer, part, position);
    }
  }
  CutNow(crashHow_, seed_);
  if (reportFd_ >= 0) {
    const int64_t w = writes_;
    if (::write(reportFd_, &w, sizeof w) != ssize_t(sizeof w)) {
    }
  }
  ::_exit(kCrashExitCode);
}

int RunUntilCrash(int (*body)(void* ctx), void* ctx, int64_t nth, CrashFiles::Cut how, uint32_t seed,
                  int64_t* writes) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return -1;
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    ::close(pipeFds[0]);
    CrashFiles crash(RealFiles());
    crash.ReportWritesTo(pipeFds[1]);
    crash.CrashAtWrite(nth, how, seed);
    InstallFiles(&crash);
    // The exit status keeps only the low 8 bits, and a body returning kCrashExitCode would look
    // like a cut.
    const int rc = body(ctx);
    // The power goes out right after: whatever the body left unsynced is lost.
    crash.CutNow(how, seed);
    InstallFiles(nullptr);
    const int64_t w = crash.Writes();
    if (::write(pipeFds[1], &w, sizeof w) != ssize_t(sizeof w)) {
    }
    ::_exit(rc);
  }
  ::close(pipeFds[1]);
  // Stays -1 if the child ends without reporting: the parent has closed its own write end, so the
  // read then meets end of file instead of blocking.
  int64_t w = -1;
  if (::read(pipeFds[0], &w, sizeof w) != ssize_t(sizeof w)) w = -1;
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (writes != nullptr) *writes = w;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
