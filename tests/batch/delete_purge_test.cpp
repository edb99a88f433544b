// delete and purge: what each choice takes, what they refuse, a dry run that
// writes nothing, the sysop's account kept, and nodes that hold or take the
// lock, or change a chosen account, while the command runs.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <thread>

#include "app/view_options.h"
#include "batch/batch_internal.h"
#include "batch_test_util.h"
#include "platform/clock.h"
#include "platform/fake_clock.h"
#include "store/record_file.h"
#include "support/lock_holder.h"

namespace {

constexpr size_t kLastCall = 77, kAccessLevel = 206, kExpiration = 215;

struct Bbs {
  TempDir Dir;
  std::string Path = Dir / "bbs";
  explicit Bbs(std::vector<std::string> args = {}) {
    for (const char* a : {"--users", "60", "--aliases", "20", "--free", "4", "--nodes", "2", "--seed", "11",
                          "--today", "2026-06-01"})
      args.push_back(a);
    EXPECT_EQ(MakeBbs(Path, args), "");
  }
  std::vector<uint8_t> Read(const std::string& name) const { return ReadFileBytes(Path + "/" + name); }
  std::string Node(const std::string& args) const {
    return std::string(DRIVER_DIR) + "/app_node " + Path + " " + args;
  }
};

// A Date3 of a raw record as a calendar key YYYYMMDD, 0 for none.
long DateKey(const uint8_t* p) {
  if (p[0] == 0 && p[1] == 0 && p[2] == 0) return 0;
  const int year = p[0] < 80 ? 2000 + p[0] : 1900 + p[0];
  return long(year) * 10000 + p[1] * 100 + p[2];
}

// The names a purge should take, worked out from the raw bytes.
std::set<std::string> Expected(RawFile& users, long lastCallBefore, int levelBelow, long expiredBefore) {
  std::set<std::string> names;
  for (int32_t r = 2; r <= users.Slots(); ++r) {
    if (users.IsFree(r)) continue;
    const uint8_t* rec = users.Rec(r);
    const long last = DateKey(rec + kLastCall), expires = DateKey(rec + kExpiration);
    int16_t level;
    std::memcpy(&level, rec + kAccessLevel, 2);
    if (lastCallBefore != 0 && (last == 0 || last >= lastCallBefore)) continue;
    if (levelBelow >= 0 && level >= levelBelow) continue;
    if (expiredBefore != 0 && (expires == 0 || expires >= expiredBefore)) continue;
    names.insert(users.Text(r, kName));
  }
  return names;
}

// The names on lines that begin with prefix ("would delete ", "deleted "):
// up to the alias or the colon.
std::set<std::string> Listed(const std::string& out, const std::string& prefix) {
  std::set<std::string> names;
  size_t at = 0;
  while ((at = out.find(prefix, at)) != std::string::npos) {
    if (at != 0 && out[at - 1] != '\n') {
      ++at;
      continue;
    }
    at += prefix.size();
    const size_t end = out.find_first_of(":(", at);
    std::string name = out.substr(at, end - at);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    names.insert(name);
  }
  return names;
}

// The clock the lock retries wait on: a fake one, so a lock that a node
// keeps costs no real time.
struct FakeTime {
  FakeClock Clock;
  FakeTime() { InstallClock(&Clock); }
  ~FakeTime() { InstallClock(nullptr); }
};

TEST(PurgeTest, EachChoiceTakesWhatItSaysAndADryRunWritesNothing) {
  Bbs bbs;
  RawFile users(bbs.Path + "/USER.HS2");
  // The sysop's account looks inactive and low: every choice would take it.
  users.Rec(1)[kLastCall] = 90;
  users.Rec(1)[kAccessLevel] = 1;
  users.Rec(1)[kExpiration] = 95;
  users.Rec(1)[kExpiration + 1] = 1;
  users.Rec(1)[kExpiration + 2] = 1;
  users.Save();
  // The saved filter: message levels 20..40.
  ViewOptions o = DefaultViewOptions();
  o.MinMsgLevel = 20;
  o.MaxMsgLevel = 40;
  const auto* op = reinterpret_cast<const uint8_t*>(&o);
  WriteFileBytes(bbs.Path + "/VANT.CFG", std::vector<uint8_t>(op, op + sizeof o));
  std::set<std::string> filtered;
  for (int32_t r = 2; r <= users.Slots(); ++r) {
    int16_t level;
    std::memcpy(&level, users.Rec(r) + kAccessLevel, 2);
    if (!users.IsFree(r) && level >= 20 && level <= 40 && DateKey(users.Rec(r) + kLastCall) <= 20751231 &&
        DateKey(users.Rec(r) + kExpiration) <= 20751231)
      filtered.insert(users.Text(r, kName));
  }

  FakeTime time;   // today: the fake clock's date
  const ClockDate d = time.Clock.Date();
  const long today = long(d.Year) * 10000 + d.Month * 100 + d.Day;
  struct Case {
    std::vector<std::string> args;
    std::set<std::string> names;
  } cases[] = {
      {{"--last-call-before", "2020-01-01"}, Expected(users, 20200101, -1, 0)},
      {{"--level-below", "21"}, Expected(users, 0, 21, 0)},
      {{"--expired"}, Expected(users, 0, -1, today)},
      {{"--last-call-before=2010-06-30", "--level-below=31", "--expired"}, Expected(users, 20100630, 31, today)},
      {{"--filter"}, filtered},
      {{"--level-below", "0"}, {}},
  };
  const auto userBytes = bbs.Read("USER.HS2"), aliasBytes = bbs.Read("ALIAS.HS2");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> args = {"purge", "--dry-run"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CommandResult r = RunCommand(args, bbs.Path);
    EXPECT_EQ(r.Code, BatchOk) << r.Err;
    EXPECT_EQ(r.Err, "");
    EXPECT_EQ(Listed(r.Out, "would delete "), c.names) << r.Out;
    EXPECT_NE(r.Out.find(std::to_string(c.names.size()) + " account(s) would be deleted; nothing was written\n"),
              std::string::npos);
    // Record 1 matched every choice but --filter and level 0, and is said to be kept.
    EXPECT_EQ(r.Out.find("kept: record 1 is the sysop's account") != std::string::npos,
              c.args[0] != "--filter" && c.args.back() != "0")
        << r.Out;
    EXPECT_EQ(bbs.Read("USER.HS2"), userBytes);
    EXPECT_EQ(bbs.Read("ALIAS.HS2"), aliasBytes);
    EXPECT_NE(::access((bbs.Path + "/VANT.JNL").c_str(), F_OK), 0);
  }

  // For real: the same accounts go with their aliases, the sysop stays, the
  // files stay sound, and the purge is one journal entry.
  const std::set<std::string> inactive = Expected(users, 20200101, -1, 0);
  const CommandResult r = RunCommand({"purge", "--last-call-before", "2020-01-01"}, bbs.Path);
  EXPECT_EQ(r.Code, BatchOk) << r.Err;
  EXPECT_EQ(Listed(r.Out, "deleted "), inactive);
  BbsCounts counts;
  EXPECT_EQ(CheckBbsIntegrity(bbs.Path, &counts), "");
  const std::set<std::string> left(counts.Names.begin(), counts.Names.end());
  for (const std::string& n : inactive) EXPECT_EQ(left.count(n), 0u) << n;
  EXPECT_EQ(left.size() + inactive.size(), 60u);
  RawFile after(bbs.Path + "/USER.HS2");
  EXPECT_EQ(after.Text(1, kName), "SYSOP");
  const CommandResult h = RunCommand({"history"}, bbs.Path);
  EXPECT_EQ(h.Out.find('\n'), h.Out.size() - 1) << h.Out;
  EXPECT_NE(h.Out.find("Purge"), std::string::npos);
}

TEST(PurgeTest, RefusalsChangeNothing) {
  Bbs bbs;
  struct Case {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"purge"}, "vantrelle: purge needs at least one of --last-call-before, --level-below,\n--expired, --filter"},
      {{"purge", "--last-call-before", "2020-13-01"}, "vantrelle: --last-call-before 2020-13-01: not a date"},
      {{"purge", "--last-call-before", "yesterday"}, "vantrelle: --last-call-before yesterday: not a date"},
      {{"purge", "--last-call-before", "2026-02-30"}, "vantrelle: --last-call-before 2026-02-30: not a date"},
      // An empty or a second date or level would leave the purge choosing by
      // what the operator did not mean.
      {{"purge", "--last-call-before=", "--level-below", "20"}, "vantrelle: --last-call-before needs a date"},
      {{"purge", "--level-below", "20", "--level-below", "200"}, "vantrelle: --level-below is given twice"},
      {{"purge", "--last-call-before", "2000-01-01", "--last-call-before=2026-01-01"},
       "vantrelle: --last-call-before is given twice"},
      {{"purge", "--level-below", "257"}, "vantrelle: no level \"257\" for --level-below (0..256)"},
      {{"purge", "--expired=yes"}, "vantrelle: --expired takes no value"},
      {{"purge", "SMITH"}, "vantrelle: purge takes no argument \"SMITH\""},
      {{"delete"}, "vantrelle: delete needs at least one NAME"},
      {{"purge", "--filter", "--dry-run"}, "vantrelle: --filter: no filter is saved (no VANT.CFG in "},
      {{"delete", "--expired", "X"}, "vantrelle: delete takes no option --expired"},
  };
  const auto userBytes = bbs.Read("USER.HS2"), aliasBytes = bbs.Read("ALIAS.HS2");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : c.args[0]);
    const CommandResult r = RunCommand(c.args, bbs.Path);
    EXPECT_EQ(r.Code, BatchFailed);
    EXPECT_EQ(r.Err.rfind(c.err, 0), 0u) << r.Err;
    EXPECT_EQ(r.Out, "");
  }

  // The journal kept by another copy of the program: a delete that could not
  // be undone is not started; a dry run still lists.
  {
    const std::string journal = bbs.Path + "/VANT.JNL";
    WriteFileBytes(journal, {});
    LockHolder screens;
    ASSERT_TRUE(screens.Start(journal, 0, 8));
    for (const char* command : {"purge", "delete"}) {
      SCOPED_TRACE(command);
      const std::vector<std::string> args = std::string(command) == "purge"
                                                ? std::vector<std::string>{"purge", "--level-below", "50"}
                                                : std::vector<std::string>{"delete", "SYSOP"};
      const CommandResult r = RunCommand(args, bbs.Path);
      EXPECT_EQ(r.Code, BatchFailed);
      EXPECT_NE(r.Err.find("vantrelle: VANT.JNL is kept by "), std::string::npos) << r.Err;
      EXPECT_NE(r.Err.find("vantrelle: without the journal the accounts could not be brought back; nothing was "
                           "deleted\n"),
                std::string::npos)
          << r.Err;
      std::vector<std::string> dry = args;
      dry.push_back("--dry-run");
      EXPECT_NE(RunCommand(dry, bbs.Path).Code, BatchFailed);
    }
    EXPECT_EQ(bbs.Read("USER.HS2"), userBytes);
  }

  // A damaged name tree: found before anything is deleted from it.
  RawFile users(bbs.Path + "/USER.HS2");
  users.SetCount(users.Count() + 3);
  users.Save();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"purge", "--level-below", "50"}, {"delete", "SYSOP"}}) {
    const CommandResult r = RunCommand(args, bbs.Path);
    EXPECT_EQ(r.Code, BatchFailed);
    EXPECT_NE(r.Err.find("USER.HS2 index damaged"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("vantrelle repair mends it; nothing was deleted"), std::string::npos) << r.Err;
  }
  EXPECT_EQ(bbs.Read("USER.HS2"), users.Bytes);
  EXPECT_EQ(bbs.Read("ALIAS.HS2"), aliasBytes);
}

