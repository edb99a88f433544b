// The integrity check reads the files byte by byte from their documented
// layouts and shares no code with the store layer, so a fault there cannot
// hide itself here.
//
//   record file header (offset 0): Word mark, Word RecSize, LongInt
//     DataOffset, LongInt FreeHead; record k at DataOffset + (k-1)*RecSize
//   tree header (offset 12): LongInt Root, 4 bytes, LongInt Count
//   node: byte Status (0 in tree), LongInt LeftLink, LongInt RightLink
//   free record: Word 255, LongInt next
//   user record: string[25] Name at 17, string[25] Alias at 43
//   alias record: string[25] Name at 17, string[25] Alias at 43
#include "integrity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace {

// Low byte first: the bytes FF 00 give 255, the free mark. The caller must keep at + 1 inside the
// buffer.
uint32_t U16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b[at] | b[at + 1] << 8);
}

// Built up unsigned so that no shift reaches a sign bit, then converted: FF FF FF FF gives -1. A
// damaged link can therefore come out negative, which valid() in CheckFile refuses.
int32_t I32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v = static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
               static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
  return static_cast<int32_t>(v);
}

std::string PStr(const std::vector<uint8_t>& b, size_t at, size_t cap) {
  // The length byte is clamped to cap, so a damaged one cannot pull in bytes beyond the field:
  // with cap 25, a stored length of 200 yields 25 characters.
  size_t n = b[at] > cap ? cap : b[at];
  return std::string(reinterpret_cast<const char*>(b.data() + at + 1), n);
}

