// The journal and undo: entries written ahead of the data, read back however
// the file was cut, undone account by account without reverting what a node
// changed since, and an interrupted command rolled back to the bytes it found.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

#include "store/alias.h"
#include "store/config.h"
#include "store/journal.h"
#include "store/record_file.h"
#include "store/tree.h"
#include "store/undo.h"
#include "store/user.h"
#include "support/crash_files.h"
#include "support/fault_files.h"
#include "support/accounts.h"
#include "support/integrity.h"

namespace {

class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_ / "bbs";
    ASSERT_EQ(MakeBbs(dir_, {"--users", "30", "--aliases", "10", "--seed", "7"}), "");
    Open();
  }
  void TearDown() override { Close(); }

  void Open() {
    SetHomeDir(dir_ + "/");
    ASSERT_TRUE(LoadConfig(LoadConfigRecord | LoadNodeFile)) << LoadProblem();
    ASSERT_TRUE(OpenUserFile(true)) << UserFileProblem();
    JournalOpen(Journal());
  }
  static void Close() {
    JournalClose();
    CloseUserFile();
    CloseConfigFiles();
    SetHomeDir("");
  }
  std::string Journal() const { return dir_ + "/VANT.JNL"; }
  std::string Files() const {
    auto u = ReadFileBytes(dir_ + "/USER.HS2");
    auto a = ReadFileBytes(dir_ + "/ALIAS.HS2");
    return std::string(u.begin(), u.end()) + "|" + std::string(a.begin(), a.end());
  }
  // The first account that has (or has not) an alias.
  UserRecord Account(bool withAlias, int32_t* recNo = nullptr) {
    for (int32_t n = 1; n <= UserSlotCount(); ++n) {
      UserRecord u;
      ReadUser(u, n);
      if (u.Status == 0 && u.Alias.Empty() != withAlias) {
        if (recNo != nullptr) *recNo = n;
        return u;
      }
    }
    ADD_FAILURE() << "no such account";
    return UserRecord{};
  }
  // Raises the level of the first `count` accounts in one command.
  std::vector<int32_t> RaiseLevels(int count) {
    std::vector<int32_t> changed;
    JournalCommandBegin("Mass validation");
    EXPECT_TRUE(LockFile(UserFile(), 16));
    for (int32_t n = 1; n <= UserSlotCount() && int(changed.size()) < count; ++n) {
      UserRecord u;
      ReadRecord(UserFile(), n, &u);
      if (u.Status != 0) continue;
      u.AccessLevel = int16_t(u.AccessLevel + 1);
      WriteRecord(UserFile(), n, &u);
      changed.push_back(n);
    }
    UnlockFile(UserFile());
    JournalCommandEnd();
    return changed;
  }
  const JournalEntry LastEntry() {
    const auto entries = ReadJournal(Journal());
    EXPECT_FALSE(entries.empty());
    return entries.empty() ? JournalEntry{} : entries.back();
  }

  TempDir tmp_;
  std::string dir_;
};

TEST_F(JournalTest, ACommandThatWritesNothingLeavesNoEntry) {
  JournalCommandBegin("Delete");
  EXPECT_FALSE(DeleteUser("NOBODY BY THIS NAME"));
  JournalCommandEnd();
  EXPECT_TRUE(ReadJournal(Journal()).empty());
}

TEST_F(JournalTest, UndoOfAnInPlaceChangeGivesBackTheSameBytesAndUndoAgainRedoes) {
  const std::string before = Files();
  RaiseLevels(5);
  const std::string after = Files();
  ASSERT_NE(before, after);
  const JournalEntry e = LastEntry();
  EXPECT_TRUE(e.Complete);
  EXPECT_EQ(e.Name, "Mass validation");
  EXPECT_EQ(RecordChanges(e).size(), 5u);

  UndoResult r = UndoEntry(e);
  EXPECT_FALSE(r.LockRefused);
  EXPECT_EQ(r.Restored, 5);
  EXPECT_TRUE(r.LeftAlone.empty());
  EXPECT_EQ(Files(), before);

  const JournalEntry undo = LastEntry();
  EXPECT_EQ(undo.Name, "Undo Mass validation");
  ASSERT_NE(LastUndoable(ReadJournal(Journal())), nullptr);
  r = UndoEntry(*LastUndoable(ReadJournal(Journal())));
  EXPECT_EQ(r.Restored, 5);
  EXPECT_EQ(Files(), after);
  // The redo is named so, and undoing it is an undo again: Z after Z never
  // stacks "Undo Undo ...".
  EXPECT_EQ(LastEntry().Name, "Redo Mass validation");
  r = UndoEntry(*LastUndoable(ReadJournal(Journal())));
  EXPECT_EQ(r.Restored, 5);
  EXPECT_EQ(Files(), before);
  EXPECT_EQ(LastEntry().Name, "Undo Mass validation");
}

TEST_F(JournalTest, UndoLeavesARecordANodeChangedSinceAndRestoresTheOthers) {
  const std::string before = Files();
  const std::vector<int32_t> changed = RaiseLevels(3);
  UserRecord first;
  ReadUser(first, changed[0]);
  // A node's caller logs on: his record changes after the command.
  UserRecord u;
  ReadUser(u, changed[1]);
  u.Calls = u.Calls + 1;
  WriteUser(u, changed[1]);
  const UserRecord nodeCopy = u;

  const UndoResult r = UndoEntry(LastEntry());
  EXPECT_EQ(r.Restored, 2);
  ASSERT_EQ(r.LeftAlone.size(), 1u);
  EXPECT_NE(r.LeftAlone[0].find("record " + std::to_string(changed[1])), std::string::npos);
  ReadUser(u, changed[1]);
  EXPECT_EQ(std::memcmp(&u, &nodeCopy, sizeof u), 0);
  ReadUser(u, changed[0]);
  EXPECT_EQ(int16_t(u.AccessLevel), int16_t(first.AccessLevel - 1)) << "the other records are put back";
}

