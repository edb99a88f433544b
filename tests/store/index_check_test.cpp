// The index check of the user and alias files: what it finds in hand-made
// damaged trees, and that it notices every tree a delete killed half-way
// leaves behind, after which the trees are not changed any more.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "platform/files.h"
#include "raw_bbs.h"
#include "store/alias.h"
#include "store/config.h"
#include "store/record_file.h"
#include "store/tree.h"
#include "store/user.h"
#include "platform/clock.h"
#include "support/fault_files.h"
#include "support/integrity.h"
#include "support/lock_holder.h"
#include "support/temp_dir.h"

namespace {

void OpenBbs(const std::string& dir) {
  SetHomeDir(dir + "/");
  ASSERT_TRUE(LoadConfig(LoadConfigRecord | LoadNodeFile)) << LoadProblem();
  ASSERT_TRUE(OpenUserFile(true)) << UserFileProblem();
}

void CloseBbs() {
  CloseUserFile();
  CloseConfigFiles();
  SetHomeDir("");
  SetLockingEnabled(false);
}

std::string Bytes(const std::string& dir) {
  auto u = ReadFileBytes(dir + "/USER.HS2");
  auto a = ReadFileBytes(dir + "/ALIAS.HS2");
  return std::string(u.begin(), u.end()) + "|" + std::string(a.begin(), a.end());
}

// M (1) over F (2) and Z (3); F over A (4) and H (5); H over G (6). Every
// account has an alias of its letter doubled, so the alias tree has the same
// shape: deleting M or MM moves a predecessor (H, HH) whose parent is not
// the deleted node, the longest delete there is.
void Fixture(const std::string& dir, raw::TreeFile* usersOut = nullptr, raw::TreeFile* aliasesOut = nullptr) {
  raw::TreeFile users = raw::UserTree(), aliases = raw::AliasTree();
  for (const char* n : {"M", "F", "Z", "A", "H", "G"}) {
    const std::string name = n, alias = name + name;
    users.Insert(name, alias);
    aliases.Insert(name, alias);
  }
  users.AddFree(2);
  aliases.AddFree(2);
  if (usersOut != nullptr) *usersOut = users;
  if (aliasesOut != nullptr) *aliasesOut = aliases;
  raw::WriteBbs(dir, users, aliases, 2);
}

TEST(IndexCheck, FindsWhatIsWrongWithATree) {
  struct Case {
    const char* what;
    void (*damage)(raw::TreeFile& t);
    const char* problem;  // "" = sound
  } cases[] = {
      {"sound", [](raw::TreeFile&) {}, ""},
      {"account cut off", [](raw::TreeFile& t) { raw::Put32(t.recs[4], 1, 0); }, "1 record in use is not in the tree"},
      {"subtree linked twice", [](raw::TreeFile& t) { raw::Put32(t.recs[2], 1, 5); },
       "record 3 links to record 5, reached already"},
      {"link to itself", [](raw::TreeFile& t) { raw::Put32(t.recs[3], 5, 4); }, "record 4 links to itself"},
      {"free record in the tree", [](raw::TreeFile& t) { raw::Put16(t.recs[5], 0, 255); },
       "record 5 links to record 6, a free record"},
      {"link past the end", [](raw::TreeFile& t) { raw::Put32(t.recs[2], 5, 40); },
       "record 3 links to record 40, past the end of the file"},
      {"root past the end", [](raw::TreeFile& t) { t.root = -3; },
       "the tree's root links to record -3, past the end of the file"},
      {"count too high", [](raw::TreeFile& t) { t.count = 7; }, "the header counts 7 records, the tree holds 6"},
      {"count below zero", [](raw::TreeFile& t) { t.count = -1; }, "the header counts -1 records, the tree holds 6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    raw::TreeFile users = raw::UserTree(), aliases = raw::AliasTree();
    Fixture(dir.Path(), &users, &aliases);
    c.damage(users);
    c.damage(aliases);
    raw::WriteBbs(dir.Path(), users, aliases, 2);
    OpenBbs(dir.Path());
    CheckIndexes();
    EXPECT_EQ(UserFile().IndexDamage, c.problem);
    EXPECT_EQ(AliasFile().IndexDamage, c.problem);
    if (*c.problem != 0) {
      EXPECT_EQ(IndexDamageText(UserFile()), std::string("USER.HS2 index damaged: ") + c.problem);
    }
    CloseBbs();
  }
}

// The check that never waits: a file whose lock another program holds is
// left pending, without a wait, a refusal or a report, and is checked by the
// next call once its lock is free or held by this program already.
TEST(IndexCheck, WithoutWaitingPutsOffTheFilesWhoseLockIsHeld) {
  struct Case {
    const char* what;
    bool userHeld, aliasHeld;
  } cases[] = {
      {"both free", false, false},
      {"user file held", true, false},
      {"alias file held", false, true},
      {"both held", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    raw::TreeFile users = raw::UserTree(), aliases = raw::AliasTree();
    Fixture(dir.Path(), &users, &aliases);
    raw::Put32(users.recs[4], 1, 0);  // both trees lose an account
    raw::Put32(aliases.recs[4], 1, 0);
    raw::WriteBbs(dir.Path(), users, aliases, 2);
    OpenBbs(dir.Path());
    const std::string damage = "1 record in use is not in the tree";
    LockHolder userHolder, aliasHolder;
    if (c.userHeld) {
      ASSERT_TRUE(userHolder.Start(UserFile().Path));
    }
    if (c.aliasHeld) {
      ASSERT_TRUE(aliasHolder.Start(AliasFile().Path));
    }
    const int32_t refusals = LockRefusals();
    const uint32_t ticks = TheClock().Ticks();
    EXPECT_EQ(IndexCheckIfFree(true), !c.userHeld && !c.aliasHeld);
    EXPECT_EQ(LockRefusals(), refusals);
    EXPECT_LE(TheClock().Ticks() - ticks, 1u) << "no wait";
    EXPECT_EQ(UserFile().IndexCheckPending, c.userHeld);
    EXPECT_EQ(AliasFile().IndexCheckPending, c.aliasHeld);
    EXPECT_EQ(UserFile().IndexDamage, c.userHeld ? "" : damage);
    EXPECT_EQ(AliasFile().IndexDamage, c.aliasHeld ? "" : damage);
    EXPECT_EQ(UserFile().LockDepth, 0);
    EXPECT_EQ(AliasFile().LockDepth, 0);

    // Still held: still pending. Then the next chance checks what is left,
    // under a lock this program holds already (the list scan's).
    EXPECT_EQ(IndexCheckIfFree(false), !c.userHeld && !c.aliasHeld);
    userHolder.Stop();
    aliasHolder.Stop();
    ASSERT_TRUE(LockFile(UserFile(), 0));
    EXPECT_TRUE(IndexCheckIfFree(false));
    EXPECT_EQ(UserFile().LockDepth, 1);
    UnlockFile(UserFile());
    EXPECT_EQ(UserFile().IndexDamage, damage);
    EXPECT_EQ(AliasFile().IndexDamage, damage);
    EXPECT_FALSE(UserFile().IndexCheckPending || AliasFile().IndexCheckPending);
    CloseBbs();
  }
}

// Ends the process with SIGKILL right after its nth completed write, the
// way a program dies between two whole writes.
class KillingFiles : public FaultFiles {
 public:
  KillingFiles(Files& base, int killAfter) : FaultFiles(base), killAfter_(killAfter) {}
  FileError WriteAt(int fd, const void* buffer, size_t count, int64_t position, size_t& done) override {
    const FileError rc = FaultFiles::WriteAt(fd, buffer, count, position, done);
    if (++writes_ >= killAfter_) ::raise(SIGKILL);
    return rc;
  }

 private:
  int killAfter_;
  int writes_ = 0;
};

// What the integrity check reports that is damage to a tree. Left out: a
// record marked free that is not yet on the free list, which a kill between
// two whole writes may leave and no change of a tree trips over, and what
// an account and an alias say about each other, which the trees do not
// hold (an alias cut off from its tree shows as damage of the alias tree).
std::string TreeDamage(const std::string& dir) {
  std::istringstream lines(CheckBbsIntegrity(dir));
  const std::regex crossFile(R"re(.*: (account|alias) ".*)re");
  const std::regex leaked(R"(.*: record (\d+) is neither in the tree nor free)");
  std::string damage;
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_match(line, crossFile)) continue;
    std::smatch m;
    if (std::regex_match(line, m, leaked)) {
      // Harmless only while it carries the free mark: an account in use
      // and not in the tree is damage.
      const std::vector<uint8_t> bytes = ReadFileBytes(line.substr(0, line.find(':')));
      const int32_t dataOffset = raw::Get32(bytes, 4);
      if (bytes[size_t(dataOffset) + size_t(std::stol(m[1]) - 1) * 256] == 255) continue;
    }
    damage += line + "\n";
  }
  return damage;
}

// A delete killed after each of its writes in turn, for deletes of every
// shape. At the next start the index check names every file whose tree the
// kill damaged, and no other; nothing then changes a damaged tree.
TEST(IndexCheck, NoticesEveryTreeADeleteKilledHalfWayLeaves) {
  for (const char* name : {"M", "F", "G", "Z"}) {
    int damagedResults = 0;
    for (int k = 1;; ++k) {
      SCOPED_TRACE(std::string(name) + " killed after write " + std::to_string(k));
      TempDir dir;
      Fixture(dir.Path());
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        static KillingFiles files(RealFiles(), k);
        InstallFiles(&files);
        SetHomeDir(dir.Path() + "/");
        if (!LoadConfig(LoadConfigRecord | LoadNodeFile) || !OpenUserFile(true)) ::_exit(3);
        ::_exit(DeleteUser(name) ? 0 : 4);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      if (WIFEXITED(status)) {
        // Every write was made: the delete is whole, and the index sound.
        ASSERT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(CheckBbsIntegrity(dir.Path()), "");
        break;
      }
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

      const std::string damage = TreeDamage(dir.Path());
      OpenBbs(dir.Path());
      CheckIndexes();
      const bool userDamaged = damage.find("USER.HS2") != std::string::npos;
      const bool aliasDamaged = damage.find("ALIAS.HS2") != std::string::npos;
      EXPECT_EQ(!UserFile().IndexDamage.empty(), userDamaged) << damage << UserFile().IndexDamage;
      EXPECT_EQ(!AliasFile().IndexDamage.empty(), aliasDamaged) << damage << AliasFile().IndexDamage;
      damagedResults += userDamaged || aliasDamaged;
      if (userDamaged || aliasDamaged) {
        // Re-running the delete, or any other change of the trees, is
        // refused without a write. (An addition reads the other file's tree
        // for its name check, so a damaged tree stops additions to both.)
        const std::string before = Bytes(dir.Path());
        EXPECT_NE(DeleteAccount(name, 0), DeleteResult::Deleted);
        EXPECT_EQ(DeleteAccount("A", 0), DeleteResult::Damaged);  // A has an alias: both trees
        UserRecord u{};
        u.Name.Set("NEW");
        int32_t recNo = -1;
        AddUser(u, recNo);
        EXPECT_EQ(recNo, 0);
        AliasRecord a{};
        a.Name.Set("A");
        a.Alias.Set("NEWBIE");
        recNo = -1;
        AddAlias(a, recNo);
        EXPECT_EQ(recNo, 0);
        EXPECT_EQ(Bytes(dir.Path()), before);
      }
      CloseBbs();
    }
    EXPECT_GT(damagedResults, 0) << name;
  }
}

}  // namespace
