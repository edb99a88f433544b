// The user file: open and close, record access, and the name tree's find,
// add and delete, kept consistent with the alias file.
#include "store/user.h"

#include <algorithm>
#include <cstring>

#include "platform/exit_chain.h"
#include "store/alias.h"
#include "store/config.h"
#include "store/paths.h"
#include "store/record_file.h"
#include "store/text.h"
#include "store/tree.h"

namespace {

UserRecord InitialCurrentUser();

// What the user file unit keeps: the open file, its header, the problem of
// the last open, and the account buffer of the editors.
struct UserState {
  RecordFile userFile;
  UserFileHeader userHeader;
  std::string problem;
  bool exitRoutineAdded = false;
  UserRecord currentUser = InitialCurrentUser();
};
UserState g_user;

void CloseUserAtExit(void*) { CloseUserFile(); }

bool ListedLeftOut(int32_t recNo) {
  return std::find(g_user.userFile.LeftOut.begin(), g_user.userFile.LeftOut.end(), recNo) != g_user.userFile.LeftOut.end();
}

void ForgetLeftOut(int32_t recNo) {
  g_user.userFile.LeftOut.erase(std::remove(g_user.userFile.LeftOut.begin(), g_user.userFile.LeftOut.end(), recNo),
                          g_user.userFile.LeftOut.end());
}


UserRecord InitialCurrentUser() {
  UserRecord r;
  std::memset(&r, 0, sizeof r);
  r.ScreenLength = 24;
  r.AnsiMode = 1;
  return r;
}

// Searches the name tree for name: its record number (rec = the record) or 0.
int32_t SearchName(std::string_view name, UserRecord& rec) {
  UserRecord key;
  std::memset(&key, 0, sizeof key);
  key.Name.Set(name);
  int32_t last, parent;
  uint8_t result;
  TreeSearch(g_user.userFile, &key, CompareUserNames, last, parent, result);
  if (result != CompareEqual) return 0;
  rec = key;
  return last;
}

}  // namespace

UserRecord& CurrentUser() { return g_user.currentUser; }

bool NameHeldOutsideTree(std::string_view name) {
  const int32_t slots = RecordSlots(g_user.userFile);
  for (int32_t r : g_user.userFile.LeftOut) {
    if (r < 1 || r > slots) continue;
    UserRecord held;
    ReadUser(held, r);
    if (held.Status != 255 && held.Name.View() == name) return true;
  }
  return false;
}

void ResetCurrentUser() { g_user.currentUser = InitialCurrentUser(); }

AccessProfile GetAccessProfile(const UserRecord& rec) {
  AccessProfile p;
  std::memcpy(&p, reinterpret_cast<const uint8_t*>(&rec) + AccessProfileOffset, sizeof p);
  return p;
}

void SetAccessProfile(UserRecord& rec, const AccessProfile& profile) {
  std::memcpy(reinterpret_cast<uint8_t*>(&rec) + AccessProfileOffset, &profile, sizeof profile);
}

namespace {
int AttribNumber(char letter) {
  if (letter >= 'a' && letter <= 'x') return letter - 'a' + 1;
  if (letter >= 'A' && letter <= 'X') return letter - 'A' + 1;
  return 0;
}
}  // namespace

bool MatchesPreset(const UserRecord& u, const AccessProfile& p) {
  const int16_t level = u.AccessLevel, file = u.FileLevel, daily = u.DailyLimit, session = u.SessionLimit;
  const int16_t pLevel = p.AccessLevel, pFile = p.FileLevel, pDaily = p.DailyLimit, pSession = p.SessionLimit;
  return std::memcmp(u.SecurityAttrib.Bits, p.SecurityAttrib.Bits, 4) == 0 && level == pLevel &&
         file == pFile && u.Ratio == p.Ratio && daily == pDaily && session == pSession;
}

void SetAttrib(AttribSet& s, char letter, bool on) {
  int k = AttribNumber(letter);
  if (k == 0) return;
  uint8_t bit = static_cast<uint8_t>(1u << (k % 8));
  if (on)
    s.Bits[k / 8] = static_cast<uint8_t>(s.Bits[k / 8] | bit);
  else
    s.Bits[k / 8] = static_cast<uint8_t>(s.Bits[k / 8] & ~bit);
}

