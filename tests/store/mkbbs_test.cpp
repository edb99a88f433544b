// mkbbs: complete, consistent, deterministic BBS directories.
#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "raw_bbs.h"
#include "store/dates.h"
#include "store/user.h"
#include "support/integrity.h"

namespace {

// Passing a null buffer makes realpath allocate the result, hence the free, which also accepts
// null. A path that can't be resolved yields just "/", so the directory has to exist before the
// call.
std::string RealDir(const std::string& dir) {
  char* r = ::realpath(dir.c_str(), nullptr);
  std::string s = r ? r : "";
  ::free(r);
  return s + "/";
}

TEST(MkbbsTest, BuildsConsistentDirectoriesOfEverySize) {
  struct Case {
    std::vector<std::string> args;
    // The expected slots are the next multiple of 16 above the accounts, plus the free records
    // asked for: 100 accounts give 112, and 37 more make 149. The sum is capped at 65535, so 16 +
    // 65535 still gives 65535. Without an --aliases option a fifth of the accounts have one, as
    // with 40 of 200.
    int32_t accounts, aliases, slots, nodes;
    bool legacy;
  } cases[] = {
      {{"--users", "0"}, 0, 0, 16, 1, false},
      {{}, 200, 40, 208, 1, false},
      {{"--users", "50", "--aliases", "50"}, 50, 50, 64, 1, false},
      {{"--users", "100", "--free", "37"}, 100, 20, 149, 1, false},
      {{"--users", "40", "--nodes", "3"}, 40, 8, 48, 3, false},
      {{"--users", "5", "--legacy"}, 5, 1, 16, 1, true},
      {{"--users", "2000", "--free", "19829"}, 2000, 400, 21845, 1, false},
      {{"--users", "10", "--free", "65519"}, 10, 2, 65535, 1, false},
      {{"--users", "10", "--free", "65535"}, 10, 2, 65535, 1, false},  // stops at the limit
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& a : c.args) label += a + " ";
    SCOPED_TRACE(label);
    TempDir t;
    const std::string dir = t / "bbs";
    // An empty result means success. The assertion ends the test on failure, because the checks
    // below need the files.
    ASSERT_EQ(MakeBbs(dir, c.args), "");
    BbsCounts counts;
    EXPECT_EQ(CheckBbsIntegrity(dir, &counts), "");
    EXPECT_EQ(counts.Accounts, c.accounts);
    EXPECT_EQ(counts.Aliases, c.aliases);
    EXPECT_EQ(counts.UserSlots, c.slots);
    auto config = ReadFileBytes(dir + "/CONFIG.HS2");
    // Must stay fatal: the checks below index fixed offsets as far as byte 6855.
    ASSERT_EQ(config.size(), 6858u);
    const std::string real = RealDir(dir);
    // The directory is stored as a length byte at 155 followed by its characters from 156,
    // resolved and with a closing slash.
    EXPECT_EQ(std::string(config.begin() + 156, config.begin() + 156 + config[155]), real);
    EXPECT_EQ(config[59], c.nodes);
    // The file has one 128-byte record more than there are nodes, so 3 nodes take 512 bytes.
    EXPECT_EQ(ReadFileBytes(dir + "/NODES.HS2").size(), static_cast<size_t>(c.nodes + 1) * 128);
    // Works both ways: a legacy configuration has all four bytes zero, and any other must have at
    // least one of them set.
    EXPECT_EQ(config[6853] == 0 && config[6854] == 0 && config[6855] == 0 && config[6346] == 0, c.legacy);
  }
}

// The last slots of a full-size file: a generated name that is already
// taken must be replaced by another one, not taken as a full file, as long as
// free records remain.
TEST(MkbbsTest, FillsTheUserFileUpToTheSlotLimit) {
  TempDir t;
  const std::string dir = t / "bbs";
  ASSERT_EQ(MakeBbs(dir, {"--users", "65535", "--aliases", "0"}), "");
  BbsCounts counts;
  EXPECT_EQ(CheckBbsIntegrity(dir, &counts), "");
  EXPECT_EQ(counts.Accounts, 65535);
  EXPECT_EQ(counts.UserSlots, 65535);
  EXPECT_EQ(counts.UserFree, 0);
}

TEST(MkbbsTest, TheSameSeedGivesTheSameBytes) {
  TempDir t;
  ASSERT_EQ(MakeBbs(t / "a", {"--users", "80", "--seed", "5"}), "");
  ASSERT_EQ(MakeBbs(t / "b", {"--users", "80", "--seed", "5"}), "");
  ASSERT_EQ(MakeBbs(t / "c", {"--users", "80", "--seed", "6"}), "");
  for (const char* f : {"/USER.HS2", "/ALIAS.HS2", "/NODES.HS2"})
    EXPECT_EQ(ReadFileBytes(t / "a" + f), ReadFileBytes(t / "b" + f)) << f;
  EXPECT_NE(ReadFileBytes(t / "a/USER.HS2"), ReadFileBytes(t / "c/USER.HS2"));
  // The configurations differ only in the data directory.
  auto a = ReadFileBytes(t / "a/CONFIG.HS2");
  auto b = ReadFileBytes(t / "b/CONFIG.HS2");
  for (size_t i = 0; i < a.size(); ++i) {
    // Skips bytes 155 to 410, the length byte and the 255 characters of the directory, since "a"
    // and "b" necessarily differ there.
    if (i < 155 || i > 155 + 255) {
      EXPECT_EQ(a[i], b[i]) << "byte " << i;
    }
  }
}

