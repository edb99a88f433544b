#include "store/journal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/exit_chain.h"
#include "platform/files.h"
#include "store/alias.h"
#include "store/record_file.h"
#include "store/user.h"

namespace {

constexpr char Magic[8] = {'V', 'A', 'N', 'T', 'J', 'N', 'L', '1'};
constexpr size_t HeaderSize = 12;   // the magic and the generation
constexpr size_t FrameHead = 9;   // type, sequence, length
constexpr uint8_t FrameBegin = 1;
constexpr uint8_t FrameImage = 2;
constexpr uint8_t FrameComplete = 3;
constexpr uint8_t FrameSettled = 4;
// A frame longer than this is not a frame of ours: a whole mass validation
// is written as many record-run frames, never one huge one.
constexpr uint32_t MaxPayload = 16u * 1024 * 1024;
// The copy that keeps the journal also locks the one byte PidLockBase + its
// process id, far past any journal's end: an OFD lock does not say who holds
// it, and this tells another copy which process to look for without a file
// of its own. Process ids stay below 2^22 on Linux.
constexpr int64_t PidLockBase = int64_t(1) << 40;
constexpr int64_t PidLockSpan = int64_t(1) << 22;

// The process id the keeper of the journal open on fd has locked, or 0 when
// none can be told.
long KeeperPid(int fd) {
  int64_t at = -1;
  if (TheFiles().FirstLockedByte(fd, PidLockBase, PidLockSpan, at) != FileError::None || at < PidLockBase) return 0;
  return static_cast<long>(at - PidLockBase);
}

// No data file reaches past this: a header of at most 2 GB and 65535 records
// of at most 65535 bytes. An image beyond it is damage, not a write of ours.
constexpr int64_t MaxImageEnd = int64_t(INT32_MAX) + int64_t(kMaxRecordSlots) * 65535;
constexpr std::string_view RollBackPrefix = "Roll back ";

struct JournalState {
  std::string Path;
  int Fd = -1;
  int64_t End = 0;          // where the next frame goes
  uint32_t Sequence = 0;    // of the last valid frame
  uint32_t LastId = 0;
  uint32_t Generation = 0;  // of the file header; every frame's checksum covers it
  int Depth = 0;            // JournalCommandBegin nesting
  std::string Command;      // name of the open command
  uint32_t EntryId = 0;     // 0 until the command's first write
  bool Failed = false;
  bool Stopped = false;     // failed part-way: the command's later writes are dropped
  FileError FailError = FileError::None;   // what stopped it
  bool InUseElsewhere = false;
  long HolderPid = 0;       // of the copy that keeps it, when InUseElsewhere; 0 = unknown
  int64_t SoftLimit = JournalSoftLimit;
  std::vector<uint32_t> Pending;   // entries awaiting their roll-back
  bool ExitRoutineAdded = false;
  std::string SetAside;       // where the last JournalOpen put a file that was no journal
  bool SettingAside = false;
  // Frames appended and not yet written: they go, and are synced, at the
  // next barrier (the end of a locked step), all in one write.
  std::string Buffer;
  int64_t BufferAt = 0;       // where Buffer goes in the file
  uint32_t BufferSequence = 0;   // the sequence number before Buffer's first frame
  bool Unsynced = false;      // written since the last sync
  bool WroteUser = false, WroteAlias = false;   // by the current entry
};

// Never destroyed: the exit chain completes the open entry.
JournalState& g_journal = *new JournalState;

void Put16(std::string& b, uint16_t v) { b.append(reinterpret_cast<const char*>(&v), 2); }
void Put32(std::string& b, uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); }
void Put64(std::string& b, int64_t v) { b.append(reinterpret_cast<const char*>(&v), 8); }

template <typename T>
bool Get(const uint8_t*& p, const uint8_t* end, T& v) {
  if (size_t(end - p) < sizeof v) return false;
  std::memcpy(&v, p, sizeof v);
  p += sizeof v;
  return true;
}

// A frame's checksum covers the file's generation too: after the journal
// starts afresh, frames of the earlier generation that are still on the disk
// past the new end can never pass for new ones.
uint32_t FrameChecksum(uint32_t generation, const void* frame, size_t count) {
  return Crc32(frame, count, Crc32(&generation, sizeof generation));
}