// A name with a character the BBS cannot store names no account: its UTF-8
// bytes, read as code page 437, must not reach the account they spell.
TEST(DeleteTest, ANameTheBbsCannotStoreDeletesNothing) {
  Bbs bbs;
  const std::string csv = bbs.Dir / "one.csv";
  // "A\xC4\x80" in code page 437 is what "A" + U+0100 is in UTF-8.
  const std::string text = "Name,Password\nA\u2500\u00c7,pw\n";
  WriteFileBytes(csv, std::vector<uint8_t>(text.begin(), text.end()));
  ASSERT_EQ(RunCommand({"import", csv}, bbs.Path).Code, BatchOk);
  const std::vector<uint8_t> before = bbs.Read("USER.HS2");
  const CommandResult r = RunCommand({"delete", "A\u0100"}, bbs.Path);
  EXPECT_EQ(r.Code, BatchProblems) << r.Out << r.Err;
  EXPECT_NE(r.Out.find("not found: A\u0100 (no account has that name or alias)\n"), std::string::npos) << r.Out;
  EXPECT_EQ(bbs.Read("USER.HS2"), before);
}

TEST(DeleteTest, NamesAndAliasesGoTheSysopAndStrangersAreNamed) {
  Bbs bbs;
  RawFile users(bbs.Path + "/USER.HS2");
  RawFile aliases(bbs.Path + "/ALIAS.HS2");
  // One account by its name, one with an alias by that alias (lower case),
  // one named twice, a stranger and the sysop.
  std::string plain, aliased, alias;
  for (int32_t r = 2; r <= users.Slots() && (plain.empty() || aliased.empty()); ++r) {
    if (users.IsFree(r)) continue;
    if (users.Text(r, kAlias).empty()) {
      if (plain.empty()) plain = users.Text(r, kName);
    } else if (aliased.empty()) {
      aliased = users.Text(r, kName);
      alias = users.Text(r, kAlias);
    }
  }
  std::string lowerAlias = alias;
  for (char& c : lowerAlias) c = char(std::tolower(static_cast<unsigned char>(c)));
  const std::vector<std::string> args = {"delete", plain, lowerAlias, aliased, "NOBODY AT ALL", "SYSOP"};

  std::vector<std::string> dry = args;
  dry.push_back("--dry-run");
  const CommandResult d = RunCommand(dry, bbs.Path);
  EXPECT_EQ(d.Code, BatchProblems);
  EXPECT_EQ(Listed(d.Out, "would delete "), (std::set<std::string>{plain, aliased})) << d.Out;
  EXPECT_NE(d.Out.find("2 account(s) would be deleted, 1 not found; nothing was written\n"),
            std::string::npos) << d.Out;
  EXPECT_EQ(bbs.Read("USER.HS2"), users.Bytes);
  EXPECT_EQ(bbs.Read("ALIAS.HS2"), aliases.Bytes);

  const CommandResult r = RunCommand(args, bbs.Path);
  EXPECT_EQ(r.Code, BatchProblems) << r.Err;
  EXPECT_EQ(Listed(r.Out, "deleted "), (std::set<std::string>{plain, aliased})) << r.Out;
  EXPECT_NE(r.Out.find("not found: NOBODY AT ALL (no account has that name or alias)\n"), std::string::npos);
  EXPECT_NE(r.Out.find("not deleted: SYSOP is the sysop's account (record 1)\n"), std::string::npos);
  EXPECT_NE(r.Out.find("2 account(s) deleted, 1 not found\n"), std::string::npos) << r.Out;
  BbsCounts counts;
  EXPECT_EQ(CheckBbsIntegrity(bbs.Path, &counts), "");
  EXPECT_EQ(counts.Accounts, 58);
  const std::set<std::string> aliasesLeft(counts.AliasNames.begin(), counts.AliasNames.end());
  EXPECT_EQ(aliasesLeft.count(alias), 0u);
  EXPECT_EQ(counts.Aliases, 19);
}

