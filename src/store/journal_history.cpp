#include "store/journal_history.h"

#include <cstring>

#include "store/record_file.h"
#include "store/tree.h"
#include "store/undo.h"
#include "store/user.h"

namespace {

constexpr size_t LinkBytes = sizeof(TreeNodeHead);   // Status and the two links

bool InUse(const std::vector<uint8_t>& r) { return r.size() >= LinkBytes && !IsFreeMark(r[0]); }

// Whether the command changed the account itself: a record whose status or
// bytes past the links differ. A record whose links alone changed is a
// neighbour in the tree of an account added or deleted.
bool AccountChanged(const RecordChange& c) {
  if (InUse(c.Before) != InUse(c.After)) return true;
  if (!InUse(c.After)) return false;
  return c.Before.size() != c.After.size() ||
         std::memcmp(c.Before.data() + LinkBytes, c.After.data() + LinkBytes, c.After.size() - LinkBytes) != 0;
}

std::string NameIn(const std::vector<uint8_t>& r) {
  constexpr size_t at = offsetof(UserRecord, Name);
  if (r.size() < at + 26) return "";
  return std::string(reinterpret_cast<const char*>(r.data() + at + 1), r[at] > 25 ? 25 : r[at]);
}

}  // namespace

std::vector<HistoryItem> JournalHistory(const std::vector<JournalEntry>& entries) {
  std::vector<HistoryItem> items;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (!it->Complete) continue;
    HistoryItem item;
    item.Entry = &*it;
    for (const RecordChange& c : RecordChanges(*it))
      if (c.File == JournalUserFile && AccountChanged(c)) item.Accounts.push_back(NameIn(InUse(c.Before) ? c.Before : c.After));
    items.push_back(std::move(item));
  }
  return items;
}