AttribSet AllAttribs() { return AttribSet{{0xFE, 0xFF, 0xFF, 0x01}}; }
AttribSet NoAttribs() { return AttribSet{{0, 0, 0, 0}}; }

uint8_t CompareUserNames(const void* key, const void* node) {
  return ComparePStringAt(key, node, offsetof(UserRecord, Name));
}

bool OpenUserFile(bool withAlias) {
  g_user.problem.clear();
  if (!g_user.userFile.IsOpen) {
    std::string path = ResolveCaseBlind(DataDirPath() + "USER.HS2");
    InitRecordFile(g_user.userFile);
    AssignRecordFile(g_user.userFile, path);
    if (!OpenRecordFile(g_user.userFile)) {
      g_user.problem = OpenProblemText(g_user.userFile);
      std::string hint = DriveHint(std::string_view(TheConfig().DataDir.View()));
      if (!hint.empty() && !PathExists(path)) g_user.problem += " (" + hint + ")";
      return false;
    }
    g_user.problem = CheckTreeFileGeometry(g_user.userFile, UserHeaderOffset + sizeof(UserFileHeader));
    if (!g_user.problem.empty()) {
      CloseRecordFile(g_user.userFile);
      return false;
    }
    ReadBytes(g_user.userFile, &g_user.userHeader, UserHeaderOffset, sizeof g_user.userHeader);
    if (!g_user.exitRoutineAdded) {
      g_user.exitRoutineAdded = true;
      AddExitRoutine(CloseUserAtExit, nullptr);
    }
  }
  if (!withAlias) return true;
  if (!OpenAliasFile()) {
    g_user.problem = AliasFileProblem();
    return false;
  }
  return true;
}

const std::string& UserFileProblem() { return g_user.problem; }

void CloseUserFile() {
  if (g_user.userFile.IsOpen) CloseRecordFile(g_user.userFile);
  CloseAliasFile();
}

bool UserFileIsOpen() { return g_user.userFile.IsOpen; }
RecordFile& UserFile() { return g_user.userFile; }
const UserFileHeader& UserHeader() { return g_user.userHeader; }

void ReadUser(UserRecord& rec, int32_t recNo) { ReadRecord(g_user.userFile, recNo, &rec); }
void ReadUsers(void* buffer, int32_t firstRecNo, int32_t count) { ReadRecords(g_user.userFile, firstRecNo, count, buffer); }
void WriteUser(const UserRecord& rec, int32_t recNo) { WriteRecord(g_user.userFile, recNo, &rec); }

bool LockUserFile(int32_t) { return LockFile(g_user.userFile, 0); }
void UnlockUserFile(int32_t) { UnlockFile(g_user.userFile); }

void FindUser(std::string_view text, uint8_t mode, UserLookup& result) {
  result.UserRecNo = 0;
  result.AliasRecNo = 0;
  result.How = NotFound;
  if (mode > 2) return;
  if ((mode == FindByName || mode == FindByNameThenAlias) && g_user.userFile.IsOpen) {
    int32_t n = SearchName(text, result.User);
    if (n != 0) {
      result.UserRecNo = n;
      if (mode == FindByNameThenAlias && !result.User.Alias.Empty())
        FindAlias(result.User.Alias.View(), result.AliasRec, result.AliasRecNo);
      result.How = FoundName;
      return;
    }
  }
  if (mode == FindByName) return;
  FindAlias(text, result.AliasRec, result.AliasRecNo);
  if (result.AliasRecNo == 0) return;
  if (mode == FindByNameThenAlias && !result.AliasRec.Name.Empty() && g_user.userFile.IsOpen)
    result.UserRecNo = SearchName(result.AliasRec.Name.View(), result.User);
  result.How = FoundAlias;
}

