// Several processes change one BBS's user and alias files at the same time,
// as BBS nodes do: each opens the files itself, takes the shared lock for
// every change and runs a few hundred random adds, deletes, look-ups and
// read-modify-writes from a fixed seed. Afterwards the files must be
// consistent and hold exactly what the processes were told they hold.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/fake_clock.h"
#include "platform/files.h"
#include "store/alias.h"
#include "store/config.h"
#include "store/record_file.h"
#include "store/user.h"
#include "support/accounts.h"
#include "support/fault_files.h"
#include "support/integrity.h"

namespace {

constexpr int kProcesses = 4;
constexpr int kOps = 300;
constexpr int kNamePool = 40;     // "ACCOUNT nnn", shared by all processes
constexpr int kHandlePool = 60;   // "HANDLE nn", shared by all processes
constexpr int kWaitSeconds = 20;  // bound on the whole run; far above its need

// Ticks pass at once, as on the fake clock, but every pause also gives the
// processor away for a real moment, so that the process holding the lock can
// finish: a refused lock is tried again 45 times within a fraction of a
// second instead of 20 seconds.
class ShortPauseClock : public FakeClock {
 public:
  void ReleaseTimeSlice() override {
    struct timespec ts{0, 200000};
    ::nanosleep(&ts, nullptr);
    FakeClock::ReleaseTimeSlice();
  }
};

// The file service of a node. Every read gives the processor away for a
// moment, so that the other nodes run in the gaps between a look-up and the
// change that depends on it, where a missing lock does its harm. With a kill
// point it ends the process with SIGKILL right after its nth completed
// write to a data file, the way a node dies between two whole writes; writes
// made while `hold` is set do not end it, the first one after does.
class NodeFiles : public FaultFiles {
 public:
  NodeFiles(Files& base, int64_t killAfter, const bool& hold) : FaultFiles(base), killAfter_(killAfter), hold_(hold) {}
  FileError ReadAt(int fd, void* buffer, size_t count, int64_t position, size_t& done) override {
    ::sched_yield();
    return FaultFiles::ReadAt(fd, buffer, count, position, done);
  }
  FileError WriteAt(int fd, const void* buffer, size_t count, int64_t position, size_t& done) override {
    FileError rc = FaultFiles::WriteAt(fd, buffer, count, position, done);
    if (killAfter_ > 0 && ++writes_ >= killAfter_ && !hold_) ::raise(SIGKILL);
    return rc;
  }

 private:
  int64_t killAfter_;
  int64_t writes_ = 0;
  const bool& hold_;
};

// Lets another node make its change at the moment this process first asks
// for the lock of one file: right after whatever look-up came before.
class OtherNodeFirst : public FaultFiles {
 public:
  OtherNodeFirst(Files& base, int fd, std::function<void()> act) : FaultFiles(base), fd_(fd), act_(std::move(act)) {}
  FileError LockBytes(int fd, int64_t start, int64_t length, bool unlock) override {
    if (!unlock && fd == fd_ && act_) {
      auto act = std::move(act_);
      act_ = nullptr;
      act();
    }
    return FaultFiles::LockBytes(fd, start, length, unlock);
  }

 private:
  int fd_;
  std::function<void()> act_;
};

std::string PoolName(unsigned k) {
  char b[32];
  std::snprintf(b, sizeof b, "ACCOUNT %03u", k);
  return b;
}

UserRecord NewUser(const std::string& name, const std::string& alias) {
  UserRecord u;
  std::memset(&u, 0, sizeof u);
  u.Name.Set(name);
  u.Alias.Set(alias);
  u.Calls = 0;
  return u;
}

// One node's run. Every completed change is written to log at once as one
// line (a process that is killed has told what it finished):
//   "+NAME|ALIAS"  the process added NAME (with ALIAS, "" for none)
//   "-NAME"        it deleted NAME
//   "=NAME|ALIAS"  NAME's alias is now ALIAS
//   "CNAME"        it added 1 to the Calls of the shared account NAME
//   "?..."         it starts a change whose outcome a kill may hide
//   "!text"        something the files should never do; the test fails
struct Node {
  int index;
  unsigned seed;
  int log;
  std::vector<std::string> shared;   // accounts nobody deletes
  std::map<std::string, std::string> mine;   // name -> alias
  std::mt19937 rng;
  bool inDelete = false;