// Calls lie on or before the day the BBS is built for, expirations may lie
// after it; the same seed and day give the same bytes, another day others.
TEST(MkbbsTest, NoCallAfterTheDayItBuildsFor) {
  TempDir t;
  ASSERT_EQ(MakeBbs(t / "a", {"--users", "150", "--today", "2001-03-10"}), "");
  ASSERT_EQ(MakeBbs(t / "b", {"--users", "150", "--today", "2001-03-10"}), "");
  ASSERT_EQ(MakeBbs(t / "c", {"--users", "150", "--today", "2026-12-22"}), "");
  EXPECT_EQ(ReadFileBytes(t / "a/USER.HS2"), ReadFileBytes(t / "b/USER.HS2"));
  EXPECT_NE(ReadFileBytes(t / "a/USER.HS2"), ReadFileBytes(t / "c/USER.HS2"));
  const std::vector<unsigned char> users = ReadFileBytes(t / "a/USER.HS2");
  int32_t dataOffset;
  std::memcpy(&dataOffset, users.data() + 4, 4);
  // The year counts from 1900, so 101 is 2001 and this is the same day as the --today argument
  // above.
  const int16_t day = DayNumber(Date3{101, 3, 10});
  int accounts = 0, laterExpirations = 0;
  for (size_t off = size_t(dataOffset); off + 256 <= users.size(); off += 256) {
    UserRecord u;
    std::memcpy(&u, users.data() + off, sizeof u);
    // A status of 255 marks a free record, which holds no account and whose dates mean nothing
    // here.
    if (u.Status == 255) continue;
    ++accounts;
    EXPECT_LE(DayNumber(u.FirstCall), day) << u.Name.Str();
    EXPECT_LE(DayNumber(u.LastCall), day) << u.Name.Str();
    if (DayNumber(u.Expiration) > day) ++laterExpirations;
  }
  EXPECT_EQ(accounts, 150);
  EXPECT_GT(laterExpirations, 0);
  // Covers a month out of range, a well-formed day in 1986, a word, and a valid day with a
  // trailing character; each must be refused.
  for (const char* bad : {"2001-13-01", "1986-01-01", "yesterday", "2001-03-10x"})
    EXPECT_NE(MakeBbs(t / "d", {"--today", bad}), "") << bad;
}

TEST(MkbbsTest, RefusesWhatItShouldNotTouch) {
  TempDir t;
  WriteFileBytes(t / "keep.txt", {'k'});
  // A directory that already holds something is refused with exit code 1, while bad arguments
  // below give 2. The file in it must survive unchanged.
  RunResult r = RunProgram({MKBBS_BIN, t.Path()});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Output.find("not empty"), std::string::npos) << r.Output;
  EXPECT_EQ(ReadFileBytes(t / "keep.txt"), std::vector<uint8_t>{'k'});
  EXPECT_TRUE(ReadFileBytes(t / "CONFIG.HS2").empty());

  for (std::vector<std::string> bad : std::vector<std::vector<std::string>>{
           {"--users", "x"}, {"--users", "-1"}, {"--nodes", "0"}, {"--bogus"}, {"--users"}}) {
    // This path is not created beforehand, so the refusal comes from the arguments and not from a
    // directory in use.
    std::vector<std::string> argv{MKBBS_BIN, t / "new"};
    argv.insert(argv.end(), bad.begin(), bad.end());
    r = RunProgram(argv);
    EXPECT_EQ(r.ExitCode, 2) << bad[0];
  }
  EXPECT_EQ(RunProgram({MKBBS_BIN}).ExitCode, 2);
}

TEST(MkbbsTest, AccountsLookReal) {
  TempDir t;
  ASSERT_EQ(MakeBbs(t / "bbs"), "");
  auto b = ReadFileBytes(t / "bbs/USER.HS2");
  std::set<int> levels, protocols, years;
  int modulo = 0, netmail = 0, withAlias = 0;
  for (size_t at = 140; at + 256 <= b.size(); at += 256) {
    if (b[at] != 0) continue;
    // Joins two bytes, low one first: 0x2C and 0x01 make 300.
    levels.insert(b[at + 206] | b[at + 207] << 8);
    protocols.insert(b[at + 187]);
    for (size_t d : {74u, 77u}) {
      int y = b[at + d];
      // Years below 80 count from 2000 and the others from 1900, so 5 is 2005 and 126 is 2026. A
      // zero enters the set as 2000 but is left out of modulo, as it does not prove a wrapped
      // year.
      years.insert(y < 80 ? 2000 + y : 1900 + y);
      if (y != 0 && y < 80) ++modulo;
    }
    if (b[at + 186] == 1 && b[at + 145] > 0) ++netmail;
    if (b[at + 43] > 0) ++withAlias;
    // The stored 16-bit checksum is the plain sum of the name's bytes, with the length at 17 left
    // out: "AB" gives 65 + 66 = 131.
    EXPECT_EQ(b[at + 72] | b[at + 73] << 8, [&] {
      int sum = 0;
      for (int i = 0; i < b[at + 17]; ++i) sum += b[at + 18 + i];
      return sum;
    }()) << "name checksum";
  }
  EXPECT_GE(levels.size(), 5u);
  // Compares the whole set, so each of the four values must occur and no other may.
  EXPECT_EQ(protocols, (std::set<int>{1, 2, 3, 4}));
  EXPECT_LT(*years.begin(), 2000);
  EXPECT_GT(*years.rbegin(), 2020);
  EXPECT_GT(modulo, 0);  // some dates after 1999 stored as the year modulo 100
  EXPECT_GT(netmail, 0);
  EXPECT_EQ(withAlias, 40);
}

}  // namespace