// Frames are gathered and written in one transfer at the next barrier; a
// frame buffer past this size is written early (but not synced).
constexpr size_t kFrameBufferBytes = 4u << 20;

// A write or sync of the journal failed: the command cannot go on journaled.
// What was not written is forgotten, so the next frame goes where the last
// written one ended.
void Fail(FileError error) {
  JournalState& s = g_journal;
  s.Failed = true;
  s.FailError = error;
  if (s.Depth > 0) s.Stopped = true;
}

bool WriteBuffer() {
  JournalState& s = g_journal;
  if (s.Buffer.empty()) return true;
  size_t done = 0;
  const FileError err = TheFiles().WriteAt(s.Fd, s.Buffer.data(), s.Buffer.size(), s.BufferAt, done);
  if (err != FileError::None || done != s.Buffer.size()) {
    s.End = s.BufferAt;
    s.Sequence = s.BufferSequence;
    s.Buffer.clear();
    Fail(err == FileError::None ? FileError::NoSpace : err);
    return false;
  }
  s.Buffer.clear();
  s.Unsynced = true;
  return true;
}

// Everything appended so far is on the disk. False when it cannot be.
bool SyncJournal() {
  JournalState& s = g_journal;
  if (s.Fd < 0 || s.Failed) return false;
  if (!WriteBuffer()) return false;
  if (s.Unsynced) {
    if (const FileError err = TheFiles().Sync(s.Fd); err != FileError::None) {
      Fail(err);
      return false;
    }
    s.Unsynced = false;
  }
  return true;
}

// The write barrier of record_file.h: the images of a locked step reach the
// disk, together, before its data does.
bool Barrier() { return SyncJournal(); }

// Appends one frame to the buffer. False (and the command marked as not
// journaled) when the journal cannot take it.
bool AppendFrame(uint8_t type, const std::string& payload) {
  JournalState& s = g_journal;
  if (s.Fd < 0 || s.Failed) return false;
  if (s.Buffer.empty()) {
    s.BufferAt = s.End;
    s.BufferSequence = s.Sequence;
  }
  const size_t at = s.Buffer.size();
  s.Buffer.push_back(char(type));
  Put32(s.Buffer, s.Sequence + 1);
  Put32(s.Buffer, uint32_t(payload.size()));
  s.Buffer += payload;
  Put32(s.Buffer, FrameChecksum(s.Generation, s.Buffer.data() + at, s.Buffer.size() - at));
  s.End += int64_t(s.Buffer.size() - at);
  ++s.Sequence;
  if (s.Buffer.size() >= kFrameBufferBytes) return WriteBuffer();
  return true;
}

bool WriteHeader(int fd, uint32_t generation) {
  std::string h(Magic, sizeof Magic);
  Put32(h, generation);
  size_t done = 0;
  return TheFiles().WriteAt(fd, h.data(), h.size(), 0, done) == FileError::None && done == h.size() && TheFiles().Sync(fd) == FileError::None;
}

// A generation no frame on the disk can have: a header that was damaged
// says nothing of the generations before it, so the next one is drawn at
// random (never the one just read).
uint32_t NextGeneration(uint32_t current) {
  std::random_device random;
  uint32_t g;
  do g = uint32_t(random()) ^ (uint32_t(TheClock().Ticks()) << 16);
  while (g == current || g == 0);
  return g;
}

// Starts the journal afresh, in place: nothing older than the command about
// to be written is ever needed again. The file is cut to its header, so it
// never grows past one command beyond its size limit, and what an older
// generation left can never be read as new frames.
bool ResetJournal() {
  JournalState& s = g_journal;
  if (s.Fd < 0) return false;
  const uint32_t generation = NextGeneration(s.Generation);
  s.Buffer.clear();
  if (TheFiles().Truncate(s.Fd, 0) != FileError::None || !WriteHeader(s.Fd, generation)) return false;
  s.Generation = generation;
  s.End = HeaderSize;
  s.Sequence = 0;
  s.Unsynced = false;
  return true;
}

