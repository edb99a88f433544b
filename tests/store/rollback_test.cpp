// Roll-back after a crash, beside nodes: each writing command is cut at its
// writes (killed, or the power cut with what was not synced lost or torn),
// a node logs callers in, registers one and deletes an account, the program
// starts again and rolls back, sometimes cut once more during the roll-back.
// Afterwards the files check clean, no account is lost or doubled, every
// change the node made is there, and the command did not take effect.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "store/alias.h"
#include "store/check.h"
#include "store/config.h"
#include "store/journal.h"
#include "store/record_file.h"
#include "store/undo.h"
#include "store/user.h"
#include "support/accounts.h"
#include "support/crash_files.h"
#include "support/integrity.h"

namespace {

std::string g_dir;   // the BBS of the running test (the forked children see it too)

bool OpenBbs() {
  SetHomeDir(g_dir + "/");
  if (!LoadConfig(LoadConfigRecord | LoadNodeFile) || !OpenUserFile(true)) return false;
  JournalOpen(g_dir + "/VANT.JNL");
  return JournalIsOpen();
}

void CloseBbs() {
  JournalClose();
  CloseUserFile();
  CloseConfigFiles();
  SetHomeDir("");
}

// Every account in use: name -> the record's bytes past the tree links.
std::map<std::string, std::string> Accounts() {
  std::map<std::string, std::string> out;
  const std::vector<uint8_t> u = ReadFileBytes(g_dir + "/USER.HS2");
  int32_t dataOffset = 0;
  std::memcpy(&dataOffset, u.data() + 4, 4);
  for (size_t at = size_t(dataOffset); at + 256 <= u.size(); at += 256) {
    if (u[at] == 255) continue;
    const std::string name(reinterpret_cast<const char*>(&u[at + 18]), std::min<uint8_t>(u[at + 17], 25));
    out[name] = std::string(reinterpret_cast<const char*>(&u[at + 9]), 256 - 9);
  }
  return out;
}

// The commands, run in a child between JournalCommandBegin and End. Their
// targets are chosen by the parent before the fork.
std::vector<std::string> g_targets;

void DeleteTargets() {
  for (const std::string& name : g_targets) DeleteUser(name);
}

void ValidateAll() {
  LockFile(UserFile(), 16);
  for (int32_t n = 1; n <= UserSlotCount(); ++n) {
    UserRecord u;
    ReadRecord(UserFile(), n, &u);
    if (u.Status != 0) continue;
    u.AccessLevel = int16_t(u.AccessLevel + 5);
    WriteRecord(UserFile(), n, &u);
  }
  UnlockFile(UserFile());
}

void ChangeAlias() {
  UserLookup found{};
  FindUser(g_targets[0], FindByName, found);
  if (found.UserRecNo == 0) return;
  UserRecord u = found.User;
  LockFile(UserFile(), 0);
  DeleteAlias(u.Alias.Str());
  AddAliasFor(u.Name.Str(), "BRAND NEW HANDLE");
  u.Alias.Set("BRAND NEW HANDLE");
  WriteUser(u, found.UserRecNo);
  UnlockFile(UserFile());
}

void Register() {
  for (const std::string& name : g_targets) {
    UserRecord u{};
    u.Name.Set(name);
    u.Alias.Set(name + " X");
    u.AccessLevel = 10;
    int32_t recNo = 0;
    AddUser(u, recNo);
    if (recNo != 0) AddAliasFor(name, name + " X");
  }
}

// Repair rebuilds both trees (mkbbs's are not balanced, so most links change).
void Repair() { RepairTreeFiles("20260601-120000"); }

struct Command {
  const char* Name;
  void (*Run)();
  bool Adds;   // the targets are new accounts
};

void (*g_run)() = nullptr;
const char* g_name = "";

int RunCommand(void*) {
  if (!OpenBbs()) return 2;
  JournalCommandBegin(g_name);
  g_run();
  JournalCommandEnd();
  CloseBbs();
  return 0;
}

int RunRollBack(void*) {
  if (!OpenBbs()) return 2;
  const std::vector<JournalEntry> entries = ReadJournal(g_dir + "/VANT.JNL");
  if (const JournalEntry* e = LastInterrupted(entries)) {
    RollBackEntry(*e);
    JournalSettle(e->Id);
  }
  CloseBbs();
  return 0;
}

// What the node did, for the checks.
struct NodeWork {
  std::map<std::string, uint32_t> Calls;   // accounts it logged in, with their count after
  std::string Added, Deleted;
  std::string Retaken;      // a name the command deleted, registered again
  std::string TakenAlias;   // an alias the command deleted, given to the node's caller
};
constexpr int16_t NodeLevel = 77;

bool NodeRegisters(const std::string& name, const std::string& alias) {
  UserRecord u{};
  u.Name.Set(name);
  u.Alias.Set(alias);
  u.AccessLevel = NodeLevel;
  int32_t recNo = 0;
  AddUser(u, recNo);
  return recNo != 0 && (alias.empty() || AddAliasFor(name, alias) != 0);
}

// A node at work on the files as the crash left them: two callers whose
// accounts the command touched log in, and one it did not; a new caller
// registers with an alias; an account is deleted. Every other turn the new
// caller takes the alias of an account the command deleted, and the name of
// another comes back as a new registration.
NodeWork NodeActivity(const std::string& victim, const std::map<std::string, std::string>& before, int turn) {
  NodeWork w;
  EXPECT_TRUE(OpenBbs());
  std::vector<std::string> callers;
  for (const std::string& t : g_targets)
    if (callers.size() < 2) callers.push_back(t);
  callers.push_back(before.begin()->first);
  for (const std::string& name : callers) {
    UserLookup found{};
    FindUser(name, FindByName, found);
    if (found.UserRecNo == 0 || !LockUserFile(found.UserRecNo)) continue;
    UserRecord u;
    ReadUser(u, found.UserRecNo);
    u.Calls = u.Calls + 1;
    WriteUser(u, found.UserRecNo);
    UnlockUserFile(found.UserRecNo);
    w.Calls[name] = u.Calls;
  }
  std::string alias = "NODE HANDLE " + std::to_string(turn);
  if (turn / 2 % 2 == 1) {
    UserLookup found{};
    for (const std::string& t : g_targets) {
      auto b = before.find(t);
      if (b == before.end()) continue;
      const std::string had(b->second.data() + 43 - 9 + 1, size_t(uint8_t(b->second[43 - 9])));
      FindUser(had, FindByNameThenAlias, found);
      if (!had.empty() && found.UserRecNo == 0) {
        alias = w.TakenAlias = had;
        break;
      }
    }
    for (const std::string& t : g_targets) {
      FindUser(t, FindByName, found);
      if (before.count(t) != 0 && found.UserRecNo == 0 && t != w.TakenAlias) {
        EXPECT_TRUE(NodeRegisters(t, ""));
        w.Retaken = t;
        break;
      }
    }
  }
  w.Added = "NODE CALLER " + std::to_string(turn);
  EXPECT_TRUE(NodeRegisters(w.Added, alias));
  w.Deleted = victim;
  EXPECT_TRUE(DeleteUser(w.Deleted));
  CloseBbs();
  return w;
}

class RollBackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_dir = tmp_ / "bbs";
    ASSERT_EQ(MakeBbs(g_dir, {"--users", "24", "--aliases", "12", "--seed", "11", "--nodes", "2"}), "");
    ASSERT_TRUE(OpenBbs());   // makes the journal, durable before any cut
    CloseBbs();
    for (const char* f : {"USER.HS2", "ALIAS.HS2", "VANT.JNL"}) saved_[f] = ReadFileBytes(g_dir + "/" + f);
  }
  void Restore() {
    for (const auto& [f, bytes] : saved_) WriteFileBytes(g_dir + "/" + f, bytes);
    std::vector<std::string> names;
    RealFiles().ListDirectory(g_dir, names);
    for (const std::string& n : names)
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".bak") == 0) RealFiles().Unlink(g_dir + "/" + n);
  }

  TempDir tmp_;
  std::map<std::string, std::vector<uint8_t>> saved_;
};

