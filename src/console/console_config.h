// What the console needs of the BBS configuration and of the current user,
// gathered in one place so that the rest of the console reads plain bytes.
#pragma once

#include <cstdint>

// Entry k of the configuration's colour table: the byte at 2146 + k, so that
// classes 1..14 read SystemConfig::Colours.
uint8_t ConfigColourEntry(int k);
// The display switch is clear: the mouse may be used, and the list browser's
// header and bottom lines end in one more blank.
bool ConfigAllowsMouse();
// The high-input switch is set: characters 128-255 are accepted as typed.
bool ConfigAcceptsHighInput();
// Console start-up: clears the console reset switch and, when the mouse is
// allowed, the graphics-terminal switch, in memory and in CONFIG.HS2, leaving
// every other byte of the file as it is now on disk.
void ConfigClearConsoleSwitches();
// Lines of the local screen that paging and the bar fields count with.
constexpr int LocalScreenLength = 24;
int ConsoleScreenLength();
// The emergency exit's share of the node file: this node's status byte is
// cleared when it lies in 1..49; then the configuration files are closed.
void ConsoleReleaseNodeAndConfig();