TEST_F(JournalTest, UndoOfADeleteBringsBackTheAccountAndItsAliasInTheirOwnRecords) {
  int32_t recNo = 0;
  const UserRecord victim = Account(true, &recNo);
  UserLookup before{};
  FindUser(victim.Name.View(), FindByName, before);
  AliasRecord alias{};
  int32_t aliasRecNo = 0;
  FindAlias(victim.Alias.View(), alias, aliasRecNo);
  ASSERT_NE(aliasRecNo, 0);

  JournalCommandBegin("Delete");
  ASSERT_TRUE(DeleteUser(victim.Name.View()));
  JournalCommandEnd();
  ASSERT_EQ(CheckBbsIntegrity(dir_), "");

  const UndoResult r = UndoEntry(LastEntry());
  EXPECT_EQ(r.Restored, 2);
  EXPECT_EQ(CheckBbsIntegrity(dir_), "");
  UserLookup found{};
  FindUser(victim.Name.View(), FindByName, found);
  EXPECT_EQ(found.UserRecNo, recNo);
  EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(&found.User) + 9,
                        reinterpret_cast<const uint8_t*>(&victim) + 9, 256 - 9), 0);
  int32_t back = 0;
  FindAlias(victim.Alias.View(), alias, back);
  EXPECT_EQ(back, aliasRecNo);
  EXPECT_EQ(alias.Name.View(), victim.Name.View());
}

TEST_F(JournalTest, ADeletedAccountWhoseRecordWasReusedComesBackInANewRecord) {
  int32_t recNo = 0;
  const UserRecord victim = Account(false, &recNo);
  JournalCommandBegin("Delete");
  ASSERT_TRUE(DeleteUser(victim.Name.View()));
  JournalCommandEnd();
  // A new caller registers on a node and gets the freed record.
  UserRecord caller{};
  caller.Name.Set("A NEW CALLER");
  int32_t callerRecNo = 0;
  AddUser(caller, callerRecNo);
  ASSERT_EQ(callerRecNo, recNo);

  const UndoResult r = UndoEntry(LastEntry());
  EXPECT_EQ(r.Restored, 1);
  UserLookup found{};
  FindUser(victim.Name.View(), FindByName, found);
  EXPECT_NE(found.UserRecNo, 0);
  EXPECT_NE(found.UserRecNo, recNo);
  FindUser("A NEW CALLER", FindByName, found);
  EXPECT_EQ(found.UserRecNo, recNo);
  EXPECT_EQ(CheckBbsIntegrity(dir_), "");
}

// A node registered the deleted account's name again, without an alias: the
// old account stays out (its name is taken), and so does its alias, which
// would otherwise name the new account, whose record has no alias.
TEST_F(JournalTest, TheAliasOfAnAccountThatCannotComeBackStaysOutToo) {
  const UserRecord victim = Account(true);
  JournalCommandBegin("Delete");
  ASSERT_TRUE(DeleteUser(victim.Name.View()));
  JournalCommandEnd();
  UserRecord again{};
  again.Name.Set(victim.Name.View());
  int32_t againRecNo = 0;
  AddUser(again, againRecNo);
  ASSERT_NE(againRecNo, 0);

  const UndoResult r = UndoEntry(LastEntry());
  EXPECT_EQ(r.Restored, 0);
  EXPECT_EQ(r.LeftAlone.size(), 2u);
  AliasRecord alias{};
  int32_t aliasRecNo = 0;
  FindAlias(victim.Alias.View(), alias, aliasRecNo);
  EXPECT_EQ(aliasRecNo, 0);
  EXPECT_EQ(CheckBbsIntegrity(dir_), "");
}

TEST_F(JournalTest, UndoOfAnAdditionRemovesTheAccountAndItsAlias) {
  const std::string before = Files();
  JournalCommandBegin("Add users");
  UserRecord u{};
  u.Name.Set("FRESH USER");
  u.Alias.Set("FRESHIE");
  int32_t recNo = 0;
  AddUser(u, recNo);
  ASSERT_NE(recNo, 0);
  AliasRecord a{};
  a.Name.Set("FRESH USER");
  a.Alias.Set("FRESHIE");
  int32_t aliasRecNo = 0;
  AddAlias(a, aliasRecNo);
  ASSERT_NE(aliasRecNo, 0);
  JournalCommandEnd();

  const UndoResult r = UndoEntry(LastEntry());
  EXPECT_EQ(r.Restored, 2);
  EXPECT_EQ(CheckBbsIntegrity(dir_), "");
  UserLookup found{};
  FindUser("FRESH USER", FindByNameThenAlias, found);
  EXPECT_EQ(found.UserRecNo, 0);
  FindUser("FRESHIE", FindByNameThenAlias, found);
  EXPECT_EQ(found.UserRecNo, 0);
}

// An alias changed on the Info page: the old alias record goes, the new one
// often takes its freed record. Undo gives the account its old alias back in
// both files.
TEST_F(JournalTest, UndoOfAnAliasChangeGivesBackTheOldAliasInBothFiles) {
  int32_t recNo = 0;
  UserRecord u = Account(true, &recNo);
  const std::string oldAlias = u.Alias.Str();
  JournalCommandBegin("Edit user");
  ASSERT_TRUE(LockFile(UserFile(), 0));
  ASSERT_TRUE(DeleteAlias(oldAlias));
  AliasRecord a{};
  a.Name.Set(u.Name.View());
  a.Alias.Set("BRAND NEW HANDLE");
  int32_t aliasRecNo = 0;
  AddAlias(a, aliasRecNo);
  ASSERT_NE(aliasRecNo, 0);
  u.Alias.Set("BRAND NEW HANDLE");
  WriteUser(u, recNo);
  UnlockFile(UserFile());
  JournalCommandEnd();
  ASSERT_EQ(CheckBbsIntegrity(dir_), "");

  const UndoResult r = UndoEntry(LastEntry());
  EXPECT_TRUE(r.LeftAlone.empty());
  EXPECT_EQ(CheckBbsIntegrity(dir_), "");
  ReadUser(u, recNo);
  EXPECT_EQ(u.Alias.Str(), oldAlias);
  UserLookup found{};
  FindUser(oldAlias, FindByNameThenAlias, found);
  EXPECT_EQ(found.How, FoundAlias);
  EXPECT_EQ(found.UserRecNo, recNo);
  FindUser("BRAND NEW HANDLE", FindByNameThenAlias, found);
  EXPECT_EQ(found.UserRecNo, 0);
}

