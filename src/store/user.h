// The user file USER.HS2: one 256-byte UserRecord per account, shared with
// the running BBS nodes, indexed by account name through the tree engine.
//
// File layout (little-endian):
//   0    12  FileHeader of the record-file layer (record size 256)
//   12  128  UserFileHeader; its first 12 bytes are the tree header
//   DataOffset + (k-1)*256   record k, k = 1 .. slot count
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "store/alias.h"
#include "store/dates.h"
#include "store/text.h"

struct RecordFile;

static_assert(std::endian::native == std::endian::little,
              "the on-disk records are little-endian and read as native structs");

#pragma pack(push, 1)
// A set of the attribute letters A..X. Letter k (A = 1 .. X = 24) is bit
// (k mod 8) of byte (k div 8): A is bit 1 of byte 0, H bit 0 of byte 1, X bit
// 0 of byte 3. Bit 0 of byte 0 and bits 1..7 of byte 3 stay zero.
struct AttribSet {
  uint8_t Bits[4];
};

// The validation block shared by accounts and the configuration's presets.
//   OFFSET  SIZE  FIELD
//      0      4   SecurityAttrib
//      4      2   AccessLevel     Integer
//      6      2   FileLevel       Integer
//      8      1   Ratio
//      9      2   DailyLimit      Integer, minutes
//     11      2   SessionLimit    Integer, minutes
//     13      3   Expiration      Date3; no date = never
struct AccessProfile {
  AttribSet SecurityAttrib;
  int16_t AccessLevel;
  int16_t FileLevel;
  uint8_t Ratio;
  int16_t DailyLimit;
  int16_t SessionLimit;
  Date3 Expiration;
};

// One account. Fields marked reserved belong to the BBS: never interpreted,
// always written back as read, zero in records built here.
//   OFFSET  SIZE  FIELD
//      0      1   Status            0 in the name tree, 255 free
//      1      4   LeftLink          LongInt
//      5      4   RightLink         LongInt
//      9      8   reserved
//     17     26   Name              string[25], upper case, tree key
//     43     26   Alias             string[25], "" = none
//     69      3   PasswordHash
//     72      2   NameChecksum      Word
//     74      3   FirstCall         Date3
//     77      3   LastCall          Date3
//     80      2   reserved
//     82      4   Calls             LongInt
//     86     21   Location          string[20]
//    107     16   SystemType        string[15]
//    123     13   Phone             string[12]
//    136      4   PrefAttrib        AttribSet
//    140      1   SubboardPrompts   0 On, 1 Off
//    141      1   MailPrompts       0 On, 1 Off
//    142      3   reserved
//    145     41   NetAddress        string[40]
//    186      1   NetAddressSet
//    187      1   InternalProtocol  1 Xmodem .. 4 Zmodem
//    188      9   DefaultSubboard   string[8]
//    197      1   DefaultProtocol
//    198      1   MailLogging
//    199      1   ScreenLength      0..24
//    200      1   HelpLevel         0 Expert, 1 Intermediate, 2 Novice
//    201      1   AnsiMode          0 Generic, 1 ProComm, 2 Full
//    202      4   SecurityAttrib    AttribSet  } the AccessProfile,
//    206      2   AccessLevel       Integer    } 16 bytes at 202..217
//    208      2   FileLevel         Integer    }
//    210      1   Ratio                        }
//    211      2   DailyLimit        Integer    }
//    213      2   SessionLimit      Integer    }
//    215      3   Expiration        Date3      }
//    218      2   TimeLeft          Integer
//    220      4   Uploads           LongInt, KB
//    224      1   RipMenus          0 Yes, 1 No
//    225      3   reserved
//    228      4   Downloads         LongInt, KB
//    232      4   reserved
//    236      1   FileListFormat    0 Prompt, 1 Short, 2 Long
//    237      1   MsgPause          0 Prompt, 1 Yes, 2 No
//    238      1   QwkProtocol       0 Zmodem, 1 Xmodem 1K, 2 Xmodem
//    239      1   reserved
//    240      1   PacketNumber      0..99
//    241      1   QwkNumbering      0 Suffix, 1 Prefix, 2 None
//    242      1   QwkIndexes        0 Yes, 1 No
//    243      1   QwkOwnMessages    0 Yes, 1 No
//    244      1   QwkMarkNew        0 Yes, 1 No
//    245      1   QwkNewFiles       0 Yes, 1 No
//    246      1   RipFont           0 Normal, 1 Large
//    247      9   Language          string[8]
// Calls, the access profile's Integers and others are misaligned: copy them
// by value, never bind a pointer or reference to them.
struct UserRecord {
  uint8_t Status;
  int32_t LeftLink;
  int32_t RightLink;
  uint8_t Reserved9[8];
  PString<25> Name;
  PString<25> Alias;
  uint8_t PasswordHash[3];
  uint16_t NameChecksum;
  Date3 FirstCall;
  Date3 LastCall;
  uint8_t Reserved80[2];
  int32_t Calls;
  PString<20> Location;
  PString<15> SystemType;
  PString<12> Phone;
  AttribSet PrefAttrib;
  uint8_t SubboardPrompts;
  uint8_t MailPrompts;
  uint8_t Reserved142[3];
  PString<40> NetAddress;
  uint8_t NetAddressSet;
  uint8_t InternalProtocol;
  PString<8> DefaultSubboard;
  uint8_t DefaultProtocol;
  uint8_t MailLogging;
  uint8_t ScreenLength;
  uint8_t HelpLevel;
  uint8_t AnsiMode;
  AttribSet SecurityAttrib;
  int16_t AccessLevel;
  int16_t FileLevel;
  uint8_t Ratio;
  int16_t DailyLimit;
  int16_t SessionLimit;
  Date3 Expiration;
  int16_t TimeLeft;
  int32_t Uploads;
  uint8_t RipMenus;
  uint8_t Reserved225[3];
  int32_t Downloads;
  uint8_t Reserved232[4];
  uint8_t FileListFormat;
  uint8_t MsgPause;
  uint8_t QwkProtocol;
  uint8_t Reserved239;
  uint8_t PacketNumber;
  uint8_t QwkNumbering;
  uint8_t QwkIndexes;
  uint8_t QwkOwnMessages;
  uint8_t QwkMarkNew;
  uint8_t QwkNewFiles;
  uint8_t RipFont;
  PString<8> Language;
};

