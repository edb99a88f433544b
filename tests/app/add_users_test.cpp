// New-user registration ("A") on mkbbs directories: the refusals with their
// messages, accounts added with and without an alias, the preference
// defaults written at once, the checks made again under the lock, and a node
// holding the lock. Every run ends with the integrity check of both files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/view_options.h"
#include "scenario.h"
#include "store/config.h"
#include "store/record_file.h"
#include "store/text.h"
#include "store/user.h"
#include "support/integrity.h"

namespace {

constexpr const char* NameMessage = "The name you entered is already on file or contains illegal characters.";
constexpr const char* AliasMessage = "The alias you selected is already on file or contains illegal characters.";
constexpr const char* PasswordMessage = "You must enter a non-blank password.";
constexpr const char* ReEnter = "Do you want to re-enter this registration information?";
constexpr const char* Verify = "Please Retype your Password for Verification:>";

// The list straight away, without the Set Filter screen.
void StartAtList(const TempBbs& bbs) {
  ViewOptions o = DefaultViewOptions();
  o.LastCallBefore = FarFutureDate;
  o.StartAt = 1;
  bbs.Write("VANT.CFG", std::string(reinterpret_cast<const char*>(&o), sizeof o));
}

// Keys that type text, blanks included.
std::string Typed(const std::string& text) {
  std::string keys, word;
  auto flush = [&] {
    if (!word.empty()) keys += " t:" + word;
    word.clear();
  };
  for (char c : text) {
    if (c == ' ') {
      flush();
      keys += " SPACE";
    } else {
      word += c;
    }
  }
  flush();
  return keys;
}

// The new-user form filled from the first field: name, alias, location,
// system type, phone and password, then Escape.
std::string FormKeys(const std::string& name, const std::string& alias, const std::string& password) {
  return Typed(name) + " ENTER" + Typed(alias) + " ENTER" + Typed("Springfield") + " ENTER" + Typed("Amiga") +
         " ENTER" + Typed("555-0100") + " ENTER" + Typed(password) + " ESC";
}

// The record of USER.HS2 in use whose name is name ("" when none).
std::string RecordNamed(const TempBbs& bbs, const std::string& name) {
  const std::string f = bbs.Read("USER.HS2");
  int32_t dataOffset;
  std::memcpy(&dataOffset, f.data() + 4, 4);
  for (size_t off = size_t(dataOffset); off + 256 <= f.size(); off += 256)
    if (uint8_t(f[off]) != 255 && f.substr(off + 18, uint8_t(f[off + 17])) == name) return f.substr(off, 256);
  return "";
}

UserRecord AsUser(const std::string& bytes) {
  UserRecord u;
  std::memcpy(&u, bytes.data(), sizeof u);
  return u;
}

SystemConfig ConfigOf(const TempBbs& bbs) {
  SystemConfig c;
  const std::string b = bbs.Read("CONFIG.HS2");
  std::memcpy(&c, b.data(), sizeof c);
  return c;
}

void SetPresetOneDays(const TempBbs& bbs, int16_t days) {
  std::string c = bbs.Read("CONFIG.HS2");
  std::memcpy(c.data() + offsetof(SystemConfig, Presets) + offsetof(ValidationPreset, ExpirationDays), &days, 2);
  bbs.Write("CONFIG.HS2", c);
}

std::string Node(const TempBbs& bbs, const std::string& args) {
  return "!" + std::string(DRIVER_DIR) + "/app_node " + bbs.Dir + " " + args;
}

// The screen row that holds text, 0 when none.
int RowWith(const Snap& s, const std::string& text) {
  for (int r = 1; r <= 25; ++r)
    if (s.Row(r).find(text) != std::string::npos) return r;
  return 0;
}

// Grows a tree file's bytes to the slot limit with nothing left free: the
// new records are free-marked but on no free list (records in use outside
// the tree would be a damaged index), and the free list is emptied.
void FillToTheSlotLimit(std::string& file, size_t dataOffset) {
  std::memset(file.data() + 8, 0, 4);
  std::string freeRecord(256, '\0');
  freeRecord[0] = char(255);
  while (file.size() < dataOffset + size_t(kMaxRecordSlots) * 256) file += freeRecord;
}

// Each refusal shows its message and then the re-enter question; "N" gives
// the account up and nothing reaches either file.
TEST(Registration, RefusalsShowTheirMessageAndAddNothing) {
  TempBbs bbs("--users 20 --aliases 4 --nodes 2");
  StartAtList(bbs);
  BbsCounts counts;
  ASSERT_EQ(CheckBbsIntegrity(bbs.Dir, &counts), "");
  ASSERT_FALSE(counts.AliasNames.empty());
  const std::string account = counts.Names[1], alias = counts.AliasNames[0];
  struct Case {
    std::string name, alias, password;
    const char* message;  // nullptr: no message, only the question
  } cases[] = {
      {account, "", "SECRET", NameMessage},        // another account's name
      {alias, "", "SECRET", NameMessage},          // another account's alias
      {"-DASH", "", "SECRET", NameMessage},        // not a digit or a letter first
      {"A@B", "", "SECRET", NameMessage},
      {"A/B", "", "SECRET", NameMessage},
      {"", "", "SECRET", NameMessage},             // no name at all
      {"   ", "", "SECRET", NameMessage},          // blanks only
      {"FRESH FACE", account, "SECRET", AliasMessage},
      {"FRESH FACE", alias, "SECRET", AliasMessage},
      {"FRESH FACE", "#1", "SECRET", AliasMessage},
      {"FRESH FACE", "FRESH FACE", "SECRET", AliasMessage},  // its own name
      {"FRESH FACE", "", "", PasswordMessage},
  };
  const std::string users = bbs.Read("USER.HS2"), aliases = bbs.Read("ALIAS.HS2");
  for (const Case& c : cases) {
    const std::string what = "[" + c.name + "/" + c.alias + "/" + c.password + "]";
    ScenarioRun run = RunScenario(bbs.Dir, {"t:a", FormKeys(c.name, c.alias, c.password), "t:n", "ESC"});
    ASSERT_EQ(run.ExitCode, 0) << what << run.Stdout;
    const Snap& asked = run.Snaps[2];
    const int question = RowWith(asked, ReEnter);
    ASSERT_GT(question, 0) << what << "\n" << asked.Text();
    EXPECT_EQ(asked.Row(question - 2), c.message) << what;
    EXPECT_EQ(asked.Row(question).substr(0, 64), std::string(ReEnter) + "  Yes  No") << what;
    EXPECT_EQ(run.Find(Verify), -1) << what;
    // Back at the list.
    EXPECT_EQ(run.Snaps[3].Row(2), "<Enter> Edit   <Space> Mark/Unmark") << what;
    EXPECT_TRUE(bbs.Read("USER.HS2") == users) << what;
    EXPECT_TRUE(bbs.Read("ALIAS.HS2") == aliases) << what;
  }
  EXPECT_EQ(CheckBbsIntegrity(bbs.Dir), "");
}

// Two accounts in one command: one with an alias and a name typed with
// leading blanks, one without an alias. Each is complete: the form's texts,
// the password's hash, the name checksum, preset 1's validation with an
// expiration 30 days from today, and the configuration's new-user defaults.
// The list is rebuilt and shows both.
TEST(Registration, AddsAccountsWithAndWithoutAliasFromPresetOneAndTheDefaults) {
  TempBbs bbs("--users 20 --nodes 2");
  StartAtList(bbs);
  SetPresetOneDays(bbs, 30);
  ScenarioRun run = RunScenario(bbs.Dir, {"t:a", FormKeys("  NEW PERSON", "NEWP", "SECRET"), "t:SECRET ENTER",
                                          "t:y", FormKeys("LONE WOLF", "", "OTHER"), "t:OTHER ENTER", "t:n", "END", "ESC"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
  const Snap& form = run.Snaps[1];
  EXPECT_EQ(form.Row(2), "                 Harborstone Demo BBS New User Registration");
  EXPECT_EQ(form.Row(3), "Please enter new user registration information below.");
  EXPECT_EQ(form.Row(5), " 1. Name ..........................");
  EXPECT_EQ(form.Row(10), " 6. Password ...................... <not shown>");
  EXPECT_EQ(form.Row(11), " 7. Preference Defaults [...]");
  EXPECT_NE(RowWith(run.Snaps[2], Verify), 0);
  const Snap& another = run.Snaps[3];
  EXPECT_NE(RowWith(another, "Add another user?  Yes  No"), 0) << another.Text();

  const SystemConfig c = ConfigOf(bbs);
  const ValidationPreset& p1 = c.Presets[0];
  struct Expect {
    const char* name;
    const char* alias;
    const char* password;
  } expects[] = {{"NEW PERSON", "NEWP", "SECRET"}, {"LONE WOLF", "", "OTHER"}};
  for (const Expect& e : expects) {
    const std::string bytes = RecordNamed(bbs, e.name);
    ASSERT_EQ(bytes.size(), 256u) << e.name;
    const UserRecord u = AsUser(bytes);
    EXPECT_EQ(u.Alias.Str(), e.alias);
    EXPECT_EQ(u.Location.Str(), "Springfield");
    EXPECT_EQ(u.SystemType.Str(), "Amiga");
    EXPECT_EQ(u.Phone.Str(), "555-0100");
    uint8_t hash[3];
    HashPassword(e.password, hash);
    EXPECT_EQ(std::memcmp(u.PasswordHash, hash, 3), 0) << e.name;
    EXPECT_EQ(u.NameChecksum, ComputeNameChecksum(e.name));
    // Preset 1's block, with the expiration 30 days after 1 June 2026.
    AccessProfile want = p1.Profile;
    want.Expiration = Date3{126, 7, 1};
    EXPECT_EQ(std::memcmp(bytes.data() + AccessProfileOffset, &want, sizeof want), 0) << e.name;
    EXPECT_EQ(u.HelpLevel, c.NewUserHelpLevel);
    EXPECT_EQ(u.AnsiMode, c.NewUserAnsiMode);
    EXPECT_EQ(u.ScreenLength, c.NewUserScreenLength);
    EXPECT_EQ(u.FileListFormat, c.NewUserFileListFormat);
    EXPECT_EQ(u.MsgPause, c.NewUserMsgPause);
    EXPECT_EQ(u.SubboardPrompts, c.NewUserSubboardPrompts);
    EXPECT_EQ(u.MailPrompts, c.NewUserMailPrompts);
    EXPECT_EQ(u.InternalProtocol, c.NewUserInternalProtocol);
    EXPECT_EQ(std::memcmp(u.PrefAttrib.Bits, c.NewUserPrefAttrib.Bits, 4), 0);
    EXPECT_EQ(u.RipFont, c.NewUserRipFont);
    // Never called, nothing else set: the bytes a new account does not name
    // are zero (strings clean past their length).
    EXPECT_TRUE(IsNoDate(u.FirstCall) && IsNoDate(u.LastCall));
    EXPECT_EQ(int32_t{u.Calls}, 0);
    EXPECT_GE(bytes.find_first_not_of('\0', 17 + 1 + std::strlen(e.name)), 43u) << e.name;
  }
  BbsCounts counts;
  ASSERT_EQ(CheckBbsIntegrity(bbs.Dir, &counts), "");
  EXPECT_EQ(counts.Accounts, 22);
  EXPECT_NE(std::find(counts.AliasNames.begin(), counts.AliasNames.end(), "NEWP"), counts.AliasNames.end());
  // The rebuilt list (no sort: record order, new accounts in the free
  // slots at the end) ends with the two.
  const Snap& list = run.Snaps[run.Snaps.size() - 2];
  EXPECT_NE(list.Text().find(" NEW PERSON "), std::string::npos) << list.Text();
  EXPECT_NE(list.Text().find(" LONE WOLF "), std::string::npos) << list.Text();
}

// A preset 1 without expiration days gives an account that never expires.
TEST(Registration, PresetOneWithoutDaysNeverExpires) {
  TempBbs bbs("--users 5 --nodes 2");
  StartAtList(bbs);
  SetPresetOneDays(bbs, 0);
  ScenarioRun run = RunScenario(bbs.Dir, {"t:a", FormKeys("FOREVER", "", "PW"), "t:PW ENTER", "t:n", "ESC"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
  const std::string bytes = RecordNamed(bbs, "FOREVER");
  ASSERT_EQ(bytes.size(), 256u);
  EXPECT_TRUE(IsNoDate(AsUser(bytes).Expiration));
  EXPECT_EQ(CheckBbsIntegrity(bbs.Dir), "");
}

// The Preference Defaults are the BBS's: a change is written at once, into
// its own byte, and stays when the registration is then given up.
TEST(Registration, PreferenceDefaultsChangedThenGivenUpStayChanged) {
  TempBbs bbs("--users 5 --nodes 2");
  StartAtList(bbs);
  const std::string before = bbs.Read("CONFIG.HS2"), users = bbs.Read("USER.HS2");
  // Field 7, Enter: the nested form; Screen Length (3) becomes 20, Internal
  // Protocol (8) one step on; Escape twice; no name: refused; "N".
  ScenarioRun run = RunScenario(
      bbs.Dir, {"t:a", "UP ENTER", "DOWN DOWN t:20 ENTER DOWN DOWN DOWN DOWN SPACE ESC", "ESC", "t:n", "ESC"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
  EXPECT_EQ(run.Snaps[2].Row(5).substr(0, 36), " 1. Help Level .................... ");
  EXPECT_NE(RowWith(run.Snaps[4], NameMessage), 0) << run.Snaps[4].Text();
  const std::string after = bbs.Read("CONFIG.HS2");
  ASSERT_EQ(after.size(), before.size());
  const size_t screenLength = offsetof(SystemConfig, NewUserScreenLength);
  const size_t protocol = offsetof(SystemConfig, NewUserInternalProtocol);
  EXPECT_EQ(uint8_t(after[screenLength]), 20);
  EXPECT_EQ(uint8_t(after[protocol]), uint8_t(before[protocol]) % 4 + 1);
  for (size_t i = 0; i < before.size(); ++i) {
    if (i == screenLength || i == protocol) continue;
    EXPECT_EQ(after[i], before[i]) << "configuration byte " << i;
  }
  EXPECT_TRUE(bbs.Read("USER.HS2") == users);
}

// A wrong retyped password asks again; an empty line gives the verification
// up; "Y" shows the form again with what was typed, the password empty.
TEST(Registration, VerificationRetriesThenReEntryKeepsTheFields) {
  TempBbs bbs("--users 5 --nodes 2");
  StartAtList(bbs);
  ScenarioRun run = RunScenario(bbs.Dir, {"t:a", FormKeys("RETRY ME", "RM", "RIGHT"), "t:WRONG ENTER",
                                          "t:WRONGER ENTER", "t:WRONGEST ENTER", "ENTER", "t:y", "ESC",
                                          "t:RIGHT ENTER", "t:n", "ESC"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
  const Snap& retry = run.Snaps[3];
  EXPECT_NE(RowWith(retry, "Verification error -- please try again (ENTER to Quit):>"), 0) << retry.Text();
  const Snap& gaveUp = run.Snaps[6];
  EXPECT_NE(RowWith(gaveUp, ReEnter), 0) << gaveUp.Text();
  const Snap& again = run.Snaps[7];
  EXPECT_EQ(again.Row(5), " 1. Name .......................... RETRY ME");
  EXPECT_EQ(again.Row(6), " 2. Alias Name (Handle) ........... RM");
  EXPECT_EQ(again.Row(7), " 3. Location (City,State) ......... Springfield");
  EXPECT_EQ(again.Row(10), " 6. Password ...................... <not shown>");
  // Left empty, the password typed the first time still stands.
  EXPECT_NE(RowWith(run.Snaps[8], Verify), 0) << run.Snaps[8].Text();
  const std::string bytes = RecordNamed(bbs, "RETRY ME");
  ASSERT_EQ(bytes.size(), 256u);
  uint8_t hash[3];
  HashPassword("RIGHT", hash);
  EXPECT_EQ(std::memcmp(AsUser(bytes).PasswordHash, hash, 3), 0);
  EXPECT_EQ(CheckBbsIntegrity(bbs.Dir), "");
}

// A node registers the same name, or takes the alias, while the operator
// retypes the password: the check made again under the lock refuses it, and
// the registration can be entered again under another name.
TEST(Registration, NameOrAliasTakenByANodeMeanwhileIsRefusedUnderTheLock) {
  TempBbs bbs("--users 5 --nodes 2");
  StartAtList(bbs);
  // app_node's "add 1 RACER" adds RACER1 with the alias RACER1X.
  ScenarioRun run = RunScenario(bbs.Dir, {"t:a", FormKeys("RACER1", "", "PW"), Node(bbs, "add 1 RACER"),
                                          "t:PW ENTER", "t:y", Typed("RACER2") + " ENTER" +
                                          Typed("RACER2X") + " ESC", "t:PW ENTER", "t:n", "ESC"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
  for (int rc : run.CommandResults) EXPECT_EQ(rc, 0);
  const Snap& refused = run.Snaps[3];
  const int question = RowWith(refused, ReEnter);
  ASSERT_GT(question, 0) << refused.Text();
  EXPECT_EQ(refused.Row(question - 2), NameMessage);
  BbsCounts counts;
  ASSERT_EQ(CheckBbsIntegrity(bbs.Dir, &counts), "");
  EXPECT_EQ(counts.Accounts, 7);  // five, the node's RACER1, and RACER2
  EXPECT_EQ(AsUser(RecordNamed(bbs, "RACER1")).Location.Str(), "Nodeville");
  EXPECT_EQ(AsUser(RecordNamed(bbs, "RACER2")).Alias.Str(), "RACER2X");

  ScenarioRun alias = RunScenario(bbs.Dir, {"t:a", FormKeys("RACER9", "RACER3X", "PW"), Node(bbs, "add 3 RACER"),
                                            "t:PW ENTER", "t:n", "ESC"});
  ASSERT_EQ(alias.ExitCode, 0) << alias.Stdout;
  const Snap& aliasRefused = alias.Snaps[3];
  const int aliasQuestion = RowWith(aliasRefused, ReEnter);
  ASSERT_GT(aliasQuestion, 0) << aliasRefused.Text();
  EXPECT_EQ(aliasRefused.Row(aliasQuestion - 2), AliasMessage);
  EXPECT_EQ(RecordNamed(bbs, "RACER9"), "");
  EXPECT_EQ(CheckBbsIntegrity(bbs.Dir), "");
}

// A node holds the user file's lock when the account is to be added: the
// refusal stays on the screen until a key, nothing is written, and once the
// node lets go the same registration, entered again, is added.
TEST(Registration, LockHeldByANodeRefusesThenTheRegistrationCanBeEnteredAgain) {
  TempBbs bbs("--users 5 --nodes 2");
  StartAtList(bbs);
  const std::string users = bbs.Read("USER.HS2"), aliases = bbs.Read("ALIAS.HS2");
  const std::string ready = bbs.Path("node.ready"), release = bbs.Path("node.release");
  ScenarioRun run = RunScenario(
      bbs.Dir, {"!(" + std::string(DRIVER_DIR) + "/app_node " + bbs.Dir + " hold " + ready + " " + release +
                    " &) ; while [ ! -f " + ready + " ]; do sleep 0.01; done",
                "t:a", FormKeys("LOCKED OUT", "LOX", "PW"), "t:PW ENTER", "SPACE",
                // The node removes its ready file once it has let go.
                "!touch " + release + " ; while [ -f " + ready + " ]; do sleep 0.01; done", "t:y", "ESC", "t:PW ENTER", "t:n", "ESC"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
  const Snap& refused = run.Snaps[3];
  EXPECT_NE(refused.Text().find("LOCK Error 33 on file " + bbs.Path("USER.HS2")), std::string::npos)
      << refused.Text();
  EXPECT_NE(refused.Text().find("ccount was not added"), std::string::npos) << refused.Text();
  EXPECT_NE(RowWith(run.Snaps[4], ReEnter), 0) << run.Snaps[4].Text();
  EXPECT_EQ(run.Stdout.find("I/O Error Code"), std::string::npos) << run.Stdout;
  BbsCounts counts;
  ASSERT_EQ(CheckBbsIntegrity(bbs.Dir, &counts), "");
  EXPECT_EQ(counts.Accounts, 6);
  EXPECT_EQ(AsUser(RecordNamed(bbs, "LOCKED OUT")).Alias.Str(), "LOX");
}

// The alias file cannot take another record: the account is not left behind
// naming an alias without a record; the operator is told and asked to
// re-enter.
TEST(Registration, AliasThatCannotBeAddedLeavesNoAccount) {
  TempBbs bbs("--users 5 --aliases 0 --nodes 2");
  StartAtList(bbs);
  std::string a = bbs.Read("ALIAS.HS2");
  FillToTheSlotLimit(a, AliasDataOffset);
  bbs.Write("ALIAS.HS2", a);
  ScenarioRun run = RunScenario(bbs.Dir, {"t:a", FormKeys("NO HANDLE", "HANDLE", "PW"), "t:PW ENTER", "t:n", "ESC"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
  const Snap& refused = run.Snaps[3];
  const int question = RowWith(refused, ReEnter);
  ASSERT_GT(question, 0) << refused.Text();
  EXPECT_EQ(refused.Row(question - 2), "The alias could not be added, so the account was not created.");
  EXPECT_EQ(RecordNamed(bbs, "NO HANDLE"), "");
  std::vector<std::string> names;
  int32_t slots = 0, freeCount = 0;
  EXPECT_EQ(CheckTreeFile(bbs.Path("USER.HS2"), 17, 140, &names, &slots, &freeCount), "");
  EXPECT_EQ(names.size(), 5u);
}

// The user file cannot take another record: "Error creating account!" stays
// until a key, adding ends, and the program goes on at the list.
TEST(Registration, UserFileThatCannotGrowEndsAddingWithTheMessage) {
  TempBbs bbs("--users 5 --nodes 2");
  StartAtList(bbs);
  std::string u = bbs.Read("USER.HS2");
  FillToTheSlotLimit(u, 140);
  bbs.Write("USER.HS2", u);
  const std::string aliases = bbs.Read("ALIAS.HS2");
  ScenarioRun run = RunScenario(bbs.Dir, {"t:a", FormKeys("NO ROOM", "NR", "PW"), "t:PW ENTER", "SPACE", "t:t", "ESC"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
  const Snap& error = run.Snaps[3];
  EXPECT_NE(RowWith(error, "Error creating account!"), 0) << error.Text();
  EXPECT_EQ(run.Find(ReEnter), -1);
  EXPECT_EQ(run.Find("Add another user?"), -1);
  // The key takes the program back to the list, which goes on (Toggle View).
  EXPECT_EQ(run.Snaps[4].Row(2), "<Enter> Edit   <Space> Mark/Unmark");
  EXPECT_EQ(run.Snaps[5].Row(5).substr(0, 30), " Name                 Alias   ");
  EXPECT_TRUE(bbs.Read("USER.HS2") == u);
  EXPECT_TRUE(bbs.Read("ALIAS.HS2") == aliases);
}

}  // namespace