// A journal cut anywhere inside its last entry reads without error: the
// entries before it are whole, and the cut entry has only whole frames.
TEST_F(JournalTest, AJournalCutAtEveryByteOfItsLastEntryIsReadUpToTheCut) {
  RaiseLevels(2);
  const size_t firstImages = ReadJournal(Journal()).back().Images.size();
  const int64_t firstEnd = int64_t(ReadFileBytes(Journal()).size());
  int32_t recNo = 0;
  const UserRecord victim = Account(true, &recNo);
  JournalCommandBegin("Delete");
  ASSERT_TRUE(DeleteUser(victim.Name.View()));
  JournalCommandEnd();
  JournalClose();
  const std::vector<uint8_t> whole = ReadFileBytes(Journal());
  const size_t wholeImages = ReadJournal(Journal()).back().Images.size();

  size_t lastImages = 0;
  for (size_t cut = size_t(firstEnd); cut < whole.size(); ++cut) {
    WriteFileBytes(Journal(), std::vector<uint8_t>(whole.begin(), whole.begin() + long(cut)));
    const auto entries = ReadJournal(Journal());
    ASSERT_GE(entries.size(), 1u) << cut;
    EXPECT_TRUE(entries[0].Complete);
    EXPECT_EQ(entries[0].Images.size(), firstImages);
    if (entries.size() == 2) {
      EXPECT_FALSE(entries[1].Complete) << cut;
      EXPECT_GE(entries[1].Images.size(), lastImages) << "frames are never lost as the cut moves on";
      lastImages = entries[1].Images.size();
    }
  }
  EXPECT_EQ(lastImages, wholeImages);
  // Garbage after a torn frame is not read as frames, and the next command
  // appends after the last whole frame.
  std::vector<uint8_t> torn(whole.begin(), whole.end() - 3);
  torn.insert(torn.end(), 200, 0xA5);
  WriteFileBytes(Journal(), torn);
  JournalOpen(Journal());
  RaiseLevels(1);
  const auto entries = ReadJournal(Journal());
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_FALSE(entries[1].Complete);
  EXPECT_TRUE(entries[2].Complete);
  // A later command never buries the cut one: it stays on offer.
  ASSERT_NE(LastInterrupted(entries), nullptr);
  EXPECT_EQ(LastInterrupted(entries)->Id, entries[1].Id);
}

TEST_F(JournalTest, AFileThatIsNotAJournalIsStartedAfreshAndNeverStopsACommand) {
  JournalClose();
  WriteFileBytes(Journal(), std::vector<uint8_t>(100, 'x'));
  JournalOpen(Journal());
  EXPECT_TRUE(ReadJournal(Journal()).empty());
  RaiseLevels(1);
  EXPECT_FALSE(JournalFailed());
  EXPECT_EQ(ReadJournal(Journal()).size(), 1u);

  // A journal that cannot be opened at all: the command still runs.
  JournalClose();
  JournalOpen(dir_ + "/no/such/dir/VANT.JNL");
  const std::string before = Files();
  RaiseLevels(1);
  EXPECT_TRUE(JournalFailed());
  EXPECT_NE(Files(), before);
}

// Past its size limit the journal starts afresh, cut to the new entry; and
// a header that was damaged (its magic, or its generation) never lets the
// frames of an earlier generation count again.
TEST_F(JournalTest, AJournalStartedAfreshNeverReadsTheOldGenerationsFrames) {
  for (int i = 0; i < 3; ++i) RaiseLevels(1);
  const std::vector<uint8_t> three = ReadFileBytes(Journal());
  SetJournalSoftLimit(1);
  RaiseLevels(1);   // the same frames as the first command, at the same place
  SetJournalSoftLimit(JournalSoftLimit);
  EXPECT_LT(ReadFileBytes(Journal()).size(), three.size()) << "cut to the one new entry";
  auto entries = ReadJournal(Journal());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].Complete);
  // And reopened, the journal appends after that one entry.
  JournalClose();
  JournalOpen(Journal());
  RaiseLevels(1);
  EXPECT_EQ(ReadJournal(Journal()).size(), 2u);

  // Each damage flips bits, so it changes the header whatever the random
  // generation held (setting a byte to 0 is no damage when it was 0).
  struct Damage {
    size_t at;   // byte of the header
    uint8_t flip;
  } damages[] = {{0, 0x0E}, {8, 0xFF}, {9, 0x5A}};
  for (const Damage& d : damages) {
    JournalClose();
    std::vector<uint8_t> bytes = three;
    bytes[d.at] ^= d.flip;
    WriteFileBytes(Journal(), bytes);
    JournalOpen(Journal());
    EXPECT_TRUE(ReadJournal(Journal()).empty()) << d.at;
    RaiseLevels(1);
    SetJournalSoftLimit(1);
    RaiseLevels(1);   // a fresh start after the damage
    SetJournalSoftLimit(JournalSoftLimit);
    // The old generation's frames, put back after the new header, are never
    // read as frames of the new one.
    JournalClose();
    bytes = ReadFileBytes(Journal());
    bytes.insert(bytes.end(), three.begin() + 12, three.end());
    WriteFileBytes(Journal(), bytes);
    entries = ReadJournal(Journal());
    EXPECT_EQ(entries.size(), 1u) << d.at;
    // And laid where they once stood, right after the new header.
    std::vector<uint8_t> laid(bytes.begin(), bytes.begin() + 12);
    laid.insert(laid.end(), three.begin() + 12, three.end());
    WriteFileBytes(Journal(), laid);
    EXPECT_TRUE(ReadJournal(Journal()).empty()) << d.at;
    JournalOpen(Journal());
  }
}

