#pragma once
// Shared record files: the BBS data files of fixed-size records that several
// BBS nodes read and write at the same time.
//
// Every record file begins with a 12-byte header (little-endian):
//   OFFSET  SIZE  FIELD
//      0      2   HeaderMark   always 10 in files created here
//      2      2   RecSize      record size in bytes
//      4      4   DataOffset   file offset of record 1
//      8      4   FreeHead     first record of the free list, 0 = empty
// Bytes 12 .. DataOffset - 1 belong to the file's owner (the tree header and
// the owner's header block). Record k (k >= 1) occupies RecSize bytes at
// DataOffset + (k - 1) * RecSize; the slot count is
// (file size - DataOffset) div RecSize.
//
// A free record begins with a Word 255 (byte 0 is 255, byte 1 is 0) and a
// LongInt, the next free record (0 = end of the list). The rest of a freed
// record is left as it was; records added by ExtendFile are zero past the link.
//
// THE LOCK. A write lock on bytes 0..11 (kLockOffset, kLockLength) is the only
// serialisation with the BBS nodes, who take the same bytes. Moving it would be
// a file format change. It is taken only while LockingEnabled() is set (the
// configuration sets it when the BBS has more than one node, and always for
// a copy of this program: see LockingAlways). Every change to
// the free list or the header is made while it is held; plain reads are not
// locked. LockFile nests: only the outermost LockFile/UnlockFile pair makes
// lock calls.
//
// Failures: a read or write that still fails after the retries writes
// "READ Error <code> on file <path>" (or WRITE) and ends the program with exit
// code 2; a lock that cannot be had writes "LOCK Error <code> on file <path>"
// and the caller skips its change. The last error is kept program-wide, and
// the exit routine writes the I/O error report when it is not 0.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/files.h"

constexpr int64_t kLockOffset = 0;
constexpr int64_t kLockLength = 12;
constexpr int kLockRetries = 45;        // after the first attempt
constexpr int kTransferRetries = 120;   // of a transfer refused with error 5
constexpr int kRetryPauseTicks = 9;     // about half a second
constexpr int32_t kGrowRecords = 16;    // records added when the free list runs dry
// Record numbers are kept in 16 bits by the list and the cache index.
constexpr int32_t kMaxRecordSlots = 65535;
constexpr uint16_t kHeaderMark = 10;
constexpr uint16_t kFreeMark = 255;     // Word at offset 0 of a free record
constexpr size_t kHeadSize = 6;         // free mark + next link

// A record's first bytes hold the free mark (both bytes of the Word).
inline bool IsFreeMark(const uint8_t* head) {
  return head[0] == (kFreeMark & 0xff) && head[1] == (kFreeMark >> 8);
}
// A record's status byte (its first byte, the free mark's low byte) says it
// is free: what the trees, the scans and the lists look at. 0 is in use.
constexpr bool IsFreeMark(uint8_t status) { return status == (kFreeMark & 0xff); }

#pragma pack(push, 1)
struct FileHeader {
  uint16_t HeaderMark;   // 10
  uint16_t RecSize;      // bytes per record
  int32_t DataOffset;    // file offset of record 1
  int32_t FreeHead;      // first free record, 0 = none
};
#pragma pack(pop)
static_assert(sizeof(FileHeader) == 12);
static_assert(offsetof(FileHeader, RecSize) == 2);
static_assert(offsetof(FileHeader, DataOffset) == 4);
static_assert(offsetof(FileHeader, FreeHead) == 8);
static_assert(std::endian::native == std::endian::little,
              "the header and record links are read in place as little-endian");

// Why OpenRecordFile refused a file.
enum class OpenProblem {
  None,
  DosError,       // the open itself failed; the code is LastIOError()
  TooShort,       // shorter than its 12-byte header or than DataOffset
  BadGeometry,    // RecSize below 6 or DataOffset below 12
  TooManySlots,   // more than kMaxRecordSlots records
};

// One entry of the lock cache's directory.
struct CacheEntry {
  int32_t RecNo;
  uint8_t Dirty;
};

