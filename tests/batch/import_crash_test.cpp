// An import cut by a power failure or a kill at its writes: the restart's
// roll-back leaves sound files holding either none or every one of its
// accounts, never some of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "batch_test_util.h"
#include "store/config.h"
#include "store/journal.h"
#include "store/undo.h"
#include "store/user.h"
#include "support/crash_files.h"
#include "support/integrity.h"
#include "support/restart.h"
#include "support/temp_dir.h"

namespace {

// Set by the test before any run: Import, RollBack and Names take no arguments of their own, so
// the paths reach them here.
std::string g_bbs, g_csv;

int Import(void*) { return RunCommand({"import", g_csv}, g_bbs).Code; }

// Plays the restart: the configuration and the user file are opened before the journal is rolled
// back, and everything is closed again afterwards. The 91 keeps a failure to open apart from the 0
// that the test demands.
int RollBack(void*) {
  SetHomeDir(g_bbs + "/");
  if (!LoadConfig(LoadConfigRecord | LoadNodeFile) || !OpenUserFile(true)) return 91;
  JournalOpen(g_bbs + "/VANT.JNL");
  RollBackTheInterruptedEntry(g_bbs + "/VANT.JNL");
  JournalClose();
  CloseUserFile();
  CloseConfigFiles();
  SetHomeDir("");
  return 0;
}

// Account names and aliases go into one set, so a left-over alias shows as plainly as a left-over
// account. The integrity verdict is dropped here; the test asks for it separately.
std::set<std::string> Names() {
  BbsCounts counts;
  CheckBbsIntegrity(g_bbs, &counts);
  std::set<std::string> names(counts.Names.begin(), counts.Names.end());
  names.insert(counts.AliasNames.begin(), counts.AliasNames.end());
  return names;
}

TEST(ImportCrash, AnImportCutAtItsWritesRollsBackToNoneOfItsAccounts) {
  TempDir tmp;
  g_bbs = tmp / "bbs";
  g_csv = tmp / "new.csv";
  ASSERT_EQ(MakeBbs(g_bbs, {"--users", "20", "--aliases", "4", "--nodes", "2"}), "");
  // Forty callers, every third with an alias: the files must grow.
  std::string csv = "Name,Alias,Password\r\n";
  // k runs from 10 to 49, which makes 40 names; the multiples of three, 12 to 48, give 13 aliases.
  for (int k = 10; k < 50; ++k)
    csv += "IMPORTED CALLER " + std::to_string(k) + "," + (k % 3 == 0 ? "HANDLE " + std::to_string(k) : "") +
           ",pw" + std::to_string(k) + "\r\n";
  WriteFileBytes(g_csv, std::vector<uint8_t>(csv.begin(), csv.end()));
  const std::vector<std::string> files = {"USER.HS2", "ALIAS.HS2"};
  std::vector<std::vector<uint8_t>> pristine;
  for (const std::string& f : files) pristine.push_back(ReadFileBytes(g_bbs + "/" + f));
  // Puts back the files' first bytes and drops the journal, so no round sees what an earlier one
  // left.
  auto restore = [&] {
    for (size_t k = 0; k < files.size(); ++k) WriteFileBytes(g_bbs + "/" + files[k], pristine[k]);
    std::remove((g_bbs + "/VANT.JNL").c_str());
  };
  const std::set<std::string> before = Names();
  restore();
  int64_t writes = 0;
  // With 0 as the write to cut at, the import runs to its end and tells how many writes there are
  // to cut.
  ASSERT_EQ(RunUntilCrash(Import, nullptr, 0, CrashFiles::Cut::Kill, 1, &writes), 0);
  const std::set<std::string> after = Names();
  ASSERT_EQ(after.size(), before.size() + 40 + 13);
  // About ten cuts per kind unless the variable is set: 95 writes give a step of 9 and cuts at 1,
  // 10, ... 91. Fewer than ten writes would give 0, and the loop would never advance, hence the
  // lower bound of 1.
  const int64_t step = std::getenv("VANTRELLE_FULL_SWEEP") != nullptr ? 1 : std::max<int64_t>(1, writes / 10);
  for (const CrashFiles::Cut how : {CrashFiles::Cut::Kill, CrashFiles::Cut::PowerCut}) {
    for (int64_t k = 1; k <= writes; k += step) {
      restore();
      ASSERT_EQ(RunUntilCrash(Import, nullptr, k, how, 1), kCrashExitCode) << k;
      ASSERT_EQ(RunUntilCrash(RollBack, nullptr, 0, how, 1), 0);
      const std::string where = (how == CrashFiles::Cut::Kill ? "killed at write " : "cut at write ") +
                                std::to_string(k) + " of " + std::to_string(writes);
      // Comes before the names are compared, since names read from unsound files would prove
      // nothing.
      ASSERT_EQ(CheckBbsIntegrity(g_bbs), "") << where;
      EXPECT_EQ(Names(), before) << where;
    }
  }
}

}  // namespace
