#include "store/undo.h"

#include <cstring>
#include <algorithm>
#include <map>
#include <set>

#include "store/alias.h"
#include "store/check.h"
#include "store/record_file.h"
#include "store/tree.h"
#include "store/user.h"

namespace {

constexpr size_t LinkBytes = sizeof(TreeNodeHead);   // Status and the two links
constexpr size_t UserKeyOffset = offsetof(UserRecord, Name);
constexpr size_t AliasKeyOffset = offsetof(AliasRecord, Alias);

RecordFile* FileOf(uint8_t id) {
  if (id == JournalUserFile && UserFileIsOpen()) return &UserFile();
  if (id == JournalAliasFile && AliasFileIsOpen()) return &AliasFile();
  return nullptr;
}

const char* FileName(uint8_t id) { return id == JournalUserFile ? "USER.HS2" : "ALIAS.HS2"; }

bool InUse(const std::vector<uint8_t>& r) { return r.size() >= LinkBytes && !IsFreeMark(r[0]); }

std::string KeyOf(uint8_t file, const std::vector<uint8_t>& r) {
  const size_t at = file == JournalUserFile ? UserKeyOffset : AliasKeyOffset;
  if (r.size() < at + 26) return "";
  const size_t n = r[at] > 25 ? 25 : r[at];
  return std::string(reinterpret_cast<const char*>(r.data() + at + 1), n);
}

bool SameContent(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  return a.size() == b.size() && a.size() >= LinkBytes &&
         std::memcmp(a.data() + LinkBytes, b.data() + LinkBytes, a.size() - LinkBytes) == 0;
}

std::vector<uint8_t> ReadWhole(RecordFile& f, int32_t recNo) {
  std::vector<uint8_t> r(f.RecSize);
  if (recNo < 1 || recNo > RecordSlots(f)) return {};
  ReadRecord(f, recNo, r.data());
  return r;
}

KeyCompare CompareOf(uint8_t file) { return file == JournalUserFile ? CompareUserNames : CompareAliases; }

// Is the text taken as an account name or as an alias? Both trees are
// searched under the locks the caller holds.
bool NameTaken(std::string_view text) {
  UserLookup found{};
  FindUser(text, FindByName, found);
  if (found.UserRecNo != 0) return true;
  if (!AliasFileIsOpen()) return false;
  AliasRecord a{};
  int32_t recNo = 0;
  FindAlias(text, a, recNo);
  return recNo != 0;
}

// An alias comes back only to an account that holds it: the accounts come
// back first, so a restored one does. When the account stayed out because a
// node gave its name to a new account, the alias would log callers on to
// that stranger's account.
bool OwnerHoldsAlias(const std::vector<uint8_t>& aliasRecord, const std::string& alias) {
  if (aliasRecord.size() < sizeof(AliasRecord)) return false;
  AliasRecord a;
  std::memcpy(&a, aliasRecord.data(), sizeof a);
  UserLookup owner{};
  FindUser(a.Name.View(), FindByName, owner);
  return owner.UserRecNo != 0 && owner.User.Alias.View() == alias;
}

// Puts a record that TakeFreeRecord took (still marked free) back at the
// head of the free list.
void GiveBackFreeRecord(RecordFile& f, int32_t recNo) {
  if (!LockFile(f, 0)) return;
  ReadHeader(f);
  uint8_t head[kHeadSize] = {uint8_t(kFreeMark & 0xFF), uint8_t(kFreeMark >> 8)};
  std::memcpy(head + 2, &f.Header.FreeHead, 4);
  WriteHead(f, recNo, head);
  f.Header.FreeHead = recNo;
  WriteHeader(f);
  UnlockFile(f);
}

// The alias an account record names ("" for none).
std::string AliasOfAccount(const std::vector<uint8_t>& r) {
  if (r.size() < sizeof(UserRecord)) return "";
  const size_t at = offsetof(UserRecord, Alias);
  return std::string(reinterpret_cast<const char*>(r.data() + at + 1), r[at] > 25 ? 25 : r[at]);
}

// Is the alias's record there, naming the account?
bool AliasRecordNames(const std::string& alias, const std::string& owner) {
  if (!AliasFileIsOpen()) return false;
  AliasRecord a{};
  int32_t recNo = 0;
  FindAlias(alias, a, recNo);
  return recNo != 0 && a.Name.View() == owner;
}

struct Undoer {
  UndoResult Result;
  const std::vector<RecordChange>* Changes = nullptr;

  void LeaveAlone(const RecordChange& c, const std::string& key, const std::string& why = "") {
    std::string t = std::string(FileName(c.File)) + " record " + std::to_string(c.RecNo);
    if (!key.empty()) t += " (" + key + ")";
    if (!why.empty()) t += ": " + why;
    Result.LeftAlone.push_back(t);
  }
  void Fail(const RecordChange& c, const std::string& key, const std::string& why) {
    Result.Failed.push_back(std::string(FileName(c.File)) + " record " + std::to_string(c.RecNo) +
                            (key.empty() ? "" : " (" + key + ")") + ": " + why);
  }

