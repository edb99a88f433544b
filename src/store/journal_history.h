#pragma once
// The journal as the operator sees it: its finished entries, newest first,
// each described by when it ran, which command it was and which accounts it
// changed. The history command and the undo list of the screens show the
// same list, numbered the same way, so "undo 3" takes what both call 3.
#include <cstddef>
#include <string>
#include <vector>

#include "store/journal.h"

struct HistoryItem {
  const JournalEntry* Entry = nullptr;
  std::vector<std::string> Accounts;   // names as stored (code page 437), record order
};

// The entries that can be undone (finished ones), newest first, with the
// accounts each changed: the user records whose content, not only their tree
// links, it wrote. Needs the user file open (its record geometry). The items
// point into entries.
std::vector<HistoryItem> JournalHistory(const std::vector<JournalEntry>& entries);

// The names joined by ", " within width characters; when they do not all
// fit, as many as do and then " and N more".
std::string ShortNameList(const std::vector<std::string>& names, size_t width);

// "N account" or "N accounts".
std::string AccountCount(size_t n);