  void Say(const std::string& line) {
    std::string l = line + "\n";
    (void)!::write(log, l.data(), l.size());
  }

  std::string PickHandle() {
    // Some aliases are drawn from the account names, so that an alias and an
    // account of the same name are tried from two processes at once.
    if (rng() % 2 == 0) return PoolName(rng() % kNamePool);
    char b[32];
    std::snprintf(b, sizeof b, "HANDLE %02u", static_cast<unsigned>(rng() % kHandlePool));
    return b;
  }

  std::string PickMine() {
    auto it = mine.begin();
    std::advance(it, static_cast<long>(rng() % mine.size()));
    return it->first;
  }

  // Sets the stored alias of an account of ours under the lock, re-reading
  // the record first; false when the lock could not be had.
  bool StoreAlias(const std::string& name, const std::string& alias) {
    if (!LockUserFile(0)) return false;
    UserLookup f;
    FindUser(name, FindByName, f);
    if (f.UserRecNo == 0) {
      Say("!account " + name + " of this process is missing");
    } else {
      UserRecord r;
      ReadUser(r, f.UserRecNo);
      r.Alias.Set(alias);
      WriteUser(r, f.UserRecNo);
    }
    UnlockUserFile(0);
    return true;
  }

  void Add() {
    const std::string name = PoolName(rng() % kNamePool);
    const std::string alias = rng() % 2 ? PickHandle() : "";
    UserRecord u = NewUser(name, alias);
    int32_t recNo = 0;
    Say("?+" + name);
    AddUser(u, recNo);
    if (recNo == 0) return;
    if (mine.count(name)) Say("!AddUser of " + name + ", an account of this process, was not refused");
    mine[name] = alias;
    Say("+" + name + "|" + alias);
    if (alias.empty()) return;
    const int32_t aliasNo = AddAliasFor(name, alias);
    if (aliasNo != 0) return;
    // Taken by another account (or an account's name), or the lock was
    // refused: the account must not claim it.
    for (int tries = 0; tries < 20; ++tries) {
      if (StoreAlias(name, "")) {
        mine[name] = "";
        Say("=" + name + "|");
        return;
      }
    }
    Say("!could not take the lock to clear the alias of " + name);
  }

  void Delete() {
    const std::string name = PickMine();
    Say("?-" + name);
    inDelete = true;
    bool gone = DeleteUser(name);
    inDelete = false;
    if (gone) {
      mine.erase(name);
      Say("-" + name);
    }
  }

  void Look() {
    const std::string name = PoolName(rng() % kNamePool);
    UserLookup f;
    if (mine.count(name)) {
      // Our own account: under the lock the tree is stable and it is there.
      if (!LockUserFile(0)) return;
      FindUser(name, FindByNameThenAlias, f);
      UnlockUserFile(0);
      if (f.UserRecNo == 0 || f.User.Name.View() != name)
        Say("!account " + name + " of this process not found");
      else if (f.User.Alias.View() != mine[name])
        Say("!account " + name + " has alias \"" + std::string(f.User.Alias.View()) + "\", not \"" + mine[name] + "\"");
      return;
    }
    // Anyone's: a search outside the lock may miss a node being moved, but
    // what it finds is the account searched for.
    FindUser(name, FindByNameThenAlias, f);
    if (f.How == FoundName && f.User.Name.View() != name) Say("!FindUser(" + name + ") gave " + std::string(f.User.Name.View()));
    if (f.How == FoundAlias && f.AliasRec.Alias.View() != name)
      Say("!FindUser(" + name + ") gave the alias " + std::string(f.AliasRec.Alias.View()));
  }