  // Will the account `owner` hold `alias` once the undo is done: its record
  // is there naming it, or the command deleted that record and it can come
  // back (nobody took the alias since, as an alias or as a name).
  bool AliasAvailable(const std::string& alias, const std::string& owner) {
    if (AliasRecordNames(alias, owner)) return true;
    for (const RecordChange& c : *Changes) {
      if (c.File != JournalAliasFile || !InUse(c.Before) || KeyOf(c.File, c.Before) != alias ||
          KeyOf(JournalUserFile, c.Before) != owner || NameTaken(alias))
        continue;
      // Deleted by the command: it is inserted again. Replaced in its
      // record by another alias: it goes back while the record still holds
      // what the command wrote.
      if (!InUse(c.After)) return true;
      const std::vector<uint8_t> now = ReadWhole(*FileOf(c.File), c.RecNo);
      return KeyOf(c.File, c.After) != alias && InUse(now) && SameContent(now, c.After);
    }
    return false;
  }

  // The command added this account or alias: take it out again. An alias
  // goes only when no account holds it any more (one a node changed since,
  // left as it is, still does).
  void Remove(RecordFile& f, const RecordChange& c) {
    const std::vector<uint8_t> now = ReadWhole(f, c.RecNo);
    const std::string key = KeyOf(c.File, c.After);
    if (!InUse(now) || !SameContent(now, c.After)) return LeaveAlone(c, key);
    if (c.File == JournalAliasFile && OwnerHoldsAlias(now, key)) return LeaveAlone(c, key, "its account still holds it");
    std::vector<uint8_t> probe = now;
    const int32_t unlinked = TreeDelete(f, probe.data(), CompareOf(c.File));
    if (unlinked == 0) return LeaveAlone(c, key);
    FreeRecord(f, unlinked);
    ++Result.Restored;
  }

  // The command changed this record in place: its content goes back, its
  // links stay those of the tree as it is now. An account gets its old
  // alias back only where that alias is its own again.
  void PutBack(RecordFile& f, const RecordChange& c) {
    std::vector<uint8_t> now = ReadWhole(f, c.RecNo);
    const std::string key = KeyOf(c.File, c.Before);
    if (!InUse(now) || !SameContent(now, c.After)) return LeaveAlone(c, key);
    if (c.File == JournalUserFile) {
      const std::string oldAlias = AliasOfAccount(c.Before);
      if (oldAlias != AliasOfAccount(now) && !oldAlias.empty() && !AliasAvailable(oldAlias, key))
        return LeaveAlone(c, key, "its alias " + oldAlias + " is taken since");
    } else if (KeyOf(c.File, c.Before) != KeyOf(c.File, c.After)) {
      // An alias record that held another alias: it goes back only where
      // its account now names the old one and no longer the new one.
      if (OwnerHoldsAlias(now, KeyOf(c.File, c.After))) return LeaveAlone(c, key, "its account still holds the new one");
      if (!OwnerHoldsAlias(c.Before, key)) return LeaveAlone(c, key, "its account does not hold it");
    }
    if (KeyOf(c.File, c.Before) == KeyOf(c.File, c.After)) {
      std::memcpy(now.data() + LinkBytes, c.Before.data() + LinkBytes, now.size() - LinkBytes);
      WriteRecord(f, c.RecNo, now.data());
      ++Result.Restored;
      return;
    }
    // The key itself changed: the record moves to its old place in the tree.
    if (NameTaken(key)) return LeaveAlone(c, key, "taken since");
    std::vector<uint8_t> probe = now;
    if (TreeDelete(f, probe.data(), CompareOf(c.File)) != c.RecNo) return LeaveAlone(c, key);
    std::vector<uint8_t> rec = c.Before;
    int32_t newRecNo = 0;
    TreeInsert(f, rec.data(), CompareOf(c.File), c.RecNo, newRecNo);
    if (newRecNo == c.RecNo) {
      ++Result.Restored;
      return;
    }
    // The tree would not take it back: it keeps what it held, if it can.
    rec = now;
    newRecNo = 0;
    TreeInsert(f, rec.data(), CompareOf(c.File), c.RecNo, newRecNo);
    Fail(c, key, newRecNo == c.RecNo ? "the index would not take it back; it holds what it held"
                                     : "the index would not take it back, nor what it held: out of the index");
  }