// A node holding the user or alias file's lock all the while: the command
// waits through the retries, says what it did not do, and changes nothing.
TEST(DeleteTest, ANodeHoldingTheLockStopsItBeforeAnything) {
  for (const char* file : {"USER.HS2", "ALIAS.HS2"})
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"purge", "--level-below", "60"}, {"delete", "SYSOP", "NOBODY"}}) {
      SCOPED_TRACE(args[0] + " with " + file + " locked");
      Bbs bbs;
      const auto userBytes = bbs.Read("USER.HS2"), aliasBytes = bbs.Read("ALIAS.HS2");
      FakeTime time;
      LockHolder node;
      ASSERT_TRUE(node.Start(bbs.Path + "/" + file));
      const CommandResult r = RunCommand(args, bbs.Path);
      node.Stop();
      EXPECT_EQ(r.Code, BatchFailed);
      EXPECT_NE(r.Err.find("LOCK Error 33 on file " + bbs.Path + "/" + file), std::string::npos) << r.Err;
      EXPECT_NE(r.Err.find(bbs.Path + "/" + file + " is locked by another program; nothing was deleted"),
                std::string::npos)
          << r.Err;
      EXPECT_EQ(bbs.Read("USER.HS2"), userBytes);
      EXPECT_EQ(bbs.Read("ALIAS.HS2"), aliasBytes);
      EXPECT_EQ(LastIOError(), 0);
    }
}

