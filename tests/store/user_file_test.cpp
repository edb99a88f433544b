// The user and alias files through FindUser, AddUser, DeleteUser and the
// alias operations, on files built byte by byte and on mkbbs directories,
// each change checked by the independent integrity check.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/fake_clock.h"
#include "platform/ems.h"
#include "platform/files.h"
#include "raw_bbs.h"
#include "store/alias.h"
#include "store/block_store.h"
#include "store/config.h"
#include "store/record_file.h"
#include "store/tree.h"
#include "store/user.h"
#include "support/accounts.h"
#include "support/fault_files.h"
#include "support/integrity.h"
#include "support/lock_holder.h"

namespace {

class UserFileTest : public ::testing::Test {
 protected:
  void TearDown() override { Close(); }

  void Open(const std::string& dir) {
    SetHomeDir(dir + "/");
    ASSERT_TRUE(LoadConfig(LoadConfigRecord | LoadNodeFile)) << LoadProblem();
    ASSERT_TRUE(OpenUserFile(true)) << UserFileProblem();
  }
  static void Close() {
    CloseUserFile();
    CloseConfigFiles();
    SetHomeDir("");
    SetLockingEnabled(false);
  }
  static UserRecord NewUser(const std::string& name, const std::string& alias = "") {
    UserRecord u;
    std::memset(&u, 0, sizeof u);
    u.Name.Set(name);
    u.Alias.Set(alias);
    u.Calls = 7;
    return u;
  }
  std::string Bytes(const std::string& dir) {
    auto u = ReadFileBytes(dir + "/USER.HS2");
    auto a = ReadFileBytes(dir + "/ALIAS.HS2");
    return std::string(u.begin(), u.end()) + "|" + std::string(a.begin(), a.end());
  }
  TempDir tmp_;
};

// Names and aliases of the hand-made fixture, in insertion order.
void HandMade(const std::string& dir, bool withGhost) {
  raw::TreeFile users = raw::UserTree();
  users.Insert("MARY JONES", "");              // 1
  users.Insert("BOB SMITH", "BOBBY");          // 2
  users.Insert("ZED ZULU", "");                // 3
  users.Insert("ALICE", "");                   // 4
  users.Insert("CARL", "CJ");                  // 5
  users.Insert("NANCY", "");                   // 6
  users.Insert("ABCDEFGHIJKLMNOPQRSTUVWXY", "");  // 7, a name of 25 characters
  users.AddFree(2);                            // 8 -> 9 -> 0: records 8, 9; head 9
  raw::TreeFile aliases = raw::AliasTree();
  aliases.Insert("BOB SMITH", "BOBBY");        // 1
  aliases.Insert("CARL", "CJ");                // 2
  if (withGhost) aliases.Insert("", "GHOST");  // 3, an alias record without a name
  raw::WriteBbs(dir, users, aliases);
}

TEST_F(UserFileTest, FindsAccountsInFilesBuiltFromTheLayout) {
  HandMade(tmp_.Path(), true);
  Open(tmp_.Path());
  EXPECT_EQ(UserCount(), 7);
  EXPECT_EQ(UserSlotCount(), 9);
  struct Case {
    const char* text;
    uint8_t mode;
    uint8_t how;
    int32_t userRec, aliasRec;
    const char* matched;
  } cases[] = {
      {"MARY JONES", 0, FoundName, 1, 0, "MARY JONES"},
      {"mary jones", 0, NotFound, 0, 0, ""},          // no case folding
      {"BOBBY", 0, NotFound, 0, 0, ""},               // names only
      {"BOBBY", 1, FoundAlias, 0, 1, "BOBBY"},        // mode 1 loads no account
      {"BOBBY", 2, FoundAlias, 2, 1, "BOBBY"},
      {"BOB SMITH", 2, FoundName, 2, 1, "BOB SMITH"}, // and its alias record
      {"BOB SMITH", 1, NotFound, 0, 0, ""},
      {"GHOST", 2, FoundAlias, 0, 3, "GHOST"},        // alias record with no name
      {"NOBODY", 2, NotFound, 0, 0, ""},
      {"CARL", 3, NotFound, 0, 0, ""},
      {"ABCDEFGHIJKLMNOPQRSTUVWXY12345", 0, FoundName, 7, 0, "ABCDEFGHIJKLMNOPQRSTUVWXY"},
      {"ALIC", 0, NotFound, 0, 0, ""},
      {"ALICEX", 0, NotFound, 0, 0, ""},
  };
  for (const Case& c : cases) {
    UserLookup r;
    FindUser(c.text, c.mode, r);
    EXPECT_EQ(r.How, c.how) << c.text << " mode " << int(c.mode);
    EXPECT_EQ(r.UserRecNo, c.userRec) << c.text << " mode " << int(c.mode);
    EXPECT_EQ(r.AliasRecNo, c.aliasRec) << c.text << " mode " << int(c.mode);
    if (c.how != NotFound) {
      EXPECT_EQ(r.Matched().Str(), c.matched) << c.text;
    }
    if (c.userRec != 0) {
      EXPECT_EQ(r.User.Status, 0);
      EXPECT_FALSE(r.User.Name.Empty());
    }
  }
}

// Every field of an account, and the default zone of the header block,
// planted at the offsets of the documented layout with values whose bytes
// all differ, read back through the user file. A field at a wrong offset, of
// a wrong width or in the wrong byte order reads another value.
TEST_F(UserFileTest, EveryFieldIsReadFromItsDocumentedOffset) {
  raw::TreeFile users = raw::UserTree();
  const int32_t k = users.Insert("FIELD TEST", "FT");
  std::vector<uint8_t>& r = users.recs[k - 1];
  using Get = int64_t (*)(const UserRecord&);
  struct Field {
    const char* name;
    size_t offset, width;
    int64_t value;
    Get get;
  } fields[] = {
      {"PasswordHash", 69, 3, 0x0A0B0C, [](const UserRecord& u) -> int64_t {
         return u.PasswordHash[0] | u.PasswordHash[1] << 8 | u.PasswordHash[2] << 16; }},
      {"NameChecksum", 72, 2, 0x1234, [](const UserRecord& u) -> int64_t { return uint16_t{u.NameChecksum}; }},
      {"FirstCall", 74, 3, 0x03047E, [](const UserRecord& u) -> int64_t {
         return u.FirstCall.Year | u.FirstCall.Month << 8 | u.FirstCall.Day << 16; }},
      {"LastCall", 77, 3, 0x1C0C5F, [](const UserRecord& u) -> int64_t {
         return u.LastCall.Year | u.LastCall.Month << 8 | u.LastCall.Day << 16; }},
      {"Calls", 82, 4, 0x11223344, [](const UserRecord& u) -> int64_t { return int32_t{u.Calls}; }},
      {"PrefAttrib", 136, 4, 0x01020304, [](const UserRecord& u) -> int64_t {
         int64_t v = 0;
         for (int i = 3; i >= 0; --i) v = v << 8 | u.PrefAttrib.Bits[i];
         return v; }},
      {"SubboardPrompts", 140, 1, 0x21, [](const UserRecord& u) -> int64_t { return u.SubboardPrompts; }},
      {"MailPrompts", 141, 1, 0x22, [](const UserRecord& u) -> int64_t { return u.MailPrompts; }},
      {"NetAddressSet", 186, 1, 0x23, [](const UserRecord& u) -> int64_t { return u.NetAddressSet; }},
      {"InternalProtocol", 187, 1, 0x24, [](const UserRecord& u) -> int64_t { return u.InternalProtocol; }},
      {"DefaultProtocol", 197, 1, 0x25, [](const UserRecord& u) -> int64_t { return u.DefaultProtocol; }},
      {"MailLogging", 198, 1, 0x26, [](const UserRecord& u) -> int64_t { return u.MailLogging; }},
      {"ScreenLength", 199, 1, 0x27, [](const UserRecord& u) -> int64_t { return u.ScreenLength; }},
      {"HelpLevel", 200, 1, 0x28, [](const UserRecord& u) -> int64_t { return u.HelpLevel; }},
      {"AnsiMode", 201, 1, 0x29, [](const UserRecord& u) -> int64_t { return u.AnsiMode; }},
      {"SecurityAttrib", 202, 4, 0x05060708, [](const UserRecord& u) -> int64_t {
         int64_t v = 0;
         for (int i = 3; i >= 0; --i) v = v << 8 | u.SecurityAttrib.Bits[i];
         return v; }},
      {"AccessLevel", 206, 2, 0x0102, [](const UserRecord& u) -> int64_t { return int16_t{u.AccessLevel}; }},
      {"FileLevel", 208, 2, 0x0304, [](const UserRecord& u) -> int64_t { return int16_t{u.FileLevel}; }},
      {"Ratio", 210, 1, 0x2A, [](const UserRecord& u) -> int64_t { return u.Ratio; }},
      {"DailyLimit", 211, 2, 0x0506, [](const UserRecord& u) -> int64_t { return int16_t{u.DailyLimit}; }},
      {"SessionLimit", 213, 2, 0x0708, [](const UserRecord& u) -> int64_t { return int16_t{u.SessionLimit}; }},
      {"Expiration", 215, 3, 0x0F0282, [](const UserRecord& u) -> int64_t {
         return u.Expiration.Year | u.Expiration.Month << 8 | u.Expiration.Day << 16; }},
      {"TimeLeft", 218, 2, 0x090A, [](const UserRecord& u) -> int64_t { return int16_t{u.TimeLeft}; }},
      {"Uploads", 220, 4, 0x0B0C0D0E, [](const UserRecord& u) -> int64_t { return int32_t{u.Uploads}; }},
      {"RipMenus", 224, 1, 0x2B, [](const UserRecord& u) -> int64_t { return u.RipMenus; }},
      {"Downloads", 228, 4, 0x1F2F3F4F, [](const UserRecord& u) -> int64_t { return int32_t{u.Downloads}; }},
      {"FileListFormat", 236, 1, 0x2C, [](const UserRecord& u) -> int64_t { return u.FileListFormat; }},
      {"MsgPause", 237, 1, 0x2D, [](const UserRecord& u) -> int64_t { return u.MsgPause; }},
      {"QwkProtocol", 238, 1, 0x2E, [](const UserRecord& u) -> int64_t { return u.QwkProtocol; }},
      {"PacketNumber", 240, 1, 0x2F, [](const UserRecord& u) -> int64_t { return u.PacketNumber; }},
      {"QwkNumbering", 241, 1, 0x30, [](const UserRecord& u) -> int64_t { return u.QwkNumbering; }},
      {"QwkIndexes", 242, 1, 0x31, [](const UserRecord& u) -> int64_t { return u.QwkIndexes; }},
      {"QwkOwnMessages", 243, 1, 0x32, [](const UserRecord& u) -> int64_t { return u.QwkOwnMessages; }},
      {"QwkMarkNew", 244, 1, 0x33, [](const UserRecord& u) -> int64_t { return u.QwkMarkNew; }},
      {"QwkNewFiles", 245, 1, 0x34, [](const UserRecord& u) -> int64_t { return u.QwkNewFiles; }},
      {"RipFont", 246, 1, 0x35, [](const UserRecord& u) -> int64_t { return u.RipFont; }},
  };
  for (const Field& f : fields)
    for (size_t i = 0; i < f.width; ++i) r[f.offset + i] = static_cast<uint8_t>(f.value >> (8 * i));
  struct Text {
    const char* name;
    size_t offset;
    std::string value;
    std::string (*get)(const UserRecord&);
  } texts[] = {
      {"Location", 86, "RENO, NV", [](const UserRecord& u) { return u.Location.Str(); }},
      {"SystemType", 107, "AMIGA 500", [](const UserRecord& u) { return u.SystemType.Str(); }},
      {"Phone", 123, "775-555-0100", [](const UserRecord& u) { return u.Phone.Str(); }},
      {"NetAddress", 145, "1:234/56.7", [](const UserRecord& u) { return u.NetAddress.Str(); }},
      {"DefaultSubboard", 188, "GENERAL", [](const UserRecord& u) { return u.DefaultSubboard.Str(); }},
      {"Language", 247, "ENGLISH", [](const UserRecord& u) { return u.Language.Str(); }},
  };
  for (const Text& t : texts) raw::PutStr(r, t.offset, t.value);
  std::vector<uint8_t> file = users.Bytes();
  raw::Put16(file, 12 + 16, 0x0102);  // the default zone of the header block
  raw::WriteBbs(tmp_.Path(), users, raw::AliasTree());
  WriteFileBytes(tmp_.Path() + "/USER.HS2", file);
  Open(tmp_.Path());

  UserLookup found;
  FindUser("FIELD TEST", FindByName, found);
  ASSERT_EQ(found.UserRecNo, k);
  EXPECT_EQ(found.User.Alias.Str(), "FT");
  for (const Field& f : fields) EXPECT_EQ(f.get(found.User), f.value) << f.name;
  for (const Text& t : texts) EXPECT_EQ(t.get(found.User), t.value) << t.name;
  EXPECT_EQ(int16_t{UserHeader().DefaultZone}, 0x0102);
  AccessProfile p = GetAccessProfile(found.User);
  EXPECT_EQ(int16_t{p.DailyLimit}, 0x0506);
  EXPECT_EQ(p.Expiration.Day, 0x0F);
}

TEST_F(UserFileTest, AddUserTakesTheFreeListThenGrowsTheFile) {
  HandMade(tmp_.Path(), false);
  Open(tmp_.Path());
  int32_t got[3];
  const char* names[3] = {"OSCAR", "ANDY", "PETE"};
  for (int i = 0; i < 3; ++i) {
    UserRecord u = NewUser(names[i]);
    AddUser(u, got[i]);
  }
  EXPECT_EQ(got[0], 9);   // the free-list head
  EXPECT_EQ(got[1], 8);
  EXPECT_EQ(got[2], 10);  // the file grew by 16 records
  BbsCounts counts;
  EXPECT_EQ(CheckBbsIntegrity(tmp_.Path(), &counts), "");
  EXPECT_EQ(counts.Accounts, 10);
  EXPECT_EQ(counts.UserSlots, 25);
  UserLookup r;
  FindUser("PETE", FindByName, r);
  EXPECT_EQ(r.UserRecNo, 10);
  EXPECT_EQ(int32_t{r.User.Calls}, 7);
}

// A file five slots short of the limit, planted directly (a balanced tree of
// 65530 accounts): the growth stops at 65535 slots, the five fit, and the
// next account is refused with the file as it is.
TEST_F(UserFileTest, AddUserFillsTheFileToTheSlotLimitAndThenRefuses) {
  constexpr int32_t planted = kMaxRecordSlots - 5;
  raw::TreeFile users = raw::UserTree();
  std::vector<std::string> names(static_cast<size_t>(planted));
  for (int32_t i = 0; i < planted; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "USER %05d", i);
    names[static_cast<size_t>(i)] = name;
  }
  // Middles first, so that the tree stays 16 levels deep.
  std::vector<std::pair<int32_t, int32_t>> ranges{{0, planted - 1}};
  while (!ranges.empty()) {
    auto [lo, hi] = ranges.back();
    ranges.pop_back();
    if (lo > hi) continue;
    const int32_t mid = lo + (hi - lo) / 2;
    users.Insert(names[static_cast<size_t>(mid)], "");
    ranges.push_back({lo, mid - 1});
    ranges.push_back({mid + 1, hi});
  }
  raw::WriteBbs(tmp_.Path(), users, raw::AliasTree());
  Open(tmp_.Path());
  ASSERT_EQ(UserSlotCount(), planted);
  for (int i = 0; i < 5; ++i) {
    UserRecord u = NewUser("ZZ NEW " + std::to_string(i));
    int32_t recNo = 0;
    AddUser(u, recNo);
    EXPECT_EQ(recNo, planted + 1 + i);
  }
  EXPECT_EQ(UserSlotCount(), kMaxRecordSlots);
  const auto full = ReadFileBytes(tmp_ / "USER.HS2");
  UserRecord extra = NewUser("ZZ ONE TOO MANY");
  int32_t recNo = -1;
  AddUser(extra, recNo);
  EXPECT_EQ(recNo, 0);
  Close();
  EXPECT_EQ(ReadFileBytes(tmp_ / "USER.HS2"), full);
  BbsCounts counts;
  EXPECT_EQ(CheckBbsIntegrity(tmp_.Path(), &counts), "");
  EXPECT_EQ(counts.Accounts, kMaxRecordSlots);
  EXPECT_EQ(counts.UserSlots, kMaxRecordSlots);
  EXPECT_EQ(counts.UserFree, 0);
}

