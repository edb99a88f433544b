// The block store. Handles map to chains of extents; a chain keeps the start
// position of each extent so that a transfer finds its first extent by binary
// search instead of walking the chain.
#include "store/block_store.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ems.h"
#include "platform/environment.h"
#include "platform/exit_chain.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/report.h"

namespace {

constexpr uint8_t kKindEms = 0;
constexpr uint8_t kKindTempFile = 2;
constexpr uint16_t kTableBlock = 256;
// Block sizes are rounded up to a multiple of this before space is taken, so a 20-byte block
// occupies 32 bytes.
constexpr int32_t kGranule = 16;

struct Extent {
  uint8_t Kind;          // 0 EMS, 2 temporary file
  uint16_t Page;         // EMS handle, or page number in the temporary file (from 1)
  uint16_t PageOffset;   // first byte inside the page, from 1
  uint16_t Length;       // bytes, at most one page
};

// Kind is compared first, so EMS extents come ahead of temporary-file ones and the front of the
// free list is EMS whenever the list holds any. Within a page the offsets ascend, which puts
// neighbours side by side for MergeFree.
bool Before(const Extent& a, const Extent& b) {
  if (a.Kind != b.Kind) return a.Kind < b.Kind;
  if (a.Page != b.Page) return a.Page < b.Page;
  return a.PageOffset < b.PageOffset;
}

// Extents and Starts run in parallel: Starts[i] is the sum of the lengths before extent i. Lengths
// 32, 16 and 64 give starts 0, 32 and 48.
struct Chain {
  bool Used = false;
  int32_t Size = 0;               // exact size asked for
  std::vector<Extent> Extents;
  std::vector<int32_t> Starts;    // position (from 0) of each extent
};

struct BlockStoreState {
  std::vector<Chain> Handles;     // handle h is Handles[h - 1]
  // No unused handle within the table lies below this number, so the search for one can begin
  // here.
  uint16_t Hint = 1;
  std::vector<Extent> Free;       // sorted by Before
  std::vector<uint16_t> EmsHandles;   // pages this store took from the pool
  int TempFd = -1;
  std::string TempPath;
  // Counts pages written to the file, free or not; it does not fall until the store is shut.
  int32_t TempPages = 0;
};

// Never destroyed: the exit chain removes the page file.
BlockStoreState& g_blockStore = *new BlockStoreState;

// Ends the program with the DOS error code and the page file's path, so callers need no recovery
// after it.
[[noreturn]] void TempFileError(FileError error, bool writing) {
  RunTimeIOError(DosErrorCode(error, writing), g_blockStore.TempPath);
}

// Creates the page file beside the current directory's TEMPF.$$$ without ever
// opening a file this process did not create.
bool OpenTempFile() {
  BlockStoreState& s = g_blockStore;
  std::string dir = TheEnvironment().CurrentDirectory();
  if (dir.empty()) dir = ".";
  if (dir.empty() || dir.back() != '/') dir += '/';
  for (int n = 0; n < 100; ++n) {
    std::string name = n == 0 ? std::string("TEMPF.$$$")
                              : "TEMPF-" + std::to_string(TheEnvironment().ProcessId()) + "-" + std::to_string(n) + ".$$$";
    int fd = -1;
    FileError err = TheFiles().Open(dir + name, OpenReadWrite | OpenCreate | OpenExclusive | OpenNoFollow, 0600, fd);
    if (err == FileError::None) {
      s.TempFd = fd;
      s.TempPath = dir + name;
      s.TempPages = 0;
      return true;
    }
    // Only a name already taken is worth another try, up to TEMPF-<process id>-99.$$$; another
    // error, such as a directory that cannot be written, would meet the next name too.
    if (err != FileError::Exists) return false;
  }
  return false;
}

// Adds one page to the front of the free list, as the allocation rule asks.
void GetPage() {
  BlockStoreState& s = g_blockStore;
  bool emsFree = EmsFreePages() > 0;
  // Free space is used up before a new page is taken, with one exception: if the front extent is
  // in the temporary file while the pool has a page, the EMS page is preferred.
  if (!s.Free.empty() && !(s.Free.front().Kind != kKindEms && emsFree)) return;
  if (emsFree) {
    uint16_t h = EmsAllocatePage();
    if (h != 0) {
      s.EmsHandles.push_back(h);
      // The front is the right place in the sort order: this point is reached only when the list
      // is empty or starts with a temporary-file extent.
      s.Free.insert(s.Free.begin(), Extent{kKindEms, h, 1, static_cast<uint16_t>(kStorePageSize)});
      return;
    }
  }
  if (!s.Free.empty()) return;
  // A file that cannot be created leaves the free list empty, which StoreAlloc takes as out of
  // space. A failed write further down ends the program instead.
  if (s.TempFd < 0 && !OpenTempFile()) return;
  // Extent.Page has 16 bits and file pages count from 1, so 65535 is the last page it can name.
  if (s.TempPages >= 65535) return;
  static const std::vector<uint8_t> filler(kStorePageSize, 0);
  int64_t at = static_cast<int64_t>(s.TempPages) * kStorePageSize;
  size_t done = 0;
  // Writing a full page of zeros claims the disk space now, so a full disk shows up here and later
  // reads of the page find all its bytes.
  FileError err = TheFiles().WriteAt(s.TempFd, filler.data(), filler.size(), at, done);
  if (err == FileError::None && done < filler.size()) err = FileError::NoSpace;
  if (err != FileError::None) TempFileError(err, true);
  ++s.TempPages;
  s.Free.push_back(Extent{kKindTempFile, static_cast<uint16_t>(s.TempPages), 1,
                          static_cast<uint16_t>(kStorePageSize)});
}

void InsertFree(const Extent& e) {
  std::vector<Extent>& free = g_blockStore.Free;
  free.insert(std::upper_bound(free.begin(), free.end(), e, Before), e);
}

// Joins extents that touch within one page: offset 1 length 32 and offset 33 length 16 become
// offset 1 length 48. It looks only at the previous extent, so the list must be sorted.
void MergeFree() {
  std::vector<Extent>& free = g_blockStore.Free;
  std::vector<Extent> merged;
  merged.reserve(free.size());
  for (const Extent& e : free) {
    if (!merged.empty()) {
      Extent& last = merged.back();
      if (last.Kind == e.Kind && last.Page == e.Page && last.PageOffset + last.Length == e.PageOffset) {
        last.Length = static_cast<uint16_t>(last.Length + e.Length);
        continue;
      }
    }
    merged.push_back(e);
  }
  free.swap(merged);
}

// Whole free EMS pages go back to the pool.
void ReleaseWholeEmsPages() {
  BlockStoreState& s = g_blockStore;
  std::vector<Extent> kept;
  kept.reserve(s.Free.size());
  for (const Extent& e : s.Free) {
    // Only a single extent covering the page proves it wholly free, so MergeFree has to run first.
    // Temporary-file pages stay on the list for reuse.
    if (e.Kind == kKindEms && e.PageOffset == 1 && e.Length == kStorePageSize) {
      EmsReleasePage(e.Page);
      s.EmsHandles.erase(std::remove(s.EmsHandles.begin(), s.EmsHandles.end(), e.Page), s.EmsHandles.end());
      continue;
    }
    kept.push_back(e);
  }
  s.Free.swap(kept);
}

void ReleaseChain(Chain& c) {
  for (const Extent& e : c.Extents) {
    Extent r = e;
    r.Length = static_cast<uint16_t>((r.Length + kGranule - 1) / kGranule * kGranule);
    InsertFree(r);
  }
  // Clears Used as well, which makes the handle available again.
  c = Chain{};
}

// Returns the lowest unused handle from Hint on, growing the table by 256 entries when there is
// none, or 0 when the table or memory is at its limit. Growing can move the table, so a pointer
// from ChainOf must not be kept across it.
uint16_t FreeHandleNumber() {
  BlockStoreState& s = g_blockStore;
  for (size_t h = s.Hint; h <= s.Handles.size(); ++h) {
    if (!s.Handles[h - 1].Used) return static_cast<uint16_t>(h);
  }
  if (s.Handles.size() >= kMaxStoreHandles || TheMemory().LargestBlock() <= 1024) return 0;
  size_t first = s.Handles.size() + 1;
  s.Handles.resize(s.Handles.size() + kTableBlock);
  return static_cast<uint16_t>(first);
}

Chain* ChainOf(uint16_t handle) {
  BlockStoreState& s = g_blockStore;
  if (handle == 0 || handle > s.Handles.size() || !s.Handles[handle - 1].Used) return nullptr;
  return &s.Handles[handle - 1];
}

// Moves bytes in the direction set by readBuffer: non-null reads the block into it, null writes
// from writeBuffer. Positions count from 1, and position 0 with count 0 means the whole block.
bool Copy(uint16_t handle, void* readBuffer, const void* writeBuffer, int32_t position, int32_t count) {
  Chain* c = ChainOf(handle);
  if (c == nullptr) return false;
  if (position == 0 && count == 0) {
    position = 1;
    count = c->Size;
  }
  // Checked against the exact size, not the rounded one, so the padding is out of reach. The sum
  // is made in 64 bits because position plus count could overflow 32.
  if (position < 1 || count < 0 || static_cast<int64_t>(position) - 1 + count > c->Size) return false;
  int32_t at = position - 1;  // from 0
  int32_t left = count;
  // Finds the last extent starting at or before the position. With starts 0, 32 and 48 and at =
  // 40, upper_bound gives 2, so extent 1 is used, 8 bytes into it.
  size_t i = static_cast<size_t>(std::upper_bound(c->Starts.begin(), c->Starts.end(), at) - c->Starts.begin());
  i = i == 0 ? 0 : i - 1;
  auto* rp = static_cast<uint8_t*>(readBuffer);
  const auto* wp = static_cast<const uint8_t*>(writeBuffer);
  int32_t moved = 0;
  for (; left > 0 && i < c->Extents.size(); ++i) {
    const Extent& e = c->Extents[i];
    int32_t into = at - c->Starts[i];
    int32_t n = std::min<int32_t>(left, e.Length - into);
    if (n <= 0) continue;
    int32_t inPage = e.PageOffset - 1 + into;
    if (e.Kind == kKindEms) {
      uint8_t* frame = EmsMapPage(e.Page);
      if (frame == nullptr) return false;
      if (rp != nullptr) std::memcpy(rp + moved, frame + inPage, static_cast<size_t>(n));
      else std::memcpy(frame + inPage, wp + moved, static_cast<size_t>(n));
    } else {
      BlockStoreState& s = g_blockStore;
      // Pages and offsets both count from 1: page 3 with PageOffset 17 lies two whole pages and 16
      // bytes into the file.
      int64_t off = static_cast<int64_t>(e.Page - 1) * kStorePageSize + inPage;
      size_t done = 0;
      FileError err = rp != nullptr ? TheFiles().ReadAt(s.TempFd, rp + moved, static_cast<size_t>(n), off, done)
                              : TheFiles().WriteAt(s.TempFd, wp + moved, static_cast<size_t>(n), off, done);
      if (err == FileError::None && done < static_cast<size_t>(n)) err = rp != nullptr ? FileError::DeviceError : FileError::NoSpace;
      if (err != FileError::None) TempFileError(err, rp == nullptr);
    }
    at += n;
    left -= n;
    moved += n;
  }
  return left == 0;
}

void ShutRoutine(void*) { ShutBlockStore(); }

}  // namespace

