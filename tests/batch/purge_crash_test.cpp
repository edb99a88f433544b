// delete and purge cut by a power failure or a kill at their writes: the
// restart's roll-back gives back sound files in which the command either
// took effect or did not.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "batch_test_util.h"
#include "store/alias.h"
#include "store/config.h"
#include "store/journal.h"
#include "store/record_file.h"
#include "store/undo.h"
#include "store/user.h"
#include "support/crash_files.h"
#include "support/restart.h"

namespace {

std::string g_dir;
std::string g_victim;   // the account the earlier entry deletes

struct Quiet : BatchOutput {
  void Out(std::string_view) override {}
  void Err(std::string_view) override {}
};

int Purge(void*) {
  Quiet q;
  return RunBatch({"purge", "--level-below", "31", "--bbs", g_dir}, q) == BatchOk ? 0 : 1;
}

int Delete(void*) {
  Quiet q;
  return RunBatch({"delete", g_victim, "--bbs", g_dir}, q) == BatchOk ? 0 : 1;
}

// Every account by name with its bytes past the tree links, and every alias
// with its owner, read through the store.
std::map<std::string, std::string> Accounts() {
  SetHomeDir(g_dir + "/");
  std::map<std::string, std::string> out;
  if (!LoadConfig(LoadConfigRecord | LoadWithoutUpgrade) || !OpenUserFile(true)) return out;
  for (int32_t n = 1; n <= UserSlotCount(); ++n) {
    UserRecord u;
    ReadUser(u, n);
    if (u.Status == 0) out[u.Name.Str()] = std::string(reinterpret_cast<const char*>(&u) + 9, sizeof u - 9);
  }
  for (int32_t n = 1; n <= RecordSlots(AliasFile()); ++n) {
    AliasRecord a;
    ReadRecord(AliasFile(), n, &a);
    if (reinterpret_cast<const uint8_t*>(&a)[0] != 255) out["alias " + a.Alias.Str()] = a.Name.Str();
  }
  CloseUserFile();
  CloseConfigFiles();
  SetHomeDir("");
  return out;
}

// The restart: the interrupted entry, if any, is rolled back.
void RollBack() {
  SetHomeDir(g_dir + "/");
  ASSERT_TRUE(LoadConfig(LoadConfigRecord | LoadWithoutUpgrade));
  ASSERT_TRUE(OpenUserFile(true));
  JournalOpen(g_dir + "/VANT.JNL");
  RollBackTheInterruptedEntry(g_dir + "/VANT.JNL");
  JournalClose();
  CloseUserFile();
  CloseConfigFiles();
  SetHomeDir("");
}

TEST(PurgeCrashTest, ACutAtItsWritesRollsBackToTheFilesBeforeOrAfter) {
  TempDir t;
  g_dir = t / "bbs";
  ASSERT_EQ(MakeBbs(g_dir, {"--users", "40", "--aliases", "15", "--seed", "3", "--nodes", "2"}), "");
  // An entry already in the journal, as a sysop meets it.
  g_victim = RawFile(g_dir + "/USER.HS2").Text(2, kName);
  ASSERT_EQ(RunUntilCrash(Delete, nullptr, 0, CrashFiles::Cut::Kill, 1), 0);
  ASSERT_EQ(ReadJournal(g_dir + "/VANT.JNL").size(), 1u);
  std::map<std::string, std::vector<uint8_t>> pristine;
  for (const char* f : {"USER.HS2", "ALIAS.HS2", "VANT.JNL"}) pristine[f] = ReadFileBytes(g_dir + "/" + f);
  const auto before = Accounts();

  int64_t writes = 0;
  ASSERT_EQ(RunUntilCrash(Purge, nullptr, 0, CrashFiles::Cut::Kill, 1, &writes), 0);
  const auto after = Accounts();
  ASSERT_LT(after.size() + 10, before.size());
  ASSERT_GT(writes, 2);

  // About a dozen write points spread over the command, its last write, and
  // the power going out after it.
  std::vector<int64_t> points;
  for (int64_t k = 1; k <= writes; k += std::max<int64_t>(1, writes / 12)) points.push_back(k);
  points.push_back(writes);
  points.push_back(writes + 1);
  for (const CrashFiles::Cut how : {CrashFiles::Cut::PowerCut, CrashFiles::Cut::Kill}) {
    for (const int64_t k : points) {
      SCOPED_TRACE("cut " + std::to_string(int(how)) + " at write " + std::to_string(k) + " of " +
                   std::to_string(writes));
      for (const auto& [name, bytes] : pristine) WriteFileBytes(g_dir + "/" + name, bytes);
      const int rc = RunUntilCrash(Purge, nullptr, k, how, 1);
      ASSERT_TRUE(rc == kCrashExitCode || (rc == 0 && k > writes)) << rc;
      RollBack();
      ASSERT_EQ(CheckBbsIntegrity(g_dir), "");
      const auto now = Accounts();
      EXPECT_TRUE(now == before || now == after);
    }
  }
  g_dir.clear();
}

}  // namespace