TEST_F(RollBackTest, ACommandCutAtItsWritesRollsBackBesideANodeAndAfterASecondCut) {
  const std::map<std::string, std::string> before = Accounts();
  std::vector<std::string> withAlias, without;
  for (const auto& [name, bytes] : before) (bytes[43 - 9] != 0 ? withAlias : without).push_back(name);
  ASSERT_GE(withAlias.size(), 4u);
  ASSERT_GE(without.size(), 8u);
  const Command commands[] = {
      {"Delete", DeleteTargets, false},
      {"Mass validation", ValidateAll, false},
      {"Edit user", ChangeAlias, false},
      {"Add users", Register, true},
      {"Repair", Repair, false},
  };
  const bool full = std::getenv("VANTRELLE_FULL_SWEEP") != nullptr;
  const CrashFiles::Cut cuts[] = {CrashFiles::Cut::Kill, CrashFiles::Cut::Torn, CrashFiles::Cut::PowerCut};
  int turn = 0, nodeTurn = 0;
  for (const Command& c : commands) {
    g_run = c.Run;
    g_name = c.Name;
    if (c.Adds) g_targets = {"NEW CALLER A", "NEW CALLER B"};
    else if (c.Run == ChangeAlias) g_targets = {withAlias[0]};
    else if (c.Run == ValidateAll) g_targets = {without[0], withAlias[1]};
    else g_targets = {withAlias[0], without[0], withAlias[1], without[1], without[2]};
    // The node deletes an account the command did not touch, or, where
    // the command touched them all, one of those.
    const std::string victim = without.back();
    Restore();
    int64_t writes = 0;
    ASSERT_EQ(RunUntilCrash(RunCommand, nullptr, 0, CrashFiles::Cut::Kill, 1, &writes), 0) << c.Name;
    ASSERT_GT(writes, 2) << c.Name;
    const int64_t step = full ? 1 : std::max<int64_t>(1, writes / 24);
    // Every write point sampled is cut twice: killed (every write before it
    // on the disk), and by a power cut that loses or tears what was not
    // synced.
    for (int64_t run = 0; run < 2 * writes; run += 2 * step) for (int half = 0; half < 2; ++half) {
      const int64_t k = run / 2 + 1;
      ++turn;
      const CrashFiles::Cut how = half == 0 ? CrashFiles::Cut::Kill : cuts[1 + turn % 2];
      SCOPED_TRACE(std::string(c.Name) + ", cut at write " + std::to_string(k) + " of " + std::to_string(writes) +
                   " (" + (how == CrashFiles::Cut::Kill ? "kill" : how == CrashFiles::Cut::Torn ? "torn" : "power cut") +
                   ")");
      Restore();
      // A run may take a write fewer than the counting run did (a lock had at
      // the first try instead of the second, under a loaded machine); a point
      // past its last write cuts nothing, and there is nothing to roll back.
      const int cut = RunUntilCrash(RunCommand, nullptr, k, how, uint32_t(turn), nullptr);
      if (cut == 0 && k >= writes - 2) continue;
      ASSERT_EQ(cut, kCrashExitCode);
      // The node works only on files whose trees it can walk: a tree the cut
      // tore is the crash's damage, which the roll-back must mend alone.
      NodeWork node;
      const bool nodeRuns = CheckBbsIntegrity(g_dir).empty();
      if (nodeRuns) node = NodeActivity(victim, before, ++nodeTurn);
      if (turn % 3 == 0) RunUntilCrash(RunRollBack, nullptr, 1 + turn % 7 * 3, how, uint32_t(turn), nullptr);
      ASSERT_EQ(RunUntilCrash(RunRollBack, nullptr, 0, how, 1, nullptr), 0);

      ASSERT_EQ(CheckBbsIntegrity(g_dir), "");
      ASSERT_TRUE(OpenBbs());
      const std::vector<JournalEntry> entries = ReadJournal(g_dir + "/VANT.JNL");
      EXPECT_EQ(LastInterrupted(entries), nullptr) << "settled once rolled back";
      for (const JournalEntry& e : entries) EXPECT_FALSE(IsRollBackName(e.Name) && AwaitsRollBack(e));
      CloseBbs();
      const std::map<std::string, std::string> after = Accounts();
      for (const auto& [name, bytes] : before) {
        if (name == node.Deleted) {
          EXPECT_EQ(after.count(name), 0u) << name << ": the node deleted it";
          continue;
        }
        auto it = after.find(name);
        ASSERT_NE(it, after.end()) << name << " was lost";
        if (name == node.Retaken) {
          int16_t level = 0;
          std::memcpy(&level, it->second.data() + offsetof(UserRecord, AccessLevel) - 9, 2);
          EXPECT_EQ(level, NodeLevel) << name << ": the node's new account of that name is kept";
        } else if (node.Calls.count(name) != 0) {
          uint32_t calls = 0;
          std::memcpy(&calls, it->second.data() + offsetof(UserRecord, Calls) - 9, 4);
          EXPECT_EQ(calls, node.Calls[name]) << name << ": the node's log-in is kept";
        } else if (!node.TakenAlias.empty() && bytes.compare(43 - 9 + 1, node.TakenAlias.size(), node.TakenAlias) == 0 &&
                   uint8_t(bytes[43 - 9]) == node.TakenAlias.size()) {
          std::string without = bytes;
          without[43 - 9] = 0;
          EXPECT_EQ(it->second, without) << name << " is back without the alias a node caller took";
        } else {
          EXPECT_EQ(it->second, bytes) << name << " is as before the command";
        }
      }
      for (const auto& [name, bytes] : after) {
        if (before.count(name) != 0) continue;
        // New accounts: the node's, and one the command added only where a
        // node caller has logged in to it since (that record was left alone).
        EXPECT_TRUE(name == node.Added || node.Calls.count(name) != 0) << name << " should not be there";
      }
      if (nodeRuns) {
        EXPECT_EQ(after.count(node.Added), 1u) << "the node's registration is kept";
      }
    }
  }
}

}  // namespace
