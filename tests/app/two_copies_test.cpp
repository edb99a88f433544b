// Two copies of the program on a BBS of one node: an import started from
// cron while the sysop deletes and validates on the screens. The BBS's node
// takes no locks there, but every copy of this program does, so the two
// copies never change the same tree at once.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "app/view_options.h"
#include "scenario.h"
#include "store/journal.h"
#include "store/user.h"
#include "support/integrity.h"

namespace {

// The accounts of USER.HS2 in use, by name, read from the bytes.
std::map<std::string, uint8_t> Accounts(const TempBbs& bbs) {
  const std::string bytes = bbs.Read("USER.HS2");
  int32_t dataOffset = 0;
  std::memcpy(&dataOffset, bytes.data() + 4, 4);
  std::map<std::string, uint8_t> out;
  for (size_t at = size_t(dataOffset); at + 256 <= bytes.size(); at += 256) {
    if (uint8_t(bytes[at]) == 255 && bytes[at + 1] == 0) continue;
    UserRecord u;
    std::memcpy(&u, bytes.data() + at, sizeof u);
    out[u.Name.Str()] = u.AccessLevel;
  }
  return out;
}

// Letters only, as registration takes them: IMPORTED AAA, IMPORTED AAB, ...
std::string ImportedName(int i) {
  std::string tail;
  for (int k = 0; k < 3; ++k, i /= 26) tail.insert(tail.begin(), char('A' + i % 26));
  return "IMPORTED " + tail;
}

}  // namespace

TEST(TwoCopies, AnImportBesideTheScreensDeletingAndValidatingLosesNothing) {
  TempBbs bbs("--users 500 --nodes 1");
  ViewOptions o = DefaultViewOptions();
  o.LastCallBefore = FarFutureDate;
  o.StartAt = 1;
  bbs.Write("VANT.CFG", std::string(reinterpret_cast<const char*>(&o), sizeof o));
  const std::map<std::string, uint8_t> before = Accounts(bbs);

  constexpr int kImported = 1500;
  std::string csv = "Name,Password\r\n";
  for (int i = 0; i < kImported; ++i) csv += ImportedName(i) + ",pw\r\n";
  bbs.Write("in.csv", csv);
  // The screens start first and keep the journal; the import starts from
  // cron just before the sysop deletes five marked users and validates every
  // listed one by preset A, and goes on while they do.
  const std::string cron = "!(" + std::string(VANTRELLE_BIN) + " import " + bbs.Path("in.csv") + " --bbs " + bbs.Dir +
                           " > " + bbs.Path("import.out") + " 2>&1; echo $? > " + bbs.Path("import.rc") + ") &";
  ScenarioRun run = RunScenario(bbs.Dir,
                                {"DOWN SPACE SPACE SPACE SPACE SPACE", cron, "t:d", "t:y", "t:n", "t:v", "t:a", "t:y",
                                 "ENTER", "ESC"},
                                {}, {"APP_SCENARIO_REAL_WAITS=1"});
  for (int i = 0; i < 1200 && !bbs.Exists("import.rc"); ++i) usleep(100000);
  ASSERT_TRUE(bbs.Exists("import.rc"));
  const std::string importOut = bbs.Read("import.out");

  ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
  EXPECT_GE(run.Find("Delete 5 marked users?"), 0);
  EXPECT_GE(run.Find("Make adjustments to"), 0);
  EXPECT_GE(run.Find("Adjusted:"), 0);
  EXPECT_EQ(run.Find("LOCK Error"), -1);
  EXPECT_EQ(bbs.Read("import.rc"), "0\n") << importOut;
  EXPECT_NE(importOut.find(std::to_string(kImported) + " account(s) added"), std::string::npos) << importOut;
  EXPECT_NE(importOut.find("cannot be undone from that copy"), std::string::npos) << importOut;

  EXPECT_EQ(CheckBbsIntegrity(bbs.Dir), "");
  EXPECT_EQ(RunProgram({VANTRELLE_BIN, "check", "--bbs", bbs.Dir}).ExitCode, 0);
  const std::map<std::string, uint8_t> after = Accounts(bbs);
  for (int i = 0; i < kImported; ++i) EXPECT_EQ(after.count(ImportedName(i)), 1u) << ImportedName(i);
  int deleted = 0;
  for (const auto& [name, level] : before) deleted += after.count(name) == 0;
  EXPECT_EQ(deleted, 5);
  // Every account listed when V was pressed now holds preset A's level.
  std::set<uint8_t> levels;
  for (const auto& [name, level] : before)
    if (after.count(name) != 0) levels.insert(after.at(name));
  EXPECT_EQ(levels.size(), 1u);
  EXPECT_EQ(after.size(), before.size() - 5 + kImported);
}

// A writing command run while another copy keeps the journal names that copy
// and says its change cannot be undone from there.
TEST(TwoCopies, ACommandBesideTheJournalsKeeperSaysItCannotBeUndoneThere) {
  TempBbs bbs("--users 20 --nodes 1");
  JournalOpen(bbs.Path("VANT.JNL"));
  ASSERT_TRUE(JournalIsOpen());
  bbs.Write("in.csv", "Name,Password\r\nIMPORTED ONE,pw\r\n");
  const RunResult r = RunProgram({VANTRELLE_BIN, "import", bbs.Path("in.csv"), "--bbs", bbs.Dir});
  JournalClose();
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_NE(r.Output.find("VANT.JNL is kept by Vantrelle process " + std::to_string(getpid()) +
                          ";\nthis change is not journaled and cannot be undone from that copy"),
            std::string::npos)
      << r.Output;
}
