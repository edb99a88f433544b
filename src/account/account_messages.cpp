/*
 * Finds a page text by scanning a small table for its number.
 */
#include "account/account_messages.h"

// The literal is in two pieces because a hex escape takes all hex digits after it and would
// swallow "BAD".
const char* const AccountMessageFallback = "\xAD" "BAD STRING!";

namespace {

struct NumberedText {
  int Number;
  const char* Text;
};

// In slash-separated texts the position is the choice's index: On is 1 in "Off/On" but 0 in
// "On/Off".
constexpr NumberedText Messages[] = {
    {214, "Xmodem/Xmodem CRC/Xmodem 1K/Zmodem"},
    {582, "Expert/Intermediate/Novice"},
    {584, "Generic/ProComm/Full"},
    {593, "Off/On"},
    {594, "Please Retype your Password for Verification:"},
    {595, "Verification Failed -- Password NOT changed!"},
    {597, "Prompt/Short/Long"},
    {621, "Suffix/Prefix/None"},
    {637, "Zmodem/Xmodem 1K/Xmodem"},
    {684, "Prompt/Yes/No"},
    {1164, "On/Off"},
    {1173, "Yes/No"},
    {1174, "Normal/Large"},
};

}  // namespace

std::string AccountMessage(int number) {
  for (const NumberedText& m : Messages)
    if (m.Number == number) return m.Text;
  return AccountMessageFallback;
}