void AddUser(UserRecord& rec, int32_t& recNo) {
  recNo = 0;
  if (!g_user.userFile.IsOpen || !g_user.userFile.IndexDamage.empty()) return;
  // The name check walks the alias tree: a damaged one cannot tell.
  if (AliasFileIsOpen() && !AliasFile().IndexDamage.empty()) return;
  // Both locks (user file first, as everywhere) from the alias check until
  // the account is in the tree: otherwise another node could add this name
  // as an alias in between, and the name would be both.
  if (!LockFile(g_user.userFile, 0)) return;
  const bool withAlias = AliasFileIsOpen();
  if (withAlias && !LockFile(AliasFile(), 0)) {
    UnlockFile(g_user.userFile);
    return;
  }
  AliasRecord alias;
  int32_t aliasNo = 0;
  if (withAlias) FindAlias(rec.Name.View(), alias, aliasNo);
  // A name may not equal an existing alias.
  if (aliasNo == 0) TreeInsert(g_user.userFile, &rec, CompareUserNames, 0, recNo);
  if (withAlias) UnlockFile(AliasFile());
  UnlockFile(g_user.userFile);
}

namespace {

// A name or alias is free when it is neither an account's name nor an alias.
bool TextIsFree(std::string_view text) {
  UserLookup found;
  FindUser(text, FindByNameThenAlias, found);
  return found.How == NotFound;
}

AddAccountResult InsertAccount(UserRecord& rec, int32_t& recNo) {
  const bool withAlias = !rec.Alias.Empty();
  if (!TextIsFree(rec.Name.View())) return AddAccountResult::NameTaken;
  // A name that records left out of the tree hold is not free either.
  if (NameHeldOutsideTree(rec.Name.View()) || (withAlias && NameHeldOutsideTree(rec.Alias.View())))
    return AddAccountResult::NameTaken;
  if (withAlias && (rec.Alias.View() == rec.Name.View() || !TextIsFree(rec.Alias.View())))
    return AddAccountResult::AliasTaken;
  if (withAlias && !AliasFileIsOpen()) return AddAccountResult::AliasNotAdded;
  int32_t added = 0;
  TreeInsert(g_user.userFile, &rec, CompareUserNames, 0, added);
  if (added == 0) return AddAccountResult::NoRoom;
  if (withAlias) {
    AliasRecord alias;
    std::memset(&alias, 0, sizeof alias);
    alias.Name.SetClean(rec.Name.View());
    alias.Alias.SetClean(rec.Alias.View());
    int32_t aliasNo = 0;
    TreeInsert(AliasFile(), &alias, CompareAliases, 0, aliasNo);
    if (aliasNo == 0) {
      // The account was inserted as a leaf just now: unlinking it gives
      // the tree back exactly as it was, and its record goes back on the
      // free list it came from.
      UserRecord key = rec;
      const int32_t removed = TreeDelete(g_user.userFile, &key, CompareUserNames);
      if (removed != 0) FreeRecord(g_user.userFile, removed);
      return AddAccountResult::AliasNotAdded;
    }
  }
  recNo = added;
  return AddAccountResult::Added;
}

}  // namespace

AddAccountResult AddAccount(UserRecord& rec, int32_t& recNo) {
  recNo = 0;
  if (!g_user.userFile.IsOpen) return AddAccountResult::NoRoom;
  // Both trees are searched and changed: neither may be known damaged.
  if (!g_user.userFile.IndexDamage.empty() || (AliasFileIsOpen() && !AliasFile().IndexDamage.empty()))
    return AddAccountResult::IndexDamaged;
  if (!LockFile(g_user.userFile, 0)) return AddAccountResult::LockRefused;
  const bool aliasLocked = AliasFileIsOpen();
  if (aliasLocked && !LockFile(AliasFile(), 0)) {
    UnlockFile(g_user.userFile);
    return AddAccountResult::LockRefused;
  }
  const AddAccountResult result = InsertAccount(rec, recNo);
  if (aliasLocked) UnlockFile(AliasFile());
  UnlockFile(g_user.userFile);
  return result;
}