// Shutting first gives back the pages and file of an earlier run before the pool is set up again.
// Handles from before the call are no longer valid.
void InitBlockStore() {
  ShutBlockStore();
  EmsInitFromEnvironment();
  AddExitRoutine(ShutRoutine, nullptr);
}

// Builds the chain in a local variable from the front of the free list, calling GetPage before
// each cut. Returns 0 on failure. Size 0 gives a valid handle without extents.
uint16_t StoreAlloc(int32_t size) {
  if (size < 0) return 0;
  BlockStoreState& s = g_blockStore;
  uint16_t h = FreeHandleNumber();
  if (h == 0) return 0;
  Chain c;
  c.Used = true;
  c.Size = size;
  int32_t remaining = (size + kGranule - 1) / kGranule * kGranule;
  int32_t position = 0;
  while (remaining > 0) {
    int32_t piece = std::min(remaining, kStorePageSize);
    while (piece > 0) {
      GetPage();
      if (s.Free.empty()) {
        // Neither a page of the pool nor of the file: give back what was taken.
        ReleaseChain(c);
        MergeFree();
        ReleaseWholeEmsPages();
        return 0;
      }
      Extent& fe = s.Free.front();
      // The front extent may be smaller than the piece; the inner loop then goes on with the next
      // one, so one piece can span several extents.
      int32_t take = std::min<int32_t>(piece, fe.Length);
      c.Extents.push_back(Extent{fe.Kind, fe.Page, fe.PageOffset, static_cast<uint16_t>(take)});
      c.Starts.push_back(position);
      // Cuts from the start of the extent: taking 32 of 48 bytes at offset 1 leaves 16 bytes at
      // offset 33.
      fe.PageOffset = static_cast<uint16_t>(fe.PageOffset + take);
      fe.Length = static_cast<uint16_t>(fe.Length - take);
      // The reference fe is dead after this erase, so the lines below use only take.
      if (fe.Length == 0) s.Free.erase(s.Free.begin());
      position += take;
      piece -= take;
      remaining -= take;
    }
  }
  // The table entry is filled only on success; after a failure the number stays unused and Hint
  // still covers it.
  s.Handles[h - 1] = std::move(c);
  s.Hint = static_cast<uint16_t>(h + 1);
  return h;
}

