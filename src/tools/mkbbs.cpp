// mkbbs: builds a complete, consistent BBS data directory for the demo, the
// tests and the benchmarks.
//
//   mkbbs DIR [--users N] [--aliases K] [--free F] [--nodes M] [--seed S] [--legacy]
//             [--today YYYY-MM-DD]
//
// Everything goes through the store layer itself (the configuration writer,
// AddUser, AddAlias), so the files are exactly what the program would make.
// The same arguments (seed, day and directory) always give the same bytes.
// First and last calls lie on or before the day it builds for (today unless
// --today names another); expirations may lie after it.

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/exit_chain.h"
#include "platform/files.h"
#include "store/alias.h"
#include "store/block_store.h"
#include "store/config.h"
#include "store/dates.h"
#include "store/multitasker.h"
#include "store/record_file.h"
#include "store/text.h"
#include "store/user.h"

namespace {

// Turns the command line into options, fills a configuration record in memory, writes the
// configuration, node and user files into a new or empty directory, and then adds accounts and
// aliases through the store layer. The day to build for is fixed in g_mkbbs before any date is
// made. One Random passes by reference through the functions that make names, handles and
// accounts, so each draw depends on those before it. BuildFiles has to be installed before the
// store opens a file, because it holds back commits until close. Errors end the program through
// Fail or Usage, so code after a check can rely on it.
struct Options {
  std::string Dir;
  long Users = 200;
  long Aliases = -1;  // -1: a fifth of the users
  long Free = 0;
  long Nodes = 1;
  unsigned long long Seed = 1;
  bool Legacy = false;
  int Year = 0, Month = 0, Day = 0;  // --today; 0: the clock's date
};

struct MkbbsState {
  // Set once in main, which refuses 0, before the first account is made. RandomDate clamps to it
  // and MakeAccount passes it to Later as the limit for the last call.
  int16_t today = 0;  // the day the accounts are made for: no call lies after it
};
MkbbsState g_mkbbs;

// Does not return, so callers need no else branch or error result. Exit code 1 is the default;
// CommitPending passes 2 for a failed commit.
[[noreturn]] void Fail(const std::string& text, int code = 1) {
  std::fprintf(stderr, "mkbbs: %s\n", text.c_str());
  ExitNow(code);
}

[[noreturn]] void Usage(const std::string& text) {
  std::fprintf(stderr,
               "mkbbs: %s\nusage: mkbbs DIR [--users N] [--aliases K] [--free F] [--nodes M]\n"
               "             [--seed S] [--legacy] [--today YYYY-MM-DD]\n",
               text.c_str());
  ExitNow(2);
}

// Accepts the text only when the whole of it is one decimal number within lo..hi, both ends
// included. With --nodes, whose range is 1 to 250, "12x" fails on the leftover character and "251"
// on the range.
long NumberArg(const char* name, const char* text, long lo, long hi) {
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old value would look
  // like a failure.
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi)
    Usage(std::string(name) + " needs a number from " + std::to_string(lo) + " to " +
          std::to_string(hi) + ", not \"" + text + "\"");
  return v;
}

Options ParseArgs(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Moves the loop's own index, so the value is consumed here and not parsed again as an option.
    // In "--users --legacy" the second word is taken as the value, and NumberArg then refuses it.
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) Usage(a + " needs a value");
      return argv[++i];
    };
    if (a == "--users") o.Users = NumberArg("--users", value(), 0, kMaxRecordSlots);
    else if (a == "--aliases") o.Aliases = NumberArg("--aliases", value(), 0, kMaxRecordSlots);
    else if (a == "--free") o.Free = NumberArg("--free", value(), 0, kMaxRecordSlots);
    else if (a == "--nodes") o.Nodes = NumberArg("--nodes", value(), 1, 250);
    else if (a == "--seed") o.Seed = static_cast<unsigned long long>(NumberArg("--seed", value(), 0, LONG_MAX));
    else if (a == "--legacy") o.Legacy = true;
    else if (a == "--today") {
      const char* v = value();
      // Catches trailing text: "1995-02-03" converts three items, while "1995-02-03x" also fills
      // this character and converts four, which the test for exactly 3 refuses.
      char extra = 0;
      if (std::sscanf(v, "%4d-%2d-%2d%c", &o.Year, &o.Month, &o.Day, &extra) != 3 || o.Year < 1987 ||
          o.Year > 2076 || o.Month < 1 || o.Month > 12 || o.Day < 1 || o.Day > 31)
        Usage(std::string("--today needs a date YYYY-MM-DD from 1987 to 2076, not \"") + v + "\"");
    }
    else if (a.size() > 1 && a[0] == '-') Usage("unknown option " + a);
    else if (o.Dir.empty()) o.Dir = a;
    else Usage("more than one directory given");
  }
  if (o.Dir.empty()) Usage("no directory given");
  // Resolved after the loop because --users may follow --aliases or be missing. With the default
  // 200 users this gives 40 aliases.
  if (o.Aliases < 0) o.Aliases = o.Users / 5;
  // An account gets at most one alias, and the even spreading in main can only place them all when
  // there are no more aliases than users.
  if (o.Aliases > o.Users) o.Aliases = o.Users;
  return o;
}

