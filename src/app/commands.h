// The commands of the user list that this program offers so far: Set Filter,
// Find and Find Next, Delete, and the memory screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The Set Filter screen. True when the filter changed (the list must be
// rebuilt); when only the sort order changed the list is re-sorted here.
bool SetFilter();
// The access level alternatives: "All/None" and one per preset up to the
// highest assigned one ("<unassigned>" for an empty name), cut to 255.
std::string AccessLevelText();

// The find key: up to 40 characters, empty at start, not saved.
std::string& SearchKey();
// Asks for the key on row 3. True when a key was entered (Escape keeps the
// old key and gives false).
bool AskSearchKey();
// Moves `current` to the next entry after it whose row text (current view)
// holds the key; to the last entry with a beep when none does.
// False when no further row matched: the current item is then the last one
// and a beep has sounded.
bool FindNext(int32_t& current);
// What row 3 says, until a key, after a Find that found nothing (fits the
// row with the key at its longest).
std::string NoFurtherMatchText(const std::string& key);
void ShowNoFurtherMatch(void* context);

// Deletes the marked users or the user at `current`, with the questions on
// row 3. True when at least one account was deleted.
bool DeleteUsers(int current);

// When the index of the user or alias file is known to be damaged: one line
// naming the file and what was not done, until a key. Every command that
// would change a tree refuses through it.
void ShowIndexRefusal(std::string_view whatWasNotDone);
// At start-up, for each damaged index: what is wrong and that changes are
// refused, until a key.
void ShowIndexDamageAtStart();
// The index check without a wait (IndexCheckIfFree), then what it found. A
// file whose lock a node holds is checked by the next list scan, under the
// scan's lock.
void CheckIndexesAtStart();

// The "?" screen: free memory, largest block and the record cache's size,
// where the files are, and the way to the help for the keys (F1 there).
void ShowMemoryInfo();
