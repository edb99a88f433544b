// The account editor: the Info, Preferences, Access, Stats and Qwkmail pages
// of the account in CurrentUser(), whose record number the configuration holds
// while it is edited. Each page is a form drawn from the cursor row; when it
// ends, the fields the operator changed are written onto the account as it
// is in the user file then, under the lock, which is never held while the
// operator types. Problems are reported on the screen only.
#pragma once

#include <cstdint>
#include <string>

#include "store/config.h"
#include "store/user.h"

void EditInfoPage();
void EditPreferencesPage();
void EditAccessPage();
void EditStatsPage();
void EditQwkPage();

// ---- the pages' rules, exposed for tests -----------------------------------

// The Netmail Address as the BBS keeps it: empty clears NetAddressSet; an
// entry whose four numbers are all 0 clears the address and the flag (all 42
// bytes); otherwise a zone of 0 becomes defaultZone, the text is rebuilt
// ("." and the point only when the point is not 0) and NetAddressSet is 1.
void NormaliseNetAddress(UserRecord& rec, int16_t defaultZone);

// Time Left Today after the Daily Time Limit went from oldLimit to newLimit:
// it moves by the same amount, and never below 0.
int16_t TimeLeftAfterLimitChange(int16_t oldLimit, int16_t newLimit, int16_t timeLeft);

// The Default Protocol alternatives: "None", then every DefaultProtocol
// number 1..15 that names a protocol, under the name the user list gives it
// (DefaultProtocolName; blanks and tabs trimmed, "/" made a blank, as "/"
// separates the alternatives), and the number each alternative stands for.
// Under the old protocol numbering 1..3 are Xmodem, Xmodem CRC and Xmodem 1K
// and table entry k is number k + 3, up to entry 12.
constexpr int ProtocolChoiceCapacity = 16;
struct ProtocolChoices {
  std::string Alternatives;
  int Count = 0;                                 // alternatives, "None" included
  uint8_t Numbers[ProtocolChoiceCapacity] = {};  // alternative -> DefaultProtocol
};
ProtocolChoices BuildProtocolChoices(const SystemConfig& config);
// The alternative showing `number`; 0 ("None") when no alternative does.
int ProtocolChoiceOf(const ProtocolChoices& choices, uint8_t number);

// An alias as it may enter the alias tree: blanks and tabs trimmed, then
// empty (no alias), or beginning with a letter A..Z or a digit and holding
// neither "@" nor "/". False when it may not.
bool CleanAlias(std::string& alias);