// A small deterministic generator (splitmix64): the same seed, the same files.
struct Random {
  // Advances by a fixed step on each draw. Adding, removing or moving a draw anywhere therefore
  // changes all the data made after it for the same seed.
  uint64_t state;
  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1. The remainder is taken on unsigned values, so it cannot be negative. For n
  // of 0 or less the result is 0 and no draw is used up.
  int Below(int n) { return n <= 0 ? 0 : static_cast<int>(Next() % static_cast<uint64_t>(n)); }
  // Both ends are included. If hi lies below lo the result is lo: Range(1990, 1987) calls
  // Below(-2) and returns 1990.
  int Range(int lo, int hi) { return lo + Below(hi - lo + 1); }
  // Below(100) gives 0 to 99, so Chance(20) is true for 0 to 19.
  bool Chance(int percent) { return Below(100) < percent; }
  // N is deduced from the array, so a list can grow without a count to update. Repeating an entry
  // raises its odds: ENGLISH fills three of the six places in kLanguages and is drawn half the
  // time.
  template <typename T, size_t N>
  const T& Pick(const T (&items)[N]) { return items[Below(static_cast<int>(N))]; }
};

// The length of this list is the divisor in Pick, so adding or removing an entry changes the names
// a given seed produces. The last three entries begin with a digit.
const char* const kFirst[] = {
    "JOHN", "MARY", "ROBERT", "LINDA", "JAMES", "SUSAN", "DAVID", "KAREN", "MICHAEL", "LISA",
    "WILLIAM", "NANCY", "RICHARD", "BETTY", "THOMAS", "SANDRA", "CHARLES", "DONNA", "JOSEPH",
    "CAROL", "DANIEL", "RUTH", "PAUL", "SHARON", "MARK", "MICHELLE", "GEORGE", "LAURA", "KEVIN",
    "SARAH", "BRIAN", "KIM", "EDWARD", "DEBORAH", "RONALD", "JESSICA", "ANTHONY", "SHIRLEY",
    "JASON", "CYNTHIA", "JEFF", "ANGELA", "RYAN", "MELISSA", "GARY", "BRENDA", "ERIC", "AMY",
    "STEVEN", "ANNA", "FRANK", "REBECCA", "SCOTT", "KATHLEEN", "ANDREW", "PAMELA", "RAYMOND",
    "MARTHA", "GREGORY", "DEBRA", "JOSHUA", "AMANDA", "JERRY", "STEPHANIE", "DENNIS", "CAROLYN",
    "WALTER", "CHRISTINE", "PATRICK", "MARIE", "PETER", "JANET", "HAROLD", "CATHERINE", "DOUGLAS",
    "FRANCES", "HENRY", "ANN", "CARL", "JOYCE", "ARTHUR", "DIANE", "ROGER", "ALICE", "JOE", "JULIE",
    "1ST", "2K", "3D"};
// The last four entries bring an apostrophe, inner spaces and a full stop into the account names.
const char* const kLast[] = {
    "SMITH", "JOHNSON", "WILLIAMS", "BROWN", "JONES", "MILLER", "DAVIS", "GARCIA", "RODRIGUEZ",
    "WILSON", "MARTINEZ", "ANDERSON", "TAYLOR", "THOMAS", "HERNANDEZ", "MOORE", "MARTIN",
    "JACKSON", "THOMPSON", "WHITE", "LOPEZ", "LEE", "GONZALEZ", "HARRIS", "CLARK", "LEWIS",
    "ROBINSON", "WALKER", "PEREZ", "HALL", "YOUNG", "ALLEN", "SANCHEZ", "WRIGHT", "KING", "SCOTT",
    "GREEN", "BAKER", "ADAMS", "NELSON", "HILL", "RAMIREZ", "CAMPBELL", "MITCHELL", "ROBERTS",
    "CARTER", "PHILLIPS", "EVANS", "TURNER", "TORRES", "PARKER", "COLLINS", "EDWARDS", "STEWART",
    "FLORES", "MORRIS", "NGUYEN", "MURPHY", "RIVERA", "COOK", "ROGERS", "MORGAN", "PETERSON",
    "COOPER", "REED", "BAILEY", "BELL", "GOMEZ", "KELLY", "HOWARD", "WARD", "COX", "DIAZ",
    "RICHARDSON", "WOOD", "WATSON", "BROOKS", "BENNETT", "GRAY", "JAMES", "REYES", "CRUZ",
    "HUGHES", "PRICE", "MYERS", "LONG", "FOSTER", "SANDERS", "ROSS", "MORALES", "POWELL",
    "SULLIVAN", "RUSSELL", "ORTIZ", "JENKINS", "GUTIERREZ", "PERRY", "BUTLER", "BARNES", "FISHER",
    "O'BRIEN", "MCDONALD", "VAN DYKE", "ST. JAMES"};
