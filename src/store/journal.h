#pragma once
// The journal: VANT.JNL beside VANT.CFG, a write-ahead record of every
// command that changes USER.HS2 or ALIAS.HS2, so that the last command can be
// undone and a command cut short by a crash can be rolled back.
//
// File layout (little-endian):
//   0      8   magic "VANTJNL1"
//   8      4   generation: +1 each time the journal starts afresh
//  12    ...   frames, one after the other:
//                0   1  Type      1 Begin, 2 Image, 3 Complete, 4 Settled
//                1   4  Sequence  1 for the first frame, then +1 each
//                5   4  Length    bytes of the payload
//                9   n  payload
//              9+n   4  Checksum  CRC-32 of the generation, then bytes
//                                   0 .. 8+n of the frame
//   Begin     u32 entry, u16 year, u8 month, u8 day, u8 hour, u8 minute,
//             u8 second, u8 name length, the name
//   Image     u32 entry, u8 file (1 USER.HS2, 2 ALIAS.HS2), i64 position,
//             u32 count, u32 bytes that existed before, those bytes, then
//             count bytes as written
//   Complete  u32 entry: the command's last data write is on disk
//   Settled   u32 entry: an interrupted entry was rolled back or dismissed
//
// The Image frames of a locked step are gathered and written, and synced
// once, before any data byte of that step leaves (the write barrier of
// record_file.h), so the journal always knows at least as much as the files.
// The data files are synced before the Complete frame. When the journal
// cannot take a frame (a full disk, an I/O error), the step's data writes
// and every later one of the command are dropped: the files stay as the last
// whole step left them, and JournalStopped() says so.
// Reading stops at the first frame whose checksum, sequence or length is
// wrong: a frame torn by a crash is ignored with everything after it.
//
// The program leaving by Alt-X or a terminating signal (an exit with code 0)
// completes the open entry, after handing back the locks it still holds, so
// that what their caches gathered is written and journaled first: only a
// command stopped by a crash or a fatal error is ever offered for roll-back. A
// journal that cannot be read or written never stops the program; the
// command then runs without a journal and JournalFailed() says so.
//
// Images of the record area are widened to whole records, so every record a
// command touched has a complete before-image and after-image.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr uint8_t JournalUserFile = 1;
constexpr uint8_t JournalAliasFile = 2;
// Past this size the journal starts afresh with the next command: only the
// last command can be undone, so older entries are never needed.
constexpr int64_t JournalSoftLimit = 64ll * 1024 * 1024;

struct JournalImage {
  uint8_t File = 0;
  int64_t Position = 0;
  std::vector<uint8_t> Before;   // the bytes that existed (may be shorter than After)
  std::vector<uint8_t> After;    // the bytes written
};

struct JournalEntry {
  uint32_t Id = 0;
  std::string Name;
  std::string When;              // "YYYY-MM-DD HH:MM:SS"
  std::vector<JournalImage> Images;
  bool Complete = false;
  bool Settled = false;
  size_t ImageCount = 0;         // Image frames (also when Images was not read)
  // An image names a file or a position that no data file can have: the
  // entry is not ours to apply, and is neither undone nor rolled back.
  bool Damaged = false;
};

// The name of the journal entry of the roll-back of a command named `name`.
// An entry of this name is never offered for roll-back on its own: cut short,
// it is finished by rolling back the command it belongs to again, whose
// entry stays open until a roll-back of it has run to the end.
std::string RollBackNameOf(std::string_view name);
bool IsRollBackName(std::string_view name);
// True when the entry was cut short and still waits for its roll-back to be
// answered: not complete, not settled, not damaged, holding writes, and not
// itself a roll-back.
bool AwaitsRollBack(const JournalEntry& e);

// Uses the journal at path (created when missing, with the owner's rights of
// the data files left to the caller). A file that is not a journal, or whose
// tail is torn, is read as far as it is valid; appends go after that point.
void JournalOpen(const std::string& path);
void JournalClose();
bool JournalIsOpen();
// True when the last JournalOpen found the journal held by another copy of
// the program: this one then keeps none.
bool JournalInUseElsewhere();
// The process id of the copy that keeps the journal, when the last
// JournalOpen found it kept elsewhere and could tell; 0 otherwise.
long JournalHolderPid();
// "Vantrelle process N" when that is known, else "another copy of Vantrelle".
std::string JournalKeeperText();
// Whether a copy of the program keeps the journal at path, found without
// opening it for ourselves: 0 none, -1 one whose process id is not known,
// else that copy's process id. Its command under way has its entry open.
long JournalKeeperOf(const std::string& path);
const std::string& JournalPath();
// Where the last JournalOpen set aside a file at the journal's path that
// held no journal (path + ".bad"), or "" when it found none.
const std::string& JournalSetAsidePath();

// Marks the start and the end of one command. Writes of the user and alias
// files between the two are journaled; the entry itself is written with the
// first of them, so a command that writes nothing leaves no entry. Commands
// nest: only the outermost pair counts.
void JournalCommandBegin(std::string_view name);
void JournalCommandEnd();
// True when the current or last command could not be journaled (the disk is
// full, the file cannot be written): it ran, but cannot be undone.
bool JournalFailed();
// True when the journal failed part-way through the current or last
// command: the command was stopped there, and nothing it wrote after that
// reached the files. The operator must be told.
bool JournalStopped();
// "VANT.JNL could not be written: <the system's words>", for the notice.
std::string JournalFailureText();

// Sets the size past which the journal starts afresh (tests).
void SetJournalSoftLimit(int64_t bytes);

// Every entry of the journal at path, oldest first, as far as it is valid.
std::vector<JournalEntry> ReadJournal(const std::string& path);
// Appends a Settled frame for an interrupted entry.
void JournalSettle(uint32_t id);
// True when the journal opened holds an entry that awaits its roll-back
// (AwaitsRollBack) and no JournalSettle has settled it since. The journal is
// never started afresh while one does: the question stays on offer.
bool JournalHoldsPendingRollBack();

// CRC-32 (the common reflected polynomial 0xEDB88320).
uint32_t Crc32(const void* data, size_t count, uint32_t crc = 0);
