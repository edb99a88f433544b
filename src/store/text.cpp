// Text and number routines.
#include "store/text.h"

#include <vector>

#include "platform/screen.h"

// Only the first 85 bytes count, so longer names that agree that far get the same sum. The bytes
// are read as unsigned, so codes 128..255 add their full value; 85 * 255 = 21675 still fits in 16
// bits.
uint16_t ComputeNameChecksum(std::string_view name) {
  if (name.size() > 85) name = name.substr(0, 85);
  uint32_t sum = 0;
  for (unsigned char c : name) sum += c;
  return static_cast<uint16_t>(sum & 0xFFFF);
}

// Adds each character into one of three bytes, each wrapping at 256, with i choosing the byte. For
// "ba", b (98) makes hash[0] even, so i moves on and a (97) goes into hash[1], giving 98, 97, 0.
void HashPassword(std::string_view password, uint8_t hash[3]) {
  if (password.size() > 85) password = password.substr(0, 85);
  hash[0] = hash[1] = hash[2] = 0;
  int i = 0;
  for (unsigned char c : password) {
    hash[i] = static_cast<uint8_t>(hash[i] + c);
    // An even sum moves on to the next byte, an odd one stays: part of the
    // stored format, the BBS verifies passwords the same way.
    if ((hash[i] & 1) == 0) i = (i + 1) % 3;
  }
}

std::string NetAddressText(uint16_t zone, uint16_t net, uint16_t node, uint16_t point) {
  std::string s = std::to_string(zone) + ":" + std::to_string(net) + "/" + std::to_string(node);
  if (point != 0) s += "." + std::to_string(point);
  return s;
}

namespace {

// A decimal number after leading blanks; empty or not a number gives 0.
uint16_t PartValue(std::string_view part) {
  std::size_t i = 0;
  while (i < part.size() && part[i] == ' ') ++i;
  part = part.substr(i);
  if (part.empty()) return 0;
  uint32_t v = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + static_cast<uint32_t>(c - '0');
    // Checked after every digit, so v never exceeds 65535 before the multiplication and the 32-bit
    // sum cannot overflow, however long the text is.
    if (v > 65535) return 0;
  }
  return static_cast<uint16_t>(v);
}

// Splits off the part before the first sep (or all of the text).
std::string_view TakeUntil(std::string_view& text, char sep) {
  std::size_t p = text.find(sep);
  std::string_view part = text.substr(0, p);
  // Without a separator the rest becomes empty; npos + 1 would wrap to 0 and leave the whole text
  // to be read again as the next part.
  text = p == std::string_view::npos ? std::string_view() : text.substr(p + 1);
  return part;
}

}  // namespace

void ParseNetAddress(std::string_view text, uint16_t& zone, uint16_t& net, uint16_t& node,
                     uint16_t& point) {
  zone = net = node = point = 0;
  // The colon is looked for first because TakeUntil would otherwise take the whole text as the
  // zone. "2:280/464.5" gives 2, 280, 464 and 5, while "280/464" keeps zone 0.
  if (text.find(':') != std::string_view::npos) zone = PartValue(TakeUntil(text, ':'));
  net = PartValue(TakeUntil(text, '/'));
  node = PartValue(TakeUntil(text, '.'));
  if (!text.empty()) point = PartValue(text);
}

void UpperCase(std::string& s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

void TrimRight(std::string& s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
}

void Trim(std::string& s) {
  std::size_t b = 0;
  while (b < s.size() && (s[b] == ' ' || s[b] == '\t')) ++b;
  // The end never moves below b, so a text of blanks alone leaves an empty range and becomes "".
  std::size_t e = s.size();
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  s = s.substr(b, e - b);
}

std::string PadRight(std::string_view s, std::size_t width, char ch) {
  std::string r(s);
  // Text already at or over the width comes back whole; it is never cut.
  if (r.size() < width) r.append(width - r.size(), ch);
  return r;
}

uint8_t CompareText(std::string_view a, std::string_view b) {
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    char ca = a[i], cb = b[i];
    if (ca >= 'a' && ca <= 'z') ca = static_cast<char>(ca - 32);
    if (cb >= 'a' && cb <= 'z') cb = static_cast<char>(cb - 32);
    // Signed bytes: the BBS's sort orders put codes 128..255 first.
    int8_t sa = static_cast<int8_t>(ca), sb = static_cast<int8_t>(cb);
    if (sa != sb) return sa < sb ? CompareLess : CompareGreater;
  }
  // All shared positions are equal here, so the shorter text sorts first: "AB" before "abc".
  if (a.size() == b.size()) return CompareEqual;
  return a.size() < b.size() ? CompareLess : CompareGreater;
}

