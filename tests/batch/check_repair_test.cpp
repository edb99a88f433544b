// check finds each fault of a catalogue of hand-broken files and passes a
// sound one; repair mends every fault of the trees and free lists without
// moving a record or changing a byte of an account.
#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <functional>

#include "batch_test_util.h"
#include "store/journal.h"
#include "platform/files.h"
#include "store/check.h"
#include "store/config.h"
#include "store/user.h"
#include "support/fault_files.h"

namespace {

struct Bbs {
  TempDir Dir;
  std::string Path = Dir / "bbs";
  // The free records carry bytes past their first 9, as records freed by a
  // delete carry the account they held: repair must leave them as they are.
  Bbs() {
    EXPECT_EQ(MakeBbs(Path, {"--users", "40", "--aliases", "8", "--free", "5"}), "");
    for (const std::string& path : {UserPath(), AliasPath()}) {
      RawFile f(path);
      for (int32_t r = 1; r <= f.Slots(); ++r)
        if (f.IsFree(r))
          for (size_t i = 9; i < 256; ++i) f.Rec(r)[i] = uint8_t(0x80 | ((r * 31 + int32_t(i)) & 0x7F));
      f.Save();
    }
  }
  std::string UserPath() const { return Path + "/USER.HS2"; }
  std::string AliasPath() const { return Path + "/ALIAS.HS2"; }
};

// A BBS whose name tree's count is wrong, so that repair has one thing to
// mend; the files' bytes as they stand then.
struct MiscountedBbs : Bbs {
  // The base Bbs is constructed first, so the file exists by the time this member reads it. After
  // the constructor has saved the wrong count, Users.Bytes equals the file on disk and serves as
  // the "before" image in the tests.
  RawFile Users{UserPath()};
  std::vector<uint8_t> AliasBytes;
  MiscountedBbs() {
    Users.SetCount(3);
    Users.Save();
    AliasBytes = ReadFileBytes(AliasPath());
  }
};

// Looks every name up through the store, as the screens and the nodes do.
std::map<std::string, int32_t> FoundByFindUser(const std::string& dir, const std::map<std::string, int32_t>& names) {
  // The result maps each name to the record number the store finds for it. Comparing it with the
  // map passed in therefore shows both that each name can be found and that its record has not
  // moved.
  std::map<std::string, int32_t> found;
  SetHomeDir(dir + "/");
  EXPECT_TRUE(LoadConfig(LoadConfigRecord | LoadWithoutUpgrade));
  EXPECT_TRUE(OpenUserFile(true));
  for (const auto& [name, recNo] : names) {
    UserLookup l;
    FindUser(name, FindByName, l);
    found[name] = l.UserRecNo;
  }
  // The store calls take no handle: what is open here belongs to the whole process, in which
  // RunCommand also runs. Close it before returning.
  CloseUserFile();
  CloseConfigFiles();
  return found;
}

// Every byte that is not tree or free-list structure: records past their
// first 9 bytes, and the headers but for FreeHead, Root and Count.
std::vector<uint8_t> NonStructureBytes(RawFile f) {
  // f is a copy, so blanking it leaves the caller's image alone. Offsets 8, 12 and 20 are
  // FreeHead, Root and Count.
  for (size_t at : {size_t(8), size_t(12), size_t(20)}) f.Set(at, 0);
  // The 9 bytes are the mark at 0 (255 for a free record), the left link at 1 to 4 and the right
  // link at 5 to 8. A free record's link, at 2 to 5, lies within them too.
  for (int32_t r = 1; r <= f.Slots(); ++r) std::memset(f.Rec(r), 0, 9);
  return f.Bytes;
}

// One way to break a sound BBS, with the words check must report for it. The check and repair
// tests both walk the table, so a new entry is covered by both without further code.
struct Fault {
  const char* What;
  // Edits the two images in memory; the test that calls it saves both files afterwards.
  std::function<void(RawFile& users, RawFile& aliases)> Plant;
  const char* Finding;    // in check's output
  // When false, the repair test skips the entry. Those entries plant a disagreement between the
  // names in the two files, while the links, counts and free lists stay sound.
  bool Repairable;        // a fault of the structure that repair mends
};

const Fault kFaults[] = {
    {"a tree link past the end",
     [](RawFile& u, RawFile&) { u.SetLeft(u.Leaf(), u.Slots() + 7); },
     "past the end of the file", true},
    {"a negative tree link",
     [](RawFile& u, RawFile&) { u.SetRight(u.Leaf(), -3); },
     "-3, which is not a record number", true},
    {"a cycle",
     [](RawFile& u, RawFile&) { u.SetLeft(u.Leaf(), u.Root()); },
     "the links form a loop", true},
    {"a free record in the tree",
     [](RawFile& u, RawFile&) { u.SetRight(u.Leaf(), u.FreeList().back()); },
     "is a free record but record", true},
    {"a wrong count",
     [](RawFile& u, RawFile&) { u.SetCount(u.Count() + 1); },
     "the tree's count is 41 but the tree holds 40 records", true},
    {"a count above the slot count",
     [](RawFile& u, RawFile&) { u.SetCount(u.Slots() + 3); },
     "the tree's count is 56 but the tree holds 40 records", true},
    {"a root past the end",
     [](RawFile& u, RawFile&) { u.Set(12, 9999); },
     "header: the tree's root is record 9999", true},
    {"an account cut off the tree, as a killed delete leaves it",
     [](RawFile& u, RawFile&) {
       // The leaf's own record stays marked as in use; the link to it is cleared on whichever side
       // of the parent it hangs.
       const int32_t leaf = u.Leaf(), parent = u.ParentOf(leaf);
       (u.Left(parent) == leaf ? u.SetLeft(parent, 0) : u.SetRight(parent, 0));
       // The count goes down to 39 to agree with the tree that is left, so the fault planted is
       // the unreachable account and not a wrong count as well.
       u.SetCount(u.Count() - 1);
     },
     "but is not in the tree (it cannot be found)", true},
    {"subtrees swapped, out of order",
     [](RawFile& u, RawFile&) {
       // The left link is kept aside before it is overwritten. After the swap the same records can
       // still be reached and the count is still right; what is wrong is their order.
       const int32_t root = u.Root(), l = u.Left(root);
       u.SetLeft(root, u.Right(root));
       u.SetRight(root, l);
     },
     "is out of order in the tree", true},
    {"a free-list cycle",
     [](RawFile& u, RawFile&) { u.SetFreeNext(u.FreeList().back(), u.FreeHead()); },
     "(the free list is a loop)", true},
    {"a free-list link past the end",
     [](RawFile& u, RawFile&) { u.SetFreeNext(u.FreeList()[1], u.Slots() + 1); },
     "its free-list link is", true},
    {"a free record lost from the free list",
     [](RawFile& u, RawFile&) { u.SetFreeHead(u.FreeNext(u.FreeHead())); },
     "is a free record but not on the free list", true},
    {"an account on the free list",
     [](RawFile& u, RawFile&) { u.SetFreeNext(u.FreeList().back(), u.Root()); },
     "is on the free list (after record", true},
    {"an alias tree with a wrong count",
     [](RawFile&, RawFile& a) { a.SetCount(0); },
     "ALIAS.HS2 header: the tree's count is 0 but the tree holds 8 records", true},
    {"an alias without account",
     [](RawFile&, RawFile& a) { a.SetText(a.Root(), kName, "NOBODY AT ALL"); },
     "names the account \"NOBODY AT ALL\", which does not exist", false},
    {"an account naming a missing alias",
     [](RawFile& u, RawFile&) {
       // Takes the first account in use whose alias is empty and stops there, so one account is
       // changed and no real alias is overwritten.
       for (int32_t r = 1; r <= u.Slots(); ++r)
         if (!u.IsFree(r) && u.Text(r, kAlias).empty()) {
           u.SetText(r, kAlias, "GHOST");
           return;
         }
     },
     "names the alias \"GHOST\", which has no alias record", false},
    {"an account whose alias names another account",
     [](RawFile& u, RawFile& a) { a.SetText(a.Root(), kName, u.Text(u.Root(), kName)); },
     "whose alias is", false},
};

// A file whose last record is incomplete, as a crash while it was being
// extended leaves it: check reports it, and repair cuts it back to whole
// records when the piece holds no record in use, else completes it; no
// account is lost either way.
struct Tail {
  const char* What;
  bool AliasFile;
  std::function<std::vector<uint8_t>(RawFile&)> Piece;
  const char* Finding;
  bool Kept;              // completed (an account in it) rather than cut off
};

std::vector<uint8_t> PartialAccount(RawFile& users) {
  std::vector<uint8_t> rec(users.Rec(users.Root()), users.Rec(users.Root()) + 256);
  std::fill(rec.begin() + 1, rec.begin() + 9, 0);
  rec[kName] = 11;
  std::memcpy(rec.data() + kName + 1, "PARTIAL ONE", 11);
  rec[kAlias] = 0;
  rec.resize(100);
  return rec;
}

const Tail kTails[] = {
    {"half a free record of an extension", false,
     [](RawFile&) {
       std::vector<uint8_t> piece(130, 0);
       piece[0] = 255;
       return piece;
     },
     "the file ends 130 bytes into record 54, whose last 126 bytes are missing; repair cuts it off", false},
    {"a few bytes never written, in the alias file", true,
     [](RawFile&) { return std::vector<uint8_t>(10, 0); },
     "ALIAS.HS2 header: the file ends 10 bytes into record 17", false},
    {"the first 100 bytes of an account", false, PartialAccount,
     "repair completes it with zero bytes (it holds a record in use)", true},
};

TEST(CheckTest, AnIncompleteLastRecordIsReportedAndRepairKeepsEveryAccount) {
  for (const Tail& t : kTails) {
    SCOPED_TRACE(t.What);
    Bbs b;
    const std::string path = t.AliasFile ? b.AliasPath() : b.UserPath();
    RawFile file(path);
    const int32_t slots = file.Slots();
    const std::vector<uint8_t> piece = t.Piece(file);
    file.Bytes.insert(file.Bytes.end(), piece.begin(), piece.end());
    file.Save();
    auto names = RawFile(b.UserPath()).Keys(kName);
    const CommandResult check = RunCommand({"check"}, b.Path);
    EXPECT_EQ(check.Code, BatchProblems) << check.Out << check.Err;
    EXPECT_NE(check.Out.find(t.Finding), std::string::npos) << check.Out;
    EXPECT_EQ(ReadFileBytes(path), file.Bytes);

    const CommandResult r = RunCommand({"repair"}, b.Path);
    EXPECT_EQ(r.Code, BatchOk) << r.Out << r.Err;
    EXPECT_EQ(CheckBbsIntegrity(b.Path), "");
    EXPECT_EQ(RunCommand({"check"}, b.Path).Code, BatchOk);
    const RawFile after(path);
    EXPECT_EQ(after.Slots(), t.Kept ? slots + 1 : slots);
    EXPECT_EQ(after.Bytes.size(), size_t(after.DataOffset) + size_t(after.Slots()) * 256);
    // The whole records are as they were but for their links.
    EXPECT_TRUE(std::equal(after.Bytes.begin() + 24, after.Bytes.begin() + after.DataOffset,
                           file.Bytes.begin() + 24));
    if (t.Kept) names["PARTIAL ONE"] = slots + 1;
    EXPECT_EQ(FoundByFindUser(b.Path, names), names);
    // The backup holds the file as it stood, the piece included.
    const size_t at = r.Out.find(path + ".");
    ASSERT_NE(at, std::string::npos) << r.Out;
    EXPECT_EQ(ReadFileBytes(r.Out.substr(at, r.Out.find('\n', at) - at)), file.Bytes);
  }
}

TEST(CheckTest, PassesASoundBbsAndChangesNothing) {
  Bbs b;
  const auto before = ReadFileBytes(b.UserPath());
  const CommandResult r = RunCommand({"check"}, b.Path);
  EXPECT_EQ(r.Code, BatchOk) << r.Out << r.Err;
  // The whole output is compared, so any extra line fails the test, as does a different count.
  EXPECT_EQ(r.Out, "USER.HS2: 40 accounts, 13 free records; ALIAS.HS2: 8 aliases, 8 free records; no problems found\n");
  EXPECT_EQ(ReadFileBytes(b.UserPath()), before);
  EXPECT_EQ(RunCommand({"check", "--quiet"}, b.Path).Out, "");
}

TEST(CheckTest, FindsEveryFaultOfTheCatalogue) {
  for (const Fault& f : kFaults) {
    SCOPED_TRACE(f.What);
    Bbs b;
    // A fresh directory for each fault keeps one fault from hiding or causing the finding of
    // another.
    RawFile users(b.UserPath()), aliases(b.AliasPath());
    f.Plant(users, aliases);
    users.Save();
    aliases.Save();
    const CommandResult r = RunCommand({"check"}, b.Path);
    EXPECT_EQ(r.Code, BatchProblems);
    EXPECT_NE(r.Out.find(f.Finding), std::string::npos) << r.Out;
    // Each line names the file and the record (or the header).
    EXPECT_TRUE(r.Out.rfind("USER.HS2 ", 0) == 0 || r.Out.rfind("ALIAS.HS2 ", 0) == 0) << r.Out;
    // With --quiet the exit code is the sole answer, so it must still tell of the problem.
    const CommandResult quiet = RunCommand({"check", "--quiet"}, b.Path);
    EXPECT_EQ(quiet.Code, BatchProblems);
    EXPECT_EQ(quiet.Out, "");
    // The check wrote nothing.
    EXPECT_EQ(ReadFileBytes(b.UserPath()), users.Bytes);
    // The images were saved after planting, so they are what the disk held before check ran.
    EXPECT_EQ(ReadFileBytes(b.AliasPath()), aliases.Bytes);
  }
}

TEST(CheckTest, AConfigurationOfTheWrongSizeOrVersionCannotBeRun) {
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  } cases[] = {
      {"one byte short", [](std::vector<uint8_t>& c) { c.pop_back(); }},
      {"one byte long", [](std::vector<uint8_t>& c) { c.push_back(0); }},
      {"version 199", [](std::vector<uint8_t>& c) {
         c[61] = 199;
         c[62] = 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bbs b;
    auto config = ReadFileBytes(b.Path + "/CONFIG.HS2");
    c.damage(config);
    WriteFileBytes(b.Path + "/CONFIG.HS2", config);
    // The real program: the configuration report ends it, and a command
    // that could not be run says 2, never check's "problems found".
    for (const char* command : {"check", "list"}) {
      SCOPED_TRACE(command);
      const RunResult r = RunProgram({VANTRELLE_BIN, command, "--bbs", b.Path});
      EXPECT_EQ(r.ExitCode, BatchFailed);
      EXPECT_NE(r.Output.find("Configuration Error -- Your CONFIG.HS2 file appears to be corrupt."),
                std::string::npos)
          << r.Output;
    }
    EXPECT_EQ(ReadFileBytes(b.Path + "/CONFIG.HS2"), config);
  }
}

TEST(RepairTest, MendsEveryStructureFaultKeepingRecordsAndAccounts) {
  for (const Fault& f : kFaults) {
    if (!f.Repairable) continue;
    SCOPED_TRACE(f.What);
    Bbs b;
    RawFile sound(b.UserPath());
    // Taken before the fault is planted, since it is the answer the repaired tree must give: each
    // name at its old record number.
    const auto names = sound.Keys(kName);
    RawFile users(b.UserPath()), aliases(b.AliasPath());
    f.Plant(users, aliases);
    users.Save();
    aliases.Save();

    const CommandResult r = RunCommand({"repair"}, b.Path);
    EXPECT_EQ(r.Code, BatchOk) << r.Out << r.Err;
    EXPECT_NE(r.Out.find("the check passes"), std::string::npos) << r.Out;
    EXPECT_EQ(CheckBbsIntegrity(b.Path), "");
    EXPECT_EQ(RunCommand({"check"}, b.Path).Code, BatchOk);
    EXPECT_EQ(FoundByFindUser(b.Path, names), names);
    // Compared with the damaged image, links and header fields blanked on both sides. A repair
    // that rewrote account data or moved a record to another slot would show up here.
    EXPECT_EQ(NonStructureBytes(RawFile(b.UserPath())), NonStructureBytes(users));
    EXPECT_EQ(NonStructureBytes(RawFile(b.AliasPath())), NonStructureBytes(aliases));
  }
}

TEST(RepairTest, WritesBackupsOfTheFilesAsTheyStood) {
  MiscountedBbs b;
  const CommandResult r = RunCommand({"repair"}, b.Path);
  ASSERT_EQ(r.Code, BatchOk) << r.Out << r.Err;
  std::vector<std::string> backups;
  // The trailing dot makes the search match a backup's name, which goes on after "USER.HS2.", and
  // not the file itself. The path is then taken up to the end of its line, so repair must print
  // nothing after it there.
  for (const std::string& line : {std::string("USER.HS2."), std::string("ALIAS.HS2.")}) {
    const size_t at = r.Out.find(b.Path + "/" + line);
    ASSERT_NE(at, std::string::npos) << r.Out;
    backups.push_back(r.Out.substr(at, r.Out.find('\n', at) - at));
  }
  // The backup must hold the wrong count of 3, not the mended 40.
  EXPECT_EQ(ReadFileBytes(backups[0]), b.Users.Bytes);
  EXPECT_EQ(ReadFileBytes(backups[1]), b.AliasBytes);
  EXPECT_NE(r.Out.find("USER.HS2: tree count 3 -> 40"), std::string::npos) << r.Out;
}

TEST(RepairTest, RefusesWhenNoBackupCanBeWritten) {
  MiscountedBbs b;
  // The disk fills up under the first write, the backup's.
  FaultFiles full(RealFiles());
  full.Fail(FaultFiles::kWrite, 1, FileError::NoSpace, true);
  InstallFiles(&full);
  const CommandResult r = RunCommand({"repair"}, b.Path);
  // The fault layer is a local object, so it is taken out again as soon as the command returns and
  // before any check can leave the test.
  InstallFiles(nullptr);
  EXPECT_EQ(r.Code, BatchFailed);
  // The dot again tells the backup from USER.HS2 itself.
  EXPECT_NE(r.Err.find("cannot write " + b.UserPath() + "."), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("; nothing was changed"), std::string::npos) << r.Err;
  EXPECT_EQ(ReadFileBytes(b.UserPath()), b.Users.Bytes);
  EXPECT_EQ(ReadFileBytes(b.AliasPath()), b.AliasBytes);
  // The half-written copy is not left behind.
  std::vector<std::string> names;
  RealFiles().ListDirectory(b.Path, names);
  for (const std::string& n : names) EXPECT_EQ(n.find(".bak"), std::string::npos) << n;
}

TEST(RepairTest, LeavesRecordsThatShareANameOutOfTheTree) {
  Bbs b;
  RawFile users(b.UserPath());
  // With 40 accounts the root has children, so the leaf is a different record and the two end up
  // sharing one name.
  const int32_t root = users.Root(), leaf = users.Leaf();
  const std::string rootName = users.Text(root, kName);
  users.SetText(leaf, kName, rootName);
  users.Save();
  // The finding refers to the lower of the two record numbers, whichever of root and leaf that is.
  const CommandResult check = RunCommand({"check"}, b.Path);
  EXPECT_NE(check.Out.find("as record " + std::to_string(std::min(root, leaf)) + " does"), std::string::npos)
      << check.Out;
  const CommandResult r = RunCommand({"repair"}, b.Path);
  EXPECT_EQ(r.Code, BatchProblems) << r.Out;
  for (int32_t rec : {root, leaf})
    EXPECT_NE(r.Out.find("USER.HS2 record " + std::to_string(rec) + ": holds \"" + rootName +
                         "\", as 1 other record(s) do: left out of the tree"),
              std::string::npos)
        << r.Out;
  // Every other account is in a sound tree, and the two are untouched.
  RawFile after(b.UserPath());
  // Both records of the pair are left out, not just one: 40 - 2 = 38.
  EXPECT_EQ(after.Count(), 38);
  EXPECT_EQ(NonStructureBytes(after), NonStructureBytes(users));
}

// A sound tree that is one long chain (names inserted in order, one under
// the last): check passes it with a warning that gives the height and the
// bound, and repair rebalances it.
TEST(CheckTest, WarnsOfATreeMuchDeeperThanBalancedAndRepairRebalancesIt) {
  Bbs b;
  RawFile users(b.UserPath());
  const auto names = users.Keys(kName);   // in name order
  int32_t last = 0;
  for (const auto& [name, r] : names) {
    users.SetLeft(r, 0);
    users.SetRight(r, 0);
    if (last == 0)
      users.Set(12, r);
    else
      users.SetRight(last, r);
    last = r;
  }
  users.Save();
  ASSERT_EQ(CheckBbsIntegrity(b.Path), "");
  const CommandResult check = RunCommand({"check"}, b.Path);
  EXPECT_EQ(check.Code, BatchOk);
  EXPECT_EQ(check.Out,
            "USER.HS2 header: warning: the tree is 40 records deep, where a balanced tree of 40 records is 6 deep, "
            "so every look-up walks far; vantrelle repair rebalances it\n"
            "USER.HS2: 40 accounts, 13 free records; ALIAS.HS2: 8 aliases, 8 free records; no problems found "
            "(1 warning(s))\n");
  const CommandResult r = RunCommand({"repair"}, b.Path);
  EXPECT_EQ(r.Code, BatchOk) << r.Out;
  EXPECT_NE(r.Out.find("height 40 -> 6"), std::string::npos) << r.Out;
  EXPECT_EQ(TreeHeightOf(RawFile(b.UserPath())), 6);
  EXPECT_EQ(RunCommand({"check"}, b.Path).Out.find("warning"), std::string::npos);
  EXPECT_EQ(FoundByFindUser(b.Path, names), names);
}

// Two records with one name: repair leaves both out of the tree, and the
// operator settles it with one command, deleting or renaming either copy;
// the one left holding the name goes back into the tree, check is clean and
// every account is found at its record.
TEST(RepairTest, ASharedNameIsSettledByDeletingOrRenamingOneRecord) {
  struct Case {
    const char* what;
    bool settleTheRoot;        // settle the record the tree reaches, else the planted copy
    const char* rename;        // nullptr: --delete
    bool sameAlias;            // both copies carry the root's alias
  } cases[] = {
      {"delete the copy", false, nullptr, false},
      {"delete the record the tree reaches", true, nullptr, false},
      {"rename the copy", false, " second  copy ", false},
      {"delete a copy that carries the same alias", false, nullptr, true},
      {"rename a copy that carries the same alias", false, "OTHER ONE", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bbs b;
    RawFile users(b.UserPath());
    // The name is held twice: once by an account with an alias that the tree
    // reaches, and once by a copy planted in a leaf, which repair leaves out.
    const int32_t leaf = users.Leaf();
    int32_t reached = 0;
    for (int32_t r = 1; r <= users.Slots() && reached == 0; ++r)
      if (r != leaf && !users.IsFree(r) && !users.Text(r, kAlias).empty()) reached = r;
    ASSERT_NE(reached, 0);
    const std::string name = users.Text(reached, kName), alias = users.Text(reached, kAlias);
    const std::string copyAlias = c.sameAlias ? alias : "";
    users.SetText(leaf, kName, name);
    users.SetText(leaf, kAlias, copyAlias);
    users.Save();
    auto names = RawFile(b.UserPath()).Keys(kName);
    ASSERT_EQ(RunCommand({"repair"}, b.Path).Code, BatchProblems);
    // The shared name stays taken while it is out of the tree: neither an
    // import nor its dry run adds it a third time.
    const std::string csv = b.Dir / "again.csv";
    const std::string text = "Name,Password\n" + name + ",pw\n";
    WriteFileBytes(csv, std::vector<uint8_t>(text.begin(), text.end()));
    for (bool dry : {true, false}) {
      std::vector<std::string> args = {"import", csv};
      if (dry) args.push_back("--dry-run");
      EXPECT_NE(RunCommand(args, b.Path).Out.find("line 2: refused: the name is already an account's name or an alias"),
                std::string::npos);
    }
    // Settling needs no second repair: the records left out are no damage.
    const int32_t settled = c.settleTheRoot ? reached : leaf, kept = c.settleTheRoot ? leaf : reached;
    std::vector<std::string> args = {"settle", std::to_string(settled)};
    if (c.rename != nullptr) {
      args.insert(args.end(), {"--rename", c.rename});
    } else {
      args.push_back("--delete");
    }
    const CommandResult r = RunCommand(args, b.Path);
    EXPECT_EQ(r.Code, BatchOk) << r.Out << r.Err;
    EXPECT_NE(r.Out.find("the check passes"), std::string::npos) << r.Out;
    EXPECT_EQ(CheckBbsIntegrity(b.Path), "");
    EXPECT_EQ(RunCommand({"check"}, b.Path).Code, BatchOk);
    names[name] = kept;
    if (c.rename != nullptr) names[c.sameAlias ? "OTHER ONE" : "SECOND  COPY"] = settled;
    EXPECT_EQ(FoundByFindUser(b.Path, names), names);
    RawFile after(b.UserPath());
    EXPECT_EQ(after.Text(kept, kAlias), kept == reached ? alias : copyAlias);
    if (c.rename == nullptr) {
      EXPECT_TRUE(after.IsFree(settled));
    } else if (c.sameAlias) {
      EXPECT_EQ(after.Text(settled, kAlias), "");
    }
  }
}

TEST(RepairTest, SettleRefusesARecordThatIsNoLeftOutCopy) {
  Bbs b;
  RawFile users(b.UserPath());
  const auto before = users.Bytes;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"settle", std::to_string(users.Root()), "--delete"},
        std::vector<std::string>{"settle", "x", "--delete"},
        std::vector<std::string>{"settle", "3"}}) {
    const CommandResult r = RunCommand(args, b.Path);
    EXPECT_EQ(r.Code, BatchFailed) << r.Out;
  }
  EXPECT_EQ(ReadFileBytes(b.UserPath()), before);
}

