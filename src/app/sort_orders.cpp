#include "app/sort_orders.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include <memory>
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
// Each kind of key is an array of its own, allocated but never written for
// an order that does not use it, so its memory is never touched.
template <size_t N>
struct TextKey {
  uint8_t Length;
  uint8_t Bytes[N];
};
using NameKey = TextKey<25>;
using OrderTextKey = TextKey<40>;  // Alias, Location or NetAddress

struct SortKeys {
  std::unique_ptr<NameKey[]> Names;
  std::unique_ptr<OrderTextKey[]> Texts;
  std::unique_ptr<double[]> Ratios;  // Ul-Dl Ratio
  explicit SortKeys(size_t n) : Names(new NameKey[n]), Texts(new OrderTextKey[n]), Ratios(new double[n]) {}
};

// What the quicksort moves: the entry's index, its numeric key and the first
// sixteen bytes of its leading text (the order's text, else the name) as two
// big-endian numbers. Nearly every comparison is decided by these 24 bytes;
// the keys are looked at only when they tie.
struct SortItem {
  uint64_t Prefix;        // bytes 0..7
  uint64_t Prefix2;       // bytes 8..15
  int32_t Number;         // the numeric key; Ul-Dl Ratio: Uploads; NetAddr: 1 = no address
  uint32_t Index;         // into the keys, and the entry's position before the sort
};

template <size_t N>
void FoldText(std::string_view text, TextKey<N>& out) {
  const size_t n = std::min(text.size(), N);
  for (size_t k = 0; k < n; ++k) {
    uint8_t c = uint8_t(text[k]);
    if (c >= 'a' && c <= 'z') c = uint8_t(c - 32);
    out.Bytes[k] = uint8_t(c ^ 0x80);
  }
  out.Length = uint8_t(n);
}

// Bytes past the end count as 0: where two prefixes differ, the first
// difference is either two real bytes or the end of the shorter text against
// a byte of the longer one, and both decide the text order the same way.
// Equal prefixes decide nothing.
uint64_t PrefixOf(const uint8_t* text, uint8_t length, int from) {
  uint64_t p = 0;
  for (int k = from; k < from + 8; ++k) p = p << 8 | (k < length ? text[k] : 0);
  return p;
}

template <size_t N>
void SetPrefix(SortItem& item, const TextKey<N>& text) {
  item.Prefix = PrefixOf(text.Bytes, text.Length, 0);
  item.Prefix2 = PrefixOf(text.Bytes, text.Length, 8);
}

// CompareEqual when the prefixes tie.
uint8_t ComparePrefixes(const SortItem& a, const SortItem& b) {
  if (a.Prefix != b.Prefix) return a.Prefix < b.Prefix ? CompareLess : CompareGreater;
  if (a.Prefix2 != b.Prefix2) return a.Prefix2 < b.Prefix2 ? CompareLess : CompareGreater;
  return CompareEqual;
}

template <size_t N>
uint8_t CompareFolded(const TextKey<N>& a, const TextKey<N>& b) {
  const int c = std::memcmp(a.Bytes, b.Bytes, std::min(a.Length, b.Length));
  if (c != 0) return c < 0 ? CompareLess : CompareGreater;
  if (a.Length == b.Length) return CompareEqual;
  return a.Length < b.Length ? CompareLess : CompareGreater;
}

// The comparisons of the orders on items, each the image of its case in
// CompareUsers. The ones marked "name prefix" are used where the item's
// prefix is the name's.
struct ItemCompare {
  const SortKeys& Keys;

  uint8_t FullName(const SortItem& a, const SortItem& b) const {
    return CompareFolded(Keys.Names[a.Index], Keys.Names[b.Index]);
  }
  // Name prefix.
  uint8_t Name(const SortItem& a, const SortItem& b) const {
    const uint8_t p = ComparePrefixes(a, b);
    return p != CompareEqual ? p : FullName(a, b);
  }
  uint8_t TextThenName(const SortItem& a, const SortItem& b) const {
    const uint8_t p = ComparePrefixes(a, b);
    if (p != CompareEqual) return p;
    const uint8_t c = CompareFolded(Keys.Texts[a.Index], Keys.Texts[b.Index]);
    return c == CompareEqual ? FullName(a, b) : c;
  }
  // Name prefix.
  uint8_t NumberThenName(const SortItem& a, const SortItem& b) const {
    if (a.Number < b.Number) return CompareLess;
    if (a.Number > b.Number) return CompareGreater;
    return Name(a, b);
  }
  // Every empty address after every other one.
  uint8_t NetAddr(const SortItem& a, const SortItem& b) const {
    if (a.Number != 0 && b.Number == 0) return CompareGreater;
    if (b.Number != 0 && a.Number == 0) return CompareLess;
    return TextThenName(a, b);
  }
  // Name prefix.
  uint8_t Ratio(const SortItem& a, const SortItem& b) const {
    const double ra = Keys.Ratios[a.Index], rb = Keys.Ratios[b.Index];
    if (rb > ra) return CompareGreater;
    if (rb != ra) return CompareLess;
    if (a.Number > b.Number) return CompareGreater;
    if (a.Number == b.Number) return Name(a, b);
    return CompareLess;
  }
};

