// Code page 437 glyphs: the screen shows what the PC showed, and what the
// terminal sends comes back as the same byte.
#include <gtest/gtest.h>

#include "platform/cp437.h"

namespace {

// Samples from each region of the page. Byte 0x00 shows as a plain space, while 0xFF is a no-break
// space and so stays distinct from 0x20.
TEST(Cp437, GlyphsAsUnicode) {
  struct Glyph {
    uint8_t byte;
    char32_t unicode;
  };
  const Glyph glyphs[] = {
      {0x00, U' '},      {0x01, U'\u263A'}, {0x07, U'\u2022'}, {0x10, U'\u25BA'}, {0x18, U'\u2191'},
      {0x19, U'\u2193'}, {0x1A, U'\u2192'}, {0x1B, U'\u2190'}, {'A', U'A'},       {0x7F, U'\u2302'},
      {0x82, U'\u00E9'}, {0x9C, U'\u00A3'}, {0xB0, U'\u2591'}, {0xB3, U'\u2502'}, {0xBA, U'\u2551'},
      {0xC4, U'\u2500'}, {0xC9, U'\u2554'}, {0xCD, U'\u2550'}, {0xDA, U'\u250C'}, {0xDB, U'\u2588'},
      {0xE1, U'\u00DF'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
  };
  for (const Glyph& g : glyphs) EXPECT_EQ(Cp437ToUnicode(g.byte), g.unicode) << int(g.byte);
}

TEST(Cp437, EveryByteComesBackFromItsGlyph) {
  // Starts at 1 because byte 0 shares its glyph with 0x20 and cannot come back as itself.
  for (int b = 1; b < 256; ++b) EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(b))), b) << b;
  EXPECT_EQ(UnicodeToCp437(U'\u20AC'), -1) << "euro sign";
  EXPECT_EQ(UnicodeToCp437(U'\u00F8'), -1);
  // The reverse mapping accepts more than the forward one yields: 0xE1 is shown as sharp s, but
  // both that and beta lead back to 0xE1.
  EXPECT_EQ(UnicodeToCp437(U'\u03B2'), 0xE1) << "beta typed for the sharp s glyph";
}

TEST(Cp437, FallbacksWithoutUnicode) {
  EXPECT_EQ(Cp437Acs(0xC9), AcsGlyph::UpperLeft);
  EXPECT_EQ(Cp437Acs(0xCD), AcsGlyph::Horizontal);
  EXPECT_EQ(Cp437Acs(0xCE), AcsGlyph::Cross);
  EXPECT_EQ(Cp437Acs('A'), AcsGlyph::None);
  const std::pair<uint8_t, char> ascii[] = {{0xC9, '+'}, {0xCD, '='}, {0xC4, '-'}, {0xB3, '|'}, {0xDB, '#'},
                                            {0x18, '^'}, {0x82, 'e'}, {0x00, ' '}, {'x', 'x'}, {0xE3, 'n'}};
  for (auto [b, c] : ascii) EXPECT_EQ(Cp437Ascii(b), c) << int(b);
  for (int b = 0; b < 256; ++b) {
    char c = Cp437Ascii(static_cast<uint8_t>(b));
    EXPECT_TRUE(c >= 0x20 && c < 0x7F) << b;
  }
}

}  // namespace
