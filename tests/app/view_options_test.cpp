#include "app/view_options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>

#include <cerrno>

#include "console/output.h"
#include "platform/files.h"
#include "store/config.h"
#include "support/crash_files.h"
#include "support/fault_files.h"
#include "support/temp_dir.h"

namespace {

std::string ReadAll(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void WriteAll(const std::string& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << bytes;
}

TEST(ViewOptions, Defaults) {
  const ViewOptions o = DefaultViewOptions();
  EXPECT_EQ(o.MaxMsgLevel, 255);
  EXPECT_EQ(o.MaxCalls, 65535);
  EXPECT_TRUE(o.ExpirationBefore == (Date3{175, 12, 31}));  // 2075, not 1999
  EXPECT_TRUE(o.LastCallBefore == (Date3{0, 0, 0}));
  EXPECT_TRUE(o.LastCallAfter == (Date3{80, 1, 1}));
  EXPECT_EQ(o.SortOrder, 16);
  EXPECT_EQ(o.Background, 8);
  EXPECT_EQ(o.AutoSave, 1);
  EXPECT_EQ(o.StartAt, 0);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&o);
  for (int i = 178; i < 274; ++i) ASSERT_EQ(bytes[i], 0) << i;
}

TEST(ViewOptions, SaveLoadAndPartialUpdate) {
  TempDir dir;
  SetOptionsFilePath((dir / "VANT.CFG"));
  Options() = DefaultViewOptions();
  LoadOptionsFile();  // no file: defaults stay, nothing created
  EXPECT_EQ(access((dir / "VANT.CFG").c_str(), F_OK), -1);

  Options().View = 3;
  Options().SearchKey.Set("BOB");
  SaveOptionsFile();
  const std::string saved = ReadAll((dir / "VANT.CFG"));
  ASSERT_EQ(saved.size(), 274u);
  EXPECT_EQ(uint8_t(saved[170]), 3);
  EXPECT_EQ(saved.substr(143, 4), std::string("\x03" "BOB", 4));

  // A longer file: the first 274 bytes are read and written back, the rest kept.
  std::string longer = saved + std::string(26, 'Z');
  longer[178] = 'R';  // a reserved byte is carried over
  WriteAll((dir / "VANT.CFG"), longer);
  Options() = DefaultViewOptions();
  LoadOptionsFile();
  EXPECT_EQ(Options().View, 3);
  EXPECT_EQ(Options().Reserved[0], 'R');
  Options().View = 1;
  SaveOptionsFile();
  std::string after = ReadAll((dir / "VANT.CFG"));
  ASSERT_EQ(after.size(), 300u);
  EXPECT_EQ(uint8_t(after[170]), 1);
  EXPECT_EQ(after.substr(274), std::string(26, 'Z'));
  EXPECT_EQ(after[178], 'R');

  // Auto Save off: only byte 173 changes in the file, whatever is in memory.
  Options().View = 5;
  Options().AutoSave = 0;
  RecordAutoSaveOff();
  std::string expect = after;
  expect[173] = 0;
  EXPECT_EQ(ReadAll((dir / "VANT.CFG")), expect);

  // Without a file it writes the current options with Auto Save off.
  std::remove((dir / "VANT.CFG").c_str());
  Options().AutoSave = 1;
  RecordAutoSaveOff();
  const std::string fresh = ReadAll((dir / "VANT.CFG"));
  ASSERT_EQ(fresh.size(), 274u);
  EXPECT_EQ(fresh[173], 0);
  EXPECT_EQ(uint8_t(fresh[170]), 5);
}

TEST(ViewOptions, ShortFileIsRefusedWithoutChange) {
  TempDir dir;
  SetOptionsFilePath((dir / "VANT.CFG"));
  WriteAll((dir / "VANT.CFG"), std::string(100, '\x07'));
  int64_t size = 0;
  EXPECT_EQ(CheckOptionsFile(size), OptionsFileState::TooShort);
  EXPECT_EQ(size, 100);
  // Reports go to standard output; the death test reads standard error.
  EXPECT_EXIT((dup2(2, 1), LoadOptionsFile()), testing::ExitedWithCode(2), "VANT.CFG.*100 bytes");
  EXPECT_EXIT((dup2(2, 1), RecordAutoSaveOff()), testing::ExitedWithCode(2), "VANT.CFG");
  EXPECT_EQ(ReadAll((dir / "VANT.CFG")), std::string(100, '\x07'));
}

// A disk that fills up while the options are saved: the save ends with the
// run-time error naming VANT.CFG, the file that was there is as it was, and
// no file is left behind, neither a VANT.CFG cut short (which every later
// start would refuse) nor the new one half-written.
TEST(ViewOptions, AFailedSaveLeavesTheOldFileOrNone) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* what;
    bool existing;
    FaultFiles::Op op;
    bool shortWrite;
  } cases[] = {
      {"no file, disk full", false, FaultFiles::kWrite, false},
      {"no file, write cut short", false, FaultFiles::kWrite, true},
      {"old file, disk full", true, FaultFiles::kWrite, false},
      {"old file, commit fails", true, FaultFiles::kSync, false},
      {"old file, rename fails", true, FaultFiles::kRename, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = (dir / "VANT.CFG");
    SetOptionsFilePath(path);
    const std::string old = std::string(274, '\x01') + "TAIL";
    if (c.existing) WriteAll(path, old);
    Options() = DefaultViewOptions();
    FaultFiles files(RealFiles());
    if (c.shortWrite) files.Short(c.op, 1, 100, true);
    else files.Fail(c.op, 1, c.op == FaultFiles::kWrite ? FileError::NoSpace : FileError::DeviceError, true);
    EXPECT_EXIT(
        {
          dup2(2, 1);
          InstallFiles(&files);
          SaveOptionsFile();
        },
        testing::ExitedWithCode(2), "VANT.CFG");
    EXPECT_EQ(access(path.c_str(), F_OK) == 0, c.existing);
    if (c.existing) {
      EXPECT_EQ(ReadAll(path), old);
    }
    std::string left;
    for (const char* name : {"VANT.CFG.new", "VANT.CFG.new1"})
      if (access((dir / name).c_str(), F_OK) == 0) left += name;
    EXPECT_EQ(left, "");
  }
}

