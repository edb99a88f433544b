// The start and end of the console: the unit start before the main program,
// ConsoleInit once the configuration has been read, ConsoleShutdown on every
// way out.
#pragma once

// The console's unit start, before the main program runs (and before
// ConsoleInit): the plain output hooks, the display mode from the switches
// /D and /B, the mouse reset with its pending flags and auto-repeat cleared,
// and no active zone list.
void StartConsoleUnit(int argc, const char* const* argv);

// Starts the console once, after the configuration has been read: installs the
// paging hooks, clears the console reset switch (and the graphics-terminal
// switch when the display switch lets the mouse be used) in CONFIG.HS2
// without rewriting the rest of the record, resets output, type-ahead, insert
// mode, colour state and stacks, selects class 1, takes the mouse switch (the
// display switch) from the configuration, and routes reports to the
// screen (a fatal report releases the screen first). A mouse installed after
// StartConsoleUnit (the real terminal came up in between) is reset here.
void ConsoleInit();
// Ends the console: mouse reset, normal cursor, reports back to standard
// output, and the terminal released. Safe to call more than once; ConsoleInit
// also installs it as an exit routine.
void ConsoleShutdown();
bool ConsoleStarted();