TEST(RepairTest, SortedAdditionsBecomeATreeOfLogarithmicHeight) {
  for (int32_t n : {0, 1, 2, 3, 4, 7, 8, 100, 21845}) {
    SCOPED_TRACE(n);
    // The shape uses indexes from 0, with a negative number for "no child", unlike the files,
    // where records start at 1 and 0 ends a link.
    const BalancedShape s = BuildBalancedShape(n);
    // An in-order walk gives 0..n-1 once each; the depth stays in bound.
    std::vector<int32_t> order;
    // bound becomes the smallest height whose full tree, of 2^bound - 1 nodes, has room for n. For
    // 7 nodes it is 3, since 8 >= 8; for 8 it is 4, since 8 < 9; for 0 it stays 0.
    int32_t height = 0, bound = 0;
    while ((int64_t(1) << bound) < int64_t(n) + 1) ++bound;
    // The walk keeps its own stack. Each node is stored with its depth, because by the time its
    // right child is visited depth has moved on with the left branch.
    std::vector<std::pair<int32_t, int32_t>> stack;
    int32_t cur = s.Root, depth = 1;
    while (cur >= 0 || !stack.empty()) {
      while (cur >= 0) {
        stack.push_back({cur, depth});
        height = std::max(height, depth);
        cur = s.Left[size_t(cur)];
        ++depth;
      }
      auto [node, d] = stack.back();
      stack.pop_back();
      order.push_back(node);
      cur = s.Right[size_t(node)];
      depth = d + 1;
    }
    // Must stop the test on a mismatch, as the loop below indexes order up to n - 1.
    ASSERT_EQ(order.size(), size_t(n));
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(order[size_t(i)], i);
    // Equality, not just a limit: the tree must have the least height possible for n nodes.
    EXPECT_EQ(height, bound);
  }
}

}  // namespace