// The 128-byte block at file offset 12 of USER.HS2.
//   OFFSET  SIZE  FIELD
//      0      4   Root         LongInt, tree root record, 0 = empty
//      4      4   reserved
//      8      4   Count        LongInt, accounts in the tree
//     12      4   reserved
//     16      2   DefaultZone  Integer, zone of net addresses typed without one
//     18    110   reserved
struct UserFileHeader {
  int32_t Root;
  uint8_t Reserved4[4];
  int32_t Count;
  uint8_t Reserved12[4];
  int16_t DefaultZone;
  uint8_t Reserved18[110];
};
#pragma pack(pop)

static_assert(sizeof(AttribSet) == 4);
static_assert(sizeof(AccessProfile) == 16);
static_assert(offsetof(AccessProfile, AccessLevel) == 4);
static_assert(offsetof(AccessProfile, FileLevel) == 6);
static_assert(offsetof(AccessProfile, Ratio) == 8);
static_assert(offsetof(AccessProfile, DailyLimit) == 9);
static_assert(offsetof(AccessProfile, SessionLimit) == 11);
static_assert(offsetof(AccessProfile, Expiration) == 13);

static_assert(sizeof(UserRecord) == 256);
static_assert(offsetof(UserRecord, Status) == 0);
static_assert(offsetof(UserRecord, LeftLink) == 1);
static_assert(offsetof(UserRecord, RightLink) == 5);
static_assert(offsetof(UserRecord, Name) == 17);
static_assert(offsetof(UserRecord, Alias) == 43);
static_assert(offsetof(UserRecord, PasswordHash) == 69);
static_assert(offsetof(UserRecord, NameChecksum) == 72);
static_assert(offsetof(UserRecord, FirstCall) == 74);
static_assert(offsetof(UserRecord, LastCall) == 77);
static_assert(offsetof(UserRecord, Calls) == 82);
static_assert(offsetof(UserRecord, Location) == 86);
static_assert(offsetof(UserRecord, SystemType) == 107);
static_assert(offsetof(UserRecord, Phone) == 123);
static_assert(offsetof(UserRecord, PrefAttrib) == 136);
static_assert(offsetof(UserRecord, SubboardPrompts) == 140);
static_assert(offsetof(UserRecord, MailPrompts) == 141);
static_assert(offsetof(UserRecord, NetAddress) == 145);
static_assert(offsetof(UserRecord, NetAddressSet) == 186);
static_assert(offsetof(UserRecord, InternalProtocol) == 187);
static_assert(offsetof(UserRecord, DefaultSubboard) == 188);
static_assert(offsetof(UserRecord, DefaultProtocol) == 197);
static_assert(offsetof(UserRecord, MailLogging) == 198);
static_assert(offsetof(UserRecord, ScreenLength) == 199);
static_assert(offsetof(UserRecord, HelpLevel) == 200);
static_assert(offsetof(UserRecord, AnsiMode) == 201);
static_assert(offsetof(UserRecord, SecurityAttrib) == 202);
static_assert(offsetof(UserRecord, AccessLevel) == 206);
static_assert(offsetof(UserRecord, FileLevel) == 208);
static_assert(offsetof(UserRecord, Ratio) == 210);
static_assert(offsetof(UserRecord, DailyLimit) == 211);
static_assert(offsetof(UserRecord, SessionLimit) == 213);
static_assert(offsetof(UserRecord, Expiration) == 215);
static_assert(offsetof(UserRecord, TimeLeft) == 218);
static_assert(offsetof(UserRecord, Uploads) == 220);
static_assert(offsetof(UserRecord, RipMenus) == 224);
static_assert(offsetof(UserRecord, Downloads) == 228);
static_assert(offsetof(UserRecord, FileListFormat) == 236);
static_assert(offsetof(UserRecord, MsgPause) == 237);
static_assert(offsetof(UserRecord, QwkProtocol) == 238);
static_assert(offsetof(UserRecord, PacketNumber) == 240);
static_assert(offsetof(UserRecord, QwkNumbering) == 241);
static_assert(offsetof(UserRecord, QwkIndexes) == 242);
static_assert(offsetof(UserRecord, QwkOwnMessages) == 243);
static_assert(offsetof(UserRecord, QwkMarkNew) == 244);
static_assert(offsetof(UserRecord, QwkNewFiles) == 245);
static_assert(offsetof(UserRecord, RipFont) == 246);
static_assert(offsetof(UserRecord, Language) == 247);

