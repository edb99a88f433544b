/*
 * Checks the conversion of attribute letters A to X between text, a 32-bit mask and four bytes;
 * the parse cases read their result back through AttribBitsToText, so they depend on both
 * directions.
 */
#include "store/attrib_text.h"

#include <gtest/gtest.h>

namespace {

uint32_t Set(std::string_view letters) {
  uint32_t b = 0;
  // 'A' (65) gives bit 1 and 'X' (88) bit 24; a character below '@' would make the shift count
  // negative, which is undefined.
  for (char c : letters) b |= 1u << (c - 64);
  return b;
}

TEST(AttribText, Parse) {
  struct Case {
    const char* text;
    const char* letters;
  } cases[] = {
      {"ALL", "ABCDEFGHIJKLMNOPQRSTUVWX"},
      {"NONE", ""},
      {"", ""},
      {"ACF", "ACF"},
      {"C-F", "CDEF"},
      {"C-FX", "CDEFX"},
      {"W-", "WX"},
      {"-B", "AB"},
      {"-", "ABCDEFGHIJKLMNOPQRSTUVWX"},
      {"F-C", "F"},
      {"a-c", ""},
      {"A,B", "AB"},
      {"Y", ""},
      {"X-Z", "X"},
      {"ALLX", "ALX"},       // only the exact word counts
      {" NONE", "ENO"},
      {"A-C-E", "ABCDE"},    // a second dash starts after the first range's end
  };
  // Letters come back in alphabetical order and once each, so " NONE" gives "ENO".
  for (const Case& c : cases)
    EXPECT_EQ(AttribBitsToText(TextToAttribBits(c.text, AllAttributes)), c.letters) << c.text;
}

TEST(AttribText, AllowedSetLimitsTheResult) {
  EXPECT_EQ(TextToAttribBits("ALL", Set("BD")), Set("BD"));
  EXPECT_EQ(TextToAttribBits("A-C", Set("C")), Set("C"));
}

TEST(AttribText, WriteAndBytes) {
  EXPECT_EQ(AttribBitsToText(Set("ACX")), "ACX");
  EXPECT_EQ(AttribBitsToText(0), "");
  EXPECT_EQ(AttribBitsToText(0xFFFFFFFFu), "ABCDEFGHIJKLMNOPQRSTUVWX");
  // A is bit 1 of byte 0, H bit 0 of byte 1, X bit 0 of byte 3.
  uint8_t b[4];
  AttribBitsToBytes(Set("AHX"), b);
  EXPECT_EQ(b[0], 0x02);
  EXPECT_EQ(b[1], 0x01);
  EXPECT_EQ(b[2], 0x00);
  EXPECT_EQ(b[3], 0x01);
  EXPECT_EQ(AttribBitsFromBytes(b), Set("AHX"));
  // Bits 0 and 30 stand for no letter, so only A, B, C and X are counted.
  EXPECT_EQ(AttribCount(Set("ABCX") | 1u | (1u << 30)), 4);
}

}  // namespace