// Two copies of the program on one BBS: the second keeps no journal rather
// than interleave its entries with the first one's.
TEST_F(JournalTest, AJournalKeptByAnotherProgramIsLeftAlone) {
  RaiseLevels(1);
  const std::vector<uint8_t> before = ReadFileBytes(Journal());
  const pid_t child = fork();
  if (child == 0) {
    JournalOpen(Journal());   // its own open file description
    _exit(JournalInUseElsewhere() && !JournalIsOpen() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadFileBytes(Journal()), before);
}

// A delete killed after each of its writes: the interrupted entry rolls the
// files back to the bytes they held before the command.
TEST_F(JournalTest, ADeleteKilledAfterAnyWriteIsRolledBackToTheBytesBeforeIt) {
  int32_t recNo = 0;
  const UserRecord victim = Account(true, &recNo);
  const std::string userPath = dir_ + "/USER.HS2", aliasPath = dir_ + "/ALIAS.HS2";
  const auto userBefore = ReadFileBytes(userPath), aliasBefore = ReadFileBytes(aliasPath);
  JournalCommandBegin("Delete");
  ASSERT_TRUE(DeleteUser(victim.Name.View()));
  JournalCommandEnd();
  Close();
  const std::vector<uint8_t> journal = ReadFileBytes(Journal());
  const JournalEntry whole = ReadJournal(Journal()).back();
  ASSERT_GE(whole.Images.size(), 3u);

  for (size_t k = 1; k <= whole.Images.size(); ++k) {
    // The files as the kill left them: the first k writes done.
    auto user = userBefore, alias = aliasBefore;
    for (size_t i = 0; i < k; ++i) {
      const JournalImage& img = whole.Images[i];
      auto& bytes = img.File == JournalUserFile ? user : alias;
      if (bytes.size() < size_t(img.Position) + img.After.size()) bytes.resize(size_t(img.Position) + img.After.size());
      std::memcpy(bytes.data() + img.Position, img.After.data(), img.After.size());
    }
    WriteFileBytes(userPath, user);
    WriteFileBytes(aliasPath, alias);
    // The journal as the kill left it: the Begin frame and k images.
    size_t frameEnd = 12;
    for (size_t frames = 0; frames < k + 1; ++frames) {
      uint32_t length;
      std::memcpy(&length, journal.data() + frameEnd + 5, 4);
      frameEnd += 9 + length + 4;
    }
    WriteFileBytes(Journal(), std::vector<uint8_t>(journal.begin(), journal.begin() + long(frameEnd)));

    Open();
    const auto entries = ReadJournal(Journal());
    const JournalEntry* cut = LastInterrupted(entries);
    ASSERT_NE(cut, nullptr) << k;
    ASSERT_EQ(cut->Images.size(), k);
    const UndoResult r = RollBackEntry(*cut);
    EXPECT_TRUE(r.LeftAlone.empty()) << k;
    Close();
    auto userNow = ReadFileBytes(userPath);
    userNow.resize(userBefore.size());   // records the delete appended stay, free
    EXPECT_EQ(userNow, userBefore) << "after " << k << " writes";
    auto aliasNow = ReadFileBytes(aliasPath);
    aliasNow.resize(aliasBefore.size());
    EXPECT_EQ(aliasNow, aliasBefore) << "after " << k << " writes";
  }
}

// A locked pass that writes every record, in the reverse of the files'
// order: its images reach the journal in one sync, its records the file in
// one write, and the data are synced before the Complete frame.
TEST_F(JournalTest, ALockedStepSyncsItsImagesOnceAndWritesNeighboursInOneWrite) {
  FaultFiles counting(RealFiles());
  InstallFiles(&counting);
  JournalCommandBegin("Mass validation");
  ASSERT_TRUE(LockFile(UserFile(), 512));
  for (int32_t n = UserSlotCount(); n >= 1; --n) {
    UserRecord u;
    ReadRecord(UserFile(), n, &u);
    if (u.Status == 0) u.AccessLevel = int16_t(u.AccessLevel + 1);
    WriteRecord(UserFile(), n, &u);
  }
  counting.ResetCounts();
  counting.OnlyFd(UserFile().Fd);
  UnlockFile(UserFile());
  EXPECT_EQ(counting.Calls(FaultFiles::kWrite), 1) << "the records leave as one run";
  EXPECT_EQ(counting.Calls(FaultFiles::kSync), 0) << "and are not waited for inside the lock";
  counting.OnlyFd(-1);
  counting.ResetCounts();
  JournalCommandEnd();
  EXPECT_EQ(counting.Calls(FaultFiles::kSync), 2) << "the data, then the Complete frame";
  InstallFiles(nullptr);
  const JournalEntry e = LastEntry();
  EXPECT_TRUE(e.Complete);
}

// The descriptor the journal writes through.
int JournalFd(const std::string& path) {
  for (int fd = 3; fd < 1024; ++fd) {
    char link[4096];
    const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link - 1);
    if (n > 0 && std::string(link, size_t(n)) == path) return fd;
  }
  return -1;
}

// The journal fails (a full disk, a failed sync) at each of its writes in
// turn: the command stops with the step it could not journal, the files stay
// sound, every account it did not reach is untouched, and the entry rolls
// back to the files as they were.
TEST_F(JournalTest, AJournalThatFailsPartWayStopsTheCommandBeforeItsNextDataWrite) {
  std::vector<std::string> victims;
  for (int32_t n = 1; n <= UserSlotCount() && victims.size() < 3; ++n) {
    UserRecord u;
    ReadUser(u, n);
    if (u.Status == 0 && !u.Alias.Empty()) victims.push_back(u.Name.Str());
  }
  const std::string userPath = dir_ + "/USER.HS2", aliasPath = dir_ + "/ALIAS.HS2";
  const auto userBefore = ReadFileBytes(userPath), aliasBefore = ReadFileBytes(aliasPath);
  const auto journalBefore = ReadFileBytes(Journal());
  struct Case {
    FaultFiles::Op op;
    FileError error;
  } cases[] = {{FaultFiles::kWrite, FileError::NoSpace}, {FaultFiles::kSync, FileError::DeviceError}};
  for (const Case& c : cases) {
    int stops = 0;
    for (int nth = 1;; ++nth) {
      Close();
      WriteFileBytes(userPath, userBefore);
      WriteFileBytes(aliasPath, aliasBefore);
      WriteFileBytes(Journal(), journalBefore);
      Open();
      FaultFiles faults(RealFiles());
      faults.OnlyFd(JournalFd(tmp_.Path() + "/bbs/VANT.JNL"));
      faults.Fail(c.op, nth, c.error, true);
      InstallFiles(&faults);
      JournalCommandBegin("Delete");
      int deleted = 0;
      for (const std::string& v : victims) {
        if (!DeleteUser(v) || JournalStopped()) break;
        ++deleted;
      }
      JournalCommandEnd();
      InstallFiles(nullptr);
      const bool stopped = JournalStopped();
      EXPECT_EQ(CheckBbsIntegrity(dir_), "") << int(c.op) << " " << nth;
      for (size_t k = size_t(deleted); k < victims.size(); ++k) {
        UserLookup found{};
        FindUser(victims[k], FindByName, found);
        EXPECT_NE(found.UserRecNo, 0) << victims[k] << " was never reached, nth " << nth;
      }
      if (!stopped) {
        EXPECT_EQ(deleted, 3);
        EXPECT_GE(stops, 3) << "every step's journal write was failed in turn";
        break;   // the journal took every write
      }
      ++stops;
      EXPECT_NE(JournalFailureText().find("VANT.JNL could not be written: "), std::string::npos);
      // The restart rolls back what the command did before it stopped.
      Close();
      Open();
      const auto entries = ReadJournal(Journal());
      if (const JournalEntry* cut = LastInterrupted(entries); cut != nullptr) RollBackEntry(*cut);
      EXPECT_EQ(CheckBbsIntegrity(dir_), "");
      for (const std::string& v : victims) {
        UserLookup found{};
        FindUser(v, FindByName, found);
        EXPECT_NE(found.UserRecNo, 0) << v << " after the roll-back, nth " << nth;
      }
    }
  }
}