// Joined without a space to an entry of kHandleB. The 28 by 24 entries give 672 pairs, so larger
// builds depend on the digits MakeHandle appends.
const char* const kHandleA[] = {
    "NIGHT", "DARK", "IRON", "SILVER", "CYBER", "MEGA", "ULTRA", "NEON", "PHANTOM", "STORM",
    "SHADOW", "TURBO", "BYTE", "PIXEL", "RETRO", "LASER", "COSMIC", "ELECTRIC", "CRYPTO", "ZERO",
    "CAPTAIN", "DOCTOR", "LORD", "LADY", "GHOST", "WILD", "FROST", "THUNDER"};
const char* const kHandleB[] = {
    "OWL", "HAWK", "RIDER", "WOLF", "KNIGHT", "WIZARD", "DRAGON", "FOX", "BLADE", "HACKER",
    "RUNNER", "PILOT", "VIPER", "RAVEN", "TIGER", "JESTER", "SAGE", "NOMAD", "GHOST", "CODER",
    "MODEM", "SYSOP", "CAT", "BEAR"};
const char* const kCities[] = {
    "Portland, OR", "Springfield, IL", "Austin, TX", "Denver, CO", "Boise, ID", "Tulsa, OK",
    "Omaha, NE", "Madison, WI", "Raleigh, NC", "Tampa, FL", "Reno, NV", "Dayton, OH",
    "Albany, NY", "Fresno, CA", "Mesa, AZ", "Salem, MA", "Toronto, ON", "Halifax, NS",
    "Anchorage, AK", "Honolulu, HI", "Little Rock, AR", "Des Moines, IA", ""};
const char* const kSystems[] = {"386DX-40", "486DX2-66", "286-12", "586-100", "XT Clone",
                                "Laptop", "486SX-25", "Home built", "P5-133", ""};
const char* const kSubboards[] = {"GENERAL", "FILES", "CHAT", "SYSOP", "NEWS", "GAMES", ""};
const char* const kLanguages[] = {"ENGLISH", "ENGLISH", "ENGLISH", "FRENCH", "GERMAN", ""};
const char* const kWords[] = {"secret", "letmein", "modem", "dragon", "baseball", "harbor",
                              "sunshine", "qwerty", "monkey", "shadow"};

// One row of kPresets in plain values, which BuildConfig copies into a ValidationPreset. Days of 0
// means MakeAccount sets no expiration, and Attribs lists the attribute letters to switch on.
struct PresetSpec {
  const char* Name;
  int16_t Days;
  int16_t Level;
  int16_t FileLevel;
  uint8_t Ratio;
  int16_t Daily;
  int16_t Session;
  const char* Attribs;
};

// The order matters: row i becomes preset i + 1, and MakeAccount picks presets by that number. A
// row inserted in the middle would shift the meaning of kWeights and of the fixed 7.
const PresetSpec kPresets[] = {
    {"New User", 30, 10, 10, 5, 30, 30, "A"},
    {"Validated", 0, 20, 20, 10, 60, 45, "AB"},
    {"Regular", 0, 30, 30, 10, 90, 60, "ABC"},
    {"Subscriber", 365, 50, 50, 0, 120, 90, "ABCDE"},
    {"Power User", 0, 80, 80, 0, 180, 120, "ABCDEFG"},
    {"Co-Sysop", 0, 200, 200, 0, 480, 240, "ABCDEFGHIJKL"},
    {"Sysop", 0, 255, 255, 0, 1440, 1440, "ABCDEFGHIJKLMNOPQRSTUVWX"},
    {"Twit", 0, 1, 1, 1, 5, 5, ""},
    {"Guest", 7, 5, 5, 3, 15, 15, "A"},
};

// Starts from NoAttribs and switches on one attribute per letter, so a row with no letters ends up
// with none.
AttribSet AttribsOf(const char* letters) {
  AttribSet s = NoAttribs();
  for (const char* p = letters; *p; ++p) SetAttrib(s, *p, true);
  return s;
}

