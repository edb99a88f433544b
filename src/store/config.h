// The BBS system configuration CONFIG.HS2 (one 6858-byte record), the home
// directory search, the upgrade defaults, and the node file NODES.HS2.
//
// The BBS's own programs may change CONFIG.HS2 while this program runs, so
// no write ever puts back an older copy: every write reads the record
// afresh, changes only the bytes that this write is about and writes it back
// (UpdateConfigBytes; WriteConfig works out those bytes as the ones that the
// caller changed in its copy since the record was last read or written).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "store/text.h"
#include "store/user.h"

#pragma pack(push, 1)
// Validation preset i (1..25) at 1133 + 39 * i.
//   OFFSET  SIZE  FIELD
//      0     21   Name            string[20]; "" = not assigned
//     21      2   ExpirationDays  Integer
//     23     16   Profile         AccessProfile
struct ValidationPreset {
  PString<20> Name;
  int16_t ExpirationDays;
  AccessProfile Profile;
};
// External transfer protocol k (1..15) at 2062 + 208 * k.
//      0     41   Name            string[40]
//     41    167   reserved
struct ProtocolEntry {
  PString<40> Name;
  uint8_t Reserved41[167];
};

// Every byte not named here belongs to the BBS and is written back as read.
// The widths of the four strings are not fixed by anything this program
// reads. SystemName and the two editor texts are taken as running up to the
// next field it knows of; DataDir is read as the string its length byte
// says, which is the same for any width, and only tools ever write it.
//   OFFSET  SIZE  FIELD
//      0     57   SystemName            string[56]
//     57      2   NodeNumber            Integer, this node's record in NODES.HS2
//     59      2   NodeCount             Integer; above 1 turns on file locking
//     61      2   Version               Integer; below 200 is refused
//    155    256   DataDir               string[255], DOS path with trailing "\"
//    616      4   EditRecNo             LongInt, account being edited, 0 none
//    620      9   EditText1             string[8], line editor
//    629     61   EditText2             string[60], line editor
//    690      1   DisplaySwitch         0: the console may use the mouse
//    707      1   NewUserHelpLevel
//    710      1   LegacySpeedMask       bits 0..5 = 300 .. 19200 baud
//    811      1   DateFormatFlag        0 m-d-y "-", 1 d/m/y "/"
//    812      1   TimeFormatFlag        0 12-hour, 1 24-hour
//   1167      1   InactivityTimeout     minutes, 0 = none
//   1172    975   Presets[25]           preset i at 1133 + 39 * i
//   2147     14   Colours[14]           colour class k at 2146 + k (k = 1..14)
//   2270   3120   Protocols[15]         protocol k at 2062 + 208 * k
//   5996     16   UpgradeAttribs[4]     AttribSets at 5996, 6000, 6004, 6008
//   6159      1   RipSwitch             graphics-terminal mode; the console
//                                       clears it when the mouse is allowed
//   6160      1   Switch6160
//   6256      2   Value6256             Integer, 10 when 0 (upgrade)
//   6258      1   HighInputSwitch       non-zero: characters 128-255 typed
//   6260      1   ConsoleResetSwitch    cleared at every console start
//   6307      1   Byte6307              0 (upgrade)
//   6312      4   LowestSpeed           LongInt (upgrade, from 710)
//   6320      1   SpeedClass            0..3 (upgrade, from 710)
//   6331      2   ConsoleSetting6331    Word
//   6334      1   NewUserAnsiMode
//   6335      1   NewUserScreenLength
//   6336      1   NewUserFileListFormat
//   6337      1   NewUserMsgPause
//   6338      1   NewUserSubboardPrompts
//   6339      1   NewUserMailPrompts
//   6340      1   NewUserInternalProtocol
//   6341      4   NewUserPrefAttrib     AttribSet
//   6345      1   NewUserRipFont
//   6346      1   NewUserPrefsSet       1 once the defaults above are filled
//   6853      1   UpgradeStep6853       1 once that upgrade step has run
//   6854      1   UpgradeStep6854
//   6855      1   UpgradeStep6855
//   6857      1   ProtocolNumbering     0: DefaultProtocol 1..3 are the
//                                       built-in Xmodems, 4.. entries 1..;
//                                       else 0 none, 1..15 entries 1..15
struct SystemConfig {
  PString<56> SystemName;
  int16_t NodeNumber;
  int16_t NodeCount;
  int16_t Version;
  uint8_t Reserved63[92];
  PString<255> DataDir;
  uint8_t Reserved411[205];
  int32_t EditRecNo;
  PString<8> EditText1;
  PString<60> EditText2;
  uint8_t DisplaySwitch;
  uint8_t Reserved691[16];
  uint8_t NewUserHelpLevel;
  uint8_t Reserved708[2];
  uint8_t LegacySpeedMask;
  uint8_t Reserved711[100];
  uint8_t DateFormatFlag;
  uint8_t TimeFormatFlag;
  uint8_t Reserved813[354];
  uint8_t InactivityTimeout;
  uint8_t Reserved1168[4];
  ValidationPreset Presets[25];
  uint8_t Colours[14];
  uint8_t Reserved2161[109];
  ProtocolEntry Protocols[15];
  uint8_t Reserved5390[606];
  AttribSet UpgradeAttribs[4];
  uint8_t Reserved6012[147];
  uint8_t RipSwitch;
  uint8_t Switch6160;
  uint8_t Reserved6161[95];
  int16_t Value6256;
  uint8_t HighInputSwitch;
  uint8_t Reserved6259;
  uint8_t ConsoleResetSwitch;
  uint8_t Reserved6261[46];
  uint8_t Byte6307;
  uint8_t Reserved6308[4];
  int32_t LowestSpeed;
  uint8_t Reserved6316[4];
  uint8_t SpeedClass;
  uint8_t Reserved6321[10];
  uint16_t ConsoleSetting6331;
  uint8_t Reserved6333;
  uint8_t NewUserAnsiMode;
  uint8_t NewUserScreenLength;
  uint8_t NewUserFileListFormat;
  uint8_t NewUserMsgPause;
  uint8_t NewUserSubboardPrompts;
  uint8_t NewUserMailPrompts;
  uint8_t NewUserInternalProtocol;
  AttribSet NewUserPrefAttrib;
  uint8_t NewUserRipFont;
  uint8_t NewUserPrefsSet;
  uint8_t Reserved6347[506];
  uint8_t UpgradeStep6853;
  uint8_t UpgradeStep6854;
  uint8_t UpgradeStep6855;
  uint8_t Reserved6856;
  uint8_t ProtocolNumbering;
};
#pragma pack(pop)