  void Count() {
    const std::string& name = shared[rng() % shared.size()];
    if (!LockUserFile(0)) return;
    UserLookup f;
    FindUser(name, FindByName, f);
    if (f.UserRecNo == 0) {
      Say("!shared account " + name + " missing");
    } else {
      Say("?C" + name);
      UserRecord r;
      ReadUser(r, f.UserRecNo);  // again, now that no node can change it
      r.Calls = r.Calls + 1;
      WriteUser(r, f.UserRecNo);
      Say("C" + name);
    }
    UnlockUserFile(0);
  }

  void GiveAlias() {
    const std::string name = PickMine();
    if (!mine[name].empty()) return;
    const std::string alias = PickHandle();
    if (!LockUserFile(0)) return;
    Say("?=" + name);
    const int32_t aliasNo = AddAliasFor(name, alias);
    if (aliasNo != 0) {
      UserLookup f;
      FindUser(name, FindByName, f);
      UserRecord r;
      ReadUser(r, f.UserRecNo);
      r.Alias.Set(alias);
      WriteUser(r, f.UserRecNo);
      mine[name] = alias;
      Say("=" + name + "|" + alias);
    }
    UnlockUserFile(0);
  }

  void TakeAlias() {
    const std::string name = PickMine();
    const std::string alias = mine[name];
    if (alias.empty()) return;
    if (!LockUserFile(0)) return;
    Say("?=" + name);
    inDelete = true;
    bool gone = DeleteAlias(alias);
    inDelete = false;
    if (gone) {
      UserLookup f;
      FindUser(name, FindByName, f);
      UserRecord r;
      ReadUser(r, f.UserRecNo);
      r.Alias.Set("");
      WriteUser(r, f.UserRecNo);
      mine[name] = "";
      Say("=" + name + "|");
    }
    UnlockUserFile(0);
  }

