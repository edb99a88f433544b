// Code page 437 and its Unicode forms.
#include "platform/cp437.h"

#include <cstddef>
#include <string>

namespace {

// What each byte shows on the PC screen. Bytes 1-31 and 127 are the glyphs
// the video card draws for them (not control functions); byte 0 is a blank.
constexpr char32_t kUnicode[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Characters that are not in the table but that a terminal sends for a glyph
// the code page does have (the Greek letters the code page draws with
// look-alikes, the no-break space).
struct Alias {
  // A character as Utf8TextToCp437 may decode it; none of the values here occurs in kUnicode.
  char32_t Unicode;
  uint8_t Byte;
};
// These work one way only: U+03B2 becomes byte E1, but E1 goes back out as U+00DF, the character
// in kUnicode.
constexpr Alias kAliases[] = {
    {0x03B2, 0xE1},  // beta shown by sharp s
    {0x03BC, 0xE6},  // mu shown by micro sign
    {0x2126, 0xEA},  // ohm sign shown by Omega
    {0x2205, 0xED},  // empty set shown by phi
    {0x2208, 0xEE},  // element of shown by epsilon
    {0x2300, 0xED},  // diameter sign
    {0x220A, 0xEE},
    {0x2211, 0xE4},  // n-ary sum shown by Sigma
    {0x00F0, 0xEB},  // eth shown by delta
};

}  // namespace

// The table has 256 entries, so every value of the byte is a valid index.
char32_t Cp437ToUnicode(uint8_t ch) { return kUnicode[ch]; }

// Tries the exact table first and the look-alikes last, so an alias can never override a character
// the code page really has.
int UnicodeToCp437(char32_t cp) {
  // ASCII is its own byte, control codes included. So U+0007 and the bullet U+2022 both give byte
  // 07.
  if (cp < 0x80) return static_cast<int>(cp);
  // The upper half is searched by value: U+2502 matches at B3, so the result is 179.
  for (int b = 0x80; b < 256; ++b)
    if (kUnicode[b] == cp) return b;
  // Starts at 1 because byte 0 shows as a space, and U+0020 has already been answered with 20.
  for (int b = 1; b < 0x20; ++b)
    if (kUnicode[b] == cp) return b;
  // Neither loop reaches 7F, so its house glyph U+2302 needs this test of its own.
  if (cp == kUnicode[0x7F]) return 0x7F;
  for (const Alias& a : kAliases)
    if (a.Unicode == cp) return a.Byte;
  // Outside the byte range, so a caller can tell it from byte 0, which is a valid answer for
  // U+0000.
  return -1;
}

// Single, double and mixed box lines fall into one family: the corners DA, C9, D5 and D6 are all
// UpperLeft. Cp437Ascii builds on these groups, so moving a byte to another family changes its
// ASCII form too.
AcsGlyph Cp437Acs(uint8_t ch) {
  switch (ch) {
    case 0xB3: case 0xBA: return AcsGlyph::Vertical;
    case 0xC4: case 0xCD: return AcsGlyph::Horizontal;
    case 0xDA: case 0xC9: case 0xD5: case 0xD6: return AcsGlyph::UpperLeft;
    case 0xBF: case 0xBB: case 0xB8: case 0xB7: return AcsGlyph::UpperRight;
    case 0xC0: case 0xC8: case 0xD4: case 0xD3: return AcsGlyph::LowerLeft;
    case 0xD9: case 0xBC: case 0xBE: case 0xBD: return AcsGlyph::LowerRight;
    case 0xC3: case 0xCC: case 0xC6: case 0xC7: return AcsGlyph::TeeLeft;
    case 0xB4: case 0xB9: case 0xB5: case 0xB6: return AcsGlyph::TeeRight;
    case 0xC1: case 0xCA: case 0xCF: case 0xD0: return AcsGlyph::TeeUp;
    case 0xC2: case 0xCB: case 0xD1: case 0xD2: return AcsGlyph::TeeDown;
    case 0xC5: case 0xCE: case 0xD7: case 0xD8: return AcsGlyph::Cross;
    // Half blocks and the small square FE count as full blocks here; the shades B0 to B2 have
    // families of their own.
    case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF: case 0xFE: return AcsGlyph::Block;
    case 0xB0: return AcsGlyph::Board;
    case 0xB1: case 0xB2: return AcsGlyph::Checker;
    case 0x07: case 0xF9: case 0xFA: return AcsGlyph::Bullet;
    case 0x04: return AcsGlyph::Diamond;
    case 0x18: case 0x1E: return AcsGlyph::ArrowUp;
    case 0x19: case 0x1F: return AcsGlyph::ArrowDown;
    case 0x1B: case 0x11: return AcsGlyph::ArrowLeft;
    case 0x1A: case 0x10: return AcsGlyph::ArrowRight;
    case 0xF8: return AcsGlyph::Degree;
    case 0xF1: return AcsGlyph::PlusMinus;
    case 0xF3: return AcsGlyph::LessEqual;
    case 0xF2: return AcsGlyph::GreaterEqual;
    case 0xE3: return AcsGlyph::Pi;
    case 0x9C: return AcsGlyph::Sterling;
    // Letters, plain ASCII and the remaining symbols have no family; Cp437Ascii goes on to its
    // letter table for them.
    default: return AcsGlyph::None;
  }
}

char Cp437Ascii(uint8_t ch) {
  // Box lines and blocks by shape; letters with accents lose them.
  if (ch >= 0x20 && ch < 0x7F) return static_cast<char>(ch);
  // Runs before the letter table, so the pound sign 9C is answered here although it lies within
  // the letters' range.
  switch (Cp437Acs(ch)) {
    case AcsGlyph::Vertical: return '|';
    // Only the pure double line CD keeps its look as '='; double verticals and corners become the
    // same '|' and '+' as single ones.
    case AcsGlyph::Horizontal: return ch == 0xCD ? '=' : '-';
    case AcsGlyph::UpperLeft: case AcsGlyph::UpperRight: case AcsGlyph::LowerLeft:
    case AcsGlyph::LowerRight: case AcsGlyph::TeeLeft: case AcsGlyph::TeeRight:
    case AcsGlyph::TeeUp: case AcsGlyph::TeeDown: case AcsGlyph::Cross: return '+';
    case AcsGlyph::Block: case AcsGlyph::Board: case AcsGlyph::Checker: return '#';
    case AcsGlyph::Bullet: return 'o';
    case AcsGlyph::Diamond: return '*';
    case AcsGlyph::ArrowUp: return '^';
    case AcsGlyph::ArrowDown: return 'v';
    case AcsGlyph::ArrowLeft: return '<';
    case AcsGlyph::ArrowRight: return '>';
    case AcsGlyph::Degree: return 'o';
    case AcsGlyph::PlusMinus: return '+';
    case AcsGlyph::LessEqual: return '<';
    case AcsGlyph::GreaterEqual: return '>';
    case AcsGlyph::Pi: return 'n';
    case AcsGlyph::Sterling: return 'L';
    case AcsGlyph::None: break;
  }
  // kLetters holds 38 characters, one for each byte from 80 to A5, so the index stays inside it.
  // Byte 82 (e acute) takes index 2, 'e'. Changing the range means changing the string with it.
  if (ch >= 0x80 && ch <= 0xA5) {
    static const char kLetters[] = "CueaaaaceeeiiiAAEaAooouuyOUcLYPfaiounN";
    return kLetters[ch - 0x80];
  }
  // Byte 0 and the no-break space FF both look empty on the screen.
  if (ch == 0 || ch == 0xFF) return ' ';
  return '?';
}

void AppendUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

std::string Cp437TextToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char ch : text) AppendUtf8(Cp437ToUnicode(ch), out);
  return out;
}

bool Utf8TextToCp437(std::string_view text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + size_t(extra) + 1 > text.size()) return false;
    char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      const unsigned char c = static_cast<unsigned char>(text[i + size_t(k)]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    i += size_t(extra) + 1;
    // Only the shortest form of a character is UTF-8: C1 81 is no "A" and
    // C0 80 no NUL, so a name check can never be passed by a longer
    // spelling. Surrogates and code points past U+10FFFF are not characters.
    static constexpr char32_t kShortest[4] = {0, 0x80, 0x800, 0x10000};
    if (cp < kShortest[extra] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
    const int byte = UnicodeToCp437(cp);
    if (byte < 0) return false;
    out += char(byte);
  }
  return true;
}
