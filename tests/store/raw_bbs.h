// Builds BBS data files byte by byte from the documented layouts, without
// the store code, so that tests can check that the store reads files it did
// not write itself, and can plant exact faults.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/integrity.h"

namespace raw {

inline void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(std::vector<uint8_t>& b, size_t at, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(u >> (8 * i));
}
inline int32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(b[at + i]) << (8 * i);
  return static_cast<int32_t>(u);
}
inline void PutStr(std::vector<uint8_t>& b, size_t at, const std::string& s) {
  b[at] = static_cast<uint8_t>(s.size());
  std::memcpy(b.data() + at + 1, s.data(), s.size());
}

// A tree-indexed record file: records of 256 bytes, a header block of
// blockSize bytes at offset 12, a tree keyed by the string at keyOffset.
struct TreeFile {
  int keyOffset;
  int blockSize;
  std::vector<std::vector<uint8_t>> recs;  // recs[k - 1] is record k
  int32_t root = 0, count = 0, freeHead = 0;

  TreeFile(int key, int block) : keyOffset(key), blockSize(block) {}

  static int Order(const std::string& a, const std::string& b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    int c = std::memcmp(a.data(), b.data(), n);
    if (c != 0) return c;
    return static_cast<int>(a.size()) - static_cast<int>(b.size());
  }
  std::string Key(int32_t r) const {
    const auto& b = recs[r - 1];
    return std::string(reinterpret_cast<const char*>(b.data() + keyOffset + 1), b[keyOffset]);
  }
  // Appends a record with name (at 17) and alias (at 43) and links it into
  // the tree by plain BST insertion. Returns its record number.
  int32_t Insert(const std::string& name, const std::string& alias) {
    std::vector<uint8_t> r(256, 0);
    PutStr(r, 17, name);
    PutStr(r, 43, alias);
    recs.push_back(r);
    int32_t n = static_cast<int32_t>(recs.size());
    std::string key = Key(n);
    if (root == 0) {
      root = n;
    } else {
      int32_t cur = root;
      for (;;) {
        int side = Order(key, Key(cur)) < 0 ? 1 : 5;
        int32_t next = Get32(recs[cur - 1], side);
        if (next == 0) {
          Put32(recs[cur - 1], side, n);
          break;
        }
        cur = next;
      }
    }
    ++count;
    return n;
  }
  // Appends k free records, pushed on the front of the free list in order.
  void AddFree(int k) {
    for (int i = 0; i < k; ++i) {
      std::vector<uint8_t> r(256, 0xAB);  // free records keep old bytes
      Put16(r, 0, 255);
      Put32(r, 2, freeHead);
      recs.push_back(r);
      freeHead = static_cast<int32_t>(recs.size());
    }
  }
  std::vector<uint8_t> Bytes() const {
    int32_t dataOffset = 12 + blockSize;
    std::vector<uint8_t> b(static_cast<size_t>(dataOffset) + recs.size() * 256, 0);
    Put16(b, 0, 10);
    Put16(b, 2, 256);
    Put32(b, 4, dataOffset);
    Put32(b, 8, freeHead);
    Put32(b, 12, root);
    Put32(b, 20, count);
    for (size_t i = 0; i < recs.size(); ++i) std::memcpy(b.data() + dataOffset + i * 256, recs[i].data(), 256);
    return b;
  }
};

// A configuration record: version, nodes, data directory; all else zero
// except the upgrade flags, which are set unless legacy.
inline std::vector<uint8_t> Config(const std::string& dataDir, int nodes, bool legacy = false) {
  std::vector<uint8_t> c(6858, 0);
  PutStr(c, 0, "Raw Test BBS");
  Put16(c, 57, 1);
  Put16(c, 59, static_cast<uint32_t>(nodes));
  Put16(c, 61, 200);
  PutStr(c, 155, dataDir);
  if (!legacy) {
    Put16(c, 6256, 10);
    for (int at : {5996, 6000, 6004, 6008}) {
      c[at] = 0xFE; c[at + 1] = 0xFF; c[at + 2] = 0xFF; c[at + 3] = 0x01;
    }
    c[6346] = 1;
    c[6853] = c[6854] = c[6855] = 1;
  }
  return c;
}

// Writes a whole BBS directory: CONFIG.HS2 naming dir as data directory,
// NODES.HS2 with nodes + 1 records, USER.HS2 and ALIAS.HS2.
inline void WriteBbs(const std::string& dir, const TreeFile& users, const TreeFile& aliases,
                     int nodes = 1) {
  WriteFileBytes(dir + "/CONFIG.HS2", Config(dir + "/", nodes));
  WriteFileBytes(dir + "/NODES.HS2", std::vector<uint8_t>(static_cast<size_t>(nodes + 1) * 128, 0));
  WriteFileBytes(dir + "/USER.HS2", users.Bytes());
  WriteFileBytes(dir + "/ALIAS.HS2", aliases.Bytes());
}

inline TreeFile UserTree() { return TreeFile(17, 128); }
inline TreeFile AliasTree() { return TreeFile(43, 256); }

}  // namespace raw
