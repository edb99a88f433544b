// The configuration: writes that never revert a change made elsewhere, and
// the upgrade steps.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/files.h"
#include "raw_bbs.h"
#include "store/config.h"
#include "store/dates.h"
#include "store/record_file.h"
#include "support/integrity.h"

namespace {

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_ / "bbs";
    ASSERT_EQ(MakeBbs(dir_, {"--users", "1"}), "");
    path_ = dir_ + "/CONFIG.HS2";
    SetHomeDir(dir_ + "/");
    ASSERT_TRUE(LoadConfig(LoadConfigRecord | LoadNodeFile)) << LoadProblem();
  }
  void TearDown() override {
    InstallFiles(nullptr);
    CloseConfigFiles();
    SetHomeDir("");
    SetLockingEnabled(false);
  }
  void PatchFile(size_t at, const std::vector<uint8_t>& bytes) {
    auto b = ReadFileBytes(path_);
    std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<long>(at));
    WriteFileBytes(path_, b);
  }
  TempDir tmp_;
  std::string dir_, path_;
};

TEST_F(ConfigTest, WritesChangeOnlyTheirOwnBytes) {
  // Another program renames the system and sets a console byte meanwhile.
  PatchFile(0, {7, 'E', 'l', 's', 'e', 'w', 'h', 'y'});
  PatchFile(6160, {7});
  TheConfig().EditRecNo = 42;
  WriteConfig(TheConfig());
  auto b = ReadFileBytes(path_);
  EXPECT_EQ(raw::Get32(b, 616), 42);
  EXPECT_EQ(std::string(b.begin() + 1, b.begin() + 8), "Elsewhy");
  EXPECT_EQ(b[6160], 7);
  EXPECT_EQ(TheConfig().SystemName.Str(), "Elsewhy");  // memory follows the file

  // Another change elsewhere, then an update of one byte here.
  PatchFile(616, {5, 0, 0, 0});
  const uint8_t one = 1;
  UpdateConfigBytes(6260, &one, 1);
  b = ReadFileBytes(path_);
  EXPECT_EQ(b[6260], 1);
  EXPECT_EQ(raw::Get32(b, 616), 5);
  EXPECT_EQ(TheConfig().Switch6260, 1);
  EXPECT_EQ(int32_t{TheConfig().EditRecNo}, 5);

  // Putting the record number back writes it back.
  TheConfig().EditRecNo = 0;
  WriteConfig(TheConfig());
  EXPECT_EQ(raw::Get32(ReadFileBytes(path_), 616), 0);
}

TEST_F(ConfigTest, NothingChangedMeansNothingWritten) {
  FaultFiles counting(RealFiles());
  InstallFiles(&counting);
  WriteConfig(TheConfig());
  SystemConfig copy = TheConfig();
  WriteConfig(copy);
  EXPECT_EQ(counting.Calls(FaultFiles::kWrite), 0);
  copy.DisplaySwitch = 1;
  WriteConfig(copy);
  EXPECT_EQ(counting.Calls(FaultFiles::kWrite), 1);
  InstallFiles(nullptr);
  EXPECT_EQ(ReadFileBytes(path_)[690], 1);
  EXPECT_EQ(TheConfig().DisplaySwitch, 1);
}

TEST(ConfigLoadTest, HandMadeRecordSetsFormatsLockingAndNodeRecord) {
  TempDir t;
  auto c = raw::Config(t.Path() + "/", 3);
  c[811] = 1;               // day/month/year
  c[812] = 1;               // 24-hour clock
  raw::Put16(c, 57, 2);     // this is node 2
  WriteFileBytes(t / "CONFIG.HS2", c);
  std::vector<uint8_t> nodes(4 * 128, 0);
  nodes[2 * 128 + 111] = 42;  // node 2's status
  WriteFileBytes(t / "NODES.HS2", nodes);
  SetHomeDir(t.Path());     // without the trailing slash: it is added
  ASSERT_TRUE(LoadConfig(LoadConfigRecord | LoadNodeFile)) << LoadProblem();
  EXPECT_EQ(HomeDir(), t.Path() + "/");
  EXPECT_EQ(DateFormat(), 1);
  EXPECT_EQ(TimeFormat(), 1);
  EXPECT_TRUE(LockingEnabled());
  EXPECT_EQ(ThisNodeRecord().Bytes[111], 42);
  EXPECT_EQ(NodeRecordCount(), 4);
  EXPECT_EQ(TheConfig().SystemName.Str(), "Raw Test BBS");
  CloseConfigFiles();
  SetHomeDir("");
  SetLockingEnabled(false);
  SetDateFormat(0);
  SetTimeFormat(0);
  // Nothing was written: the record had every upgrade flag set.
  EXPECT_EQ(ReadFileBytes(t / "CONFIG.HS2"), c);
}

TEST(ConfigUpgradeTest, StepsRunOnlyWhereTheirFlagIsClear) {
  SystemConfig c;
  std::memset(&c, 0, sizeof c);
  EXPECT_EQ(UpgradeConfig(c), 0x1F);
  EXPECT_EQ(int16_t{c.Value6256}, 10);
  EXPECT_EQ(c.NewUserInternalProtocol, 4);
  EXPECT_EQ(c.NewUserScreenLength, 24);
  EXPECT_EQ(c.UpgradeAttribs[3].Bits[3], 1);
  SystemConfig again = c;
  EXPECT_EQ(UpgradeConfig(again), 0);
  EXPECT_EQ(std::memcmp(&again, &c, sizeof c), 0);

  // A set flag keeps the step's bytes as they are.
  SystemConfig kept;
  std::memset(&kept, 0, sizeof kept);
  kept.Value6256 = 3;
  kept.UpgradeStep6854 = 1;
  kept.LowestSpeed = 777;
  EXPECT_EQ(UpgradeConfig(kept), 0x0E);  // neither the first nor the last step
  EXPECT_EQ(int16_t{kept.Value6256}, 3);
  EXPECT_EQ(int32_t{kept.LowestSpeed}, 777);
}

TEST(ConfigUpgradeTest, LegacySpeedMask) {
  struct Case {
    uint8_t mask;
    int32_t lowest;
    uint8_t cls;
  } cases[] = {
      {0x00, 0, 0},     {0x01, 300, 0},  {0x12, 1200, 3}, {0x04, 2400, 2},
      {0x06, 1200, 2},  {0x20, 19200, 3}, {0x3F, 300, 3},
  };
  for (const Case& k : cases) {
    SystemConfig c;
    std::memset(&c, 0, sizeof c);
    c.LegacySpeedMask = k.mask;
    c.LowestSpeed = 99;
    UpgradeConfig(c);
    EXPECT_EQ(int32_t{c.LowestSpeed}, k.lowest) << int(k.mask);
    EXPECT_EQ(c.SpeedClass, k.cls) << int(k.mask);
  }
}

TEST(ConfigPathTest, AddBackslash) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"", ""}, {"C:", "C:"}, {"/srv/bbs", "/srv/bbs/"}, {"/srv/bbs/", "/srv/bbs/"}, {"C:\\BBS\\", "C:\\BBS\\"}};
  for (const Case& c : cases) {
    std::string p = c.in;
    AddBackslash(p);
    EXPECT_EQ(p, c.out);
  }
}

}  // namespace
