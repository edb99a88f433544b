#include "store/undo.h"

#include <cstring>
#include <algorithm>
#include <map>

#include "store/alias.h"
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

bool InUse(const std::vector<uint8_t>& r) { return r.size() >= LinkBytes && r[0] != 255; }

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

struct Undoer {
  UndoResult Result;

  void LeaveAlone(const RecordChange& c, const std::string& key) {
    std::string t = std::string(FileName(c.File)) + " record " + std::to_string(c.RecNo);
    if (!key.empty()) t += " (" + key + ")";
    Result.LeftAlone.push_back(t);
  }

  // The command added this account or alias: take it out again.
  void Remove(RecordFile& f, const RecordChange& c) {
    const std::vector<uint8_t> now = ReadWhole(f, c.RecNo);
    const std::string key = KeyOf(c.File, c.After);
    if (!InUse(now) || !SameContent(now, c.After)) return LeaveAlone(c, key);
    std::vector<uint8_t> probe = now;
    const int32_t unlinked = TreeDelete(f, probe.data(), CompareOf(c.File));
    if (unlinked == 0) return LeaveAlone(c, key);
    FreeRecord(f, unlinked);
    ++Result.Restored;
  }

  // The command changed this record in place: its content goes back, its
  // links stay those of the tree as it is now.
  void PutBack(RecordFile& f, const RecordChange& c) {
    std::vector<uint8_t> now = ReadWhole(f, c.RecNo);
    const std::string key = KeyOf(c.File, c.Before);
    if (!InUse(now) || !SameContent(now, c.After)) return LeaveAlone(c, key);
    if (KeyOf(c.File, c.Before) == KeyOf(c.File, c.After)) {
      std::memcpy(now.data() + LinkBytes, c.Before.data() + LinkBytes, now.size() - LinkBytes);
      WriteRecord(f, c.RecNo, now.data());
      ++Result.Restored;
      return;
    }
    // The key itself changed: the record moves to its old place in the tree.
    if (NameTaken(key)) return LeaveAlone(c, key);
    std::vector<uint8_t> probe = now;
    if (TreeDelete(f, probe.data(), CompareOf(c.File)) != c.RecNo) return LeaveAlone(c, key);
    std::vector<uint8_t> rec = c.Before;
    int32_t newRecNo = 0;
    TreeInsert(f, rec.data(), CompareOf(c.File), c.RecNo, newRecNo);
    if (newRecNo == c.RecNo) ++Result.Restored;
  }

  // The command deleted this account or alias: it comes back, in its own
  // record when that is still free.
  void Insert(RecordFile& f, const RecordChange& c) {
    const std::string key = KeyOf(c.File, c.Before);
    if (key.empty() || NameTaken(key)) return LeaveAlone(c, key);
    if (c.File == JournalAliasFile && !OwnerHoldsAlias(c.Before, key)) return LeaveAlone(c, key);
    const std::vector<uint8_t> now = ReadWhole(f, c.RecNo);
    int32_t target = 0;
    if (!now.empty() && !InUse(now) && TakeFreeRecord(f, c.RecNo)) target = c.RecNo;
    std::vector<uint8_t> rec = c.Before;
    int32_t newRecNo = 0;
    TreeInsert(f, rec.data(), CompareOf(c.File), target, newRecNo);
    if (newRecNo != 0) ++Result.Restored;
    else LeaveAlone(c, key);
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
    if (it->Complete) return &*it;
  return nullptr;
}

const JournalEntry* LastInterrupted(const std::vector<JournalEntry>& entries) {
  if (entries.empty()) return nullptr;
  const JournalEntry& e = entries.back();
  return e.Complete || e.Settled || e.Images.empty() ? nullptr : &e;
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

bool TakeFreeRecord(RecordFile& f, int32_t recNo) {
  if (!LockFile(f, 0)) return false;
  ReadHeader(f);
  const int32_t slots = RecordSlots(f);
  int32_t previous = 0, at = f.Header.FreeHead;
  bool taken = false;
  for (int32_t steps = 0; at > 0 && at <= slots && steps <= slots; ++steps) {
    uint8_t head[kHeadSize];
    ReadHead(f, at, head);
    if (head[0] != 255 || head[1] != 0) break;   // not a free record: the list is damaged, leave it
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

std::string UndoNameOf(std::string_view name) {
  if (name.substr(0, 5) == "Undo ") return "Redo " + std::string(name.substr(5));
  if (name.substr(0, 5) == "Redo ") return "Undo " + std::string(name.substr(5));
  return "Undo " + std::string(name);
}

UndoResult UndoEntry(const JournalEntry& entry) {
  Undoer u;
  if (!UserFileIsOpen() || !LockBoth()) {
    u.Result.LockRefused = true;
    return u.Result;
  }
  JournalCommandBegin(UndoNameOf(entry.Name));
  const std::vector<RecordChange> changes = RecordChanges(entry);
  // Aliases added by the command go before their accounts, accounts deleted
  // by it come back before their aliases: at no moment does an alias name a
  // missing account that it did not name before.
  for (uint8_t file : {JournalAliasFile, JournalUserFile})
    for (const RecordChange& c : changes)
      if (c.File == file && InUse(c.After) && !InUse(c.Before)) u.Remove(*FileOf(file), c);
  for (const RecordChange& c : changes)
    if (InUse(c.After) && InUse(c.Before) && !SameContent(c.Before, c.After)) u.PutBack(*FileOf(c.File), c);
  for (uint8_t file : {JournalUserFile, JournalAliasFile})
    for (const RecordChange& c : changes)
      if (c.File == file && InUse(c.Before) && !InUse(c.After)) u.Insert(*FileOf(file), c);
  UnlockBoth();
  JournalCommandEnd();
  return u.Result;
}

UndoResult RollBackEntry(const JournalEntry& entry) {
  UndoResult result;
  if (!UserFileIsOpen() || !LockBoth()) {
    result.LockRefused = true;
    return result;
  }
  JournalCommandBegin("Roll back " + entry.Name);
  for (auto it = entry.Images.rbegin(); it != entry.Images.rend(); ++it) {
    RecordFile* f = FileOf(it->File);
    if (f == nullptr) continue;
    std::vector<uint8_t> now(it->After.size());
    int64_t size = ResyncFileSize(*f);
    if (size < it->Position + int64_t(it->Before.size())) continue;
    const size_t existing = size_t(std::min<int64_t>(size - it->Position, int64_t(now.size())));
    ReadBytes(*f, now.data(), it->Position, existing);
    if (existing != now.size() || now != it->After) {
      result.LeftAlone.push_back(std::string(FileName(it->File)) + " at byte " + std::to_string(it->Position));
      continue;
    }
    // Bytes the command appended to the end stay: cutting the file would
    // take records from a node that has extended it since.
    if (!it->Before.empty()) WriteBytes(*f, it->Before.data(), it->Position, it->Before.size());
    ++result.Restored;
  }
  UnlockBoth();
  JournalCommandEnd();
  return result;
}
