/*
 * Walks the entries backwards, skips those not complete, and pairs each remaining one with the
 * keys of the user records whose content it changed.
 */
#include "store/journal_history.h"

#include "store/undo.h"

std::vector<HistoryItem> JournalHistory(const std::vector<JournalEntry>& entries) {
  std::vector<HistoryItem> items;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (!it->Complete) continue;
    HistoryItem item;
    item.Entry = &*it;
    for (const RecordChange& c : RecordChanges(*it))
      if (c.File == JournalUserFile && ContentChanged(c)) item.Accounts.push_back(ChangedKey(c));
    items.push_back(std::move(item));
  }
  return items;
}