  // The command deleted this account or alias: it comes back, in its own
  // record when that is still free. An account whose alias was taken since
  // comes back without it.
  void Insert(RecordFile& f, const RecordChange& c) {
    const std::string key = KeyOf(c.File, c.Before);
    if (key.empty() || NameTaken(key)) return LeaveAlone(c, key, "taken since");
    if (c.File == JournalAliasFile && !OwnerHoldsAlias(c.Before, key)) return LeaveAlone(c, key, "its account does not hold it");
    std::vector<uint8_t> rec = c.Before;
    std::string without;
    if (c.File == JournalUserFile) {
      const std::string alias = AliasOfAccount(rec);
      if (!alias.empty() && !AliasAvailable(alias, key)) {
        reinterpret_cast<UserRecord*>(rec.data())->Alias.Set("");
        without = alias;
      }
    }
    const std::vector<uint8_t> now = ReadWhole(f, c.RecNo);
    int32_t target = 0;
    if (!now.empty() && !InUse(now) && TakeFreeRecord(f, c.RecNo)) target = c.RecNo;
    int32_t newRecNo = 0;
    TreeInsert(f, rec.data(), CompareOf(c.File), target, newRecNo);
    if (newRecNo == 0) {
      // The record taken off the free list goes back on it: nothing leaks.
      if (target != 0) GiveBackFreeRecord(f, target);
      return Fail(c, key, "the index would not take it back");
    }
    ++Result.Restored;
    if (!without.empty()) LeaveAlone(c, key, "put back without its alias " + without + ", taken since");
  }
};

bool LockBoth() {
  if (!LockFile(UserFile(), 0)) return false;
  if (AliasFileIsOpen() && !LockFile(AliasFile(), 0)) {
    UnlockFile(UserFile());
    return false;
  }
  return true;
}

void UnlockBoth() {
  if (AliasFileIsOpen()) UnlockFile(AliasFile());
  UnlockFile(UserFile());
}

}  // namespace

const JournalEntry* LastUndoable(const std::vector<JournalEntry>& entries) {
  for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    if (it->Complete && !it->Damaged) return &*it;
  return nullptr;
}

const JournalEntry* LastInterrupted(const std::vector<JournalEntry>& entries) {
  for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    if (AwaitsRollBack(*it)) return &*it;
  return nullptr;
}

std::vector<RecordChange> RecordChanges(const JournalEntry& entry) {
  std::map<std::pair<uint8_t, int32_t>, RecordChange> byRecord;
  for (const JournalImage& img : entry.Images) {
    RecordFile* f = FileOf(img.File);
    if (f == nullptr || f->RecSize == 0 || img.Position < f->DataOffset) continue;
    const size_t size = f->RecSize;
    for (size_t at = 0; at + size <= img.After.size(); at += size) {
      const int32_t recNo = int32_t((img.Position + int64_t(at) - f->DataOffset) / f->RecSize) + 1;
      auto [it, fresh] = byRecord.try_emplace({img.File, recNo});
      RecordChange& c = it->second;
      if (fresh) {
        c.File = img.File;
        c.RecNo = recNo;
        if (at + size <= img.Before.size()) c.Before.assign(img.Before.begin() + long(at), img.Before.begin() + long(at + size));
      }
      c.After.assign(img.After.begin() + long(at), img.After.begin() + long(at + size));
    }
  }
  std::vector<RecordChange> out;
  out.reserve(byRecord.size());
  for (auto& [key, c] : byRecord) out.push_back(std::move(c));
  return out;
}

bool ContentChanged(const RecordChange& c) {
  return InUse(c.Before) != InUse(c.After) || (InUse(c.After) && !SameContent(c.Before, c.After));
}

std::string ChangedKey(const RecordChange& c) { return KeyOf(c.File, InUse(c.Before) ? c.Before : c.After); }

bool TakeFreeRecord(RecordFile& f, int32_t recNo) {
  if (!LockFile(f, 0)) return false;
  ReadHeader(f);
  const int32_t slots = RecordSlots(f);
  int32_t previous = 0, at = f.Header.FreeHead;
  bool taken = false;
  for (int32_t steps = 0; at > 0 && at <= slots && steps <= slots; ++steps) {
    uint8_t head[kHeadSize];
    ReadHead(f, at, head);
    if (!IsFreeMark(head)) break;   // not a free record: the list is damaged, leave it
    int32_t next;
    std::memcpy(&next, head + 2, 4);
    if (at == recNo) {
      if (previous == 0) {
        f.Header.FreeHead = next;
        WriteHeader(f);
      } else {
        uint8_t prevHead[kHeadSize];
        ReadHead(f, previous, prevHead);
        std::memcpy(prevHead + 2, &next, 4);
        WriteHead(f, previous, prevHead);
      }
      taken = true;
      break;
    }
    previous = at;
    at = next;
  }
  UnlockFile(f);
  return taken;
}

std::string_view WhyNotUndoable(const JournalEntry& entry) {
  if (entry.Name == RepairEntryName) return "cannot be undone: the backups of repair hold the files as they were";
  return "";
}

std::string UndoNameOf(std::string_view name) {
  if (name.substr(0, 5) == "Undo ") return "Redo " + std::string(name.substr(5));
  if (name.substr(0, 5) == "Redo ") return "Undo " + std::string(name.substr(5));
  return "Undo " + std::string(name);
}