  void Run(const std::string& dir, int64_t killAfterWrite) {
    rng.seed(seed);
    SetHomeDir(dir + "/");
    if (!LoadConfig(LoadConfigRecord | LoadNodeFile) || !OpenUserFile(true)) {
      Say("!cannot open the files");
      return;
    }
    if (!LockingEnabled()) Say("!locking is not enabled");
    ShortPauseClock clock;
    InstallClock(&clock);
    NodeFiles files(RealFiles(), killAfterWrite, inDelete);
    InstallFiles(&files);
    for (int op = 0; op < kOps; ++op) {
      unsigned pick = rng() % 100;
      if (mine.empty() || pick < 40) Add();
      else if (pick < 60) Delete();
      else if (pick < 70) Look();
      else if (pick < 80) Count();
      else if (pick < 92) GiveAlias();
      else TakeAlias();
    }
    CloseUserFile();
    InstallFiles(nullptr);
    InstallClock(nullptr);
  }
};

struct Child {
  pid_t pid = -1;
  int log = -1;
  std::string out;       // its log
  std::string outPath;   // its standard output (lock reports, fatal reports)
  int status = 0;
  bool ended = false;
};

class NodeStressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_ / "bbs";
    ASSERT_EQ(MakeBbs(dir_, {"--users", "40", "--aliases", "10", "--nodes", "4", "--seed", "7"}), "");
    BbsCounts c;
    ASSERT_EQ(CheckBbsIntegrity(dir_, &c), "");
    shared_ = c.Names;
    Open();
    for (const std::string& n : shared_) {
      UserLookup f;
      FindUser(n, FindByName, f);
      ASSERT_NE(f.UserRecNo, 0) << n;
      calls_[n] = f.User.Calls;
      aliasOf_[n] = std::string(f.User.Alias.View());
    }
    // The children must open the files themselves: a forked descriptor would
    // share this process's lock.
    CloseAll();
  }
  void TearDown() override {
    for (Child& c : children_)
      if (!c.ended && c.pid > 0) {
        ::kill(c.pid, SIGKILL);
        ::waitpid(c.pid, &c.status, 0);
      }
    CloseAll();
  }

  void Open() {
    SetHomeDir(dir_ + "/");
    ASSERT_TRUE(LoadConfig(LoadConfigRecord | LoadNodeFile)) << LoadProblem();
    ASSERT_TRUE(OpenUserFile(true)) << UserFileProblem();
  }
  static void CloseAll() {
    CloseUserFile();
    CloseConfigFiles();
    SetHomeDir("");
    SetLockingEnabled(false);
  }

  // Starts the nodes; node `victim` dies after that many writes (0: none).
  void Start(int victim, int64_t killAfterWrite) {
    children_.resize(kProcesses);
    for (int i = 0; i < kProcesses; ++i) {
      Child& c = children_[i];
      int fds[2];
      ASSERT_EQ(::pipe(fds), 0);
      c.outPath = tmp_ / ("node" + std::to_string(i) + ".out");
      std::fflush(stdout);
      c.pid = ::fork();
      ASSERT_GE(c.pid, 0);
      if (c.pid == 0) {
        ::close(fds[0]);
        int out = ::open(c.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out >= 0) {
          ::dup2(out, 1);
          ::dup2(out, 2);
        }
        Node node{i, 1000u + 17u * static_cast<unsigned>(i), fds[1], shared_, {}, {}, false};
        node.Run(dir_, i == victim ? killAfterWrite : 0);
        std::fflush(stdout);
        ::_exit(0);
      }
      ::close(fds[1]);
      c.log = fds[0];
    }
  }

  // Reads every log until each child has ended, within kWaitSeconds.
  void Finish() {
    const uint64_t deadline = RealClock().MonotonicMs() + kWaitSeconds * 1000u;
    int open = kProcesses;
    while (open > 0 && RealClock().MonotonicMs() < deadline) {
      std::vector<pollfd> p;
      for (Child& c : children_)
        if (c.log >= 0) p.push_back(pollfd{c.log, POLLIN, 0});
      ::poll(p.data(), p.size(), 200);
      for (Child& c : children_) {
        if (c.log < 0) continue;
        pollfd one{c.log, POLLIN, 0};
        if (::poll(&one, 1, 0) <= 0) continue;
        char buf[4096];
        ssize_t n = ::read(c.log, buf, sizeof buf);
        if (n > 0) {
          c.out.append(buf, static_cast<size_t>(n));
        } else if (n == 0) {
          ::close(c.log);
          c.log = -1;
          --open;
        }
      }
    }
    for (Child& c : children_) {
      if (c.log >= 0) {
        ADD_FAILURE() << "node " << c.pid << " did not end within " << kWaitSeconds << " s";
        ::kill(c.pid, SIGKILL);
        ::close(c.log);
        c.log = -1;
      }
      ::waitpid(c.pid, &c.status, 0);
      c.ended = true;
    }
  }

  static std::string Output(const Child& c) {
    auto b = ReadFileBytes(c.outPath);
    return std::string(b.begin(), b.end());
  }

  // What the logs say the files hold: the accounts of each node with their
  // aliases, and the additions to the shared accounts' Calls. An unfinished
  // change of a killed node goes into `unsure`.
  struct Belief {
    std::map<std::string, std::string> accounts;   // name -> alias
    std::map<std::string, int> owner;              // name -> node
    std::map<std::string, int32_t> calls;
    std::map<std::string, std::string> victim;     // the killed node's accounts
    std::set<std::string> unsure;   // names of the killed node's last change
  };
  Belief Replay(int victim) {
    Belief b;
    for (int i = 0; i < kProcesses; ++i) {
      // Each node's own accounts; the logs of different nodes have no common
      // order, but an account is held by one node at a time.
      std::map<std::string, std::string> held;
      std::istringstream in(children_[i].out);
      std::string line, pending, last;
      while (std::getline(in, line)) {
        if (line.empty()) continue;
        const char kind = line[0];
        const std::string rest = line.substr(1);
        const size_t bar = rest.find('|');
        const std::string name = rest.substr(0, bar);
        const std::string alias = bar == std::string::npos ? "" : rest.substr(bar + 1);
        switch (kind) {
          case '!': ADD_FAILURE() << "node " << i << ": " << rest; break;
          case '?': pending = rest.substr(1); break;
          case '+': held[name] = alias; break;
          case '-': held.erase(name); break;
          case '=': held[name] = alias; break;
          case 'C': ++b.calls[name]; break;
          default: ADD_FAILURE() << "node " << i << " wrote " << line;
        }
        // The last name a killed node wrote about may be in the middle of a
        // change (an account added whose alias was not yet stored).
        if (kind != '!') last = kind == '?' ? pending : name;
      }
      for (const auto& [name, alias] : held) {
        if (b.owner.count(name)) ADD_FAILURE() << name << " is held by nodes " << b.owner[name] << " and " << i;
        b.owner[name] = i;
        b.accounts[name] = alias;
      }
      if (i == victim) {
        b.victim = held;
        if (!last.empty()) b.unsure.insert(last);
      }
    }
    return b;
  }

  TempDir tmp_;
  std::string dir_;
  std::vector<std::string> shared_;
  std::map<std::string, int32_t> calls_;
  std::map<std::string, std::string> aliasOf_;
  std::vector<Child> children_;
};

