// The rules the account pages apply to what the operator typed.
#include <algorithm>
#include <cstring>

#include "account/account_pages.h"
#include "store/text.h"

void NormaliseNetAddress(UserRecord& rec, int16_t defaultZone) {
  if (rec.NetAddress.Empty()) {
    rec.NetAddressSet = 0;
    return;
  }
  std::string text = rec.NetAddress.Str();
  Trim(text);
  uint16_t zone, net, node, point;
  ParseNetAddress(text, zone, net, node, point);
  if (zone == 0 && net == 0 && node == 0 && point == 0) {
    // The address and its flag are one 42-byte block to the BBS.
    std::memset(&rec.NetAddress, 0, sizeof rec.NetAddress);
    rec.NetAddressSet = 0;
    return;
  }
  if (zone == 0) zone = uint16_t(defaultZone);
  rec.NetAddressSet = 1;
  rec.NetAddress.Set(NetAddressText(zone, net, node, point));
}

int16_t TimeLeftAfterLimitChange(int16_t oldLimit, int16_t newLimit, int16_t timeLeft) {
  const int left = int(newLimit) - int(oldLimit) + int(timeLeft);
  return int16_t(std::clamp(left, 0, 32767));
}

namespace {

void AddProtocolChoice(ProtocolChoices& c, std::string name, uint8_t number) {
  Trim(name);
  std::replace(name.begin(), name.end(), '/', ' ');
  if (name.empty() || c.Count >= ProtocolChoiceCapacity) return;
  c.Alternatives += "/" + name;
  c.Numbers[c.Count++] = number;
}

}  // namespace

ProtocolChoices BuildProtocolChoices(const SystemConfig& config) {
  ProtocolChoices c;
  c.Alternatives = "None";
  c.Numbers[c.Count++] = 0;
  // The numbers and names the user list and the profile use: under the old
  // numbering 1..3 are the BBS's own Xmodems and the table starts at 4, so a
  // saved choice names the same protocol to the BBS. An account holds 0..15:
  // a table entry that would need a higher number is not offered.
  for (int n = 1; n <= 15; ++n) AddProtocolChoice(c, DefaultProtocolName(config, uint8_t(n)), uint8_t(n));
  return c;
}

int ProtocolChoiceOf(const ProtocolChoices& choices, uint8_t number) {
  for (int i = 1; i < choices.Count; ++i)
    if (choices.Numbers[i] == number) return i;
  return 0;
}

bool CleanAlias(std::string& alias) {
  Trim(alias);
  if (alias.empty()) return true;
  const char first = alias[0];
  const bool goodStart = (first >= 'A' && first <= 'Z') || (first >= '0' && first <= '9');
  return goodStart && alias.find_first_of("@/") == std::string::npos;
}
