// The alias file ALIAS.HS2: maps each alias (handle) to its account name,
// a record file whose records form a tree ordered by alias.
//
// File layout of an ALIAS.HS2 created here (an existing file is used with
// whatever geometry its header states, as long as its records are 256 bytes):
//   0     12  FileHeader (record size 256, DataOffset 268)
//   12   256  header block; its first 12 bytes are the tree header, the rest
//             is carried over untouched
//   268  ...  records 1.., 16 free ones chained 1 -> 2 -> .. -> 16 at first
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "store/text.h"

struct RecordFile;

#pragma pack(push, 1)
//   OFFSET  SIZE  FIELD
//      0      1   Status     0 in the tree, 255 free
//      1      4   LeftLink   LongInt
//      5      4   RightLink  LongInt
//      9      8   reserved   zero
//     17     26   Name       string[25], the account that owns the alias
//     43     26   Alias      string[25], the tree key
//     69    187   reserved   zero in records built here, kept as found
struct AliasRecord {
  uint8_t Status;
  int32_t LeftLink;
  int32_t RightLink;
  uint8_t Reserved9[8];
  PString<25> Name;
  PString<25> Alias;
  uint8_t Reserved69[187];
};
#pragma pack(pop)
static_assert(sizeof(AliasRecord) == 256);
static_assert(offsetof(AliasRecord, LeftLink) == 1);
static_assert(offsetof(AliasRecord, RightLink) == 5);
static_assert(offsetof(AliasRecord, Name) == 17);
static_assert(offsetof(AliasRecord, Alias) == 43);
static_assert(offsetof(AliasRecord, Reserved69) == 69);

constexpr int AliasHeaderBlockSize = 256;
constexpr int AliasDataOffset = 12 + AliasHeaderBlockSize;  // 268

// Opens <data directory>ALIAS.HS2; only when the file does not exist at all
// is it created (exclusively, record size 256, 16 free records). False when
// it exists but cannot be opened, or cannot be created.
bool OpenAliasFile();
// Why the last OpenAliasFile failed, naming the file ("" after a success).
const std::string& AliasFileProblem();
void CloseAliasFile();                 // also from the exit chain
bool AliasFileIsOpen();
RecordFile& AliasFile();

// Searches the alias tree for text cut to 25 characters: recNo = its record
// (rec = the record) or 0.
void FindAlias(std::string_view text, AliasRecord& rec, int32_t& recNo);
// Inserts rec into the alias tree: recNo = its number, or 0 when the alias
// is an account name (nothing written), already an alias (rec then holds that
// record), a lock could not be taken, or the alias file's index is known to
// be damaged. Both files' locks (user file first)
// are held from the account check until the alias is in the tree.
void AddAlias(AliasRecord& rec, int32_t& recNo);
// Removes the alias text from the tree and frees exactly the record that was
// unlinked. True when it was removed.
bool DeleteAlias(std::string_view text);

// Alias comparison of the alias tree.
uint8_t CompareAliases(const void* key, const void* node);
