// Edit User: the screen of one account, with a menu bar over its five pages
// and the Validate page, opened by Enter on the user list.
#pragma once

// Edits the account at list position `position`. The configuration names the
// account's record as the one being edited for as long as the screen is up,
// and afterwards what it named before; the list entry is read afresh the
// next time it is shown. False when nothing was shown (a position past the
// end of the list).
bool EditUserCommand(int position);

// The Validate page: the preset pick list for CurrentUser(), starting on the
// preset it matches; a chosen preset is applied to the account in the user
// file at once, and the list comes back until Escape.
void ValidatePage();