static_assert(sizeof(ValidationPreset) == 39);
static_assert(offsetof(ValidationPreset, ExpirationDays) == 21);
static_assert(offsetof(ValidationPreset, Profile) == 23);
static_assert(sizeof(ProtocolEntry) == 208);

constexpr std::size_t ConfigSize = 6858;
static_assert(sizeof(SystemConfig) == ConfigSize);
static_assert(offsetof(SystemConfig, NodeNumber) == 57);
static_assert(offsetof(SystemConfig, NodeCount) == 59);
static_assert(offsetof(SystemConfig, Version) == 61);
static_assert(offsetof(SystemConfig, DataDir) == 155);
static_assert(offsetof(SystemConfig, EditRecNo) == 616);
static_assert(offsetof(SystemConfig, EditText1) == 620);
static_assert(offsetof(SystemConfig, EditText2) == 629);
static_assert(offsetof(SystemConfig, DisplaySwitch) == 690);
static_assert(offsetof(SystemConfig, NewUserHelpLevel) == 707);
static_assert(offsetof(SystemConfig, LegacySpeedMask) == 710);
static_assert(offsetof(SystemConfig, DateFormatFlag) == 811);
static_assert(offsetof(SystemConfig, TimeFormatFlag) == 812);
static_assert(offsetof(SystemConfig, InactivityTimeout) == 1167);
static_assert(offsetof(SystemConfig, Presets) == 1133 + 39 * 1);
static_assert(offsetof(SystemConfig, Presets) + 39 * 24 == 1133 + 39 * 25);
static_assert(offsetof(SystemConfig, Colours) == 2146 + 1);
static_assert(offsetof(SystemConfig, Protocols) == 2062 + 208 * 1);
static_assert(offsetof(SystemConfig, Protocols) + 208 * 14 == 2062 + 208 * 15);
static_assert(offsetof(SystemConfig, UpgradeAttribs) == 5996);
static_assert(offsetof(SystemConfig, UpgradeAttribs) + 12 == 6008);
static_assert(offsetof(SystemConfig, RipSwitch) == 6159);
static_assert(offsetof(SystemConfig, Switch6160) == 6160);
static_assert(offsetof(SystemConfig, Value6256) == 6256);
static_assert(offsetof(SystemConfig, HighInputSwitch) == 6258);
static_assert(offsetof(SystemConfig, ConsoleResetSwitch) == 6260);
static_assert(offsetof(SystemConfig, Byte6307) == 6307);
static_assert(offsetof(SystemConfig, LowestSpeed) == 6312);
static_assert(offsetof(SystemConfig, SpeedClass) == 6320);
static_assert(offsetof(SystemConfig, ConsoleSetting6331) == 6331);
static_assert(offsetof(SystemConfig, NewUserAnsiMode) == 6334);
static_assert(offsetof(SystemConfig, NewUserScreenLength) == 6335);
static_assert(offsetof(SystemConfig, NewUserFileListFormat) == 6336);
static_assert(offsetof(SystemConfig, NewUserMsgPause) == 6337);
static_assert(offsetof(SystemConfig, NewUserSubboardPrompts) == 6338);
static_assert(offsetof(SystemConfig, NewUserMailPrompts) == 6339);
static_assert(offsetof(SystemConfig, NewUserInternalProtocol) == 6340);
static_assert(offsetof(SystemConfig, NewUserPrefAttrib) == 6341);
static_assert(offsetof(SystemConfig, NewUserRipFont) == 6345);
static_assert(offsetof(SystemConfig, NewUserPrefsSet) == 6346);
static_assert(offsetof(SystemConfig, UpgradeStep6853) == 6853);
static_assert(offsetof(SystemConfig, UpgradeStep6854) == 6854);
static_assert(offsetof(SystemConfig, UpgradeStep6855) == 6855);
static_assert(offsetof(SystemConfig, ProtocolNumbering) == 6857);