DeleteResult DeleteAccount(std::string_view name, int32_t onlyRecNo) {
  if (!g_user.userFile.IsOpen) return DeleteResult::NotFound;
  if (!g_user.userFile.IndexDamage.empty()) return DeleteResult::Damaged;
  if (onlyRecNo != 0 && ListedLeftOut(onlyRecNo)) {
    // A record repair left out because another holds its name: the tree
    // does not lead to it, so it is freed in place.
    UserRecord rec;
    ReadUser(rec, onlyRecNo);
    if (rec.Status == 255 || rec.Name.View() != name) return DeleteResult::NotFound;
    switch (DeleteLeftOutRecord(onlyRecNo)) {
      case SettleResult::Done: return DeleteResult::Deleted;
      case SettleResult::Locked: return DeleteResult::Locked;
      case SettleResult::Damaged: return DeleteResult::Damaged;
      default: break;
    }
  }
  // One hold of the lock from the search until the record is freed: no node
  // can delete or re-add the name in between, and the record freed is the
  // very one the tree engine unlinked.
  if (!LockFile(g_user.userFile, 0)) return DeleteResult::Locked;
  RecordFile& aliasFile = AliasFile();
  bool aliasLocked = false;
  auto finish = [&](DeleteResult r) {
    if (aliasLocked) UnlockFile(aliasFile);
    UnlockFile(g_user.userFile);
    return r;
  };
  auto damaged = [&](RecordFile& f, std::string problem) {
    f.IndexDamage = std::move(problem);
    return finish(DeleteResult::Damaged);
  };
  UserRecord key;
  std::memset(&key, 0, sizeof key);
  key.Name.Set(name);
  TreeDeletePlan user;
  std::string problem = TreePlanDelete(g_user.userFile, &key, CompareUserNames, user);
  if (!problem.empty()) return damaged(g_user.userFile, problem);
  if (!user.Found && onlyRecNo >= 1 && onlyRecNo <= RecordSlots(g_user.userFile)) {
    // The caller saw the account in that record: when it is still there
    // and the tree does not lead to it, the tree has lost it.
    UserRecord rec;
    ReadUser(rec, onlyRecNo);
    if (!IsFreeMark(rec.Status) && rec.Name.View() == key.Name.View())
      return damaged(g_user.userFile, "record " + std::to_string(onlyRecNo) + " is in use and not in the tree");
  }
  if (!user.Found || (onlyRecNo != 0 && user.Node != onlyRecNo)) return finish(DeleteResult::NotFound);
  UserRecord found;
  std::memcpy(&found, user.Record.data(), sizeof found);

  // Everything the alias file needs is looked up, and its walks checked,
  // before the user tree changes: an alias tree found damaged half-way
  // would leave an alias naming no account. The alias file's lock is taken
  // first too (always the user file first, then the alias file): when it
  // cannot be had, the account stays as well.
  TreeDeletePlan alias;
  const bool withAlias = !found.Alias.Empty() && AliasFileIsOpen();
  if (withAlias) {
    if (!aliasFile.IndexDamage.empty()) return finish(DeleteResult::Damaged);
    if (!LockFile(aliasFile, 0)) return finish(DeleteResult::Locked);
    aliasLocked = true;
    AliasRecord aliasKey;
    std::memset(&aliasKey, 0, sizeof aliasKey);
    aliasKey.Alias.Set(found.Alias.View());
    problem = TreePlanDelete(aliasFile, &aliasKey, CompareAliases, alias);
    if (!problem.empty()) return damaged(aliasFile, problem);
    if (alias.Found) {
      // The alias record goes only when it belongs to this account or to no
      // account at all: one naming another existing account is that one's.
      AliasRecord rec;
      std::memcpy(&rec, alias.Record.data(), sizeof rec);
      if (rec.Name.View() != found.Name.View()) {
        UserRecord ownerKey;
        std::memset(&ownerKey, 0, sizeof ownerKey);
        ownerKey.Name.Set(rec.Name.View());
        int32_t owner = 0;
        std::vector<uint8_t> ownerRec;
        problem = TreeFind(g_user.userFile, &ownerKey, CompareUserNames, owner, ownerRec);
        if (!problem.empty()) return damaged(g_user.userFile, problem);
        if (owner != 0) alias.Found = false;
      }
    }
  }
  TreeApplyDelete(g_user.userFile, user);
  FreeRecord(g_user.userFile, user.Node);
  if (alias.Found) {
    TreeApplyDelete(aliasFile, alias);
    FreeRecord(aliasFile, alias.Node);
  }
  return finish(DeleteResult::Deleted);
}

bool DeleteUser(std::string_view name) { return DeleteAccount(name, 0) == DeleteResult::Deleted; }

// ---- Records left out of the name tree ---------------------------------------