// The repair is journaled like every change of the screens: its entry holds
// every byte it changed, so the damaged files can be had back from it.
TEST(RepairTest, IsJournaledWithEveryByteItChanged) {
  // Starts from the repaired file and lays the journal's Before images over it, which must give
  // back the damaged file. A byte that repair changed without journaling would keep its new value
  // and fail the last comparison.
  Bbs b;
  RawFile users(b.UserPath());
  users.SetCount(3);
  users.Save();
  const CommandResult r = RunCommand({"repair"}, b.Path);
  ASSERT_EQ(r.Code, BatchOk) << r.Out << r.Err;
  const std::vector<JournalEntry> entries = ReadJournal(b.Path + "/VANT.JNL");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Name, "Repair");
  EXPECT_TRUE(entries[0].Complete);
  std::vector<uint8_t> bytes = ReadFileBytes(b.UserPath());
  // The images go back newest first, so that where two cover the same byte the oldest value is
  // written last. If a count went 3, 0, 40, the images hold 3 and then 0; backwards the byte ends
  // at 3, forwards it would end at 0.
  for (auto it = entries[0].Images.rbegin(); it != entries[0].Images.rend(); ++it)
    if (it->File == JournalUserFile)
      std::copy(it->Before.begin(), it->Before.end(), bytes.begin() + long(it->Position));
  EXPECT_EQ(bytes, users.Bytes);
}
