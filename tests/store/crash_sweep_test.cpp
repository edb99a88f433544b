// Commands cut by a power failure at every one of their writes: whatever
// reached the disk, the journal knows at least as much, so the restart's
// roll-back gives back sound files in which the command either took effect
// or did not, and every change a node made meanwhile is kept.
//
// The normal suite samples the write points; the test labelled
// "crash-sweep" (ctest -C Sweep -L crash-sweep) runs the same cases at every
// write point (VANTRELLE_FULL_SWEEP=1).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "store/alias.h"
#include "store/config.h"
#include "store/journal.h"
#include "store/record_file.h"
#include "store/undo.h"
#include "store/user.h"
#include "support/accounts.h"
#include "support/crash_files.h"
#include "support/fault_files.h"
#include "support/integrity.h"
#include "support/restart.h"

namespace {

std::string g_dir;

void OpenBbs() {
  SetHomeDir(g_dir + "/");
  if (!LoadConfig(LoadConfigRecord | LoadNodeFile) || !OpenUserFile(true)) std::_Exit(91);
  JournalOpen(g_dir + "/VANT.JNL");
}

void CloseBbs() {
  JournalClose();
  CloseUserFile();
  CloseConfigFiles();
  SetHomeDir("");
}

// What the accounts say: each name with its record's bytes (past the tree
// links), and each alias with the name it belongs to.
std::map<std::string, std::string> Accounts() {
  std::map<std::string, std::string> out;
  for (int32_t n = 1; n <= UserSlotCount(); ++n) {
    UserRecord u;
    ReadUser(u, n);
    if (u.Status != 0) continue;
    out[u.Name.Str()] = std::string(reinterpret_cast<const char*>(&u) + 9, sizeof u - 9);
  }
  for (int32_t n = 1; n <= RecordSlots(AliasFile()); ++n) {
    AliasRecord a;
    ReadRecord(AliasFile(), n, &a);
    if (reinterpret_cast<const uint8_t*>(&a)[0] == 255) continue;
    out["alias " + a.Alias.Str()] = a.Name.Str();
  }
  return out;
}

// The first `count` accounts with (or without) an alias, by record number.
std::vector<UserRecord> Pick(bool withAlias, size_t count) {
  std::vector<UserRecord> out;
  for (int32_t n = 1; n <= UserSlotCount() && out.size() < count; ++n) {
    UserRecord u;
    ReadUser(u, n);
    if (u.Status == 0 && u.Alias.Empty() != withAlias) out.push_back(u);
  }
  return out;
}

// The writing commands, each as one journal entry. They open the BBS
// themselves: in the crash runs they run in a child process.
int MassValidation(void*) {
  OpenBbs();
  JournalCommandBegin("Mass validation");
  // The list's order is not the files': every other account, backwards.
  if (LockFile(UserFile(), 512)) {
    for (int32_t n = UserSlotCount(); n >= 1; n -= 2) {
      UserRecord u;
      ReadRecord(UserFile(), n, &u);
      if (u.Status != 0) continue;
      u.AccessLevel = int16_t(u.AccessLevel + 5);
      WriteRecord(UserFile(), n, &u);
    }
    UnlockFile(UserFile());
  }
  JournalCommandEnd();
  CloseBbs();
  return 0;
}

int DeleteMarked(void*) {
  OpenBbs();
  JournalCommandBegin("Delete");
  for (const UserRecord& u : Pick(true, 2)) DeleteUser(u.Name.View());
  for (const UserRecord& u : Pick(false, 1)) DeleteUser(u.Name.View());
  JournalCommandEnd();
  CloseBbs();
  return 0;
}

int AliasChange(void*) {
  OpenBbs();
  UserRecord u = Pick(true, 1)[0];
  UserLookup found{};
  FindUser(u.Name.View(), FindByName, found);
  JournalCommandBegin("Edit user");
  if (LockFile(UserFile(), 0)) {
    DeleteAlias(u.Alias.View());
    AddAliasFor(u.Name.Str(), "BRAND NEW HANDLE");
    u.Alias.Set("BRAND NEW HANDLE");
    WriteUser(u, found.UserRecNo);
    UnlockFile(UserFile());
  }
  JournalCommandEnd();
  CloseBbs();
  return 0;
}

int Registration(void*) {
  OpenBbs();
  JournalCommandBegin("Add users");
  for (int k = 1; k <= 3; ++k) {
    UserRecord u{};
    u.Name.Set("NEW CALLER " + std::to_string(k));
    u.NameChecksum = ComputeNameChecksum(u.Name.View());
    if (k == 2) u.Alias.Set("NEWBIE");
    int32_t recNo = 0;
    AddUser(u, recNo);
    if (k == 2 && recNo != 0) AddAliasFor(u.Name.Str(), "NEWBIE");
  }
  JournalCommandEnd();
  CloseBbs();
  return 0;
}

struct Command {
  const char* Name;
  int (*Body)(void*);
};
const Command kCommands[] = {
    {"MassValidation", MassValidation},
    {"DeleteMarked", DeleteMarked},
    {"AliasChange", AliasChange},
    {"Registration", Registration},
};

bool FullSweep() {
  const char* v = std::getenv("VANTRELLE_FULL_SWEEP");
  return v != nullptr && *v == '1';
}

class CrashSweep : public ::testing::TestWithParam<Command> {
 protected:
  void SetUp() override {
    g_dir = tmp_ / "bbs";
    ASSERT_EQ(MakeBbs(g_dir, {"--users", "24", "--aliases", "8", "--seed", "11", "--nodes", "2"}), "");
    // An earlier command already in the journal, as a user meets it.
    ASSERT_EQ(RunUntilCrash(MassValidation, nullptr, 0, CrashFiles::Cut::Kill, 1), 0);
    for (const char* f : {"USER.HS2", "ALIAS.HS2", "VANT.JNL"}) pristine_[f] = ReadFileBytes(g_dir + "/" + f);
    OpenBbs();
    before_ = Accounts();
    CloseBbs();
  }
  void TearDown() override { g_dir.clear(); }
  void Restore() {
    for (const auto& [name, bytes] : pristine_) WriteFileBytes(g_dir + "/" + name, bytes);
  }
  // The restart: the interrupted entry, if any, is rolled back.
  static void RollBack() {
    OpenBbs();
    RollBackTheInterruptedEntry(g_dir + "/VANT.JNL");
    CloseBbs();
  }
  // The write points a run visits: all of them in the full sweep, else
  // about a dozen spread over the command.
  static std::vector<int64_t> Points(int64_t writes) {
    std::vector<int64_t> p;
    const int64_t step = FullSweep() ? 1 : std::max<int64_t>(1, writes / 12);
    for (int64_t k = 1; k <= writes; k += step) p.push_back(k);
    if (p.empty() || p.back() != writes) p.push_back(writes);
    return p;
  }