UndoResult UndoEntry(const JournalEntry& entry, const UndoProgress& progress) {
  Undoer u;
  if (entry.Damaged) {
    u.Result.Damaged = true;
    return u.Result;
  }
  if (!UserFileIsOpen() || !LockBoth()) {
    u.Result.LockRefused = true;
    return u.Result;
  }
  JournalCommandBegin(UndoNameOf(entry.Name));
  const std::vector<RecordChange> changes = RecordChanges(entry);
  const int32_t total = int32_t(changes.size());
  int32_t done = 0;
  auto step = [&] {
    ++done;
    if (progress.Step != nullptr && total >= UndoProgressFrom) progress.Step(progress.Ctx, done, total);
  };
  // The accounts first, so that an alias is taken away or put back only
  // where the account that names it has been decided: added accounts go,
  // changed ones come back, then the aliases the command added go unless
  // an account still holds them, and the deleted come back, accounts
  // before their aliases.
  u.Changes = &changes;
  auto added = [](const RecordChange& c) { return InUse(c.After) && !InUse(c.Before); };
  auto changed = [](const RecordChange& c) { return InUse(c.After) && InUse(c.Before) && !SameContent(c.Before, c.After); };
  auto deleted = [](const RecordChange& c) { return InUse(c.Before) && !InUse(c.After); };
  for (uint8_t file : {JournalUserFile, JournalAliasFile}) {
    for (const RecordChange& c : changes)
      if (c.File == file && added(c)) {
        u.Remove(*FileOf(file), c);
        step();
      }
    for (const RecordChange& c : changes)
      if (c.File == file && changed(c)) {
        u.PutBack(*FileOf(file), c);
        step();
      }
  }
  for (uint8_t file : {JournalUserFile, JournalAliasFile})
    for (const RecordChange& c : changes)
      if (c.File == file && deleted(c)) {
        u.Insert(*FileOf(file), c);
        step();
      }
  UnlockBoth();
  JournalCommandEnd();
  u.Result.Stopped = JournalStopped();
  return u.Result;
}

std::string DescribeEntry(const JournalEntry& entry, size_t width) {
  std::vector<std::string> names;
  uint8_t file = JournalUserFile;
  for (uint8_t f : {JournalUserFile, JournalAliasFile}) {
    for (const RecordChange& c : RecordChanges(entry)) {
      if (c.File == f && ContentChanged(c)) names.push_back(ChangedKey(c));
    }
    if (!names.empty()) {
      file = f;
      break;
    }
  }
  std::string text = entry.Name;
  if (names.empty()) return text.size() > width ? text.substr(0, width) : text;
  const char* one = file == JournalUserFile ? " account" : " alias";
  const char* many = file == JournalUserFile ? " accounts" : " aliases";
  const std::string counted = " of " + std::to_string(names.size()) + (names.size() == 1 ? one : many);
  // Never a count cut in the middle: the command's name alone then.
  if (text.size() + counted.size() > width) return text.size() > width ? text.substr(0, width) : text;
  text += counted;
  // As many names as fit, then "...".
  std::string list;
  size_t shown = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string longer = list + (i == 0 ? "" : ", ") + names[i];
    const size_t closing = i + 1 == names.size() ? 1 : 6;   // ")" or ", ...)"
    if (text.size() + 2 + longer.size() + closing > width) break;
    list = longer;
    shown = i + 1;
  }
  if (shown > 0) text += " (" + list + (shown < names.size() ? ", ...)" : ")");
  return text.size() > width ? text.substr(0, width) : text;
}

namespace {

// ---- Roll-back ---------------------------------------------------------------

// One data file as it stands under the lock, and as the roll-back means to
// leave it.
struct FileState {
  uint8_t Id = 0;
  RecordFile* F = nullptr;
  int32_t Slots = 0;
  int64_t FileSize = 0;
  std::vector<uint8_t> Now, Want;
  uint8_t* WantRec(int32_t r) { return Want.data() + F->DataOffset + int64_t(r - 1) * F->RecSize; }
  const uint8_t* NowRec(int32_t r) const { return Now.data() + F->DataOffset + int64_t(r - 1) * F->RecSize; }
  std::vector<uint8_t> NowCopy(int32_t r) const { return {NowRec(r), NowRec(r) + F->RecSize}; }
};

// Everything the entry wrote to one record: its bytes before the first write
// (empty when the command added the record) and after each write.
struct RecordHistory {
  uint8_t File = 0;
  int32_t RecNo = 0;
  std::vector<uint8_t> Before;
  std::vector<std::vector<uint8_t>> Afters;
  bool Planned = false;   // the roll-back puts something back here
  int32_t MovedFrom = 0;  // an account or alias put back here from that record, which a node reused
  bool Meaningful = false;   // the command changed the record's content, not only links
};

bool SameState(const uint8_t* a, const uint8_t* b, size_t size) {
  return IsFreeMark(a[0]) == IsFreeMark(b[0]) && std::memcmp(a + LinkBytes, b + LinkBytes, size - LinkBytes) == 0;
}

std::string_view KeyIn(const uint8_t* rec, size_t offset) {
  return std::string_view(reinterpret_cast<const char*>(rec + offset + 1), rec[offset] > 25 ? 25 : rec[offset]);
}

class RollBack {
 public:
  RollBack(const JournalEntry& e, const UndoProgress& progress) : entry_(e), progress_(progress) {}