namespace {

// The record the name tree holds under name (0 when none; rec = it), or a
// problem met on the way. Called with the lock held.
std::string TreeHolder(std::string_view name, int32_t& found, UserRecord& rec) {
  UserRecord key;
  std::memset(&key, 0, sizeof key);
  key.Name.Set(name);
  std::vector<uint8_t> buf;
  std::string problem = TreeFind(g_user.userFile, &key, CompareUserNames, found, buf);
  if (problem.empty() && found != 0) std::memcpy(&rec, buf.data(), sizeof rec);
  return problem;
}

// The records left out that still hold name, other than except.
std::vector<int32_t> LeftOutHolders(std::string_view name, int32_t except) {
  std::vector<int32_t> out;
  const int32_t slots = RecordSlots(g_user.userFile);
  for (int32_t r : g_user.userFile.LeftOut) {
    if (r == except || r < 1 || r > slots) continue;
    UserRecord rec;
    ReadUser(rec, r);
    if (rec.Status != 255 && rec.Name.View() == name) out.push_back(r);
  }
  return out;
}

// Whether an account other than except, in the tree or left out, holding
// name, carries alias.
bool OtherHolderHasAlias(std::string_view name, std::string_view alias, int32_t except) {
  int32_t inTree = 0;
  UserRecord rec;
  if (TreeHolder(name, inTree, rec).empty() && inTree != 0 && inTree != except && rec.Alias.View() == alias)
    return true;
  for (int32_t r : LeftOutHolders(name, except)) {
    ReadUser(rec, r);
    if (rec.Alias.View() == alias) return true;
  }
  return false;
}

// Once one record of a shared name is gone or renamed: the one record left
// holding the name goes into the tree in place, where it is found again.
void SettleName(std::string_view name) {
  int32_t inTree = 0;
  UserRecord rec;
  if (!TreeHolder(name, inTree, rec).empty() || inTree != 0) return;
  const std::vector<int32_t> holders = LeftOutHolders(name, 0);
  if (holders.size() != 1) return;
  ReadUser(rec, holders[0]);
  int32_t placed = 0;
  TreeInsert(g_user.userFile, &rec, CompareUserNames, holders[0], placed);
  if (placed != 0) ForgetLeftOut(holders[0]);
}

// Takes both locks and checks that recNo is a record left out: in use, not
// in the tree. Done = go on (rec = the record); anything else is the answer.
SettleResult BeginSettle(int32_t recNo, UserRecord& rec) {
  if (!g_user.userFile.IsOpen || !AliasFileIsOpen()) return SettleResult::NotLeftOut;
  if (!g_user.userFile.IndexDamage.empty() || !AliasFile().IndexDamage.empty()) return SettleResult::Damaged;
  if (!ListedLeftOut(recNo)) return SettleResult::NotLeftOut;
  if (!LockFile(g_user.userFile, 0)) return SettleResult::Locked;
  if (!LockFile(AliasFile(), 0)) {
    UnlockFile(g_user.userFile);
    return SettleResult::Locked;
  }
  SettleResult result = SettleResult::Done;
  int32_t inTree = 0;
  UserRecord held;
  if (recNo > RecordSlots(g_user.userFile)) {
    result = SettleResult::NotLeftOut;
  } else {
    ReadUser(rec, recNo);
    const std::string problem = rec.Status == 255 ? std::string() : TreeHolder(rec.Name.View(), inTree, held);
    if (!problem.empty()) {
      g_user.userFile.IndexDamage = problem;
      result = SettleResult::Damaged;
    } else if (rec.Status == 255 || inTree == recNo) {
      // A node freed it, or it is in the tree after all.
      ForgetLeftOut(recNo);
      result = SettleResult::NotLeftOut;
    }
  }
  if (result != SettleResult::Done) {
    UnlockFile(AliasFile());
    UnlockFile(g_user.userFile);
  }
  return result;
}

void EndSettle() {
  UnlockFile(AliasFile());
  UnlockFile(g_user.userFile);
}

}  // namespace

SettleResult DeleteLeftOutRecord(int32_t recNo) {
  UserRecord rec;
  const SettleResult begun = BeginSettle(recNo, rec);
  if (begun != SettleResult::Done) return begun;
  const std::string name(rec.Name.View()), alias(rec.Alias.View());
  FreeRecord(g_user.userFile, recNo);
  ForgetLeftOut(recNo);
  // The alias record goes with the account only when it is this name's and
  // no other record of the name carries the alias: otherwise it is theirs.
  if (!alias.empty()) {
    AliasRecord a;
    int32_t aliasNo = 0;
    FindAlias(alias, a, aliasNo);
    if (aliasNo != 0 && a.Name.View() == name && !OtherHolderHasAlias(name, alias, recNo)) DeleteAlias(alias);
  }
  SettleName(name);
  EndSettle();
  return SettleResult::Done;
}