SystemConfig BuildConfig(const Options& o, const std::string& absDir) {
  SystemConfig c;
  // Has to come before the first Set. Fields not assigned below stay zero, and no leftover memory
  // reaches the file, which keeps the bytes repeatable.
  std::memset(&c, 0, sizeof c);
  c.SystemName.Set("Harborstone Demo");
  c.NodeNumber = 1;
  c.NodeCount = static_cast<int16_t>(o.Nodes);
  c.Version = 250;
  // absDir arrives with its closing slash, and main has already checked that it is at most 255
  // characters long.
  c.DataDir.Set(absDir);
  c.NewUserHelpLevel = 2;
  c.LegacySpeedMask = 0x3E;  // 1200 .. 19200
  c.DateFormatFlag = 0;
  c.TimeFormatFlag = 0;
  c.InactivityTimeout = 0;
  for (size_t i = 0; i < sizeof kPresets / sizeof kPresets[0]; ++i) {
    // Preset counts from 1 while kPresets is indexed from 0, hence the + 1.
    ValidationPreset& p = Preset(c, static_cast<int>(i) + 1);
    const PresetSpec& s = kPresets[i];
    p.Name.Set(s.Name);
    p.ExpirationDays = s.Days;
    AccessProfile prof;
    // Clears the fields that PresetSpec has no value for, the expiration date among them.
    std::memset(&prof, 0, sizeof prof);
    prof.SecurityAttrib = AttribsOf(s.Attribs);
    prof.AccessLevel = s.Level;
    prof.FileLevel = s.FileLevel;
    prof.Ratio = s.Ratio;
    prof.DailyLimit = s.Daily;
    prof.SessionLimit = s.Session;
    p.Profile = prof;
  }
  static const uint8_t kColours[14] = {7, 15, 11, 14, 10, 13, 12, 9, 3, 2, 6, 7, 15, 8};
  std::memcpy(c.Colours, kColours, sizeof kColours);
  const char* protocols[] = {"Ymodem", "Ymodem-G", "Kermit", "Zmodem 8K", "Xmodem Batch"};
  // The bound 5 has to match the number of entries in protocols, and Protocol counts from 1.
  for (int k = 0; k < 5; ++k) Protocol(c, k + 1).Name.Set(protocols[k]);
  c.ProtocolNumbering = 1;
  if (!o.Legacy) UpgradeConfig(c);  // a current configuration: every step has run
  return c;
}

// A date from fromYear to the day the accounts are made for.
Date3 RandomDate(Random& r, int fromYear) {
  Date3 today;
  DateOfDay(g_mkbbs.today, today);
  // The stored year is a byte, so it is turned back into a full year before it can bound the draw.
  const int toYear = CalendarYear(today.Year);
  int year = r.Range(fromYear, toYear);
  Date3 d;
  // Dates after 1999 are written both ways that BBS software has written
  // them: year - 1900 and, now and then, the year modulo 100.
  d.Year = year >= 2000 && r.Chance(25) ? static_cast<uint8_t>(year % 100) : YearByteOf(year);
  d.Month = static_cast<uint8_t>(r.Range(1, 12));
  // Stopping at 28 gives a day that exists in every month, February included.
  d.Day = static_cast<uint8_t>(r.Range(1, 28));
  // The draw covers the whole of the last year, so a later day is pulled back to the build day.
  // This also covers a build day before 1990: for 1987, Range returns 1990 and the date ends up as
  // the build day.
  if (DayNumber(d) > g_mkbbs.today) DateOfDay(g_mkbbs.today, d);
  return d;
}

// A date up to maxDays after from, and not after the day number `last`.
Date3 Later(Random& r, Date3 from, int maxDays, int32_t last) {
  int16_t n = DayNumber(from);
  // A date without a day number cannot be counted from, so it goes back unchanged and no draw is
  // used.
  if (n == 0) return from;
  // Held in 32 bits because the sum can pass the 16-bit range: 32000 plus 4000 is 36000. The
  // limits below bring it back before the cast to int16_t.
  int32_t m = n + r.Range(0, maxDays);
  if (m > last) m = last;
  // Applied after the upper limit so that it wins: the result is never earlier than from, even
  // when from itself lies past last.
  if (m < n) m = n;
  Date3 d;
  DateOfDay(static_cast<int16_t>(m), d);
  return d;
}

