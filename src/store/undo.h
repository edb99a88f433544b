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
// not undone: the tree operations above make their own. Accounts are decided
// before aliases, so that no account is left naming an alias it has not got,
// no alias goes while an account holds it, and none comes back to an account
// that does not (an account that comes back after a node took its alias
// comes back without it). A re-insert the tree refuses is named in Failed.
//
// Roll-back of an interrupted command decides record by record, on both
// files as they stand under the locks: a record that holds something the
// command wrote gets its before-image back; one that holds its before-image
// already is done (a roll-back cut short and started again finds the records
// it had put back so); one that holds anything else was changed since and is
// left as it is, and named (a write torn by a power cut counts as the
// command's; a record whose bytes the command changed all hold their old
// values is done, whatever a node changed beside them; an account whose
// freed record a node reused comes back in another free one). Before anything
// is written the outcome is tested
// as a whole: a record that would share its name or alias with another, give
// an alias to no account, or give an account an alias it does not hold stays
// as it is (an account coming back whose alias was taken since comes back
// without it). Records the command added at the end stay, free. Where the
// put-back links do not make sound trees with what nodes did since, both
// trees and free lists are rebuilt over the records in use.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/journal.h"

struct UndoResult {
  bool LockRefused = false;             // nothing was changed
  bool Damaged = false;                 // the entry cannot be applied to these files: nothing was changed
  int Restored = 0;                     // records put back
  int AlreadyBack = 0;                  // roll-back: records found as they were before the command
  std::vector<std::string> LeftAlone;   // "USER.HS2 record 12 (JOHN DOE)", changed since
  std::vector<std::string> Failed;      // undo: a re-insert that the tree refused, named
  bool TreesRebuilt = false;            // roll-back: links had to be rebuilt
  bool Stopped = false;                 // the journal failed part-way: the later writes were not made
};

// Told how far an undo or roll-back has come, record by record, when it has
// more than a few hundred to do (the screens show a counter).
struct UndoProgress {
  void (*Step)(void* ctx, int32_t done, int32_t total) = nullptr;
  void* Ctx = nullptr;
};
// An undo or roll-back of more records than this reports its progress.
constexpr int32_t UndoProgressFrom = 300;

// The entry that undo would take: the last complete one, or nullptr.
const JournalEntry* LastUndoable(const std::vector<JournalEntry>& entries);
// The newest entry that awaits its roll-back (AwaitsRollBack), or nullptr:
// later commands and the roll-back's own cut-short entries never hide it.
const JournalEntry* LastInterrupted(const std::vector<JournalEntry>& entries);

// The name of the undo of a command named `name`: "Undo " before it, but the
// undo of an undo is a redo and the undo of a redo an undo again, so a run
// of Z presses reads "Undo X", "Redo X", "Undo X" and never stacks prefixes.
std::string UndoNameOf(std::string_view name);

// The name a repair's journal entry has.
constexpr std::string_view RepairEntryName = "Repair";
// Why an entry is listed but cannot be undone, "" when it can. A repair
// changes only tree links, counts and free lists: putting those back could
// only bring back the damage it mended, and the dated backups it wrote hold
// the files as they were before it.
std::string_view WhyNotUndoable(const JournalEntry& entry);

UndoResult UndoEntry(const JournalEntry& entry, const UndoProgress& progress = {});
// Journaled as RollBackNameOf(entry.Name); settles nothing (the caller does).
UndoResult RollBackEntry(const JournalEntry& entry, const UndoProgress& progress = {});

// "Delete of 3 accounts (ANNA, BOB, CARL)": the command and the accounts
// whose content it changed, as many names as fit in `width` characters.
std::string DescribeEntry(const JournalEntry& entry, size_t width);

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
// Whether the change reached the record's content (its status, or the bytes
// past its tree links): a record whose links alone changed is a neighbour in
// the tree of a record added or deleted.
bool ContentChanged(const RecordChange& c);
// The name or alias the changed record is known by (before the change, or
// after it for a record the command added).
std::string ChangedKey(const RecordChange& c);

// Takes recNo off the free list (it may be anywhere on it), under the lock.
// False when the lock cannot be had or the record is not on the list.
bool TakeFreeRecord(struct RecordFile& f, int32_t recNo);
