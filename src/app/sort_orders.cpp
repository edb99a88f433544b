#include "app/sort_orders.h"

#include <algorithm>
#include <cstring>
#include <vector>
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

// The quicksort over positions lo..hi (from 1) of e, with the middle entry
// as the pivot; compare(entry, pivot) is always called with the list's entry
// first. It sorts i..hi, then lo..j (the second call is the loop). Both
// sorts below run this very code, so they make the same comparisons and,
// given the same answers, the same exchanges.
template <typename T, typename Compare>
void QuickSort(T* e, int32_t lo, int32_t hi, const Compare& compare) {
  while (lo < hi) {
    const int32_t m = int32_t((uint32_t(lo) + uint32_t(hi)) / 2);
    const T pivot = e[m - 1];
    int32_t i = lo, j = hi;
    do {
      while (i != m && i < hi && compare(e[i - 1], pivot) == CompareLess) ++i;
      while (j != m && j > lo && compare(e[j - 1], pivot) == CompareGreater) --j;
      if (i <= j) {
        std::swap(e[i - 1], e[j - 1]);
        ++i;
        --j;
      }
    } while (i <= j);
    // The bounds tests above never fire with a consistent order; they keep
    // the scans inside the list should a record that a node changed be
    // reloaded half-way through a sort through the cache.
    if (i < hi) QuickSort(e, i, hi, compare);
    hi = j;  // then lo..j
  }
}

// One entry's keys, taken from its record once per sort. Texts are stored
// so that memcmp gives the text order: a..z as A..Z, then the sign bit
// flipped, so that the bytes compare unsigned as the signed characters do.
struct SortKey {
  double Ratio;           // Ul-Dl Ratio
  int32_t Number;         // the numeric key; Ul-Dl Ratio: Uploads; NetAddr: 1 = no address
  uint8_t NameLength;
  uint8_t TextLength;
  uint8_t Name[25];
  uint8_t Text[40];       // Alias, Location or NetAddress
};

template <size_t N>
uint8_t FoldText(std::string_view text, uint8_t (&out)[N]) {
  const size_t n = std::min(text.size(), N);
  for (size_t k = 0; k < n; ++k) {
    uint8_t c = uint8_t(text[k]);
    if (c >= 'a' && c <= 'z') c = uint8_t(c - 32);
    out[k] = uint8_t(c ^ 0x80);
  }
  return uint8_t(n);
}

uint8_t CompareFolded(const uint8_t* a, uint8_t la, const uint8_t* b, uint8_t lb) {
  const int c = std::memcmp(a, b, std::min(la, lb));
  if (c != 0) return c < 0 ? CompareLess : CompareGreater;
  if (la == lb) return CompareEqual;
  return la < lb ? CompareLess : CompareGreater;
}

uint8_t KeyByName(const SortKey& a, const SortKey& b) {
  return CompareFolded(a.Name, a.NameLength, b.Name, b.NameLength);
}

uint8_t KeyTextThenName(const SortKey& a, const SortKey& b) {
  const uint8_t c = CompareFolded(a.Text, a.TextLength, b.Text, b.TextLength);
  return c == CompareEqual ? KeyByName(a, b) : c;
}

uint8_t KeyNumberThenName(const SortKey& a, const SortKey& b) {
  if (a.Number < b.Number) return CompareLess;
  if (a.Number > b.Number) return CompareGreater;
  return KeyByName(a, b);
}

// Every empty address after every other one, as CompareUsers has it.
uint8_t KeyNetAddr(const SortKey& a, const SortKey& b) {
  if (a.Number != 0 && b.Number == 0) return CompareGreater;
  if (b.Number != 0 && a.Number == 0) return CompareLess;
  return KeyTextThenName(a, b);
}

uint8_t KeyRatio(const SortKey& a, const SortKey& b) {
  if (b.Ratio > a.Ratio) return CompareGreater;
  if (b.Ratio != a.Ratio) return CompareLess;
  if (a.Number > b.Number) return CompareGreater;
  if (a.Number == b.Number) return KeyByName(a, b);
  return CompareLess;
}