TEST_F(NodeStressTest, FourNodesChangingTheFilesAtOnceKeepThemConsistent) {
  Start(-1, 0);
  Finish();
  for (const Child& c : children_)
    ASSERT_TRUE(WIFEXITED(c.status) && WEXITSTATUS(c.status) == 0) << "status " << c.status << "\n" << Output(c);
  Belief b = Replay(-1);

  BbsCounts counts;
  ASSERT_EQ(CheckBbsIntegrity(dir_, &counts), "");
  std::set<std::string> expected(shared_.begin(), shared_.end());
  for (const auto& [name, alias] : b.accounts) expected.insert(name);
  EXPECT_EQ(counts.Names, std::vector<std::string>(expected.begin(), expected.end()));
  EXPECT_EQ(counts.Accounts + counts.UserFree, counts.UserSlots);
  EXPECT_EQ(counts.Aliases + counts.AliasFree, counts.AliasSlots);

  Open();
  std::set<int32_t> records;
  int32_t withAlias = 0;
  for (const std::string& name : expected) {
    UserLookup f;
    FindUser(name, FindByNameThenAlias, f);
    ASSERT_NE(f.UserRecNo, 0) << name;
    EXPECT_TRUE(records.insert(f.UserRecNo).second) << name << " shares record " << f.UserRecNo;
    const bool isShared = calls_.count(name) != 0;
    const std::string alias = isShared ? aliasOf_[name] : b.accounts[name];
    EXPECT_EQ(std::string(f.User.Alias.View()), alias) << name;
    if (!alias.empty()) {
      ++withAlias;
      EXPECT_NE(f.AliasRecNo, 0) << name;
      UserLookup byAlias;
      FindUser(alias, FindByAlias, byAlias);
      EXPECT_EQ(std::string(byAlias.AliasRec.Name.View()), name);
    }
    if (isShared) {
      const int32_t calls = f.User.Calls;  // packed field: copy, never bind
      EXPECT_EQ(calls, calls_[name] + b.calls[name]) << name;
    }
  }
  EXPECT_EQ(counts.Aliases, withAlias);
  EXPECT_EQ(UserCount(), static_cast<int32_t>(expected.size()));
}

