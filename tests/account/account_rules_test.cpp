// The rules of the account pages, on records and configurations built here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "account/account_messages.h"
#include "account/account_pages.h"
#include "widgets/form.h"

namespace {

TEST(AccountMessage, KnownNumbersAndTheFallback) {
  EXPECT_EQ(AccountMessage(214), "Xmodem/Xmodem CRC/Xmodem 1K/Zmodem");
  EXPECT_EQ(AccountMessage(595), "Verification Failed -- Password NOT changed!");
  EXPECT_EQ(AccountMessage(1174), "Normal/Large");
  for (int unknown : {0, -1, 213, 596, 1175, 65535}) {
    EXPECT_EQ(AccountMessage(unknown), "\xAD" "BAD STRING!") << unknown;
    EXPECT_EQ(AccountMessage(unknown).size(), 12u);
  }
}

TEST(NetAddress, NormalisedAsTheBbsKeepsIt) {
  struct Case {
    const char* typed;
    const char* stored;
    uint8_t set;
  } cases[] = {
      {"2:250/10", "2:250/10", 1},     {"250/10", "7:250/10", 1},  {"2:250/10.0", "2:250/10", 1},
      {" 2:250/10.5\t", "2:250/10.5", 1}, {"0:0/0", "", 0},        {"x:y/z", "", 0},
      {"", "", 0},
  };
  for (const Case& c : cases) {
    UserRecord rec;
    std::memset(&rec, 0x5A, sizeof rec);
    rec.NetAddress.Set(c.typed);
    rec.NetAddressSet = 1;
    NormaliseNetAddress(rec, 7);
    EXPECT_EQ(rec.NetAddress.Str(), c.stored) << c.typed;
    EXPECT_EQ(rec.NetAddressSet, c.set) << c.typed;
    // A cleared address clears its whole block; an empty entry touches only the flag.
    if (c.set == 0 && *c.typed != 0) {
      uint8_t zero[41] = {};
      EXPECT_EQ(std::memcmp(&rec.NetAddress, zero, sizeof zero), 0) << c.typed;
    }
    EXPECT_EQ(rec.InternalProtocol, 0x5A) << c.typed;
  }
}

TEST(TimeLeft, MovesWithTheDailyLimitAndNeverBelowZero) {
  EXPECT_EQ(TimeLeftAfterLimitChange(60, 90, 20), 50);
  EXPECT_EQ(TimeLeftAfterLimitChange(90, 30, 20), 0);
  EXPECT_EQ(TimeLeftAfterLimitChange(5, 1440, 32000), 32767);
}

SystemConfig ConfigWith(uint8_t numbering, std::initializer_list<const char*> names) {
  static SystemConfig c;
  std::memset(&c, 0, sizeof c);
  c.ProtocolNumbering = numbering;
  int k = 1;
  for (const char* n : names) c.Protocols[k++ - 1].Name.Set(n);
  return c;
}

TEST(ProtocolChoices, NamedEntriesOnlyWithTheNumbersTheBbsReads) {
  // Entry 2 has no name, entry 3 only blanks; a "/" would split the name.
  const SystemConfig current = ConfigWith(1, {"Zmodem", "", " \t ", " Ymodem/G "});
  ProtocolChoices c = BuildProtocolChoices(current);
  EXPECT_EQ(c.Alternatives, "None/Zmodem/Ymodem G");
  ASSERT_EQ(c.Count, 3);
  EXPECT_EQ(c.Numbers[1], 1);
  EXPECT_EQ(c.Numbers[2], 4);
  EXPECT_EQ(ProtocolChoiceOf(c, 4), 2);
  EXPECT_EQ(ProtocolChoiceOf(c, 3), 0);  // unnamed: shown as None
  EXPECT_EQ(ProtocolChoiceOf(c, 0), 0);

  const SystemConfig old = ConfigWith(0, {"Zmodem", "", " \t ", " Ymodem/G "});
  c = BuildProtocolChoices(old);
  EXPECT_EQ(c.Alternatives, "None/Xmodem/Xmodem CRC/Xmodem 1K/Zmodem/Ymodem G");
  ASSERT_EQ(c.Count, 6);
  const uint8_t numbers[] = {0, 1, 2, 3, 4, 7};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(c.Numbers[i], numbers[i]) << i;
}

// The page offers what the list shows and the profile counts: number n is
// offered exactly when the list names it, under that name, and only numbers
// an account can hold (0..15). Under the old numbering table entries 13..15
// would need 16..18, which the profile never counts.
TEST(ProtocolChoices, TheNumbersAndNamesOfTheListForAFullTable) {
  for (uint8_t numbering : {uint8_t(0), uint8_t(1)}) {
    SystemConfig c{};
    for (int k = 1; k <= 15; ++k) c.Protocols[k - 1].Name.Set("P/" + std::to_string(k));
    c.ProtocolNumbering = numbering;
    const ProtocolChoices choices = BuildProtocolChoices(c);
    ASSERT_EQ(choices.Count, 16) << int(numbering);
    for (int i = 1; i < choices.Count; ++i) {
      const uint8_t n = choices.Numbers[i];
      EXPECT_EQ(n, i) << int(numbering);
      std::string listed = DefaultProtocolName(c, n);
      std::replace(listed.begin(), listed.end(), '/', ' ');
      EXPECT_EQ(ChoiceText(choices.Alternatives, i), listed) << int(numbering) << " " << i;
    }
  }
}

TEST(CleanAlias, TrimsAndRefusesWhatCannotBeAKey) {
  struct Case {
    const char* typed;
    bool ok;
    const char* clean;
  } cases[] = {
      {"BOB", true, "BOB"}, {"  BOB\t", true, "BOB"}, {"", true, ""},   {"   ", true, ""},
      {"7OF9", true, "7OF9"}, {"-BOB", false, ""},    {"BOB@HOME", false, ""}, {"A/B", false, ""},
  };
  for (const Case& c : cases) {
    std::string alias = c.typed;
    EXPECT_EQ(CleanAlias(alias), c.ok) << c.typed;
    if (c.ok) {
      EXPECT_EQ(alias, c.clean) << c.typed;
    }
  }
}

}  // namespace