  UndoResult Run() {
    if (!Load()) {
      result_.Damaged = true;
      return result_;
    }
    if (!Collect()) {
      result_.Damaged = true;
      return result_;
    }
    Decide();
    Settle();
    Apply();
    return result_;
  }

 private:
  FileState* State(uint8_t id) {
    for (FileState& f : files_)
      if (f.Id == id) return &f;
    return nullptr;
  }

  bool Load() {
    for (uint8_t id : {JournalUserFile, JournalAliasFile}) {
      RecordFile* f = FileOf(id);
      if (f == nullptr) continue;
      FileState st;
      st.Id = id;
      st.F = f;
      ReadHeader(*f);
      st.Slots = RecordSlots(*f);
      st.FileSize = ResyncFileSize(*f);
      st.Now.assign(size_t(f->DataOffset) + size_t(st.Slots) * f->RecSize, 0);
      ReadBytes(*f, st.Now.data(), 0, st.Now.size());
      st.Want = st.Now;
      files_.push_back(std::move(st));
    }
    return !files_.empty();
  }

  // Sorts the images into header writes and record histories; false when an
  // image cannot belong to these files (damage: nothing is written).
  bool Collect() {
    std::map<std::pair<uint8_t, int32_t>, size_t> index;
    for (const JournalImage& img : entry_.Images) {
      FileState* st = State(img.File);
      if (st == nullptr) return false;
      const RecordFile& f = *st->F;
      const int64_t end = img.Position + int64_t(img.After.size());
      const int64_t fileSize = st->FileSize;
      if (img.Position < 0 || img.Before.size() > img.After.size()) return false;
      // Bytes the command appended that never reached the file (a crash
      // before the step's held writes left): nothing to put back there.
      if (img.Before.empty() && img.Position >= fileSize) continue;
      // Files never shrink: bytes that existed before the command still do.
      if (img.Position + int64_t(img.Before.size()) > fileSize) return false;
      if (img.Position < f.DataOffset) {
        if (end > f.DataOffset) return false;
        headers_.push_back(&img);
        continue;
      }
      // Record-area images are whole records.
      if ((img.Position - f.DataOffset) % f.RecSize != 0 || img.After.size() % f.RecSize != 0) return false;
      for (size_t at = 0; at < img.After.size(); at += f.RecSize) {
        const int32_t recNo = int32_t((img.Position + int64_t(at) - f.DataOffset) / f.RecSize) + 1;
        if (recNo > st->Slots) break;   // appended, and not in the file
        auto [it, fresh] = index.try_emplace({img.File, recNo}, history_.size());
        if (fresh) {
          RecordHistory h;
          h.File = img.File;
          h.RecNo = recNo;
          if (at + f.RecSize <= img.Before.size())
            h.Before.assign(img.Before.begin() + long(at), img.Before.begin() + long(at + f.RecSize));
          history_.push_back(std::move(h));
        }
        history_[it->second].Afters.emplace_back(img.After.begin() + long(at), img.After.begin() + long(at + f.RecSize));
      }
    }
    return true;
  }

  void Name(const RecordHistory& h, const uint8_t* rec, const std::string& why) {
    std::string t = std::string(FileName(h.File)) + " record " + std::to_string(h.RecNo);
    const std::string key(KeyIn(rec, h.File == JournalUserFile ? UserKeyOffset : AliasKeyOffset));
    if (!key.empty()) t += " (" + key + ")";
    if (!why.empty()) t += ": " + why;
    result_.LeftAlone.push_back(t);
  }

