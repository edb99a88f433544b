// The restart after a crash, as the crash tests run it.
#pragma once

#include <string>

// Rolls back the journal's last interrupted entry, if there is one, and
// settles it, the way the next start of the program does. The BBS's files
// and the journal at `journalPath` must be open.
void RollBackTheInterruptedEntry(const std::string& journalPath);