bool TextOrder(int order) { return order == 1 || order == 7 || order == 8; }

void Extract(int order, const UserRecord& u, SortKeys& keys, size_t p, SortItem& item) {
  NameKey& name = keys.Names[p];
  OrderTextKey& text = keys.Texts[p];
  FoldText(u.Name.View(), name);
  int32_t number = 0;
  switch (order) {
    case 1: FoldText(u.Alias.View(), text); break;
    case 2: number = int32_t(u.Calls); break;
    case 3: number = int16_t(u.AccessLevel); break;
    case 4: number = int16_t(u.FileLevel); break;
    case 5: number = DayNumber(u.FirstCall); break;
    case 6: number = DayNumber(u.LastCall); break;
    case 7: FoldText(u.Location.View(), text); break;
    case 8:
      number = u.NetAddress.Empty() ? 1 : 0;
      FoldText(u.NetAddress.View(), text);
      break;
    case 9: number = int32_t(u.Uploads); break;
    case 10: number = int32_t(u.Downloads); break;
    case 11:
      keys.Ratios[p] = DownloadRatio(u);
      number = int32_t(u.Uploads);
      break;
    case 12: number = int16_t(u.DailyLimit); break;
    case 13: number = int16_t(u.SessionLimit); break;
    case 14: number = DayNumber(u.Expiration); break;
    case 15: number = AttribCount(AttribBitsFromBytes(u.SecurityAttrib.Bits)); break;
    default: break;
  }
  item.Number = number;
  if (TextOrder(order)) SetPrefix(item, text);
  else SetPrefix(item, name);
}

template <uint8_t (ItemCompare::*Fn)(const SortItem&, const SortItem&) const>
void SortItems(std::vector<SortItem>& items, const SortKeys& keys) {
  const ItemCompare c{keys};
  QuickSort(items.data(), 1, int32_t(items.size()),
            [&c](const SortItem& a, const SortItem& b) { return (c.*Fn)(a, b); });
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
  // only the keys, and moves 16-byte items instead of entries.
  // The keys are written before they are read: no need to clear them first.
  SortKeys keys(n);
  std::vector<SortItem> items(n);
  for (size_t p = 0; p < n; ++p) {
    const auto* rec = reinterpret_cast<const UserRecord*>(RecordCacheGet(UserCache(), list.Entries[p].RecNo));
    // A record the cache cannot give compares equal to everything, which no
    // key can express: that list is sorted the old way.
    if (rec == nullptr) return ComparisonSortSelection(order);
    Extract(order, *rec, keys, p, items[p]);
    items[p].Index = uint32_t(p);
  }
  switch (order) {
    case 0: SortItems<&ItemCompare::Name>(items, keys); break;
    case 1:
    case 7: SortItems<&ItemCompare::TextThenName>(items, keys); break;
    case 8: SortItems<&ItemCompare::NetAddr>(items, keys); break;
    case 11: SortItems<&ItemCompare::Ratio>(items, keys); break;
    default: SortItems<&ItemCompare::NumberThenName>(items, keys); break;
  }
  // The entries follow their keys, with everything they carry.
  std::vector<SelectionEntry> sorted(n);
  for (size_t p = 0; p < n; ++p) sorted[p] = list.Entries[items[p].Index];
  std::copy(sorted.begin(), sorted.end(), list.Entries.begin());
}

void SortSelection(int order) {
  SelectionList& list = Selection();
  if (list.Count <= 1 || order == 16) return;
  PutString("Sorting " + std::to_string(list.Count) + " users...");
  // Seen before the sort runs, not only after it (the screen is otherwise
  // pushed out when the program next waits).
  FlushScreen();
  if (order <= 15) QuickSortSelection(order);
  GotoRowCol(kBarFirstRow, 1);
  ClearToEol();
}