  // Record by record: what the roll-back would put back.
  void Decide() {
    std::vector<size_t> moves;
    for (size_t i = 0; i < history_.size(); ++i) {
      RecordHistory& h = history_[i];
      FileState& st = *State(h.File);
      const size_t size = st.F->RecSize;
      if (h.RecNo > st.Slots) continue;   // the command's extension never reached the file
      const uint8_t* now = st.NowRec(h.RecNo);
      uint8_t* want = st.WantRec(h.RecNo);
      const bool torn = Torn(h, now, size);
      const bool wroteNow = torn || std::any_of(h.Afters.begin(), h.Afters.end(), [&](const std::vector<uint8_t>& a) {
                              return std::memcmp(a.data(), now, size) == 0;
                            });
      const bool wroteState = wroteNow || std::any_of(h.Afters.begin(), h.Afters.end(), [&](const std::vector<uint8_t>& a) {
                                return SameState(a.data(), now, size);
                              });
      if (h.Before.empty()) {
        // Added by the command: it stays in the file, free.
        h.Meaningful = std::any_of(h.Afters.begin(), h.Afters.end(), [](const std::vector<uint8_t>& a) { return !IsFreeMark(a[0]); });
        if (IsFreeMark(now[0])) {
          ++result_.AlreadyBack;
          continue;
        }
        if (!wroteState) {
          if (h.Meaningful && Ours(h, now)) Name(h, now, "");
          continue;
        }
        want[0] = uint8_t(kFreeMark & 0xff);
        want[1] = 0;
        std::memset(want + 2, 0, 4);
        h.Planned = true;
        continue;
      }
      const uint8_t* before = h.Before.data();
      h.Meaningful = std::any_of(h.Afters.begin(), h.Afters.end(),
                                 [&](const std::vector<uint8_t>& a) { return !SameState(a.data(), before, size); });
      if (std::memcmp(now, before, size) == 0 || (SameState(now, before, size) && !wroteNow)) {
        if (h.Meaningful) ++result_.AlreadyBack;
        continue;
      }
      if (wroteNow) {
        std::memcpy(want, before, size);
        h.Planned = true;
        continue;
      }
      if (wroteState) {
        // The command's content under links a node has changed since: the
        // content goes back, the links are mended after.
        std::memcpy(want + LinkBytes, before + LinkBytes, size - LinkBytes);
        if (IsFreeMark(before[0]) != IsFreeMark(now[0])) {
          std::memcpy(want, before, LinkBytes);
          if (IsFreeMark(before[0])) std::memset(want + 2, 0, 4);
          else std::memset(want + 1, 0, 8);
        }
        h.Planned = true;
        continue;
      }
      // The command freed the record and a node has given it to a new
      // account or alias since: the old one comes back in another record.
      const size_t keyAt = h.File == JournalUserFile ? UserKeyOffset : AliasKeyOffset;
      if (!IsFreeMark(before[0]) && !IsFreeMark(now[0]) && KeyIn(before, keyAt) != KeyIn(now, keyAt) &&
          std::any_of(h.Afters.begin(), h.Afters.end(), [](const std::vector<uint8_t>& a) { return IsFreeMark(a[0]); })) {
        moves.push_back(i);
        continue;
      }
      // Every byte the command changed still holds what it held before (its
      // write never reached the file) and a node changed other bytes since:
      // nothing of the command is left there to take back.
      if (NoTraceOf(h, now, size)) {
        if (h.Meaningful) ++result_.AlreadyBack;
        continue;
      }
      if (h.Meaningful && Ours(h, now)) Name(h, now, "");
    }
    std::map<uint8_t, std::vector<bool>> touched;
    for (FileState& st : files_) touched[st.Id].assign(size_t(st.Slots) + 1, false);
    for (const RecordHistory& h : history_)
      if (h.RecNo <= State(h.File)->Slots) touched[h.File][size_t(h.RecNo)] = true;
    for (size_t i : moves) {
      FileState& st = *State(history_[i].File);
      int32_t target = 0;
      for (int32_t r = st.Slots; r >= 1 && target == 0; --r)
        if (!touched[st.Id][size_t(r)] && IsFreeMark(st.WantRec(r)[0])) target = r;
      if (target == 0) {
        Name(history_[i], history_[i].Before.data(), "its record is taken since, and no other is free");
        continue;
      }
      touched[st.Id][size_t(target)] = true;
      RecordHistory moved;
      moved.File = history_[i].File;
      moved.RecNo = target;
      moved.MovedFrom = history_[i].RecNo;
      moved.Before = history_[i].Before;
      moved.Planned = moved.Meaningful = true;
      uint8_t* want = st.WantRec(target);
      std::memcpy(want, moved.Before.data(), st.F->RecSize);
      std::memset(want, 0, LinkBytes);
      history_.push_back(std::move(moved));
    }
  }

  // A write cut by the power reaches the disk in part: the record begins as
  // one state the command or an earlier roll-back wrote and ends as
  // another. Such a record holds nothing anyone else wrote, and goes back.
  static bool Torn(const RecordHistory& h, const uint8_t* now, size_t size) {
    std::vector<const uint8_t*> states;
    if (!h.Before.empty()) states.push_back(h.Before.data());
    for (const std::vector<uint8_t>& a : h.Afters) states.push_back(a.data());
    for (const uint8_t* x : states) {
      size_t m = 0;
      while (m < size && now[m] == x[m]) ++m;
      if (m == 0 || m == size) continue;
      for (const uint8_t* y : states)
        if (y != x && std::memcmp(now + m, y + m, size - m) == 0) return true;
    }
    return false;
  }