static_assert(sizeof(UserFileHeader) == 128);
static_assert(offsetof(UserFileHeader, Count) == 8);
static_assert(offsetof(UserFileHeader, DefaultZone) == 16);

constexpr int UserRecordSize = 256;
constexpr int UserHeaderOffset = 12;    // the UserFileHeader

constexpr int AccessProfileOffset = 202;
// The account's AccessProfile, copied as the one 16-byte block it is on disk.
AccessProfile GetAccessProfile(const UserRecord& rec);
void SetAccessProfile(UserRecord& rec, const AccessProfile& profile);
// A user matches a validation preset: same security set, levels, ratio and
// limits (the expiration is not compared).
bool MatchesPreset(const UserRecord& user, const AccessProfile& preset);

// Attribute letters: 'A'..'X' (either case); other characters are no letter.
void SetAttrib(AttribSet& s, char letter, bool on);
AttribSet AllAttribs();                // A..X
AttribSet NoAttribs();

// The one account buffer that the editors load and the console reads
// (ScreenLength, AnsiMode). All zero at start except ScreenLength 24 and
// AnsiMode 1.
UserRecord& CurrentUser();
void ResetCurrentUser();

// Result of FindUser.
struct UserLookup {
  UserRecord User;        // valid when UserRecNo is not 0
  int32_t UserRecNo;      // 0 = no account loaded
  AliasRecord AliasRec;   // valid when AliasRecNo is not 0
  int32_t AliasRecNo;     // 0 = none
  uint8_t How;            // 0 name, 1 alias, 4 not found
  // The matched text: User.Name when How is 0, AliasRec.Alias when 1 (a
  // function rather than the stored pointer, so a copied result stays right).
  const PString<25>& Matched() const { return How == 1 ? AliasRec.Alias : User.Name; }
};

constexpr uint8_t FindByName = 0;
constexpr uint8_t FindByAlias = 1;
constexpr uint8_t FindByNameThenAlias = 2;
constexpr uint8_t FoundName = 0;
constexpr uint8_t FoundAlias = 1;
constexpr uint8_t NotFound = 4;

// Opens <data directory>USER.HS2 and, with withAlias, the alias file (created
// when missing). False when either cannot be opened or cannot be right
// (records not of 256 bytes, no room for the header block, an incomplete
// last record, more than 65535 slots); UserFileProblem() then names the file
// and the problem. The user file is checked before the alias file is looked
// at, and nothing is written to a file that is refused.
bool OpenUserFile(bool withAlias);
// Why the last OpenUserFile failed, naming the file ("" after a success).
const std::string& UserFileProblem();
void CloseUserFile();                  // also from the exit chain
bool UserFileIsOpen();
RecordFile& UserFile();
const UserFileHeader& UserHeader();    // as read at open (default zone)

// Whole-record transfer by number; no lock taken.
void ReadUser(UserRecord& rec, int32_t recNo);
// Records firstRecNo .. firstRecNo + count - 1, one after the other, in one
// transfer (ReadRecords).
void ReadUsers(void* buffer, int32_t firstRecNo, int32_t count);
void WriteUser(const UserRecord& rec, int32_t recNo);
// Lock and unlock the whole user file (no record cache); recNo is not used.
bool LockUserFile(int32_t recNo);
void UnlockUserFile(int32_t recNo);

