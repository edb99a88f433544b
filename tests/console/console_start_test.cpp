// The console's start and emergency exit against real CONFIG.HS2 and
// NODES.HS2 files in a scratch directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "console_fixture.h"
#include "console/console_start.h"
#include "platform/report.h"
#include "support/temp_dir.h"

namespace {

// Reads the whole file in binary mode. A file that cannot be opened gives an empty vector, which
// is why the callers check the size before they index into the result.
std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Changes one byte in place through a descriptor of its own, as another program would; without
// O_TRUNC the rest of the file stays. A failing ASSERT leaves only this helper, not the test that
// called it.
void PokeFile(const std::string& path, long offset, uint8_t value) {
  int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, &value, 1, offset), 1);
  ::close(fd);
}

// In a child process: a key, then Alt-X, which must end the program.
void TypeAltX(ScriptedKeyboard& keys) {
  // EXPECT_EXIT runs this function in a child process, so the flag set here never reaches the
  // parent's guard.
  HaltExpected() = true;
  keys.PushChar('a');
  keys.Push(AltXKey);
  keys.PushChar('b');
  uint8_t ch;
  uint8_t scan;
  GetKey(ch, scan);
  GetKey(ch, scan);  // Alt-X: never returns
  // Reached only if GetKey came back from Alt-X. Code 3 differs from the expected 0, and _Exit
  // skips the exit routines, so the test fails instead of passing by accident.
  std::_Exit(3);
}

// Reports from the last exit routine what the screen looks like.
void DescribeScreen(void* s) {
  // Runs in the child; its line on stderr is what the parent's EXPECT_EXIT pattern is matched
  // against.
  auto* fake = static_cast<FakeScreen*>(s);
  bool blank = true;
  for (int r = 1; r <= 25; ++r) blank = blank && fake->RowTrimmed(r).empty();
  // The background colour sits in the high half of the attribute, so a value below 0x10 means
  // black. 0x07 passes, 0x47 does not.
  bool black = fake->Get(1, 1).Attr < 0x10;
  std::fprintf(stderr, "screen %s%s, cursor %s\n", blank ? "blank" : "not blank", black ? "" : " on colour",
               fake->GetCursorShape() == CursorShape::Normal ? "normal" : "other");
}

void AltXOnABusyScreen(FakeScreen& screen, ScriptedKeyboard& keys) {
  HaltExpected() = true;
  AddExitRoutine(DescribeScreen, &screen);
  // Background, text and cursor shape are all put out of order first, so a good report from
  // DescribeScreen can only come from the clean-up done on Alt-X.
  PushBackground(4);
  GotoRowCol(3, 3);
  PutString("busy");
  screen.SetCursorShape(CursorShape::Hidden);
  keys.Push(AltXKey);
  uint8_t ch;
  uint8_t scan;
  GetKey(ch, scan);
  std::_Exit(3);
}

// Takes down two facts at the moment the exit routines run: whether the report text has landed on
// the fake screen, and whether the console still counts as started.
void DescribeRelease(void* s) {
  auto* fake = static_cast<FakeScreen*>(s);
  bool onScreen = fake->ToString().find("boom") != std::string::npos;
  std::fprintf(stderr, "report %s, console %s\n", onScreen ? "on the screen" : "not on the screen",
               ConsoleStarted() ? "running" : "ended");
}

void FatalWhileTheScreenIsInUse(FakeScreen& screen) {
  HaltExpected() = true;
  AddExitRoutine(DescribeRelease, &screen);
  GotoRowCol(4, 4);
  PutString("working");
  // There is no _Exit behind this call: if FatalReport returned, the child would not have exited
  // and EXPECT_EXIT would fail by itself.
  FatalReport("boom", 2);
}

