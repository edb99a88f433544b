#include "app/selection_list.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "app/app_config.h"
#include "app/commands.h"
#include "store/attrib_text.h"
#include "app/record_cache.h"
#include "console/input.h"
#include "profile/profile.h"
#include "store/dates.h"
#include "store/record_file.h"
#include "widgets/list_browser.h"
#include "widgets/lock_notice.h"
#include "widgets/progress.h"

namespace {
struct SelectionListState {
  SelectionList selection;
};
SelectionListState& g_selectionList = *new SelectionListState;  // never destroyed
}  // namespace

SelectionList& Selection() { return g_selectionList.selection; }

bool SelectionReserve(SelectionList& list, int32_t capacity) {
  if (capacity < 0) return false;
  if (capacity > MaxListEntries) capacity = MaxListEntries;
  // The size of Entries is the capacity and Count the part in use; a smaller request changes
  // nothing.
  if (size_t(capacity) > list.Entries.size()) list.Entries.resize(size_t(capacity));
  return true;
}

void SelectionClear(SelectionList& list) { list.Count = 0; }

bool SelectionAppend(SelectionList& list, uint16_t recNo, std::string_view name) {
  if (size_t(list.Count) >= list.Entries.size()) return false;
  SelectionEntry& e = list.Entries[size_t(list.Count)];
  e.RecNo = recNo;
  e.Mark = 0;
  e.Name.SetClean(name);
  ++list.Count;
  return true;
}

void SelectionRemove(SelectionList& list, int32_t position) {
  if (position < 1 || position > list.Count) return;
  // Closes the gap while keeping the order and the marks: removing position 2 of 5 moves three
  // entries down by one. The ranges overlap, hence memmove.
  std::memmove(&list.Entries[size_t(position - 1)], &list.Entries[size_t(position)],
               sizeof(SelectionEntry) * size_t(list.Count - position));
  --list.Count;
}

uint16_t SelectionRecNo(const SelectionList& list, int32_t position) {
  if (position < 1 || position > list.Count) return 0;
  return list.Entries[size_t(position - 1)].RecNo;
}

bool SelectionIsMarked(const SelectionList& list, int32_t position) {
  if (position < 1 || position > list.Count) return false;
  return list.Entries[size_t(position - 1)].Mark != 0;
}

std::string_view SelectionListedName(const SelectionList& list, int32_t position) {
  if (position < 1 || position > list.Count) return {};
  return list.Entries[size_t(position - 1)].Name.View();
}

void SelectionMark(SelectionList& list, int32_t position, int operation) {
  // These two operations ignore the position, so they are handled before the range check.
  if (operation == MarkAllItems || operation == UnmarkAllItems) {
    for (int32_t i = 0; i < list.Count; ++i) list.Entries[size_t(i)].Mark = operation == MarkAllItems ? 1 : 0;
    return;
  }
  if (position < 1 || position > list.Count) return;
  uint8_t& m = list.Entries[size_t(position - 1)].Mark;
  if (operation == MarkItem) m = 1;
  else if (operation == UnmarkItem) m = 0;
  else if (operation == ToggleMark) m = m ? 0 : 1;
}

int32_t SelectionMarkedCount(const SelectionList& list) {
  int32_t n = 0;
  for (int32_t i = 0; i < list.Count; ++i) n += list.Entries[size_t(i)].Mark != 0;
  return n;
}

const UserRecord* SelectionRecord(int32_t position) {
  const uint16_t recNo = SelectionRecNo(Selection(), position);
  if (recNo == 0) return nullptr;
  // The result points into a cache slot, which later fetches may overwrite; a caller that needs
  // the record for longer has to copy it.
  return reinterpret_cast<const UserRecord*>(RecordCacheGet(UserCache(), recNo));
}

void SelectionInvalidate(int32_t position) {
  // Outside the list the record number is 0, which the cache ignores.
  RecordCacheInvalidate(UserCache(), SelectionRecNo(Selection(), position));
}

bool SelectionStillListed(int32_t position, const UserRecord& fresh) {
  const SelectionList& list = Selection();
  if (position < 1 || position > list.Count) return false;
  return !IsFreeMark(fresh.Status) && fresh.Name.View() == list.Entries[size_t(position - 1)].Name.View();
}