bool BeginEntry() {
  JournalState& s = g_journal;
  // An entry that waits for its roll-back is never given up to make room.
  if (s.Fd < 0 || (s.End > s.SoftLimit && s.Pending.empty())) {
    if (!ResetJournal()) {
      Fail(FileError::DeviceError);
      return false;
    }
  }
  const ClockDate d = TheClock().Date();
  const ClockTime t = TheClock().TimeOfDay();
  std::string p;
  Put32(p, s.LastId + 1);
  Put16(p, d.Year);
  p.push_back(char(d.Month));
  p.push_back(char(d.Day));
  p.push_back(char(t.Hour));
  p.push_back(char(t.Minute));
  p.push_back(char(t.Second));
  const std::string name = s.Command.substr(0, 255);
  p.push_back(char(name.size()));
  p += name;
  if (!AppendFrame(FrameBegin, p)) return false;
  s.EntryId = ++s.LastId;
  return true;
}

bool SameFile(int a, int b) {
  uint64_t da = 0, ia = 0, db = 0, ib = 0;
  return a >= 0 && b >= 0 && TheFiles().Identity(a, da, ia) == FileError::None &&
         TheFiles().Identity(b, db, ib) == FileError::None && da == db && ia == ib;
}

bool IsADataFile(int fd) {
  return (UserFileIsOpen() && SameFile(fd, UserFile().Fd)) || (AliasFileIsOpen() && SameFile(fd, AliasFile().Fd));
}

uint8_t FileIdOf(const RecordFile& f) {
  if (UserFileIsOpen() && &f == &UserFile()) return JournalUserFile;
  if (AliasFileIsOpen() && &f == &AliasFile()) return JournalAliasFile;
  return 0;
}

// The write observer: before bytes of a record file change, their old and
// new images go to the journal.
void ObserveWrite(RecordFile& f, int64_t position, const void* data, size_t count) {
  JournalState& s = g_journal;
  if (s.Depth == 0 || s.Failed || count == 0) return;
  const uint8_t file = FileIdOf(f);
  if (file == 0) return;
  if (s.EntryId == 0 && !BeginEntry()) return;

  // Widen a write in the record area to whole records.
  int64_t from = position, to = position + int64_t(count);
  if (f.RecSize > 0 && position >= f.DataOffset) {
    from = f.DataOffset + (position - f.DataOffset) / f.RecSize * f.RecSize;
    to = f.DataOffset + (to - f.DataOffset + f.RecSize - 1) / f.RecSize * f.RecSize;
  }
  // The bytes as the program sees them, with the writes of this lock that
  // are still held back; but only those already in the file count as
  // existing before: an extension still held may never reach the disk, and
  // the records in it are the command's own.
  int64_t fileSize = 0;
  if (TheFiles().Size(f.Fd, fileSize) != FileError::None) fileSize = 0;
  const int64_t seen = std::clamp<int64_t>(CurrentFileSize(f, fileSize) - from, 0, to - from);
  const int64_t existing = std::clamp<int64_t>(fileSize - from, 0, seen);
  std::vector<uint8_t> after(size_t(to - from), 0);
  if (seen > 0) ReadBytes(f, after.data(), from, size_t(seen));
  (file == JournalUserFile ? s.WroteUser : s.WroteAlias) = true;
  std::string p;
  Put32(p, s.EntryId);
  p.push_back(char(file));
  Put64(p, from);
  Put32(p, uint32_t(after.size()));
  Put32(p, uint32_t(existing));
  p.append(reinterpret_cast<const char*>(after.data()), size_t(existing));
  std::memcpy(after.data() + (position - from), data, count);
  p.append(reinterpret_cast<const char*>(after.data()), after.size());
  AppendFrame(FrameImage, p);
}

}  // namespace

namespace {

// The CRC-32 tables, made by the compiler: table[0] of one byte, table[t] of
// a byte t places further on.
struct Crc32Tables {
  uint32_t t[8][256];
};

constexpr Crc32Tables MakeCrc32Tables() {
  Crc32Tables tables{};
  auto& table = tables.t;
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[0][i] = c;
  }
  for (uint32_t i = 0; i < 256; ++i)
    for (int t = 1; t < 8; ++t) table[t][i] = table[0][table[t - 1][i] & 0xFF] ^ (table[t - 1][i] >> 8);
  return tables;
}