void StoreFree(uint16_t handle) {
  Chain* c = ChainOf(handle);
  if (c == nullptr) return;
  ReleaseChain(*c);
  BlockStoreState& s = g_blockStore;
  if (handle < s.Hint) s.Hint = handle;
  MergeFree();
  ReleaseWholeEmsPages();
}

bool StoreRead(uint16_t handle, void* buffer, int32_t position, int32_t count) {
  return Copy(handle, buffer, nullptr, position, count);
}

bool StoreWrite(uint16_t handle, const void* buffer, int32_t position, int32_t count) {
  return Copy(handle, nullptr, buffer, position, count);
}

// Slots count from 1: slot 3 of 10-byte slots starts at position 21. Slot 0 gives a position below
// 1, which Copy refuses for a positive slot size.
bool StoreReadSlot(uint16_t handle, void* buffer, int32_t slot, int32_t slotSize) {
  return Copy(handle, buffer, nullptr, (slot - 1) * slotSize + 1, slotSize);
}

bool StoreWriteSlot(uint16_t handle, const void* buffer, int32_t slot, int32_t slotSize) {
  return Copy(handle, nullptr, buffer, (slot - 1) * slotSize + 1, slotSize);
}

int32_t StoreTempFilePages() { return g_blockStore.TempPages; }
std::string StoreTempFilePath() { return g_blockStore.TempPath; }
int StoreEmsPagesInUse() { return static_cast<int>(g_blockStore.EmsHandles.size()); }

// Counts only the store's own free list; pages still in the EMS pool are not included.
int32_t StoreFreeBytes() {
  int32_t n = 0;
  for (const Extent& e : g_blockStore.Free) n += e.Length;
  return n;
}

// Can be called repeatedly: the reset state has no open file and no pages, so a second call finds
// nothing to release. InitBlockStore and the exit chain both rely on this.
void ShutBlockStore() {
  BlockStoreState& s = g_blockStore;
  if (s.TempFd >= 0) {
    TheFiles().Close(s.TempFd);
    TheFiles().Unlink(s.TempPath);  // errors ignored: the end of the program goes on
  }
  for (uint16_t h : s.EmsHandles) EmsReleasePage(h);
  s = BlockStoreState{};
}
