// The tree engine: search, insert and delete in the unbalanced binary tree
// whose nodes are the records of a record file.
//
// Every walk counts its steps against the file's slot count. A tree without
// faults never needs more, so a walk that does has met a loop in the links:
// that is a corrupt file and ends the program with the READ error 100 report
// (whose exit advice is the one for a corrupt data file) instead of hanging.
#include "store/tree.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/report.h"
#include "store/record_file.h"

namespace {

int32_t LinkAt(const std::vector<uint8_t>& rec, int offset) {
  int32_t v;
  std::memcpy(&v, rec.data() + offset, 4);
  return v;
}

void SetLinkAt(std::vector<uint8_t>& rec, int offset, int32_t v) {
  std::memcpy(rec.data() + offset, &v, 4);
}

// The count of a damaged header may sit at either end of its range: it
// wraps around instead of overflowing.
int32_t StepCount(int32_t count, int32_t by) {
  return static_cast<int32_t>(static_cast<uint32_t>(count) + static_cast<uint32_t>(by));
}

constexpr int kLeft = 1;
constexpr int kRight = 5;

// Makes the link of parent that points at node point at replacement instead.
void Relink(RecordFile& f, int32_t parent, int32_t node, int32_t replacement,
            std::vector<uint8_t>& buf, TreeHeader& h) {
  if (parent == 0) {
    h.Root = replacement;
    return;
  }
  ReadRecord(f, parent, buf.data());
  if (LinkAt(buf, kLeft) == node) {
    SetLinkAt(buf, kLeft, replacement);
  } else if (LinkAt(buf, kRight) == node) {
    SetLinkAt(buf, kRight, replacement);
  } else {
    TreeCorrupt(f, "a node's parent does not link to it");
  }
  WriteRecord(f, parent, buf.data());
}

}  // namespace

[[noreturn]] void TreeCorrupt(RecordFile& f, const char* problem) {
  // Give the terminal back first, so that both lines stay readable after
  // the program has ended.
  ReleaseScreen();
  ReportLine(std::string("The tree of file ") + f.Path + " is corrupt: " + problem + ".");
  ReportFileError(f, "READ", 100);
  // ReportFileError ends the program after a READ report; never reached.
  FatalReport("", 2);
}

TreeHeader TreeLoadHeader(RecordFile& f) {
  if (!f.TreeHeaderLoaded) {
    ReadBytes(f, f.TreeHeaderCopy, TreeHeaderOffset, sizeof(TreeHeader));
    // Inside the lock no other node can change it, so the copy is kept until
    // the lock is released; outside a lock every operation reads it again.
    if (f.LockDepth > 0) f.TreeHeaderLoaded = true;
  }
  TreeHeader h;
  std::memcpy(&h, f.TreeHeaderCopy, sizeof h);
  return h;
}

void TreeSaveHeader(RecordFile& f, const TreeHeader& h) {
  std::memcpy(f.TreeHeaderCopy, &h, sizeof h);
  WriteBytes(f, f.TreeHeaderCopy, TreeHeaderOffset, sizeof(TreeHeader));
}

void TreeSearch(RecordFile& f, void* key, KeyCompare compare, int32_t& last, int32_t& parent,
                uint8_t& result) {
  std::vector<uint8_t> buf(f.RecSize);
  TreeHeader h = TreeLoadHeader(f);
  last = 0;
  parent = 0;
  result = CompareLess;
  int32_t current = h.Root;
  const int32_t limit = RecordSlots(f);
  int32_t steps = 0;
  while (current != 0) {
    if (++steps > limit) TreeCorrupt(f, "its links form a loop");
    ReadRecord(f, current, buf.data());
    if (buf[0] == 255) {
      // A free record is never a tree node. Outside the lock another node
      // may have just deleted and freed it under our feet: the search then
      // misses, as it would a moment later. Inside the lock the tree itself
      // is damaged, and nothing may be linked below that record.
      if (f.LockDepth > 0) TreeCorrupt(f, "a free record is linked into the tree");
      result = CompareLess;
      last = parent = 0;
      break;
    }
    uint8_t d = compare(key, buf.data());
    result = d;
    int32_t next = d == CompareLess ? LinkAt(buf, kLeft) : d == CompareGreater ? LinkAt(buf, kRight) : 0;
    if (d != CompareEqual) parent = current;
    last = current;
    current = next;
  }
  if (result == CompareEqual) std::memcpy(key, buf.data(), f.RecSize);
}

void TreeInsert(RecordFile& f, void* rec, KeyCompare compare, int32_t recNo, int32_t& newRecNo) {
  if (!LockFile(f, 0)) return;
  std::vector<uint8_t> buf(f.RecSize);
  int32_t last, parent;
  uint8_t result;
  TreeSearch(f, rec, compare, last, parent, result);
  if (result == CompareEqual) {
    newRecNo = 0;
    UnlockFile(f);
    return;
  }
  TreeHeader h = TreeLoadHeader(f);
  std::memset(rec, 0, sizeof(TreeNodeHead));  // Status 0, no children
  if (recNo == 0) recNo = AllocRecord(f);
  if (recNo == 0) {
    newRecNo = 0;
    UnlockFile(f);
    return;
  }
  WriteRecord(f, recNo, rec);
  if (last != 0) {
    ReadRecord(f, last, buf.data());
    SetLinkAt(buf, result == CompareLess ? kLeft : kRight, recNo);
    WriteRecord(f, last, buf.data());
  } else {
    h.Root = recNo;
  }
  h.Count = StepCount(h.Count, 1);
  TreeSaveHeader(f, h);
  newRecNo = recNo;
  UnlockFile(f);
}

