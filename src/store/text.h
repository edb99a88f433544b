// Text and number routines shared by the whole program, and the
// length-prefixed string type of the BBS's record layouts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// A length-prefixed string of at most N characters: a length byte followed
// by N character bytes, N + 1 bytes in all, alignment 1 so that it can sit
// at any offset of a packed record.
//
// Bytes past the length carry no meaning to this program but may to the
// BBS: they are kept exactly as they are on every read-modify-write, and Set
// leaves them alone too. A length byte above N (a damaged record) reads as N.
template <std::size_t N>
struct PString {
  static_assert(N >= 1 && N <= 255);
  uint8_t Len;
  char Chars[N];

  static constexpr std::size_t Capacity = N;

  std::size_t Length() const { return Len > N ? N : Len; }
  bool Empty() const { return Length() == 0; }
  std::string_view View() const { return std::string_view(Chars, Length()); }
  std::string Str() const { return std::string(View()); }
  // Stores text cut to N characters; the bytes past the new length stay as
  // they were.
  void Set(std::string_view text) {
    std::size_t n = text.size() > N ? N : text.size();
    if (n > 0) std::memcpy(Chars, text.data(), n);
    Len = static_cast<uint8_t>(n);
  }
  // Stores text cut to N characters and zeroes the rest: for records built
  // from nothing, where the unused bytes are zero.
  void SetClean(std::string_view text) {
    std::memset(Chars, 0, N);
    Set(text);
  }
};

// Sum of the character codes of the name (at most its first 85), modulo 65536.
uint16_t ComputeNameChecksum(std::string_view name);
// The three-byte password hash of the account record; "" gives 0,0,0.
void HashPassword(std::string_view password, uint8_t hash[3]);

// zone ":" net "/" node, and "." point only when point is not 0.
std::string NetAddressText(uint16_t zone, uint16_t net, uint16_t node, uint16_t point);
// The inverse of NetAddressText; a missing or unreadable part is 0.
void ParseNetAddress(std::string_view text, uint16_t& zone, uint16_t& net,
                     uint16_t& node, uint16_t& point);

void UpperCase(std::string& s);       // a..z become A..Z
void TrimRight(std::string& s);       // trailing blanks
void Trim(std::string& s);            // leading and trailing blanks and tabs
std::string PadRight(std::string_view s, std::size_t width, char ch);
// Every three-way comparison of the program (text, sort orders, tree keys)
// answers with one of these.
constexpr uint8_t CompareLess = 1;
constexpr uint8_t CompareEqual = 2;
constexpr uint8_t CompareGreater = 3;

// Case-blind comparison with bytes taken as signed (128..255 sort first).
uint8_t CompareText(std::string_view a, std::string_view b);

std::string HexText(uint16_t w);      // upper case, no leading zeros, 0 gives "0"
int16_t HexValue(std::string_view s); // meaningful for at most four hex digits

inline int16_t Min(int16_t a, int16_t b) { return a < b ? a : b; }
inline int16_t Max(int16_t a, int16_t b) { return a > b ? a : b; }

// Compare function of SortArray: CompareLess when a sorts before b. ctx is
// the pointer given to SortArray.
using SortCompare = uint8_t (*)(const void* a, const void* b, void* ctx);
// In-place quicksort of count elements of elemSize bytes from base. Not
// stable: callers that need a fixed order break ties in compare.
void SortArray(void* base, uint16_t count, uint16_t elemSize, SortCompare compare,
               void* ctx = nullptr);

// The program-wide monochrome flag (set from the options and the "M"
// switch). IsMonochrome is true when it is set or the screen has no colours.
void SetMonochromeFlag(bool on);
bool MonochromeFlag();
bool IsMonochrome();
// The normal underline cursor (scan lines 12..13 on a monochrome screen, 6..7
// otherwise: the same underline on this system's screens).
void NormalCursor();