// Byte-wise, shorter first on a common prefix: -1, 0, 1.
int KeyOrder(const std::string& a, const std::string& b) {
  // memcmp compares bytes as unsigned, so those above 127 sort after ASCII. "AB" and "ABC" agree
  // on two bytes, and the shorter one then goes first.
  size_t n = a.size() < b.size() ? a.size() : b.size();
  int c = std::memcmp(a.data(), b.data(), n);
  if (c != 0) return c < 0 ? -1 : 1;
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

struct TreeFile {
  std::vector<uint8_t> bytes;
  int32_t recSize = 0, dataOffset = 0, freeHead = 0, slots = 0, root = 0, count = 0;
  // Records count from 1: with DataOffset 140 and recSize 256, record 1 starts at 140 and record 3
  // at 652. Pass only numbers that valid() accepts.
  size_t At(int32_t rec) const { return static_cast<size_t>(dataOffset) + static_cast<size_t>(rec - 1) * recSize; }
};

void Add(std::string& out, const std::string& path, const std::string& text) {
  out += path + ": " + text + "\n";
}

struct Node {
  std::string name, alias;  // the strings at 17 and 43
};

// Checks one file; fills nodes (record -> strings) of the tree.
std::string CheckFile(const std::string& path, int keyOffset, int32_t minDataOffset,
                      std::vector<std::string>* keysInOrder, int32_t* slotsOut,
                      int32_t* freeOut, std::map<int32_t, Node>* nodesOut) {
  std::string out;
  TreeFile f;
  f.bytes = ReadFileBytes(path);
  const int64_t size = static_cast<int64_t>(f.bytes.size());
  // The last header field, Count, ends at byte 23, so 24 bytes are enough for all the reads that
  // follow.
  if (size < 24) {
    Add(out, path, "shorter than its headers (" + std::to_string(size) + " bytes)");
    return out;
  }
  f.recSize = static_cast<int32_t>(U16(f.bytes, 2));
  f.dataOffset = I32(f.bytes, 4);
  f.freeHead = I32(f.bytes, 8);
  f.root = I32(f.bytes, 12);
  f.count = I32(f.bytes, 20);
  // Must stop here: the size is the divisor below, and the node reads rely on it, since the second
  // string ends at byte 68 of its record.
  if (f.recSize != 256) {
    Add(out, path, "record size " + std::to_string(f.recSize) + ", not 256");
    return out;
  }
  if (f.dataOffset < minDataOffset || f.dataOffset > size) {
    Add(out, path, "impossible DataOffset " + std::to_string(f.dataOffset));
    return out;
  }
  if ((size - f.dataOffset) % f.recSize != 0) Add(out, path, "a partial record at the end");
  // The division drops a partial tail, so each slot lies wholly inside the buffer. A file of 918
  // bytes with DataOffset 140 has 778 bytes of records: 3 slots, with 10 bytes left over and
  // reported above.
  f.slots = static_cast<int32_t>((size - f.dataOffset) / f.recSize);
  if (slotsOut) *slotsOut = f.slots;
  if (f.slots > 65535) Add(out, path, "more than 65535 slots");

  // 0 = unseen, 1 = in the tree, 2 = free.
  std::vector<uint8_t> seen(static_cast<size_t>(f.slots) + 1, 0);
  // Link 0 means "none" and is not valid here, so callers test for it first.
  auto valid = [&](int32_t r) { return r >= 1 && r <= f.slots; };

  // In-order walk with an explicit stack; every node is entered once.
  int32_t inTree = 0;
  std::vector<std::string> keys;
  std::vector<int32_t> stack;
  int32_t cur = f.root;
  bool broken = false;
  if (cur != 0 && !valid(cur)) {
    Add(out, path, "root " + std::to_string(cur) + " is not a record of the file");
    broken = true;
  }
  // Marks a record when it is first reached, before its subtree is walked. A link back to an
  // ancestor or into another branch is then refused, which bounds the walk by the slot count even
  // in a damaged file.
  auto enter = [&](int32_t r, int32_t from) -> bool {
    if (!valid(r)) {
      Add(out, path, "record " + std::to_string(from) + " links to " + std::to_string(r) +
                         ", not a record of the file");
      return false;
    }
    if (seen[r]) {
      Add(out, path, "record " + std::to_string(r) + " is reached twice in the tree (a loop or shared node)");
      return false;
    }
    seen[r] = 1;
    return true;
  };
  if (!broken && cur != 0) broken = !enter(cur, 0);
  while (!broken && (cur != 0 || !stack.empty())) {
    // Goes left as far as possible, stacking the nodes passed. With root 2, left 1 and right 3, it
    // stacks 2 and 1, visits 1, then 2, then moves on to 3.
    while (cur != 0) {
      stack.push_back(cur);
      int32_t left = I32(f.bytes, f.At(cur) + 1);
      if (left != 0 && !enter(left, cur)) {
        broken = true;
        break;
      }
      cur = left;
    }
    // The break above leaves only the inner loop; this one ends the walk.
    if (broken) break;
    int32_t r = stack.back();
    stack.pop_back();
    size_t at = f.At(r);
    ++inTree;
    // A wrong Status, an empty key or a misplaced key is reported without ending the walk, because
    // the links can still be followed.
    if (f.bytes[at] != 0) Add(out, path, "tree node " + std::to_string(r) + " has Status " + std::to_string(f.bytes[at]));
    std::string key = PStr(f.bytes, at + keyOffset, 25);
    if (key.empty()) Add(out, path, "tree node " + std::to_string(r) + " has an empty key");
    // The walk is in order, so comparing each key with the one before it covers the whole tree.
    // Equal keys count as a fault too: a second "BOB" right after "BOB" compares as 0 and is
    // reported.
    if (!keys.empty() && KeyOrder(keys.back(), key) >= 0)
      Add(out, path, "tree out of order at record " + std::to_string(r) + " (\"" + keys.back() +
                         "\" before \"" + key + "\")");
    keys.push_back(key);
    if (nodesOut) (*nodesOut)[r] = Node{PStr(f.bytes, at + 17, 25), PStr(f.bytes, at + 43, 25)};
    int32_t right = I32(f.bytes, at + 5);
    if (right != 0 && !enter(right, r)) {
      broken = true;
      break;
    }
    cur = right;
  }
  // After a broken walk inTree covers only part of the tree, so comparing it would merely repeat
  // the first problem.
  if (!broken && inTree != f.count)
    Add(out, path, "tree header counts " + std::to_string(f.count) + " nodes, the tree has " + std::to_string(inTree));

  // The free list, bounded by the slot count.
  int32_t freeCount = 0;
  for (int32_t r = f.freeHead; r != 0;) {
    if (!valid(r)) {
      Add(out, path, "free list links to " + std::to_string(r) + ", not a record of the file");
      break;
    }
    // Marks from the tree walk are still in seen, so this has to run after it. Marking each free
    // record 2 also ends a circular list at the first repeat.
    if (seen[r] == 1) {
      Add(out, path, "record " + std::to_string(r) + " is both in the tree and on the free list");
      break;
    }
    if (seen[r] == 2) {
      Add(out, path, "the free list loops at record " + std::to_string(r));
      break;
    }
    seen[r] = 2;
    ++freeCount;
    size_t at = f.At(r);
    if (U16(f.bytes, at) != 255) Add(out, path, "free record " + std::to_string(r) + " lacks the free mark");
    // In a free record the link follows the two-byte mark, at offset 2, where a tree node has its
    // left link at offset 1.
    r = I32(f.bytes, at + 2);
  }
  if (freeOut) *freeOut = freeCount;
  // A walk cut short leaves good records unseen, so lost records are looked for only after a full
  // one. Just the first is reported, to keep the result short.
  if (!broken) {
    for (int32_t r = 1; r <= f.slots; ++r)
      if (seen[r] == 0) {
        Add(out, path, "record " + std::to_string(r) + " is neither in the tree nor free");
        break;
      }
  }
  if (keysInOrder) *keysInOrder = keys;
  return out;
}

}  // namespace

