// Paged output and console start-up. Between BeginPagedOutput and
// EndPagedOutput the output hooks count lines and pause with
// "(C)ontinue, (S)top? " after a screenful, and look at the keyboard while
// output runs: ^S pauses, ^C or a blank stops (while StopKeysActive), a hot key
// stops and is then delivered as input. Callers test OutputStopped() while
// they write and LastOutputStopped() afterwards.
#pragma once

#include <cstdint>
#include <string_view>

// The console's unit start, before the main program runs (and before
// ConsoleInit): the plain output hooks, the display mode from the switches
// /D and /B, the mouse reset with its pending flags and auto-repeat cleared,
// and no active zone list.
void StartConsoleUnit(int argc, const char* const* argv);

// Starts the console once, after the configuration has been read: installs the
// paging hooks, clears configuration bytes 6260 (and 6159 when byte 690 is 0)
// in CONFIG.HS2 without rewriting the rest of the record, resets output,
// type-ahead, insert mode, colour state and stacks, selects class 1, takes the
// mouse switch (byte 690) from the configuration, and routes reports to the
// screen (a fatal report releases the screen first). A mouse installed after
// StartConsoleUnit (the real terminal came up in between) is reset here.
void ConsoleInit();
// Ends the console: mouse reset, normal cursor, reports back to standard
// output, and the terminal released. Safe to call more than once; ConsoleInit
// also installs it as an exit routine.
void ConsoleShutdown();
bool ConsoleStarted();

void BeginPagedOutput();
void EndPagedOutput();
// Looks at the keyboard once (called by the string hook).
void CheckOutputKeys();

bool OutputStopped();
bool LastOutputStopped();
bool StopKeysActive();
void SetStopKeysActive(bool on);
bool PagingOn();
int LinesLeft();

// The keys that stop output and are then delivered as input (at most 40,
// compared in upper case). The caller that fills it empties it afterwards.
std::string_view HotKeys();
void SetHotKeys(std::string_view keys);

// The screen length used for pausing: 24, the local screen's (never the
// ScreenLength of the account being edited).
int PagingScreenLength();

// Graphics-terminal (RIP) mode: always off, this program only drives the
// local screen.
bool RipMode();

// The paging hooks themselves (ConsoleInit installs them).
void PagingCharHook(uint8_t c);
void PagingStringHook(std::string_view s);