TEST_F(UserFileTest, DeleteUnlinksEveryShapeAndFreesThatRecord) {
  // Insertion order fixes the shape:         M
  //                                   F             T
  //                               B       H       R     W
  //                             A   C   G   K   P   S
  //                                  D     J L
  const std::vector<std::string> order = {"M", "F", "T", "B", "H", "R", "W", "A",
                                          "C", "G", "K", "P", "S", "J", "L", "D"};
  struct Case {
    const char* name;
    const char* newRoot;  // "" = the root stays M
  } cases[] = {
      {"A", ""}, {"W", ""},  // leaves
      {"C", ""},             // one child
      {"R", ""},             // left child without a right child takes its place
      {"H", ""}, {"B", ""}, {"K", ""}, {"T", ""}, {"F", ""},
      {"M", "L"},            // the root: its predecessor becomes the root
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    raw::TreeFile users = raw::UserTree();
    std::map<std::string, int32_t> recOf;
    for (const std::string& n : order) recOf[n] = users.Insert(n, "");
    // Bytes the tree engine does not own must come through untouched.
    for (size_t r = 0; r < users.recs.size(); ++r) {
      for (size_t i = 9; i < 17; ++i) users.recs[r][i] = static_cast<uint8_t>(r * 31 + i);
      for (size_t i = 69; i < 256; ++i) users.recs[r][i] = static_cast<uint8_t>(r * 7 + i);
    }
    raw::WriteBbs(dir.Path(), users, raw::AliasTree());
    const auto original = ReadFileBytes(dir / "USER.HS2");
    Open(dir.Path());
    ASSERT_TRUE(DeleteUser(c.name));
    int32_t root = UserTreeRoot();
    Close();

    BbsCounts counts;
    EXPECT_EQ(CheckBbsIntegrity(dir.Path(), &counts), "");
    std::vector<std::string> expected;
    for (const auto& [n, r] : recOf)
      if (n != c.name) expected.push_back(n);
    EXPECT_EQ(counts.Names, expected);
    EXPECT_EQ(counts.UserFree, 1);
    auto bytes = ReadFileBytes(dir / "USER.HS2");
    const int32_t freed = recOf[c.name];
    EXPECT_EQ(raw::Get32(bytes, 8), freed);               // FreeHead
    EXPECT_EQ(bytes[140 + (freed - 1) * 256], 255);       // the free mark
    EXPECT_EQ(root, recOf[*c.newRoot ? c.newRoot : "M"]);
    for (int32_t r = 1; r <= static_cast<int32_t>(order.size()); ++r) {
      size_t at = 140 + static_cast<size_t>(r - 1) * 256;
      size_t from = r == freed ? 6 : 9;  // a freed record keeps all but its head
      EXPECT_TRUE(std::equal(original.begin() + static_cast<long>(at + from), original.begin() + static_cast<long>(at + 256),
                             bytes.begin() + static_cast<long>(at + from)))
          << "record " << r;
    }
  }
}

