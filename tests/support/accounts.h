// Building accounts in tests and test drivers: the alias record that names
// an account, added the way the program adds it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "store/alias.h"

// Adds the alias record that gives the account `name` the alias (AddAlias);
// the record number, 0 when it was refused (taken, or the lock refused).
inline int32_t AddAliasFor(const std::string& name, const std::string& alias) {
  AliasRecord a;
  std::memset(&a, 0, sizeof a);
  a.Name.Set(name);
  a.Alias.Set(alias);
  int32_t aliasNo = 0;
  AddAlias(a, aliasNo);
  return aliasNo;
}