// Mode 0 by name, 1 by alias, 2 by name then alias; other modes find nothing.
// Takes no lock of its own; called inside a lock it sees a stable tree.
void FindUser(std::string_view text, uint8_t mode, UserLookup& result);
// Inserts rec into the name tree in a new record: recNo = its number, or 0
// when refused (name already an account - rec then holds that account - or
// an alias, the lock could not be taken, or the index of the user file or
// of the alias file, whose tree the name check reads, is known to be
// damaged). Both files' locks are held from
// the alias check until the account is in the tree.
void AddUser(UserRecord& rec, int32_t& recNo);
// What AddAccount did.
enum class AddAccountResult : uint8_t {
  Added,          // the account and, with an alias, its alias record
  NameTaken,      // the name is an account's name or an alias
  AliasTaken,     // the alias is an account's name (this one's too) or an alias
  LockRefused,    // a node holds a lock (reported by the record-file layer)
  NoRoom,         // the user file could not take another record
  AliasNotAdded,  // the alias record could not be added; the account went again
  IndexDamaged,   // the user or alias file's index is known to be damaged
};
// Registers a new account: inserts rec into the name tree and, when its
// Alias is not empty, an alias record (Name and Alias, all else zero) into
// the alias tree. Both files' locks (user file first) are held from the final
// check of the name and the alias until both are in, so no node can take
// either in between; an alias that still cannot be added takes the account
// out again, so no account ever names an alias that has no record. recNo is
// the new account's record, or 0 when nothing was added (then neither file
// holds anything of it).
AddAccountResult AddAccount(UserRecord& rec, int32_t& recNo);
// Removes the account named name and then its alias record. Holds the lock
// from the search until the record is freed. True exactly when the account
// was removed (a missing alias record does not make it false); when false,
// neither file has changed.
bool DeleteUser(std::string_view name);
enum class DeleteResult { Deleted, NotFound, Locked, Damaged };
// DeleteUser with the reason when nothing was deleted. With onlyRecNo not 0
// the account is deleted only when it is that record; when that record
// holds the account and the tree does not lead to it, the name tree has
// lost it, which is damage like any other. Damaged: a tree
// already known to be damaged, or a walk of either tree that met damage
// (noted in that file's IndexDamage); both walks and the alias look-up are
// made before anything is written, so nothing was.
DeleteResult DeleteAccount(std::string_view name, int32_t onlyRecNo);

// Records in use that the name tree leaves out because another record holds
// the same name (repair leaves them so, RecordFile::LeftOut): the operator
// deletes or renames one, under both files' locks. Once one record alone
// holds the name, it is put into the tree in place. The alias record goes
// (delete) or follows the new name (rename) only when it is this record's;
// when another record of the name carries the same alias, the alias stays
// with that one (a renamed record's Alias is then cleared: aliasDropped).
enum class SettleResult { Done, NotLeftOut, Locked, Damaged, NameTaken };
SettleResult DeleteLeftOutRecord(int32_t recNo);
// newName as the registration form keeps it (trimmed, upper case); it must
// be no account's name and no alias (NameTaken otherwise).
SettleResult RenameLeftOutRecord(int32_t recNo, std::string_view newName, bool& aliasDropped);
// Whether a record left out of the name tree holds name (read afresh): such a
// name is taken, for a new account and for an alias alike.
bool NameHeldOutsideTree(std::string_view name);
// "USER.HS2: records 12, 30 share a name and are out of the tree", or "".
std::string LeftOutText(const RecordFile& f);

// Checks the trees of the user and alias files (CheckTreeIndex, each under
// its file's lock) and notes what is wrong in each file's IndexDamage. Until
// that is empty again, AddUser, DeleteUser, AddAlias and DeleteAlias leave
// that tree alone. False when a lock was refused and that file not checked.
bool CheckIndexes();
// The index check that never waits: each open file whose check is pending
// (all of them with `all`) is checked when its lock is held already or free
// at once; a file whose lock a node holds stays pending (IndexCheckPending)
// for the next call. True when no check is pending afterwards.
bool IndexCheckIfFree(bool all);
// One line naming the file and its damage; "" when none is known.
std::string IndexDamageText(const RecordFile& f);

int32_t UserTreeRoot();
int32_t UserCount();
int32_t UserSlotCount();

// Name comparison of the name tree, on the Name fields of two UserRecords.
uint8_t CompareUserNames(const void* key, const void* node);