TEST_F(UserFileTest, DeleteUserResults) {
  raw::TreeFile users = raw::UserTree();
  users.Insert("MARY", "");
  users.Insert("BOB", "BOBBY");
  users.Insert("CARL", "CJ");   // no alias record for CJ
  users.Insert("DAN", "DD");    // the DD record belongs to EVE
  users.Insert("EVE", "DD");
  raw::TreeFile aliases = raw::AliasTree();
  aliases.Insert("BOB", "BOBBY");
  aliases.Insert("EVE", "DD");
  raw::WriteBbs(tmp_.Path(), users, aliases);
  Open(tmp_.Path());

  std::string before = Bytes(tmp_.Path());
  EXPECT_FALSE(DeleteUser("NOBODY"));
  EXPECT_FALSE(DeleteUser("mary"));
  EXPECT_EQ(Bytes(tmp_.Path()), before) << "a failed delete changed a file";

  EXPECT_TRUE(DeleteUser("BOB"));
  AliasRecord a;
  int32_t aliasNo;
  FindAlias("BOBBY", a, aliasNo);
  EXPECT_EQ(aliasNo, 0);

  // The account goes even though its alias has no record.
  EXPECT_TRUE(DeleteUser("CARL"));
  UserLookup r;
  FindUser("CARL", FindByName, r);
  EXPECT_EQ(r.UserRecNo, 0);

  // DAN's alias record is EVE's: it stays.
  EXPECT_TRUE(DeleteUser("DAN"));
  FindAlias("DD", a, aliasNo);
  EXPECT_NE(aliasNo, 0);
  EXPECT_EQ(a.Name.Str(), "EVE");
  Close();
  BbsCounts counts;
  EXPECT_EQ(CheckBbsIntegrity(tmp_.Path(), &counts), "");
  EXPECT_EQ(counts.Names, (std::vector<std::string>{"EVE", "MARY"}));
}