struct NodeWork {
  const Bbs* B;
  std::string Changed, Replaced;   // two chosen accounts the node changes
  std::string Ready, Release;
  bool Held = false;
};

// Between the choice and the deletes a node lets one chosen user call
// (LastCall today), deletes another and gives its record to a new caller,
// then takes the lock and keeps it until the purge waits for it.
void NodeChangesChosenAccounts(void* ctx) {
  auto& w = *static_cast<NodeWork*>(ctx);
  std::string name = w.Changed;
  for (char& c : name) c = c == ' ' ? '_' : c;
  EXPECT_EQ(std::system(w.B->Node("poke " + name + " 77 126 6 1").c_str()), 0);
  name = w.Replaced;
  for (char& c : name) c = c == ' ' ? '_' : c;
  EXPECT_EQ(std::system(w.B->Node("delete " + name).c_str()), 0);
  // The new caller takes the head of the free list: the record just freed.
  EXPECT_EQ(std::system(w.B->Node("add 1 NEWCOMER").c_str()), 0);
  EXPECT_EQ(std::system(("(" + w.B->Node("hold " + w.Ready + " " + w.Release) + ") &").c_str()), 0);
  for (int i = 0; i < 500 && ::access(w.Ready.c_str(), F_OK) != 0; ++i) ::usleep(10000);
  w.Held = ::access(w.Ready.c_str(), F_OK) == 0;
}

