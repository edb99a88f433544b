// The whole program as a function, so that tests can run it with the fake
// screen, keyboard, clock and files installed. The real binary installs the
// real services and calls it.
#pragma once

#include <string>

// Brings up the screen just before the console starts (the real terminal);
// returns "" or why the program cannot run on this terminal. Without one the
// installed screen is used as it is.
using ScreenStarter = std::string (*)();
void SetScreenStarter(ScreenStarter starter);

// Runs Vantrelle. Every end goes through the exit chain (Halt), so this
// returns only if the chain itself returns, which it does not.
int VantrelleMain(int argc, char** argv);