// The alias file's lock is refused (another node holds it): an account with
// an alias stays, with its alias, a new account is not added, and neither
// file changes; deleting an account without an alias needs only the user
// file's lock.
TEST_F(UserFileTest, RefusedAliasLockLeavesBothFilesAsTheyWere) {
  HandMade(tmp_.Path(), false);
  Open(tmp_.Path());
  SetLockingEnabled(true);
  const std::string before = Bytes(tmp_.Path());
  FaultFiles faults(RealFiles());
  faults.OnlyFd(AliasFile().Fd);
  faults.Fail(FaultFiles::kLock, 1, FileError::Locked, true);
  FakeClock clock;
  InstallClock(&clock);
  InstallFiles(&faults);
  ::testing::internal::CaptureStdout();
  const bool deleted = DeleteUser("BOB SMITH");
  std::string out = ::testing::internal::GetCapturedStdout();
  InstallFiles(nullptr);
  EXPECT_FALSE(deleted);
  EXPECT_EQ(faults.Calls(FaultFiles::kLock), 1 + kLockRetries);
  EXPECT_EQ(out, "LOCK Error 33 on file " + AliasFile().Path + "\n");
  EXPECT_EQ(Bytes(tmp_.Path()), before);
  UserLookup r;
  FindUser("BOBBY", FindByNameThenAlias, r);
  EXPECT_EQ(r.UserRecNo, 2);

  // A registration needs the alias file's lock as well: nothing is added.
  InstallFiles(&faults);
  ::testing::internal::CaptureStdout();
  UserRecord u = NewUser("NEWBIE");
  int32_t recNo = -1;
  EXPECT_EQ(AddAccount(u, recNo), AddAccountResult::LockRefused);
  out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(recNo, 0);
  EXPECT_EQ(out, "LOCK Error 33 on file " + AliasFile().Path + "\n");
  EXPECT_EQ(Bytes(tmp_.Path()), before);

  EXPECT_TRUE(DeleteUser("MARY JONES"));
  InstallFiles(nullptr);
  InstallClock(nullptr);
  Close();
  EXPECT_EQ(CheckBbsIntegrity(tmp_.Path()), "");
}

// A damaged count of 0 or below never turns negative, however many
// accounts go; the tree itself is changed as always. (A count above the
// slots is refused at open: the file was cut short.)
TEST_F(UserFileTest, ADamagedCountNeverTurnsNegative) {
  for (const int32_t count : {0, -5, INT32_MIN}) {
    SCOPED_TRACE(count);
    TempDir dir;
    raw::TreeFile users = raw::UserTree();
    users.Insert("MARY", "");
    users.count = count;
    raw::WriteBbs(dir.Path(), users, raw::AliasTree());
    Open(dir.Path());
    UserRecord u = NewUser("ZOE");
    int32_t recNo = 0;
    AddUser(u, recNo);
    EXPECT_NE(recNo, 0);
    EXPECT_EQ(UserCount(), count == 0 ? 1 : 0);
    EXPECT_TRUE(DeleteUser("ZOE"));
    EXPECT_TRUE(DeleteUser("MARY"));
    EXPECT_EQ(UserCount(), 0);
    Close();
  }
}

TEST_F(UserFileTest, RefusedAddsChangeNothing) {
  HandMade(tmp_.Path(), false);
  Open(tmp_.Path());
  const std::string before = Bytes(tmp_.Path());
  int32_t recNo = -1;

  UserRecord u = NewUser("BOBBY");  // an alias already
  AddUser(u, recNo);
  EXPECT_EQ(recNo, 0);

  u = NewUser("MARY JONES");        // an account already: u becomes that one
  u.Calls = 99;
  AddUser(u, recNo);
  EXPECT_EQ(recNo, 0);
  EXPECT_EQ(int32_t{u.Calls}, 0);

  AliasRecord a;
  std::memset(&a, 0, sizeof a);
  a.Name.Set("ZED ZULU");
  a.Alias.Set("NANCY");             // an account's name
  AddAlias(a, recNo);
  EXPECT_EQ(recNo, 0);

  a.Alias.Set("CJ");                // an alias already: a becomes that record
  AddAlias(a, recNo);
  EXPECT_EQ(recNo, 0);
  EXPECT_EQ(a.Name.Str(), "CARL");

  EXPECT_FALSE(DeleteAlias("NOPE"));
  EXPECT_EQ(Bytes(tmp_.Path()), before);
}