// A higher attempt gives a more varied name. Main passes its try number divided by 4, so tries 0
// to 3 give a plain name, tries from 4 add an initial, and tries from 12 also add a number.
std::string MakeName(Random& r, int attempt) {
  std::string name = std::string(r.Pick(kFirst)) + " ";
  if (attempt >= 1) name += static_cast<char>('A' + r.Below(26)) + std::string(". ");
  name += r.Pick(kLast);
  if (attempt >= 3) name += " " + std::to_string(r.Range(2, 9999));
  // Only the numbered form can pass 25 characters. "CHRISTINE A. RICHARDSON 1234" has 28 and is
  // cut to "CHRISTINE A. RICHARDSON 1".
  return name.size() > 25 ? name.substr(0, 25) : name;
}

std::string MakeHandle(Random& r, int attempt) {
  std::string h = std::string(r.Pick(kHandleA)) + r.Pick(kHandleB);
  // On the first level only about three handles in ten get a number, from 1 to 99. Once attempt is
  // 1 every handle gets one, and from 2 the range widens to 99999 so that repeated clashes become
  // unlikely.
  if (attempt >= 1 || r.Chance(30)) h += std::to_string(r.Range(1, attempt >= 2 ? 99999 : 99));
  return h.size() > 25 ? h.substr(0, 25) : h;
}

UserRecord MakeAccount(Random& r, const SystemConfig& c, const std::string& name, int index) {
  UserRecord u;
  // Fields not filled in below, such as Alias, start as zero. Main writes the alias later, once
  // AddAlias has accepted it.
  std::memset(&u, 0, sizeof u);
  u.Name.Set(name);
  std::string password = std::string(r.Pick(kWords)) + std::to_string(r.Range(0, 99));
  // The generated password is neither printed nor kept; only the result of HashPassword goes into
  // the record.
  HashPassword(password, u.PasswordHash);
  u.NameChecksum = ComputeNameChecksum(name);
  u.FirstCall = RandomDate(r, 1990);
  // Needs FirstCall to be set already, since Later counts from it. The last call falls between the
  // first call and the build day.
  u.LastCall = Later(r, u.FirstCall, 4000, g_mkbbs.today);
  // One account in ten has called 1 to 3 times. For the rest the product of two draws reaches at
  // most 9600 and favours small counts.
  u.Calls = r.Chance(10) ? r.Range(1, 3) : r.Range(1, 800) * r.Range(1, 12);
  u.Location.Set(r.Pick(kCities));
  u.SystemType.Set(r.Pick(kSystems));
  char phone[16];
  std::snprintf(phone, sizeof phone, "%03d-555-%04d", r.Range(201, 989), r.Range(0, 9999));
  u.Phone.Set(phone);
  for (char l = 'A'; l <= 'H'; ++l)
    if (r.Chance(20)) SetAttrib(u.PrefAttrib, l, true);
  u.SubboardPrompts = static_cast<uint8_t>(r.Chance(20));
  u.MailPrompts = static_cast<uint8_t>(r.Chance(20));
  if (r.Chance(20)) {
    u.NetAddress.Set(NetAddressText(static_cast<uint16_t>(r.Range(1, 4)),
                                    static_cast<uint16_t>(r.Range(100, 399)),
                                    static_cast<uint16_t>(r.Range(1, 999)),
                                    static_cast<uint16_t>(r.Chance(30) ? r.Range(1, 20) : 0)));
    // Set only together with an address, so the flag and NetAddress agree.
    u.NetAddressSet = 1;
  }
  u.InternalProtocol = static_cast<uint8_t>(r.Range(1, 4));
  u.DefaultSubboard.Set(r.Pick(kSubboards));
  u.DefaultProtocol = static_cast<uint8_t>(r.Range(0, 5));
  u.MailLogging = static_cast<uint8_t>(r.Chance(30));
  u.ScreenLength = static_cast<uint8_t>(r.Chance(80) ? 24 : r.Range(0, 24));
  u.HelpLevel = static_cast<uint8_t>(r.Range(0, 2));
  u.AnsiMode = static_cast<uint8_t>(r.Chance(70) ? 2 : r.Range(0, 1));

  // The access profile comes from a preset, as the BBS's validation does.
  static const int kWeights[] = {1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 4, 4, 5, 9, 8, 6};
  // Account 0 takes preset 7, the Sysop row, without a draw. The weights leave 7 out, so no other
  // account gets it. Each repeat is one chance in 18: preset 3 appears five times and is drawn for
  // 5 of 18 accounts on average.
  int preset = index == 0 ? 7 : kWeights[r.Below(sizeof kWeights / sizeof kWeights[0])];
  const ValidationPreset& p = c.Presets[preset - 1];
  AccessProfile prof = p.Profile;
  // Counted from the last call and limited only by LastDayNumber, so it may fall after the build
  // day. A preset with 0 days leaves the date as the profile has it.
  if (p.ExpirationDays > 0) prof.Expiration = Later(r, u.LastCall, p.ExpirationDays, LastDayNumber);
  SetAccessProfile(u, prof);
  // Drawn from the profile's own limit, so the time left never exceeds what the account gets in a
  // day.
  u.TimeLeft = static_cast<int16_t>(r.Range(0, prof.DailyLimit));
  u.Uploads = r.Chance(60) ? 0 : r.Range(1, 200000);
  u.Downloads = r.Chance(20) ? 0 : r.Range(1, 900000);
  u.RipMenus = static_cast<uint8_t>(r.Chance(80));
  u.FileListFormat = static_cast<uint8_t>(r.Range(0, 2));
  u.MsgPause = static_cast<uint8_t>(r.Range(0, 2));
  u.QwkProtocol = static_cast<uint8_t>(r.Range(0, 2));
  u.PacketNumber = static_cast<uint8_t>(r.Range(0, 99));
  u.QwkNumbering = static_cast<uint8_t>(r.Range(0, 2));
  u.QwkIndexes = static_cast<uint8_t>(r.Chance(30));
  u.QwkOwnMessages = static_cast<uint8_t>(r.Chance(50));
  u.QwkMarkNew = static_cast<uint8_t>(r.Chance(30));
  u.QwkNewFiles = static_cast<uint8_t>(r.Chance(40));
  u.RipFont = static_cast<uint8_t>(r.Chance(10));
  u.Language.Set(r.Pick(kLanguages));
  return u;
}

