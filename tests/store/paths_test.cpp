// DOS paths onto paths of this system.
#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "store/paths.h"
#include "support/integrity.h"

namespace {

TEST(PathsTest, TranslatesDrivesAndSlashes) {
  ::setenv("HSBBS_DRIVE_C", "/srv/dos/c", 1);
  ::setenv("HSBBS_DRIVE_E", "/mnt/e/", 1);
  ::unsetenv("HSBBS_DRIVE_D");
  struct Case {
    const char* dos;
    const char* path;
    char drive;
    bool mapped;
  } cases[] = {
      {"C:\\BBS\\DATA\\", "/srv/dos/c/BBS/DATA/", 'C', true},
      {"c:\\bbs", "/srv/dos/c/bbs", 'C', true},
      {"C:DATA\\", "/srv/dos/c/DATA/", 'C', true},      // relative to the drive
      {"E:\\X", "/mnt/e/X", 'E', true},
      {"D:\\BBS\\", "/BBS/", 'D', false},               // unmapped: dropped
      {"D:", "", 'D', false},
      {"DATA\\", "DATA/", 0, false},
      {"/srv/bbs/", "/srv/bbs/", 0, false},
  };
  for (const Case& c : cases) {
    TranslatedPath t = TranslateDosPath(c.dos);
    EXPECT_EQ(t.Path, c.path) << c.dos;
    EXPECT_EQ(t.Drive, c.drive) << c.dos;
    EXPECT_EQ(t.DriveMapped, c.mapped) << c.dos;
  }
  // The hint names the variable to set, and is empty for a drive that has one.
  EXPECT_NE(DriveHint("D:\\BBS\\").find("HSBBS_DRIVE_D"), std::string::npos);
  EXPECT_EQ(DriveHint("C:\\BBS\\"), "");
  ::unsetenv("HSBBS_DRIVE_C");
  ::unsetenv("HSBBS_DRIVE_E");
}

TEST(PathsTest, LooksNamesUpWithoutCase) {
  TempDir t;
  ASSERT_EQ(::mkdir((t / "Bbs").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((t / "Bbs/Data").c_str(), 0755), 0);
  WriteFileBytes(t / "Bbs/Data/user.hs2", {1});
  // USER.HS2X only shares a prefix with the name looked up, so a match that ignored length could
  // pick it.
  WriteFileBytes(t / "Bbs/Data/USER.HS2X", {1});
  struct Case {
    std::string in, out;
  } cases[] = {
      {t / "BBS/DATA/USER.HS2", t / "Bbs/Data/user.hs2"},
      {t / "Bbs/Data/user.hs2", t / "Bbs/Data/user.hs2"},
      {t / "bbs/data/", t / "Bbs/Data/"},
      {t / "BBS/NONE/USER.HS2", t / "Bbs/NONE/USER.HS2"},  // the rest kept as given
      {t / "BBS/DATA/ALIAS.HS2", t / "Bbs/Data/ALIAS.HS2"},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolveCaseBlind(c.in), c.out) << c.in;
  // An exact name wins over a name that differs only in case.
  WriteFileBytes(t / "Bbs/Data/USER.HS2", {2});
  // With both spellings on disk each must resolve to itself, so taking the first entry that
  // matches without case is not enough.
  EXPECT_EQ(ResolveCaseBlind(t / "Bbs/Data/USER.HS2"), t / "Bbs/Data/USER.HS2");
  EXPECT_EQ(ResolveCaseBlind(t / "Bbs/Data/user.hs2"), t / "Bbs/Data/user.hs2");
}

}  // namespace
