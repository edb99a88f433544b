// Edit User on the whole program: the pages change the account in
// USER.HS2 (and ALIAS.HS2) while a second process plays a BBS node that
// holds the lock, changes the account or deletes it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/view_options.h"
#include "scenario.h"
#include "store/dates.h"
#include "store/text.h"
#include "support/integrity.h"

namespace {

// The program starts on the list, in record order: SYSOP first.
void StartOnTheList(const TempBbs& bbs) {
  ViewOptions o = DefaultViewOptions();
  o.LastCallBefore = FarFutureDate;
  o.StartAt = 1;
  bbs.Write("VANT.CFG", std::string(reinterpret_cast<const char*>(&o), sizeof o));
}

std::string NodeStep(const TempBbs& bbs, const std::string& args) {
  return "!" + std::string(DRIVER_DIR) + "/app_node " + bbs.Dir + " " + args;
}

// The node changes bytes of an account before the program runs.
void Poke(const TempBbs& bbs, const std::string& name, int offset, const std::vector<int>& bytes) {
  std::vector<std::string> argv = {std::string(DRIVER_DIR) + "/app_node", bbs.Dir, "poke", name,
                                   std::to_string(offset)};
  for (int b : bytes) argv.push_back(std::to_string(b));
  ASSERT_EQ(RunProgram(argv).ExitCode, 0) << name;
}

uint32_t Le(const std::string& s, size_t at, int width) {
  uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = v << 8 | uint8_t(s[at + size_t(i)]);
  return v;
}

// The account's 256 bytes in USER.HS2 ("" when no record in use has the name).
std::string Account(const TempBbs& bbs, const std::string& name) {
  const std::string file = bbs.Read("USER.HS2");
  const size_t dataOffset = Le(file, 4, 4);
  for (size_t at = dataOffset; at + 256 <= file.size(); at += 256) {
    if (file[at] != 0) continue;
    if (file.substr(at + 18, uint8_t(file[at + 17])) == name) return file.substr(at, 256);
  }
  return "";
}

std::string Str(const std::string& rec, size_t at) { return rec.substr(at + 1, uint8_t(rec[at])); }
int16_t Int16(const std::string& rec, size_t at) { return int16_t(Le(rec, at, 2)); }
int32_t Int32(const std::string& rec, size_t at) { return int32_t(Le(rec, at, 4)); }

// The alias records in ALIAS.HS2 as "ALIAS=NAME".
std::vector<std::string> AliasRecords(const TempBbs& bbs) {
  const std::string file = bbs.Read("ALIAS.HS2");
  std::vector<std::string> out;
  for (size_t at = Le(file, 4, 4); at + 256 <= file.size(); at += 256)
    if (file[at] == 0) out.push_back(Str(file.substr(at, 256), 43) + "=" + Str(file.substr(at, 256), 17));
  return out;
}

bool Contains(const std::vector<std::string>& v, const std::string& s) {
  for (const std::string& e : v)
    if (e == s) return true;
  return false;
}

std::string HashOf(const std::string& password) {
  uint8_t h[3];
  HashPassword(password, h);
  return std::string(reinterpret_cast<const char*>(h), 3);
}

std::string Patched(std::string rec, size_t at, const std::string& bytes) { return rec.replace(at, bytes.size(), bytes); }
std::string PString(const std::string& s) { return std::string(1, char(s.size())) + s; }
std::string Bytes16(int v) { return std::string{char(v & 0xFF), char((v >> 8) & 0xFF)}; }
std::string Bytes32(int32_t v) { return Bytes16(v & 0xFFFF) + Bytes16(int(uint32_t(v) >> 16)); }

// Offsets in the account record.
constexpr size_t AliasAt = 43, HashAt = 69, LastCallAt = 77, CallsAt = 82, LocationAt = 86;
constexpr size_t PrefAttribAt = 136, NetAddressAt = 145, NetSetAt = 186, InternalProtocolAt = 187;
constexpr size_t DefaultProtocolAt = 197, ScreenLengthAt = 199, HelpLevelAt = 200, AccessLevelAt = 206;
constexpr size_t DailyLimitAt = 211, ProfileAt = 202, TimeLeftAt = 218, DownloadsAt = 228, PacketAt = 240;

// The next alternative of a choice byte, as the form shows it: a byte past
// the alternatives is shown as the first.
char NextChoice(char stored, int alternatives) {
  const int shown = uint8_t(stored) < alternatives ? uint8_t(stored) : 0;
  return char((shown + 1) % alternatives);
}

TEST(EditUser, EveryFieldOfEveryPageIsWrittenAsTypedAndNothingElse) {
  TempBbs bbs("--users 20 --nodes 2");
  StartOnTheList(bbs);
  const std::string before = Account(bbs, "SYSOP");
  const std::string configBefore = bbs.Read("CONFIG.HS2");
  ScenarioRun run = RunScenario(bbs.Dir, {
      "ENTER",                                            // the Info page opens at once
      "!cp CONFIG.HS2 config.during", "t:TAHOE ENTER t:AMIGA ENTER t:555-1234 ESC",
      "RIGHT ENTER",                                      // Preferences
      "SPACE ENTER SPACE ENTER t:12 ENTER SPACE ENTER SPACE ENTER SPACE ENTER SPACE ENTER SPACE ENTER "
      "t:C-E ENTER SPACE ENTER SPACE ESC",
      "t:a",                                              // Access
      "t:AB ENTER t:77 ENTER t:12 ENTER t:100 ENTER t:50 ENTER t:40 ENTER t:1-2-27 ENTER t:9 ENTER SPACE ESC",
      "t:q",                                              // Qwkmail
      "SPACE ENTER t:7 ENTER SPACE ENTER SPACE ENTER SPACE ENTER SPACE ENTER SPACE ESC",
      "t:d",                                              // aDjust: the Stats page
      "t:12345 ENTER t:2000 ENTER t:3000 ENTER t:1-2-99 ENTER t:12-31-25 ENTER SPACE ENTER t:MAIN ENTER "
      "t:ENGLISH ESC",
      "ESC", "ESC"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
  const Snap& info = run.Snaps[1];
  EXPECT_EQ(info.Row(1), "                              E D I T   U S E R");
  EXPECT_EQ(info.Row(4), "User: SYSOP");
  EXPECT_EQ(info.Row(6), "(\xFE)Info ( )Preferences ( )Access ( )Qwkmail ( )aDjust ( )Validate");
  EXPECT_EQ(info.Row(8).substr(0, 36), " 1. Location ...................... ");
  EXPECT_EQ(info.Row(11), " 4. Password ...................... <not shown>");
  EXPECT_EQ(run.Snaps[3].Row(18).substr(0, 36), "11. Download RIP Menus ............ ");
  EXPECT_EQ(run.Snaps[5].Row(8).substr(0, 36), " 1. Security Attributes ........... ");
  EXPECT_EQ(run.Snaps[7].Row(14).substr(0, 36), " 7. Download New Files List ....... ");
  EXPECT_EQ(run.Snaps[9].Row(13).substr(0, 36), " 6. Default Protocol .............. ");

  // The list shows the edited account.
  const Snap& list = run.Snaps[11];
  EXPECT_EQ(list.Row(6).substr(1, 30), "SYSOP                 77 12345");
  EXPECT_NE(list.Row(6).find("TAHOE"), std::string::npos) << list.Row(6);

  std::string e = before;
  // Info
  e = Patched(e, LocationAt, PString("TAHOE"));
  e = Patched(e, 107, PString("AMIGA"));
  e = Patched(e, 123, PString("555-1234"));
  // Preferences
  e[HelpLevelAt] = NextChoice(before[HelpLevelAt], 3);
  e[201] = NextChoice(before[201], 3);
  e[ScreenLengthAt] = 12;
  e[236] = NextChoice(before[236], 3);
  e[237] = NextChoice(before[237], 3);
  e[140] = NextChoice(before[140], 2);
  e[141] = NextChoice(before[141], 2);
  const char protocolShown = char(uint8_t(before[InternalProtocolAt]) > 0 ? uint8_t(before[InternalProtocolAt]) - 1 : 0);
  e[InternalProtocolAt] = char(NextChoice(protocolShown, 4) + 1);
  e = Patched(e, PrefAttribAt, std::string("\x38\0\0\0", 4));   // C, D, E
  e[246] = NextChoice(before[246], 2);
  e[224] = NextChoice(before[224], 2);
  // Access: both limits and the time left typed, so the time left is as typed
  e = Patched(e, ProfileAt, std::string("\x06\0\0\0", 4));      // A, B
  e = Patched(e, AccessLevelAt, Bytes16(77));
  e = Patched(e, 208, Bytes16(12));
  e = Patched(e, DailyLimitAt, Bytes16(100));
  e = Patched(e, 213, Bytes16(50));
  e = Patched(e, TimeLeftAt, Bytes16(40));
  e = Patched(e, 215, std::string("\x7F\x01\x02", 3));            // 2 January 2027
  e[210] = 9;
  e[198] = NextChoice(before[198], 2);
  // Qwkmail
  e[238] = NextChoice(before[238], 3);
  e[PacketAt] = 7;
  e[241] = NextChoice(before[241], 3);
  for (size_t at = 242; at <= 245; ++at) e[at] = NextChoice(before[at], 2);
  // Stats: mkbbs names protocols 1..5 under the current numbering
  e = Patched(e, CallsAt, Bytes32(12345));
  e = Patched(e, 220, Bytes32(2000));
  e = Patched(e, DownloadsAt, Bytes32(3000));
  e = Patched(e, 74, std::string("\x63\x01\x02", 3));             // 2 January 1999
  e = Patched(e, LastCallAt, std::string("\x7D\x0C\x1F", 3));     // 31 December 2025
  const int protocol = uint8_t(before[DefaultProtocolAt]) <= 5 ? uint8_t(before[DefaultProtocolAt]) : 0;
  e[DefaultProtocolAt] = char((protocol + 1) % 6);
  e = Patched(e, 188, PString("MAIN"));
  e = Patched(e, 247, PString("ENGLISH"));
  // Bytes past a string's new length stay as they were.
  EXPECT_EQ(Account(bbs, "SYSOP"), e);

  // The record number of the account is named in CONFIG.HS2 during the
  // edit, and what was named before afterwards; nothing else changes.
  const std::string during = bbs.Read("config.during");
  ASSERT_EQ(during.size(), configBefore.size());
  EXPECT_EQ(Int32(during, 616), 1);  // SYSOP is record 1
  EXPECT_EQ(during.substr(0, 616), configBefore.substr(0, 616));
  EXPECT_EQ(during.substr(620), configBefore.substr(620));
  EXPECT_EQ(bbs.Read("CONFIG.HS2"), configBefore);
  EXPECT_EQ(CheckBbsIntegrity(bbs.Dir), "");
}

// The account went after the list was built: no page, a note, and the
// configuration untouched.
TEST(EditUser, AccountGoneBeforeEnterOpensNoPage) {
  TempBbs bbs("--users 5 --nodes 2");
  StartOnTheList(bbs);
  const std::string config = bbs.Read("CONFIG.HS2");
  ScenarioRun run = RunScenario(bbs.Dir, {NodeStep(bbs, "delete SYSOP"), "ENTER", "SPACE", "ESC"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
  for (int rc : run.CommandResults) EXPECT_EQ(rc, 0);
  EXPECT_NE(run.Snaps[1].Row(24).find("SYSOP is no longer in the user file"), std::string::npos) << run.Snaps[1].Row(24);
  EXPECT_EQ(run.Find("E D I T"), -1);
  EXPECT_EQ(bbs.Read("CONFIG.HS2"), config);
  EXPECT_EQ(CheckBbsIntegrity(bbs.Dir), "");
}

// The alias and the account agree in both files, whatever the operator
// types and whether or not the new alias is free.
TEST(EditUser, AliasChangesBothFilesOrNeither) {
  TempBbs bbs("--users 20 --nodes 2");
  StartOnTheList(bbs);
  BbsCounts counts;
  ASSERT_EQ(CheckBbsIntegrity(bbs.Dir, &counts), "");
  ASSERT_FALSE(counts.AliasNames.empty());
  const std::string othersAlias = counts.AliasNames[0];
  struct Case {
    std::string typed;        // keys for the Alias Name field
    std::string alias;        // SYSOP's alias afterwards
    std::string message;      // shown below the form ("" none)
  } cases[] = {
      {"t:SYSALIAS", "SYSALIAS", ""},
      {"t:OTHER", "OTHER", ""},                               // replaces SYSALIAS
      {"t:SYSOP", "OTHER", "already used as a name or an alias"},  // the account's own name
      {"t:" + othersAlias, "OTHER", "already used as a name or an alias"},
      {"t:@HOME", "OTHER", "holds no \"@\" or \"/\""},
      {"t:X BS", "", ""},                                     // cleared: the record goes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Location is saved either way.
    std::vector<std::string> steps = {"ENTER", "t:TAHOE DOWN DOWN DOWN DOWN " + c.typed + " ESC"};
    if (!c.message.empty()) steps.push_back("ENTER");  // "Press [ENTER]:"
    steps.insert(steps.end(), {"ESC", "ESC"});
    ScenarioRun run = RunScenario(bbs.Dir, steps);
    ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
    if (!c.message.empty()) {
      EXPECT_NE(run.Snaps[2].Text().find(c.message), std::string::npos) << run.Snaps[2].Text();
    }
    // Back at the menu the page shows the account as stored: the alias kept,
    // not the one refused, and no message left below it.
    const Snap& menu = run.Snaps[c.message.empty() ? 2 : 3];
    EXPECT_EQ(menu.Row(12), " 5. Alias Name ...................." + (c.alias.empty() ? "" : " " + c.alias)) << menu.Text();
    EXPECT_EQ(menu.Text().find("Press [ENTER]"), std::string::npos) << menu.Text();
    const std::string rec = Account(bbs, "SYSOP");
    EXPECT_EQ(Str(rec, LocationAt), "TAHOE");
    EXPECT_EQ(Str(rec, AliasAt), c.alias);
    const std::vector<std::string> aliases = AliasRecords(bbs);
    EXPECT_EQ(Contains(aliases, "SYSALIAS=SYSOP"), c.alias == "SYSALIAS");
    EXPECT_EQ(Contains(aliases, "OTHER=SYSOP"), c.alias == "OTHER");
    EXPECT_EQ(CheckBbsIntegrity(bbs.Dir), "");
    Poke(bbs, "SYSOP", LocationAt, {5, 'R', 'E', 'N', 'O', '!'});
  }
}

// A node takes the alias while the operator retypes the password: under the
// locks the alias is refused, the password still set, both files agree.
TEST(EditUser, AliasTakenByANodeMeanwhileIsRefusedUnderTheLock) {
  TempBbs bbs("--users 20 --nodes 2");
  StartOnTheList(bbs);
  ScenarioRun run = RunScenario(
      bbs.Dir, {"ENTER", "DOWN DOWN DOWN t:PW DOWN t:NODEGUY1X ESC", NodeStep(bbs, "add 1 NODEGUY"),
                "t:PW ENTER", "ENTER", "ESC", "ESC"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
  for (int rc : run.CommandResults) EXPECT_EQ(rc, 0);
  EXPECT_NE(run.Snaps[3].Text().find("A node took that alias"), std::string::npos) << run.Snaps[3].Text();
  const std::string rec = Account(bbs, "SYSOP");
  EXPECT_EQ(Str(rec, AliasAt), "");
  EXPECT_EQ(rec.substr(HashAt, 3), HashOf("PW"));
  EXPECT_TRUE(Contains(AliasRecords(bbs), "NODEGUY1X=NODEGUY1"));
  EXPECT_EQ(CheckBbsIntegrity(bbs.Dir), "");
}

// A refused alias and a retype that does not match: their messages run down
// to the last row; the page drawn again afterwards leaves none of them.
TEST(EditUser, TwoRefusalsOnTheInfoPageLeaveNothingBelowThePage) {
  TempBbs bbs("--users 5 --nodes 2");
  StartOnTheList(bbs);
  ScenarioRun run = RunScenario(bbs.Dir, {"ENTER", "DOWN DOWN DOWN t:PW DOWN t:SYSOP ESC", "ENTER", "t:QQ ENTER",
                                          "ENTER", "ESC", "ESC"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
  const int failed = run.Find("Verification Failed -- Password NOT changed!");
  ASSERT_GE(failed, 0);
  const Snap& bar = run.Snaps[size_t(failed + 1)];
  EXPECT_EQ(bar.Row(12), " 5. Alias Name ....................") << bar.Text();
  for (int r = 14; r <= 25; ++r) EXPECT_EQ(bar.Row(r), "") << "row " << r << "\n" << bar.Text();
}

TEST(EditUser, PasswordIsSetOnlyWhenTypedTheSameTwice) {
  TempBbs bbs("--users 5 --nodes 2");
  StartOnTheList(bbs);
  const std::string twentyFive = "ABCDEFGHIJKLMNOPQRSTUVWXY";
  struct Case {
    std::string typed, retyped;  // retyped "" = Enter on an empty line
    std::string hash;            // afterwards
    bool failed;                 // the verification message is shown
    bool changed;                // "Password changed." is shown
  } cases[] = {
      {"t:SECRET", "t:SECRET", HashOf("SECRET"), false, true},
      {"t:SECRET", "t:SECRETS", HashOf("SECRET"), true, false},  // kept from the run before
      // The field takes 20 characters, as many as the retype reads.
      {"t:" + twentyFive, "t:" + twentyFive.substr(0, 20), HashOf(twentyFive.substr(0, 20)), false, true},
      {"t:X BS", "", std::string(3, '\0'), false, true},     // emptied: no password
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ScenarioRun run = RunScenario(bbs.Dir, {"ENTER", "DOWN DOWN DOWN " + c.typed + " ESC", c.retyped + " ENTER",
                                            c.failed ? "ENTER" : "ESC", c.failed ? "ESC" : "ESC", "ESC"});
    ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
    EXPECT_NE(run.Snaps[2].Text().find("Please Retype your Password for Verification:"), std::string::npos);
    EXPECT_EQ(run.Find("Verification Failed -- Password NOT changed!") != -1, c.failed);
    // Said below the page drawn again, while the bar waits.
    EXPECT_EQ(run.Snaps[3].Row(15) == "Password changed.", c.changed) << run.Snaps[3].Text();
    EXPECT_EQ(run.Find("Password changed.") != -1, c.changed);
    EXPECT_EQ(Account(bbs, "SYSOP").substr(HashAt, 3), c.hash);
  }
}

TEST(EditUser, NetmailAddressIsKeptInTheBbsForm) {
  TempBbs bbs("--users 5 --nodes 2");
  StartOnTheList(bbs);
  const int16_t defaultZone = Int16(bbs.Read("USER.HS2"), 12 + 16);
  struct Case {
    std::string typed, stored;
    int set;
  } cases[] = {
      {"2:250/10", "2:250/10", 1},
      {"250/10", std::to_string(defaultZone) + ":250/10", 1},
      {"2:250/10.0", "2:250/10", 1},
      {"1:2/3.4", "1:2/3.4", 1},
      {"0:0/0", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ScenarioRun run = RunScenario(bbs.Dir, {"ENTER", "UP t:" + c.typed + " ESC", "ESC", "ESC"});
    ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
    const std::string rec = Account(bbs, "SYSOP");
    EXPECT_EQ(Str(rec, NetAddressAt), c.stored);
    EXPECT_EQ(rec[NetSetAt], c.set);
    if (c.set == 0) {
      EXPECT_EQ(rec.substr(NetAddressAt, 42), std::string(42, '\0'));
    }
  }
}

// Daily Time Limit moves Time Left Today along, from the time left in the
// file when the page is saved: the user may have been on meanwhile.
TEST(EditUser, TimeLeftFollowsAChangedDailyLimit) {
  TempBbs bbs("--users 5 --nodes 2");
  StartOnTheList(bbs);
  struct Case {
    int limit, left;         // at the start
    std::string keys;        // on the Access page, from field 1
    std::string node;        // the node's change while the page is open ("" none)
    int newLimit, newLeft;
  } cases[] = {
      {60, 20, "DOWN DOWN DOWN t:90", "", 90, 50},
      {90, 20, "DOWN DOWN DOWN t:30", "", 30, 0},
      {60, 20, "DOWN DOWN DOWN t:90 DOWN DOWN t:15", "", 90, 15},  // both typed: both kept
      {60, 20, "DOWN DOWN DOWN t:90", "poke SYSOP 218 5 0", 90, 35},
      {60, 20, "DOWN DOWN DOWN DOWN t:33", "poke SYSOP 218 5 0", 60, 5},  // limit untouched
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys + " / " + c.node);
    Poke(bbs, "SYSOP", DailyLimitAt, {c.limit & 0xFF, c.limit >> 8});
    Poke(bbs, "SYSOP", TimeLeftAt, {c.left, 0});
    std::vector<std::string> steps = {"ENTER", "ESC t:a"};
    if (!c.node.empty()) steps.push_back(NodeStep(bbs, c.node));
    steps.insert(steps.end(), {c.keys + " ESC", "ESC", "ESC"});
    ScenarioRun run = RunScenario(bbs.Dir, steps);
    ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
    for (int rc : run.CommandResults) EXPECT_EQ(rc, 0);
    const std::string rec = Account(bbs, "SYSOP");
    EXPECT_EQ(Int16(rec, DailyLimitAt), c.newLimit);
    EXPECT_EQ(Int16(rec, TimeLeftAt), c.newLeft);
  }
}

// The counters of the aDjust page take every value of a LongInt: seven
// digits and more are typed and stored, and a stored ten-digit value is shown
// whole.
TEST(EditUser, CountersOfTheStatsPageTakeSevenDigitsAndMore) {
  TempBbs bbs("--users 5 --nodes 2");
  StartOnTheList(bbs);
  Poke(bbs, "SYSOP", CallsAt, {0xD2, 0x02, 0x96, 0x49});  // 1234567890
  ScenarioRun run = RunScenario(bbs.Dir, {"ENTER", "ESC t:d", "DOWN DOWN t:1000000 ESC", "ESC", "ESC"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
  const Snap& stats = run.Snaps[2];
  EXPECT_EQ(stats.Row(8), " 1. Total Calls ................... 1234567890") << stats.Text();
  const std::string rec = Account(bbs, "SYSOP");
  EXPECT_EQ(Int32(rec, DownloadsAt), 1000000);
  EXPECT_EQ(Int32(rec, CallsAt), 1234567890);
}

// A node changes fields of the page while it is open: what the operator left
// alone keeps the node's value, what he changed gets his.
TEST(EditUser, NodeChangesSurviveUnlessTheOperatorChangedTheField) {
  TempBbs bbs("--users 5 --nodes 2");
  StartOnTheList(bbs);
  // Calls 999 and a new Last Call while the Stats page is open; the operator
  // changes KB Downloaded, then in a second edit Total Calls.
  const std::string node = NodeStep(bbs, "poke SYSOP 82 231 3 0 0") + " && " +
                           std::string(DRIVER_DIR) + "/app_node " + bbs.Dir + " poke SYSOP 77 126 6 1";
  ScenarioRun first = RunScenario(bbs.Dir, {"ENTER", "ESC t:d", node, "DOWN DOWN t:777 ESC", "ESC", "ESC"});
  ASSERT_EQ(first.ExitCode, 0) << first.Stdout;
  std::string rec = Account(bbs, "SYSOP");
  EXPECT_EQ(Int32(rec, CallsAt), 999);
  EXPECT_EQ(rec.substr(LastCallAt, 3), std::string("\x7E\x06\x01", 3));
  EXPECT_EQ(Int32(rec, DownloadsAt), 777);

  ScenarioRun second = RunScenario(bbs.Dir, {"ENTER", "ESC t:d", NodeStep(bbs, "poke SYSOP 82 100 0 0 0"), "t:5 ESC",
                                             "ESC", "ESC"});
  ASSERT_EQ(second.ExitCode, 0) << second.Stdout;
  rec = Account(bbs, "SYSOP");
  EXPECT_EQ(Int32(rec, CallsAt), 5);
  EXPECT_EQ(Int32(rec, DownloadsAt), 777);
  EXPECT_EQ(CheckBbsIntegrity(bbs.Dir), "");
}

// Values the pages would show differently, left alone, stay as stored: an
// unnamed Default Protocol, an Internal Protocol of 0, a Preference
// Attributes bit outside A..X, a Help Level past its alternatives. Changed,
// they are stored the pages' way.
TEST(EditUser, UntouchedOddValuesStayAndChangedOnesAreStoredThePagesWay) {
  TempBbs bbs("--users 5 --nodes 2");
  StartOnTheList(bbs);
  Poke(bbs, "SYSOP", DefaultProtocolAt, {9});   // mkbbs names protocols 1..5 only
  Poke(bbs, "SYSOP", InternalProtocolAt, {0});
  Poke(bbs, "SYSOP", PrefAttribAt, {0x03, 0, 0, 0x80});  // A, and two bits of no letter
  Poke(bbs, "SYSOP", HelpLevelAt, {7});
  const std::string before = Account(bbs, "SYSOP");
  ScenarioRun untouched = RunScenario(bbs.Dir, {"ENTER", "ESC RIGHT ENTER", "DOWN DOWN t:20 ESC", "t:d",
                                                "DOWN DOWN t:1 ESC", "ESC", "ESC"});
  ASSERT_EQ(untouched.ExitCode, 0) << untouched.Stdout;
  // Help Level 7 is shown as the first alternative; protocol 9 as "None".
  EXPECT_EQ(untouched.Snaps[2].Row(8).substr(36), "Expert");
  EXPECT_EQ(untouched.Snaps[2].Row(15).substr(36), "Xmodem");
  EXPECT_EQ(untouched.Snaps[4].Row(13).substr(36), "None");
  std::string expect = before;
  expect[ScreenLengthAt] = 20;
  expect = Patched(expect, DownloadsAt, Bytes32(1));
  EXPECT_EQ(Account(bbs, "SYSOP"), expect);

  // Internal Protocol to the next alternative (Xmodem CRC, stored 2), the
  // attributes retyped, Default Protocol to the first named one.
  ScenarioRun changed = RunScenario(bbs.Dir, {"ENTER", "ESC RIGHT ENTER",
                                              "DOWN DOWN DOWN DOWN DOWN DOWN DOWN SPACE DOWN t:B-C ESC", "t:d",
                                              "DOWN DOWN DOWN DOWN DOWN SPACE ESC", "ESC", "ESC"});
  ASSERT_EQ(changed.ExitCode, 0) << changed.Stdout;
  const std::string rec = Account(bbs, "SYSOP");
  EXPECT_EQ(rec[InternalProtocolAt], 2);
  EXPECT_EQ(rec.substr(PrefAttribAt, 4), std::string("\x0C\0\0\0", 4));
  EXPECT_EQ(rec[DefaultProtocolAt], 1);
  EXPECT_EQ(rec[HelpLevelAt], 7);
}

TEST(EditUser, LockHeldByANodeSavesNothingAndSaysSo) {
  TempBbs bbs("--users 5 --nodes 2");
  StartOnTheList(bbs);
  const std::string before = bbs.Read("USER.HS2");
  const std::string ready = bbs.Path("node.ready"), release = bbs.Path("node.release");
  ScenarioRun run = RunScenario(
      bbs.Dir, {"ENTER",
                "!(" + std::string(DRIVER_DIR) + "/app_node " + bbs.Dir + " hold " + ready + " " + release +
                    " &) ; while [ ! -f " + ready + " ]; do sleep 0.01; done",
                "t:TAHOE ESC", "SPACE", "!touch " + release, "ESC", "ESC"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
  EXPECT_NE(run.Snaps[2].Text().find("LOCK Error 33"), std::string::npos) << run.Snaps[2].Text();
  EXPECT_NE(run.Snaps[2].Text().find("othing was saved"), std::string::npos) << run.Snaps[2].Text();
  EXPECT_EQ(run.Snaps[3].Text().find("othing was saved"), std::string::npos);
  EXPECT_TRUE(bbs.Read("USER.HS2") == before);
  EXPECT_EQ(CheckBbsIntegrity(bbs.Dir), "");
}

// A node deletes the account while its page is open, and in the second case
// adds another account into the freed record: neither is written to.
TEST(EditUser, AccountDeletedOrReplacedMeanwhileIsNeverOverwritten) {
  for (bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced" : "deleted");
    TempBbs bbs("--users 5 --nodes 2");
    StartOnTheList(bbs);
    BbsCounts counts;
    ASSERT_EQ(CheckBbsIntegrity(bbs.Dir, &counts), "");
    ScenarioRun probe = RunScenario(bbs.Dir, {"ESC"});
    const std::string second = probe.Snaps[0].Row(7).substr(1, 20);
    std::string name = second;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    std::string underscored = name;
    for (char& c : underscored) c = c == ' ' ? '_' : c;
    std::string node = NodeStep(bbs, "delete " + underscored);
    if (replaced) node += " && " + std::string(DRIVER_DIR) + "/app_node " + bbs.Dir + " add 1 NEWGUY";
    ScenarioRun run = RunScenario(bbs.Dir, {"DOWN ENTER", node, "t:TAHOE ESC", "SPACE", "ESC", "ESC"});
    ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
    for (int rc : run.CommandResults) EXPECT_EQ(rc, 0);
    EXPECT_NE(run.Snaps[2].Row(24).find("deleted or replaced this account meanwhile: nothing was saved"),
              std::string::npos)
        << run.Snaps[2].Row(24);
    EXPECT_EQ(Account(bbs, name), "");
    if (replaced) {
      EXPECT_EQ(Str(Account(bbs, "NEWGUY1"), LocationAt), "Nodeville");
    }
    EXPECT_EQ(bbs.Read("USER.HS2").find("TAHOE"), std::string::npos);
    EXPECT_EQ(CheckBbsIntegrity(bbs.Dir), "");
  }
}

// The highlighted line of the pick list (lines from row 8 on).
int HighlightedLine(const Snap& s) {
  for (int line = 1; line <= 9; ++line) {
    const std::string& attrs = s.Attrs[size_t(7 + line - 1)];
    const std::string& other = s.Attrs[size_t(7 + (line == 1 ? 2 : 1) - 1)];
    const size_t col = 2 * size_t(s.Row(7 + line).find(". ") - 1);
    if (attrs.substr(col, 2) != other.substr(col, 2)) return line;
  }
  return 0;
}

TEST(EditUser, ValidateStartsOnTheMatchingPresetAndAppliesTheChosenOne) {
  TempBbs bbs("--users 5 --nodes 2");
  StartOnTheList(bbs);
  const std::string config = bbs.Read("CONFIG.HS2");
  auto presetProfile = [&](int k) { return config.substr(1133 + 39 * size_t(k) + 23, 16); };
  std::vector<int> regular;
  for (char c : presetProfile(3)) regular.push_back(uint8_t(c));
  Poke(bbs, "SYSOP", ProfileAt, regular);
  ScenarioRun run = RunScenario(bbs.Dir, {"ENTER", "ESC", "t:v", "t:d", "ESC", "ESC", "ESC"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
  const Snap& list = run.Snaps[3];
  EXPECT_NE(list.Row(8).find("A. New User"), std::string::npos) << list.Row(8);
  EXPECT_NE(list.Row(10).find("C. Regular"), std::string::npos) << list.Row(10);
  EXPECT_NE(list.Row(16).find("I. Guest"), std::string::npos) << list.Row(16);
  EXPECT_EQ(HighlightedLine(list), 3);
  // Preset 4 (Subscriber, 365 days) applied; the list again, on line 4.
  EXPECT_EQ(HighlightedLine(run.Snaps[4]), 4);
  const std::string rec = Account(bbs, "SYSOP");
  EXPECT_EQ(rec.substr(ProfileAt, 13), presetProfile(4).substr(0, 13));
  Date3 expires{};
  DateOfDay(int16_t(DayNumber(Date3{126, 6, 1}) + 365), expires);
  EXPECT_EQ(rec.substr(215, 3), std::string(reinterpret_cast<const char*>(&expires), 3));
  EXPECT_EQ(CheckBbsIntegrity(bbs.Dir), "");
}

}  // namespace

namespace {

TEST(EditUser, ValidateWithoutPresetsSaysSoAndChangesNothing) {
  TempBbs bbs("--users 5 --nodes 2");
  StartOnTheList(bbs);
  std::string config = bbs.Read("CONFIG.HS2");
  for (size_t k = 1; k <= 25; ++k) config[1133 + 39 * k] = 0;  // every preset's name empty
  bbs.Write("CONFIG.HS2", config);
  const std::string users = bbs.Read("USER.HS2");
  ScenarioRun run = RunScenario(bbs.Dir, {"ENTER", "ESC t:v", "ENTER", "ESC", "ESC"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
  EXPECT_EQ(run.Snaps[2].Row(8), "The BBS configuration has no validation presets to choose from.");
  EXPECT_NE(run.Snaps[2].Row(10).find("Press [ENTER]:"), std::string::npos) << run.Snaps[2].Row(10);
  EXPECT_TRUE(bbs.Read("USER.HS2") == users);
}

}  // namespace
