// The page pool that stands in for expanded memory. A handle is one page.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/ems.h"

namespace {
// The page pool.
struct EmsState {
  // A handle is an index plus one, which leaves 0 free to mean no page.
  std::vector<std::unique_ptr<uint8_t[]>> pages;   // index handle - 1; null = free
  // Equals the number of non-null entries in pages; EmsFreePages relies on it.
  int used = 0;
};
// Never destroyed: the block store's exit routine gives its pages back.
EmsState& g_ems = *new EmsState;
}  // namespace

void EmsInit(int pages) {
  EmsState& p = g_ems;
  if (pages < 0) pages = 0;
  if (pages > 65535) pages = 65535;
  p.pages.clear();
  p.pages.resize(static_cast<size_t>(pages));
  p.used = 0;
}

void EmsInitFromEnvironment() {
  int pages = kEmsDefaultPages;
  if (const char* v = std::getenv("VANTRELLE_EMS_PAGES"); v != nullptr && *v != '\0') {
    char* end = nullptr;
    long n = std::strtol(v, &end, 10);
    // Text such as "12x" or "-1" keeps the default.
    if (end != nullptr && *end == '\0' && n >= 0) pages = n > 65535 ? 65535 : static_cast<int>(n);
  }
  EmsInit(pages);
}

bool EmsPresent() { return !g_ems.pages.empty(); }
int EmsTotalPages() { return static_cast<int>(g_ems.pages.size()); }
int EmsFreePages() { return EmsTotalPages() - g_ems.used; }

uint16_t EmsAllocatePage() {
  EmsState& p = g_ems;
  for (size_t i = 0; i < p.pages.size(); ++i) {
    if (!p.pages[i]) {
      p.pages[i] = std::make_unique<uint8_t[]>(kEmsPageSize);
      ++p.used;
      return static_cast<uint16_t>(i + 1);
    }
  }
  return 0;
}

bool EmsReleasePage(uint16_t handle) {
  EmsState& p = g_ems;
  if (handle == 0 || handle > p.pages.size() || !p.pages[handle - 1]) return false;
  p.pages[handle - 1].reset();
  --p.used;
  return true;
}

uint8_t* EmsMapPage(uint16_t handle) {
  EmsState& p = g_ems;
  if (handle == 0 || handle > p.pages.size()) return nullptr;
  return p.pages[handle - 1].get();
}
