// The tree engine: search, insert and delete in the unbalanced binary tree
// whose nodes are the records of a record file.
//
// Every walk counts its steps against the file's slot count. A tree without
// faults never needs more, so a walk that does has met a loop in the links:
// that is a corrupt file and ends the program with the READ error 100 report
// (whose exit advice is the one for a corrupt data file) instead of hanging.
#include "store/tree.h"

#include <cstring>
#include <unordered_map>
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
// stays inside 0 .. INT32_MAX instead of overflowing or turning negative.
int32_t StepCount(int32_t count, int32_t by) {
  const int64_t next = int64_t(count) + by;
  return next < 0 ? 0 : next > INT32_MAX ? INT32_MAX : int32_t(next);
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
    if (IsFreeMark(buf[0])) {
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
  if (!f.IndexDamage.empty()) return;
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

namespace {

// One checked walk: every record it reaches is marked in `seen`, so a link
// back to any of them is found at once, whatever the depth of the tree.
struct CheckedWalk {
  RecordFile& f;
  int32_t slots;
  std::vector<bool> seen;
  std::vector<uint8_t> buf;
  // The node heads of every record (sizeof(TreeNodeHead) bytes each, from record 1
  // on) when the caller has read them already; the walk then reads nothing
  // and buf holds only the head of the record reached.
  const uint8_t* heads = nullptr;
  explicit CheckedWalk(RecordFile& file)
      : f(file), slots(RecordSlots(file)), seen(size_t(slots) + 1, false), buf(file.RecSize) {}

  // Reads record `to`, reached from `from` (0 = the tree header); "" or the
  // damage met.
  std::string Step(int32_t from, int32_t to) {
    // Named only when something is wrong: a walk of a sound tree of 65535
    // nodes builds no text.
    auto where = [from] { return from == 0 ? std::string("the tree's root") : "record " + std::to_string(from); };
    if (to < 1 || to > slots)
      return where() + " links to record " + std::to_string(to) + ", past the end of the file";
    if (to == from) return where() + " links to itself";
    if (seen[size_t(to)]) return where() + " links to record " + std::to_string(to) + ", reached already";
    seen[size_t(to)] = true;
    if (heads != nullptr) std::memcpy(buf.data(), heads + size_t(to - 1) * sizeof(TreeNodeHead), sizeof(TreeNodeHead));
    else ReadRecord(f, to, buf.data());
    if (IsFreeMark(buf[0])) return where() + " links to record " + std::to_string(to) + ", a free record";
    return "";
  }
};

std::string FindChecked(CheckedWalk& w, const void* key, KeyCompare compare, int32_t& node, int32_t& parent) {
  node = parent = 0;
  int32_t from = 0, current = TreeLoadHeader(w.f).Root;
  while (current != 0) {
    std::string problem = w.Step(from, current);
    if (!problem.empty()) return problem;
    const uint8_t d = compare(key, w.buf.data());
    if (d == CompareEqual) {
      node = current;
      parent = from;
      return "";
    }
    from = current;
    current = LinkAt(w.buf, d == CompareLess ? kLeft : kRight);
  }
  return "";
}

}  // namespace

std::string TreeFind(RecordFile& f, const void* key, KeyCompare compare, int32_t& found,
                     std::vector<uint8_t>& rec) {
  CheckedWalk w(f);
  int32_t parent = 0;
  std::string problem = FindChecked(w, key, compare, found, parent);
  if (!problem.empty()) found = 0;
  if (found != 0) rec = w.buf;
  return problem;
}

std::string TreePlanDelete(RecordFile& f, const void* key, KeyCompare compare, TreeDeletePlan& plan) {
  plan = TreeDeletePlan{};
  CheckedWalk w(f);
  std::string problem = FindChecked(w, key, compare, plan.Node, plan.Parent);
  if (!problem.empty() || plan.Node == 0) return problem;
  plan.Record = w.buf;
  plan.Left = LinkAt(plan.Record, kLeft);
  plan.Right = LinkAt(plan.Record, kRight);
  if (plan.Left != 0 && plan.Left == plan.Right)
    return "record " + std::to_string(plan.Node) + " has the same record on both sides";
  // Each child is looked at before anything moves: a link to the node
  // itself or back up the path would be written into the tree again.
  for (int32_t child : {plan.Right, plan.Left}) {
    if (child == 0) continue;
    problem = w.Step(plan.Node, child);
    if (!problem.empty()) return problem;
  }
  if (plan.Left == 0 || plan.Right == 0) {
    plan.Found = true;
    return "";
  }
  // Two children: the rightmost node of the left subtree (w.buf holds the
  // left child, read last above).
  plan.Pred = plan.Left;
  plan.PredParent = plan.Node;
  for (int32_t next = LinkAt(w.buf, kRight); next != 0; next = LinkAt(w.buf, kRight)) {
    problem = w.Step(plan.Pred, next);
    if (!problem.empty()) return problem;
    plan.PredParent = plan.Pred;
    plan.Pred = next;
  }
  plan.Found = true;
  return "";
}

void TreeApplyDelete(RecordFile& f, const TreeDeletePlan& plan) {
  if (!plan.Found) return;
  std::vector<uint8_t> buf(f.RecSize), pred(f.RecSize);
  TreeHeader h = TreeLoadHeader(f);
  if (plan.Left == 0 || plan.Right == 0) {
    // No child or one: the child (or nothing) takes the node's place.
    Relink(f, plan.Parent, plan.Node, plan.Left + plan.Right, buf, h);
  } else {
    // Two children: the in-order predecessor P takes the node's place; Q is
    // P's parent.
    ReadRecord(f, plan.Pred, pred.data());
    if (plan.PredParent != plan.Node) {
      ReadRecord(f, plan.PredParent, buf.data());
      SetLinkAt(buf, kRight, LinkAt(pred, kLeft));
      WriteRecord(f, plan.PredParent, buf.data());
    }
    SetLinkAt(pred, kRight, plan.Right);
    if (plan.Left != plan.Pred) SetLinkAt(pred, kLeft, plan.Left);
    WriteRecord(f, plan.Pred, pred.data());
    Relink(f, plan.Parent, plan.Node, plan.Pred, buf, h);
  }
  h.Count = StepCount(h.Count, -1);
  TreeSaveHeader(f, h);
}

int32_t TreeDelete(RecordFile& f, void* key, KeyCompare compare) {
  if (!f.IndexDamage.empty()) return 0;
  if (!LockFile(f, 0)) return 0;
  TreeDeletePlan plan;
  const std::string problem = TreePlanDelete(f, key, compare, plan);
  if (!problem.empty()) {
    f.IndexDamage = problem;
    UnlockFile(f);
    return 0;
  }
  if (plan.Found) {
    TreeApplyDelete(f, plan);
    std::memcpy(key, plan.Record.data(), f.RecSize);
  }
  UnlockFile(f);
  return plan.Node;
}

TreeIndexCheck CheckTreeIndex(RecordFile& f, std::size_t keyOffset) {
  TreeIndexCheck c;
  const int32_t slots = RecordSlots(f);
  // The records in use, read a block of records at a time, with each
  // record's node head: the walk below takes its links from these and reads
  // the file no more (a start-up on a large file would otherwise make one
  // read per account).
  std::vector<bool> inUse(size_t(slots) + 1, false);
  std::vector<uint8_t> heads(size_t(slots) * sizeof(TreeNodeHead));
  constexpr int32_t kBlock = 256;
  std::vector<uint8_t> block(size_t(kBlock) * f.RecSize);
  for (int32_t first = 1; first <= slots; first += kBlock) {
    const int32_t n = slots - first + 1 < kBlock ? slots - first + 1 : kBlock;
    ReadBytes(f, block.data(), f.DataOffset + int64_t(first - 1) * f.RecSize, size_t(n) * f.RecSize);
    for (int32_t i = 0; i < n; ++i) {
      const uint8_t* rec = block.data() + size_t(i) * f.RecSize;
      std::memcpy(heads.data() + size_t(first - 1 + i) * sizeof(TreeNodeHead), rec, sizeof(TreeNodeHead));
      if (!IsFreeMark(rec[0])) {
        inUse[size_t(first + i)] = true;
        ++c.InUse;
      }
    }
  }
  const TreeHeader h = TreeLoadHeader(f);
  c.Count = h.Count;
  // Depth first from the root; every record reached is marked, so a
  // subtree linked twice or a loop shows as a record reached again.
  CheckedWalk w(f);
  w.heads = heads.data();
  std::vector<std::pair<int32_t, int32_t>> todo;  // (from, to)
  if (h.Root != 0) todo.push_back({0, h.Root});
  while (!todo.empty() && c.Problem.empty()) {
    const auto [from, to] = todo.back();
    todo.pop_back();
    c.Problem = w.Step(from, to);
    if (!c.Problem.empty()) break;
    ++c.Reachable;
    const int32_t left = LinkAt(w.buf, kLeft), right = LinkAt(w.buf, kRight);
    if (right != 0) todo.push_back({to, right});
    if (left != 0) todo.push_back({to, left});
  }
  if (!c.Problem.empty()) return c;
  int32_t lost = c.InUse - c.Reachable;
  if (lost > 0 && keyOffset != 0) {
    // The records in use that the tree does not reach are looked at by
    // their keys: one whose key another record in use holds too is a
    // duplicate that repair left out for the operator to settle, not a
    // record the tree has lost. Only a file with such records pays for this
    // second read.
    std::unordered_map<std::string, int32_t> holders;
    std::vector<std::pair<int32_t, std::string>> unreached;
    for (int32_t first = 1; first <= slots; first += kBlock) {
      const int32_t n = slots - first + 1 < kBlock ? slots - first + 1 : kBlock;
      ReadBytes(f, block.data(), f.DataOffset + int64_t(first - 1) * f.RecSize, size_t(n) * f.RecSize);
      for (int32_t i = 0; i < n; ++i) {
        const uint8_t* rec = block.data() + size_t(i) * f.RecSize;
        if (rec[0] == 255) continue;
        const uint8_t len = rec[keyOffset] > 25 ? 25 : rec[keyOffset];
        std::string key(reinterpret_cast<const char*>(rec + keyOffset + 1), len);
        ++holders[key];
        if (!w.seen[size_t(first + i)]) unreached.push_back({first + i, std::move(key)});
      }
    }
    for (const auto& [r, key] : unreached)
      if (holders[key] > 1) {
        c.LeftOut.push_back(r);
        --lost;
      }
  }
  if (lost > 0) {
    c.Problem = std::to_string(lost) + (lost == 1 ? " record in use is" : " records in use are") +
                " not in the tree";
  } else if (c.Count != c.Reachable) {
    c.Problem = "the header counts " + std::to_string(c.Count) + " records, the tree holds " +
                std::to_string(c.Reachable);
  }
  return c;
}

std::string FileBaseName(const RecordFile& f) {
  const size_t slash = f.Path.find_last_of('/');
  return slash == std::string::npos ? f.Path : f.Path.substr(slash + 1);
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

namespace {
// What the tree unit keeps: whether a file cut short in its last record is
// taken, and the warnings that said so. Never destroyed.
struct TreeState {
  bool incompleteLastRecordAccepted = false;
  std::vector<std::string> warnings;
};
TreeState& g_tree = *new TreeState;
}  // namespace

void AcceptIncompleteLastRecord(bool accept) { g_tree.incompleteLastRecordAccepted = accept; }
const std::vector<std::string>& IncompleteRecordWarnings() { return g_tree.warnings; }
void ClearIncompleteRecordWarnings() { g_tree.warnings.clear(); }
const char* const IncompleteRecordAdvice =
    "Read to its last whole record, never extended; repair mends it";

std::string CheckTreeFileGeometry(RecordFile& f, int32_t minDataOffset) {
  if (f.RecSize != 256)
    return f.Path + " has records of " + std::to_string(f.RecSize) +
           " bytes; this program reads only records of 256 bytes.";
  if (f.DataOffset < minDataOffset)
    return f.Path + " has an impossible header: record 1 at offset " +
           std::to_string(f.DataOffset) + " leaves no room for the tree header.";
  int64_t size = 0;
  if (TheFiles().Size(f.Fd, size) != FileError::None) return f.Path + " cannot be read (its size is unknown).";
  if (size < f.DataOffset) return f.Path + " is truncated: it is shorter than its header.";
  if ((size - f.DataOffset) % 256 != 0 && LockingEnabled()) {
    // A node that extends the file holds its lock while the new records go
    // out: a tail caught half-written is looked at again under the lock
    // before the file is called cut short.
    if (LockFile(f, 0)) {
      if (TheFiles().Size(f.Fd, size) != FileError::None) size = 0;
      UnlockFile(f);
    }
  }
  if ((size - f.DataOffset) % 256 != 0 && !g_tree.incompleteLastRecordAccepted) {
    // A crash while the file grew: the whole records are sound, and the
    // tail is kept for repair rather than the BBS left unopenable.
    const int64_t whole = (size - f.DataOffset) / 256;
    g_tree.warnings.push_back(f.Path + " ends with an incomplete record (" + std::to_string((size - f.DataOffset) % 256) +
                         " bytes after record " + std::to_string(whole) + ")");
  }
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
  const int code = LastIOError();
  const std::string what = f.OpenError != FileError::None ? OpenFailureText(f.OpenError) : std::string("it cannot be opened");
  return "Cannot open " + f.Path + ": " + what + " (DOS error " + std::to_string(code) + ").";
}
