// history and undo: the journal's entries newest first, and an older entry
// undone after later ones touched some of the same accounts.
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>

#include "batch_test_util.h"
#include "platform/clock.h"
#include "platform/fake_clock.h"
#include "support/lock_holder.h"

namespace {

struct Bbs {
  TempDir Dir;
  std::string Path = Dir / "bbs";
  Bbs() {
    EXPECT_EQ(MakeBbs(Path, {"--users", "40", "--aliases", "15", "--nodes", "2", "--seed", "5", "--today",
                             "2026-06-01"}),
              "");
  }
  std::vector<uint8_t> Read(const std::string& name) const { return ReadFileBytes(Path + "/" + name); }
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) lines.push_back(text.substr(at, nl - at));
  return lines;
}

// The accounts of the fixture with and without an alias, by name.
struct Accounts {
  std::vector<std::string> Plain, Aliased;
  explicit Accounts(const Bbs& bbs) {
    RawFile users(bbs.Path + "/USER.HS2");
    for (int32_t r = 2; r <= users.Slots(); ++r)
      if (!users.IsFree(r)) (users.Text(r, kAlias).empty() ? Plain : Aliased).push_back(users.Text(r, kName));
  }
};

TEST(HistoryTest, AnOlderEntryIsUndoneAroundWhatLaterEntriesChanged) {
  Bbs bbs;
  const Accounts acc(bbs);
  ASSERT_GE(acc.Plain.size(), 3u);
  ASSERT_GE(acc.Aliased.size(), 1u);
  const std::string a = acc.Aliased[0], b = acc.Plain[0], c = acc.Plain[1], e = acc.Plain[2];
  // Entry 3 (oldest): delete A (with its alias), B, C.
  ASSERT_EQ(RunCommand({"delete", a, b, c}, bbs.Path).Code, BatchOk);
  // Entry 2: an import gives B's name to a new account, and adds another.
  const std::string csv = bbs.Dir / "new.csv";
  const std::string text = "Name,Password\n" + b + ",secret\nBRAND NEW,secret\n";
  WriteFileBytes(csv, std::vector<uint8_t>(text.begin(), text.end()));
  ASSERT_EQ(RunCommand({"import", csv}, bbs.Path).Code, BatchOk);
  // Entry 1 (newest): delete E.
  ASSERT_EQ(RunCommand({"delete", e}, bbs.Path).Code, BatchOk);

  const CommandResult h = RunCommand({"history"}, bbs.Path);
  ASSERT_EQ(h.Code, BatchOk) << h.Err;
  const std::vector<std::string> lines = Lines(h.Out);
  ASSERT_EQ(lines.size(), 3u) << h.Out;
  // Newest first: the number, the time, and the command with its accounts
  // as the screens' undo describes them.
  const std::string described[] = {"Delete of 1 account (" + e + ")", "Import of 2 accounts (",
                                   "Delete of 3 accounts ("};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(lines[i]);
    EXPECT_EQ(lines[i].rfind(std::to_string(i + 1) + "   20", 0), 0u);
    EXPECT_EQ(lines[i][14], ' ');   // between the date and the time
    EXPECT_EQ(lines[i].find(described[i]), 25u);
    EXPECT_LE(lines[i].size(), 80u);
  }
  const CommandResult j = RunCommand({"history", "--format", "json"}, bbs.Path);
  EXPECT_EQ(j.Code, BatchOk);
  EXPECT_NE(j.Out.find("\"entry\": 2, \"when\": \"20"), std::string::npos) << j.Out;
  EXPECT_NE(j.Out.find("\"command\": \"Import\", \"accounts\": 2, \"names\": [\""), std::string::npos) << j.Out;
  EXPECT_NE(j.Out.find("\"command\": \"Delete\", \"accounts\": 1, \"names\": [\"" + e + "\"], \"undoable\": true}"), std::string::npos);
  // Every name of the oldest entry, in record order.
  const size_t oldest = j.Out.find("\"entry\": 3");
  for (const std::string& n : {a, b, c}) EXPECT_NE(j.Out.find("\"" + n + "\"", oldest), std::string::npos) << n;

  // Undo entry 3: A (and its alias) and C come back; B stays out, since the
  // import gave its name to another account, and is named. E, deleted later,
  // stays deleted; the imported accounts stay.
  const CommandResult u = RunCommand({"undo", "3"}, bbs.Path);
  EXPECT_EQ(u.Code, BatchProblems) << u.Err;
  EXPECT_EQ(u.Out.rfind("Undo Delete of 20", 0), 0u) << u.Out;
  EXPECT_NE(u.Out.find(": 3 account(s) and alias(es) put back\n"), std::string::npos) << u.Out;
  EXPECT_NE(u.Out.find("Changed since, and left as they are now:\n  USER.HS2 record "), std::string::npos);
  EXPECT_NE(u.Out.find(" (" + b + "): taken since\n"), std::string::npos) << u.Out;
  BbsCounts counts;
  EXPECT_EQ(CheckBbsIntegrity(bbs.Path, &counts), "");
  const std::set<std::string> names(counts.Names.begin(), counts.Names.end());
  for (const std::string& n : {a, b, c, std::string("BRAND NEW")}) EXPECT_EQ(names.count(n), 1u) << n;
  EXPECT_EQ(names.count(e), 0u);
  EXPECT_EQ(counts.Accounts, 40 - 1 + 1);
  EXPECT_EQ(counts.Aliases, 15);
  // The undo is an entry of its own, newest.
  EXPECT_EQ(Lines(RunCommand({"history"}, bbs.Path).Out)[0].find("Undo Delete"), 25u);
}

