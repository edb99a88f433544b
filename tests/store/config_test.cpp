// The configuration: writes that never revert a change made elsewhere, and
// the upgrade steps.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/files.h"
#include "raw_bbs.h"
#include "store/config.h"
#include "store/dates.h"
#include "store/record_file.h"
#include "support/fault_files.h"
#include "support/integrity.h"

namespace {

// The braces take the field out as a signed 16-bit number and refuse a narrowing conversion; the
// return then widens it for the field table's int64_t getters.
int64_t GetProfileLevel(const AccessProfile& p) { return int16_t{p.AccessLevel}; }

// Gives each test its own generated BBS with the configuration loaded, so a test can change
// CONFIG.HS2 behind the program's back and compare file with memory.
class ConfigTest : public ::testing::Test {
 protected:
  // The home directory must be set before LoadConfig, which takes no path. A failed assertion here
  // skips the test body, but TearDown still runs.
  void SetUp() override {
    dir_ = tmp_ / "bbs";
    ASSERT_EQ(MakeBbs(dir_, {"--users", "1"}), "");
    path_ = dir_ + "/CONFIG.HS2";
    SetHomeDir(dir_ + "/");
    ASSERT_TRUE(LoadConfig(LoadConfigRecord | LoadNodeFile)) << LoadProblem();
  }
  // The file layer is reset first, so that closing cannot go through a wrapper local to a test
  // body, which is gone by now. The rest resets process-wide state that the next test would
  // inherit.
  void TearDown() override {
    InstallFiles(nullptr);
    CloseConfigFiles();
    SetHomeDir("");
    SetLockingEnabled(false);
  }
  // Goes round the configuration code, so TheConfig() stays stale until the next update. The bytes
  // overwrite and never extend: `at` plus their count must lie within the file.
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
  // The only field changed in memory. The name and byte 6160 are now older in memory than on disk,
  // so writing the whole record would revert both.
  TheConfig().EditRecNo = 42;
  WriteConfig(TheConfig());
  auto b = ReadFileBytes(path_);
  EXPECT_EQ(raw::Get32(b, 616), 42);
  // Byte 0 holds the length, 7, so the text is in bytes 1 to 7.
  EXPECT_EQ(std::string(b.begin() + 1, b.begin() + 8), "Elsewhy");
  EXPECT_EQ(b[6160], 7);
  EXPECT_EQ(TheConfig().SystemName.Str(), "Elsewhy");  // memory follows the file

  // Another change elsewhere, then an update of one byte here.
  PatchFile(616, {5, 0, 0, 0});
  const uint8_t one = 1;
  // Offset 6260 is ConsoleResetSwitch. EditRecNo is still 42 in memory while the file says 5; the
  // update must bring in the 5 rather than write the 42 back.
  UpdateConfigBytes(6260, &one, 1);
  b = ReadFileBytes(path_);
  EXPECT_EQ(b[6260], 1);
  EXPECT_EQ(raw::Get32(b, 616), 5);
  EXPECT_EQ(TheConfig().ConsoleResetSwitch, 1);
  EXPECT_EQ(int32_t{TheConfig().EditRecNo}, 5);

