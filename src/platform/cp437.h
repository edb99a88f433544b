// Code page 437: the character set of the PC text screen, and its Unicode
// forms, so that box lines, blocks, arrows and the control-code glyphs show
// in a UTF-8 terminal as they did on the PC.
#pragma once

#include <cstdint>

// The Unicode character that code-page 437 byte `ch` shows. Byte 0 shows as a
// blank; bytes 1-31 and 127 as their PC glyphs (smileys, arrows, the house).
char32_t Cp437ToUnicode(uint8_t ch);
// The code-page 437 byte of a Unicode character, or -1 when the code page has
// no such character. U+0000..U+007F map to themselves.
int UnicodeToCp437(char32_t cp);
// A printable ASCII stand-in for a byte, for terminals that can show
// neither UTF-8 nor line-drawing characters ('+', '-', '|', '#' ...).
char Cp437Ascii(uint8_t ch);

// The line-drawing family of a byte, for terminals that have the alternate
// character set but no UTF-8.
enum class AcsGlyph : uint8_t {
  None, Horizontal, Vertical, UpperLeft, UpperRight, LowerLeft, LowerRight,
  TeeLeft, TeeRight, TeeUp, TeeDown, Cross, Block, Board, Checker, Bullet,
  Diamond, ArrowUp, ArrowDown, ArrowLeft, ArrowRight, Degree, PlusMinus,
  LessEqual, GreaterEqual, Pi, Sterling,
};
AcsGlyph Cp437Acs(uint8_t ch);

#include <string>
#include <string_view>

// One code point (below 0x110000) added to out as UTF-8.
void AppendUtf8(char32_t cp, std::string& out);
// Code-page 437 text as UTF-8, byte by byte through Cp437ToUnicode: control
// bytes come out as their glyphs, so text from a data file can never act as
// a line break or a terminal control in what a command writes.
std::string Cp437TextToUtf8(std::string_view text);
// UTF-8 text back to code-page 437 bytes (the glyphs of control bytes become
// those bytes again). False when the text is not valid UTF-8 or holds a
// character the code page lacks.
bool Utf8TextToCp437(std::string_view text, std::string& out);