// VANT.JNL as a symbolic or a hard link to the user file is never used: the
// user file keeps its bytes, and the command runs without undo. A journal just
// made is still there after a power cut.
TEST_F(JournalTest, TheJournalIsNeverADataFileAndANewOneLastsAPowerCut) {
  JournalClose();
  ::unlink(Journal().c_str());
  ASSERT_EQ(::symlink((dir_ + "/USER.HS2").c_str(), Journal().c_str()), 0);
  const auto user = ReadFileBytes(dir_ + "/USER.HS2");
  JournalOpen(Journal());
  EXPECT_FALSE(JournalIsOpen());
  EXPECT_EQ(ReadFileBytes(dir_ + "/USER.HS2"), user);
  ::unlink(Journal().c_str());
  // Nor through a second name of the user file.
  ASSERT_EQ(::link((dir_ + "/USER.HS2").c_str(), Journal().c_str()), 0);
  JournalOpen(Journal());
  EXPECT_FALSE(JournalIsOpen());
  EXPECT_EQ(ReadFileBytes(dir_ + "/USER.HS2"), user);
  ::unlink(Journal().c_str());

  CrashFiles crash(RealFiles());
  InstallFiles(&crash);
  JournalOpen(Journal());
  ASSERT_TRUE(JournalIsOpen());
  RaiseLevels(1);
  crash.CutNow();
  InstallFiles(nullptr);
  EXPECT_EQ(ReadJournal(Journal()).size(), 1u);
}

// A VANT.JNL that holds no journal is never cut to a new one in place: it
// may be a second name of another file of the BBS (a hard link), or what is
// left of a journal someone wants to look at. It is set aside as VANT.JNL.bad, its
// bytes and every other name of it kept, and a new journal begins.
TEST_F(JournalTest, AFileThatIsNoJournalIsSetAsideNeverCut) {
  RaiseLevels(1);
  const auto journalBytes = ReadFileBytes(Journal());
  std::vector<uint8_t> damaged = journalBytes;
  damaged[0] = 'X';
  struct Case {
    const char* what;
    std::string linkTo;            // a hard link to this file, or
    std::vector<uint8_t> bytes;    // a file of these bytes
  } cases[] = {
      {"a hard link to CONFIG.HS2", dir_ + "/CONFIG.HS2", {}},
      {"a hard link to NODES.HS2", dir_ + "/NODES.HS2", {}},
      {"bytes of no journal", "", std::vector<uint8_t>(300, 'x')},
      {"a journal whose magic is damaged", "", damaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JournalClose();
    ::unlink(Journal().c_str());
    ::unlink((Journal() + ".bad").c_str());
    if (!c.linkTo.empty()) {
      ASSERT_EQ(::link(c.linkTo.c_str(), Journal().c_str()), 0);
    } else {
      WriteFileBytes(Journal(), c.bytes);
    }
    const auto held = ReadFileBytes(Journal());
    JournalOpen(Journal());
    ASSERT_TRUE(JournalIsOpen());
    EXPECT_EQ(ReadFileBytes(Journal() + ".bad"), held);
    if (!c.linkTo.empty()) {
      EXPECT_EQ(ReadFileBytes(c.linkTo), held);
    }
    RaiseLevels(1);
    EXPECT_EQ(ReadJournal(Journal()).size(), 1u);
    EXPECT_EQ(CheckBbsIntegrity(dir_), "");
  }
}

// Counts the bytes read.
class ReadCounter : public FaultFiles {
 public:
  explicit ReadCounter(Files& base) : FaultFiles(base) {}
  FileError ReadAt(int fd, void* buffer, size_t count, int64_t position, size_t& done) override {
    const FileError err = FaultFiles::ReadAt(fd, buffer, count, position, done);
    bytes += int64_t(done);
    return err;
  }
  int64_t bytes = 0;
};

// The start reads of a journal of closed entries only the frames that close
// them, not the images; an entry left open is read whole, once.
TEST_F(JournalTest, OpeningTheJournalReadsTheImagesOnlyWhenAnEntryWasLeftOpen) {
  for (int k = 0; k < 3; ++k) RaiseLevels(30);
  JournalClose();
  const int64_t size = int64_t(ReadFileBytes(Journal()).size());
  struct Case {
    bool leftOpen;
  } cases[] = {{false}, {true}};
  for (const Case& c : cases) {
    if (c.leftOpen) {
      // The last Complete frame (13 + 4 bytes) cut off, as by a crash.
      auto bytes = ReadFileBytes(Journal());
      bytes.resize(bytes.size() - 17);
      WriteFileBytes(Journal(), bytes);
    }
    ReadCounter counting(RealFiles());
    InstallFiles(&counting);
    JournalOpen(Journal());
    InstallFiles(nullptr);
    EXPECT_EQ(JournalHoldsPendingRollBack(), c.leftOpen);
    if (c.leftOpen) {
      EXPECT_GE(counting.bytes, size - 17);
      EXPECT_LT(counting.bytes, 2 * size) << "read once";
    } else {
      EXPECT_LT(counting.bytes, size / 8) << "the images are not read";
    }
    JournalClose();
  }
  JournalOpen(Journal());
}

TEST_F(JournalTest, TakeFreeRecordUnlinksARecordFromAnywhereOnTheFreeList) {
  // Three accounts deleted: their records are the first three of the list.
  std::vector<int32_t> freed;
  for (int i = 0; i < 3; ++i) {
    int32_t recNo = 0;
    const UserRecord u = Account(false, &recNo);
    ASSERT_TRUE(DeleteUser(u.Name.View()));
    freed.push_back(recNo);
  }
  EXPECT_FALSE(TakeFreeRecord(UserFile(), 1 + UserSlotCount()));
  EXPECT_TRUE(TakeFreeRecord(UserFile(), freed[1]));   // the middle one
  EXPECT_FALSE(TakeFreeRecord(UserFile(), freed[1]));  // no longer on it
  const FreeListCheck c = CheckFreeList(UserFile());
  EXPECT_TRUE(c.Ok) << c.Problem;
  // The taken record is in neither tree nor list until it is used.
  UserRecord u{};
  u.Name.Set("TAKEN RECORD");
  int32_t got = 0;
  TreeInsert(UserFile(), &u, CompareUserNames, freed[1], got);
  EXPECT_EQ(got, freed[1]);
  EXPECT_EQ(CheckBbsIntegrity(dir_), "");
}

// Appends a frame with a sound checksum and the next sequence number, as
// the journal's own writer would, whatever its payload says.
void AppendFrame(const std::string& journal, uint8_t type, const std::string& payload) {
  std::vector<uint8_t> j = ReadFileBytes(journal);
  uint32_t generation = 0, seq = 0;
  std::memcpy(&generation, j.data() + 8, 4);
  for (size_t at = 12; at + 13 <= j.size();) {
    uint32_t length;
    std::memcpy(&seq, j.data() + at + 1, 4);
    std::memcpy(&length, j.data() + at + 5, 4);
    at += 9 + length + 4;
  }
  std::string f(1, char(type));
  const uint32_t next = seq + 1, length = uint32_t(payload.size());
  f.append(reinterpret_cast<const char*>(&next), 4);
  f.append(reinterpret_cast<const char*>(&length), 4);
  f += payload;
  const uint32_t crc = Crc32(f.data(), f.size(), Crc32(&generation, 4));
  f.append(reinterpret_cast<const char*>(&crc), 4);
  j.insert(j.end(), f.begin(), f.end());
  WriteFileBytes(journal, j);
}

std::string ImagePayload(uint32_t entry, uint8_t file, int64_t position, const std::string& before,
                         const std::string& after) {
  std::string p(reinterpret_cast<const char*>(&entry), 4);
  p.push_back(char(file));
  p.append(reinterpret_cast<const char*>(&position), 8);
  const uint32_t count = uint32_t(after.size()), existing = uint32_t(before.size());
  p.append(reinterpret_cast<const char*>(&count), 4);
  p.append(reinterpret_cast<const char*>(&existing), 4);
  return p + before + after;
}

// An image that names no data file, or a place no data file has, is damage:
// its entry is neither offered nor undone, and the frames after it count.
// One that fits no record of the files as they are is refused by the
// roll-back before anything is written.
TEST_F(JournalTest, AnEntryWithAnImpossibleImageIsNeverOfferedNorApplied) {
  struct Case {
    const char* What;
    uint8_t File;
    int64_t Position;
    bool DamagedOnReading;
  } const cases[] = {
      {"a negative position", JournalUserFile, -256, true},
      {"a position past any data file", JournalUserFile, int64_t(1) << 50, true},
      {"a file of no number", 7, 140, true},
      {"half way into a record", JournalUserFile, 140 + 100, false},
      {"bytes that existed past the end", JournalUserFile, 140 + 256 * 4000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Close();
    ASSERT_EQ(MakeBbs(dir_ = tmp_ / ("bbs-" + std::to_string(&c - cases)), {"--users", "10", "--seed", "7"}), "");
    Open();
    RaiseLevels(2);
    const uint32_t id = LastEntry().Id + 1;
    // An entry cut short whose one image is impossible.
    std::string begin(reinterpret_cast<const char*>(&id), 4);
    begin += std::string("\xEA\x07\x06\x01\x0C\x00\x00", 7) + char(6) + "Delete";
    JournalClose();
    AppendFrame(Journal(), 2 - 1, begin);
    AppendFrame(Journal(), 2, ImagePayload(id, c.File, c.Position, std::string(256, 'b'), std::string(256, 'a')));
    const std::string before = Files();
    const auto entries = ReadJournal(Journal());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].Damaged, c.DamagedOnReading);
    if (c.DamagedOnReading) {
      EXPECT_EQ(LastInterrupted(entries), nullptr) << "never offered, so the question does not return";
      EXPECT_EQ(LastUndoable(entries)->Id, entries[0].Id);
    } else {
      ASSERT_NE(LastInterrupted(entries), nullptr);
    }
    JournalOpen(Journal());
    const UndoResult r = RollBackEntry(entries[1]);
    EXPECT_TRUE(r.Damaged);
    EXPECT_EQ(r.Restored, 0);
    EXPECT_EQ(Files(), before) << "nothing written";
  }
}

