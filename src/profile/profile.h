// Profile statistics of the selected users. The list scan feeds them; the
// charts that draw them come later, so for now they count nothing.
#pragma once

#include "store/user.h"

void ResetProfile();
void AddToProfile(const UserRecord& user);
