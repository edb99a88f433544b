// The tree engine of the user and alias files: an unbalanced binary search
// tree whose nodes are the records themselves.
//
// Node head, the first 9 bytes of every record of a tree-indexed file:
//   OFFSET  SIZE  FIELD
//      0      1   Status     0 in the tree, 255 free (the free list reuses 0..5)
//      1      4   LeftLink   LongInt, all keys below compare smaller; 0 = none
//      5      4   RightLink  LongInt, all keys below compare greater; 0 = none
// Tree header, 12 bytes at file offset 12:
//      0      4   Root       LongInt, 0 = empty tree
//      4      4   reserved   kept as found
//      8      4   Count      LongInt, nodes in the tree
//
// Every walk is bounded by the file's slot count: a walk that takes more
// steps has met a loop in the links, which is reported as a corrupt file
// (READ error 100 on the file, exit 2) instead of hanging. A link past the
// end of the file is a short read and gets the same report from the
// record-file layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "store/text.h"

struct RecordFile;

#pragma pack(push, 1)
struct TreeNodeHead {
  uint8_t Status;
  int32_t LeftLink;
  int32_t RightLink;
};
struct TreeHeader {
  int32_t Root;
  uint8_t Reserved4[4];
  int32_t Count;
};
#pragma pack(pop)
static_assert(sizeof(TreeNodeHead) == 9);
static_assert(sizeof(TreeHeader) == 12);
static_assert(offsetof(TreeHeader, Count) == 8);

constexpr int TreeHeaderOffset = 12;

// Called with the caller's key record first and a node record second (whole
// records of the file's record size): CompareLess, CompareEqual or
// CompareGreater (store/text.h).
using KeyCompare = uint8_t (*)(const void* key, const void* node);

// Reads the tree header (12 bytes at offset 12).
TreeHeader TreeLoadHeader(RecordFile& f);
void TreeSaveHeader(RecordFile& f, const TreeHeader& h);

// Searches for key. After a hit (result CompareEqual) last is the found
// node, parent its parent (0 for the root) and key holds the found record.
// After a miss last = parent = the node under which the key belongs (0 in an
// empty tree) and result tells the side: CompareLess left, CompareGreater
// right. Meeting a free record (a node
// deleted meanwhile by another process) ends an unlocked search with a miss
// (last = parent = 0); inside the lock it is a corrupt file.
void TreeSearch(RecordFile& f, void* key, KeyCompare compare, int32_t& last,
                int32_t& parent, uint8_t& result);
// Inserts rec (Status and links set to 0) under the file's lock, in record
// recNo or, when recNo is 0, in a record allocated from the free list.
// newRecNo = the record used, 0 when an equal key exists (rec then holds the
// existing record); unchanged when the lock could not be taken or the tree
// is known to be damaged (f.IndexDamage).
void TreeInsert(RecordFile& f, void* rec, KeyCompare compare, int32_t recNo,
                int32_t& newRecNo);
// Unlinks the node whose key equals key, under the file's lock, and returns
// its record number; 0 when there was none or the lock could not be taken.
// The record is not freed here: the caller frees exactly the one returned.
// A tree already known to be damaged (f.IndexDamage) is left alone, and so
// is one whose walk meets damage (TreePlanDelete): that is noted in
// f.IndexDamage and 0 returned, with nothing written.
int32_t TreeDelete(RecordFile& f, void* key, KeyCompare compare);

// Where the deletion of a key would write, found without writing anything.
struct TreeDeletePlan {
  bool Found = false;
  int32_t Node = 0;         // the node whose key equals the key
  int32_t Parent = 0;       // its parent, 0 for the root
  int32_t Left = 0;         // its links
  int32_t Right = 0;
  int32_t Pred = 0;         // two children: the in-order predecessor
  int32_t PredParent = 0;   // and its parent (Node when Pred is Left)
  std::vector<uint8_t> Record;   // the node's record
};
// Searches for key and, when found, walks to the predecessor a deletion
// would move, call with the lock held. Each walk is checked as it goes: a
// link past the end of the file, a free record, or a link to the record
// itself or to one already on the way stops it. Returns "" or what was
// met, a phrase such as "record 7 links to itself"; nothing is written
// either way, so a delete can refuse before it adds damage.
std::string TreePlanDelete(RecordFile& f, const void* key, KeyCompare compare, TreeDeletePlan& plan);
// Carries out a found plan under the same hold of the lock. The count never
// goes below 0.
void TreeApplyDelete(RecordFile& f, const TreeDeletePlan& plan);
// The plan's search alone: the record number of the node whose key equals
// key (0 when none; rec = its record), or a problem as TreePlanDelete.
std::string TreeFind(RecordFile& f, const void* key, KeyCompare compare, int32_t& found,
                     std::vector<uint8_t>& rec);

// The whole-file check of a tree: the records in use (every slot whose
// Status is not 255), the tree header's count and the records reached by a
// walk from the root must agree, and the walk must meet no free record, no
// link past the end and no record twice. The walk is bounded by the slot
// count and writes nothing; call it with the lock held, so that no node
// changes the tree half-way. Sound when Problem is "".
//
// With the offset of the tree's key (the string[25] the compare function
// reads), a record in use that the tree does not reach but whose key another
// record in use holds too is no damage: it is one of the records that repair
// leaves out of the tree when several share a key, listed in LeftOut for the
// operator to delete or rename (DeleteLeftOutRecord, RenameLeftOutRecord).
struct TreeIndexCheck {
  std::string Problem;
  int32_t InUse = 0;
  int32_t Reachable = 0;
  int32_t Count = 0;
  std::vector<int32_t> LeftOut;   // in record order
};
TreeIndexCheck CheckTreeIndex(RecordFile& f, std::size_t keyOffset = 0);
// "USER.HS2" for a file opened as /bbs/data/USER.HS2.
std::string FileBaseName(const RecordFile& f);

int32_t TreeRoot(RecordFile& f);
int32_t TreeCount(RecordFile& f);

// The corrupt-file report of a walk that met a loop or an impossible link.
[[noreturn]] void TreeCorrupt(RecordFile& f, const char* problem);

// The key comparison of both trees of this system: the string[25] at offset
// of key and node, byte by byte, the shorter being smaller when it is a
// prefix of the other. No case folding.
uint8_t ComparePStringAt(const void* key, const void* node, std::size_t offset);

// What is wrong with an opened tree-indexed file of 256-byte records whose
// owner's area needs minDataOffset bytes before record 1: "" when nothing,
// else a sentence naming the file. Nothing is written.
std::string CheckTreeFileGeometry(RecordFile& f, int32_t minDataOffset);
// A file whose last record is incomplete (a crash while it was being
// extended) passes the geometry check: its whole records are its slots, and
// it is never extended (record_file.h), so its tail is kept for repair. With
// true, check and repair, which set this, deal with the rest; otherwise the
// check adds a warning for the operator (IncompleteRecordWarnings).
void AcceptIncompleteLastRecord(bool accept);
// The warnings of the files opened so far with an incomplete last record:
// "<path> ends with an incomplete record (N bytes after record M)".
const std::vector<std::string>& IncompleteRecordWarnings();
void ClearIncompleteRecordWarnings();
// The line that goes with them.
extern const char* const IncompleteRecordAdvice;
// The text for a record file that OpenRecordFile refused, naming the file.
std::string OpenProblemText(const RecordFile& f);