// The question names the command and the accounts it changed, as many as
// fit, and never runs past its width.
TEST_F(JournalTest, TheDescriptionOfAnEntryNamesItsAccountsAndFits) {
  std::vector<std::string> names;
  JournalCommandBegin("Delete");
  for (int i = 0; i < 6; ++i) {
    int32_t recNo = 0;
    const UserRecord u = Account(false, &recNo);
    names.push_back(u.Name.Str());
    ASSERT_TRUE(DeleteUser(u.Name.View()));
  }
  JournalCommandEnd();
  const JournalEntry e = LastEntry();
  const std::string all = DescribeEntry(e, 200);
  EXPECT_EQ(all.rfind("Delete of 6 accounts (", 0), 0u) << all;
  for (const std::string& n : names) EXPECT_NE(all.find(n), std::string::npos) << n;
  EXPECT_EQ(all.back(), ')');
  for (size_t width : {size_t(10), size_t(25), size_t(40), size_t(55)}) {
    const std::string d = DescribeEntry(e, width);
    EXPECT_LE(d.size(), width) << d;
    if (d.find('(') != std::string::npos) {
      EXPECT_NE(d.find(", ...)"), std::string::npos) << d;
    }
  }
  EXPECT_EQ(DescribeEntry(e, 22), "Delete of 6 accounts");
  EXPECT_EQ(DescribeEntry(e, 19), "Delete") << "a count is never cut";
  RaiseLevels(1);
  EXPECT_NE(DescribeEntry(LastEntry(), 80).find("Mass validation of 1 account ("), std::string::npos);
}

