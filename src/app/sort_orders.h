// The 17 sort orders of the user list. Each is a three-way comparison of two
// user records (CompareLess, CompareEqual, CompareGreater); all but Name fall
// back to the name when their keys are equal. Order 16 keeps the list as built.
#pragma once

#include <cstdint>

#include "store/user.h"

constexpr int SortOrderCount = 17;
extern const char* const SortOrderNames[SortOrderCount];

// Text order: a..z count as A..Z, bytes compare as signed (128..255 first),
// a prefix comes first.
uint8_t CompareTextOrder(std::string_view a, std::string_view b);
// The download ratio: Downloads / Uploads, or Downloads when nothing was
// uploaded.
double DownloadRatio(const UserRecord& u);
// The comparison of one order (0..15); orders without a key give
// CompareEqual.
uint8_t CompareUsers(int order, const UserRecord& a, const UserRecord& b);

// Sorts the selection list by the order (entries keep their marks): writes
// "Sorting <n> users..." at the cursor, sorts with the quicksort below, and
// clears row 2. Lists of at most one entry and order 16 are left alone
// without a word; orders above 16 leave the list unsorted.
void SortSelection(int order);
// The quicksort itself, on positions 1..count of the selection list: the
// order's keys are taken from each record once (through the record cache)
// and compared exactly as CompareUsers compares the records, with the same
// quicksort, the same pivots and the same ties, so the list comes out as
// ComparisonSortSelection leaves it, with far fewer record fetches.
void QuickSortSelection(int order);
// The same quicksort comparing the records themselves, two fetches through
// the record cache per comparison: the definition QuickSortSelection must
// equal, kept for the tests and the benchmarks.
void ComparisonSortSelection(int order);
