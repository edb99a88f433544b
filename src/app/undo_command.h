// The safety net on the user list: the journal of every command that writes
// accounts, the "Z" command that undoes the last of them, and the offer at
// start-up to roll back a command that a crash or a kill cut short.
#pragma once

#include <string_view>

// Opens VANT.JNL beside VANT.CFG. A journal that cannot be opened leaves the
// program working as before, without undo.
void OpenJournalFile();
void CloseJournalFile();

// Runs one command of the user list as one journal entry.
class JournaledCommand {
 public:
  explicit JournaledCommand(std::string_view name);
  ~JournaledCommand();
  JournaledCommand(const JournaledCommand&) = delete;
  JournaledCommand& operator=(const JournaledCommand&) = delete;
};

// "Z": offers the journal's finished commands, newest first (when there is
// more than one), asks, then undoes the one chosen. True when anything was
// put back (the list must be rebuilt).
bool UndoChosenCommand();

// At start-up: when the journal's last entry was cut short, says so and
// offers to put back what it had written. True when anything was put back.
bool OfferRollBack();