// Accepts a missing directory or an empty one, and never deletes or overwrites anything that is
// already there.
void PrepareDirectory(const std::string& dir) {
  Files& files = TheFiles();
  PathType t = files.TypeOf(dir);
  if (t == PathType::Directory) {
    std::vector<std::string> names;
    if (files.ListDirectory(dir, names) != FileError::None) Fail("cannot read " + dir);
    if (!names.empty()) Fail(dir + " exists and is not empty; give a new or empty directory");
    return;
  }
  if (t != PathType::None) Fail(dir + " exists and is not a directory");
  // Create it with its parents.
  for (size_t p = 1; p <= dir.size(); ++p) {
    // Cuts the path at each slash and at its end: "a/b/c" makes "a", then "a/b", then "a/b/c".
    // Starting at 1 keeps the leading slash of an absolute path from giving an empty part.
    if (p != dir.size() && dir[p] != '/') continue;
    std::string part = dir.substr(0, p);
    const FileError made = files.MakeDirectory(part, 0755);
    // Parents usually exist already, so Exists is not a failure here.
    if (made != FileError::None && made != FileError::Exists)
      Fail("cannot create " + part + ": " + FileErrorText(made));
  }
}

// Writes nodes + 1 zeroed records, so --nodes 4 gives five.
void WriteNodeFile(const std::string& path, long nodes) {
  int fd = -1;
  if (TheFiles().Open(path, OpenReadWrite | OpenCreate | OpenExclusive, 0644, fd) != FileError::None) Fail("cannot create " + path);
  std::vector<uint8_t> zero(static_cast<size_t>(nodes + 1) * NodeRecordSize, 0);
  size_t done = 0;
  // A write can report no error and still store fewer bytes, so the count is checked as well.
  if (TheFiles().WriteAt(fd, zero.data(), zero.size(), 0, done) != FileError::None || done != zero.size())
    Fail("cannot write " + path);
  TheFiles().Close(fd);
}

void CreateUserFile(const std::string& path) {
  RecordFile f;
  InitRecordFile(f);
  AssignRecordFile(f, path);
  if (!CreateRecordFile(f, UserRecordSize, sizeof(UserFileHeader), -1))
    Fail("cannot create " + path);
  UserFileHeader h;
  // The header is read back, changed in one field and written again, so that what CreateRecordFile
  // put in the other fields is kept.
  ReadBytes(f, &h, UserHeaderOffset, sizeof h);
  h.DefaultZone = 1;
  WriteBytes(f, &h, UserHeaderOffset, sizeof h);
  CloseRecordFile(f);
}

// AddUser refuses a name that is already taken as well: only a file at the
// slot limit with nothing left on its free list is full.
bool UserFileFull() {
  RecordFile& f = UserFile();
  // Below the limit the file can still grow, so the header need not be read.
  if (RecordSlots(f) < kMaxRecordSlots) return false;
  // Read again so that the test sees the current head of the free list.
  ReadHeader(f);
  return f.Header.FreeHead == 0;
}