  static bool NoTraceOf(const RecordHistory& h, const uint8_t* now, size_t size) {
    const uint8_t* before = h.Before.data();
    for (size_t i = 0; i < size; ++i) {
      if (i >= 1 && i < LinkBytes) continue;   // links belong to the tree as it is
      if (now[i] == before[i]) continue;
      for (const std::vector<uint8_t>& a : h.Afters)
        if (a[i] != before[i]) return false;
    }
    return true;
  }

  // Does the record hold an account or alias the command had there, before
  // or after one of its writes? One a node put into a record the command's
  // write never reached (or freed again) is the node's alone: not named.
  bool Ours(const RecordHistory& h, const uint8_t* now) const {
    if (IsFreeMark(now[0])) return true;
    const size_t keyAt = h.File == JournalUserFile ? UserKeyOffset : AliasKeyOffset;
    const std::string_view key = KeyIn(now, keyAt);
    if (!h.Before.empty() && !IsFreeMark(h.Before[0]) && KeyIn(h.Before.data(), keyAt) == key) return true;
    for (const std::vector<uint8_t>& a : h.Afters)
      if (!IsFreeMark(a[0]) && KeyIn(a.data(), keyAt) == key) return true;
    return false;
  }

  RecordHistory* PlannedAt(uint8_t file, int32_t recNo) {
    auto it = planned_.find({file, recNo});
    return it == planned_.end() ? nullptr : it->second;
  }

  void Drop(RecordHistory& h, const char* why) {
    if (!h.Planned) return;
    FileState& st = *State(h.File);
    std::memcpy(st.WantRec(h.RecNo), st.NowRec(h.RecNo), st.F->RecSize);
    h.Planned = false;
    if (h.MovedFrom != 0) {
      RecordHistory from = h;
      from.RecNo = h.MovedFrom;
      Name(from, h.Before.data(), why);
    } else if (h.Meaningful) {
      Name(h, st.NowRec(h.RecNo), why);
    }
    changed_ = true;
  }

  // The outcome as a whole: no record put back may make two accounts or
  // two aliases share a key, an alias equal a name, an account name an
  // alias it has not got, or an alias name an account that does not hold it.
  // A record that would is left as it is now; the test runs again until
  // nothing more changes (each turn leaves out at least one record).
  void Settle() {
    for (RecordHistory& h : history_)
      if (h.Planned) planned_[{h.File, h.RecNo}] = &h;
    FileState* users = State(JournalUserFile);
    FileState* aliases = State(JournalAliasFile);
    if (users == nullptr) return;
    do {
      changed_ = false;
      std::map<std::string, std::vector<int32_t>> names, handles;
      for (int32_t r = 1; r <= users->Slots; ++r)
        if (!IsFreeMark(users->WantRec(r)[0])) names[std::string(KeyIn(users->WantRec(r), UserKeyOffset))].push_back(r);
      if (aliases != nullptr)
        for (int32_t r = 1; r <= aliases->Slots; ++r)
          if (!IsFreeMark(aliases->WantRec(r)[0]))
            handles[std::string(KeyIn(aliases->WantRec(r), AliasKeyOffset))].push_back(r);
      for (const auto& [key, recs] : names)
        if (recs.size() > 1)
          for (int32_t r : recs)
            if (RecordHistory* h = PlannedAt(JournalUserFile, r)) Drop(*h, "its name is taken since");
      for (const auto& [key, recs] : handles) {
        if (recs.size() > 1)
          for (int32_t r : recs)
            if (RecordHistory* h = PlannedAt(JournalAliasFile, r)) Drop(*h, "its alias is taken since");
        if (auto n = names.find(key); n != names.end()) {
          for (int32_t r : recs)
            if (RecordHistory* h = PlannedAt(JournalAliasFile, r)) Drop(*h, "its alias is an account name since");
          for (int32_t r : n->second)
            if (RecordHistory* h = PlannedAt(JournalUserFile, r)) Drop(*h, "its name is an alias since");
        }
      }
      if (changed_) continue;
      // Every account's alias has its record, naming that account.
      for (const auto& [name, recs] : names) {
        const int32_t r = recs.front();
        const std::string alias(KeyIn(users->WantRec(r), AliasKeyOffset));
        if (alias.empty()) continue;
        auto a = handles.find(alias);
        if (a != handles.end() && KeyIn(aliases->WantRec(a->second.front()), UserKeyOffset) == name) continue;
        // An alias record the roll-back would take away or change stays.
        bool dropped = false;
        if (aliases != nullptr)
          for (int32_t ar = 1; ar <= aliases->Slots; ++ar)
            if (RecordHistory* h = PlannedAt(JournalAliasFile, ar);
                h != nullptr && h->Planned && !IsFreeMark(aliases->NowRec(ar)[0]) &&
                KeyIn(aliases->NowRec(ar), AliasKeyOffset) == alias) {
              Drop(*h, "its account holds this alias since");
              dropped = true;
            }
        if (dropped) continue;
        RecordHistory* h = PlannedAt(JournalUserFile, r);
        if (h == nullptr || !h->Planned) continue;   // so it was before: not ours to mend
        if (IsFreeMark(users->NowRec(r)[0])) {
          // A deleted account comes back; the alias it had is gone or
          // another's: it comes back without one.
          UserRecord* u = reinterpret_cast<UserRecord*>(users->WantRec(r));
          u->Alias.Set("");
          Name(*h, users->WantRec(r), "put back without its alias " + alias + ", taken since");
          changed_ = true;
        } else {
          Drop(*h, "its alias could not be put back");
        }
      }
      if (changed_ || aliases == nullptr) continue;
      // Every alias names an account that holds it.
      for (const auto& [alias, recs] : handles) {
        const int32_t ar = recs.front();
        const std::string owner(KeyIn(aliases->WantRec(ar), UserKeyOffset));
        auto n = names.find(owner);
        if (n != names.end() && KeyIn(users->WantRec(n->second.front()), AliasKeyOffset) == alias) continue;
        if (RecordHistory* h = PlannedAt(JournalAliasFile, ar); h != nullptr && h->Planned) {
          Drop(*h, "its account does not hold it");
          continue;
        }
        if (n != names.end())
          if (RecordHistory* h = PlannedAt(JournalUserFile, n->second.front()); h != nullptr && h->Planned)
            Drop(*h, "its alias could not be put back");
      }
    } while (changed_);
  }