TEST(HistoryTest, RefusalsAndAnEmptyJournal) {
  Bbs bbs;
  EXPECT_EQ(RunCommand({"history"}, bbs.Path).Out, "The journal holds no finished command.\n");
  EXPECT_EQ(RunCommand({"history", "--format=json"}, bbs.Path).Out, "[]\n");
  struct Case {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"undo"}, "vantrelle: nothing to undo: the journal holds no finished command\n"},
      {{"undo", "0"}, "vantrelle: undo: \"0\" is not an entry number of vantrelle history (1 is the newest)\n"},
      {{"undo", "-1"}, "vantrelle: undo: \"-1\" is not an entry number"},
      {{"undo", "two"}, "vantrelle: undo: \"two\" is not an entry number"},
      {{"undo", "1", "2"}, "vantrelle: undo needs at most one entry number N\n"},
      {{"history", "--format", "csv"}, "vantrelle: no format \"csv\" (text or json)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const CommandResult r = RunCommand(c.args, bbs.Path);
    EXPECT_EQ(r.Code, BatchFailed);
    EXPECT_EQ(r.Err.rfind(c.err, 0), 0u) << r.Err;
    EXPECT_EQ(r.Out, "");
  }
  ASSERT_EQ(RunCommand({"delete", "SYSOP", Accounts(bbs).Plain[0]}, bbs.Path).Code, BatchProblems);
  const CommandResult r = RunCommand({"undo", "2"}, bbs.Path);
  EXPECT_EQ(r.Code, BatchFailed);
  EXPECT_EQ(r.Err, "vantrelle: undo: the history has 1 entry; there is no entry 2\n");

  // A node keeping the user file's lock: nothing is undone, and it is said.
  const auto before = bbs.Read("USER.HS2");
  FakeClock clock;
  InstallClock(&clock);
  LockHolder node;
  ASSERT_TRUE(node.Start(bbs.Path + "/USER.HS2"));
  const CommandResult locked = RunCommand({"undo"}, bbs.Path);
  node.Stop();
  InstallClock(nullptr);
  EXPECT_EQ(locked.Code, BatchFailed);
  EXPECT_NE(locked.Err.find(bbs.Path + "/USER.HS2 is locked by another program; nothing was undone\n"),
            std::string::npos)
      << locked.Err;
  EXPECT_EQ(bbs.Read("USER.HS2"), before);
  EXPECT_EQ(Lines(RunCommand({"history"}, bbs.Path).Out).size(), 1u);
}

// Every byte of the two files but the tree links (bytes 1..8 of each
// record) and the tree root in the header.
std::vector<uint8_t> WithoutLinks(std::vector<uint8_t> bytes) {
  int32_t dataOffset;
  std::memcpy(&dataOffset, bytes.data() + 4, 4);
  std::memset(bytes.data() + 12, 0, 4);
  for (size_t at = size_t(dataOffset); at + 256 <= bytes.size(); at += 256) std::memset(bytes.data() + at + 1, 0, 8);
  return bytes;
}

// As a sysop would: the accounts that have not called since 2020, looked at
// first, then purged, then the purge undone, with the real program in the
// BBS directory.
TEST(HistoryTest, APurgeUndoneLeavesTheFilesAsTheyWereButForTreeLinks) {
  TempDir t;
  const std::string dir = t / "bbs";
  ASSERT_EQ(MakeBbs(dir, {"--users", "300", "--aliases", "90", "--free", "20", "--nodes", "3", "--today",
                          "2026-06-01"}),
            "");
  const auto users = ReadFileBytes(dir + "/USER.HS2"), aliases = ReadFileBytes(dir + "/ALIAS.HS2");

  const RunResult dry = RunProgram({VANTRELLE_BIN, "purge", "--last-call-before", "2020-01-01", "--dry-run"}, dir);
  EXPECT_EQ(dry.ExitCode, 0) << dry.Output;
  EXPECT_NE(dry.Output.find("account(s) would be deleted; nothing was written\n"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(dir + "/USER.HS2"), users);
  EXPECT_EQ(ReadFileBytes(dir + "/ALIAS.HS2"), aliases);

  const RunResult purge = RunProgram({VANTRELLE_BIN, "purge", "--last-call-before", "2020-01-01"}, dir);
  EXPECT_EQ(purge.ExitCode, 0) << purge.Output;
  const size_t wouldGo = Lines(dry.Output).size() - 1, went = Lines(purge.Output).size() - 1;
  EXPECT_EQ(went, wouldGo);
  EXPECT_GT(went, 50u);
  EXPECT_NE(ReadFileBytes(dir + "/USER.HS2"), users);

  const RunResult undo = RunProgram({VANTRELLE_BIN, "undo"}, dir);
  EXPECT_EQ(undo.ExitCode, 0) << undo.Output;
  EXPECT_EQ(undo.Output.rfind("Undo Purge of ", 0), 0u) << undo.Output;
  EXPECT_EQ(CheckBbsIntegrity(dir), "");
  EXPECT_EQ(WithoutLinks(ReadFileBytes(dir + "/USER.HS2")), WithoutLinks(users));
  EXPECT_EQ(WithoutLinks(ReadFileBytes(dir + "/ALIAS.HS2")), WithoutLinks(aliases));
}

}  // namespace
