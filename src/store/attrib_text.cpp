#include "store/attrib_text.h"

uint32_t TextToAttribBits(std::string_view text, uint32_t allowed) {
  std::string t(text);
  if (t == "ALL") t = "A-X";
  else if (t == "NONE") t.clear();

  std::string e;  // the expanded letters
  size_t i = 0;   // 0-based walk position
  while (i < t.size()) {
    const unsigned char c = static_cast<unsigned char>(t[i]);
    if (c != '-') {
      if (c >= 'A' && c <= 'X') e.push_back(char(c));
      ++i;
      continue;
    }
    // A dash ending the text runs the range up to X.
    if (i + 1 == t.size()) t.push_back('X');
    // A leading dash uses the text's length, a value below every letter.
    const int from = (i == 0 ? int(t.size()) : int(static_cast<unsigned char>(t[i - 1]))) + 1;
    const int to = static_cast<unsigned char>(t[i + 1]);
    for (int ch = from; ch <= to; ++ch)
      if (ch >= 'A' && ch <= 'Z') e.push_back(char(ch));
    i += 2;  // the range's end letter is consumed
  }

  uint32_t bits = 0;
  for (char ch : e) {
    const int k = ch - 64;
    if (k >= 1 && k <= 24) bits |= 1u << k;
  }
  return bits & allowed & AllAttributes;
}

std::string AttribBitsToText(uint32_t bits) {
  std::string s;
  for (int k = 1; k <= 24; ++k)
    if (bits & (1u << k)) s.push_back(char(64 + k));
  return s;
}

int AttribCount(uint32_t bits) { return __builtin_popcount(bits & AllAttributes); }

uint32_t AttribBitsFromBytes(const uint8_t b[4]) {
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

void AttribBitsToBytes(uint32_t bits, uint8_t b[4]) {
  for (int i = 0; i < 4; ++i) b[i] = uint8_t(bits >> (8 * i));
}
