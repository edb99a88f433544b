// The alias file: find, add and delete aliases in the alias tree.
#include "store/alias.h"

#include <cstring>

#include "platform/exit_chain.h"
#include "platform/files.h"
#include "store/config.h"
#include "store/paths.h"
#include "store/record_file.h"
#include "store/tree.h"
#include "store/user.h"

namespace {

// What the alias file unit keeps: the open file, its header block, and the
// problem of the last open.
struct AliasState {
  RecordFile aliasFile;
  uint8_t headerBlock[AliasHeaderBlockSize];
  bool exitRoutineAdded = false;
  std::string problem;
};
AliasState g_alias;

void CloseAliasAtExit(void*) { CloseAliasFile(); }


}  // namespace

uint8_t CompareAliases(const void* key, const void* node) {
  return ComparePStringAt(key, node, offsetof(AliasRecord, Alias));
}

const std::string& AliasFileProblem() { return g_alias.problem; }

bool OpenAliasFile() {
  g_alias.problem.clear();
  if (g_alias.aliasFile.IsOpen) return true;
  std::string path = ResolveCaseBlind(DataDirPath() + "ALIAS.HS2");
  InitRecordFile(g_alias.aliasFile);
  AssignRecordFile(g_alias.aliasFile, path);
  if (!OpenRecordFile(g_alias.aliasFile)) {
    // Create it only when there is no such file at all: one that exists but
    // cannot be opened (locked, no permission) must never be replaced.
    if (g_alias.aliasFile.Problem != OpenProblem::DosError || TheFiles().TypeOf(path) != PathType::None) {
      g_alias.problem = OpenProblemText(g_alias.aliasFile);
      return false;
    }
    InitRecordFile(g_alias.aliasFile);
    AssignRecordFile(g_alias.aliasFile, path);
    // The nodes open it as they open the user file: it takes that file's
    // owner, group and permission bits.
    const std::string model = UserFileIsOpen() ? UserFile().Path : std::string();
    if (!CreateRecordFile(g_alias.aliasFile, 256, AliasHeaderBlockSize, -1, model)) {
      const FileError createError = g_alias.aliasFile.OpenError;
      // Another process may have created it just now: use that one.
      InitRecordFile(g_alias.aliasFile);
      AssignRecordFile(g_alias.aliasFile, path);
      if (!OpenRecordFile(g_alias.aliasFile)) {
        // Still no file: what stopped the create is what the operator needs
        // to know (a directory that cannot be written, a full disk).
        g_alias.problem = g_alias.aliasFile.OpenError == FileError::NotFound && createError != FileError::None
                       ? "Cannot create " + path + ": " + OpenFailureText(createError) + " (DOS error " +
                             std::to_string(DosErrorCode(createError, true)) + ")."
                       : OpenProblemText(g_alias.aliasFile);
        return false;
      }
    }
  }
  std::string problem = CheckTreeFileGeometry(g_alias.aliasFile, 12 + sizeof(TreeHeader));
  if (!problem.empty()) {
    CloseRecordFile(g_alias.aliasFile);
    g_alias.problem = problem;
    return false;
  }
  std::memset(g_alias.headerBlock, 0, sizeof g_alias.headerBlock);
  int64_t blockBytes = g_alias.aliasFile.DataOffset - 12;
  if (blockBytes > AliasHeaderBlockSize) blockBytes = AliasHeaderBlockSize;
  ReadBytes(g_alias.aliasFile, g_alias.headerBlock, 12, static_cast<size_t>(blockBytes));
  if (!g_alias.exitRoutineAdded) {
    g_alias.exitRoutineAdded = true;
    AddExitRoutine(CloseAliasAtExit, nullptr);
  }
  return true;
}

void CloseAliasFile() {
  if (g_alias.aliasFile.IsOpen) CloseRecordFile(g_alias.aliasFile);
}

bool AliasFileIsOpen() { return g_alias.aliasFile.IsOpen; }
RecordFile& AliasFile() { return g_alias.aliasFile; }


void FindAlias(std::string_view text, AliasRecord& rec, int32_t& recNo) {
  recNo = 0;
  if (!g_alias.aliasFile.IsOpen) return;
  AliasRecord key;
  std::memset(&key, 0, sizeof key);
  key.Alias.Set(text);
  int32_t last, parent;
  uint8_t result;
  TreeSearch(g_alias.aliasFile, &key, CompareAliases, last, parent, result);
  if (result == CompareEqual) {
    rec = key;
    recNo = last;
  }
}

void AddAlias(AliasRecord& rec, int32_t& recNo) {
  recNo = 0;
  if (!g_alias.aliasFile.IsOpen || !g_alias.aliasFile.IndexDamage.empty()) return;
  // The account check walks the name tree: a damaged one cannot tell.
  if (UserFileIsOpen() && !UserFile().IndexDamage.empty()) return;
  // Both locks (user file first, as everywhere) from the account check until
  // the alias is in the tree: otherwise another node could add an account
  // of this name in between, and the name would be both.
  const bool withUsers = UserFileIsOpen();
  if (withUsers && !LockFile(UserFile(), 0)) return;
  if (!LockFile(g_alias.aliasFile, 0)) {
    if (withUsers) UnlockFile(UserFile());
    return;
  }
  UserLookup found;
  found.UserRecNo = 0;
  if (withUsers) FindUser(rec.Alias.View(), FindByName, found);
  // An alias may not be an account's name, nor the name of a record left
  // out of the name tree for sharing it.
  if (found.UserRecNo == 0 && !(withUsers && NameHeldOutsideTree(rec.Alias.View())))
    TreeInsert(g_alias.aliasFile, &rec, CompareAliases, 0, recNo);
  UnlockFile(g_alias.aliasFile);
  if (withUsers) UnlockFile(UserFile());
}

bool DeleteAlias(std::string_view text) {
  if (!g_alias.aliasFile.IsOpen) return false;
  if (!LockFile(g_alias.aliasFile, 0)) return false;
  AliasRecord key;
  std::memset(&key, 0, sizeof key);
  key.Alias.Set(text);
  // Free exactly the record the tree engine unlinked, inside the same lock.
  int32_t removed = TreeDelete(g_alias.aliasFile, &key, CompareAliases);
  if (removed != 0) FreeRecord(g_alias.aliasFile, removed);
  UnlockFile(g_alias.aliasFile);
  return removed != 0;
}
