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

// Whether the real terminal is started and not released.
bool TerminalActive();