// SetUp only prepares the record in memory. Each test writes and loads the files itself with
// WriteAndLoad and calls ConsoleInit after that, because ConsoleInit works on the loaded
// configuration.
class ConsoleStartTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    dir = tmp.Path();
    // A configuration whose upgrade steps have all run, so that loading it
    // writes nothing, with a pattern in the bytes nobody interprets.
    SystemConfig c;
    auto* b = reinterpret_cast<uint8_t*>(&c);
    // Byte 0 becomes 3, byte 1 becomes 10, and byte 37 wraps from 262 to 6. The fill must come
    // before the named fields below, or it would overwrite them.
    for (size_t i = 0; i < sizeof c; ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
    b[155] = 0;  // data directory: the home directory
    c.NodeNumber = 1;
    c.NodeCount = 1;
    c.Version = 200;
    c.Value6256 = 10;
    c.NewUserPrefsSet = 1;
    c.UpgradeStep6853 = 1;
    c.UpgradeStep6854 = 1;
    c.UpgradeStep6855 = 1;
    // Both switches start with values other than 0, so that clearing them shows in the file.
    c.ConsoleResetSwitch = 7;
    c.RipSwitch = 9;
    c.DisplaySwitch = 0;
    config = c;
  }

  // The files are closed and the home directory is reset before the base class stops the console,
  // so that the next test does not find this scratch directory.
  void TearDown() override {
    CloseConfigFiles();
    SetHomeDir("");
    ConsoleTest::TearDown();
  }

  // Writes both files and loads them as start-up does.
  void WriteAndLoad(uint8_t nodeStatus) {
    std::string problem;
    ASSERT_TRUE(CreateConfigFile(ConfigPath(), config, problem)) << problem;
    // Two records, each filled with 0x11. The status under test goes into the second one; the
    // first stands for another node and must keep its fill.
    std::vector<uint8_t> nodes(2 * NodeRecordSize, 0x11);
    nodes[NodeRecordSize + NodeStatusOffset] = nodeStatus;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // LoadConfig opens the file.
    std::ofstream(NodesPath(), std::ios::binary).write(reinterpret_cast<const char*>(nodes.data()), nodes.size());
    SetHomeDir(dir + "/");
    ASSERT_TRUE(LoadConfig(LoadConfigRecord | LoadNodeFile)) << LoadProblem();
  }

  std::string ConfigPath() const { return dir + "/CONFIG.HS2"; }
  std::string NodesPath() const { return dir + "/NODES.HS2"; }

  TempDir tmp;
  std::string dir;
  SystemConfig config;
};

TEST_F(ConsoleStartTest, ConsoleInitChangesOnlyItsTwoSwitchBytes) {
  const struct {
    const char* name;
    uint8_t mouseSwitch;
    uint8_t rip;  // byte 6159 afterwards
  } cases[] = {{"mouse allowed clears the graphics switch", 0, 0}, {"mouse off keeps it", 1, 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CloseConfigFiles();
    ::unlink(ConfigPath().c_str());
    // The member record still holds 7 and 9 from SetUp, as ConsoleInit works on TheConfig(), so
    // each round writes a fresh file with only this switch changed.
    config.DisplaySwitch = c.mouseSwitch;
    WriteAndLoad(0);
    std::vector<uint8_t> before = ReadFileBytes(ConfigPath());
    ASSERT_EQ(before.size(), ConfigSize);
    // The BBS changes a byte of its own after we read the record.
    PokeFile(ConfigPath(), 3000, 0xEE);
    // The record in memory still has the old byte here. Finding 0xEE afterwards proves that
    // ConsoleInit does not write the whole record back over changes made by others.
    before[3000] = 0xEE;
    ConsoleInit();
    std::vector<uint8_t> after = ReadFileBytes(ConfigPath());
    ASSERT_EQ(after.size(), ConfigSize);
    EXPECT_EQ(after[6260], 0);
    EXPECT_EQ(after[6159], c.rip);
    EXPECT_EQ(TheConfig().ConsoleResetSwitch, 0);
    EXPECT_EQ(TheConfig().RipSwitch, c.rip);
    before[6260] = 0;
    before[6159] = c.rip;
    EXPECT_TRUE(after == before) << "a byte other than 6260 and 6159 changed";
  }
}

TEST_F(ConsoleStartTest, AltXClearsTheNodeStatusAndEndsWithCodeZero) {
  // The values 49 and 50 fix the border: a status up to 49 is cleared, while 50 is kept.
  const struct {
    uint8_t status;
    uint8_t afterwards;
  } cases[] = {{5, 0}, {49, 0}, {50, 50}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.status));
    CloseConfigFiles();
    ::unlink(ConfigPath().c_str());
    WriteAndLoad(c.status);
    ConsoleInit();
    EXPECT_EXIT(TypeAltX(keys), ::testing::ExitedWithCode(0), "");
    // The child's memory is gone by now, so the result has to be read from the file on disk.
    std::vector<uint8_t> nodes = ReadFileBytes(NodesPath());
    ASSERT_EQ(nodes.size(), 2u * NodeRecordSize);
    EXPECT_EQ(nodes[NodeRecordSize + NodeStatusOffset], c.afterwards);
    EXPECT_EQ(nodes[NodeStatusOffset], 0x11);  // another node's record is left alone
  }
}

// DescribeScreen would put " on colour" before the comma, so this pattern also demands that the
// pushed background is gone.
TEST_F(ConsoleTest, AltXClearsTheScreenAndRunsTheExitRoutines) {
  EXPECT_EXIT(AltXOnABusyScreen(screen, keys), ::testing::ExitedWithCode(0), "screen blank, cursor normal");
}

TEST_F(ConsoleTest, FatalReportReleasesTheScreenBeforeItIsWritten) {
  EXPECT_EXIT(FatalWhileTheScreenIsInUse(screen), ::testing::ExitedWithCode(2),
              "report not on the screen, console ended");
}

}  // namespace