namespace {

uint32_t Bits(const AttribSet& s) { return AttribBitsFromBytes(s.Bits); }

bool Contains(std::string_view hay, std::string_view key) { return hay.find(key) != std::string_view::npos; }

std::string Upper(std::string_view s) {
  std::string u(s);
  UpperCase(u);
  return u;
}

// Choices 1 to 3 each accept a single level (2, 1 and 0), and 4 to 6 each leave one out (0, 1 and
// 2). A level above 2 passes only under choice 0.
bool HelpLevelPasses(uint8_t choice, uint8_t level) {
  switch (choice) {
    case 0: return true;
    case 1: return level == 2;
    case 2: return level == 1;
    case 3: return level == 0;
    case 4: return level == 1 || level == 2;
    case 5: return level == 0 || level == 2;
    case 6: return level == 0 || level == 1;
    default: return false;  // no such choice: nobody passes
  }
}

bool MatchesAny(const UserRecord& u, const std::vector<AccessProfile>& presets) {
  for (const AccessProfile& p : presets)
    if (MatchesPreset(u, p)) return true;
  return false;
}

}  // namespace

FilterPass PrepareFilter(const ViewOptions& o) {
  FilterPass f;
  f.MinMsgLevel = o.MinMsgLevel;
  f.MaxMsgLevel = o.MaxMsgLevel;
  f.MinFileLevel = o.MinFileLevel;
  f.MaxFileLevel = o.MaxFileLevel;
  f.IncludeSec = Bits(o.IncludeSec);
  f.ExcludeSec = Bits(o.ExcludeSec);
  f.IncludePref = Bits(o.IncludePref);
  f.ExcludePref = Bits(o.ExcludePref);
  f.MinCalls = o.MinCalls;
  // The bound is a word and Calls a LongInt: taken as it stands, its largest
  // value (the default) would hide every account past 65535 calls for good,
  // on every screen and in every batch command. It means no upper bound.
  f.MaxCalls = o.MaxCalls == 65535 ? INT32_MAX : o.MaxCalls;
  // A bound the Set Filter screen never set (month 0) is read as that
  // screen fills it in: Last Call Before as the far future, After as its
  // default. Read as day 0 instead, "before day 0" would pass no account,
  // and the first list of a start at the user list would be empty.
  f.LastCallBefore = DayNumber(o.LastCallBefore.Month == 0 ? FarFutureDate : o.LastCallBefore);
  f.LastCallAfter = DayNumber(o.LastCallAfter.Month == 0 ? LastCallAfterDefault : o.LastCallAfter);
  f.ExpirationAfter = DayNumber(o.ExpirationAfter);
  f.ExpirationBefore = DayNumber(o.ExpirationBefore);
  f.HelpLevels = o.HelpLevels;
  f.AccessChoice = o.AccessChoice;
  if (o.AccessChoice == 1) {
    // "None": the user matches none of the presets up to the highest one
    // with a name (the unnamed ones below it are compared too).
    const int highest = HighestAssignedPreset();
    for (int k = 1; k <= highest; ++k) f.Presets.push_back(AppPreset(k).Profile);
  } else if (o.AccessChoice >= 2 && o.AccessChoice - 1 <= 25) {
    f.Presets.push_back(AppPreset(o.AccessChoice - 1).Profile);
  }
  f.Key = std::string(o.SearchKey.View());
  f.UpperKey = Upper(f.Key);
  return f;
}

bool PassesFilter(const UserRecord& u, const FilterPass& f) {
  const int16_t level = u.AccessLevel, fileLevel = u.FileLevel;
  if (level < f.MinMsgLevel || level > f.MaxMsgLevel) return false;
  if (fileLevel < f.MinFileLevel || fileLevel > f.MaxFileLevel) return false;
  const uint32_t sec = Bits(u.SecurityAttrib), pref = Bits(u.PrefAttrib);
  if ((f.IncludeSec & ~sec) != 0) return false;
  if ((f.ExcludeSec & sec) != 0) return false;
  if ((f.IncludePref & ~pref) != 0) return false;
  if ((f.ExcludePref & pref) != 0) return false;
  const int32_t calls = u.Calls;
  if (calls < f.MinCalls || calls > f.MaxCalls) return false;
  const int16_t last = DayNumber(u.LastCall);
  if (last > f.LastCallBefore) return false;
  if (last < f.LastCallAfter) return false;
  const int16_t exp = DayNumber(u.Expiration);
  if (exp < f.ExpirationAfter) return false;
  if (exp > f.ExpirationBefore) return false;
  if (!HelpLevelPasses(f.HelpLevels, u.HelpLevel)) return false;
  if (f.AccessChoice == 1 && MatchesAny(u, f.Presets)) return false;
  if (f.AccessChoice >= 2 && !MatchesAny(u, f.Presets)) return false;
  if (f.Key.empty()) return true;
  if (Contains(u.Name.View(), f.Key)) return true;
  return Contains(Upper(u.SystemType.View()), f.UpperKey) || Contains(Upper(u.Location.View()), f.UpperKey);
}

