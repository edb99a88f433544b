#include "account/account_write.h"

#include <cstring>

#include "store/alias.h"
#include "store/record_file.h"

WriteBack WriteFreshAccount(int32_t recNo, std::string_view name, bool withAliasFile, ChangeFreshAccount change,
                            void* context, UserRecord* written) {
  if (!LockUserFile(recNo)) return WriteBack::LockRefused;
  // Always the user file first, then the alias file, as every writer of both.
  const bool aliasLocked = withAliasFile && AliasFileIsOpen();
  if (aliasLocked && !LockFile(AliasFile(), 0)) {
    UnlockUserFile(recNo);
    return WriteBack::LockRefused;
  }
  UserRecord fresh;
  ReadUser(fresh, recNo);
  // A node may have deleted the account, and the slot may hold another one
  // by now: such a record is never overwritten with this account's fields.
  WriteBack result = WriteBack::AccountGone;
  if (fresh.Status == 0 && fresh.Name.View() == name) {
    result = change(fresh, context) ? WriteBack::Written : WriteBack::Declined;
    if (result == WriteBack::Written) WriteUser(fresh, recNo);
  }
  if (aliasLocked) UnlockFile(AliasFile());
  UnlockUserFile(recNo);
  if (result == WriteBack::Written && written != nullptr) *written = fresh;
  return result;
}

bool IsFreeAlias(const std::string& alias) {
  if (alias.empty()) return true;
  UserLookup found;
  FindUser(alias, FindByNameThenAlias, found);
  return found.How == NotFound;
}

namespace {

// The alias record of the account's old alias goes only when it is this
// account's, or no account's: a record naming another account is that one's.
void RemoveOldAlias(const UserRecord& account) {
  if (account.Alias.Empty()) return;
  AliasRecord old;
  int32_t oldNo = 0;
  FindAlias(account.Alias.View(), old, oldNo);
  if (oldNo == 0) return;
  UserLookup owner;
  if (old.Name.View() != account.Name.View()) {
    FindUser(old.Name.View(), FindByName, owner);
    if (owner.UserRecNo != 0) return;
  }
  DeleteAlias(account.Alias.View());
}

}  // namespace

AliasChange ChangeAccountAlias(UserRecord& fresh, const std::string& newAlias, std::string& damage) {
  // Both trees are searched and the alias tree changed: a damaged index
  // would take the change half-way.
  for (const RecordFile* f : {&UserFile(), &AliasFile()})
    if (f->IsOpen && !f->IndexDamage.empty()) {
      damage = IndexDamageText(*f);
      return AliasChange::IndexDamaged;
    }
  if (!IsFreeAlias(newAlias)) return AliasChange::Taken;
  if (!newAlias.empty()) {
    AliasRecord rec;
    std::memset(&rec, 0, sizeof rec);
    rec.Name.Set(fresh.Name.View());
    rec.Alias.Set(newAlias);
    int32_t recNo = 0;
    AddAlias(rec, recNo);
    if (recNo == 0) return AliasChange::Taken;
  }
  RemoveOldAlias(fresh);
  fresh.Alias.Set(newAlias);
  return AliasChange::Changed;
}
