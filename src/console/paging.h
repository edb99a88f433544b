// Paged output. Between BeginPagedOutput and
// EndPagedOutput the output hooks count lines and pause with
// "(C)ontinue, (S)top? " after a screenful, and look at the keyboard while
// output runs: ^S pauses, ^C or a blank stops (while StopKeysActive), a hot key
// stops and is then delivered as input. Callers test OutputStopped() while
// they write and LastOutputStopped() afterwards.
#pragma once

#include <cstdint>
#include <string_view>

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
