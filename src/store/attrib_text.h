// The text form of attribute sets: the 24 attributes A..X typed and shown as
// letters, ranges such as C-F, or the words ALL and NONE.
//
// A set is handled here as its 32-bit little-endian image: attribute k (A = 1
// .. X = 24) is bit k, which is bit k mod 8 of byte k div 8 in the stored
// four bytes. Bits 0 and 25..31 carry no letter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

constexpr uint32_t AllAttributes = 0x01FFFFFEu;  // bits 1..24

// Parses text into a set, keeping only the attributes in `allowed`. Letters
// outside A..X and other characters are skipped; "ALL" is A-X, "NONE" empty;
// a range runs from the letter after the one before the dash to the letter
// after it, a dash at the end runs to X, a dash at the start from A.
uint32_t TextToAttribBits(std::string_view text, uint32_t allowed);
// The letters of the members in alphabetical order, nothing between them.
std::string AttribBitsToText(uint32_t bits);
// Number of attributes 1..24 in the set.
int AttribCount(uint32_t bits);

uint32_t AttribBitsFromBytes(const uint8_t bytes[4]);
void AttribBitsToBytes(uint32_t bits, uint8_t bytes[4]);
