#include "profile/profile.h"

void ResetProfile() {}

void AddToProfile(const UserRecord&) {}