// A FIFO or a directory named VANT.CFG is refused with its name and what it
// is, before anything waits on it.
TEST(ViewOptions, AnOptionsFileThatIsNoFileIsRefused) {
  for (bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "FIFO" : "directory");
    TempDir dir;
    const std::string path = (dir / "VANT.CFG");
    ASSERT_EQ(fifo ? mkfifo(path.c_str(), 0644) : mkdir(path.c_str(), 0755), 0);
    SetOptionsFilePath(path);
    int64_t size = 0;
    EXPECT_EXIT((dup2(2, 1), CheckOptionsFile(size)), testing::ExitedWithCode(2),
                fifo ? "VANT.CFG cannot be used: it is not a regular file" : "VANT.CFG cannot be used: it is a directory");
  }
}

TEST(ViewOptions, Switches) {
  Options() = DefaultViewOptions();
  const char* none[] = {"vantrelle"};
  ApplyOptionSwitches(1, none);
  EXPECT_FALSE(NoColourSwitch());
  EXPECT_FALSE(LcdMode());
  const char* args[] = {"vantrelle", "-c", "/m", "x", "/"};
  ApplyOptionSwitches(5, args);
  EXPECT_TRUE(NoColourSwitch());
  EXPECT_TRUE(LcdMode());
  EXPECT_EQ(Options().Monochrome, 0);  // the switch is for this run only
  const char* longer[] = {"vantrelle", "/Mono"};
  Options().Monochrome = 0;
  ApplyOptionSwitches(2, longer);
  EXPECT_TRUE(LcdMode());
  SetLcdMode(false);
  SetNoColourSwitch(false);
}

TEST(ViewOptions, ListBackgroundTable) {
  struct Case {
    uint8_t option;
    bool plain;
    uint8_t fg, bg2, expect;
  } cases[] = {
      {8, false, 7, 0, 1}, {8, false, 7, 1, 0},  // default on fg 7: blue, or black if class 2 is blue
      {8, false, 0, 0, 3}, {8, false, 15, 1, 3}, {8, false, 15, 3, 1}, {8, false, 2, 1, 0},
      {4, false, 7, 0, 4}, {4, true, 7, 0, 0},   // plain (mono, /C, display switch): black
      {9, false, 7, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ListBackgroundFor(c.option, c.plain, c.fg, c.bg2), c.expect)
        << int(c.option) << " " << c.plain << " " << int(c.fg) << " " << int(c.bg2);
}

}  // namespace

// A save lasts a power cut that comes right after it, and a VANT.CFG.new left
// behind (a file, or a link to a file that must not be touched) is replaced,
// never followed and never a reason to skip the save.
TEST(ViewOptions, ASaveSurvivesAPowerCutAndReplacesAStaleTemporary) {
  struct Case {
    const char* name;
    bool stale;
    bool link;
  } cases[] = {{"none left", false, false}, {"a stale file", true, false}, {"a stale link", true, true}};
  for (const Case& c : cases) {
    TempDir dir;
    const std::string cfg = dir / "VANT.CFG", temp = dir / "VANT.CFG.new", victim = dir / "OTHER.DAT";
    WriteAll(victim, "keep me");
    if (c.stale && !c.link) WriteAll(temp, "stale");
    if (c.link) {
      ASSERT_EQ(symlink(victim.c_str(), temp.c_str()), 0);
    }
    SetOptionsFilePath(cfg);
    Options() = DefaultViewOptions();
    Options().View = 4;
    CrashFiles crash(RealFiles());
    InstallFiles(&crash);
    SaveOptionsFile();
    crash.CutNow();
    InstallFiles(nullptr);
    const std::string saved = ReadAll(cfg);
    ASSERT_EQ(saved.size(), 274u) << c.name;
    EXPECT_EQ(uint8_t(saved[170]), 4) << c.name;
    EXPECT_EQ(ReadAll(victim), "keep me") << c.name;
    EXPECT_EQ(access(temp.c_str(), F_OK), -1) << c.name;
  }
}