// A registration: the account and its alias go in together, and every
// refusal leaves both files byte for byte as they were.
TEST_F(UserFileTest, AddAccountAddsTheAccountWithItsAliasOrNothing) {
  HandMade(tmp_.Path(), false);
  Open(tmp_.Path());
  struct Case {
    const char* name;
    const char* alias;
    AddAccountResult result;
  } refused[] = {
      {"MARY JONES", "", AddAccountResult::NameTaken},   // an account's name
      {"BOBBY", "", AddAccountResult::NameTaken},        // an alias
      {"NEWBIE", "CARL", AddAccountResult::AliasTaken},  // alias = an account's name
      {"NEWBIE", "CJ", AddAccountResult::AliasTaken},    // alias = an alias
      {"NEWBIE", "NEWBIE", AddAccountResult::AliasTaken},  // alias = its own name
  };
  const std::string before = Bytes(tmp_.Path());
  for (const Case& c : refused) {
    UserRecord u = NewUser(c.name, c.alias);
    int32_t recNo = -1;
    EXPECT_EQ(AddAccount(u, recNo), c.result) << c.name << "/" << c.alias;
    EXPECT_EQ(recNo, 0);
    EXPECT_EQ(Bytes(tmp_.Path()), before) << c.name << "/" << c.alias;
  }

  UserRecord u = NewUser("NEWBIE", "NEWB");
  int32_t recNo = 0;
  EXPECT_EQ(AddAccount(u, recNo), AddAccountResult::Added);
  EXPECT_EQ(recNo, 9);  // the free-list head
  UserRecord plain = NewUser("QUIET");
  int32_t plainNo = 0;
  EXPECT_EQ(AddAccount(plain, plainNo), AddAccountResult::Added);
  EXPECT_EQ(plainNo, 8);
  UserLookup r;
  FindUser("NEWB", FindByNameThenAlias, r);
  EXPECT_EQ(r.How, FoundAlias);
  EXPECT_EQ(r.UserRecNo, 9);
  EXPECT_EQ(int32_t{r.User.Calls}, 7);
  // The alias record holds the two names and zeros.
  AliasRecord expect;
  std::memset(&expect, 0, sizeof expect);
  expect.Name.SetClean("NEWBIE");
  expect.Alias.SetClean("NEWB");
  EXPECT_EQ(std::memcmp(&r.AliasRec, &expect, sizeof expect), 0);
  Close();
  BbsCounts counts;
  EXPECT_EQ(CheckBbsIntegrity(tmp_.Path(), &counts), "");
  EXPECT_EQ(counts.Accounts, 9);
  EXPECT_EQ(counts.AliasNames, (std::vector<std::string>{"BOBBY", "CJ", "NEWB"}));
}

// The alias file is full (65535 slots, none free): the alias cannot go in,
// so the account that was already in the tree is taken out again.
TEST_F(UserFileTest, AddAccountTakesTheAccountBackWhenItsAliasCannotBeAdded) {
  HandMade(tmp_.Path(), false);
  const std::string aliasPath = tmp_.Path() + "/ALIAS.HS2";
  ASSERT_EQ(::truncate(aliasPath.c_str(), AliasDataOffset + int64_t{kMaxRecordSlots} * 256), 0);
  const std::vector<uint8_t> usersBefore = ReadFileBytes(tmp_.Path() + "/USER.HS2");
  const std::vector<uint8_t> aliasesBefore = ReadFileBytes(aliasPath);
  Open(tmp_.Path());
  UserRecord u = NewUser("NEWBIE", "NEWB");
  int32_t recNo = -1;
  EXPECT_EQ(AddAccount(u, recNo), AddAccountResult::AliasNotAdded);
  EXPECT_EQ(recNo, 0);
  UserLookup r;
  FindUser("NEWBIE", FindByNameThenAlias, r);
  EXPECT_EQ(r.How, NotFound);
  // A second account goes to the same record: it is the free-list head again.
  UserRecord other = NewUser("OTHER");
  int32_t otherNo = 0;
  EXPECT_EQ(AddAccount(other, otherNo), AddAccountResult::Added);
  EXPECT_EQ(otherNo, 9);
  EXPECT_TRUE(DeleteUser("OTHER"));
  Close();
  const std::vector<uint8_t> usersAfter = ReadFileBytes(tmp_.Path() + "/USER.HS2");
  // Headers, tree links and free list as before; only the freed record's
  // bytes past its free-list link may differ.
  ASSERT_EQ(usersAfter.size(), usersBefore.size());
  const size_t freed = 140 + 8 * 256;  // record 9
  EXPECT_TRUE(std::equal(usersBefore.begin(), usersBefore.begin() + freed + 6, usersAfter.begin()));
  EXPECT_EQ(ReadFileBytes(aliasPath), aliasesBefore);
  int32_t slots = 0, freeCount = 0;
  std::vector<std::string> names;
  EXPECT_EQ(CheckTreeFile(tmp_.Path() + "/USER.HS2", 17, 140, &names, &slots, &freeCount), "");
  EXPECT_EQ(names.size(), 7u);
  EXPECT_EQ(freeCount, 2);
}

