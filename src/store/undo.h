#pragma once
// Undo of the last journaled command, and roll-back of a command that a crash
// cut short. Both work under the user file's lock and then the alias file's
// (the order every command keeps), and both are journaled themselves, so an
// undo can be undone again.
//
// Undo works account by account, from the before-image and after-image of
// every record the command touched:
//   - a record the command changed in place gets its before-image back,
//     except for its tree links, which belong to the tree as it is now;
//   - an account or alias the command deleted is inserted again, into its
//     own record when that is still free, else into a new one;
//   - an account or alias the command added is deleted again.
// A record is put back only while it still equals what the command wrote: a
// change a node made since is never reverted. Such records are left alone and
// named in the result. Changes of tree links and free-list links alone are
// not undone: the tree operations above make their own.
//
// Roll-back puts back the bytes of an interrupted command, write by write and
// newest first, again only where the file still holds what the command wrote.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/journal.h"

struct UndoResult {
  bool LockRefused = false;             // nothing was changed
  int Restored = 0;                     // records put back
  std::vector<std::string> LeftAlone;   // "USER.HS2 record 12 (JOHN DOE)", changed since
};

// The entry that undo would take: the last complete one, or nullptr.
const JournalEntry* LastUndoable(const std::vector<JournalEntry>& entries);
// The last entry when it is neither complete nor settled (a command cut
// short), or nullptr.
const JournalEntry* LastInterrupted(const std::vector<JournalEntry>& entries);

// The name of the undo of a command named `name`: "Undo " before it, but the
// undo of an undo is a redo and the undo of a redo an undo again, so a run
// of Z presses reads "Undo X", "Redo X", "Undo X" and never stacks prefixes.
std::string UndoNameOf(std::string_view name);

UndoResult UndoEntry(const JournalEntry& entry);
UndoResult RollBackEntry(const JournalEntry& entry);

// One record's images within an entry: the bytes before the command's first
// write to it and after its last. Before is empty for a record the command
// added to the end of the file.
struct RecordChange {
  uint8_t File = 0;
  int32_t RecNo = 0;
  std::vector<uint8_t> Before;
  std::vector<uint8_t> After;
};
// The records of the data files' record areas that the entry wrote, in
// record order per file (user file first).
std::vector<RecordChange> RecordChanges(const JournalEntry& entry);

// Takes recNo off the free list (it may be anywhere on it), under the lock.
// False when the lock cannot be had or the record is not on the list.
bool TakeFreeRecord(struct RecordFile& f, int32_t recNo);
