// The texts of the account pages, by the message numbers the BBS uses for
// them, so that the pages read the same words the BBS shows its callers.
#pragma once

#include <string>

// The text of a message number a page asks for that is not in the table:
// 0xAD and "BAD STRING!". The Info page also uses it as the Password field's
// placeholder: its first character cannot be typed into an upper-case field,
// so any other content of the field is a password the operator typed.
extern const char* const AccountMessageFallback;

// The text of message `number`, or the fallback.
std::string AccountMessage(int number);