TEST_F(UserFileTest, RandomAddsAndDeletesKeepBothFilesConsistent) {
  const std::string dir = tmp_ / "bbs";
  ASSERT_EQ(MakeBbs(dir, {"--users", "60", "--aliases", "20", "--seed", "7"}), "");
  BbsCounts start;
  ASSERT_EQ(CheckBbsIntegrity(dir, &start), "");
  std::set<std::string> model(start.Names.begin(), start.Names.end());
  Open(dir);
  std::mt19937 rng(42);
  for (int op = 0; op < 400; ++op) {
    if (rng() % 2 == 0 || model.empty()) {
      std::string name = "USER " + std::to_string(rng() % 500);
      std::string alias = rng() % 3 == 0 ? "HANDLE" + std::to_string(rng() % 500) : "";
      AliasRecord probe;
      int32_t taken = 0;
      if (!alias.empty()) FindAlias(alias, probe, taken);
      if (taken != 0) alias.clear();
      UserRecord u = NewUser(name, alias);
      int32_t recNo;
      AddUser(u, recNo);
      EXPECT_EQ(recNo != 0, model.count(name) == 0) << name;
      if (recNo == 0) continue;
      model.insert(name);
      if (!alias.empty()) {
        const int32_t aliasNo = AddAliasFor(name, alias);
        ASSERT_NE(aliasNo, 0) << alias;
      }
    } else {
      auto it = model.begin();
      std::advance(it, static_cast<long>(rng() % model.size()));
      std::string name = *it;
      EXPECT_TRUE(DeleteUser(name)) << name;
      model.erase(it);
    }
  }
  Close();
  BbsCounts end;
  EXPECT_EQ(CheckBbsIntegrity(dir, &end), "");
  EXPECT_EQ(end.Names, std::vector<std::string>(model.begin(), model.end()));
}

// A bulk addition inside one lock whose cache holds the whole file (what
// mkbbs does) walks the tree through the cache: a tree record is read from
// the file once, not once per walk; the reads left are the header and the
// free head of each new record. The files come out byte for byte as without
// the cache.
TEST_F(UserFileTest, BulkAddsInsideOneCachedLockReadEachTreeRecordOnce) {
  const std::string plain = tmp_ / "plain", cached = tmp_ / "cached";
  ASSERT_EQ(MakeBbs(plain, {"--users", "300", "--aliases", "0", "--seed", "3"}), "");
  ASSERT_EQ(MakeBbs(cached, {"--users", "300", "--aliases", "0", "--seed", "3"}), "");
  EmsInit(64);
  int64_t reads[2] = {0, 0};
  for (int withCache = 0; withCache < 2; ++withCache) {
    Open(withCache ? cached : plain);
    FaultFiles counting(RealFiles());
    counting.OnlyFd(UserFile().Fd);
    InstallFiles(&counting);
    ASSERT_TRUE(LockFile(UserFile(), withCache ? 2000 : 0));
    for (int i = 0; i < 600; ++i) {
      UserRecord u = NewUser("BULK " + std::to_string((i * 7919) % 100003));
      int32_t recNo;
      AddUser(u, recNo);
      ASSERT_NE(recNo, 0) << i;
    }
    UnlockFile(UserFile());
    InstallFiles(nullptr);
    reads[withCache] = counting.Calls(FaultFiles::kRead);
    Close();
  }
  ShutBlockStore();
  EmsInit(0);
  const int32_t slots = 300 + 600 + 16;
  EXPECT_LE(reads[1], 2 * 600 + slots / 8 + 16) << "without the cache: " << reads[0];
  EXPECT_GT(reads[0], 8 * 600);  // every walk reads its path again
  EXPECT_EQ(CheckBbsIntegrity(cached), "");
  EXPECT_TRUE(ReadFileBytes(cached + "/USER.HS2") == ReadFileBytes(plain + "/USER.HS2"));
}

TEST_F(UserFileTest, MissingAliasFileIsCreatedWithSixteenFreeRecords) {
  const std::string dir = tmp_ / "bbs";
  ASSERT_EQ(MakeBbs(dir, {"--users", "5", "--aliases", "0"}), "");
  ASSERT_EQ(::unlink((dir + "/ALIAS.HS2").c_str()), 0);
  Open(dir);
  Close();
  auto b = ReadFileBytes(dir + "/ALIAS.HS2");
  ASSERT_EQ(b.size(), 4364u);
  EXPECT_EQ(b[0] | b[1] << 8, 10);
  EXPECT_EQ(b[2] | b[3] << 8, 256);
  EXPECT_EQ(raw::Get32(b, 4), 268);
  EXPECT_EQ(raw::Get32(b, 8), 1);
  for (int k = 1; k <= 16; ++k) {
    size_t at = 268 + static_cast<size_t>(k - 1) * 256;
    EXPECT_EQ(b[at], 255);
    EXPECT_EQ(raw::Get32(b, at + 2), k == 16 ? 0 : k + 1);
    EXPECT_TRUE(std::all_of(b.begin() + at + 6, b.begin() + at + 256, [](uint8_t x) { return x == 0; }));
  }
  EXPECT_EQ(CheckBbsIntegrity(dir), "");
}

// The alias file made at start-up belongs to whoever owns the user file,
// with its permission bits, so that the nodes can open it as they open the
// user file whoever ran this program (owner and group only when this
// process may give a file away).
TEST_F(UserFileTest, AMadeAliasFileTakesTheUserFilesOwnerAndMode) {
  const std::string dir = tmp_ / "bbs";
  ASSERT_EQ(MakeBbs(dir, {"--users", "5", "--aliases", "0"}), "");
  ASSERT_EQ(::unlink((dir + "/ALIAS.HS2").c_str()), 0);
  const std::string user = dir + "/USER.HS2";
  ASSERT_EQ(::chmod(user.c_str(), 0660), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(user.c_str(), 1234, 2345), 0);
  }
  Open(dir);
  Close();
  struct stat st;
  ASSERT_EQ(::stat((dir + "/ALIAS.HS2").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  if (root) {
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 2345u);
  }
}

// An alias file that cannot be made says why, and one that cannot be
// filled (a full disk ends the program with the WRITE report) is removed
// again: a file cut short would stop every later start and every node.
TEST_F(UserFileTest, AnAliasFileThatCannotBeMadeSaysWhyAndLeavesNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string dir = tmp_ / "bbs";
  ASSERT_EQ(MakeBbs(dir, {"--users", "5", "--aliases", "0"}), "");
  const std::string alias = dir + "/ALIAS.HS2";
  ASSERT_EQ(::unlink(alias.c_str()), 0);
  SetHomeDir(dir + "/");
  ASSERT_TRUE(LoadConfig(LoadConfigRecord | LoadNodeFile)) << LoadProblem();

  // The create itself is refused (a directory this user may not write).
  FaultFiles refused(RealFiles());
  refused.Fail(FaultFiles::kOpen, 3, FileError::AccessDenied);  // USER.HS2, ALIAS.HS2, the create
  InstallFiles(&refused);
  EXPECT_FALSE(OpenUserFile(true));
  InstallFiles(nullptr);
  EXPECT_EQ(UserFileProblem(), "Cannot create " + alias + ": access is denied (DOS error 5).");
  EXPECT_NE(::access(alias.c_str(), F_OK), 0);
  Close();

  for (const bool shortWrite : {false, true}) {
    SCOPED_TRACE(shortWrite ? "write cut short" : "disk full");
    SetHomeDir(dir + "/");
    ASSERT_TRUE(LoadConfig(LoadConfigRecord | LoadNodeFile)) << LoadProblem();
    FaultFiles full(RealFiles());
    if (shortWrite) full.Short(FaultFiles::kWrite, 2, 10, true);
    else full.Fail(FaultFiles::kWrite, 1, FileError::NoSpace, true);
    EXPECT_EXIT(
        {
          ::dup2(2, 1);
          InitRecordFileUnit();  // its exit routines, in this process
          InstallFiles(&full);
          OpenUserFile(true);
        },
        ::testing::ExitedWithCode(2), "WRITE Error 101 on file .*ALIAS.HS2");
    EXPECT_NE(::access(alias.c_str(), F_OK), 0);
    Close();
  }
}