// A file that cannot be opened gives an empty vector, which CheckFile then reports as shorter than
// its headers.
std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string CheckTreeFile(const std::string& path, int keyOffset, int32_t minDataOffset,
                          std::vector<std::string>* keysInOrder, int32_t* slots, int32_t* freeCount) {
  return CheckFile(path, keyOffset, minDataOffset, keysInOrder, slots, freeCount, nullptr);
}

// Checks each file by itself, then compares the two through maps keyed by name and by alias.
// Problems in one file do not stop the other checks, so a broken tree can bring follow-on lines
// from the comparison.
std::string CheckBbsIntegrity(const std::string& dir, BbsCounts* counts) {
  BbsCounts c;
  std::map<int32_t, Node> users, aliases;
  const std::string userPath = dir + "/USER.HS2";
  const std::string aliasPath = dir + "/ALIAS.HS2";
  std::string out = CheckFile(userPath, 17, 140, &c.Names, &c.UserSlots, &c.UserFree, &users);
  out += CheckFile(aliasPath, 43, 24, &c.AliasNames, &c.AliasSlots, &c.AliasFree, &aliases);
  // Counts the keys actually visited, not the Count stored in the header.
  c.Accounts = static_cast<int32_t>(c.Names.size());
  c.Aliases = static_cast<int32_t>(c.AliasNames.size());

  std::map<std::string, std::string> aliasOfAccount;   // account name -> alias field
  for (const auto& [rec, n] : users) aliasOfAccount[n.name] = n.alias;
  std::map<std::string, std::string> ownerOfAlias;     // alias -> account name
  for (const auto& [rec, n] : aliases) ownerOfAlias[n.alias] = n.name;

  // Alias "ACE" naming "BOB" passes only if account "BOB" exists and its own alias field holds
  // "ACE".
  for (const auto& [alias, owner] : ownerOfAlias) {
    auto it = aliasOfAccount.find(owner);
    if (it == aliasOfAccount.end())
      Add(out, aliasPath, "alias \"" + alias + "\" names \"" + owner + "\", which is no account");
    else if (it->second != alias)
      Add(out, aliasPath, "alias \"" + alias + "\" names \"" + owner + "\", whose alias is \"" + it->second + "\"");
    if (aliasOfAccount.count(alias))
      Add(out, aliasPath, "alias \"" + alias + "\" is also an account name");
  }
  // The opposite direction finds accounts whose alias record is gone, which the loop over alias
  // records cannot see.
  for (const auto& [name, alias] : aliasOfAccount) {
    if (alias.empty()) continue;
    auto it = ownerOfAlias.find(alias);
    if (it == ownerOfAlias.end())
      Add(out, userPath, "account \"" + name + "\" has alias \"" + alias + "\" without an alias record");
    else if (it->second != name)
      Add(out, userPath, "account \"" + name + "\" has alias \"" + alias + "\", whose record names \"" + it->second + "\"");
  }
  if (counts) *counts = c;
  return out;
}

RunResult RunProgram(const std::vector<std::string>& argv, const std::string& cwd,
                     const std::vector<std::string>& env) {
  RunResult result;
  int pipefd[2];
  if (::pipe(pipefd) != 0) return result;
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    return result;
  }
  if (pid == 0) {
    ::dup2(pipefd[1], 1);
    ::dup2(pipefd[1], 2);
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    // Standard input reads as empty, so the program cannot sit waiting for a terminal.
    int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0) ::dup2(devnull, 0);
    // The directory changes before execv, so a relative argv[0] is looked up from cwd. Exit code
    // 127 also marks a failed execv.
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(127);
    for (const std::string& e : env) {
      if (!e.empty() && e[0] == '-') {
        ::unsetenv(e.c_str() + 1);
      } else {
        // Splits at the first '=', so "A=B=C" sets A to "B=C"; an entry without '=' is ignored.
        size_t eq = e.find('=');
        if (eq != std::string::npos) ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
      }
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(pipefd[1]);
  char buf[4096];
  ssize_t n;
  // Reads to the end before waiting: a child that filled the pipe would otherwise block while this
  // process waited for it. The end arrives only once every write end is closed, hence the close
  // above.
  while ((n = ::read(pipefd[0], buf, sizeof buf)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    result.Output.append(buf, static_cast<size_t>(n));
  }
  ::close(pipefd[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal leaves ExitCode at -1.
  if (WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
  return result;
}

std::string MakeBbsWith(const std::string& mkbbsPath, const std::string& dir,
                        const std::vector<std::string>& args) {
  std::vector<std::string> argv{mkbbsPath, dir};
  argv.insert(argv.end(), args.begin(), args.end());
  RunResult r = RunProgram(argv);
  if (r.ExitCode != 0) return "mkbbs failed (exit " + std::to_string(r.ExitCode) + "): " + r.Output;
  return "";
}