// A block of bytes held back while a journaled lock is held (see HELD
// WRITES below): the bytes written, and which of them were written.
constexpr int64_t kHeldBlockSize = 4096;
struct HeldBlock {
  std::vector<uint8_t> Data;
  std::vector<uint8_t> Written;   // 1 where Data holds a byte written
};
// One held write, in the order the writes were made (neighbours that follow
// each other are one), or the place of a CommitFile among them.
struct HeldWrite {
  int64_t Position = 0;
  std::vector<uint8_t> Bytes;
  bool Commit = false;
};

struct RecordFile {
  std::string Path;            // full path as opened; named in every report
  int Fd = -1;
  bool IsOpen = false;
  int LockDepth = 0;           // the lock is held while above 0
  uint16_t RecSize = 0;        // copied from the header at open
  int32_t DataOffset = 0;      // copied from the header at open
  FileHeader Header{};         // last header read or written
  OpenProblem Problem = OpenProblem::None;   // why the last open failed
  FileError OpenError = FileError::None;  // what stopped a DosError open

  // The tree engine's copy of the 12-byte tree header at offset 12, trusted
  // only while the lock is held: UnlockFile clears TreeHeaderLoaded.
  uint8_t TreeHeaderCopy[12] = {};
  bool TreeHeaderLoaded = false;

  bool SizeSynced = false;     // the size was checked during the current lock
  // The slot count measured during the current lock, -1 = not yet. Inside
  // the lock no node can grow the file, so it is measured once and then
  // kept up to date by ExtendFile.
  int32_t LockedSlots = -1;

  // What is known to be wrong with the tree of a tree-indexed file ("" when
  // nothing is): set by the index check and by a delete whose walk met a
  // damaged link. While it is set, the tree is not changed (tree.h).
  std::string IndexDamage;
  // The index check was put off because a node held the lock: it is made at
  // the next chance (IndexCheckIfFree).
  bool IndexCheckPending = false;
  // Records in use that the tree leaves out because another record in use
  // holds the same key (as repair leaves them): no damage, but named to the
  // operator until settled (CheckTreeIndex).
  std::vector<int32_t> LeftOut;

  // The record cache of the current lock (lock_cache.h); capacity 0 = none.
  int CacheCapacity = 0;
  int CacheCount = 0;
  int NextVictim = 1;
  int CacheNesting = 0;
  std::vector<CacheEntry> CacheDirectory;   // slot s is CacheDirectory[s - 1]
  std::vector<uint16_t> CacheSlotOf;        // record number -> slot, 0 = not cached
  uint16_t CacheStore = 0;                  // block store handle

  // Writes held back during the current lock (WRITE BARRIER below).
  std::map<int64_t, HeldBlock> Held;        // block number -> the latest bytes, for reads
  std::vector<HeldWrite> HeldOrder;         // the same writes as they were made
  int64_t HeldBaseSize = -1;                // the file's size when the first was held
  int64_t HeldEnd = 0;                      // end of the furthest byte held
  // While an extension is being written: the size to cut the file back to
  // if it fails (a full disk), so that it still holds whole records only.
  int64_t GrowFrom = -1;
};

// Unit start-up: clears the program-wide error state and LockingEnabled and
// installs the exit routine that writes the I/O error report. Called once, after
// DetectMultitasker and InitBlockStore.
void InitRecordFileUnit();

// Marks f closed and clears every flag and counter; only the path stays.
void InitRecordFile(RecordFile& f);
// Sets the path the next open or create uses.
void AssignRecordFile(RecordFile& f, const std::string& path);

// Opens f.Path for reading and writing (shared, no lock), reads the header and
// checks its geometry. False with f.Problem set when it cannot be used; for
// OpenProblem::DosError the DOS code is in LastIOError().
bool OpenRecordFile(RecordFile& f);
// Creates f.Path exclusively (an existing file is never emptied), writes the
// header (10, recSize, reserve + 12, 0), reserve zero bytes and
// initialRecords free records (16 when negative), then reopens it. With a
// model, the new file takes that file's permission bits, owner and group
// (as far as this process may set them). A file that cannot be filled (a
// full disk ends the program with the WRITE report) is removed again before
// the program ends: a file cut short would be refused by every later start.
bool CreateRecordFile(RecordFile& f, uint16_t recSize, int32_t reserve, int32_t initialRecords,
                      const std::string& model = "");
