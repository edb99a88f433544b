// Test support: an integrity check of a BBS data directory that reads the
// files' raw bytes by their documented layouts, independently of the store
// code it checks; builders of fixture directories; running a program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "temp_dir.h"

// What the check counted (valid as far as the check got).
struct BbsCounts {
  int32_t Accounts = 0;     // nodes of the name tree
  int32_t UserSlots = 0;
  int32_t UserFree = 0;     // records on the user file's free list
  int32_t Aliases = 0;      // nodes of the alias tree
  int32_t AliasSlots = 0;
  int32_t AliasFree = 0;
  std::vector<std::string> Names;         // account names in tree order
  std::vector<std::string> AliasNames;    // aliases in tree order
};

// Checks USER.HS2 and ALIAS.HS2 in dir: header geometry; each tree's order,
// links and count; the free list (every link a slot, each record marked
// free, no cycle); every slot either in the tree or free, never both; and
// the aliases: every alias record names an account that carries that alias,
// every account's alias has its record, and no alias equals an account name.
// Returns "" when all holds, else one line per problem found.
std::string CheckBbsIntegrity(const std::string& dir, BbsCounts* counts = nullptr);

// The same checks on one tree-indexed file: keyOffset 17 (names) or 43
// (aliases); minDataOffset 140 (user file) or 24.
std::string CheckTreeFile(const std::string& path, int keyOffset, int32_t minDataOffset,
                          std::vector<std::string>* keysInOrder, int32_t* slots, int32_t* freeCount);

std::vector<uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

struct RunResult {
  int ExitCode = -1;        // -1 when the program did not exit normally
  std::string Output;       // standard output and standard error together
};
// Runs argv[0] with the arguments in cwd ("" = this process's), with env
// changes "NAME=VALUE" (set) or "-NAME" (unset); waits for exactly that child.
RunResult RunProgram(const std::vector<std::string>& argv, const std::string& cwd = "",
                     const std::vector<std::string>& env = {});

// Runs mkbbs (at mkbbsPath) to build dir with extra arguments ("--users",
// "20", ...); returns "" or what went wrong.
std::string MakeBbsWith(const std::string& mkbbsPath, const std::string& dir,
                        const std::vector<std::string>& args = {});

#ifdef MKBBS_BIN
// MakeBbs(dir, {"--users", "50"}) with the mkbbs of this build.
inline std::string MakeBbs(const std::string& dir, const std::vector<std::string>& args = {}) {
  return MakeBbsWith(MKBBS_BIN, dir, args);
}
#endif
