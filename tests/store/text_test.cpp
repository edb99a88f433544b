// Text and number routines, and the length-prefixed string.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/screen.h"
#include "store/text.h"

namespace {

TEST(TextTest, ChecksumAndPasswordHash) {
  EXPECT_EQ(ComputeNameChecksum(""), 0);
  // The sum of the character codes: 65 + 66 = 131.
  EXPECT_EQ(ComputeNameChecksum("AB"), 131);
  EXPECT_EQ(ComputeNameChecksum(std::string(100, 'A')), 85 * 65);  // only 85 count
  // Bytes count as unsigned: 0xFF adds 255, where a signed char would add -1.
  EXPECT_EQ(ComputeNameChecksum(std::string(85, '\xFF')), 85 * 255);

  // Each character is added to the current hash byte modulo 256, and the position moves on when
  // that sum is even. For "abc" the sums are 97, 195 and 294 - 256 = 38, so the even code of 'b'
  // alone moves nothing.
  struct Case {
    const char* text;
    uint8_t hash[3];
  } cases[] = {
      {"", {0, 0, 0}},
      {"abc", {38, 0, 0}},
      {"b", {98, 0, 0}},       // even: moves on, nothing more added
      {"bb", {98, 98, 0}},
      {"bbbb", {196, 98, 98}}, // wraps from the third byte to the first
  };
  for (const Case& c : cases) {
    // Non-zero start values show that HashPassword clears the bytes itself; the empty text must
    // give zeros.
    uint8_t h[3] = {1, 2, 3};
    HashPassword(c.text, h);
    EXPECT_EQ(std::memcmp(h, c.hash, 3), 0) << c.text << ": " << int(h[0]) << "," << int(h[1]) << "," << int(h[2]);
  }
}

TEST(TextTest, NetAddresses) {
  // A lone number is the net, not the node, and a part that is absent or not a number reads as 0.
  struct Case {
    const char* text;
    uint16_t zone, net, node, point;
  } cases[] = {
      {"1:234/56", 1, 234, 56, 0}, {"234/56.7", 0, 234, 56, 7}, {"56", 0, 56, 0, 0},
      {"x:y/z", 0, 0, 0, 0},       {" 2: 10/ 3.4", 2, 10, 3, 4}, {"", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // The nines prove that all four outputs are written, even for parts the text lacks.
    uint16_t z = 9, n = 9, o = 9, p = 9;
    ParseNetAddress(c.text, z, n, o, p);
    EXPECT_EQ(z, c.zone) << c.text;
    EXPECT_EQ(n, c.net) << c.text;
    EXPECT_EQ(o, c.node) << c.text;
    EXPECT_EQ(p, c.point) << c.text;
  }
  // A point of 0 is left out of the text.
  EXPECT_EQ(NetAddressText(1, 234, 56, 0), "1:234/56");
  EXPECT_EQ(NetAddressText(1, 234, 56, 7), "1:234/56.7");
  EXPECT_EQ(NetAddressText(65535, 0, 0, 0), "65535:0/0");
}

TEST(TextTest, CaseTrimPadAndCompare) {
  // '{' directly follows 'z' in ASCII, so it catches a range check that goes one too far.
  std::string s = "ab Cz{";
  UpperCase(s);
  EXPECT_EQ(s, "AB CZ{");
  s = " \t x y \t ";
  Trim(s);
  EXPECT_EQ(s, "x y");
  s = "x  ";
  TrimRight(s);
  EXPECT_EQ(s, "x");
  EXPECT_EQ(PadRight("ab", 4, '.'), "ab..");
  EXPECT_EQ(PadRight("abcde", 4, '.'), "abcde");

  // Results are 1 for less, 2 for equal and 3 for greater, ignoring case; a prefix sorts before
  // the longer text.
  struct Case {
    const char* a;
    const char* b;
    uint8_t result;
  } cases[] = {
      {"abc", "ABD", 1}, {"ab", "AB", 2}, {"ab", "abc", 1}, {"b", "A", 3}, {"", "", 2},
      {"\x80", "A", 1},  // codes above 127 sort first
  };
  for (const Case& c : cases) EXPECT_EQ(CompareText(c.a, c.b), c.result) << c.a << " / " << c.b;
}

TEST(TextTest, Hex) {
  EXPECT_EQ(HexText(0), "0");
  EXPECT_EQ(HexText(255), "FF");
  EXPECT_EQ(HexText(0xABCD), "ABCD");
  EXPECT_EQ(HexValue("1f"), 31);
  EXPECT_EQ(HexValue(" FF "), 255);
  EXPECT_EQ(HexValue("7FFF"), 32767);
}

// Answers with the same 1, 2, 3 codes as CompareText, the order SortArray works from.
uint8_t CompareInts(const void* a, const void* b, void*) {
  int x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  return x < y ? 1 : x == y ? 2 : 3;
}

TEST(TextTest, SortArraySortsEveryShape) {
  std::vector<std::vector<int>> inputs = {
      {}, {5}, {2, 1}, {1, 2, 3, 4, 5}, {5, 4, 3, 2, 1}, {3, 3, 3, 3}, {1, 3, 2, 3, 1, 2, 3, 1},
  };
  std::vector<int> big;
  // A fixed seed gives the same data on every run; the unsigned arithmetic wraps by definition.
  uint32_t x = 12345;
  for (int i = 0; i < 5000; ++i) {
    x = x * 1103515245u + 12345u;
    // Only values 0 to 299 occur, so 5000 elements hold many duplicates.
    big.push_back(static_cast<int>(x >> 16) % 300);
  }
  inputs.push_back(big);
  std::vector<int> sortedBig(5000);
  for (int i = 0; i < 5000; ++i) sortedBig[i] = i;
  inputs.push_back(sortedBig);
  for (std::vector<int> v : inputs) {
    std::vector<int> expected = v;
    std::sort(expected.begin(), expected.end());
    SortArray(v.data(), static_cast<uint16_t>(v.size()), sizeof(int), CompareInts);
    EXPECT_EQ(v, expected);
  }
}

TEST(TextTest, PStringKeepsBytesPastTheLength) {
  PString<8> s;
  std::memset(&s, 'z', sizeof s);
  s.Len = 200;  // a damaged length byte reads as the capacity
  EXPECT_EQ(s.Length(), 8u);
  EXPECT_EQ(s.Str(), "zzzzzzzz");
  s.Set("abcdefghijk");
  EXPECT_EQ(s.Str(), "abcdefgh");
  s.Set("ab");
  EXPECT_EQ(s.Str(), "ab");
  EXPECT_EQ(std::string(s.Chars, 8), "abcdefgh");  // the old bytes stay
  s.SetClean("x");
  // The explicit length 8 is needed because a plain C string would end at the first zero.
  EXPECT_EQ(std::string(s.Chars, 8), std::string("x\0\0\0\0\0\0\0", 8));
  // One length byte plus 25 characters, without padding.
  static_assert(sizeof(PString<25>) == 26);
}

TEST(TextTest, MonochromeAndTheNormalCursor) {
  FakeScreen screen;
  InstallScreen(&screen);
  screen.SetHasColour(true);
  SetMonochromeFlag(false);
  EXPECT_FALSE(IsMonochrome());
  SetMonochromeFlag(true);
  EXPECT_TRUE(IsMonochrome());
  SetMonochromeFlag(false);
  screen.SetHasColour(false);
  EXPECT_TRUE(IsMonochrome());
  // Starts from another shape, so that the check sees NormalCursor make the change.
  screen.SetCursorShape(CursorShape::Block);
  NormalCursor();
  EXPECT_EQ(screen.GetCursorShape(), CursorShape::Normal);
  // The screen is a local object, so it must be uninstalled before it goes out of scope.
  InstallScreen(nullptr);
}

}  // namespace