  // Putting the record number back writes it back.
  TheConfig().EditRecNo = 0;
  // The comparison has to be with the 5 last taken from the file. Against an older remembered
  // value of 0, this would look like no change and the 5 would stay.
  WriteConfig(TheConfig());
  EXPECT_EQ(raw::Get32(ReadFileBytes(path_), 616), 0);
}

TEST_F(ConfigTest, NothingChangedMeansNothingWritten) {
  FaultFiles counting(RealFiles());
  InstallFiles(&counting);
  WriteConfig(TheConfig());
  // A separate record with equal contents must also cause no write: what counts is the bytes, not
  // which object is passed.
  SystemConfig copy = TheConfig();
  WriteConfig(copy);
  EXPECT_EQ(counting.Calls(FaultFiles::kWrite), 0);
  copy.DisplaySwitch = 1;
  WriteConfig(copy);
  EXPECT_EQ(counting.Calls(FaultFiles::kWrite), 1);
  // Taken out before `counting` goes out of scope, as the installed pointer would otherwise
  // outlive it.
  InstallFiles(nullptr);
  EXPECT_EQ(ReadFileBytes(path_)[690], 1);
  EXPECT_EQ(TheConfig().DisplaySwitch, 1);
}

// Uses no fixture, so the test itself puts back the home directory, locking and the date and time
// formats that loading changed.
TEST(ConfigLoadTest, HandMadeRecordSetsFormatsLockingAndNodeRecord) {
  TempDir t;
  auto c = raw::Config(t.Path() + "/", 3);
  c[811] = 1;               // day/month/year
  c[812] = 1;               // 24-hour clock
  raw::Put16(c, 57, 2);     // this is node 2
  WriteFileBytes(t / "CONFIG.HS2", c);
  // Records are 128 bytes and node n starts at n * 128, so slot 0 comes before node 1. These 512
  // bytes make the count of 4 expected below, and node 2's status is at byte 367.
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

// The fields of a hand-made record, planted at their documented offsets
// with values whose bytes all differ, as LoadConfig reads them.
TEST(ConfigLoadTest, FieldsAreReadFromTheirDocumentedOffsets) {
  TempDir t;
  auto c = raw::Config(t.Path() + "/", 1);
  using Get = int64_t (*)(const SystemConfig&);
  // One row plants `value` at `offset` in the file image, and `get` reads the same field through
  // the loaded record. The value must fit in `width` bytes, or its upper part is lost and the
  // comparison fails.
  struct Field {
    const char* name;
    size_t offset, width;
    int64_t value;
    Get get;
  } fields[] = {
      {"EditRecNo", 616, 4, 0x01020304, [](const SystemConfig& s) -> int64_t { return int32_t{s.EditRecNo}; }},
      {"DisplaySwitch", 690, 1, 0x11, [](const SystemConfig& s) -> int64_t { return s.DisplaySwitch; }},
      {"NewUserHelpLevel", 707, 1, 0x12, [](const SystemConfig& s) -> int64_t { return s.NewUserHelpLevel; }},
      {"LegacySpeedMask", 710, 1, 0x13, [](const SystemConfig& s) -> int64_t { return s.LegacySpeedMask; }},
      {"InactivityTimeout", 1167, 1, 0x14, [](const SystemConfig& s) -> int64_t { return s.InactivityTimeout; }},
      {"preset 1 days", 1133 + 39 + 21, 2, 0x0506, [](const SystemConfig& s) -> int64_t {
         // Presets are 39 bytes apart and counted from 1, so 1133 lies one stride before the
         // first: preset 1 starts at 1172 and its days are at 1193. The array counts from 0.
         return int16_t{s.Presets[0].ExpirationDays}; }},
      {"preset 1 access level", 1133 + 39 + 23 + 4, 2, 0x0708, [](const SystemConfig& s) -> int64_t {
         // The profile starts 23 bytes into the preset and the level 4 bytes into the profile,
         // which gives offset 1199.
         return GetProfileLevel(s.Presets[0].Profile); }},
      {"preset 25 days", 1133 + 39 * 25 + 21, 2, 0x090A, [](const SystemConfig& s) -> int64_t {
         return int16_t{s.Presets[24].ExpirationDays}; }},
      {"colour class 1", 2147, 1, 0x15, [](const SystemConfig& s) -> int64_t { return s.Colours[0]; }},
      {"colour class 14", 2160, 1, 0x16, [](const SystemConfig& s) -> int64_t { return s.Colours[13]; }},
      {"RipSwitch", 6159, 1, 0x17, [](const SystemConfig& s) -> int64_t { return s.RipSwitch; }},
      {"Switch6160", 6160, 1, 0x18, [](const SystemConfig& s) -> int64_t { return s.Switch6160; }},
      {"HighInputSwitch", 6258, 1, 0x19, [](const SystemConfig& s) -> int64_t { return s.HighInputSwitch; }},
      {"ConsoleResetSwitch", 6260, 1, 0x1A, [](const SystemConfig& s) -> int64_t { return s.ConsoleResetSwitch; }},
      {"LowestSpeed", 6312, 4, 0x0B0C0D0E, [](const SystemConfig& s) -> int64_t { return int32_t{s.LowestSpeed}; }},
      {"SpeedClass", 6320, 1, 0x1B, [](const SystemConfig& s) -> int64_t { return s.SpeedClass; }},
      {"ConsoleSetting6331", 6331, 2, 0x1C1D, [](const SystemConfig& s) -> int64_t {
         return uint16_t{s.ConsoleSetting6331}; }},
      {"NewUserAnsiMode", 6334, 1, 0x1E, [](const SystemConfig& s) -> int64_t { return s.NewUserAnsiMode; }},
      {"NewUserScreenLength", 6335, 1, 0x1F, [](const SystemConfig& s) -> int64_t { return s.NewUserScreenLength; }},
      {"NewUserFileListFormat", 6336, 1, 0x20, [](const SystemConfig& s) -> int64_t { return s.NewUserFileListFormat; }},
      {"NewUserMsgPause", 6337, 1, 0x21, [](const SystemConfig& s) -> int64_t { return s.NewUserMsgPause; }},
      {"NewUserSubboardPrompts", 6338, 1, 0x22, [](const SystemConfig& s) -> int64_t { return s.NewUserSubboardPrompts; }},
      {"NewUserMailPrompts", 6339, 1, 0x23, [](const SystemConfig& s) -> int64_t { return s.NewUserMailPrompts; }},
      {"NewUserInternalProtocol", 6340, 1, 0x24, [](const SystemConfig& s) -> int64_t { return s.NewUserInternalProtocol; }},
      {"NewUserPrefAttrib", 6341, 4, 0x01FFFE02, [](const SystemConfig& s) -> int64_t {
         int64_t v = 0;
         // Starts at the highest byte, so Bits[0] ends up lowest. The file bytes 02 FE FF 01 come
         // back as 0x01FFFE02.
         for (int i = 3; i >= 0; --i) v = v << 8 | s.NewUserPrefAttrib.Bits[i];
         return v; }},
      {"NewUserRipFont", 6345, 1, 0x25, [](const SystemConfig& s) -> int64_t { return s.NewUserRipFont; }},
      {"ProtocolNumbering", 6857, 1, 0x26, [](const SystemConfig& s) -> int64_t { return s.ProtocolNumbering; }},
  };
  // Plants the low byte first: 0x0506 at 1193 becomes 06, then 05. Since the bytes differ, a
  // swapped order or a shifted offset shows up.
  for (const Field& f : fields)
    for (size_t i = 0; i < f.width; ++i) c[f.offset + i] = static_cast<uint8_t>(f.value >> (8 * i));
  raw::PutStr(c, 1133 + 39, "NEW USER");
  raw::PutStr(c, 1133 + 39 * 25, "LAST PRESET");
  // Protocols follow the same counting with a stride of 208: the first starts at 2270, the
  // fifteenth at 5182.
  raw::PutStr(c, 2062 + 208, "ZMODEM");
  raw::PutStr(c, 2062 + 208 * 15, "LAST PROTOCOL");
  WriteFileBytes(t / "CONFIG.HS2", c);
  WriteFileBytes(t / "NODES.HS2", std::vector<uint8_t>(2 * 128, 0));
  SetHomeDir(t.Path() + "/");
  ASSERT_TRUE(LoadConfig(LoadConfigRecord | LoadNodeFile)) << LoadProblem();
  const SystemConfig& s = TheConfig();
  for (const Field& f : fields) EXPECT_EQ(f.get(s), f.value) << f.name;
  EXPECT_EQ(s.Presets[0].Name.Str(), "NEW USER");
  EXPECT_EQ(s.Presets[24].Name.Str(), "LAST PRESET");
  EXPECT_EQ(s.Protocols[0].Name.Str(), "ZMODEM");
  EXPECT_EQ(s.Protocols[14].Name.Str(), "LAST PROTOCOL");
  CloseConfigFiles();
  SetHomeDir("");
  SetLockingEnabled(false);
  // Every upgrade flag was set: the record is as it was.
  EXPECT_EQ(ReadFileBytes(t / "CONFIG.HS2"), c);
}

TEST(ConfigUpgradeTest, StepsRunOnlyWhereTheirFlagIsClear) {
  SystemConfig c;
  // Clears every byte, so no upgrade flag is set and the memcmp below has no indeterminate bytes
  // to compare.
  std::memset(&c, 0, sizeof c);
  // Each step that ran sets one bit in the result, and five bits make 0x1F.
  EXPECT_EQ(UpgradeConfig(c), 0x1F);
  EXPECT_EQ(int16_t{c.Value6256}, 10);
  EXPECT_EQ(c.NewUserInternalProtocol, 4);
  EXPECT_EQ(c.NewUserScreenLength, 24);
  EXPECT_EQ(c.UpgradeAttribs[3].Bits[3], 1);
  SystemConfig again = c;
  // The first run must have marked its steps as done, so a second one reports 0 and leaves the
  // record byte for byte alike.
  EXPECT_EQ(UpgradeConfig(again), 0);
  EXPECT_EQ(std::memcmp(&again, &c, sizeof c), 0);

  // A set flag keeps the step's bytes as they are.
  SystemConfig kept;
  std::memset(&kept, 0, sizeof kept);
  kept.Value6256 = 3;
  kept.UpgradeStep6854 = 1;
  // With a speed mask of 0 the speed step would store 0 here, so a surviving 777 proves that it
  // was skipped.
  kept.LowestSpeed = 777;
  // 0x0E is 01110 in binary: the three middle steps still run although their neighbours are held
  // back.
  EXPECT_EQ(UpgradeConfig(kept), 0x0E);  // neither the first nor the last step
  EXPECT_EQ(int16_t{kept.Value6256}, 3);
  EXPECT_EQ(int32_t{kept.LowestSpeed}, 777);
}

// In these cases the lowest set bit decides the speed and the highest the class. Mask 0x12 has
// bits 1 and 4: bit 1 gives 1200, bit 4 gives class 3. Mask 0x06 keeps the 1200, but its top bit 2
// gives class 2.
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
    // A nonzero start shows that an empty mask really stores 0 instead of leaving the field alone.
    c.LowestSpeed = 99;
    UpgradeConfig(c);
    // The cast prints the mask as a number; a uint8_t would be streamed as a character.
    EXPECT_EQ(int32_t{c.LowestSpeed}, k.lowest) << int(k.mask);
    EXPECT_EQ(c.SpeedClass, k.cls) << int(k.mask);
  }
}

// Despite its name the function appends a forward slash, and only where a separator is needed. An
// empty path must stay empty, since "/" would mean the root, and "C:" must stay as it is, since a
// slash would turn the drive's current directory into its root.
TEST(ConfigPathTest, AddBackslash) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"", ""}, {"C:", "C:"}, {"/srv/bbs", "/srv/bbs/"}, {"/srv/bbs/", "/srv/bbs/"}, {"C:\\BBS\\", "C:\\BBS\\"}};
  for (const Case& c : cases) {
    // The path is changed in place, so each case works on its own copy of the literal.
    std::string p = c.in;
    AddBackslash(p);
    EXPECT_EQ(p, c.out);
  }
}

}  // namespace