  void Step() {
    ++done_;
    if (progress_.Step != nullptr && total_ >= UndoProgressFrom) progress_.Step(progress_.Ctx, done_, total_);
  }

  void Apply() {
    for (const RecordHistory& h : history_) total_ += h.Planned ? 1 : 0;
    for (const RecordHistory& h : history_) {
      if (!h.Planned) continue;
      FileState& st = *State(h.File);
      const uint8_t* want = st.WantRec(h.RecNo);
      WriteRecord(*st.F, h.RecNo, want);
      if (h.Meaningful) ++result_.Restored;
      Step();
    }
    // Header writes, newest first, where the header still holds them.
    for (auto it = headers_.rbegin(); it != headers_.rend(); ++it) {
      const JournalImage& img = **it;
      FileState& st = *State(img.File);
      if (img.Before.size() != img.After.size()) continue;
      uint8_t* at = st.Want.data() + img.Position;
      if (std::memcmp(at, img.After.data(), img.After.size()) != 0) continue;
      std::memcpy(at, img.Before.data(), img.Before.size());
      WriteBytes(*st.F, img.Before.data(), img.Position, img.Before.size());
    }
    // The links put back are sound only if no node changed the trees in
    // between; otherwise they are rebuilt over the records in use.
    // (A roll-back cut short and started again may find every record put
    // back and the links half rebuilt: the trees are looked at every time.)
    const CheckResult check = CheckTreeFiles();
    std::set<std::string> damaged;
    for (const FileProblem& p : check.Problems) damaged.insert(p.File);
    for (FileState& st : files_) {
      if (damaged.count(FileBaseName(*st.F)) == 0 && !TreeDamaged(st)) continue;
      // Records that share a key are kept out of the rebuilt tree, as repair
      // keeps them: which is the real one is the operator's call, so they
      // are named.
      for (const FileProblem& p : RebuildTreeFile(*st.F)) result_.Failed.push_back(ProblemLine(p));
      result_.TreesRebuilt = true;
    }
  }

  // The file under the lock is Want now: nobody else writes while it is held.
  static bool TreeDamaged(FileState& st) {
    RecordFile& f = *st.F;
    f.TreeHeaderLoaded = false;
    ReadHeader(f);
    int32_t free = 0;
    for (int32_t r = 1; r <= st.Slots; ++r) free += IsFreeMark(st.WantRec(r)[0]) ? 1 : 0;
    const FreeListCheck list = CheckFreeList(f);
    return !CheckTreeIndex(f).Problem.empty() || !list.Ok || list.Count != free;
  }

  const JournalEntry& entry_;
  UndoProgress progress_;
  UndoResult result_;
  std::vector<FileState> files_;
  std::vector<const JournalImage*> headers_;
  std::vector<RecordHistory> history_;
  std::map<std::pair<uint8_t, int32_t>, RecordHistory*> planned_;
  bool changed_ = false;
  int32_t done_ = 0, total_ = 0;
};

}  // namespace

UndoResult RollBackEntry(const JournalEntry& entry, const UndoProgress& progress) {
  UndoResult result;
  if (entry.Damaged) {
    result.Damaged = true;
    return result;
  }
  if (!UserFileIsOpen() || !LockBoth()) {
    result.LockRefused = true;
    return result;
  }
  JournalCommandBegin(RollBackNameOf(entry.Name));
  result = RollBack(entry, progress).Run();
  UnlockBoth();
  JournalCommandEnd();
  result.Stopped = JournalStopped();
  return result;
}