SortKey ExtractKey(int order, const UserRecord& u) {
  SortKey k{};
  k.NameLength = FoldText(u.Name.View(), k.Name);
  switch (order) {
    case 1: k.TextLength = FoldText(u.Alias.View(), k.Text); break;
    case 2: k.Number = int32_t(u.Calls); break;
    case 3: k.Number = int16_t(u.AccessLevel); break;
    case 4: k.Number = int16_t(u.FileLevel); break;
    case 5: k.Number = DayNumber(u.FirstCall); break;
    case 6: k.Number = DayNumber(u.LastCall); break;
    case 7: k.TextLength = FoldText(u.Location.View(), k.Text); break;
    case 8:
      k.Number = u.NetAddress.Empty() ? 1 : 0;
      k.TextLength = FoldText(u.NetAddress.View(), k.Text);
      break;
    case 9: k.Number = int32_t(u.Uploads); break;
    case 10: k.Number = int32_t(u.Downloads); break;
    case 11:
      k.Ratio = DownloadRatio(u);
      k.Number = int32_t(u.Uploads);
      break;
    case 12: k.Number = int16_t(u.DailyLimit); break;
    case 13: k.Number = int16_t(u.SessionLimit); break;
    case 14: k.Number = DayNumber(u.Expiration); break;
    case 15: k.Number = AttribCount(AttribBitsFromBytes(u.SecurityAttrib.Bits)); break;
    default: break;
  }
  return k;
}

using KeyCompareFn = uint8_t (*)(const SortKey&, const SortKey&);

template <KeyCompareFn Fn>
void SortIndexes(std::vector<uint16_t>& order, const std::vector<SortKey>& keys) {
  const SortKey* k = keys.data();
  QuickSort(order.data(), 1, int32_t(order.size()),
            [k](uint16_t a, uint16_t b) { return Fn(k[a], k[b]); });
}

}  // namespace

void ComparisonSortSelection(int order) {
  SelectionList& list = Selection();
  if (order < 0 || order > 15 || list.Count <= 1) return;
  QuickSort(list.Entries.data(), 1, list.Count, [order](const SelectionEntry& a, const SelectionEntry& b) {
    return CompareEntries(order, a.RecNo, b.RecNo);
  });
}

void QuickSortSelection(int order) {
  SelectionList& list = Selection();
  if (order < 0 || order > 15 || list.Count <= 1) return;
  const size_t n = size_t(list.Count);
  // Every record is fetched once, in list order; the quicksort then compares
  // only the keys, and moves 2-byte indexes instead of entries.
  std::vector<SortKey> keys(n);
  for (size_t p = 0; p < n; ++p) {
    const auto* rec = reinterpret_cast<const UserRecord*>(RecordCacheGet(UserCache(), list.Entries[p].RecNo));
    // A record the cache cannot give compares equal to everything, which no
    // key can express: that list is sorted the old way.
    if (rec == nullptr) return ComparisonSortSelection(order);
    keys[p] = ExtractKey(order, *rec);
  }
  std::vector<uint16_t> index(n);
  for (size_t p = 0; p < n; ++p) index[p] = uint16_t(p);
  switch (order) {
    case 0: SortIndexes<KeyByName>(index, keys); break;
    case 1:
    case 7: SortIndexes<KeyTextThenName>(index, keys); break;
    case 8: SortIndexes<KeyNetAddr>(index, keys); break;
    case 11: SortIndexes<KeyRatio>(index, keys); break;
    default: SortIndexes<KeyNumberThenName>(index, keys); break;
  }
  // The entries follow their keys, with everything they carry.
  std::vector<SelectionEntry> sorted(n);
  for (size_t p = 0; p < n; ++p) sorted[p] = list.Entries[index[p]];
  std::copy(sorted.begin(), sorted.end(), list.Entries.begin());
}

void SortSelection(int order) {
  SelectionList& list = Selection();
  if (list.Count <= 1 || order == 16) return;
  PutString("Sorting " + std::to_string(list.Count) + " users...");
  if (order <= 15) QuickSortSelection(order);
  GotoRowCol(2, 1);
  ClearToEol();
}
