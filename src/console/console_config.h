// What the console needs of the BBS configuration and of the current user,
// gathered in one place so that the rest of the console reads plain bytes.
#pragma once

#include <cstdint>

// Configuration offsets the console reads or writes.
constexpr int ConfigColourTable = 2146;     // entry k at 2146 + k
constexpr int ConfigMouseSwitch = 690;      // 0: the mouse may be used
constexpr int ConfigRipSwitch = 6159;       // graphics-terminal mode
constexpr int ConfigHighInputSwitch = 6258; // non-zero: characters 128-255 accepted
constexpr int ConfigConsoleReset = 6260;    // cleared at every console start
constexpr int NodeStatusByte = 111;         // in this node's NODES.HS2 record

// A byte of the in-memory configuration record.
uint8_t ConsoleConfigByte(int offset);
// Sets one byte of the configuration in memory and in CONFIG.HS2, leaving
// every other byte of the file as it is now on disk.
void ConsoleWriteConfigByte(int offset, uint8_t value);
// Lines of the local screen that paging and the bar fields count with.
constexpr int LocalScreenLength = 24;
int ConsoleScreenLength();
// The emergency exit's share of the node file: this node's status byte is
// cleared when it lies in 1..49; then the configuration files are closed.
void ConsoleReleaseNodeAndConfig();
