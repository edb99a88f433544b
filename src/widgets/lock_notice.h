// What the operator sees when a data file's lock cannot be had. Every command
// that writes a data file reports a refused lock through these two routines,
// so the refusal always reads the same way and never vanishes in a redraw.
#pragma once

#include <string_view>

// Shows that the lock was refused and what was not done because of it (for
// example "nothing was deleted"), and leaves it on the screen until a key.
void ShowLockRefused(std::string_view whatWasNotDone);

// In a pass over many accounts: after a refused lock, asks whether to go on
// with the next account or stop the pass. True to go on.
bool AskGoOnAfterLockRefused(std::string_view whatWasSkipped);