// An undo or roll-back of more than a few hundred records tells its progress
// record by record; a small one does not.
TEST_F(JournalTest, AnUndoOfManyRecordsReportsItsProgress) {
  struct Seen {
    int32_t Calls = 0, Last = 0, Total = 0;
    bool Ordered = true;
    static void Step(void* ctx, int32_t done, int32_t total) {
      auto* s = static_cast<Seen*>(ctx);
      s->Ordered = s->Ordered && done == s->Last + 1;
      ++s->Calls;
      s->Last = done;
      s->Total = total;
    }
  };
  Seen small;
  RaiseLevels(5);
  UndoEntry(LastEntry(), UndoProgress{&Seen::Step, &small});
  EXPECT_EQ(small.Calls, 0);

  Close();
  ASSERT_EQ(MakeBbs(dir_ = tmp_ / "big", {"--users", "400", "--seed", "7"}), "");
  Open();
  RaiseLevels(400);
  Seen big;
  UndoEntry(LastEntry(), UndoProgress{&Seen::Step, &big});
  EXPECT_EQ(big.Total, 400);
  EXPECT_EQ(big.Last, 400);
  EXPECT_TRUE(big.Ordered);
}

// Undo beside a node: whatever the node did to the account, its alias or
// the names since, no account is left naming a missing alias, no two share
// one, and no alias equals a name; what cannot go back is named.
TEST_F(JournalTest, UndoBesideANodeKeepsAccountsAndAliasesAgreeing) {
  struct Case {
    const char* What;
    bool Delete;            // else an alias change OLD -> "BRAND NEW HANDLE"
    int NodeDoes;           // 0 logs the account in, 1 takes the old alias as an alias, 2 as a name
    const char* Alias;      // the account's alias afterwards: "old", "new" or ""
    const char* Named;      // in the list of what was left
  } const cases[] = {
      {"alias change, account logged in since", false, 0, "new", "still holds the new one"},
      {"alias change, old alias taken as an alias", false, 1, "new", "is taken since"},
      {"alias change, old alias taken as a name", false, 2, "new", "is taken since"},
      {"delete, alias taken as an alias", true, 1, "", "put back without its alias"},
      {"delete, alias taken as a name", true, 2, "", "put back without its alias"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Close();
    ASSERT_EQ(MakeBbs(dir_ = tmp_ / ("b" + std::to_string(&c - cases)), {"--users", "20", "--aliases", "8", "--seed", "9"}), "");
    Open();
    int32_t recNo = 0;
    UserRecord u = Account(true, &recNo);
    const std::string name = u.Name.Str(), oldAlias = u.Alias.Str();
    if (c.Delete) {
      JournalCommandBegin("Delete");
      ASSERT_TRUE(DeleteUser(name));
      JournalCommandEnd();
    } else {
      JournalCommandBegin("Edit user");
      ASSERT_TRUE(LockFile(UserFile(), 0));
      ASSERT_TRUE(DeleteAlias(oldAlias));
      ASSERT_NE(AddAliasFor(name, "BRAND NEW HANDLE"), 0);
      u.Alias.Set("BRAND NEW HANDLE");
      WriteUser(u, recNo);
      UnlockFile(UserFile());
      JournalCommandEnd();
    }
    const JournalEntry e = LastEntry();
    // The node.
    if (c.NodeDoes == 0) {
      ReadUser(u, recNo);
      u.Calls = u.Calls + 1;
      WriteUser(u, recNo);
    } else {
      UserRecord n{};
      n.Name.Set(c.NodeDoes == 2 ? oldAlias : "NODE CALLER");
      if (c.NodeDoes == 1) n.Alias.Set(oldAlias);
      int32_t nodeRec = 0;
      AddUser(n, nodeRec);
      ASSERT_NE(nodeRec, 0);
      if (c.NodeDoes == 1) {
        ASSERT_NE(AddAliasFor("NODE CALLER", oldAlias), 0);
      }
    }
    ASSERT_EQ(CheckBbsIntegrity(dir_), "");

    const UndoResult r = UndoEntry(e);
    EXPECT_EQ(CheckBbsIntegrity(dir_), "");
    UserLookup found{};
    FindUser(name, FindByName, found);
    ASSERT_NE(found.UserRecNo, 0) << "the account is there";
    const std::string expected = std::string(c.Alias) == "old" ? oldAlias : std::string(c.Alias) == "new" ? "BRAND NEW HANDLE" : "";
    EXPECT_EQ(found.User.Alias.Str(), expected);
    std::string listed;
    for (const std::string& l : r.LeftAlone) listed += l + "\n";
    EXPECT_NE(listed.find(c.Named), std::string::npos) << listed;
    EXPECT_NE(listed.find(name), std::string::npos) << listed;
    if (c.NodeDoes == 1) {
      AliasRecord a{};
      int32_t aliasRec = 0;
      FindAlias(oldAlias, a, aliasRec);
      EXPECT_EQ(a.Name.Str(), "NODE CALLER") << "the node's alias is kept";
    }
  }
}

// A re-insert the tree refuses is counted and named, and the record it had
// taken off the free list goes back on it.
TEST_F(JournalTest, AReInsertTheTreeRefusesIsNamedAndLeaksNoRecord) {
  JournalCommandBegin("Delete");
  std::vector<std::string> names;
  for (int i = 0; i < 2; ++i) {
    const UserRecord u = Account(false);
    names.push_back(u.Name.Str());
    ASSERT_TRUE(DeleteUser(u.Name.View()));
  }
  JournalCommandEnd();
  UserFile().IndexDamage = "a test says so";
  const UndoResult r = UndoEntry(LastEntry());
  UserFile().IndexDamage.clear();
  EXPECT_EQ(r.Restored, 0);
  ASSERT_EQ(r.Failed.size(), 2u);
  for (size_t i = 0; i < 2; ++i) EXPECT_NE(r.Failed[i].find(names[i]), std::string::npos) << r.Failed[i];
  EXPECT_EQ(CheckBbsIntegrity(dir_), "") << "the freed records are still on the free list";
}

// A roll-back names only the records it really leaves alone: a node's log-in
// on top of a change the crash kept is named, one on top of a record the
// command's write never reached is not (nothing of the command is there).
TEST_F(JournalTest, TheRollBackNamesOnlyRecordsItReallyLeavesAlone) {
  for (const bool landed : {true, false}) {
    SCOPED_TRACE(landed ? "the write landed" : "the write never landed");
    Close();
    ASSERT_EQ(MakeBbs(dir_ = tmp_ / (landed ? "landed" : "not"), {"--users", "10", "--seed", "3"}), "");
    Open();
    const std::vector<uint8_t> users = ReadFileBytes(dir_ + "/USER.HS2");
    const std::vector<int32_t> changed = RaiseLevels(3);
    JournalClose();
    // The crash: the Complete frame is lost, and with it perhaps the last write.
    std::vector<uint8_t> j = ReadFileBytes(Journal());
    j.resize(j.size() - 17);
    WriteFileBytes(Journal(), j);
    const int32_t last = changed.back();
    if (!landed) {
      UserRecord u;
      ReadUser(u, last);
      std::memcpy(&u, users.data() + UserFile().DataOffset + size_t(last - 1) * 256, 256);
      WriteUser(u, last);
    }
    // The node: a caller logs in to that account.
    UserRecord u;
    ReadUser(u, last);
    u.Calls = u.Calls + 1;
    WriteUser(u, last);
    const uint32_t calls = u.Calls;
    JournalOpen(Journal());
    const UndoResult r = RollBackEntry(*LastInterrupted(ReadJournal(Journal())));
    EXPECT_EQ(r.Restored, 2);
    EXPECT_EQ(r.LeftAlone.size(), landed ? 1u : 0u);
    EXPECT_EQ(r.AlreadyBack, landed ? 0 : 1);
    ReadUser(u, last);
    EXPECT_EQ(uint32_t(u.Calls), calls) << "the log-in is kept";
  }
}

}  // namespace