TEST_F(UserFileTest, AnAliasFileThatCannotBeOpenedIsNeverReplaced) {
  const std::string dir = tmp_ / "bbs";
  ASSERT_EQ(MakeBbs(dir, {"--users", "10", "--aliases", "5"}), "");
  const auto before = ReadFileBytes(dir + "/ALIAS.HS2");
  SetHomeDir(dir + "/");
  ASSERT_TRUE(LoadConfig(LoadConfigRecord | LoadNodeFile));
  ASSERT_TRUE(OpenUserFile(false));
  FaultFiles faults(RealFiles());
  faults.Fail(FaultFiles::kOpen, 1, FileError::AccessDenied, true);
  InstallFiles(&faults);
  EXPECT_FALSE(OpenAliasFile());
  InstallFiles(nullptr);
  EXPECT_NE(AliasFileProblem().find("ALIAS.HS2: access is denied"), std::string::npos) << AliasFileProblem();
  EXPECT_EQ(ReadFileBytes(dir + "/ALIAS.HS2"), before);
}

// Another process holds a classic POSIX lock on bytes 0..11, as a node under
// an emulator would. With two nodes configured every change waits out its 45
// retries on the fake clock, reports the lock error and writes nothing.
TEST_F(UserFileTest, ChangesAreSkippedWhileAnotherProcessHoldsTheLock) {
  const std::string dir = tmp_ / "bbs";
  ASSERT_EQ(MakeBbs(dir, {"--users", "20", "--nodes", "2"}), "");
  BbsCounts counts;
  ASSERT_EQ(CheckBbsIntegrity(dir, &counts), "");
  Open(dir);
  ASSERT_TRUE(LockingEnabled());
  const std::string before = Bytes(dir);

  LockHolder holder;
  ASSERT_TRUE(holder.Start(dir + "/USER.HS2"));

  FakeClock clock;
  InstallClock(&clock);
  ::testing::internal::CaptureStdout();
  UserRecord u = NewUser("NEW PERSON");
  int32_t recNo = -1;
  AddUser(u, recNo);
  bool deleted = DeleteUser(counts.Names[3]);
  std::string out = ::testing::internal::GetCapturedStdout();
  const int64_t releases = clock.ReleaseCount();
  InstallClock(nullptr);
  holder.Stop();

  EXPECT_EQ(recNo, 0);
  EXPECT_FALSE(deleted);
  const std::string report = "LOCK Error 33 on file " + UserFile().Path;
  EXPECT_NE(out.find(report), std::string::npos) << out;
  EXPECT_GE(releases, 2 * 45 * 9);  // two changes, each 45 pauses of 9 ticks
  EXPECT_EQ(Bytes(dir), before);
}

// Two processes, each with its own open files, add and delete accounts at
// the same time as two BBS nodes would. Whatever each reports as done must be
// what the files hold afterwards, and the files stay consistent.
TEST_F(UserFileTest, TwoProcessesChangingTheFilesKeepThemConsistent) {
  const std::string dir = tmp_ / "bbs";
  ASSERT_EQ(MakeBbs(dir, {"--users", "30", "--aliases", "6", "--nodes", "2"}), "");
  BbsCounts start;
  ASSERT_EQ(CheckBbsIntegrity(dir, &start), "");

  // Runs 150 changes on names of its own; returns the names it holds.
  auto work = [&](const std::string& prefix, unsigned seed) {
    Open(dir);
    FakeClock clock;  // a refused lock is retried without real waiting
    InstallClock(&clock);
    std::mt19937 rng(seed);
    std::set<std::string> mine;
    ::testing::internal::CaptureStdout();
    for (int op = 0; op < 150; ++op) {
      if (mine.empty() || rng() % 3 != 0) {
        std::string name = prefix + std::to_string(rng() % 1000);
        std::string alias = rng() % 2 ? prefix + "H" + std::to_string(rng() % 1000) : "";
        UserRecord u = NewUser(name, alias);
        int32_t recNo;
        AddUser(u, recNo);
        if (recNo == 0) continue;
        mine.insert(name);
        if (!alias.empty()) {
          const int32_t aliasNo = AddAliasFor(name, alias);
          // The alias could not be added: the account must not claim it.
          bool locked = false;
          for (int tries = 0; aliasNo == 0 && !locked && tries < 1000; ++tries) locked = LockUserFile(recNo);
          if (locked) {
            UserRecord back;
            ReadUser(back, recNo);
            back.Alias.Set("");
            WriteUser(back, recNo);
            UnlockUserFile(recNo);
          }
        }
      } else {
        auto it = mine.begin();
        std::advance(it, static_cast<long>(rng() % mine.size()));
        if (DeleteUser(*it)) mine.erase(it);
      }
    }
    ::testing::internal::GetCapturedStdout();
    InstallClock(nullptr);
    Close();
    return mine;
  };

  int done[2];
  ASSERT_EQ(::pipe(done), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(done[0]);
    std::set<std::string> names = work("KID ", 11);
    std::string all;
    for (const std::string& n : names) all += n + "\n";
    (void)!::write(done[1], all.data(), all.size());
    ::_exit(0);
  }
  ::close(done[1]);
  std::set<std::string> expected = work("DAD ", 22);
  std::string kid;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(done[0], buf, sizeof buf)) > 0) kid.append(buf, static_cast<size_t>(n));
  ::close(done[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (size_t p = 0, e; (e = kid.find('\n', p)) != std::string::npos; p = e + 1) expected.insert(kid.substr(p, e - p));
  expected.insert(start.Names.begin(), start.Names.end());

  BbsCounts end;
  EXPECT_EQ(CheckBbsIntegrity(dir, &end), "");
  EXPECT_EQ(end.Names, std::vector<std::string>(expected.begin(), expected.end()));
}

// A node freed by another process while a search outside the lock passes
// makes that search miss; inside the lock a free record in the tree is a
// corrupt file.
TEST_F(UserFileTest, FreeRecordInTheTree) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  raw::TreeFile users = raw::UserTree();
  users.Insert("M", "");
  int32_t f = users.Insert("F", "");
  users.Insert("A", "");
  // What freeing F does to its first six bytes: the free mark and a link.
  raw::Put16(users.recs[f - 1], 0, 255);
  raw::Put32(users.recs[f - 1], 2, 0);
  raw::WriteBbs(tmp_.Path(), users, raw::AliasTree());
  Open(tmp_.Path());
  UserLookup r;
  FindUser("A", FindByName, r);
  EXPECT_EQ(r.How, NotFound);
  FindUser("M", FindByName, r);
  EXPECT_EQ(r.UserRecNo, 1);
  UserRecord u = NewUser("B");
  int32_t recNo;
  EXPECT_EXIT(
      {
        ::dup2(2, 1);
        AddUser(u, recNo);
      },
      ::testing::ExitedWithCode(2), "free record is linked into the tree");
}

