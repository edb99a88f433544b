// Checking and repairing the two tree-indexed files, USER.HS2 and ALIAS.HS2.
//
// Both work on a snapshot of each file taken under its lock (the user file's
// first, as AddUser takes them), so a node that is changing a tree is never
// seen half-way. The snapshot is read in one transfer per file and every link
// is tested against the slot count before it is followed: a damaged link is
// reported, never read through (a read past the end would end the program).
//
// Repair never moves a record and writes only the bytes that hold the tree
// and free-list structure: the first 9 bytes of a record (Status and the two
// links; a free record's mark and next link are the same bytes), the tree
// header's Root and Count and the file header's FreeHead. Everything else is
// carried over as found.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RecordFile;

// One fault. RecNo 0 is the file's header (the root link, the count, the
// free-list head) or the file as a whole.
struct FileProblem {
  std::string File;   // "USER.HS2" or "ALIAS.HS2"
  int32_t RecNo = 0;
  std::string Text;
};
// "USER.HS2 record 17: <text>" or "USER.HS2 header: <text>".
std::string ProblemLine(const FileProblem& p);

// What a walk found in one tree-indexed file.
struct TreeFileFacts {
  int32_t Slots = 0;
  int32_t TreeNodes = 0;      // records reached from the root
  int32_t StoredCount = 0;    // the tree header's Count
  int32_t FreeRecords = 0;    // records on the free list
  int32_t Height = 0;         // records on the longest path from the root
};

struct CheckResult {
  bool Complete = false;      // false: a lock could not be had (Refusal says which)
  std::string Refusal;
  std::vector<FileProblem> Problems;
  // Sound but worth mending: a tree much deeper than a balanced one.
  std::vector<FileProblem> Warnings;
  TreeFileFacts Users;
  TreeFileFacts Aliases;
  bool AliasFilePresent = false;
};

// Checks the open user file and, when it is open, the alias file: each
// tree's order, links in range, no loop or shared node, no free record in the
// tree, every record in use reached, the stored count; each free list's links,
// no loop, every record on it marked free and every free record on it once;
// duplicate keys; every alias record naming an account whose Alias names it
// back, every account's alias having its record, no alias equal to an account
// name. Nothing is written.
CheckResult CheckTreeFiles();

struct RepairResult {
  bool Done = false;          // false: nothing was written (Refusal says why)
  std::string Refusal;
  std::vector<std::string> Changes;      // one line per thing changed
  std::vector<FileProblem> LeftAlone;    // duplicates kept out of a tree
  std::vector<std::string> Backups;      // the backup files written
  TreeFileFacts UsersBefore, UsersAfter;
  TreeFileFacts AliasesBefore, AliasesAfter;
};

// Rebuilds both files' trees as balanced trees over the records in use and
// their free lists over the free records (lowest record first), under both
// locks, user file first. Before anything is written a copy of each file as
// it stands under the lock is written beside it, named <file>.<stamp>.bak
// (stamp e.g. "20260601-120000"); if a copy cannot be written nothing else
// is. Records whose key another record in use shares are left out of the
// tree and reported: which of them is the real one is the operator's call.
// Both files must be open.
RepairResult RepairTreeFiles(const std::string& stamp);

// Rebuilds one tree-indexed file's tree and free list as RepairTreeFiles
// does, with no backup, under the file's lock (taken again: it nests, so a
// caller holding it keeps the step whole). Records sharing a key are left
// out of the tree and returned, but for the one the old tree reached when
// exactly one did, which stays in: nothing reachable before goes out of
// reach. Used where links cannot simply be put back.
std::vector<FileProblem> RebuildTreeFile(RecordFile& f);

// The balanced shape over n keys in order (0..n-1): for each index its left
// and right child index (-1 = none) and the root index (-1 when n is 0).
// Every path from the root has at most ceil(log2(n + 1)) nodes.
struct BalancedShape {
  int32_t Root = -1;
  std::vector<int32_t> Left, Right;
};
BalancedShape BuildBalancedShape(int32_t n);
// The height of a balanced tree of n records: ceil(log2(n + 1)).
int32_t BalancedHeight(int32_t n);
// A tree this deep makes every look-up (the nodes' log-ins among them) walk
// far more records than it must: more than four times the balanced height,
// which a tree built in random order stays well below.
bool MuchDeeperThanBalanced(int32_t height, int32_t records);
