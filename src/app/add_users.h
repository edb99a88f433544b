// New-user registration, the "A" command of the user list: the registration
// form with the BBS's own checks of name, alias and password, and the new
// account added to the user file together with its alias.
#pragma once

#include <string_view>

#include "store/user.h"

// Registers new accounts until the operator stops or gives one up. True when
// at least one account was added (the list must then be rebuilt).
bool AddUsers();

// The registration test of a name or an alias, already trimmed: not empty,
// beginning with a digit or a letter A..Z, without "@" or "/", and neither an
// account's name nor an alias.
bool NameCanBeRegistered(std::string_view text);

// The new account as it is added: the record as the form left it, with its
// name checksum, the validation of preset 1 and the configuration's new-user
// preference defaults.
void CompleteNewAccount(UserRecord& rec);