// A delete whose own walks meet damage refuses before it writes anything:
// a free record or a link to the node itself, back up the path or past the
// end, in the user tree or in the alias tree, which is looked at before the
// account goes. The damage is noted, and further changes to that tree are
// refused too, until the index is sound again.
TEST_F(UserFileTest, DeleteRefusesBeforeWritingWhenItsWalkMeetsDamage) {
  // The tree: M (1) with F (2) and Z (3); F's right child H (4) is M's
  // predecessor; A (5) is F's left child. M and H carry aliases.
  struct Case {
    const char* what;
    const char* name;  // deleted
    void (*damage)(raw::TreeFile& users, raw::TreeFile& aliases);
    bool aliasDamaged;
    const char* problem;
  } cases[] = {
      {"free predecessor", "M", [](raw::TreeFile& u, raw::TreeFile&) { raw::Put16(u.recs[3], 0, 255); }, false,
       "record 2 links to record 4, a free record"},
      {"node links to itself", "F", [](raw::TreeFile& u, raw::TreeFile&) { raw::Put32(u.recs[1], 5, 2); }, false,
       "record 2 links to itself"},
      {"predecessor links back to the root", "M",
       [](raw::TreeFile& u, raw::TreeFile&) { raw::Put32(u.recs[3], 5, 1); }, false,
       "record 4 links to record 1, reached already"},
      {"search path loops", "A", [](raw::TreeFile& u, raw::TreeFile&) { raw::Put32(u.recs[1], 1, 1); }, false,
       "record 2 links to record 1, reached already"},
      {"link past the end", "H", [](raw::TreeFile& u, raw::TreeFile&) { raw::Put32(u.recs[1], 5, 99); }, false,
       "record 2 links to record 99, past the end of the file"},
      {"alias root is a free record", "M", [](raw::TreeFile&, raw::TreeFile& a) { raw::Put16(a.recs[0], 0, 255); },
       true, "the tree's root links to record 1, a free record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    raw::TreeFile users = raw::UserTree(), aliases = raw::AliasTree();
    users.Insert("M", "EMM");
    users.Insert("F", "");
    users.Insert("Z", "");
    users.Insert("H", "AITCH");
    users.Insert("A", "");
    aliases.Insert("M", "EMM");
    aliases.Insert("H", "AITCH");
    c.damage(users, aliases);
    raw::WriteBbs(dir.Path(), users, aliases);
    const std::string before = Bytes(dir.Path());
    Open(dir.Path());
    EXPECT_EQ(DeleteAccount(c.name, 0), DeleteResult::Damaged);
    EXPECT_EQ(Bytes(dir.Path()), before);
    RecordFile& damaged = c.aliasDamaged ? AliasFile() : UserFile();
    EXPECT_EQ(damaged.IndexDamage, c.problem);
    EXPECT_NE(IndexDamageText(damaged).find(c.aliasDamaged ? "ALIAS.HS2" : "USER.HS2"), std::string::npos);
    // What would change that tree is refused from now on, without a write.
    UserRecord u = NewUser("NEW");
    int32_t recNo = -1;
    AliasRecord a{};
    a.Name.Set("Z");
    a.Alias.Set("ZED");
    if (c.aliasDamaged) AddAlias(a, recNo);
    else AddUser(u, recNo);
    EXPECT_EQ(recNo, 0);
    EXPECT_FALSE(DeleteUser(c.aliasDamaged ? "H" : "Z"));
    // The tree engine itself leaves that tree alone (undo goes through it).
    UserRecord direct = NewUser("DIRECT");
    recNo = -1;
    TreeInsert(damaged, &direct, c.aliasDamaged ? CompareAliases : CompareUserNames, 0, recNo);
    EXPECT_EQ(recNo, -1);
    EXPECT_EQ(Bytes(dir.Path()), before);
    Close();
  }
}

TEST_F(UserFileTest, CorruptTreesEndTheProgramInsteadOfHanging) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* what;
    int32_t link;  // F's left link: back to the root, or past the end
    const char* message;
  } cases[] = {
      {"loop", 1, "USER.HS2 is corrupt"},
      {"past the end", 99, "READ Error 100 on file .*USER.HS2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    raw::TreeFile users = raw::UserTree();
    users.Insert("M", "");
    int32_t f = users.Insert("F", "");
    raw::Put32(users.recs[f - 1], 1, c.link);
    raw::WriteBbs(dir.Path(), users, raw::AliasTree());
    Open(dir.Path());
    EXPECT_EXIT(
        {
          ::dup2(2, 1);
          UserLookup r;
          FindUser("A", FindByName, r);
        },
        ::testing::ExitedWithCode(2), c.message);
    UserRecord u = NewUser("B");
    int32_t recNo;
    EXPECT_EXIT(
        {
          ::dup2(2, 1);
          AddUser(u, recNo);
        },
        ::testing::ExitedWithCode(2), c.message);
    Close();
  }
}

}  // namespace
