// Terminal input decoding: raw bytes from the terminal become PC key pairs
// and mouse reports.
//
// The parser is a pure function of the bytes and of the time that passes
// between them: Add() feeds one byte, Timeout() says how long the input has
// been quiet. Nothing here reads a file or a clock, so every case is tested
// byte by byte.
//
// Understood: the xterm/VT forms CSI (Esc [) and SS3 (Esc O) of the cursor,
// editing and function keys, with the xterm modifier parameter (;2 Shift,
// ;3 Alt, ;5 Ctrl ...), the rxvt and Linux console variants, Esc followed by
// a key as Alt, 8-bit Meta bytes that cannot be UTF-8, UTF-8 characters (as
// code-page 437 bytes), SGR mouse reports (Esc [ < b ; x ; y M/m) and the
// older X10 reports (Esc [ M b x y). A sequence that means nothing known, or a
// character that code-page 437 lacks, becomes UnknownKey, which the console
// translates to its None command.
#pragma once

#include <cstdint>
#include <deque>

#include "platform/keyboard.h"

// What an unknown sequence gives: an extended key with no meaning (the pair a
// PC gives for Ctrl-2, which the console maps to None).
constexpr KeyPair UnknownKey{0, ScanNone};

struct MouseReport {
  uint8_t Button;  // 0 left, 1 middle, 2 right, 3 none (a release in X10 form)
  bool Press;      // false: released
  bool Motion;     // the pointer moved with the button held
  bool Wheel;      // a wheel step (Button 0 up, 1 down)
  int Column;      // from 1
  int Row;         // from 1
};

struct InputEvent {
  enum Kind : uint8_t { KeyInput, MouseInput } Type;
  KeyPair Key;
  MouseReport Mouse;
};

class KeyParser {
 public:
  // A lone Esc becomes the Esc key once the input has been quiet this long;
  // so do Esc-[ and Esc-O on their own (Alt-[ and Alt-O), and Esc Esc.
  static constexpr int EscTimeoutMs = 50;
  // A longer unfinished sequence waits longer before it is given up as
  // UnknownKey: over a slow link a sequence may arrive in pieces.
  static constexpr int SequenceTimeoutMs = 400;

  // utf8: the terminal sends UTF-8. Otherwise bytes 128-255 are Latin-1.
  explicit KeyParser(bool utf8 = true) : utf8_(utf8) {}

  void Add(uint8_t byte);
  // The input has been quiet for `elapsedMs` since the last byte.
  void Timeout(int elapsedMs);
  // An unfinished sequence is held (the caller should call Timeout later).
  bool Waiting() const { return len_ > 0; }
  // The next complete event; false when there is none.
  bool Take(InputEvent& event);

 private:
  void Parse();
  bool ParseOne(bool final);
  bool ParseEscape(bool final, int& used);
  bool ParseCsi(bool final, int& used);
  bool ParseSs3(bool final, int& used);
  bool ParseUtf8(bool final, int& used);
  void EmitKey(KeyPair key);
  void EmitMouse(const MouseReport& report);

  bool utf8_;
  uint8_t buf_[64];
  int len_ = 0;
  bool discarding_ = false;
  std::deque<InputEvent> out_;
};

// Decoding helpers shared with the tests.
// The PC pair of a CSI "~" key number (2 Ins, 3 Del, 5 PgUp, 11 F1 ...) with an
// xterm modifier (1 none, 2 Shift, 3 Alt, 5 Ctrl ...); UnknownKey if none.
KeyPair TildeKey(int number, int modifier);
// The PC pair of a CSI/SS3 final letter (A Up, B Down, C Right, D Left, H Home,
// F End, P-S F1-F4) with a modifier; UnknownKey if none.
KeyPair LetterKey(uint8_t final, int modifier);
// The pair of Alt + a key as Esc-prefixed input gives it; UnknownKey when
// the PC has no Alt form of that key.
KeyPair AltKey(uint8_t ch);