SettleResult RenameLeftOutRecord(int32_t recNo, std::string_view newName, bool& aliasDropped) {
  aliasDropped = false;
  UserRecord rec;
  const SettleResult begun = BeginSettle(recNo, rec);
  if (begun != SettleResult::Done) return begun;
  UserLookup found;
  FindUser(newName, FindByNameThenAlias, found);
  if (found.How != NotFound || !LeftOutHolders(newName, 0).empty() || newName.empty() || newName.size() > 25) {
    EndSettle();
    return SettleResult::NameTaken;
  }
  const std::string oldName(rec.Name.View()), alias(rec.Alias.View());
  if (!alias.empty()) {
    AliasRecord a;
    int32_t aliasNo = 0;
    FindAlias(alias, a, aliasNo);
    if (aliasNo != 0 && a.Name.View() == oldName) {
      if (OtherHolderHasAlias(oldName, alias, recNo)) {
        // The alias stays with the record that keeps the name.
        rec.Alias.SetClean("");
        aliasDropped = true;
      } else {
        a.Name.SetClean(newName);
        WriteRecord(AliasFile(), aliasNo, &a);
      }
    }
  }
  rec.Name.SetClean(newName);
  rec.NameChecksum = ComputeNameChecksum(rec.Name.View());
  int32_t placed = 0;
  TreeInsert(g_user.userFile, &rec, CompareUserNames, recNo, placed);
  ForgetLeftOut(recNo);
  SettleName(oldName);
  EndSettle();
  return placed != 0 ? SettleResult::Done : SettleResult::NameTaken;
}

std::string LeftOutText(const RecordFile& f) {
  if (f.LeftOut.empty()) return "";
  std::string list;
  for (size_t i = 0; i < f.LeftOut.size() && i < 6; ++i) list += (i == 0 ? "" : ", ") + std::to_string(f.LeftOut[i]);
  if (f.LeftOut.size() > 6) list += ", ...";
  return FileBaseName(f) + ": records " + list + " share a name and are out of the tree";
}

namespace {

// The index check of one file under its lock: its damage, and the records
// of the user file left out of its tree for sharing a name. Aliases that
// several records share stay damage: nothing settles them but repair and the
// account editor, and an alias tree that does not know them would take the
// alias a third time.
void NoteIndexCheck(RecordFile& f) {
  TreeIndexCheck c = CheckTreeIndex(f, &f == &g_user.userFile ? offsetof(UserRecord, Name) : 0);
  f.IndexDamage = c.Problem;
  f.LeftOut = std::move(c.LeftOut);
}

}  // namespace

bool CheckIndexes() {
  bool all = true;
  RecordFile* files[2] = {&g_user.userFile, &AliasFile()};
  for (RecordFile* f : files) {
    if (!f->IsOpen) continue;
    if (!LockFile(*f, 0)) {
      all = false;
      continue;
    }
    NoteIndexCheck(*f);
    UnlockFile(*f);
  }
  return all;
}

bool IndexCheckIfFree(bool all) {
  bool done = true;
  for (RecordFile* f : {&g_user.userFile, &AliasFile()}) {
    if (!f->IsOpen) continue;
    if (all) f->IndexCheckPending = true;
    if (!f->IndexCheckPending) continue;
    if (!TryLockFile(*f)) {
      done = false;
      continue;
    }
    NoteIndexCheck(*f);
    f->IndexCheckPending = false;
    UnlockFile(*f);
  }
  return done;
}

std::string IndexDamageText(const RecordFile& f) {
  if (f.IndexDamage.empty()) return "";
  return FileBaseName(f) + " index damaged: " + f.IndexDamage;
}

int32_t UserTreeRoot() { return TreeRoot(g_user.userFile); }
int32_t UserCount() { return TreeCount(g_user.userFile); }
int32_t UserSlotCount() { return RecordSlots(g_user.userFile); }
