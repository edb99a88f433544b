// Helpers of the batch command tests: running a command in this process
// with its output collected, and reading or planting bytes of the files of
// an mkbbs directory by their documented layouts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "support/integrity.h"

struct Collected : BatchOutput {
  std::string OutText, ErrText;
  void Out(std::string_view t) override { OutText += t; }
  void Err(std::string_view t) override { ErrText += t; }
};

struct CommandResult {
  int Code = -1;
  std::string Out, Err;
};

inline CommandResult RunCommand(std::vector<std::string> args, const std::string& bbs = "") {
  if (!bbs.empty()) {
    args.push_back("--bbs");
    args.push_back(bbs);
  }
  Collected c;
  CommandResult r;
  r.Code = RunBatch(args, c);
  r.Out = c.OutText;
  r.Err = c.ErrText;
  return r;
}

// One tree-indexed file as bytes: the user file (records from offset 140)
// or the alias file (from 268).
struct RawFile {
  std::string Path;
  std::vector<uint8_t> Bytes;
  int32_t DataOffset = 0;

  explicit RawFile(const std::string& path) : Path(path), Bytes(ReadFileBytes(path)) {
    std::memcpy(&DataOffset, Bytes.data() + 4, 4);
  }
  void Save() const { WriteFileBytes(Path, Bytes); }
  int32_t Slots() const { return int32_t((Bytes.size() - size_t(DataOffset)) / 256); }
  uint8_t* Rec(int32_t r) { return Bytes.data() + DataOffset + size_t(r - 1) * 256; }
  int32_t Get(size_t at) const {
    int32_t v;
    std::memcpy(&v, Bytes.data() + at, 4);
    return v;
  }
  void Set(size_t at, int32_t v) { std::memcpy(Bytes.data() + at, &v, 4); }
  size_t RecAt(int32_t r) const { return size_t(DataOffset) + size_t(r - 1) * 256; }
  int32_t Left(int32_t r) const { return Get(RecAt(r) + 1); }
  int32_t Right(int32_t r) const { return Get(RecAt(r) + 5); }
  void SetLeft(int32_t r, int32_t v) { Set(RecAt(r) + 1, v); }
  void SetRight(int32_t r, int32_t v) { Set(RecAt(r) + 5, v); }
  int32_t FreeNext(int32_t r) const { return Get(RecAt(r) + 2); }
  void SetFreeNext(int32_t r, int32_t v) { Set(RecAt(r) + 2, v); }
  bool IsFree(int32_t r) { return Rec(r)[0] == 255; }
  int32_t Root() const { return Get(12); }
  int32_t Count() const { return Get(20); }
  void SetCount(int32_t v) { Set(20, v); }
  int32_t FreeHead() const { return Get(8); }
  void SetFreeHead(int32_t v) { Set(8, v); }
  std::string Text(int32_t r, size_t at) {
    const uint8_t* p = Rec(r) + at;
    return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
  }
  void SetText(int32_t r, size_t at, const std::string& s) {
    uint8_t* p = Rec(r) + at;
    p[0] = uint8_t(s.size());
    std::memcpy(p + 1, s.data(), s.size());
  }
  // A node of the tree without children, and the node that links to it.
  int32_t Leaf() const {
    int32_t r = Root();
    while (Left(r) != 0 || Right(r) != 0) r = Left(r) != 0 ? Left(r) : Right(r);
    return r;
  }
  int32_t ParentOf(int32_t child) const {
    for (int32_t r = 1; r <= Slots(); ++r)
      if (Bytes[RecAt(r)] != 255 && (Left(r) == child || Right(r) == child)) return r;
    return 0;
  }
  // The free records in list order.
  std::vector<int32_t> FreeList() const {
    std::vector<int32_t> list;
    for (int32_t r = FreeHead(); r != 0 && list.size() <= size_t(Slots()); r = FreeNext(r)) list.push_back(r);
    return list;
  }
  // Name (or alias) -> record number of every record in use.
  std::map<std::string, int32_t> Keys(size_t at) {
    std::map<std::string, int32_t> keys;
    for (int32_t r = 1; r <= Slots(); ++r)
      if (!IsFree(r)) keys[Text(r, at)] = r;
    return keys;
  }
};

constexpr size_t kName = 17, kAlias = 43;

// The records on the longest path from the root of the file's tree.
inline int32_t TreeHeightOf(const RawFile& f) {
  int32_t height = 0;
  std::vector<std::pair<int32_t, int32_t>> todo;
  if (f.Root() != 0) todo.push_back({f.Root(), 1});
  while (!todo.empty() && todo.size() <= size_t(f.Slots())) {
    const auto [r, depth] = todo.back();
    todo.pop_back();
    height = std::max(height, depth);
    if (f.Left(r) != 0) todo.push_back({f.Left(r), depth + 1});
    if (f.Right(r) != 0) todo.push_back({f.Right(r), depth + 1});
  }
  return height;
}
