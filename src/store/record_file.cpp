// Shared record files: the transfers with their retries, the lock, the free
// list and the fixed reports. See record_file.h for the file layout.
#include "store/record_file.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/exit_chain.h"
#include "platform/files.h"
#include "platform/report.h"
#include "store/lock_cache.h"
#include "store/multitasker.h"


namespace {

// What the record file unit keeps across files: the error state, the locking
// switches, the hooks, and what the last lock refusal reported.
struct RecordFileState {
  int lastIOError = 0;
  int32_t ioErrorCount = 0;
  bool lockingEnabled = false;
  bool lockingAlways = false;
  WriteObserver writeObserver = nullptr;
  WriteBarrier writeBarrier = nullptr;
  LockWaitHook lockWaitHook = nullptr;
  void* lockWaitCtx = nullptr;
  int32_t lockRefusals = 0;
  std::string* lastLockReport = new std::string;  // never destroyed: reports may come from exit routines
  bool lastLockGivenUp = false;
  // The path of a file CreateRecordFile has made and not yet filled; "" when
  // none. Only a file this process created is ever named here.
  std::string unfilled;
  std::vector<RecordFile*> lockedFiles;  // the files whose lock this program holds now
};
RecordFileState g_recordFile;

void NoteError(int code) {
  g_recordFile.lastIOError = code;
  ++g_recordFile.ioErrorCount;
}

int64_t RecordOffset(const RecordFile& f, int32_t recNo) {
  return static_cast<int64_t>(f.DataOffset) + static_cast<int64_t>(recNo - 1) * f.RecSize;
}


void RemoveUnfilled(void*) {
  if (g_recordFile.unfilled.empty()) return;
  TheFiles().Unlink(g_recordFile.unfilled);
  g_recordFile.unfilled.clear();
}

void NoteLocked(RecordFile& f, bool locked) {
  std::vector<RecordFile*>& files = g_recordFile.lockedFiles;
  std::erase(files, &f);
  if (locked) files.push_back(&f);
}

void ClearHeld(RecordFile& f) {
  f.Held.clear();
  f.HeldOrder.clear();
  f.HeldBaseSize = -1;
  f.HeldEnd = 0;
}

void ClearLockState(RecordFile& f) {
  NoteLocked(f, false);
  ClearHeld(f);
  f.GrowFrom = -1;
  f.LockDepth = 0;
  f.SizeSynced = false;
  f.LockedSlots = -1;
  f.TreeHeaderLoaded = false;
  f.CacheCapacity = 0;
  f.CacheCount = 0;
  f.NextVictim = 1;
  f.CacheNesting = 0;
  f.CacheDirectory.clear();
  f.CacheSlotOf.clear();
  f.CacheStore = 0;
}

// The report line, with the system's own error text on a line of its own
// for the fatal reports (they release the screen before printing).
[[noreturn]] void FatalFileError(RecordFile& f, const char* operation, int code, FileError sysError) {
  if (f.GrowFrom >= 0 && f.Fd >= 0) {
    // An extension that failed part-way: the file is cut back to the whole
    // records it had, or every later start would find its last record cut.
    TheFiles().Truncate(f.Fd, f.GrowFrom);
    TheFiles().Sync(f.Fd);
    f.GrowFrom = -1;
  }
  // The program ends: what this lock still held back or cached is dropped,
  // so the exit routines that close the file do not try the write again.
  // (The journal knows what was meant; the file keeps the lock until it is
  // closed.)
  if (std::strcmp(operation, "WRITE") == 0) {
    const int depth = f.LockDepth;
    ClearLockState(f);
    f.LockDepth = depth > 0 ? 1 : 0;
  }
  std::string line = std::string(operation) + " Error " + std::to_string(code) + " on file " + f.Path;
  NoteError(code);
  if (sysError != FileError::None) line += "\n" + FileErrorText(sysError);
  FatalReport(line, 2);
}

// The retrying transfer shared by ReadBytes and WriteBytes.
void Transfer(RecordFile& f, void* readBuffer, const void* writeBuffer, int64_t position, size_t count) {
  const bool writing = writeBuffer != nullptr;
  g_recordFile.lastIOError = 0;
  bool first = true;
  int tries = 0;
  for (;;) {
    size_t done = 0;
    FileError err = writing ? TheFiles().WriteAt(f.Fd, writeBuffer, count, position, done)
                      : TheFiles().ReadAt(f.Fd, readBuffer, count, position, done);
    int code = 0;
    if (err != FileError::None) {
      code = DosErrorCode(err, writing);
    } else if (done < count) {
      code = writing ? 101 : 100;  // a short transfer
    }
    if (code == 0) {
      // A retry that succeeded leaves no error behind: the exit report must
      // not call a file corrupt because another node had just extended it.
      g_recordFile.lastIOError = 0;
      return;
    }
    NoteError(code);
    if (code == 100 && first) {
      // Another node may have extended the file; check its size once and retry.
      first = false;
      ResyncFileSize(f);
      continue;
    }
    if (code == 5 || code == 33) {
      Delay(kRetryPauseTicks);
      ++tries;
    }
    first = false;
    if (code == 5 && tries <= kTransferRetries) continue;
    FatalFileError(f, writing ? "WRITE" : "READ", code, err);
  }
}

void IOErrorReport(void*) {
  int code = g_recordFile.lastIOError;
  if (code == 0) return;
  ReportLine("I/O Error Code = " + std::to_string(code));
  if (code == 4) {
    ReportLine("This error may be due to lack of file handles. Increase the FILES= statement");
    ReportLine("in your CONFIG.SYS file, reboot your system and try again.");
    ReportLine("");
  } else if (code == 100) {
    ReportLine("This error usually indicates that a data file is corrupt. If the error occured");
    ReportLine("on a message subboard or file area, use the CONFIG program to repair the area.");
    ReportLine("If it occured on the User or Alias file, run User/Balance. If you cannot");
    ReportLine("resolve the problem, try restoring the affected files from your last backup.");
    ReportLine("");
  }
  Delay(4);
}

// Ends the program for a free list that cannot be right: handing out the
// record would give two owners one record.
[[noreturn]] void CorruptFreeList(RecordFile& f, int32_t recNo) {
  NoteError(100);
  FatalReport("Corrupt free list in file " + f.Path + " at record " + std::to_string(recNo) + ".", 2);
}

void PutLong(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }
int32_t GetLong(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Keeps a write of the current lock in memory. False when the file's size
// cannot be learnt (the write then goes as it is).
bool HoldWrite(RecordFile& f, const void* buffer, int64_t position, size_t count) {
  if (f.Held.empty()) {
    int64_t size = 0;
    if (TheFiles().Size(f.Fd, size) != FileError::None) return false;
    f.HeldBaseSize = size;
    f.HeldEnd = size;
  }
  const auto* p = static_cast<const uint8_t*>(buffer);
  int64_t at = position;
  const int64_t end = position + static_cast<int64_t>(count);
  while (at < end) {
    const int64_t block = at / kHeldBlockSize;
    const int64_t offset = at - block * kHeldBlockSize;
    const int64_t n = std::min<int64_t>(end - at, kHeldBlockSize - offset);
    HeldBlock& b = f.Held[block];
    if (b.Data.empty()) {
      b.Data.assign(static_cast<size_t>(kHeldBlockSize), 0);
      b.Written.assign(static_cast<size_t>(kHeldBlockSize), 0);
    }
    std::memcpy(b.Data.data() + offset, p + (at - position), static_cast<size_t>(n));
    std::memset(b.Written.data() + offset, 1, static_cast<size_t>(n));
    at += n;
  }
  f.HeldEnd = std::max(f.HeldEnd, end);
  if (!f.HeldOrder.empty() && !f.HeldOrder.back().Commit &&
      f.HeldOrder.back().Position + static_cast<int64_t>(f.HeldOrder.back().Bytes.size()) == position) {
    f.HeldOrder.back().Bytes.insert(f.HeldOrder.back().Bytes.end(), p, p + count);
  } else {
    f.HeldOrder.push_back(HeldWrite{position, std::vector<uint8_t>(p, p + count), false});
  }
  return true;
}

// Lays the held bytes over what was read from the file.
void OverlayHeld(const RecordFile& f, void* buffer, int64_t position, size_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  const int64_t end = position + static_cast<int64_t>(count);
  for (auto it = f.Held.lower_bound(position / kHeldBlockSize); it != f.Held.end(); ++it) {
    const int64_t start = it->first * kHeldBlockSize;
    if (start >= end) break;
    const int64_t from = std::max(start, position), to = std::min(start + kHeldBlockSize, end);
    const HeldBlock& b = it->second;
    for (int64_t k = from; k < to; ++k)
      if (b.Written[static_cast<size_t>(k - start)] != 0) p[k - position] = b.Data[static_cast<size_t>(k - start)];
  }
}

void SyncOrDie(RecordFile& f) {
  const FileError err = TheFiles().Sync(f.Fd);
  if (err != FileError::None) FatalFileError(f, "WRITE", DosErrorCode(err, true), err);
}

// The end of a lock: the barrier once, then the held bytes.
void FlushHeld(RecordFile& f) {
  if (f.Held.empty()) return;
  // The other files this step keeps locked give their cached changes to
  // the journal now, so that one barrier covers the whole step: were their
  // images left for their own unlock, a journal failing in between would
  // leave this file's half of the step written and theirs not (an alias
  // deleted, its account still there).
  for (RecordFile* other : g_recordFile.lockedFiles)
    if (other != &f && other->LockDepth > 0 && other->CacheCapacity > 0) CacheFlushAll(*other);
  if (g_recordFile.writeBarrier == nullptr || g_recordFile.writeBarrier()) {
    // Until the extension is synced, a failure cuts the file back to it.
    if (f.HeldEnd > f.HeldBaseSize) f.GrowFrom = f.HeldBaseSize;
    for (const HeldWrite& w : f.HeldOrder) {
      if (w.Commit) {
        SyncOrDie(f);
        f.GrowFrom = -1;
      } else {
        Transfer(f, nullptr, w.Bytes.data(), w.Position, w.Bytes.size());
      }
    }
    f.GrowFrom = -1;
  }
  ClearHeld(f);
}

}  // namespace

void InitRecordFileUnit() {
  g_recordFile.lastIOError = 0;
  g_recordFile.ioErrorCount = 0;
  g_recordFile.lockingEnabled = false;
  AddExitRoutine(RemoveUnfilled, nullptr);
  AddExitRoutine(IOErrorReport, nullptr);
}

int LastIOError() { return g_recordFile.lastIOError; }
void SetLastIOError(int code) { g_recordFile.lastIOError = code; }
int32_t IOErrorCount() { return g_recordFile.ioErrorCount; }
bool LockingEnabled() { return g_recordFile.lockingEnabled; }
bool LockingAlways() { return g_recordFile.lockingAlways; }
void SetLockingAlways(bool always) { g_recordFile.lockingAlways = always; }
void SetLockingEnabled(bool enabled) { g_recordFile.lockingEnabled = enabled; }
void SetWriteObserver(WriteObserver observer) { g_recordFile.writeObserver = observer; }

void InitRecordFile(RecordFile& f) {
  f.Fd = -1;
  f.IsOpen = false;
  f.RecSize = 0;
  f.DataOffset = 0;
  f.Header = FileHeader{};
  f.Problem = OpenProblem::None;
  f.OpenError = FileError::None;
  f.IndexDamage.clear();
  f.LeftOut.clear();
  std::memset(f.TreeHeaderCopy, 0, sizeof f.TreeHeaderCopy);
  ClearLockState(f);
}

void AssignRecordFile(RecordFile& f, const std::string& path) { f.Path = path; }

bool OpenRecordFile(RecordFile& f) {
  f.IsOpen = false;
  f.Problem = OpenProblem::None;
  ClearLockState(f);
  int fd = -1;
  FileError err = TheFiles().Open(f.Path, OpenReadWrite, 0, fd);
  f.OpenError = err;
  if (err != FileError::None) {
    NoteError(DosErrorCode(err, false));
    f.Problem = OpenProblem::DosError;
    return false;
  }
  // The geometry is checked before anything trusts it: a record size of 0
  // would divide by zero, a data offset inside the header would make record
  // writes land on it.
  int64_t size = 0;
  FileHeader h{};
  size_t done = 0;
  OpenProblem problem = OpenProblem::None;
  err = TheFiles().Size(fd, size);
  if (err == FileError::None) err = TheFiles().ReadAt(fd, &h, sizeof h, 0, done);
  if (err != FileError::None) {
    NoteError(DosErrorCode(err, false));
    problem = OpenProblem::DosError;
  } else if (done < sizeof h) {
    problem = OpenProblem::TooShort;
  } else if (h.RecSize < kHeadSize || h.DataOffset < static_cast<int32_t>(sizeof(FileHeader))) {
    problem = OpenProblem::BadGeometry;
  } else if (size < h.DataOffset) {
    problem = OpenProblem::TooShort;
  } else if ((size - h.DataOffset) / h.RecSize > kMaxRecordSlots) {
    problem = OpenProblem::TooManySlots;
  }
  if (problem != OpenProblem::None) {
    TheFiles().Close(fd);
    f.Problem = problem;
    // Kept for the report, which names the geometry it refused.
    if (done == sizeof h) f.Header = h;
    return false;
  }
  f.Fd = fd;
  f.IsOpen = true;
  f.Header = h;
  f.RecSize = h.RecSize;
  f.DataOffset = h.DataOffset;
  return true;
}

bool CreateRecordFile(RecordFile& f, uint16_t recSize, int32_t reserve, int32_t initialRecords,
                      const std::string& model) {
  f.IsOpen = false;
  f.Problem = OpenProblem::None;
  ClearLockState(f);
  if (recSize < kHeadSize || reserve < 0) {
    f.Problem = OpenProblem::BadGeometry;
    return false;
  }
  int fd = -1;
  // Exclusive: a file that another process has just created is never emptied.
  FileError err = TheFiles().Open(f.Path, OpenReadWrite | OpenCreate | OpenExclusive, 0666, fd);
  f.OpenError = err;
  if (err != FileError::None) {
    NoteError(DosErrorCode(err, true));
    f.Problem = OpenProblem::DosError;
    return false;
  }
  // From here until it is whole, the file is this process's to remove.
  g_recordFile.unfilled = f.Path;
  // Whoever runs this program, the nodes must be able to open the file as
  // they open the model.
  if (!model.empty()) TheFiles().CopyOwnerAndMode(fd, model);
  f.Fd = fd;
  f.IsOpen = true;
  f.RecSize = recSize;
  f.DataOffset = reserve + static_cast<int32_t>(sizeof(FileHeader));
  f.Header = FileHeader{kHeaderMark, recSize, f.DataOffset, 0};
  if (!WriteHeader(f)) {
    CloseRecordFile(f);
    RemoveUnfilled(nullptr);
    return false;
  }
  if (reserve > 0) {
    std::string zeros(static_cast<size_t>(reserve), '\0');
    WriteBytes(f, zeros.data(), sizeof(FileHeader), zeros.size());
  }
  ExtendFile(f, initialRecords < 0 ? kGrowRecords : initialRecords);
  SyncOrDie(f);
  CloseRecordFile(f);
  // The new name lasts a power cut only once its directory is synced.
  if (const FileError dirErr = TheFiles().SyncDirectory(DirectoryOf(f.Path)); dirErr != FileError::None)
    FatalFileError(f, "WRITE", DosErrorCode(dirErr, true), dirErr);
  g_recordFile.unfilled.clear();
  return OpenRecordFile(f);
}

void CloseRecordFile(RecordFile& f) {
  if (!f.IsOpen) return;
  if (f.LockDepth > 0) {
    f.LockDepth = 1;
    UnlockFile(f);
  }
  TheFiles().Close(f.Fd);
  f.Fd = -1;
  f.IsOpen = false;
}

void ReadBytes(RecordFile& f, void* buffer, int64_t position, size_t count) {
  if (f.Held.empty()) {
    Transfer(f, buffer, nullptr, position, count);
    return;
  }
  // The file itself as far as it reaches; past its end only held bytes.
  const int64_t fromFile = std::clamp<int64_t>(f.HeldBaseSize - position, 0, static_cast<int64_t>(count));
  if (fromFile > 0) Transfer(f, buffer, nullptr, position, static_cast<size_t>(fromFile));
  if (fromFile < static_cast<int64_t>(count)) {
    if (position + static_cast<int64_t>(count) > f.HeldEnd) FatalFileError(f, "READ", 100, FileError::None);
    std::memset(static_cast<uint8_t*>(buffer) + fromFile, 0, count - static_cast<size_t>(fromFile));
  }
  OverlayHeld(f, buffer, position, count);
}

void WriteBytes(RecordFile& f, const void* buffer, int64_t position, size_t count) {
  if (g_recordFile.writeObserver != nullptr) g_recordFile.writeObserver(f, position, buffer, count);
  if (g_recordFile.writeBarrier != nullptr) {
    if (f.LockDepth > 0 && HoldWrite(f, buffer, position, count)) return;
    // The journal failed: this write, like the rest of the command, is dropped.
    if (!g_recordFile.writeBarrier()) return;
  }
  Transfer(f, nullptr, buffer, position, count);
}

void SetWriteBarrier(WriteBarrier barrier) { g_recordFile.writeBarrier = barrier; }

int64_t CurrentFileSize(RecordFile& f) {
  int64_t size = 0;
  if (TheFiles().Size(f.Fd, size) != FileError::None) size = 0;
  return CurrentFileSize(f, size);
}

int64_t CurrentFileSize(const RecordFile& f, int64_t sizeOnDisk) {
  return f.Held.empty() ? sizeOnDisk : std::max(sizeOnDisk, f.HeldEnd);
}

void ReadRecord(RecordFile& f, int32_t recNo, void* buffer) {
  // Record 0 and below would read the header area as a record.
  if (recNo < 1) FatalFileError(f, "READ", 100, FileError::None);
  if (f.CacheCapacity > 0 && CacheReadRecord(f, recNo, buffer)) return;
  ReadBytes(f, buffer, RecordOffset(f, recNo), f.RecSize);
}

void ReadRecords(RecordFile& f, int32_t firstRecNo, int32_t count, void* buffer) {
  if (count <= 0) return;
  if (firstRecNo < 1) FatalFileError(f, "READ", 100, FileError::None);
  if (f.CacheCapacity > 0) {
    auto* p = static_cast<uint8_t*>(buffer);
    for (int32_t k = 0; k < count; ++k) ReadRecord(f, firstRecNo + k, p + static_cast<size_t>(k) * f.RecSize);
    return;
  }
  ReadBytes(f, buffer, RecordOffset(f, firstRecNo), static_cast<size_t>(count) * f.RecSize);
}

void WriteRecord(RecordFile& f, int32_t recNo, const void* buffer) {
  // A record outside the file would overwrite the header or leave a hole.
  if (recNo < 1 || recNo > RecordSlots(f)) FatalFileError(f, "WRITE", 101, FileError::None);
  if (f.CacheCapacity > 0 && CacheWriteRecord(f, recNo, buffer)) return;
  WriteBytes(f, buffer, RecordOffset(f, recNo), f.RecSize);
}

void ReadHead(RecordFile& f, int32_t recNo, void* buffer6) {
  if (recNo < 1) FatalFileError(f, "READ", 100, FileError::None);
  if (f.CacheCapacity > 0 && CacheReadHead(f, recNo, buffer6)) return;
  ReadBytes(f, buffer6, RecordOffset(f, recNo), kHeadSize);
}

void WriteHead(RecordFile& f, int32_t recNo, const void* buffer6) {
  if (recNo < 1 || recNo > RecordSlots(f)) FatalFileError(f, "WRITE", 101, FileError::None);
  if (f.CacheCapacity > 0 && CacheWriteHead(f, recNo, buffer6)) return;
  WriteBytes(f, buffer6, RecordOffset(f, recNo), kHeadSize);
}

void ReadHeader(RecordFile& f) { ReadBytes(f, &f.Header, 0, sizeof(FileHeader)); }

bool WriteHeader(RecordFile& f) {
  if (!LockFile(f, 0)) return false;
  WriteBytes(f, &f.Header, 0, sizeof(FileHeader));
  UnlockFile(f);
  return true;
}

namespace {

// The retries of one lock or unlock; `path` is null for an unlock, whose
// retries the hook is not told about. givenUp is set when the hook ended the
// wait before the retries ran out.
int RetryLockRegion(bool unlock, int fd, int64_t position, int64_t length, const std::string* path,
                    bool& givenUp) {
  givenUp = false;
  if (!g_recordFile.lockingEnabled) return 0;
  const bool told = path != nullptr && g_recordFile.lockWaitHook != nullptr;
  uint32_t firstFailure = 0;
  for (int attempt = 0;; ++attempt) {
    FileError err = TheFiles().LockBytes(fd, position, length, unlock);
    if (err == FileError::None) {
      if (told && attempt > 0) g_recordFile.lockWaitHook(g_recordFile.lockWaitCtx, LockWaitEvent::Granted, *path, 0);
      return 0;
    }
    int code = DosLockErrorCode(err);
    // The SHARE check: these codes mean locking cannot work at all.
    if (code == 1) FatalReport("\nShare not detected.  Load SHARE.EXE or equivalent.", 2);
    if (code == 6) FatalReport("Invalid file handle", 2);
    if (code == 36) FatalReport("SHARE buffer overflow", 2);
    if (attempt >= kLockRetries) return code;
    if (told) {
      const uint32_t now = TheClock().Ticks();
      if (attempt == 0) firstFailure = now;
      const uint32_t waited = (now + kTicksPerDay - firstFailure) % kTicksPerDay;
      if (!g_recordFile.lockWaitHook(g_recordFile.lockWaitCtx, LockWaitEvent::Retrying, *path, waited)) {
        givenUp = true;
        return code;
      }
    }
    Delay(kRetryPauseTicks);
  }
}

// A refused lock: counted and kept for the screen's notice; written as a
// report line unless the hook keeps it for that notice.
void RefuseLock(RecordFile& f, int code, bool givenUp) {
  ++g_recordFile.lockRefusals;
  g_recordFile.lastLockGivenUp = givenUp;
  *g_recordFile.lastLockReport = "LOCK Error " + std::to_string(code) + " on file " + f.Path;
  const bool kept = g_recordFile.lockWaitHook != nullptr && g_recordFile.lockWaitHook(g_recordFile.lockWaitCtx, LockWaitEvent::Refused, f.Path, 0);
  if (kept) {
    NoteError(code);
  } else {
    ReportFileError(f, "LOCK", code);
  }
}

}  // namespace

int LockRegion(bool unlock, int fd, int64_t position, int64_t length) {
  bool givenUp = false;
  return RetryLockRegion(unlock, fd, position, length, nullptr, givenUp);
}

int LockRegion(bool unlock, int fd, int64_t position, int64_t length, const std::string& path) {
  bool givenUp = false;
  return RetryLockRegion(unlock, fd, position, length, unlock ? nullptr : &path, givenUp);
}

void SetLockWaitHook(LockWaitHook hook, void* ctx) {
  g_recordFile.lockWaitHook = hook;
  g_recordFile.lockWaitCtx = ctx;
}

int32_t LockRefusals() { return g_recordFile.lockRefusals; }
const std::string& LastLockReport() { return *g_recordFile.lastLockReport; }
bool LastLockGivenUp() { return g_recordFile.lastLockGivenUp; }

bool LockFile(RecordFile& f, int cacheRecords) {
  if (f.LockDepth > 0) {
    ++f.LockDepth;
    return true;
  }
  bool givenUp = false;
  int code = RetryLockRegion(false, f.Fd, kLockOffset, kLockLength, &f.Path, givenUp);
  if (code != 0) {
    RefuseLock(f, code, givenUp);
    return false;
  }
  f.LockDepth = 1;
  f.SizeSynced = false;
  f.LockedSlots = -1;
  NoteLocked(f, true);
  if (cacheRecords > 0) CacheBegin(f, cacheRecords);
  return true;
}

bool TryLockFile(RecordFile& f) {
  if (f.LockDepth > 0) {
    ++f.LockDepth;
    return true;
  }
  if (g_recordFile.lockingEnabled && TheFiles().LockBytes(f.Fd, kLockOffset, kLockLength, false) != FileError::None) return false;
  f.LockDepth = 1;
  f.SizeSynced = false;
  f.LockedSlots = -1;
  NoteLocked(f, true);
  return true;
}

void UnlockFile(RecordFile& f) {
  if (f.LockDepth <= 0) return;
  if (f.LockDepth > 1) {
    --f.LockDepth;
    return;
  }
  // Dirty records reach the file while the lock is still held: the cache's
  // into the writes held back, and those, after the barrier, to the file.
  CacheEnd(f);
  FlushHeld(f);
  f.LockDepth = 0;
  NoteLocked(f, false);
  f.TreeHeaderLoaded = false;
  f.SizeSynced = false;
  f.LockedSlots = -1;
  int code = LockRegion(true, f.Fd, kLockOffset, kLockLength);
  if (code != 0) ReportFileError(f, "UNLOCK", code);
}

int32_t RecordSlots(RecordFile& f) {
  if (f.LockDepth > 0 && f.LockedSlots >= 0) return f.LockedSlots;
  int64_t size = 0;
  if (f.RecSize == 0 || TheFiles().Size(f.Fd, size) != FileError::None) return 0;
  if (!f.Held.empty()) size = std::max(size, f.HeldEnd);
  if (size <= f.DataOffset) return 0;
  int64_t slots = (size - f.DataOffset) / f.RecSize;
  const int32_t n = slots > INT32_MAX ? INT32_MAX : static_cast<int32_t>(slots);
  if (f.LockDepth > 0) f.LockedSlots = n;
  return n;
}

int64_t ResyncFileSize(RecordFile& f) {
  int64_t size = 0;
  FileError err = TheFiles().Size(f.Fd, size);
  if (err != FileError::None) {
    NoteError(DosErrorCode(err, false));
    return -1;
  }
  return size;
}

void CommitFile(RecordFile& f) {
  if (!f.Held.empty()) {
    f.HeldOrder.push_back(HeldWrite{0, {}, true});
    return;
  }
  SyncOrDie(f);
}

void ExtendFile(RecordFile& f, int32_t n) {
  if (n <= 0) return;
  // The whole extension is one change of the header: hold the lock across it.
  if (!LockFile(f, 0)) return;
  if (!f.SizeSynced) {
    ResyncFileSize(f);
    f.SizeSynced = true;
  }
  ReadHeader(f);
  int32_t count = RecordSlots(f);
  if (n > kMaxRecordSlots - count) n = kMaxRecordSlots - count;
  if (IncompleteTailBytes(f) != 0) n = 0;
  if (n > 0) {
    // Zero-filled: never write uninitialised memory into a shared file.
    std::string buffer(static_cast<size_t>(n) * f.RecSize, '\0');
    auto* p = reinterpret_cast<uint8_t*>(buffer.data());
    for (int32_t i = 1; i <= n; ++i) {
      uint8_t* r = p + static_cast<size_t>(i - 1) * f.RecSize;
      r[0] = static_cast<uint8_t>(kFreeMark & 0xff);
      r[1] = static_cast<uint8_t>(kFreeMark >> 8);
      PutLong(r + 2, i < n ? count + i + 1 : f.Header.FreeHead);
    }
    if (f.Held.empty() && f.GrowFrom < 0) f.GrowFrom = RecordOffset(f, count + 1);
    WriteBytes(f, buffer.data(), RecordOffset(f, count + 1), buffer.size());
    if (f.Held.empty()) f.GrowFrom = -1;
    f.LockedSlots = count + n;
    CommitFile(f);
    f.Header.FreeHead = count + 1;
    WriteHeader(f);
  }
  UnlockFile(f);
}

int32_t IncompleteTailBytes(RecordFile& f) {
  if (f.RecSize == 0) return 0;
  const int64_t size = CurrentFileSize(f);
  return size <= f.DataOffset ? 0 : int32_t((size - f.DataOffset) % f.RecSize);
}

int32_t AllocRecord(RecordFile& f) {
  if (!LockFile(f, 0)) return 0;
  ReadHeader(f);
  int32_t recNo = f.Header.FreeHead;
  if (recNo == 0) {
    ExtendFile(f, kGrowRecords);
    ReadHeader(f);
    recNo = f.Header.FreeHead;
    if (recNo == 0) {  // the file is at the slot limit
      UnlockFile(f);
      return 0;
    }
  }
  int32_t slots = RecordSlots(f);
  if (recNo < 0 || recNo > slots) CorruptFreeList(f, recNo);
  uint8_t head[kHeadSize];
  ReadHead(f, recNo, head);
  int32_t next = GetLong(head + 2);
  if (!IsFreeMark(head) || next < 0 || next > slots || next == recNo) CorruptFreeList(f, recNo);
  f.Header.FreeHead = next;
  WriteHeader(f);
  // Keep a free record ready, as the BBS's own programs do.
  if (next == 0) ExtendFile(f, kGrowRecords);
  UnlockFile(f);
  return recNo;
}

bool FreeRecord(RecordFile& f, int32_t recNo) {
  // One lock across read-header, write-head and write-header: a node that
  // allocated or freed in between would otherwise corrupt the list.
  if (!LockFile(f, 0)) return false;
  bool ok = recNo >= 1 && recNo <= RecordSlots(f);
  uint8_t head[kHeadSize];
  if (ok) {
    ReadHead(f, recNo, head);
    ok = !IsFreeMark(head);  // freeing twice would make a cycle
  }
  if (ok) {
    ReadHeader(f);
    head[0] = static_cast<uint8_t>(kFreeMark & 0xff);
    head[1] = static_cast<uint8_t>(kFreeMark >> 8);
    PutLong(head + 2, f.Header.FreeHead);
    // The record is marked before the header points at it.
    WriteHead(f, recNo, head);
    f.Header.FreeHead = recNo;
    WriteHeader(f);
  }
  UnlockFile(f);
  return ok;
}

void ReportFileError(RecordFile& f, const char* operation, int code) {
  if (std::strcmp(operation, "READ") == 0 || std::strcmp(operation, "WRITE") == 0) {
    FatalFileError(f, operation, code, FileError::None);
  }
  ReportLine(std::string(operation) + " Error " + std::to_string(code) + " on file " + f.Path);
  NoteError(code);
}

FreeListCheck CheckFreeList(RecordFile& f) {
  FreeListCheck result;
  ReadHeader(f);
  int32_t slots = RecordSlots(f);
  std::string seen(static_cast<size_t>(slots) + 1, '\0');
  int32_t recNo = f.Header.FreeHead;
  while (recNo != 0) {
    if (recNo < 0 || recNo > slots) {
      result = FreeListCheck{result.Count, false, "link past the end of the file", recNo};
      return result;
    }
    if (seen[static_cast<size_t>(recNo)] != 0) {
      result = FreeListCheck{result.Count, false, "cycle", recNo};
      return result;
    }
    seen[static_cast<size_t>(recNo)] = 1;
    uint8_t head[kHeadSize];
    ReadHead(f, recNo, head);
    if (!IsFreeMark(head)) {
      result = FreeListCheck{result.Count, false, "record in the list is not marked free", recNo};
      return result;
    }
    ++result.Count;
    recNo = GetLong(head + 2);
  }
  return result;
}
