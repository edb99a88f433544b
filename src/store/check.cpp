// Checking and repairing the user and alias trees on snapshots read under
// the files' locks.
#include "store/check.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>
#include <string>
#include <string_view>

#include "platform/cp437.h"
#include "platform/files.h"
#include "store/alias.h"
#include "store/record_file.h"
#include "store/text.h"
#include "store/tree.h"
#include "store/user.h"

namespace {

// Name is the user tree's key and Alias the alias tree's, but CrossCheck reads both fields from
// both kinds of record with these two offsets, so the two record layouts must agree there.
constexpr size_t kNameOffset = offsetof(UserRecord, Name);
constexpr size_t kAliasOffset = offsetof(AliasRecord, Alias);
// In a record in use these bytes are the status at 0, the left link at 1 and the right link at 5.
// A free record keeps its two-byte mark at 0 and its next link at 2, so the same span covers both
// forms.
constexpr size_t kLinkBytes = sizeof(TreeNodeHead);   // Status and both links

// Links sit at odd offsets such as 1 and 5, so they are copied out byte by byte rather than read
// through an int32_t pointer.
int32_t Int32At(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void SetInt32At(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }

// A string[25] of a record, cut at 25 as the tree's comparison reads it.
std::string_view KeyAt(const uint8_t* rec, size_t offset) {
  const uint8_t len = rec[offset] > 25 ? 25 : rec[offset];
  // The view points into the record's own bytes, so it dies when the snapshot is taken again or
  // destroyed.
  return std::string_view(reinterpret_cast<const char*>(rec + offset + 1), len);
}

std::string Quoted(std::string_view key) { return "\"" + Cp437TextToUtf8(key) + "\""; }

// One file as it stood under its lock: the whole file, header included.
struct Snapshot {
  std::string Label;
  RecordFile* File = nullptr;
  size_t KeyOffset = 0;
  std::vector<uint8_t> Bytes;
  // Counts whole records only; an incomplete one at the end is described by TailBytes alone.
  int32_t Slots = 0;
  TreeHeader Tree{};
  int32_t FreeHead = 0;
  int32_t TailBytes = 0;     // of an incomplete record after the last whole one

  // Records count from 1: with DataOffset 100 and RecSize 50, record 3 begins at 100 + 2 * 50 =
  // 200. Nothing is checked here, so a link read from the file must pass InRange first.
  const uint8_t* Rec(int32_t r) const {
    return Bytes.data() + File->DataOffset + int64_t(r - 1) * File->RecSize;
  }
  uint8_t* Rec(int32_t r) { return Bytes.data() + File->DataOffset + int64_t(r - 1) * File->RecSize; }
  std::string_view Key(int32_t r) const { return KeyAt(Rec(r), KeyOffset); }
  bool IsFree(int32_t r) const { return Rec(r)[0] == kFreeMark; }
  // Link value 0 means no link and is outside the range too, so callers test for 0 before they
  // report a link as damaged.
  bool InRange(int32_t r) const { return r >= 1 && r <= Slots; }
};

// Called with the file's lock held.
void TakeSnapshot(Snapshot& s, RecordFile& f, const std::string& label, size_t keyOffset) {
  s.Label = label;
  s.File = &f;
  s.KeyOffset = keyOffset;
  // Refreshes f.Header first, since the free-list head on the next line is taken from it.
  ReadHeader(f);
  s.FreeHead = f.Header.FreeHead;
  s.Tree = TreeLoadHeader(f);
  s.Slots = RecordSlots(f);
  int64_t size = 0;
  const int64_t whole = int64_t(f.DataOffset) + int64_t(s.Slots) * f.RecSize;
  // When the size cannot be had, or is smaller than the whole records need, the file is treated as
  // having no tail.
  if (TheFiles().Size(f.Fd, size) != FileError::None || size < whole) size = whole;
  // With DataOffset 100, RecSize 50 and 3 slots, whole is 250; a file of 270 bytes then has a tail
  // of 20. The cap keeps the tail shorter than one record.
  s.TailBytes = int32_t(std::min<int64_t>(size - whole, f.RecSize - 1));
  s.Bytes.assign(size_t(whole + s.TailBytes), 0);
  ReadBytes(f, s.Bytes.data(), 0, s.Bytes.size());
}

// Whether the bytes of an incomplete last record hold (the beginning of) a
// record in use: anything but a free record's mark or bytes never written.
bool TailInUse(const Snapshot& s) {
  if (s.TailBytes == 0) return false;
  // This record number is one past Slots, so InRange refuses it, but its first TailBytes bytes are
  // in the snapshot. Only those may be read.
  const uint8_t* tail = s.Rec(s.Slots + 1);
  if (IsFreeMark(tail[0])) return false;
  // A tail of nothing but zeros counts as never written, although a zero status byte alone would
  // mean a record in use.
  return std::any_of(tail, tail + s.TailBytes, [](uint8_t b) { return b != 0; });
}

std::string TailText(const Snapshot& s) {
  return "the file ends " + std::to_string(s.TailBytes) + " bytes into record " + std::to_string(s.Slots + 1) +
         ", whose last " + std::to_string(s.File->RecSize - s.TailBytes) + " bytes are missing; repair " +
         (TailInUse(s) ? "completes it with zero bytes (it holds a record in use)"
                       : "cuts it off (it holds no record in use)");
}

// The order check in WalkTree and the sort in PlanRepair both go through this comparison, so a
// rebuilt tree is in the order that a later check expects.
uint8_t CompareKeys(const Snapshot& s, int32_t a, int32_t b) {
  return ComparePStringAt(s.Rec(a), s.Rec(b), s.KeyOffset);
}

using KeyHolders = std::unordered_map<std::string_view, int32_t>;

struct Analysis {
  TreeFileFacts Facts;
  std::vector<uint8_t> InTree;   // by record number; [0] unused
  std::vector<uint8_t> OnFree;
  // The keys are views into the snapshot's bytes, so the snapshot must outlive this table and stay
  // unchanged while it is used.
  KeyHolders FirstHolder;        // each key in use: the first record holding it
};

// Holds references to the snapshot and the problem list and adds up its facts in a_, so one object
// serves one Run.
class Analyser {
 public:
  Analyser(const Snapshot& s, std::vector<FileProblem>& out) : s_(s), out_(out) {}

  // The two walks must come before StrayRecords, which reports whatever they left unmarked.
  // Duplicates depends on neither walk.
  Analysis Run() {
    a_.Facts.Slots = s_.Slots;
    a_.Facts.StoredCount = s_.Tree.Count;
    a_.InTree.assign(size_t(s_.Slots) + 1, 0);
    a_.OnFree.assign(size_t(s_.Slots) + 1, 0);
    if (s_.TailBytes != 0) Say(0, TailText(s_));
    WalkTree();
    WalkFreeList();
    StrayRecords();
    Duplicates();
    return a_;
  }

 private:
  void Say(int32_t recNo, std::string text) { out_.push_back({s_.Label, recNo, std::move(text)}); }
  // Meant for links already found to be nonzero and out of range: a negative one is no record
  // number, a positive one lies beyond Slots.
  std::string PastEnd(int32_t link) const {
    return std::to_string(link) + (link < 0 ? ", which is not a record number"
                                            : ", past the end of the file (" + std::to_string(s_.Slots) + " records)");
  }

  struct Visit {
    // Low and High are records whose keys must lie below and above this one's, 0 for no bound.
    // From is the record that links here, 0 for the root.
    int32_t Rec, Low, High, Depth, From;
  };

  // Walks with its own stack instead of recursion, so a tree that has degenerated into a long
  // chain cannot exhaust the call stack.
  void WalkTree() {
    const int32_t root = s_.Tree.Root;
    std::vector<Visit> stack;
    if (root != 0) {
      if (!s_.InRange(root))
        Say(0, "the tree's root is record " + PastEnd(root));
      else
        stack.push_back({root, 0, 0, 1, 0});
    }
    while (!stack.empty()) {
      const Visit v = stack.back();
      stack.pop_back();
      const int32_t r = v.Rec;
      // Marking ends the walk on any set of links, because a record is expanded at most once. It
      // also catches a record that two parents share, not just a true loop.
      if (a_.InTree[size_t(r)]) {
        Say(v.From, "links to record " + std::to_string(r) +
                        ", which the tree reaches already (the links form a loop)");
        continue;
      }
      // The links of a free record are not followed: those bytes hold its mark and free-list link.
      // It is not counted as a tree node either.
      if (s_.IsFree(r)) {
        Say(r, v.From == 0 ? "is the tree's root but is a free record"
                           : "is a free record but record " + std::to_string(v.From) + " links to it in the tree");
        continue;
      }
      const uint8_t* rec = s_.Rec(r);
      // Bounds come from all ancestors, not just the parent. With M at the root, F on its left and
      // P as F's right child, P is visited with Low = F and High = M; it passes against F but
      // fails against M. An equal key fails too.
      if ((v.Low != 0 && CompareKeys(s_, r, v.Low) != CompareGreater) ||
          (v.High != 0 && CompareKeys(s_, r, v.High) != CompareLess))
        Say(r, Quoted(s_.Key(r)) + " is out of order in the tree");
      if (rec[0] != 0) Say(r, "has the status byte " + std::to_string(rec[0]) + ", neither 0 (in use) nor 255 (free)");
      // A record out of order or with an odd status byte is still marked, counted and followed, so
      // one fault does not make its whole subtree look lost.
      a_.InTree[size_t(r)] = 1;
      ++a_.Facts.TreeNodes;
      a_.Facts.Height = std::max(a_.Facts.Height, v.Depth);
      const int32_t left = Int32At(rec + 1), right = Int32At(rec + 5);
      // Right pushed first, so the left subtree is walked first.
      if (right != 0) {
        if (!s_.InRange(right))
          Say(r, "its right link is " + PastEnd(right));
        else
          stack.push_back({right, r, v.High, v.Depth + 1, r});
      }
      if (left != 0) {
        if (!s_.InRange(left))
          Say(r, "its left link is " + PastEnd(left));
        else
          stack.push_back({left, v.Low, r, v.Depth + 1, r});
      }
    }
    // Compares with the nodes actually reached, so a damaged link higher up usually shows here as
    // well.
    if (a_.Facts.TreeNodes != s_.Tree.Count)
      Say(0, "the tree's count is " + std::to_string(s_.Tree.Count) + " but the tree holds " +
                 std::to_string(a_.Facts.TreeNodes) + " records");
  }

  // Unlike the tree walk, this one stops at the first fault, since a list has no other branch to
  // go on with. The free records behind the break are then reported by StrayRecords.
  void WalkFreeList() {
    int32_t cur = s_.FreeHead, from = 0;
    if (cur != 0 && !s_.InRange(cur)) {
      Say(0, "the free list begins at record " + PastEnd(cur));
      return;
    }
    while (cur != 0) {
      if (a_.OnFree[size_t(cur)]) {
        Say(from, "its free-list link comes back to record " + std::to_string(cur) + " (the free list is a loop)");
        return;
      }
      // Bytes 2 to 5 of a record in use are parts of its tree links, so they must not be read as a
      // next link.
      if (!s_.IsFree(cur)) {
        Say(cur, from == 0 ? "heads the free list but is not a free record"
                           : "is on the free list (after record " + std::to_string(from) + ") but is not a free record");
        return;
      }
      a_.OnFree[size_t(cur)] = 1;
      ++a_.Facts.FreeRecords;
      const int32_t next = Int32At(s_.Rec(cur) + 2);
      if (next != 0 && !s_.InRange(next)) {
        Say(cur, "its free-list link is " + PastEnd(next));
        return;
      }
      from = cur;
      cur = next;
    }
  }

  void StrayRecords() {
    for (int32_t r = 1; r <= s_.Slots; ++r) {
      if (s_.IsFree(r)) {
        if (!a_.OnFree[size_t(r)]) Say(r, "is a free record but not on the free list (it can never be reused)");
      } else if (!a_.InTree[size_t(r)]) {
        Say(r, "holds " + Quoted(s_.Key(r)) + " but is not in the tree (it cannot be found)");
      }
    }
  }

  void Duplicates() {
    // Hashed: one pass over the records whatever their number. The table
    // is kept for the cross-check of names and aliases.
    KeyHolders& first = a_.FirstHolder;
    first.reserve(size_t(s_.Slots));
    for (int32_t r = 1; r <= s_.Slots; ++r) {
      if (s_.IsFree(r)) continue;
      // The first record keeps the entry, so later holders are all reported against it: if records
      // 4, 9 and 12 share a key, 9 and 12 are each said to repeat record 4.
      auto [it, added] = first.emplace(s_.Key(r), r);
      if (!added) Say(r, "holds " + Quoted(s_.Key(r)) + ", as record " + std::to_string(it->second) + " does");
    }
  }

  const Snapshot& s_;
  std::vector<FileProblem>& out_;
  Analysis a_;
};

// The accounts and aliases must name each other. Every record in use takes
// part, in the tree or not: a record the tree has lost is reported as that,
// and its account still exists.
// accounts and handles: the first record holding each name and each alias
// (the analyses' tables).
void CrossCheck(const Snapshot& users, const Snapshot* aliases, const KeyHolders& accounts, const KeyHolders& handles,
                std::vector<FileProblem>& out) {
  if (aliases != nullptr) {
    for (int32_t r = 1; r <= aliases->Slots; ++r) {
      if (aliases->IsFree(r)) continue;
      const uint8_t* rec = aliases->Rec(r);
      const std::string_view alias = KeyAt(rec, kAliasOffset), owner = KeyAt(rec, kNameOffset);
      auto it = accounts.find(owner);
      if (it == accounts.end()) {
        out.push_back({aliases->Label, r,
                       "the alias " + Quoted(alias) + " names the account " + Quoted(owner) + ", which does not exist"});
      } else {
        // Looks only at the first record with that name, because the table holds no other.
        const std::string_view back = KeyAt(users.Rec(it->second), kAliasOffset);
        if (back != alias)
          out.push_back({aliases->Label, r,
                         "the alias " + Quoted(alias) + " names the account " + Quoted(owner) + " (record " +
                             std::to_string(it->second) + "), whose alias is " +
                             (back.empty() ? std::string("empty") : Quoted(back))});
      }
      if (accounts.count(alias) != 0)
        out.push_back({aliases->Label, r, "the alias " + Quoted(alias) + " is also an account name"});
    }
  }
  // In record order, so that the report reads the same at every run; a
  // name that two records share is looked at once, for its first record.
  for (int32_t r = 1; r <= users.Slots; ++r) {
    if (users.IsFree(r)) continue;
    const std::string_view name = users.Key(r);
    // The lookup cannot fail: Duplicates entered the key of each record in use from this same
    // snapshot.
    if (accounts.at(name) != r) continue;
    const std::string_view alias = KeyAt(users.Rec(r), kAliasOffset);
    // An empty alias means that the account has none, so there is no alias record to expect.
    if (!alias.empty() && handles.count(alias) == 0)
      out.push_back({users.Label, r,
                     "the account " + Quoted(name) + " names the alias " + Quoted(alias) + ", which has no alias record"});
  }
}


// Takes the user file's lock and, when the alias file is open, the alias
// file's: false (nothing held) with the refusal when one cannot be had.
bool LockBoth(bool withAlias, std::string& refusal) {
  // The user file's lock comes first here as elsewhere; taking the two in another order could
  // leave two programs waiting on or refusing each other.
  if (!LockFile(UserFile(), 0)) {
    refusal = UserFile().Path + " is locked by another program";
    return false;
  }
  if (withAlias && !LockFile(AliasFile(), 0)) {
    UnlockFile(UserFile());
    refusal = AliasFile().Path + " is locked by another program";
    return false;
  }
  return true;
}

// Needs the same withAlias value as the LockBoth call it ends, and releases in the reverse order.
void UnlockBoth(bool withAlias) {
  if (withAlias) UnlockFile(AliasFile());
  UnlockFile(UserFile());
}

// The new first 9 bytes of every record that repair changes, by record.
struct Plan {
  // Holds only records whose bytes really change, so a file already in the planned shape gives an
  // empty map.
  std::map<int32_t, std::vector<uint8_t>> Heads;
  int32_t Root = 0, Count = 0, FreeHead = 0, Relinked = 0, FreeRelinked = 0, Free = 0;
  TreeFileFacts After;
};

// With inTree (the records the old tree reached), a key held by several
// records stays in the tree with the one record that the old tree reached,
// when exactly one did: a rebuild then takes no account out of reach that
// could be reached before.
Plan PlanRepair(const Snapshot& s, std::vector<FileProblem>& leftAlone, const std::vector<uint8_t>* inTree = nullptr) {
  // Works on the snapshot alone and writes nothing; ApplyPlan does the writing.
  Plan p;
  std::vector<int32_t> inUse;
  for (int32_t r = 1; r <= s.Slots; ++r)
    if (!s.IsFree(r)) inUse.push_back(r);
  // The stable sort keeps records with equal keys in record order, so those left out are reported
  // lowest first.
  std::stable_sort(inUse.begin(), inUse.end(), [&](int32_t a, int32_t b) { return CompareKeys(s, a, b) == CompareLess; });
  std::vector<int32_t> keys;
  for (size_t i = 0; i < inUse.size();) {
    // The records from i up to but not including j share one key. The sort has made them
    // neighbours, so one pass finds all such groups.
    size_t j = i + 1;
    while (j < inUse.size() && CompareKeys(s, inUse[i], inUse[j]) == CompareEqual) ++j;
    int32_t reached = 0, reachedCount = 0;
    if (inTree != nullptr)
      for (size_t k = i; k < j; ++k)
        if (size_t(inUse[k]) < inTree->size() && (*inTree)[size_t(inUse[k])] != 0) {
          reached = inUse[k];
          ++reachedCount;
        }
    if (j - i == 1) {
      keys.push_back(inUse[i]);
    } else if (reachedCount == 1) {
      // The others in the group stay in use and untouched in the file; they are just not linked.
      keys.push_back(reached);
      for (size_t k = i; k < j; ++k)
        if (inUse[k] != reached)
          leftAlone.push_back({s.Label, inUse[k],
                               "holds " + Quoted(s.Key(inUse[k])) + ", as record " + std::to_string(reached) +
                                   " in the tree does: left out of the tree"});
    } else {
      // With no single reached record there is nothing to choose by, so the whole group stays out.
      // Three records sharing a key are each reported with 2 others. Without inTree, any shared
      // key ends here.
      for (size_t k = i; k < j; ++k)
        leftAlone.push_back({s.Label, inUse[k],
                             "holds " + Quoted(s.Key(inUse[k])) + ", as " + std::to_string(j - i - 1) +
                                 " other record(s) do: left out of the tree"});
    }
    i = j;
  }
  const BalancedShape shape = BuildBalancedShape(int32_t(keys.size()));
  // Turns a position in the sorted keys into a record number, and the shape's -1 into link value
  // 0.
  auto recOf = [&](int32_t idx) { return idx < 0 ? 0 : keys[size_t(idx)]; };
  for (size_t i = 0; i < keys.size(); ++i) {
    const uint8_t* old = s.Rec(keys[i]);
    // Starting from the old bytes carries the status byte over unchanged; only the two links are
    // replaced.
    std::vector<uint8_t> head(old, old + kLinkBytes);
    SetInt32At(head.data() + 1, recOf(shape.Left[i]));
    SetInt32At(head.data() + 5, recOf(shape.Right[i]));
    if (std::memcmp(head.data(), old, kLinkBytes) != 0) {
      p.Heads[keys[i]] = head;
      ++p.Relinked;
    }
  }
  p.Root = recOf(shape.Root);
  p.Count = int32_t(keys.size());
  int32_t next = 0;
  // Going from the last slot down lets each free record link to the one handled just before. With
  // 3, 7 and 9 free, 9 gets link 0, 7 links to 9, 3 links to 7, and the list begins at 3.
  for (int32_t r = s.Slots; r >= 1; --r) {
    if (!s.IsFree(r)) continue;
    const uint8_t* old = s.Rec(r);
    std::vector<uint8_t> head(old, old + kLinkBytes);
    head[0] = uint8_t(kFreeMark & 0xFF);
    head[1] = uint8_t(kFreeMark >> 8);
    SetInt32At(head.data() + 2, next);
    if (std::memcmp(head.data(), old, kLinkBytes) != 0) {
      p.Heads[r] = head;
      ++p.FreeRelinked;
    }
    ++p.Free;
    next = r;
  }
  p.FreeHead = next;
  // The count appears twice because the nodes reached and the stored count agree once the plan is
  // applied.
  p.After = {s.Slots, p.Count, p.Count, p.Free, BalancedHeight(p.Count)};
  return p;
}

// Tests the same differences that ApplyPlan writes, so a file that needs no change adds no line.
void DescribePlan(const Snapshot& s, const Analysis& before, const Plan& p, std::vector<std::string>& changes) {
  const std::string& f = s.Label;
  if (p.Relinked > 0 || p.Root != s.Tree.Root)
    changes.push_back(f + ": tree rebuilt over " + std::to_string(p.Count) + " records (" +
                      std::to_string(p.Relinked) + " relinked, root " + std::to_string(s.Tree.Root) + " -> " +
                      std::to_string(p.Root) + ", height " + std::to_string(before.Facts.Height) + " -> " +
                      std::to_string(p.After.Height) + ")");
  if (p.Count != s.Tree.Count)
    changes.push_back(f + ": tree count " + std::to_string(s.Tree.Count) + " -> " + std::to_string(p.Count));
  if (p.FreeRelinked > 0 || p.FreeHead != s.FreeHead)
    changes.push_back(f + ": free list rebuilt over " + std::to_string(p.Free) + " records (" +
                      std::to_string(p.FreeRelinked) + " relinked, first " + std::to_string(s.FreeHead) + " -> " +
                      std::to_string(p.FreeHead) + ")");
}

void ApplyPlan(Snapshot& s, const Plan& p) {
  RecordFile& f = *s.File;
  for (const auto& [r, head] : p.Heads) {
    const int64_t at = f.DataOffset + int64_t(r - 1) * f.RecSize;
    // Only the structure bytes that differ are written; the rest of the
    // record is never rewritten, so no byte of the account can change.
    const uint8_t* old = s.Rec(r);
    // Narrows the write to the span from the first to the last differing byte. If only byte 1
    // differs, lo stops at 1 and hi at 2, and one byte is written. The span is never empty, as the
    // plan holds only heads that differ.
    size_t lo = 0, hi = kLinkBytes;
    while (lo < hi && head[lo] == old[lo]) ++lo;
    while (hi > lo && head[hi - 1] == old[hi - 1]) --hi;
    WriteBytes(f, head.data() + lo, at + int64_t(lo), hi - lo);
  }
  if (p.Root != s.Tree.Root || p.Count != s.Tree.Count) {
    // Starts from the header as it was read, so its other fields are written back as found.
    TreeHeader h = s.Tree;
    h.Root = p.Root;
    h.Count = p.Count;
    TreeSaveHeader(f, h);
  }
  if (p.FreeHead != s.FreeHead) {
    f.Header.FreeHead = p.FreeHead;
    WriteHeader(f);
  }
  // The records and both headers are written before this one commit, which runs even when the plan
  // changed nothing.
  CommitFile(f);
}

// Writes the snapshot beside the file; the path written, or "" on failure.
std::string WriteBackup(const Snapshot& s, const std::string& stamp, std::string& problem) {
  // Tries the plain name, then the suffixes -2 to -9, as in USER.HS2.20260601-120000-2.bak. Only a
  // name already taken leads to another try; any other error ends the backup.
  for (int n = 1; n <= 9; ++n) {
    std::string path = s.File->Path + "." + stamp + (n > 1 ? "-" + std::to_string(n) : "") + ".bak";
    int fd = -1;
    FileError rc = TheFiles().Open(path, OpenWriteOnly | OpenCreate | OpenExclusive | OpenNoFollow, 0600, fd);
    if (rc == FileError::Exists) continue;
    if (rc != FileError::None) {
      problem = "cannot create " + path + ": " + FileErrorText(rc);
      return "";
    }
    // The backup belongs to whoever owns the BBS, as USER.HS2 does.
    if (UserFileIsOpen()) TheFiles().CopyOwnerAndMode(fd, UserFile().Path);
    size_t done = 0;
    rc = TheFiles().WriteAt(fd, s.Bytes.data(), s.Bytes.size(), 0, done);
    // A short write can come back without an error, so the byte count is checked as well and
    // reported as a full disk.
    if (rc == FileError::None && done != s.Bytes.size()) rc = FileError::NoSpace;
    if (rc == FileError::None) rc = TheFiles().Sync(fd);
    // The file is closed whatever happened before, and a close error counts only when nothing
    // failed earlier, so the first cause is the one reported.
    const FileError closeRc = TheFiles().Close(fd);
    if (rc == FileError::None) rc = closeRc;
    if (rc != FileError::None) {
      // Removes the partial copy, which could otherwise be mistaken for a usable backup.
      TheFiles().Unlink(path);
      problem = "cannot write " + path + ": " + FileErrorText(rc);
      return "";
    }
    // Its name lasts a power cut only once the directory is synced.
    if (rc = TheFiles().SyncDirectory(DirectoryOf(path)); rc != FileError::None) {
      problem = "cannot sync the directory of " + path + ": " + FileErrorText(rc);
      return "";
    }
    return path;
  }
  problem = "cannot find a free name for the backup of " + s.File->Path;
  return "";
}

}  // namespace

std::string ProblemLine(const FileProblem& p) {
  return p.File + (p.RecNo == 0 ? " header: " : " record " + std::to_string(p.RecNo) + ": ") + p.Text;
}

// For n = 6 the range 0..5 is rooted at 2. Its left half 0..1 is rooted at 0 with 1 as right
// child, and its right half 3..5 at 4 with children 3 and 5, which makes three levels.
BalancedShape BuildBalancedShape(int32_t n) {
  BalancedShape shape;
  shape.Left.assign(size_t(n), -1);
  shape.Right.assign(size_t(n), -1);
  // Each range [lo, hi] is rooted at its middle; the bigger half goes right,
  // so a range of m keys is ceil(log2(m + 1)) levels deep.
  struct Range {
    // Parent is the index that will link to this range's middle; -1 marks the whole range, whose
    // middle becomes the root.
    int32_t Lo, Hi, Parent;
    bool Left;
  };
  std::vector<Range> todo;
  if (n > 0) todo.push_back({0, n - 1, -1, false});
  while (!todo.empty()) {
    const Range g = todo.back();
    todo.pop_back();
    const int32_t mid = g.Lo + (g.Hi - g.Lo) / 2;
    if (g.Parent < 0)
      shape.Root = mid;
    else
      (g.Left ? shape.Left : shape.Right)[size_t(g.Parent)] = mid;
    // An empty half is not pushed, so that child keeps its initial -1.
    if (g.Lo < mid) todo.push_back({g.Lo, mid - 1, mid, true});
    if (mid < g.Hi) todo.push_back({mid + 1, g.Hi, mid, false});
  }
  return shape;
}

int32_t BalancedHeight(int32_t n) {
  // Finds the smallest h with 2^h at least n + 1: 0 records give 0, 7 give 3 and 8 give 4. The
  // 64-bit sums keep n + 1 from overflowing at the largest int32_t, where h stops at 31.
  int32_t h = 0;
  while (h < 31 && (int64_t(1) << h) < int64_t(n) + 1) ++h;
  return h;
}

// For 100 records the balanced height is 7, so 28 levels still pass and 29 do not. An empty tree
// gives 0 > 0, which is false.
bool MuchDeeperThanBalanced(int32_t height, int32_t records) { return height > 4 * BalancedHeight(records); }

namespace {

void WarnIfDeep(const std::string& label, const TreeFileFacts& f, std::vector<FileProblem>& out) {
  // Judged by the nodes the walk reached, not by the stored count, which may itself be wrong.
  if (!MuchDeeperThanBalanced(f.Height, f.TreeNodes)) return;
  out.push_back({label, 0,
                 "the tree is " + std::to_string(f.Height) + " records deep, where a balanced tree of " +
                     std::to_string(f.TreeNodes) + " records is " + std::to_string(BalancedHeight(f.TreeNodes)) +
                     " deep, so every look-up walks far; vantrelle repair rebalances it"});
}

}  // namespace

CheckResult CheckTreeFiles() {
  CheckResult result;
  const bool withAlias = AliasFileIsOpen();
  result.AliasFilePresent = withAlias;
  Snapshot users, aliases;
  if (!LockBoth(withAlias, result.Refusal)) return result;
  // Both snapshots are taken while both locks are held, so CrossCheck compares the two files as
  // they stood at the same moment.
  TakeSnapshot(users, UserFile(), FileBaseName(UserFile()), kNameOffset);
  if (withAlias) TakeSnapshot(aliases, AliasFile(), FileBaseName(AliasFile()), kAliasOffset);
  // The analysis needs only the copies in memory, so other programs are not kept waiting while it
  // runs.
  UnlockBoth(withAlias);
  result.Complete = true;

  const Analysis ua = Analyser(users, result.Problems).Run();
  result.Users = ua.Facts;
  Analysis aa;
  if (withAlias) {
    aa = Analyser(aliases, result.Problems).Run();
    result.Aliases = aa.Facts;
  }
  CrossCheck(users, withAlias ? &aliases : nullptr, ua.FirstHolder, aa.FirstHolder, result.Problems);
  WarnIfDeep(users.Label, result.Users, result.Warnings);
  if (withAlias) WarnIfDeep(aliases.Label, result.Aliases, result.Warnings);
  return result;
}

std::vector<FileProblem> RebuildTreeFile(RecordFile& f) {
  std::vector<FileProblem> leftAlone;
  // When the lock cannot be had the file is left as it is, and the list returned is empty, just as
  // after a rebuild that found no shared keys.
  if (!LockFile(f, 0)) return leftAlone;
  Snapshot s;
  // The key is chosen by which file this is: the user file is ordered by Name, and any other file
  // passed here is taken as ordered by Alias.
  TakeSnapshot(s, f, FileBaseName(f), &f == &UserFile() ? kNameOffset : kAliasOffset);
  std::vector<FileProblem> ignored;
  // Run for its marks of what the old tree reached, which PlanRepair uses to pick among records
  // sharing a key; the problems it lists are dropped.
  const Analysis before = Analyser(s, ignored).Run();
  const Plan p = PlanRepair(s, leftAlone, &before.InTree);
  ApplyPlan(s, p);
  UnlockFile(f);
  return leftAlone;
}

RepairResult RepairTreeFiles(const std::string& stamp) {
  RepairResult result;
  if (!UserFileIsOpen() || !AliasFileIsOpen()) {
    result.Refusal = "the user and alias files are not open";
    return result;
  }
  if (!LockBoth(true, result.Refusal)) return result;
  Snapshot users, aliases;
  TakeSnapshot(users, UserFile(), FileBaseName(UserFile()), kNameOffset);
  TakeSnapshot(aliases, AliasFile(), FileBaseName(AliasFile()), kAliasOffset);

  std::string problem;
  // Both copies are finished before the first change to either file. If the second fails, the
  // first stays on disk and is listed in Backups.
  for (const Snapshot* s : {&users, &aliases}) {
    const std::string path = WriteBackup(*s, stamp, problem);
    if (path.empty()) {
      UnlockBoth(true);
      result.Refusal = problem;
      return result;
    }
    result.Backups.push_back(path);
  }

  // An incomplete last record is made whole first: cut off when it holds
  // no record in use, else completed with zero bytes, so that no account is
  // lost; the trees are then planned over the file as it now stands.
  for (Snapshot* s : {&users, &aliases}) {
    if (s->TailBytes == 0) continue;
    RecordFile& f = *s->File;
    const int64_t whole = int64_t(f.DataOffset) + int64_t(s->Slots) * f.RecSize;
    if (TailInUse(*s)) {
      // With records of 50 bytes and a tail of 20, 30 zero bytes are added right behind the tail.
      const std::vector<uint8_t> zeros(size_t(f.RecSize - s->TailBytes), 0);
      WriteBytes(f, zeros.data(), whole + s->TailBytes, zeros.size());
      result.Changes.push_back(s->Label + ": the incomplete record " + std::to_string(s->Slots + 1) + " (" +
                               std::to_string(s->TailBytes) + " bytes) completed with zero bytes");
    } else {
      const FileError rc = TheFiles().Truncate(f.Fd, whole);
      if (rc != FileError::None) {
        UnlockBoth(true);
        result.Refusal = "cannot cut " + f.Path + " back to its whole records: " + FileErrorText(rc);
        return result;
      }
      result.Changes.push_back(s->Label + ": the incomplete record " + std::to_string(s->Slots + 1) + " (" +
                               std::to_string(s->TailBytes) + " bytes, no record in use) cut off");
    }
    CommitFile(f);
    f.LockedSlots = -1;
    // The slot count, the tail and the bytes are all out of date now. Without a fresh snapshot the
    // plan would miss a record that was just completed.
    TakeSnapshot(*s, f, s->Label, s->KeyOffset);
  }

  std::vector<FileProblem> ignored;
  // Analysed after the tails were dealt with, so the facts given as before the repair already
  // reflect a completed or cut last record.
  const Analysis ua = Analyser(users, ignored).Run();
  const Analysis aa = Analyser(aliases, ignored).Run();
  // No marks of the old tree are passed, so all records sharing a key are left out, even one that
  // could be reached before. Both plans are ready before either file is written.
  const Plan up = PlanRepair(users, result.LeftAlone);
  const Plan ap = PlanRepair(aliases, result.LeftAlone);
  DescribePlan(users, ua, up, result.Changes);
  DescribePlan(aliases, aa, ap, result.Changes);
  ApplyPlan(users, up);
  ApplyPlan(aliases, ap);
  // The locks are held from before the backups to the last write, so nothing can change between a
  // copy and the repair it covers.
  UnlockBoth(true);
  result.Done = true;
  result.UsersBefore = ua.Facts;
  result.UsersAfter = up.After;
  result.AliasesBefore = aa.Facts;
  result.AliasesAfter = ap.After;
  return result;
}