namespace {

// The frames' checksum is the common CRC-32, whatever the lengths and
// alignment it is fed in.
TEST(JournalChecksum, IsTheCommonCrc32InAnyPieces) {
  EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
  std::string text;
  for (int k = 0; k < 1000; ++k) text.push_back(char(k * 37 + 11));
  const uint32_t whole = Crc32(text.data(), text.size());
  for (size_t cut : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(13), size_t(999)})
    EXPECT_EQ(Crc32(text.data() + cut, text.size() - cut, Crc32(text.data(), cut)), whole) << cut;
}

// A roll-back whose own journal fails part-way stops there, reports it, and
// the entry stays on offer; the next roll-back finishes it, finding what the
// first one put back as done.
TEST_F(JournalTest, ARollBackWhoseJournalFailsPartWayIsFinishedByTheNextOne) {
  std::vector<std::string> victims;
  for (int32_t n = 2; n <= UserSlotCount() && victims.size() < 4; ++n) {
    UserRecord u;
    ReadUser(u, n);
    if (u.Status == 0) victims.push_back(u.Name.Str());
  }
  const std::string userPath = dir_ + "/USER.HS2", aliasPath = dir_ + "/ALIAS.HS2";
  const auto userBefore = ReadFileBytes(userPath), aliasBefore = ReadFileBytes(aliasPath);
  JournalCommandBegin("Delete");
  for (const std::string& v : victims) ASSERT_TRUE(DeleteUser(v));
  JournalCommandEnd();
  JournalClose();
  std::vector<uint8_t> j = ReadFileBytes(Journal());
  j.resize(j.size() - 17);   // the Complete frame never reached the disk
  const auto userCut = ReadFileBytes(userPath), aliasCut = ReadFileBytes(aliasPath);
  for (const FaultFiles::Op op : {FaultFiles::kWrite, FaultFiles::kSync}) {
    SCOPED_TRACE(op == FaultFiles::kWrite ? "write" : "sync");
    Close();
    WriteFileBytes(Journal(), j);
    WriteFileBytes(userPath, userCut);
    WriteFileBytes(aliasPath, aliasCut);
    Open();
    FaultFiles faults(RealFiles());
    faults.OnlyFd(JournalFd(dir_ + "/VANT.JNL"));
    faults.Fail(op, 1, op == FaultFiles::kWrite ? FileError::NoSpace : FileError::DeviceError, true);
    InstallFiles(&faults);
    const UndoResult first = RollBackEntry(*LastInterrupted(ReadJournal(Journal())));
    InstallFiles(nullptr);
    EXPECT_TRUE(first.Stopped);
    Close();
    Open();
    const auto entries = ReadJournal(Journal());
    const JournalEntry* again = LastInterrupted(entries);
    ASSERT_NE(again, nullptr) << "still on offer";
    EXPECT_EQ(again->Name, "Delete");
    const UndoResult second = RollBackEntry(*again);
    EXPECT_FALSE(second.Stopped);
    EXPECT_TRUE(second.LeftAlone.empty());
    EXPECT_EQ(CheckBbsIntegrity(dir_), "");
    for (const std::string& v : victims) {
      UserLookup found{};
      FindUser(v, FindByName, found);
      EXPECT_NE(found.UserRecNo, 0) << v;
    }
  }
}

// Where the trees must be rebuilt and two records in use share a name (damage
// from before the command), the one the old tree reached stays in it, so the
// account can still be found, and the other is named: the roll-back never
// hides that, nor takes an account out of reach.
TEST_F(JournalTest, ARollBackThatRebuildsNamesRecordsSharingAKey) {
  int32_t recNo = 0;
  const UserRecord twin = Account(false, &recNo);
  const int32_t copyNo = UserSlotCount();   // a free record at the end
  UserRecord u;
  ReadUser(u, copyNo);
  ASSERT_EQ(u.Status, 255);
  std::vector<uint8_t> bytes = ReadFileBytes(dir_ + "/USER.HS2");
  const size_t from = size_t(UserFile().DataOffset) + size_t(recNo - 1) * 256;
  const size_t to = size_t(UserFile().DataOffset) + size_t(copyNo - 1) * 256;
  std::memcpy(bytes.data() + to, bytes.data() + from, 256);
  std::memset(bytes.data() + to, 0, 9);
  Close();
  WriteFileBytes(dir_ + "/USER.HS2", bytes);
  Open();
  RaiseLevels(2);
  JournalClose();
  std::vector<uint8_t> j = ReadFileBytes(Journal());
  j.resize(j.size() - 17);
  WriteFileBytes(Journal(), j);
  JournalOpen(Journal());
  const UndoResult r = RollBackEntry(*LastInterrupted(ReadJournal(Journal())));
  EXPECT_TRUE(r.TreesRebuilt);
  std::string failed;
  for (const std::string& f : r.Failed) failed += f + "\n";
  EXPECT_EQ(failed.find("record " + std::to_string(recNo) + ":"), std::string::npos) << failed;
  EXPECT_NE(failed.find("record " + std::to_string(copyNo) + ":"), std::string::npos) << failed;
  EXPECT_NE(failed.find(twin.Name.Str()), std::string::npos) << failed;
  UserLookup found{};
  FindUser(twin.Name.View(), FindByName, found);
  EXPECT_EQ(found.UserRecNo, recNo) << "still found where it was";
}

}  // namespace
