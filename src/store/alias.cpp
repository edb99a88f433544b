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

RecordFile gAliasFile;
uint8_t gHeaderBlock[AliasHeaderBlockSize];
bool gExitRoutineAdded = false;

void CloseAliasAtExit(void*) { CloseAliasFile(); }

std::string gProblem;

}  // namespace

uint8_t CompareAliases(const void* key, const void* node) {
  return ComparePStringAt(key, node, offsetof(AliasRecord, Alias));
}

const std::string& AliasFileProblem() { return gProblem; }

bool OpenAliasFile() {
  gProblem.clear();
  if (gAliasFile.IsOpen) return true;
  std::string path = ResolveCaseBlind(DataDirPath() + "ALIAS.HS2");
  InitRecordFile(gAliasFile);
  AssignRecordFile(gAliasFile, path);
  if (!OpenRecordFile(gAliasFile)) {
    // Create it only when there is no such file at all: one that exists but
    // cannot be opened (locked, no permission) must never be replaced.
    if (gAliasFile.Problem != OpenProblem::DosError || TheFiles().TypeOf(path) != PathType::None) {
      gProblem = OpenProblemText(gAliasFile);
      return false;
    }
    InitRecordFile(gAliasFile);
    AssignRecordFile(gAliasFile, path);
    // The nodes open it as they open the user file: it takes that file's
    // owner, group and permission bits.
    const std::string model = UserFileIsOpen() ? UserFile().Path : std::string();
    if (!CreateRecordFile(gAliasFile, 256, AliasHeaderBlockSize, -1, model)) {
      const FileError createError = gAliasFile.OpenError;
      // Another process may have created it just now: use that one.
      InitRecordFile(gAliasFile);
      AssignRecordFile(gAliasFile, path);
      if (!OpenRecordFile(gAliasFile)) {
        // Still no file: what stopped the create is what the operator needs
        // to know (a directory that cannot be written, a full disk).
        gProblem = gAliasFile.OpenError == FileError::NotFound && createError != FileError::None
                       ? "Cannot create " + path + ": " + OpenFailureText(createError) + " (DOS error " +
                             std::to_string(DosErrorCode(createError, true)) + ")."
                       : OpenProblemText(gAliasFile);
        return false;
      }
    }
  }
  std::string problem = CheckTreeFileGeometry(gAliasFile, 12 + sizeof(TreeHeader));
  if (!problem.empty()) {
    CloseRecordFile(gAliasFile);
    gProblem = problem;
    return false;
  }
  std::memset(gHeaderBlock, 0, sizeof gHeaderBlock);
  int64_t blockBytes = gAliasFile.DataOffset - 12;
  if (blockBytes > AliasHeaderBlockSize) blockBytes = AliasHeaderBlockSize;
  ReadBytes(gAliasFile, gHeaderBlock, 12, static_cast<size_t>(blockBytes));
  if (!gExitRoutineAdded) {
    gExitRoutineAdded = true;
    AddExitRoutine(CloseAliasAtExit, nullptr);
  }
  return true;
}

void CloseAliasFile() {
  if (gAliasFile.IsOpen) CloseRecordFile(gAliasFile);
}

bool AliasFileIsOpen() { return gAliasFile.IsOpen; }
RecordFile& AliasFile() { return gAliasFile; }


void FindAlias(std::string_view text, AliasRecord& rec, int32_t& recNo) {
  recNo = 0;
  if (!gAliasFile.IsOpen) return;
  AliasRecord key;
  std::memset(&key, 0, sizeof key);
  key.Alias.Set(text);
  int32_t last, parent;
  uint8_t result;
  TreeSearch(gAliasFile, &key, CompareAliases, last, parent, result);
  if (result == CompareEqual) {
    rec = key;
    recNo = last;
  }
}

void AddAlias(AliasRecord& rec, int32_t& recNo) {
  recNo = 0;
  if (!gAliasFile.IsOpen || !gAliasFile.IndexDamage.empty()) return;
  // The account check walks the name tree: a damaged one cannot tell.
  if (UserFileIsOpen() && !UserFile().IndexDamage.empty()) return;
  // Both locks (user file first, as everywhere) from the account check until
  // the alias is in the tree: otherwise another node could add an account
  // of this name in between, and the name would be both.
  const bool withUsers = UserFileIsOpen();
  if (withUsers && !LockFile(UserFile(), 0)) return;
  if (!LockFile(gAliasFile, 0)) {
    if (withUsers) UnlockFile(UserFile());
    return;
  }
  UserLookup found;
  found.UserRecNo = 0;
  if (withUsers) FindUser(rec.Alias.View(), FindByName, found);
  // An alias may not be an account's name.
  if (found.UserRecNo == 0) TreeInsert(gAliasFile, &rec, CompareAliases, 0, recNo);
  UnlockFile(gAliasFile);
  if (withUsers) UnlockFile(UserFile());
}

bool DeleteAlias(std::string_view text) {
  if (!gAliasFile.IsOpen) return false;
  if (!LockFile(gAliasFile, 0)) return false;
  AliasRecord key;
  std::memset(&key, 0, sizeof key);
  key.Alias.Set(text);
  // Free exactly the record the tree engine unlinked, inside the same lock.
  int32_t removed = TreeDelete(gAliasFile, &key, CompareAliases);
  if (removed != 0) FreeRecord(gAliasFile, removed);
  UnlockFile(gAliasFile);
  return removed != 0;
}