// Prepares the filter anew on each call; a loop over many records should prepare it once and use
// the other overload.
bool PassesFilter(const UserRecord& u, const ViewOptions& o) { return PassesFilter(u, PrepareFilter(o)); }

void LoadUserRecord(uint16_t recNo, uint8_t* dest, void*) {
  UserRecord rec;
  ReadUser(rec, recNo);
  // The whole UserRecord is copied, so the cache must have been set up with a record size of at
  // least that many bytes.
  std::memcpy(dest, &rec, sizeof rec);
}

namespace {
// 64 KB of user records per transfer.
constexpr int32_t ScanRunRecords = 65536 / UserRecordSize;
}  // namespace

void BuildSelection() {
  SelectionList& list = Selection();
  int32_t slots = UserSlotCount();
  if (slots > kMaxRecordSlots) slots = kMaxRecordSlots;
  // A node's AddUser may have grown the file since start-up.
  SelectionReserve(list, slots);
  RecordCacheGrow(UserCache(), uint16_t(slots));
  // Nodes may have changed, freed or reused records since the last scan:
  // the filter must see the file, not old copies.
  RecordCacheClear(UserCache());

  ProgressCounter counter;
  ProgressStart(counter, "Scanning User List", slots);
  SelectionClear(list);
  ResetProfile();
  const FilterPass filter = PrepareFilter(Options());
  // The pass reads the file in large transfers straight into the record
  // cache's slots, so its lock needs no cache of its own. The slot count is
  // the one measured above: the file is not asked for its size again.
  const int32_t refusals = LockRefusals();
  const bool locked = LockFile(UserFile(), 0);
  const bool refused = !locked && LockRefusals() != refusals;
  // Alt-X during the wait for the lock ends the program before the scan.
  if (refused) EndIfQuitPending();
  // An index check put off because a node held a lock is made under this
  // one: the operator waits for the lock once, for the check and the scan.
  bool damageFound = false;
  if (locked) {
    const bool pending[2] = {UserFile().IndexCheckPending, AliasFile().IndexCheckPending};
    IndexCheckIfFree(false);
    int k = 0;
    for (const RecordFile* file : {&UserFile(), &AliasFile()})
      damageFound = damageFound || (pending[k++] && !file->IndexCheckPending && !file->IndexDamage.empty());
  }
  for (int32_t n = 1; n <= slots;) {
    int32_t run = 0;
    uint8_t* slot = RecordCacheFillRun(UserCache(), uint16_t(n), std::min(ScanRunRecords, slots - n + 1), run);
    if (slot == nullptr) break;
    ReadUsers(slot, n, run);
    for (int32_t k = 0; k < run; ++k, ++n) {
      const auto* rec = reinterpret_cast<const UserRecord*>(slot + size_t(k) * UserRecordSize);
      // A full list takes no more entries; the profile counts what is listed.
      if (!IsFreeMark(rec->Status) && PassesFilter(*rec, filter) && SelectionAppend(list, uint16_t(n), rec->Name.View()))
        AddToProfile(*rec);
      ProgressUpdate(counter, n, list.Count);
    }
  }
  if (locked) UnlockFile(UserFile());
  ProgressUpdate(counter, slots, list.Count);
  ProgressFinish(counter);
  if (refused)
    ShowLockRefused(UserFile().IndexCheckPending ? "the list was read without the lock, the index not checked"
                                                 : "the list was read without the lock");
  if (damageFound) ShowIndexDamageAtStart();
}
