// Links between the console's own files that are not for other layers.
#pragma once

#include <cstdint>

// output.cpp: ConsoleInit lets PutPadded skip blank gaps by moving the cursor.
void SetPadSkipAllowed(bool on);

// paging.cpp: the console-start share of the paging state: paging off, stop
// keys active, nothing stopped, no hot keys.
void ResetPaging();

// input.cpp: the console-start share of the input state.
void ResetTypeAhead();
// MouseAvailable := a mouse is present and the configuration allows it.
void RecomputeMouseAvailable(bool configAllowsMouse);
// Unit start: pending flags clear, auto-repeat zero, ActiveZones none,
// last-click time now, MouseReset.
void StartInputUnit();
// StartInputUnit again when the installed mouse is not the one it reset
// (the terminal was brought up after the unit start, or never was).
void EnsureInputUnitOnCurrentMouse();
