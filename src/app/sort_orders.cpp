#include "app/sort_orders.h"

#include <string>
#include <utility>

#include "store/attrib_text.h"
#include "app/record_cache.h"
#include "app/selection_list.h"
#include "console/output.h"
#include "store/dates.h"
#include "store/text.h"

const char* const SortOrderNames[SortOrderCount] = {
    "Name",      "Alias",       "Calls",      "Msg Level",     "File Level", "First On",
    "Last On",   "Location",    "NetAddr",    "Uploads",       "Downloads",  "Ul-Dl Ratio",
    "Time Limit", "Session Limit", "Expiration", "Attributes",  "No Sort"};

uint8_t CompareTextOrder(std::string_view a, std::string_view b) { return CompareText(a, b); }

double DownloadRatio(const UserRecord& u) {
  const int32_t up = u.Uploads, down = u.Downloads;
  return up == 0 ? double(down) : double(down) / double(up);
}

namespace {

uint8_t ByName(const UserRecord& a, const UserRecord& b) { return CompareText(a.Name.View(), b.Name.View()); }

template <typename T>
uint8_t Numeric(T x, T y, const UserRecord& a, const UserRecord& b) {
  if (x < y) return CompareLess;
  if (x > y) return CompareGreater;
  return ByName(a, b);
}

uint8_t TextThenName(std::string_view x, std::string_view y, const UserRecord& a, const UserRecord& b) {
  const uint8_t c = CompareText(x, y);
  return c == CompareEqual ? ByName(a, b) : c;
}

}  // namespace

uint8_t CompareUsers(int order, const UserRecord& a, const UserRecord& b) {
  switch (order) {
    case 0: return ByName(a, b);
    case 1: return TextThenName(a.Alias.View(), b.Alias.View(), a, b);
    case 2: return Numeric(int32_t(a.Calls), int32_t(b.Calls), a, b);
    case 3: return Numeric(int16_t(a.AccessLevel), int16_t(b.AccessLevel), a, b);
    case 4: return Numeric(int16_t(a.FileLevel), int16_t(b.FileLevel), a, b);
    case 5: return Numeric(DayNumber(a.FirstCall), DayNumber(b.FirstCall), a, b);
    case 6: return Numeric(DayNumber(a.LastCall), DayNumber(b.LastCall), a, b);
    case 7: return TextThenName(a.Location.View(), b.Location.View(), a, b);
    case 8: {
      const bool ea = a.NetAddress.Empty(), eb = b.NetAddress.Empty();
      if (ea && !eb) return CompareGreater;
      if (eb && !ea) return CompareLess;
      return TextThenName(a.NetAddress.View(), b.NetAddress.View(), a, b);
    }
    case 9: return Numeric(int32_t(a.Uploads), int32_t(b.Uploads), a, b);
    case 10: return Numeric(int32_t(a.Downloads), int32_t(b.Downloads), a, b);
    case 11: {
      const double ra = DownloadRatio(a), rb = DownloadRatio(b);
      if (rb > ra) return CompareGreater;
      if (rb != ra) return CompareLess;
      const int32_t ua = a.Uploads, ub = b.Uploads;
      if (ua > ub) return CompareGreater;
      if (ua == ub) return ByName(a, b);
      return CompareLess;
    }
    case 12: return Numeric(int16_t(a.DailyLimit), int16_t(b.DailyLimit), a, b);
    case 13: return Numeric(int16_t(a.SessionLimit), int16_t(b.SessionLimit), a, b);
    case 14: return Numeric(DayNumber(a.Expiration), DayNumber(b.Expiration), a, b);
    case 15:
      return Numeric(AttribCount(AttribBitsFromBytes(a.SecurityAttrib.Bits)),
                     AttribCount(AttribBitsFromBytes(b.SecurityAttrib.Bits)), a, b);
    default: return CompareEqual;
  }
}

namespace {

// Compares the list entry with the pivot entry (always in that order).
uint8_t CompareEntries(int order, uint16_t entryRec, uint16_t pivotRec) {
  RecordCache& cache = UserCache();
  // The cache keeps the first record in place while the second is fetched.
  const auto* a = reinterpret_cast<const UserRecord*>(RecordCacheGet(cache, entryRec));
  const auto* b = reinterpret_cast<const UserRecord*>(RecordCacheGet(cache, pivotRec));
  if (a == nullptr || b == nullptr) return CompareEqual;
  return CompareUsers(order, *a, *b);
}

void QuickSort(int order, SelectionEntry* e, int32_t lo, int32_t hi) {
  // Sorts i..hi, then lo..j; the second call is the loop.
  while (lo < hi) {
    const int32_t m = int32_t((uint32_t(lo) + uint32_t(hi)) / 2);
    const SelectionEntry pivot = e[m - 1];
    int32_t i = lo, j = hi;
    do {
      while (i != m && i < hi && CompareEntries(order, e[i - 1].RecNo, pivot.RecNo) == CompareLess) ++i;
      while (j != m && j > lo && CompareEntries(order, e[j - 1].RecNo, pivot.RecNo) == CompareGreater) --j;
      if (i <= j) {
        std::swap(e[i - 1], e[j - 1]);
        ++i;
        --j;
      }
    } while (i <= j);
    // The bounds tests above never fire with a consistent order; they keep
    // the scans inside the list should a record that a node changed be
    // reloaded half-way through the sort.
    if (i < hi) QuickSort(order, e, i, hi);
    hi = j;  // then lo..j
  }
}

}  // namespace

void QuickSortSelection(int order) {
  SelectionList& list = Selection();
  if (order < 0 || order > 15 || list.Count <= 1) return;
  QuickSort(order, list.Entries.data(), 1, list.Count);
}

void SortSelection(int order) {
  SelectionList& list = Selection();
  if (list.Count <= 1 || order == 16) return;
  PutString("Sorting " + std::to_string(list.Count) + " users...");
  if (order <= 15) QuickSortSelection(order);
  GotoRowCol(2, 1);
  ClearToEol();
}
