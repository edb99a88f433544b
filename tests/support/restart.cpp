/*
 * Undoes the last interrupted entry read from the journal, and settles its Id only after the
 * rollback returns.
 */
#include "support/restart.h"

#include <vector>

#include "store/journal.h"
#include "store/undo.h"

void RollBackTheInterruptedEntry(const std::string& journalPath) {
  const std::vector<JournalEntry> entries = ReadJournal(journalPath);
  if (const JournalEntry* cut = LastInterrupted(entries); cut != nullptr) {
    RollBackEntry(*cut);
    JournalSettle(cut->Id);
  }
}
