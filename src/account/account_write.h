// The write-back of one account: the user file locked (and the alias file
// after it, when the change reaches the alias tree), the account read afresh,
// changed and written, and the locks let go. The account pages and the
// commands without the screen both write this way, so a change made by a
// node between the look-up and the lock survives every one of them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "store/user.h"

// How a write-back ended.
enum class WriteBack {
  Written,
  LockRefused,   // nothing written; the record-file layer has reported it
  AccountGone,   // the record is free or another account's: nothing written
  Declined,      // the change looked at the fresh copy and wrote nothing
};

// The change to the fresh copy; false writes nothing (Declined).
using ChangeFreshAccount = bool (*)(UserRecord& fresh, void* context);

// Locks the user file (and with withAliasFile the alias file, always after
// it), reads record recNo, and unless it is free or holds another name than
// `name`, lets `change` change it and writes it back. `written` (when not
// null) then holds the account as written. Nothing is shown: the caller tells
// the operator.
WriteBack WriteFreshAccount(int32_t recNo, std::string_view name, bool withAliasFile, ChangeFreshAccount change,
                            void* context, UserRecord* written);

// How an alias change under both locks ended.
enum class AliasChange {
  Changed,        // the alias file and fresh.Alias hold the new alias
  Taken,          // the alias is a name or an alias by now: nothing changed
  IndexDamaged,   // a tree is known to be damaged: nothing changed
};
// Gives the account in `fresh` the alias newAlias (checked and trimmed, ""
// for none), in the alias tree and in the record, checking it once more
// first: a node may have taken it since it was checked. The old alias record
// goes only when it is this account's, or no account's. REQUIRES: both
// files locked, user file first. With IndexDamaged, damage names the file.
AliasChange ChangeAccountAlias(UserRecord& fresh, const std::string& newAlias, std::string& damage);

// The alias is neither an account's name nor an alias ("" always is).
bool IsFreeAlias(const std::string& alias);