// The file service of the build: the real one, except that the commit each
// 16-record extension asks for is made once per file, at the end. Nobody
// else can use the new files before mkbbs ends, and the bytes are the same.
class BuildFiles : public Files {
 public:
  FileError Open(const std::string& path, OpenMode mode, int permissions, int& fd) override {
    return Real().Open(path, mode, permissions, fd);
  }
  FileError Close(int fd) override {
    // Has to come before the real close: afterwards the descriptor is invalid, and its number may
    // be given to another file.
    CommitPending(fd);
    return Real().Close(fd);
  }
  FileError ReadAt(int fd, void* buffer, size_t count, int64_t position, size_t& done) override {
    return Real().ReadAt(fd, buffer, count, position, done);
  }
  FileError WriteAt(int fd, const void* buffer, size_t count, int64_t position, size_t& done) override {
    return Real().WriteAt(fd, buffer, count, position, done);
  }
  FileError Size(int fd, int64_t& size) override { return Real().Size(fd, size); }
  // Only notes that a commit is owed and reports success. A real failure shows up at Close, where
  // CommitPending ends the program with code 2.
  FileError Sync(int fd) override {
    for (int p : pending_)
      if (p == fd) return FileError::None;
    pending_.push_back(fd);
    return FileError::None;
  }
  FileError Truncate(int fd, int64_t size) override { return Real().Truncate(fd, size); }
  FileError Identity(int fd, uint64_t& device, uint64_t& inode) override { return Real().Identity(fd, device, inode); }
  FileError SyncDirectory(const std::string& dir) override { return Real().SyncDirectory(dir); }
  FileError Unlink(const std::string& path) override { return Real().Unlink(path); }
  FileError LockBytes(int fd, int64_t start, int64_t length, bool unlock) override {
    return Real().LockBytes(fd, start, length, unlock);
  }
  FileError ListDirectory(const std::string& dir, std::vector<std::string>& names) override {
    return Real().ListDirectory(dir, names);
  }
  PathType TypeOf(const std::string& path) override { return Real().TypeOf(path); }
  FileError MakeDirectory(const std::string& path, int permissions) override {
    return Real().MakeDirectory(path, permissions);
  }
  FileError AbsolutePath(const std::string& path, std::string& absolute) override {
    return Real().AbsolutePath(path, absolute);
  }
  FileError Rename(const std::string& from, const std::string& to) override { return Real().Rename(from, to); }
  FileError CopyOwnerAndMode(int fd, const std::string& reference) override {
    return Real().CopyOwnerAndMode(fd, reference);
  }

 private:
  // Forwards to RealFiles() and not to TheFiles(), which is this very object once it is installed,
  // so the calls would go round in a circle.
  static Files& Real() { return RealFiles(); }
  void CommitPending(int fd) {
    for (size_t k = 0; k < pending_.size(); ++k) {
      if (pending_[k] != fd) continue;
      if (FileError err = Real().Sync(fd); err != FileError::None)
        Fail("cannot commit a data file: " + FileErrorText(err), 2);
      pending_.erase(pending_.begin() + static_cast<long>(k));
      // Sync keeps a descriptor in the list once, so there is nothing further to look for after
      // the first match.
      return;
    }
  }
  // Descriptors with a commit owed, each at most once. An entry leaves only through CommitPending,
  // so a file must be closed through this object to get its commit.
  std::vector<int> pending_;
};

}  // namespace

