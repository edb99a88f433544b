#pragma once
// The block store: numbered byte areas ("handles") of any size, built from
// 16 KB pages of the expanded-memory pool (platform/ems.h) and, when that is
// missing or used up, from 16 KB pages of the temporary file TEMPF.$$$ in the
// current directory. Space is handed out in extents of at most one page, kept
// in a free list sorted by (kind, page, offset) so expanded memory is used
// first, merged when released; whole free EMS pages go back to the pool.
//
// The temporary file is created exclusively, never through a symbolic link
// (OpenExclusive, OpenNoFollow), with mode 0600; when the name is taken a
// unique name beside it is used, so a file this process did not create is
// never truncated or followed. It is deleted at the end through the exit
// chain. An I/O error on it ends the program (exit code 2) naming it.
#include <cstddef>
#include <cstdint>
#include <string>

constexpr int32_t kStorePageSize = 16384;
constexpr uint16_t kMaxStoreHandles = 32768;

// Start-up: sets up the page pool from VANTRELLE_EMS_PAGES and installs the
// exit routine that deletes the temporary file and releases the pages.
void InitBlockStore();

// A new handle of at least size bytes, 0 when no handle number or no space is
// left (nothing is then kept).
uint16_t StoreAlloc(int32_t size);
// Releases the handle's space and number; 0 or an unknown handle is ignored.
void StoreFree(uint16_t handle);
// Copies count bytes between buffer and the handle's bytes from position
// (counted from 1). Position 0 with count 0 means the whole area. False, with
// nothing copied, for an unknown handle or a range outside the area.
bool StoreRead(uint16_t handle, void* buffer, int32_t position, int32_t count);
bool StoreWrite(uint16_t handle, const void* buffer, int32_t position, int32_t count);
// Slot s of slotSize bytes: position (s - 1) * slotSize + 1, count slotSize.
bool StoreReadSlot(uint16_t handle, void* buffer, int32_t slot, int32_t slotSize);
bool StoreWriteSlot(uint16_t handle, const void* buffer, int32_t slot, int32_t slotSize);

// Inspection for tests and the exit routine.
int32_t StoreTempFilePages();        // pages of the temporary file, 0 = not created
std::string StoreTempFilePath();     // "" before it is created
int StoreEmsPagesInUse();
int32_t StoreFreeBytes();            // bytes in the free list
// Deletes the temporary file and releases every page: the exit routine's work,
// also used by tests to start afresh.
void ShutBlockStore();