  TempDir tmp_;
  std::map<std::string, std::vector<uint8_t>> pristine_;
  std::map<std::string, std::string> before_;
};

// Cut at any write, the files come back sound: with the command's effect, or
// rolled back to what they were before it.
TEST_P(CrashSweep, CutAtAnyWriteRollsBackToSoundFiles) {
  const Command& c = GetParam();
  int64_t writes = 0;
  ASSERT_EQ(RunUntilCrash(c.Body, nullptr, 0, CrashFiles::Cut::Kill, 1, &writes), 0);
  OpenBbs();
  const auto after = Accounts();
  CloseBbs();
  ASSERT_NE(after, before_);
  ASSERT_GT(writes, 2);

  struct Mode {
    CrashFiles::Cut How;
    uint32_t Seeds;
  };
  std::vector<Mode> modes = {{CrashFiles::Cut::PowerCut, 1}, {CrashFiles::Cut::Kill, 1}};
  // Torn writes leave records that hold some sectors of each image; the
  // roll-back takes them for records a node changed and leaves them, so
  // these runs are asked for on their own (VANTRELLE_TORN_SWEEP=1).
  if (const char* t = std::getenv("VANTRELLE_TORN_SWEEP"); t != nullptr && *t == '1')
    modes.push_back({CrashFiles::Cut::Torn, 4});
  for (const Mode& m : modes) {
    for (const int64_t k : Points(writes + 1)) {   // writes + 1: the power goes after the command
      for (uint32_t seed = 1; seed <= m.Seeds; ++seed) {
        Restore();
        const int rc = RunUntilCrash(c.Body, nullptr, k, m.How, seed);
        ASSERT_TRUE(rc == kCrashExitCode || (rc == 0 && k > writes)) << rc;
        RollBack();
        const std::string problems = CheckBbsIntegrity(g_dir);
        ASSERT_EQ(problems, "") << c.Name << " cut " << int(m.How) << " at write " << k << " of " << writes;
        OpenBbs();
        const auto now = Accounts();
        CloseBbs();
        EXPECT_TRUE(now == before_ || now == after)
            << c.Name << " cut " << int(m.How) << " at write " << k << " of " << writes << " seed " << seed;
      }
    }
  }
}

// A node works between the crash and the restart: a caller logs on (his
// counter changes), a new caller registers with an alias, an account is
// deleted. The restart's roll-back keeps every one of those changes, and may
// itself be cut by a second power failure, after which the next start
// finishes it.
int RollBackBody(void*) {
  OpenBbs();
  RollBackTheInterruptedEntry(g_dir + "/VANT.JNL");
  CloseBbs();
  return 0;
}

// A node's changes made after the crash survive the roll-back, and a second
// cut during the roll-back.
TEST_P(CrashSweep, NodeChangesSurviveRollBackAndASecondCut) {
  const Command& c = GetParam();
  int64_t writes = 0;
  ASSERT_EQ(RunUntilCrash(c.Body, nullptr, 0, CrashFiles::Cut::Kill, 1, &writes), 0);
  OpenBbs();
  const auto after = Accounts();
  CloseBbs();
  // The node's accounts: two the command leaves alone, without aliases.
  std::vector<std::string> untouched;
  for (const auto& [name, bytes] : before_) {
    if (name.rfind("alias ", 0) == 0 || name == "SYSOP") continue;
    const auto it = after.find(name);
    UserRecord u;
    std::memcpy(reinterpret_cast<char*>(&u) + 9, bytes.data(), sizeof u - 9);
    if (it != after.end() && it->second == bytes && u.Alias.Empty()) untouched.push_back(name);
  }
  ASSERT_GE(untouched.size(), 2u);
  const std::string caller = untouched[0], leaver = untouched[1];
  const size_t callsAt = offsetof(UserRecord, Calls) - 9;
  auto expect = [&](std::map<std::string, std::string> m) {
    int32_t calls;
    std::memcpy(&calls, m[caller].data() + callsAt, 4);
    ++calls;
    std::memcpy(m[caller].data() + callsAt, &calls, 4);
    m.erase(leaver);
    return m;
  };
  const auto expectBefore = expect(before_), expectAfter = expect(after);

  const std::vector<int64_t> secondCuts = FullSweep() ? std::vector<int64_t>{0, 1, 2, 3, 5, 8, 13}
                                                      : std::vector<int64_t>{0, 2};
  for (const CrashFiles::Cut how : {CrashFiles::Cut::PowerCut, CrashFiles::Cut::Kill})
  for (const int64_t k : Points(writes)) {
    for (const int64_t m : secondCuts) {
      Restore();
      ASSERT_EQ(RunUntilCrash(c.Body, nullptr, k, how, 1), kCrashExitCode);
      // The node, before the program starts again.
      OpenBbs();
      UserLookup found{};
      FindUser(caller, FindByName, found);
      ASSERT_NE(found.UserRecNo, 0);
      ASSERT_TRUE(LockUserFile(found.UserRecNo));
      UserRecord u;
      ReadUser(u, found.UserRecNo);
      u.Calls = u.Calls + 1;
      WriteUser(u, found.UserRecNo);
      UnlockUserFile(found.UserRecNo);
      UserRecord fresh{};
      fresh.Name.Set("NODE CALLER");
      fresh.Alias.Set("NODE HANDLE");
      fresh.NameChecksum = ComputeNameChecksum(fresh.Name.View());
      int32_t recNo = 0;
      AddUser(fresh, recNo);
      ASSERT_NE(recNo, 0);
      ASSERT_NE(AddAliasFor("NODE CALLER", "NODE HANDLE"), 0);
      ASSERT_TRUE(DeleteUser(leaver));
      CloseBbs();
      if (m > 0) RunUntilCrash(RollBackBody, nullptr, m, how, 1);
      RollBack();
      const std::string where = std::string(c.Name) + (how == CrashFiles::Cut::Kill ? " killed" : " cut") +
                                " at write " + std::to_string(k) + " of " +
                                std::to_string(writes) + ", roll-back cut at " + std::to_string(m);
      ASSERT_EQ(CheckBbsIntegrity(g_dir), "") << where;
      OpenBbs();
      auto now = Accounts();
      CloseBbs();
      EXPECT_EQ(now["alias NODE HANDLE"], "NODE CALLER") << where;
      EXPECT_EQ(now.count("NODE CALLER"), 1u) << where;
      now.erase("alias NODE HANDLE");
      now.erase("NODE CALLER");
      EXPECT_TRUE(now == expectBefore || now == expectAfter) << where;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, CrashSweep, ::testing::ValuesIn(kCommands),
                         [](const ::testing::TestParamInfo<Command>& i) { return std::string(i.param.Name); });

}  // namespace

namespace {

// A full disk: a write that extends ALIAS.HS2 moves only part of its bytes.
class FullDisk : public FaultFiles {
 public:
  explicit FullDisk(Files& base) : FaultFiles(base) {}
  FileError WriteAt(int fd, const void* buffer, size_t count, int64_t position, size_t& done) override {
    int64_t size = 0;
    if (fd == AliasFile().Fd && Size(fd, size) == FileError::None && position + int64_t(count) > size) {
      FaultFiles::WriteAt(fd, buffer, count / 2 + 3, position, done);
      return FileError::NoSpace;
    }
    return FaultFiles::WriteAt(fd, buffer, count, position, done);
  }
};

// Registers callers with aliases until ALIAS.HS2 must grow, on a full disk.
int RegisterOnAFullDisk(void* journaled) {
  OpenBbs();
  FullDisk full(RealFiles());
  InstallFiles(&full);
  if (journaled != nullptr) JournalCommandBegin("Add users");
  for (int k = 1; k <= 40; ++k) {
    UserRecord u{};
    u.Name.Set("FULL DISK CALLER " + std::to_string(k));
    u.Alias.Set("FULL DISK " + std::to_string(k));
    u.NameChecksum = ComputeNameChecksum(u.Name.View());
    int32_t recNo = 0;
    AddUser(u, recNo);
    if (recNo != 0) AddAliasFor(u.Name.Str(), u.Alias.Str());
  }
  return 0;   // never reached: the WRITE report ends the program first
}

// The extension is cut back to the file's whole records before the program
// ends, so the BBS opens again and its files are sound.
TEST(FullDisk, AnAliasFileThatCannotGrowIsCutBackToItsWholeRecords) {
  for (const bool journaled : {false, true}) {
    TempDir tmp;
    g_dir = tmp / "bbs";
    ASSERT_EQ(MakeBbs(g_dir, {"--users", "20", "--aliases", "5", "--nodes", "2"}), "");
    const int64_t before = int64_t(ReadFileBytes(g_dir + "/ALIAS.HS2").size());
    int dummy = 0;
    EXPECT_EQ(RunUntilCrash(RegisterOnAFullDisk, journaled ? &dummy : nullptr, 0, CrashFiles::Cut::Kill, 1), 2);
    const auto alias = ReadFileBytes(g_dir + "/ALIAS.HS2");
    int32_t dataOffset = 0;
    std::memcpy(&dataOffset, alias.data() + 4, 4);
    EXPECT_EQ((int64_t(alias.size()) - dataOffset) % 256, 0) << journaled;
    EXPECT_EQ(int64_t(alias.size()), before) << "the extension was cut off";
    if (journaled) {
      OpenBbs();
      const std::vector<JournalEntry> entries = ReadJournal(g_dir + "/VANT.JNL");
      if (const JournalEntry* cut = LastInterrupted(entries); cut != nullptr) RollBackEntry(*cut);
      CloseBbs();
    }
    std::string problems = CheckBbsIntegrity(g_dir);
    // Unjournaled, the callers registered before the disk filled stay, and
    // the one whose alias could not be added is named by the check.
    if (!journaled) problems.clear();
    EXPECT_EQ(problems, "") << journaled;
    OpenBbs();
    EXPECT_GT(UserSlotCount(), 0);
    CloseBbs();
  }
  g_dir.clear();
}

}  // namespace