constexpr Crc32Tables kCrc32Tables = MakeCrc32Tables();

}  // namespace

// Eight bytes a step (the tables of the bytes one to seven places further
// on): the images of a locked step are checksummed while the lock is held.
uint32_t Crc32(const void* data, size_t count, uint32_t crc) {
  const auto& table = kCrc32Tables.t;
  const auto* p = static_cast<const uint8_t*>(data);
  crc = ~crc;
  while (count >= 8) {
    uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + 4, 4);
    lo ^= crc;
    crc = table[7][lo & 0xFF] ^ table[6][(lo >> 8) & 0xFF] ^ table[5][(lo >> 16) & 0xFF] ^ table[4][lo >> 24] ^
          table[3][hi & 0xFF] ^ table[2][(hi >> 8) & 0xFF] ^ table[1][(hi >> 16) & 0xFF] ^ table[0][hi >> 24];
    p += 8;
    count -= 8;
  }
  while (count-- > 0) crc = table[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

namespace {

std::vector<uint8_t> ReadWholeFile(int fd) {
  int64_t size = 0;
  std::vector<uint8_t> all;
  if (TheFiles().Size(fd, size) == FileError::None && size > 0) {
    all.resize(size_t(size));
    size_t done = 0;
    if (TheFiles().ReadAt(fd, all.data(), all.size(), 0, done) != FileError::None) done = 0;
    all.resize(done);
  }
  return all;
}

struct Parsed {
  bool IsJournal = false;
  uint32_t Generation = 0;
  int64_t End = HeaderSize;   // just past the last valid frame
  uint32_t Sequence = 0;      // of the last valid frame
  std::vector<JournalEntry> Entries;
};

// Reads frames up to the first one that is torn, damaged or out of sequence.
// Where the parser takes the frames from: the whole file in memory, or the
// file itself, a piece at a time.
class FrameReader {
 public:
  explicit FrameReader(const std::vector<uint8_t>& all) : all_(&all), size_(all.size()) {}
  FrameReader(int fd, int64_t size) : fd_(fd), size_(size > 0 ? size_t(size) : 0) {}
  size_t Size() const { return size_; }
  // n bytes at pos, valid until the next call; nullptr when they cannot be
  // had.
  const uint8_t* At(size_t pos, size_t n) {
    if (pos > size_ || size_ - pos < n) return nullptr;
    if (all_ != nullptr) return all_->data() + pos;
    buffer_.resize(n);
    size_t done = 0;
    if (TheFiles().ReadAt(fd_, buffer_.data(), n, int64_t(pos), done) != FileError::None || done != n) return nullptr;
    return buffer_.data();
  }

 private:
  const std::vector<uint8_t>* all_ = nullptr;
  int fd_ = -1;
  size_t size_ = 0;
  std::vector<uint8_t> buffer_;
};

// Reads frames up to the first one that is torn, damaged or out of sequence.
// With light, the Image frames are stepped over unread (their checksums are
// not looked at): enough to know which entries are closed. An entry whose
// Complete or Settled frame is whole had every one of its images synced
// before that frame was written.
Parsed ParseJournal(FrameReader& rd, bool light) {
  Parsed r;
  const uint8_t* header = rd.At(0, HeaderSize);
  if (header == nullptr || std::memcmp(header, Magic, sizeof Magic) != 0) return r;
  r.IsJournal = true;
  std::memcpy(&r.Generation, header + sizeof Magic, 4);
  std::map<uint32_t, size_t> index;   // entry id -> position in Entries
  size_t at = HeaderSize;
  while (rd.Size() - at >= FrameHead + 4) {
    const uint8_t* h = rd.At(at, FrameHead + 4);
    if (h == nullptr) break;
    const uint8_t type = h[0];
    uint32_t seq, length;
    std::memcpy(&seq, h + 1, 4);
    std::memcpy(&length, h + 5, 4);
    if (seq != r.Sequence + 1 || length > MaxPayload || rd.Size() - at - FrameHead - 4 < length) break;
    if (light && type == FrameImage) {
      uint32_t id;
      if (length < 4) break;
      std::memcpy(&id, h + FrameHead, 4);
      if (auto it = index.find(id); it != index.end()) ++r.Entries[it->second].ImageCount;
      at += FrameHead + length + 4;
      r.End = int64_t(at);
      ++r.Sequence;
      continue;
    }
    const uint8_t* f = rd.At(at, FrameHead + length + 4);
    if (f == nullptr) break;
    uint32_t crc;
    std::memcpy(&crc, f + FrameHead + length, 4);
    if (crc != FrameChecksum(r.Generation, f, FrameHead + length)) break;
    const uint8_t* p = f + FrameHead;
    const uint8_t* end = p + length;
    uint32_t id = 0;
    if (!Get(p, end, id)) break;
    if (type == FrameBegin) {
      uint16_t year;
      uint8_t mo, da, h2, mi, se, n;
      if (!Get(p, end, year) || !Get(p, end, mo) || !Get(p, end, da) || !Get(p, end, h2) || !Get(p, end, mi) ||
          !Get(p, end, se) || !Get(p, end, n) || size_t(end - p) < n)
        break;
      JournalEntry e;
      e.Id = id;
      e.Name.assign(reinterpret_cast<const char*>(p), n);
      char when[32];
      std::snprintf(when, sizeof when, "%04u-%02u-%02u %02u:%02u:%02u", unsigned(year), unsigned(mo), unsigned(da),
                    unsigned(h2), unsigned(mi), unsigned(se));
      e.When = when;
      index[id] = r.Entries.size();
      r.Entries.push_back(std::move(e));
    } else if (auto it = index.find(id); it != index.end()) {
      JournalEntry& e = r.Entries[it->second];
      if (type == FrameImage) {
        JournalImage img;
        uint32_t count, existing;
        if (!Get(p, end, img.File) || !Get(p, end, img.Position) || !Get(p, end, count) ||
            !Get(p, end, existing) || existing > count || size_t(end - p) != size_t(existing) + count)
          break;
        // A whole frame with a sound checksum that names no data file, or
        // a place no data file has, was not written by us: the entry it
        // belongs to is damaged, and the frames after it still count.
        if ((img.File != JournalUserFile && img.File != JournalAliasFile) || img.Position < 0 ||
            img.Position > MaxImageEnd - int64_t(count))
          e.Damaged = true;
        img.Before.assign(p, p + existing);
        img.After.assign(p + existing, end);
        e.Images.push_back(std::move(img));
        ++e.ImageCount;
      } else if (type == FrameComplete) {
        e.Complete = true;
      } else if (type == FrameSettled) {
        e.Settled = true;
      }
    }
    at += FrameHead + length + 4;
    r.End = int64_t(at);
    ++r.Sequence;
  }
  return r;
}

Parsed ParseJournal(const std::vector<uint8_t>& all) {
  FrameReader rd(all);
  return ParseJournal(rd, false);
}

}  // namespace

std::vector<JournalEntry> ReadJournal(const std::string& path) {
  int fd = -1;
  if (TheFiles().Open(path, OpenReadOnly, 0, fd) != FileError::None) return {};
  const std::vector<uint8_t> all = ReadWholeFile(fd);
  TheFiles().Close(fd);
  return ParseJournal(all).Entries;
}

namespace {

// Alt-X and the terminating signals end the program between two steps of a
// command (Halt(0)); the entry of what it wrote is completed, so it can be
// undone and is not taken for a crash. A fatal data-file error (code 2)
// leaves the entry open: that command did stop half-way.
void CompleteAtExit(void*) {
  JournalState& s = g_journal;
  if (s.Depth == 0 || HaltCode() != 0) return;
  // A pass that holds a lock with a cache writes it back when the lock goes:
  // those writes are journaled before the entry is called complete.
  if (AliasFileIsOpen())
    while (AliasFile().LockDepth > 0) UnlockFile(AliasFile());
  if (UserFileIsOpen())
    while (UserFile().LockDepth > 0) UnlockFile(UserFile());
  s.Depth = 1;
  JournalCommandEnd();
}

}  // namespace

std::string RollBackNameOf(std::string_view name) { return std::string(RollBackPrefix) + std::string(name); }
bool IsRollBackName(std::string_view name) { return name.substr(0, RollBackPrefix.size()) == RollBackPrefix; }
bool AwaitsRollBack(const JournalEntry& e) {
  return !e.Complete && !e.Settled && !e.Damaged && !e.Images.empty() && !IsRollBackName(e.Name);
}
bool JournalHoldsPendingRollBack() { return !g_journal.Pending.empty(); }

void JournalOpen(const std::string& path) {
  JournalClose();
  JournalState& s = g_journal;
  if (!s.ExitRoutineAdded) {
    s.ExitRoutineAdded = true;
    AddExitRoutine(CompleteAtExit, nullptr);
  }
  s.Pending.clear();
  s.Path = path;
  s.Failed = false;
  s.InUseElsewhere = false;
  if (!s.SettingAside) s.SetAside.clear();
  s.HolderPid = 0;
  s.LastId = 0;
  int fd = -1;
  // Never through a link: a link named VANT.JNL would make the program
  // overwrite whatever file it points at.
  const bool existed = TheFiles().TypeOf(path) != PathType::None;
  if (TheFiles().Open(path, OpenReadWrite | OpenCreate | OpenNoFollow, 0644, fd) != FileError::None) return;
  // A second name of a data file (a hard link) is no journal: starting it
  // afresh would empty the user file.
  if (IsADataFile(fd)) {
    TheFiles().Close(fd);
    return;
  }
  // A journal just made is there after a power cut only once its directory
  // is synced; one that cannot be made durable is not kept.
  if (!existed && TheFiles().SyncDirectory(DirectoryOf(path)) != FileError::None) {
    TheFiles().Close(fd);
    return;
  }
  // One program at a time keeps the journal: its lock is held for the whole
  // run, so a second copy of the program on the same BBS never interleaves
  // its entries with ours (it runs without a journal and says so).
  if (TheFiles().LockBytes(fd, 0, sizeof Magic, false) != FileError::None) {
    s.HolderPid = KeeperPid(fd);
    TheFiles().Close(fd);
    s.InUseElsewhere = true;
    s.Path.clear();
    return;
  }
  const long pid = TheEnvironment().ProcessId();
  if (pid > 0 && pid < PidLockSpan) TheFiles().LockBytes(fd, PidLockBase + pid, 1, false);
  s.Fd = fd;
  // A journal just made takes the user file's owner and permissions, as
  // every file the program makes: the BBS user must be able to open it.
  int64_t size = 0;
  if (TheFiles().Size(fd, size) == FileError::None && size == 0 && !UserFile().Path.empty())
    TheFiles().CopyOwnerAndMode(fd, UserFile().Path);
  // Appends go after the last good frame, so a torn tail is overwritten
  // rather than built upon. At the start only the frames that say which
  // entries are closed are read; the whole file only when an entry was left
  // open (its images are then needed, and checked, to the last byte).
  int64_t fileSize = 0;
  if (TheFiles().Size(fd, fileSize) != FileError::None) fileSize = 0;
  FrameReader light(fd, fileSize);
  Parsed p = ParseJournal(light, true);
  if (std::any_of(p.Entries.begin(), p.Entries.end(), [](const JournalEntry& e) { return !e.Complete && !e.Settled; }))
    p = ParseJournal(ReadWholeFile(fd));
  s.Generation = p.Generation;
  if (!p.IsJournal) {
    // Not a journal of ours, yet not empty: perhaps another name of a data
    // file (a hard link), perhaps what is left of a journal. It is never cut
    // in place but set aside, and a new journal begins beside it; when it
    // cannot be set aside, the program goes on without a journal.
    if (fileSize > 0) {
      TheFiles().Close(fd);
      s.Fd = -1;
      if (s.SettingAside) return;   // another one came in its place meanwhile
      const std::string aside = path + ".bad";
      if (TheFiles().Rename(path, aside) != FileError::None) return;
      s.SettingAside = true;
      JournalOpen(path);
      s.SettingAside = false;
      s.SetAside = aside;
      return;
    }
    // Empty: start a new one.
    if (!ResetJournal()) {
      TheFiles().Close(fd);
      s.Fd = -1;
    }
    return;
  }
  s.End = p.End;
  s.Sequence = p.Sequence;
  for (const JournalEntry& e : p.Entries) {
    s.LastId = std::max(s.LastId, e.Id);
    if (AwaitsRollBack(e)) s.Pending.push_back(e.Id);
  }
}

void JournalClose() {
  JournalState& s = g_journal;
  SetWriteObserver(nullptr);
  SetWriteBarrier(nullptr);
  if (s.Fd >= 0) SyncJournal();
  if (s.Fd >= 0) TheFiles().Close(s.Fd);
  s.Fd = -1;
  s.Depth = 0;
  s.EntryId = 0;
  s.Buffer.clear();
  s.Unsynced = false;
}

bool JournalIsOpen() { return g_journal.Fd >= 0; }
bool JournalInUseElsewhere() { return g_journal.InUseElsewhere; }
long JournalHolderPid() { return g_journal.HolderPid; }
std::string JournalKeeperText() {
  const long pid = g_journal.HolderPid;
  return pid > 0 ? "Vantrelle process " + std::to_string(pid) : std::string("another copy of Vantrelle");
}
const std::string& JournalPath() { return g_journal.Path; }
const std::string& JournalSetAsidePath() { return g_journal.SetAside; }

long JournalKeeperOf(const std::string& path) {
  int fd = -1;
  if (TheFiles().Open(path, OpenReadOnly | OpenNoFollow, 0, fd) != FileError::None) return 0;
  long keeper = 0;
  int64_t at = -1;
  if (TheFiles().FirstLockedByte(fd, 0, sizeof Magic, at) == FileError::None && at >= 0) {
    keeper = KeeperPid(fd);
    if (keeper == 0) keeper = -1;
  }
  TheFiles().Close(fd);
  return keeper;
}

void JournalCommandBegin(std::string_view name) {
  JournalState& s = g_journal;
  if (s.Depth++ > 0) return;
  s.Command = std::string(name);
  s.EntryId = 0;
  s.Stopped = false;
  s.WroteUser = s.WroteAlias = false;
  // A journal that could not be opened: the command runs, without undo.
  s.Failed = !s.Path.empty() && s.Fd < 0;
  if (s.Fd >= 0) {
    SetWriteObserver(ObserveWrite);
    SetWriteBarrier(Barrier);
  }
}

void JournalCommandEnd() {
  JournalState& s = g_journal;
  if (s.Depth == 0 || --s.Depth > 0) return;
  SetWriteObserver(nullptr);
  SetWriteBarrier(nullptr);
  if (s.EntryId != 0 && !s.Failed) {
    // The data of the lock caches has been written by now (every unlock
    // writes back before it returns); it reaches the disk before the frame
    // that says the command is complete, or a crash could leave a complete
    // entry whose last writes never arrived.
    if (s.WroteUser && UserFileIsOpen()) CommitFile(UserFile());
    if (s.WroteAlias && AliasFileIsOpen()) CommitFile(AliasFile());
    std::string p;
    Put32(p, s.EntryId);
    AppendFrame(FrameComplete, p);
    SyncJournal();
  }
  s.EntryId = 0;
}

bool JournalFailed() { return g_journal.Failed; }
bool JournalStopped() { return g_journal.Stopped; }
std::string JournalFailureText() {
  return "VANT.JNL could not be written: " + FileErrorText(g_journal.FailError);
}
void SetJournalSoftLimit(int64_t bytes) { g_journal.SoftLimit = bytes; }

void JournalSettle(uint32_t id) {
  std::string p;
  Put32(p, id);
  if (!AppendFrame(FrameSettled, p)) return;
  SyncJournal();
  std::vector<uint32_t>& pending = g_journal.Pending;
  pending.erase(std::remove(pending.begin(), pending.end(), id), pending.end());
}