int main(int argc, char** argv) {
  Options o = ParseArgs(argc, argv);
  Date3 today;
  // ParseArgs refuses a year below 1987, so 0 can only mean that --today was not given.
  if (o.Year != 0) {
    today = Date3{YearByteOf(o.Year), uint8_t(o.Month), uint8_t(o.Day)};
  } else {
    Today(today);
  }
  g_mkbbs.today = DayNumber(today);
  if (g_mkbbs.today == 0) Fail("the day to build for has no day number (1987 to 16 September 2076)");
  DetectMultitasker();
  // The build holds each file's lock with a record cache big enough for the
  // whole file, so every tree record is read from the file once, not once
  // per walk. Unless told otherwise, the expanded memory is sized to hold
  // both caches, so none of it goes to a page file.
  const long userRecords = o.Users + o.Free + 2 * kGrowRecords;
  const long aliasRecords = o.Aliases + 2 * kGrowRecords;
  if (TheEnvironment().Variable("VANTRELLE_EMS_PAGES").empty()) {
    // Aliases are counted at the size of a user record. The division rounds down by less than one
    // page, which the 4 extra pages more than cover.
    const long pages = (userRecords + aliasRecords) * UserRecordSize / kStorePageSize + 4;
    TheEnvironment().SetVariable("VANTRELLE_EMS_PAGES", std::to_string(pages));
  }
  // Static, so the installed pointer stays valid while the program is shutting down.
  static BuildFiles files;
  InstallFiles(&files);
  InitBlockStore();
  InitRecordFileUnit();

  // Trailing slashes are dropped so that the last part is not created twice, while a lone "/" is
  // left as it is.
  std::string dir = o.Dir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  PrepareDirectory(dir);
  std::string abs;
  if (TheFiles().AbsolutePath(dir, abs) != FileError::None) Fail("cannot find " + dir);
  // The file names below are appended directly, so the slash has to be there. It also counts
  // towards the length checked next.
  abs += "/";
  if (abs.size() > 255) Fail("the path " + abs + " is longer than the configuration can hold");

  SystemConfig config = BuildConfig(o, abs);
  std::string problem;
  if (!CreateConfigFile(abs + "CONFIG.HS2", config, problem)) Fail(problem);
  WriteNodeFile(abs + "NODES.HS2", o.Nodes);
  CreateUserFile(abs + "USER.HS2");

  // Open the files the way the program does (without LoadConfig, whose
  // upgrade steps would undo --legacy).
  TheConfig() = config;
  SetLockingEnabled(o.Nodes > 1);
  if (!OpenUserFile(true)) Fail(UserFileProblem());

  // One hold of each lock for the whole build: nobody else can have the
  // files yet, and the changes inside then need no lock calls of their own.
  // Each lock carries a cache for the whole file: AddUser and AddAlias walk
  // the trees through it, and the records changed reach the files, in runs,
  // when the locks are released.
  auto cacheFor = [](long records) { return static_cast<int>(records < kMaxRecordSlots ? records : kMaxRecordSlots); };
  if (!LockFile(UserFile(), cacheFor(userRecords)) || !LockFile(AliasFile(), cacheFor(aliasRecords)))
    Fail("cannot lock the new files");
  // The single generator for the whole run. Every name, account and handle draws from it in turn.
  Random r{o.Seed};
  long aliasesMade = 0;
  for (long i = 0; i < o.Users; ++i) {
    int32_t recNo = 0;
    std::string name;
    // A recNo still at 0 means AddUser did not take the account. Each retry draws a new name and a
    // whole new account, for up to 40 tries.
    for (int attempt = 0; attempt < 40 && recNo == 0; ++attempt) {
      name = i == 0 ? std::string("SYSOP") : MakeName(r, attempt / 4);
      UserRecord u = MakeAccount(r, config, name, static_cast<int>(i));
      AddUser(u, recNo);
      // Separates a full file from a name clash, so the build stops at once with the real cause
      // and does not use up the remaining tries.
      if (recNo == 0 && UserFileFull() && i > 0)
        Fail("the user file is full: it holds at most " + std::to_string(kMaxRecordSlots) + " record slots");
      // The first account always has the same name, so another try could not turn out differently.
      if (i == 0 && recNo == 0) break;
    }
    if (recNo == 0) Fail("could not add account " + std::to_string(i + 1));
    // Spread the aliases evenly over the accounts.
    bool withAlias = (i + 1) * o.Aliases / o.Users > i * o.Aliases / o.Users;
    // The test above is true when the running total of aliases steps up. With 200 users and 40
    // aliases, i = 4 gives 5 * 40 / 200 = 1 against 4 * 40 / 200 = 0, so every fifth account gets
    // one.
    if (!withAlias) continue;
    int32_t aliasNo = 0;
    std::string handle;
    for (int attempt = 0; attempt < 40 && aliasNo == 0; ++attempt) {
      handle = MakeHandle(r, attempt / 4);
      AliasRecord a;
      std::memset(&a, 0, sizeof a);
      // Uses the name AddUser accepted, which ties the alias to its account.
      a.Name.Set(name);
      a.Alias.Set(handle);
      AddAlias(a, aliasNo);
    }
    if (aliasNo == 0) Fail("could not add an alias for account " + std::to_string(i + 1));
    // The account carries its alias as well.
    if (LockUserFile(recNo)) {
      UserRecord u;
      // Read back from the store so that writing the alias does not undo anything AddUser put into
      // the record.
      ReadUser(u, recNo);
      u.Alias.Set(handle);
      WriteUser(u, recNo);
      UnlockUserFile(recNo);
    }
    ++aliasesMade;
  }

  // Done after the last account, so that AddUser cannot use up the slots meant to stay free.
  if (o.Free > 0) ExtendFile(UserFile(), static_cast<int32_t>(o.Free));
  UnlockFile(AliasFile());
  UnlockFile(UserFile());
  std::printf("%s: %d accounts, %ld aliases, %d record slots\n", abs.c_str(), UserCount(),
              aliasesMade, UserSlotCount());
  // Closing is what triggers the commits BuildFiles has held back, so a commit failure can still
  // end the run with code 2 after the summary line is printed.
  CloseUserFile();
  Halt(0);
}