std::string HexText(uint16_t w) {
  static const char kDigits[] = "0123456789ABCDEF";
  if (w == 0) return "0";
  std::string s;
  while (w != 0) {
    s.insert(s.begin(), kDigits[w & 15]);
    w = static_cast<uint16_t>(w >> 4);
  }
  return s;
}

int16_t HexValue(std::string_view text) {
  std::string s(text);
  Trim(s);
  uint16_t v = 0;
  uint16_t weight = 1;
  // Works from the last digit to the first: "1F" gives 15 * 1 + 1 * 16 = 31. After four digits
  // weight wraps to 0, so digits further left add nothing. "FFFF" comes back as -1.
  for (std::size_t i = s.size(); i > 0; --i) {
    char c = s[i - 1];
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      d = static_cast<unsigned char>(c) - 55;
    }
    v = static_cast<uint16_t>(v + d * weight);
    weight = static_cast<uint16_t>(weight * 16);
  }
  return static_cast<int16_t>(v);
}

namespace {

struct Sorter {
  unsigned char* base;
  uint16_t size;
  SortCompare compare;
  void* ctx;
  std::vector<unsigned char> pivot, swap;

  // Elements are numbered from 1, so element 1 lies at base itself.
  unsigned char* At(uint32_t i) { return base + (i - 1) * static_cast<std::size_t>(size); }

  void Exchange(uint32_t i, uint32_t j) {
    std::memcpy(swap.data(), At(i), size);
    std::memcpy(At(i), At(j), size);
    std::memcpy(At(j), swap.data(), size);
  }

  // Element numbers are kept in 32 bits so that j = lo - 1 (lo = 1) cannot
  // wrap; the partition is otherwise the classic one with the pivot copied.
  void QuickSort(int32_t lo, int32_t hi) {
    while (lo < hi) {
      int32_t mid = static_cast<int32_t>((static_cast<uint32_t>(lo) + static_cast<uint32_t>(hi)) / 2);
      // Exchange may move the middle element during the partition, so the scans compare against
      // this copy.
      std::memcpy(pivot.data(), At(mid), size);
      // The first scans stop at mid at the latest. Later ones are stopped by elements already
      // exchanged, which relies on compare giving a consistent order.
      int32_t i = lo, j = hi;
      do {
        while (i != mid && compare(At(i), pivot.data(), ctx) == CompareLess) ++i;
        while (j != mid && compare(At(j), pivot.data(), ctx) == CompareGreater) --j;
        if (i <= j) {
          // When i and j meet there is nothing to exchange, but both still step on, or the loop
          // would not end.
          if (i != j) Exchange(i, j);
          ++i;
          --j;
        }
      } while (i <= j);
      // Recurse into the smaller side so the depth stays logarithmic.
      if (j - lo < hi - i) {
        if (lo < j) QuickSort(lo, j);
        // The larger side is handled by the next turn of the outer loop instead of a call.
        lo = i;
      } else {
        if (i < hi) QuickSort(i, hi);
        hi = j;
      }
    }
  }
};

}  // namespace

void SortArray(void* base, uint16_t count, uint16_t elemSize, SortCompare compare, void* ctx) {
  if (count < 2 || elemSize == 0) return;
  Sorter s{static_cast<unsigned char*>(base), elemSize, compare, ctx,
           std::vector<unsigned char>(elemSize), std::vector<unsigned char>(elemSize)};
  s.QuickSort(1, count);
}

namespace {
// The program-wide monochrome flag.
struct TextState {
  bool monochrome = false;
};
TextState g_text;
}  // namespace

void SetMonochromeFlag(bool on) { g_text.monochrome = on; }
bool MonochromeFlag() { return g_text.monochrome; }

bool IsMonochrome() {
  Screen* screen = TheScreen();
  // Without a screen the flag alone decides.
  return g_text.monochrome || (screen != nullptr && !screen->HasColour());
}

void NormalCursor() {
  Screen* screen = TheScreen();
  if (screen != nullptr)
    screen->SetCursorShape(CursorShapeFromScanLines(IsMonochrome() ? 12 : 6, IsMonochrome() ? 13 : 7));
}
