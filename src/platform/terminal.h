// The real terminal: brings up ncursesw on standard input and output and
// installs it as TheScreen(), TheKeyboard() and TheMouse().
//
// Start-up sets the locale (UTF-8 if at all possible), takes the terminal in
// raw mode without echo, switches on SGR mouse reports, and hooks the
// keyboard into the idle pump of the clock, so that every wait flushes the
// screen and takes in the bytes that arrived. The terminal is restored
// (screen, cursor, modes, mouse reporting off) on every way out: normal end,
// Halt, a fatal report (the release routine is registered with the report
// sink), a terminating signal, and a crash.
#pragma once

#include <cstdint>
#include <string>

// Why the program cannot run on this terminal, or "" when it can: standard
// input or output not a terminal, TERM unset or unknown, or a terminal
// without cursor addressing. The caller prints the text and ends with exit
// code 1.
std::string TerminalUnusableReason();

// Brings up the real terminal. Returns "" on success, else the message that
// TerminalUnusableReason() gives (nothing has been changed then).
std::string StartTerminal();

// Restores the terminal: mouse reports off, cursor visible and normal, the
// normal screen and the modes found at start. Safe to call more than once
// and when the terminal was never started. After a hang-up nothing is
// written.
void ReleaseTerminal();

// How a PC attribute is shown on a terminal with `colours` colours (16, 8,
// or 0 for none). Colours are ANSI numbers (0 black, 1 red, 2 green,
// 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white; 8-15 bright). With 8
// colours the bright foregrounds are the dark ones in bold. Without colours
// the monochrome card's rules apply: a background shows inverse, bright is
// bold, blue on black is underlined, black on black is invisible. The blink
// bit blinks where the terminal can.
struct TerminalLook {
  int Foreground;  // ANSI colour; -1 without colours
  int Background;  // ANSI colour 0-7; -1 without colours
  bool Bold;
  bool Blink;
  bool Reverse;
  bool Underline;
  bool Invisible;
  bool operator==(const TerminalLook&) const = default;
};
TerminalLook AttributeLook(uint8_t attr, int colours);