// Releases a held lock (flushing its cache) and closes the file.
void CloseRecordFile(RecordFile& f);

// The retrying transfers. They return only on success; a failure ends the
// program with the READ or WRITE report.
void ReadBytes(RecordFile& f, void* buffer, int64_t position, size_t count);
void WriteBytes(RecordFile& f, const void* buffer, int64_t position, size_t count);

// One whole record, through the lock's cache when it has one. A record number
// below 1 or past the end of the file gives the READ Error 100 (WRITE Error 101)
// report.
void ReadRecord(RecordFile& f, int32_t recNo, void* buffer);
void WriteRecord(RecordFile& f, int32_t recNo, const void* buffer);
// Records firstRecNo .. firstRecNo + count - 1 into buffer, one after the
// other, in one transfer; through the lock's cache, record by record, when
// the lock has one (its copies may be newer than the file).
void ReadRecords(RecordFile& f, int32_t firstRecNo, int32_t count, void* buffer);
// The first 6 bytes of a record (the free-list links), through the cache when
// the record is cached.
void ReadHead(RecordFile& f, int32_t recNo, void* buffer6);
void WriteHead(RecordFile& f, int32_t recNo, const void* buffer6);

// Reads the 12 header bytes into f.Header.
void ReadHeader(RecordFile& f);
// Writes f.Header under the (nested) lock; false, with nothing written, when
// the lock could not be had.
bool WriteHeader(RecordFile& f);

// Takes the lock (nested when already held). With cacheRecords > 0 a newly
// taken lock gets a record cache of up to that many records. False after the
// LOCK report when it cannot be had.
bool LockFile(RecordFile& f, int cacheRecords);
// Leaves one level; the outermost flushes the cache and releases the lock.
void UnlockFile(RecordFile& f);
// One attempt at the lock, without retries, wait line or report: false when
// another program holds it now. Nested like LockFile when already held; the
// caller unlocks with UnlockFile.
bool TryLockFile(RecordFile& f);
// The region lock with the SHARE check and the retries of LockFile; 0 or the
// last DOS code. Always 0 (and no call at all) when locking is not enabled.
// A lock (not an unlock) taken for a file named by `path` tells the lock wait
// hook about its retries.
int LockRegion(bool unlock, int fd, int64_t position, int64_t length);
int LockRegion(bool unlock, int fd, int64_t position, int64_t length, const std::string& path);

// THE LOCK WAIT. While a node holds a lock, LockFile retries for about 23
// seconds. The layer that owns the screen installs a hook to show the wait
// and to let the operator give it up; this layer never calls upward itself.
enum class LockWaitEvent : uint8_t {
  Retrying,  // an attempt failed; the next follows after the pause
  Granted,   // the lock was had after at least one failed attempt
  Refused,   // not had: the retries ran out, or the hook gave the wait up
};
// ticksWaited counts clock ticks since the first failed attempt. For
// Retrying, false gives the wait up at once (the lock is then refused). For
// Refused, true means the hook keeps the report for the screen (ShowLock...
// in the widgets), so it is not also written as a line at the cursor.
// REQUIRES: the hook takes no lock and does not end the program.
using LockWaitHook = bool (*)(void* ctx, LockWaitEvent event, const std::string& path, uint32_t ticksWaited);
// nullptr removes it.
void SetLockWaitHook(LockWaitHook hook, void* ctx);

// Locks refused so far in this run (a caller compares the count before and
// after an operation to learn whether a refused lock stopped it), the report
// of the last one ("LOCK Error 33 on file <path>"), and whether that one was
// given up by the hook before its retries ran out.
int32_t LockRefusals();
const std::string& LastLockReport();
bool LastLockGivenUp();

