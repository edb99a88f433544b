// The program's own settings: the filter, the sort order, the view, the list
// background, monochrome mode, Auto Save and the start screen. One 274-byte
// record held for the whole run and kept as the only record of VANT.CFG in
// the BBS data directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "store/dates.h"
#include "store/text.h"
#include "store/user.h"

#pragma pack(push, 1)
// ViewOptions, little-endian; the same bytes are the record of VANT.CFG.
//   OFFSET  SIZE  FIELD
//      0      2   MinMsgLevel         Integer
//      2      2   MaxMsgLevel         Integer
//      4      2   MinFileLevel        Integer
//      6      2   MaxFileLevel        Integer
//      8     26   IncludeSecText      string[25]
//     34     26   ExcludeSecText      string[25]
//     60     26   IncludePrefText     string[25]
//     86     26   ExcludePrefText     string[25]
//    112      4   IncludeSec          AttribSet, from the text at 8
//    116      4   ExcludeSec          from 34
//    120      4   IncludePref         from 60
//    124      4   ExcludePref         from 86
//    128      2   MinCalls            Word
//    130      2   MaxCalls            Word
//    132      3   LastCallBefore      Date3
//    135      3   ExpirationAfter     Date3
//    138      3   ExpirationBefore    Date3
//    141      1   HelpLevels          choice 0..6
//    142      1   AccessChoice        0 All, 1 None, k + 1 preset k
//    143     26   SearchKey           string[25]
//    169      1   SortOrder           0..16
//    170      1   View                0..5
//    171      1   Background          0..7 a colour, 8 Default
//    172      1   Monochrome          0 Off, 1 On
//    173      1   AutoSave            0 No, 1 Yes
//    174      1   StartAt             0 Set Filter, 1 User List
//    175      3   LastCallAfter       Date3
//    178     96   reserved            carried over from the file read
struct ViewOptions {
  int16_t MinMsgLevel;
  int16_t MaxMsgLevel;
  int16_t MinFileLevel;
  int16_t MaxFileLevel;
  PString<25> IncludeSecText;
  PString<25> ExcludeSecText;
  PString<25> IncludePrefText;
  PString<25> ExcludePrefText;
  AttribSet IncludeSec;
  AttribSet ExcludeSec;
  AttribSet IncludePref;
  AttribSet ExcludePref;
  uint16_t MinCalls;
  uint16_t MaxCalls;
  Date3 LastCallBefore;
  Date3 ExpirationAfter;
  Date3 ExpirationBefore;
  uint8_t HelpLevels;
  uint8_t AccessChoice;
  PString<25> SearchKey;
  uint8_t SortOrder;
  uint8_t View;
  uint8_t Background;
  uint8_t Monochrome;
  uint8_t AutoSave;
  uint8_t StartAt;
  Date3 LastCallAfter;
  uint8_t Reserved[96];
};
#pragma pack(pop)
static_assert(sizeof(ViewOptions) == 274);
static_assert(offsetof(ViewOptions, IncludeSecText) == 8);
static_assert(offsetof(ViewOptions, ExcludeSecText) == 34);
static_assert(offsetof(ViewOptions, IncludePrefText) == 60);
static_assert(offsetof(ViewOptions, ExcludePrefText) == 86);
static_assert(offsetof(ViewOptions, IncludeSec) == 112);
static_assert(offsetof(ViewOptions, ExcludePref) == 124);
static_assert(offsetof(ViewOptions, MinCalls) == 128);
static_assert(offsetof(ViewOptions, MaxCalls) == 130);
static_assert(offsetof(ViewOptions, LastCallBefore) == 132);
static_assert(offsetof(ViewOptions, ExpirationAfter) == 135);
static_assert(offsetof(ViewOptions, ExpirationBefore) == 138);
static_assert(offsetof(ViewOptions, HelpLevels) == 141);
static_assert(offsetof(ViewOptions, AccessChoice) == 142);
static_assert(offsetof(ViewOptions, SearchKey) == 143);
static_assert(offsetof(ViewOptions, SortOrder) == 169);
static_assert(offsetof(ViewOptions, View) == 170);
static_assert(offsetof(ViewOptions, Background) == 171);
static_assert(offsetof(ViewOptions, Monochrome) == 172);
static_assert(offsetof(ViewOptions, AutoSave) == 173);
static_assert(offsetof(ViewOptions, StartAt) == 174);
static_assert(offsetof(ViewOptions, LastCallAfter) == 175);
static_assert(offsetof(ViewOptions, Reserved) == 178);

constexpr int ViewOptionsSize = 274;
constexpr size_t AutoSaveOffset = offsetof(ViewOptions, AutoSave);
constexpr uint8_t NoSortOrder = 16;

// "Far future" of the filter's date bounds. The BBS's own default was the
// last day of 1999, which today would hide nearly every account; a saved
// VANT.CFG keeps whatever the operator stored.
constexpr Date3 FarFutureDate{175, 12, 31};      // 31 December 2075
constexpr Date3 LastCallAfterDefault{80, 1, 1};  // 1 January 1980

// The program-wide options.
ViewOptions& Options();
ViewOptions DefaultViewOptions();

// Where VANT.CFG lives: the configuration's data directory + "VANT.CFG".
// Set once the configuration is loaded.
void SetOptionsFilePath(const std::string& path);
const std::string& OptionsFilePath();

// Result of looking at VANT.CFG before it is read.
enum class OptionsFileState { Missing, Usable, TooShort };
// Size check (a file shorter than one record cannot be read; nothing is
// changed by the check). size is set when the file exists.
OptionsFileState CheckOptionsFile(int64_t& size);

// Reads record 0 into Options() when the file can be opened; a missing file
// leaves the defaults. A file shorter than one record, or a read error, ends
// the program with a message naming the file (exit code 2).
void LoadOptionsFile();
// Applies the monochrome option and the command-line switches /C and /M
// (either "-" or "/", either case; only their first 10 characters count).
void ApplyOptionSwitches(int argc, const char* const* argv);
// Writes Options() as record 0, creating the file when needed; a longer file
// keeps its further bytes. A file that cannot be created is skipped silently.
void SaveOptionsFile();
// Writes Auto Save = No into the file, leaving its other bytes as stored
// (the current options when the file did not exist).
void RecordAutoSaveOff();

// The no-colour switch (/C): the list background is black.
bool NoColourSwitch();
void SetNoColourSwitch(bool on);

// The list background, 0..7, from the options, the switches and the
// configuration (display switch at 690, class-1 foreground at 2147, class-2
// background at 2149).
uint8_t ListBackground();
// The same rule on explicit inputs (for tests).
uint8_t ListBackgroundFor(uint8_t option, bool plain, uint8_t class1Foreground,
                          uint8_t class2Background);
