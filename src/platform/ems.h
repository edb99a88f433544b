#pragma once
// The expanded-memory page pool: an in-process pool of 16 KB pages standing in
// for EMS. Each allocation is one page with its own handle, as the block store
// uses them. VANTRELLE_EMS_PAGES sets the size of the pool (default 256;
// 0 means no expanded memory). Page memory is taken only when a page is
// allocated and given back when it is released.
#include <cstdint>

constexpr int32_t kEmsPageSize = 16384;
constexpr int kEmsDefaultPages = 256;

// Sets up the pool from VANTRELLE_EMS_PAGES (called by the block store at start).
void EmsInitFromEnvironment();
// Sets up a pool of the given size (tests); releases every page of an older pool.
void EmsInit(int pages);

bool EmsPresent();          // the pool has at least one page
int EmsTotalPages();
int EmsFreePages();

// A new one-page handle (1..EmsTotalPages()), or 0 when no page is free.
uint16_t EmsAllocatePage();
// Gives the page back; false for a handle that is not allocated.
bool EmsReleasePage(uint16_t handle);
// The 16384 bytes of the page, or nullptr for a handle that is not allocated.
uint8_t* EmsMapPage(uint16_t handle);