// Takes a record off the free list, growing the file by 16 records when the
// list runs dry. 0 when the lock cannot be had or the file already holds
// kMaxRecordSlots records. A free list that points at a record in use or past
// the end of the file is a corrupt file: the program ends with a report.
int32_t AllocRecord(RecordFile& f);
// Puts recNo on the free list, all under one (nested) lock. False, with
// nothing written, when the lock cannot be had, recNo is not a slot of the
// file, or the record still carries the free mark (freed already, or
// allocated and never written): freeing it again would make a cycle.
bool FreeRecord(RecordFile& f, int32_t recNo);
// Adds n zero-filled free records at the end (fewer at the slot limit). An
// extension that cannot be written (a full disk) is cut off again before
// the WRITE report ends the program: the file keeps its whole records and
// opens again once there is room. A file whose last record is incomplete is
// not extended (its tail is left for repair).
void ExtendFile(RecordFile& f, int32_t n);
// Bytes of an incomplete record after the last whole one (0 when none).
int32_t IncompleteTailBytes(RecordFile& f);
// (file size - DataOffset) div RecSize, from the size the file has now; inside
// the lock, from the size measured once during it.
int32_t RecordSlots(RecordFile& f);
// Checks the file's size (fstat): every descriptor of a Linux file sees the
// same size, so nothing needs copying. Returns the size, or -1 after
// recording the error.
int64_t ResyncFileSize(RecordFile& f);
// fdatasync; a sync that fails ends the program with the WRITE report (the
// bytes may not be on the disk). While writes are held back, see WRITE
// BARRIER.
void CommitFile(RecordFile& f);

// "<operation> Error <code> on file <path>". Sets LastIOError and counts the
// error; READ and WRITE then end the program with exit code 2.
void ReportFileError(RecordFile& f, const char* operation, int code);

// The result of walking the free list, bounded by the slot count.
struct FreeListCheck {
  int32_t Count = 0;      // free records met before the end or the fault
  bool Ok = true;
  const char* Problem = "";   // what is wrong when !Ok
  int32_t BadRecord = 0;      // the record where it went wrong
};
// Walks the free list from the header's FreeHead without changing anything.
// A cycle, a link past the end or a record without the free mark is reported
// as not Ok; the walk never visits more records than the file has slots.
FreeListCheck CheckFreeList(RecordFile& f);

// Called with every write of a record file's bytes just before the bytes go
// to the file (the journal keeps its before-images this way). nullptr: none.
using WriteObserver = void (*)(RecordFile& f, int64_t position, const void* data, size_t count);
void SetWriteObserver(WriteObserver observer);

// THE WRITE BARRIER. While one is installed (the journal, during a command),
// the writes made under a file's lock are held back in memory (reads see
// them) and leave together when the outermost lock is released: first the
// barrier is called, once (the journal writes and syncs every image the
// step gave it), then the held writes go to the file in the order they were
// made, each run of writes that follow on from each other in one transfer.
// The order is kept because a node may use the file after a crash in the
// middle of them, before the roll-back: a free record is marked before the
// header points at it, and so on. (The lock cache writes a pass's records
// back in record order, so neighbours leave in one write whatever the order
// of the list.)
// A write made without the lock calls the barrier before it goes. When the
// barrier returns false (the journal cannot take the images), the bytes are
// not written at all: the step is dropped whole, and the file stays as the
// last whole step left it. A CommitFile asked for while writes are held is
// made at its place among them.
using WriteBarrier = bool (*)();
void SetWriteBarrier(WriteBarrier barrier);
// The file's size as the program sees it: with the writes held back.
int64_t CurrentFileSize(RecordFile& f);
// The same, for a caller that has just learnt the file's size on the disk.
int64_t CurrentFileSize(const RecordFile& f, int64_t sizeOnDisk);

// Program-wide error state.
int LastIOError();
void SetLastIOError(int code);   // the console's normal shutdown clears it with 0
int32_t IOErrorCount();
// Set by the configuration when the BBS has more than one node.
bool LockingEnabled();
void SetLockingEnabled(bool enabled);
// Every copy of this program locks whatever the node count: a batch command
// from cron may change the trees while the sysop works on the screens, and a
// one-node BBS's node, which takes no locks, is never blocked by ours. When
// it is off (a node's own rule), the configuration turns locking on only for
// more than one node. Kept across InitRecordFileUnit.
bool LockingAlways();
void SetLockingAlways(bool always);
