// What the operator sees while a data file's lock is retried and when it
// cannot be had. Every command that changes a data file reports a refused
// lock through these routines, so the refusal always reads the same way and
// never vanishes in a redraw.
//
// The wait: after the first second of retrying, row 24 tells which file is
// held and counts the seconds, until the lock is had or refused; what the row
// held before comes back afterwards. Alt-X (a terminating signal arrives as
// Alt-X) gives the wait up: the lock is refused, the operation skips its
// change as after any refusal, and the program ends at its next look for a
// key, before anything else is done.
//
// The refusal: rows 23 and 24 show the report that names the file ("LOCK
// Error 33 on file ...") and what was not done, until a key; then the rows
// are as they were.
#pragma once

#include <string>
#include <string_view>

// Hooks the wait line into the record-file layer's lock retries and keeps
// refusal reports for the notices below instead of writing them at the
// cursor. Called once the console has started.
void InstallLockNotices();

// Shows that the lock was refused and what was not done because of it (for
// example "nothing was deleted"), and leaves it on the screen until a key.
void ShowLockRefused(std::string_view whatWasNotDone);

// In a pass over many accounts: after a refused lock, shows the report and
// what was skipped, and asks whether to go on with the next account or stop
// the pass. True to go on.
bool AskGoOnAfterLockRefused(std::string_view whatWasSkipped);

// The text of the wait line after `ticksWaited` clock ticks on `path`, cut to
// 80 columns (the path loses its front first); "" during the first second.
std::string LockWaitLine(std::string_view path, unsigned ticksWaited);