constexpr int16_t MinConfigVersion = 200;

// Preset i (1..25), protocol k (1..15), colour class k (byte at 2146 + k).
inline ValidationPreset& Preset(SystemConfig& c, int i) { return c.Presets[i - 1]; }
inline ProtocolEntry& Protocol(SystemConfig& c, int k) { return c.Protocols[k - 1]; }
uint8_t ConfigByte(const SystemConfig& c, std::size_t offset);
// The name of an account's DefaultProtocol number by the configuration's
// numbering byte: 0 is "None"; with the byte set, 1..15 are entries 1..15;
// with it clear, 1..3 are the built-in "Xmodem", "Xmodem/CRC" and
// "Xmodem/1K" and 4..18 entries 1..15. "" for a number with no entry.
std::string DefaultProtocolName(const SystemConfig& c, uint8_t number);

// The one program-wide configuration record (the shared instance).
SystemConfig& TheConfig();

// What LoadConfig is asked for: bits 1 and 2.
constexpr uint8_t LoadConfigRecord = 1;
constexpr uint8_t LoadNodeFile = 2;
// With the record: read it and nothing more. The upgrade steps are neither
// applied nor written back, so a command that only reads the BBS leaves
// CONFIG.HS2 exactly as it found it.
constexpr uint8_t LoadWithoutUpgrade = 4;

// The corrupt-configuration report (two lines) is fatal, with the exit code
// SetConfigFaultExitCode gave (1 unless changed). Otherwise false when CONFIG.HS2 cannot be found or opened, or the node
// file cannot be opened; what was opened is closed again, and LoadProblem()
// says which file and why ("" when simply no CONFIG.HS2 was found).
bool LoadConfig(uint8_t what);
// The exit code of a configuration that cannot be used (wrong size or
// version, a control byte in a path): 1 for the screens; the commands without
// the screen give 2, their code for "could not be run", as 1 means problems
// found there.
void SetConfigFaultExitCode(int code);
const std::string& LoadProblem();
// Whether the last LoadConfig found a CONFIG.HS2 at all.
bool ConfigFound();
// The whole paths the last LoadConfig looked for CONFIG.HS2 at, in order.
const std::vector<std::string>& ConfigPathsTried();
void CloseConfigFiles();

// Zeroes buf, then reads the record from CONFIG.HS2. A failure is fatal
// (exit 2, naming the file).
void ReadConfig(SystemConfig& buf);
// Writes back the bytes in which buf differs from the record as last read or
// written, onto a fresh copy of the file's record. TheConfig() then holds
// the record as written (bytes it had changed itself but not written stay).
void WriteConfig(const SystemConfig& buf);
// Re-reads the record, changes length bytes at offset, writes it back, and
// puts the same bytes into TheConfig(). With CONFIG.HS2 not open only
// TheConfig() changes.
void UpdateConfigBytes(std::size_t offset, const void* bytes, std::size_t length);

// The five upgrade steps on a record; returns a mask of the steps that
// changed something (bit 0 = the first step). LoadConfig writes each changed
// step back with UpdateConfigBytes.
uint8_t UpgradeConfig(SystemConfig& c);

// Creates a new CONFIG.HS2 exclusively (tools and tests). False with a
// message in problem when it exists or cannot be written.
bool CreateConfigFile(const std::string& path, const SystemConfig& c, std::string& problem);

// The BBS home directory: where CONFIG.HS2 was found ("" = current
// directory), as a path of this system ending in "/". Never cut.
const std::string& HomeDir();
void SetHomeDir(const std::string& dir);
// The data directory of the configuration (offset 155), translated to an
// absolute path of this system ending in "/": the home directory when the
// field is empty, below it when the field holds a relative path.
std::string DataDirPath();

// Node status records: record n of NODES.HS2 at n * 128 belongs to node n.
constexpr int NodeRecordSize = 128;
struct NodeRecord {
  uint8_t Bytes[NodeRecordSize];      // byte 111: the node's status
};
static_assert(sizeof(NodeRecord) == 128);
constexpr int NodeStatusOffset = 111;

void ReadNodeRecord(NodeRecord& buf, int32_t n);
void WriteNodeRecord(const NodeRecord& buf, int32_t n);
int32_t NodeRecordCount();
NodeRecord& ThisNodeRecord();          // this node's record, read at load
// The path NODES.HS2 was opened from ("" when not open).
const std::string& NodeFilePath();
const std::string& ConfigFilePath();

// Appends "/" unless the path is empty or ends in ":", "\" or "/".
void AddBackslash(std::string& path);
