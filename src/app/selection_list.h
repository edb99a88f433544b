// The selection list: the record numbers of the users that pass the filter,
// in display order, each with a mark. The list browser shows it, the sort
// reorders it, and the commands act on the current entry or on the marked
// ones. A position's record comes from the record cache by its record number;
// the entry keeps only the name the scan saw, so that a command can tell
// whether the record still holds the account that was listed (a node may
// have freed it and given it to a new caller meanwhile).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/view_options.h"
#include "store/record_file.h"
#include "store/user.h"

#pragma pack(push, 1)
//   OFFSET  SIZE  FIELD
//      0      2   RecNo   record number in USER.HS2 (1-based)
//      2      1   Mark    0 not marked, 1 marked
//      3     26   Name    the account's Name when the scan listed it
struct SelectionEntry {
  uint16_t RecNo;
  uint8_t Mark;
  PString<25> Name;
};
#pragma pack(pop)
static_assert(sizeof(SelectionEntry) == 29);

// The list holds one entry for every record slot the user file can have.
constexpr int32_t MaxListEntries = kMaxRecordSlots;

struct SelectionList {
  std::vector<SelectionEntry> Entries;  // capacity = record slots; [0] is position 1
  int32_t Count = 0;
};

SelectionList& Selection();

// Sets the capacity (record slots of the user file, at most MaxListEntries).
// False when the memory cannot be had. Growing keeps the entries.
bool SelectionReserve(SelectionList& list, int32_t capacity);
void SelectionClear(SelectionList& list);
// Appends recNo with the name the scan read in it. False when the list is full.
bool SelectionAppend(SelectionList& list, uint16_t recNo, std::string_view name = {});
void SelectionRemove(SelectionList& list, int32_t position);
uint16_t SelectionRecNo(const SelectionList& list, int32_t position);
bool SelectionIsMarked(const SelectionList& list, int32_t position);
// The name the scan saw at the position ("" outside 1..Count).
std::string_view SelectionListedName(const SelectionList& list, int32_t position);
// 0 mark, 1 unmark, 2 toggle, 3 mark all, 4 unmark all; 0..2 outside
// 1..Count do nothing.
void SelectionMark(SelectionList& list, int32_t position, int operation);
int32_t SelectionMarkedCount(const SelectionList& list);

// The user record at a position, through the record cache (nullptr outside
// 1..Count).
const UserRecord* SelectionRecord(int32_t position);
// Forgets the position's record in the record cache.
void SelectionInvalidate(int32_t position);
// Whether `fresh`, the position's record read afresh under the user file's
// lock, still holds the account listed there: in use and with the name the
// scan saw. A command that acts on list entries goes on only when it does,
// and otherwise leaves the record alone and counts the entry as skipped.
// The record cache is not asked: its copy may be older than the file.
bool SelectionStillListed(int32_t position, const UserRecord& fresh);

// The filter's settings as one pass of the scan tests them: the dates as day
// numbers, the attribute texts as sets, the presets the access choice
// compares and the upper-cased search key, all worked out once per pass
// instead of once per record.
struct FilterPass {
  int16_t MinMsgLevel = 0, MaxMsgLevel = 0, MinFileLevel = 0, MaxFileLevel = 0;
  uint32_t IncludeSec = 0, ExcludeSec = 0, IncludePref = 0, ExcludePref = 0;
  int32_t MinCalls = 0, MaxCalls = 0;  // a saved Maximum Calls of 65535: INT32_MAX
  int16_t LastCallBefore = 0, LastCallAfter = 0, ExpirationAfter = 0, ExpirationBefore = 0;
  uint8_t HelpLevels = 0;
  uint8_t AccessChoice = 0;           // 0 All, 1 None, k + 1 preset k
  std::vector<AccessProfile> Presets; // None: 1..highest assigned; k + 1: preset k
  std::string Key, UpperKey;
};
FilterPass PrepareFilter(const ViewOptions& options);

// The filter test, on the options' filter settings.
bool PassesFilter(const UserRecord& user, const FilterPass& filter);
bool PassesFilter(const UserRecord& user, const ViewOptions& options);

// Rebuilds the list from the user file under one lock (without it when the
// lock is refused), with the progress counter "Scanning User List". The
// record cache is emptied first and the file read into it in 64 KB
// transfers, so every record is read afresh and, when the cache holds the
// whole file, nothing needs reading again until the next scan; the list and
// the cache grow when the file has.
void BuildSelection();

// Loader of the record cache: reads a user record from USER.HS2.
void LoadUserRecord(uint16_t recNo, uint8_t* dest, void* ctx);