// One name is added as an account by one node and as an alias by another at
// the same moment: the look-up that refuses a name taken by the other file
// and the insert must be one step, or the name ends up as both.
TEST_F(NodeStressTest, ANameNeverBecomesAnAccountAndAnAliasAtOnce) {
  std::vector<std::string> owners;
  for (const std::string& n : shared_)
    if (aliasOf_[n].empty()) owners.push_back(n);
  ASSERT_GE(owners.size(), 2u);
  for (bool thisNodeAddsTheAccount : {true, false}) {
    SCOPED_TRACE(thisNodeAddsTheAccount ? "account here, alias there" : "alias here, account there");
    const std::string name = thisNodeAddsTheAccount ? "CONTESTED ONE" : "CONTESTED TWO";
    int cmd[2], res[2];
    ASSERT_EQ(::pipe(cmd), 0);
    ASSERT_EQ(::pipe(res), 0);
    std::fflush(stdout);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(cmd[1]);
      ::close(res[0]);
      int out = ::open((tmp_ / "other.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out >= 0) ::dup2(out, 1);
      SetHomeDir(dir_ + "/");
      char c = LoadConfig(LoadConfigRecord | LoadNodeFile) && OpenUserFile(true) ? 'r' : 'x';
      FakeClock clock;  // a refused lock is given up at once
      InstallClock(&clock);
      (void)!::write(res[1], &c, 1);
      if (c != 'r' || ::read(cmd[0], &c, 1) != 1) ::_exit(1);
      bool done = false;
      if (thisNodeAddsTheAccount) {
        // The other node gives the name to an account as its alias.
        if (LockUserFile(0)) {
          UserLookup f;
          FindUser(owners[0], FindByName, f);
          const int32_t aliasNo = AddAliasFor(owners[0], name);
          if (aliasNo != 0 && f.UserRecNo != 0) {
            f.User.Alias.Set(name);
            WriteUser(f.User, f.UserRecNo);
            done = true;
          }
          UnlockUserFile(0);
        }
      } else {
        UserRecord u = NewUser(name, "");
        int32_t recNo = 0;
        AddUser(u, recNo);
        done = recNo != 0;
      }
      c = done ? 'y' : 'n';
      (void)!::write(res[1], &c, 1);
      CloseUserFile();
      std::fflush(stdout);
      ::_exit(0);
    }
    ::close(cmd[0]);
    ::close(res[1]);
    char c = 0;
    ASSERT_EQ(::read(res[0], &c, 1), 1);
    ASSERT_EQ(c, 'r');

    Open();
    ASSERT_TRUE(LockingEnabled());
    char other = 0;
    auto letOtherGo = [&] {
      char go = 'g';
      (void)!::write(cmd[1], &go, 1);
      if (::read(res[0], &other, 1) != 1) other = '?';
    };
    OtherNodeFirst files(RealFiles(), thisNodeAddsTheAccount ? UserFile().Fd : AliasFile().Fd, letOtherGo);
    FakeClock clock;
    InstallClock(&clock);
    InstallFiles(&files);
    bool mine = false;
    if (thisNodeAddsTheAccount) {
      UserRecord u = NewUser(name, "");
      int32_t recNo = 0;
      AddUser(u, recNo);
      mine = recNo != 0;
    } else {
      const int32_t aliasNo = AddAliasFor(owners[1], name);
      InstallFiles(nullptr);
      mine = aliasNo != 0;
      if (mine && LockUserFile(0)) {
        UserLookup f;
        FindUser(owners[1], FindByName, f);
        f.User.Alias.Set(name);
        WriteUser(f.User, f.UserRecNo);
        UnlockUserFile(0);
      }
    }
    InstallFiles(nullptr);
    InstallClock(nullptr);
    int status = 0;
    ::close(cmd[1]);
    ::waitpid(pid, &status, 0);
    ::close(res[0]);
    CloseAll();

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(other, '?') << "the other node made no change";
    EXPECT_FALSE(mine && other == 'y') << name << " was added by both nodes";
    EXPECT_EQ(CheckBbsIntegrity(dir_), "");
  }
}

// One node is killed with SIGKILL between two whole writes of an account
// or alias addition, a read-modify-write or a file extension, perhaps while
// it holds the lock; the kernel releases the lock and the others go on.
// Such a crash can only leave slots that are neither in a tree nor free (a
// record taken off the free list or a new node not yet linked), a tree count
// one below the tree (the count is written last), or the killed node's
// account and alias not yet naming each other. Nothing else may be wrong,
// and every account of the other nodes is there as they were told.
// The kill is held off while the node deletes: a delete of a node with two
// children rewrites three records of the tree, and a crash between them can
// leave the tree out of order with a subtree linked twice (or a node cut
// off), which the format cannot prevent.
TEST_F(NodeStressTest, ANodeKilledBetweenTwoWritesLeavesOnlyWhatACrashAllows) {
  constexpr int kVictim = 2;
  Start(kVictim, 250);
  Finish();
  for (int i = 0; i < kProcesses; ++i) {
    const Child& c = children_[i];
    if (i == kVictim)
      ASSERT_TRUE(WIFSIGNALED(c.status) && WTERMSIG(c.status) == SIGKILL) << "status " << c.status << "\n" << Output(c);
    else
      ASSERT_TRUE(WIFEXITED(c.status) && WEXITSTATUS(c.status) == 0) << "status " << c.status << "\n" << Output(c);
  }
  Belief b = Replay(kVictim);
  auto victims = [&](const std::string& name) { return b.victim.count(name) != 0 || b.unsure.count(name) != 0; };

  BbsCounts counts;
  const std::string problems = CheckBbsIntegrity(dir_, &counts);
  std::istringstream lines(problems);
  const std::regex leak(R"(.*: record \d+ is neither in the tree nor free)");
  const std::regex count(R"(.*: tree header counts (\d+) nodes, the tree has (\d+))");
  const std::regex noRecord(R"re(.*: account "(.*)" has alias ".*" without an alias record)re");
  const std::regex notYet(R"re(.*: alias ".*" names "(.*)", whose alias is "")re");
  const std::regex taken(R"re(.*: account "(.*)" has alias ".*", whose record names ".*")re");
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_match(line, leak)) continue;
    if (std::regex_match(line, m, count) && std::stol(m[1]) + 1 == std::stol(m[2])) continue;
    if ((std::regex_match(line, m, noRecord) || std::regex_match(line, m, notYet) ||
         std::regex_match(line, m, taken)) &&
        victims(m[1]))
      continue;
    ADD_FAILURE() << "a crash between two writes cannot leave: " << line;
  }

  std::set<std::string> inTree(counts.Names.begin(), counts.Names.end());
  std::set<std::string> expected(shared_.begin(), shared_.end());
  for (const auto& [name, alias] : b.accounts) expected.insert(name);
  for (const std::string& name : b.unsure) {
    inTree.erase(name);
    expected.erase(name);
  }
  EXPECT_EQ(inTree, expected);

  Open();
  std::set<int32_t> records;
  for (const std::string& name : counts.Names) {
    UserLookup f;
    FindUser(name, FindByNameThenAlias, f);
    ASSERT_NE(f.UserRecNo, 0) << name;
    EXPECT_TRUE(records.insert(f.UserRecNo).second) << name << " shares record " << f.UserRecNo;
    if (calls_.count(name)) {
      const int32_t logged = calls_[name] + b.calls[name];
      const int32_t calls = f.User.Calls;  // packed field: copy, never bind
      if (b.unsure.count(name))
        EXPECT_TRUE(calls == logged || calls == logged + 1) << name;
      else
        EXPECT_EQ(calls, logged) << name;
      EXPECT_EQ(std::string(f.User.Alias.View()), aliasOf_[name]);
    } else if (!victims(name)) {
      EXPECT_EQ(std::string(f.User.Alias.View()), b.accounts[name]) << name;
      if (!b.accounts[name].empty()) {
        EXPECT_NE(f.AliasRecNo, 0) << name;
      }
    }
  }
  // The survivors went on after the kill: the file still takes changes.
  UserRecord u = NewUser("AFTER THE CRASH", "");
  int32_t recNo = 0;
  AddUser(u, recNo);
  EXPECT_NE(recNo, 0);
  EXPECT_TRUE(DeleteUser("AFTER THE CRASH"));
}

}  // namespace