// The purge waiting for the node's lock: the node lets go at the first retry.
bool LetTheNodeGo(void* ctx, LockWaitEvent event, const std::string&, uint32_t) {
  auto& w = *static_cast<NodeWork*>(ctx);
  if (event == LockWaitEvent::Retrying && w.Held) {
    WriteFileBytes(w.Release, {});
    for (int i = 0; i < 500 && ::access(w.Ready.c_str(), F_OK) == 0; ++i) ::usleep(10000);
    w.Held = false;
  }
  return true;
}

TEST(PurgeTest, AccountsANodeChangedAfterTheChoiceAreSkipped) {
  Bbs bbs;
  RawFile users(bbs.Path + "/USER.HS2");
  const std::set<std::string> chosen = Expected(users, 20200101, -1, 0);
  ASSERT_GE(chosen.size(), 3u);
  NodeWork w;
  w.B = &bbs;
  w.Changed = *chosen.begin();
  w.Replaced = *std::next(chosen.begin());
  w.Ready = bbs.Dir / "ready";
  w.Release = bbs.Dir / "release";
  SetChosenHook(NodeChangesChosenAccounts, &w);
  SetLockWaitHook(LetTheNodeGo, &w);
  const CommandResult r = RunCommand({"purge", "--last-call-before", "2020-01-01"}, bbs.Path);
  SetLockWaitHook(nullptr, nullptr);
  SetChosenHook(nullptr, nullptr);

  EXPECT_EQ(r.Code, BatchProblems) << r.Err;
  EXPECT_NE(r.Out.find("skipped " + w.Changed + ": it changed since it was chosen and no longer matches\n"),
            std::string::npos)
      << r.Out;
  EXPECT_NE(r.Out.find("skipped " + w.Replaced + ": its record no longer holds that account\n"), std::string::npos)
      << r.Out;
  std::set<std::string> gone = chosen;
  gone.erase(w.Changed);
  gone.erase(w.Replaced);
  EXPECT_EQ(Listed(r.Out, "deleted "), gone);
  EXPECT_NE(r.Out.find(std::to_string(gone.size()) + " account(s) deleted, 2 skipped\n"), std::string::npos);
  BbsCounts counts;
  EXPECT_EQ(CheckBbsIntegrity(bbs.Path, &counts), "");
  const std::set<std::string> left(counts.Names.begin(), counts.Names.end());
  EXPECT_EQ(left.count(w.Changed), 1u);
  EXPECT_EQ(left.count("NEWCOMER1"), 1u);
  EXPECT_EQ(left.count(w.Replaced), 0u);
}

}  // namespace