int32_t TreeDelete(RecordFile& f, void* key, KeyCompare compare) {
  if (!LockFile(f, 0)) return 0;
  int32_t node, parent;
  uint8_t result;
  TreeSearch(f, key, compare, node, parent, result);
  if (result != CompareEqual) {
    UnlockFile(f);
    return 0;
  }
  std::vector<uint8_t> found(static_cast<const uint8_t*>(key),
                             static_cast<const uint8_t*>(key) + f.RecSize);
  std::vector<uint8_t> buf(f.RecSize), pred(f.RecSize);
  TreeHeader h = TreeLoadHeader(f);
  const int32_t left = LinkAt(found, kLeft);
  const int32_t right = LinkAt(found, kRight);

  if (left == 0 || right == 0) {
    // No child or one: the child (or nothing) takes the node's place.
    Relink(f, parent, node, left + right, buf, h);
  } else {
    // Two children: the in-order predecessor P, the rightmost node of the
    // left subtree, takes the node's place; Q is P's parent.
    int32_t p = left, q = node;
    const int32_t limit = RecordSlots(f);
    int32_t steps = 0;
    // A free record on the way would be read as a node (its free-list link
    // taken for tree links) and written back into the tree: nothing may be
    // written before the walk has met only nodes.
    ReadRecord(f, p, pred.data());
    if (pred[0] == 255) TreeCorrupt(f, "a free record is linked into the tree");
    while (LinkAt(pred, kRight) != 0) {
      if (++steps > limit) TreeCorrupt(f, "its links form a loop");
      q = p;
      p = LinkAt(pred, kRight);
      ReadRecord(f, p, pred.data());
      if (pred[0] == 255) TreeCorrupt(f, "a free record is linked into the tree");
    }
    if (q != node) {
      ReadRecord(f, q, buf.data());
      SetLinkAt(buf, kRight, LinkAt(pred, kLeft));
      WriteRecord(f, q, buf.data());
    }
    SetLinkAt(pred, kRight, right);
    if (left != p) SetLinkAt(pred, kLeft, left);
    WriteRecord(f, p, pred.data());
    Relink(f, parent, node, p, buf, h);
  }
  h.Count = StepCount(h.Count, -1);
  TreeSaveHeader(f, h);
  UnlockFile(f);
  return node;
}

int32_t TreeRoot(RecordFile& f) { return TreeLoadHeader(f).Root; }
int32_t TreeCount(RecordFile& f) { return TreeLoadHeader(f).Count; }

uint8_t ComparePStringAt(const void* key, const void* node, std::size_t offset) {
  const uint8_t* a = static_cast<const uint8_t*>(key) + offset;
  const uint8_t* b = static_cast<const uint8_t*>(node) + offset;
  // A length byte above 25 (a damaged record) reads as 25.
  std::size_t la = a[0] > 25 ? 25 : a[0];
  std::size_t lb = b[0] > 25 ? 25 : b[0];
  int c = std::memcmp(a + 1, b + 1, la < lb ? la : lb);
  if (c != 0) return c < 0 ? CompareLess : CompareGreater;
  if (la == lb) return CompareEqual;
  return la < lb ? CompareLess : CompareGreater;
}

std::string CheckTreeFileGeometry(RecordFile& f, int32_t minDataOffset) {
  if (f.RecSize != 256)
    return f.Path + " has records of " + std::to_string(f.RecSize) +
           " bytes; this program reads only records of 256 bytes.";
  if (f.DataOffset < minDataOffset)
    return f.Path + " has an impossible header: record 1 at offset " +
           std::to_string(f.DataOffset) + " leaves no room for the tree header.";
  int64_t size = 0;
  if (TheFiles().Size(f.Fd, size) != 0) return f.Path + " cannot be read (its size is unknown).";
  if (size < f.DataOffset) return f.Path + " is truncated: it is shorter than its header.";
  if ((size - f.DataOffset) % 256 != 0)
    return f.Path + " is truncated: its last record is incomplete.";
  if ((size - f.DataOffset) / 256 > kMaxRecordSlots)
    return f.Path + " has more than " + std::to_string(kMaxRecordSlots) +
           " record slots, more than this program can handle.";
  return "";
}

std::string OpenProblemText(const RecordFile& f) {
  switch (f.Problem) {
    case OpenProblem::TooShort:
      return f.Path + " is truncated: it is shorter than its header.";
    case OpenProblem::BadGeometry:
      return f.Path + " has an impossible header (record size " +
             std::to_string(f.Header.RecSize) + ", record 1 at offset " +
             std::to_string(f.Header.DataOffset) + ").";
    case OpenProblem::TooManySlots:
      return f.Path + " has more than " + std::to_string(kMaxRecordSlots) +
             " record slots, more than this program can handle.";
    case OpenProblem::DosError:
    case OpenProblem::None:
      break;
  }
  int code = LastIOError();
  const char* what = "it cannot be opened";
  switch (code) {
    case 2: what = "there is no such file"; break;
    case 3: what = "its directory does not exist"; break;
    case 4: what = "too many files are open"; break;
    case 5: what = "access is denied"; break;
    default: break;
  }
  return "Cannot open " + f.Path + ": " + what + " (DOS error " + std::to_string(code) + ").";
}
