#pragma once
// The exit chain: routines that run when the program ends, newest first.
// Every unit that owns a file, memory or the terminal adds one at start-up.
// The normal end of the program is Halt(0) as well, so they always run.

// Adds a routine; it runs once, with ctx, when the program halts.
void AddExitRoutine(void (*routine)(void* ctx), void* ctx);

// Sets the exit code, runs the remaining exit routines newest first, flushes
// standard output and ends the process with the code. A Halt from inside an
// exit routine sets the new code and goes on with the routines that remain.
[[noreturn]] void Halt(int code);

// Ends the process with the code at once: no exit routine runs. For a tool
// that refuses its arguments before it has opened anything.
[[noreturn]] void ExitNow(int code);

// The code Halt was called with (the exit code in effect while the routines
// run); 0 before any Halt.
int HaltCode();
