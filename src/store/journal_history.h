#pragma once
// The journal as the operator sees it: its finished entries, newest first,
// each with the accounts it changed. The history command and the undo list
// of the screens show the same list, numbered the same way and described by
// DescribeEntry (undo.h), so "undo 3" takes what both call 3.
#include <string>
#include <vector>

#include "store/journal.h"

struct HistoryItem {
  const JournalEntry* Entry = nullptr;
  std::vector<std::string> Accounts;   // names as stored (code page 437), record order
};

// The entries that can be undone (finished ones), newest first, with the
// accounts each changed: the user records whose content, not only their tree
// links, it wrote, named as DescribeEntry names them. Needs the user file
// open (its record geometry). The items point into entries.
std::vector<HistoryItem> JournalHistory(const std::vector<JournalEntry>& entries);
