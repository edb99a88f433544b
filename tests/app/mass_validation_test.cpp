// Mass validation: the Adjust rules and their bounds on single records, and
// the "V" command on mkbbs directories: presets and manual adjustments on
// marked or all users, the questions and their answers, records a node freed
// or reused since the list was built, and a node holding the lock.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/mass_validation.h"
#include "app/record_cache.h"
#include "app/selection_list.h"
#include "console/output.h"
#include "platform/memory.h"
#include "platform/screen.h"
#include "store/bbs_open.h"
#include "app/view_options.h"
#include "scenario.h"
#include "store/attrib_text.h"
#include "store/config.h"
#include "store/dates.h"
#include "store/journal.h"
#include "support/integrity.h"

namespace {

// ---- Adjust ------------------------------------------------------------------

constexpr Date3 Today2026{126, 6, 1};
constexpr Date3 NoDate{0, 0, 0};

uint32_t Bits(const AttribSet& s) { return AttribBitsFromBytes(s.Bits); }
uint32_t Letters(const char* text) { return TextToAttribBits(text, AllAttributes); }

UserRecord Account() {
  UserRecord u;
  std::memset(&u, 0, sizeof u);
  u.Name.Set("SOMEONE");
  u.AccessLevel = 100;
  u.FileLevel = 100;
  u.Ratio = 100;
  u.DailyLimit = 100;
  u.SessionLimit = 100;
  u.Expiration = Date3{126, 6, 1};
  return u;
}

Adjustments One(AdjustTarget t, uint8_t choice, int16_t value) {
  Adjustments a;
  a.Choice[t] = choice;
  a.Value[t] = value;
  return a;
}

int32_t FieldOf(const UserRecord& u, AdjustTarget t) {
  switch (t) {
    case AdjustMsgLevel: return u.AccessLevel;
    case AdjustFileLevel: return u.FileLevel;
    case AdjustRatio: return u.Ratio;
    case AdjustDailyLimit: return u.DailyLimit;
    case AdjustSessionLimit: return u.SessionLimit;
    default: return DayNumber(u.Expiration);
  }
}

void SetField(UserRecord& u, AdjustTarget t, int32_t v) {
  switch (t) {
    case AdjustMsgLevel: u.AccessLevel = int16_t(v); break;
    case AdjustFileLevel: u.FileLevel = int16_t(v); break;
    case AdjustRatio: u.Ratio = uint8_t(v); break;
    case AdjustDailyLimit: u.DailyLimit = int16_t(v); break;
    case AdjustSessionLimit: u.SessionLimit = int16_t(v); break;
    default: break;
  }
}

TEST(Adjust, NumbersByChoiceWithinTheirBounds) {
  struct Case {
    AdjustTarget target;
    uint8_t choice;
    int16_t value;
    int32_t from, to;
  } cases[] = {
      {AdjustMsgLevel, AdjustIncrement, 10, 250, 255},
      {AdjustMsgLevel, AdjustDecrement, 10, 5, 0},
      {AdjustMsgLevel, AdjustChangeTo, 77, 5, 77},
      {AdjustMsgLevel, AdjustNoChange, 77, 300, 300},  // even outside the bounds
      {AdjustMsgLevel, AdjustIncrement, 0, 300, 255},  // Increment clips to the bound
      {AdjustFileLevel, AdjustIncrement, 10, 250, 255},
      {AdjustFileLevel, AdjustDecrement, 200, 100, 0},
      {AdjustRatio, AdjustIncrement, 10, 250, 255},    // a byte: never wraps to 4
      {AdjustRatio, AdjustDecrement, 10, 5, 0},
      {AdjustRatio, AdjustChangeTo, 255, 0, 255},
      {AdjustDailyLimit, AdjustIncrement, 100, 1400, 1440},
      {AdjustDailyLimit, AdjustDecrement, 100, 60, 0},
      {AdjustSessionLimit, AdjustIncrement, 1440, 1440, 1440},
      {AdjustSessionLimit, AdjustChangeTo, 45, 1000, 45},
  };
  for (const Case& c : cases) {
    UserRecord u = Account();
    SetField(u, c.target, c.from);
    UserRecord before = u;
    Adjust(u, One(c.target, c.choice, c.value), Today2026);
    EXPECT_EQ(FieldOf(u, c.target), c.to) << int(c.target) << " choice " << int(c.choice) << " from " << c.from;
    // Nothing else moved.
    SetField(before, c.target, c.to);
    EXPECT_EQ(std::memcmp(&u, &before, sizeof u), 0) << int(c.target);
  }
}

TEST(Adjust, SessionLimitTakesTheDailyLimitAfterItsOwnAdjustment) {
  UserRecord u = Account();
  Adjustments a = One(AdjustDailyLimit, AdjustChangeTo, 60);
  a.Choice[AdjustSessionLimit] = AdjustToDailyLimit;
  a.Value[AdjustSessionLimit] = 999;
  Adjust(u, a, Today2026);
  EXPECT_EQ(int16_t{u.DailyLimit}, 60);
  EXPECT_EQ(int16_t{u.SessionLimit}, 60);
}

// Moving an expiration date never grants or revokes access by accident: an
// account without a date keeps none, and a Decrement stops at day 1.
TEST(Adjust, ExpirationDates) {
  const Date3 in30{126, 7, 1};
  Date3 lastDay, dayBeforeLast;
  DateOfDay(LastDayNumber, lastDay);
  DateOfDay(LastDayNumber - 1, dayBeforeLast);
  struct Case {
    const char* what;
    uint8_t choice;
    int16_t value;
    Date3 from, to;
    Date3 today = Today2026;
  } cases[] = {
      {"change to 30 days from today", AdjustChangeTo, 30, NoDate, in30},
      {"change to 0: never expires", AdjustChangeTo, 0, in30, NoDate},
      {"change to past the last day number", AdjustChangeTo, 30, NoDate, lastDay, dayBeforeLast},
      {"increment a date", AdjustIncrement, 30, Date3{126, 6, 1}, in30},
      {"increment keeps no date", AdjustIncrement, 30, NoDate, NoDate},
      {"decrement keeps no date", AdjustDecrement, 30, NoDate, NoDate},
      {"decrement stops at day 1", AdjustDecrement, 32767, Date3{126, 6, 1}, Date3{87, 1, 1}},
      {"increment stops at the last day", AdjustIncrement, 32767, Date3{126, 6, 1}, lastDay},
      {"a year byte of 26 stays when the day does", AdjustIncrement, 0, Date3{26, 6, 1}, Date3{26, 6, 1}},
      {"no change keeps a date before 1987", AdjustNoChange, 0, Date3{85, 3, 4}, Date3{85, 3, 4}},
      {"increment keeps a date before 1987", AdjustIncrement, 5, Date3{85, 3, 4}, Date3{85, 3, 4}},
  };
  for (const Case& c : cases) {
    UserRecord u = Account();
    u.Expiration = c.from;
    Adjust(u, One(AdjustExpiration, c.choice, c.value), c.today);
    EXPECT_TRUE(u.Expiration == c.to) << c.what << ": " << int(u.Expiration.Year) << "-" << int(u.Expiration.Month)
                                      << "-" << int(u.Expiration.Day);
  }
}

TEST(Adjust, AttributesAddedThenRemoved) {
  UserRecord u = Account();
  u.SecurityAttrib.Bits[0] = 0x01;  // a bit that is no letter: carried over
  SetAttrib(u.SecurityAttrib, 'A', true);
  SetAttrib(u.PrefAttrib, 'X', true);
  Adjustments a;
  a.AddSecurity = Letters("B-D");
  a.RemoveSecurity = Letters("CA");
  a.AddPref = Letters("C");
  a.RemovePref = Letters("C");  // added and removed: removed
  EXPECT_TRUE(AnyAdjustment(a));
  Adjust(u, a, Today2026);
  EXPECT_EQ(Bits(u.SecurityAttrib), Letters("BD") | 1u);
  EXPECT_EQ(Bits(u.PrefAttrib), Letters("X"));
}

TEST(Adjust, NothingAskedIsNoAdjustment) {
  Adjustments a;
  EXPECT_FALSE(AnyAdjustment(a));
  a.Value[AdjustRatio] = 5;  // a value without its choice asks for nothing
  EXPECT_FALSE(AnyAdjustment(a));
  a.RemovePref = Letters("Q");
  EXPECT_TRUE(AnyAdjustment(a));
  UserRecord u = Account();
  const UserRecord before = u;
  Adjust(u, Adjustments{}, Today2026);
  EXPECT_EQ(std::memcmp(&u, &before, sizeof u), 0);
}

// ---- the command --------------------------------------------------------------

void StartAtList(const TempBbs& bbs) {
  ViewOptions o = DefaultViewOptions();
  o.LastCallBefore = FarFutureDate;
  o.StartAt = 1;
  bbs.Write("VANT.CFG", std::string(reinterpret_cast<const char*>(&o), sizeof o));
}

struct FileRecord {
  size_t Offset;
  UserRecord User;
};

// The records of USER.HS2 in use, in record order.
std::vector<FileRecord> InUse(const TempBbs& bbs) {
  const std::string f = bbs.Read("USER.HS2");
  int32_t dataOffset;
  std::memcpy(&dataOffset, f.data() + 4, 4);
  std::vector<FileRecord> out;
  for (size_t off = size_t(dataOffset); off + 256 <= f.size(); off += 256) {
    if (uint8_t(f[off]) == 255) continue;
    FileRecord r{off, {}};
    std::memcpy(&r.User, f.data() + off, 256);
    out.push_back(r);
  }
  return out;
}

const UserRecord* Named(const std::vector<FileRecord>& recs, const std::string& name) {
  for (const FileRecord& r : recs)
    if (r.User.Name.View() == name) return &r.User;
  return nullptr;
}

// Changes one account in USER.HS2 as a fixture.
void Plant(const TempBbs& bbs, const std::string& name, const std::function<void(UserRecord&)>& change) {
  std::string f = bbs.Read("USER.HS2");
  for (const FileRecord& r : InUse(bbs)) {
    if (r.User.Name.View() != name) continue;
    UserRecord u = r.User;
    change(u);
    std::memcpy(f.data() + r.Offset, &u, 256);
  }
  bbs.Write("USER.HS2", f);
}

std::string ProfileBytes(const UserRecord& u) {
  return std::string(reinterpret_cast<const char*>(&u) + AccessProfileOffset, sizeof(AccessProfile));
}

ValidationPreset PresetOf(const TempBbs& bbs, int k) {
  SystemConfig c;
  const std::string b = bbs.Read("CONFIG.HS2");
  std::memcpy(&c, b.data(), sizeof c);
  return c.Presets[k - 1];
}

int RowWith(const Snap& s, const std::string& text) {
  for (int r = 1; r <= 25; ++r)
    if (s.Row(r).find(text) != std::string::npos) return r;
  return 0;
}

std::string NodeCommand(const TempBbs& bbs, const std::string& args) {
  return "!" + std::string(DRIVER_DIR) + "/app_node " + bbs.Dir + " " + args;
}

// Preset B (Validated) on the two marked users: the questions, the progress
// line, the two records, and every other record as it was.
TEST(MassValidation, PresetOnTheMarkedUsers) {
  TempBbs bbs("--users 30 --nodes 2");
  StartAtList(bbs);
  const std::vector<FileRecord> before = InUse(bbs);
  ScenarioRun run = RunScenario(bbs.Dir, {"SPACE SPACE", "t:v", "t:b", "ENTER", "t:y", "ENTER", "ESC"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
  const Snap& pick = run.Snaps[2];
  EXPECT_EQ(pick.Row(1), "                        M A S S   V A L I D A T I O N");
  EXPECT_NE(RowWith(pick, "A. New User"), 0) << pick.Text();
  EXPECT_NE(RowWith(pick, "M. Manual Adjustment"), 0);
  const Snap& which = run.Snaps[3];
  EXPECT_EQ(which.Row(21), "Which users should be adjusted?  Marked  All  Quit");
  EXPECT_EQ(which.Row(24), "");
  EXPECT_EQ(run.Snaps[4].Row(21), "Make adjustments to 2 marked users?  Preview  Yes  No");
  const Snap& done = run.Snaps[5];
  EXPECT_EQ(done.Row(21), " Processing:   30  Adjusted:    2");
  EXPECT_EQ(done.Row(23), "Press [ENTER]:");
  // Rebuilt: the marks are gone.
  EXPECT_EQ(run.Snaps[6].Row(6)[0], ' ');

  const std::vector<FileRecord> after = InUse(bbs);
  ASSERT_EQ(after.size(), before.size());
  const ValidationPreset p2 = PresetOf(bbs, 2);
  for (size_t i = 0; i < after.size(); ++i) {
    if (i < 2) {
      EXPECT_EQ(ProfileBytes(after[i].User), std::string(reinterpret_cast<const char*>(&p2.Profile), 16)) << i;
      UserRecord rest = after[i].User;
      SetAccessProfile(rest, GetAccessProfile(before[i].User));
      EXPECT_EQ(std::memcmp(&rest, &before[i].User, 256), 0) << "only the validation changes, " << i;
    } else {
      EXPECT_EQ(std::memcmp(&after[i].User, &before[i].User, 256), 0) << i;
    }
  }
  EXPECT_EQ(CheckBbsIntegrity(bbs.Dir), "");
}

// No marks: no "Which users" question, the count is the whole list; a
// preset with expiration days dates every account from today. Records that
// already hold the result are neither written nor counted.
TEST(MassValidation, PresetOnAllListedUsersCountsOnlyTheChanged) {
  TempBbs bbs("--users 25 --nodes 2");
  StartAtList(bbs);
  // Preset A (New User) expires after 30 days: from 1 June 2026.
  const ValidationPreset p1 = PresetOf(bbs, 1);
  AccessProfile want = p1.Profile;
  want.Expiration = Date3{126, 7, 1};
  const std::vector<FileRecord> start = InUse(bbs);
  const std::string already = start[3].User.Name.Str();
  Plant(bbs, already, [&](UserRecord& u) { SetAccessProfile(u, want); });
  ScenarioRun run = RunScenario(bbs.Dir, {"t:v", "t:a", "t:y", "ENTER", "ESC"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
  EXPECT_EQ(run.Find("Which users"), -1);
  EXPECT_EQ(run.Snaps[2].Row(21), "Make adjustments to 25 users?  Preview  Yes  No");
  EXPECT_EQ(run.Snaps[3].Row(21), " Processing:   25  Adjusted:   24");
  for (const FileRecord& r : InUse(bbs))
    EXPECT_EQ(ProfileBytes(r.User), std::string(reinterpret_cast<const char*>(&want), 16)) << r.User.Name.Str();
  EXPECT_EQ(CheckBbsIntegrity(bbs.Dir), "");
}

// Every field of the ADJUST OPTIONS form on one marked account whose values
// sit at the bounds.
TEST(MassValidation, ManualAdjustmentFromTheForm) {
  TempBbs bbs("--users 10 --nodes 2");
  StartAtList(bbs);
  const std::string name = InUse(bbs)[0].User.Name.Str();
  Plant(bbs, name, [](UserRecord& u) {
    u.AccessLevel = 250;
    u.FileLevel = 5;
    u.Ratio = 250;
    u.DailyLimit = 1400;
    u.SessionLimit = 10;
    u.Expiration = Date3{0, 0, 0};
    u.SecurityAttrib = NoAttribs();
    SetAttrib(u.SecurityAttrib, 'A', true);
    SetAttrib(u.SecurityAttrib, 'C', true);
    u.PrefAttrib = NoAttribs();
  });
  const std::vector<FileRecord> before = InUse(bbs);
  const std::string form =
      "SPACE SPACE ENTER t:10 ENTER "        // 1-2  Msg level: Increment 10
      "SPACE SPACE SPACE ENTER t:10 ENTER "  // 3-4  Files level: Decrement 10
      "SPACE SPACE ENTER t:10 ENTER "        // 5-6  Ratio: Increment 10
      "SPACE ENTER t:60 ENTER "              // 7-8  Daily limit: Change To 60
      "SPACE SPACE SPACE SPACE ENTER ENTER " // 9-10 Session limit: DailyLimit
      "SPACE SPACE ENTER t:30 ENTER "        // 11-12 Expiration: Increment 30
      "t:B-D ENTER t:C ENTER t:X ENTER ESC";  // 13-16
  ScenarioRun run = RunScenario(bbs.Dir, {"SPACE", "t:v", "t:m", form, "ENTER", "t:y", "ENTER", "ESC"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
  const Snap& filled = run.Snaps[4];
  EXPECT_EQ(filled.Row(1), "                         A D J U S T   O P T I O N S");
  EXPECT_EQ(filled.Row(4), " 1. Msg Level Adjustment .......... Increment");
  EXPECT_EQ(filled.Row(12), " 9. Session Time Limit ............ DailyLimit");
  EXPECT_EQ(filled.Row(19), "16. Remove Pref Attributes ........");
  EXPECT_EQ(filled.Row(21), "Which users should be adjusted?  Marked  All  Quit");
  EXPECT_EQ(run.Snaps[6].Row(21), " Processing:   10  Adjusted:    1");

  const std::vector<FileRecord> after = InUse(bbs);
  const UserRecord& u = after[0].User;
  EXPECT_EQ(int16_t{u.AccessLevel}, 255);
  EXPECT_EQ(int16_t{u.FileLevel}, 0);
  EXPECT_EQ(u.Ratio, 255);
  EXPECT_EQ(int16_t{u.DailyLimit}, 60);
  EXPECT_EQ(int16_t{u.SessionLimit}, 60);
  EXPECT_TRUE(IsNoDate(u.Expiration));  // never expired, and still does not
  EXPECT_EQ(Bits(u.SecurityAttrib), Letters("ABD"));
  EXPECT_EQ(Bits(u.PrefAttrib), Letters("X"));
  for (size_t i = 1; i < after.size(); ++i) EXPECT_EQ(std::memcmp(&after[i].User, &before[i].User, 256), 0) << i;
  EXPECT_EQ(CheckBbsIntegrity(bbs.Dir), "");
}

// The ways out before the pass: Escape on the preset list, a manual
// adjustment that asks for nothing, Quit, and No. Nothing is written, and
// the list is not rebuilt: the mark stays.
TEST(MassValidation, EveryWayOutChangesNothing) {
  TempBbs bbs("--users 10 --nodes 2");
  StartAtList(bbs);
  const std::string users = bbs.Read("USER.HS2");
  struct Case {
    const char* what;
    std::vector<std::string> keys;
  } cases[] = {
      {"escape on the presets", {"ESC"}},
      {"nothing to adjust", {"t:m", "ESC"}},
      {"quit", {"t:b", "t:q"}},
      {"no", {"t:b", "ENTER", "t:n"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> steps = {"SPACE", "t:v"};
    steps.insert(steps.end(), c.keys.begin(), c.keys.end());
    steps.push_back("ESC");
    ScenarioRun run = RunScenario(bbs.Dir, steps);
    ASSERT_EQ(run.ExitCode, 0) << c.what << run.Stdout;
    const Snap& list = run.Snaps[run.Snaps.size() - 2];
    EXPECT_EQ(list.Row(2), "<Enter> Edit   <Space> Mark/Unmark") << c.what << "\n" << list.Text();
    EXPECT_EQ(list.Row(6)[0], '*') << c.what;
    if (std::string(c.what) == "nothing to adjust") {
      EXPECT_EQ(run.Find("Make adjustments"), -1);
    }
    EXPECT_TRUE(bbs.Read("USER.HS2") == users) << c.what;
  }
}

// A screen that notes the position the progress line shows each time its
// last digit is written (row 21, column 17).
class ProgressScreen : public FakeScreen {
 public:
  std::vector<std::string> Shown;
  void Put(int row, int col, uint8_t ch, uint8_t attr) override {
    FakeScreen::Put(row, col, ch, attr);
    if (row == 21 && col == 17) Shown.push_back(RowText(21).substr(13, 4));
  }
};

// The pass on a list of 25: the progress line after positions 10, 20 and 25.
TEST(MassValidation, ProgressAfterEveryTenthPositionAndTheLast) {
  TempBbs bbs("--users 25 --nodes 2");
  ProgressScreen screen;
  InstallScreen(&screen);
  SetHomeDir(bbs.Dir + "/");
  ASSERT_TRUE(OpenBbsData().Ok);
  Options() = DefaultViewOptions();
  Options().LastCallBefore = FarFutureDate;
  ASSERT_TRUE(SelectionReserve(Selection(), UserSlotCount()));
  ASSERT_TRUE(RecordCacheSetup(UserCache(), 1 << 22, uint16_t(UserSlotCount()), UserRecordSize, LoadUserRecord,
                               nullptr));
  BuildSelection();
  ASSERT_EQ(Selection().Count, 25);
  GotoRowCol(21, 1);
  screen.Shown.clear();
  const PassResult r = ValidationPass(3, Adjustments{}, false);
  EXPECT_TRUE(r.Locked);
  EXPECT_EQ(screen.Shown, (std::vector<std::string>{"  10", "  20", "  25"}));
  CloseUserFile();
  CloseConfigFiles();
  SetHomeDir("");
  InstallScreen(nullptr);
  EXPECT_EQ(CheckBbsIntegrity(bbs.Dir), "");
}

// A node deletes two listed accounts after the list was built and registers
// a new one, which takes the record the second deletion freed. The pass
// validates neither the free record nor the stranger in the reused one, and
// says how many it skipped.
TEST(MassValidation, RecordsFreedOrReusedSinceTheScanAreSkipped) {
  TempBbs bbs("--users 12 --nodes 2");
  StartAtList(bbs);
  const std::vector<FileRecord> start = InUse(bbs);
  const std::string gone = start[2].User.Name.Str(), reused = start[5].User.Name.Str();
  std::string goneArg = gone, reusedArg = reused;
  for (char& c : goneArg) c = c == ' ' ? '_' : c;
  for (char& c : reusedArg) c = c == ' ' ? '_' : c;
  ScenarioRun run = RunScenario(bbs.Dir, {NodeCommand(bbs, "delete " + goneArg + " " + reusedArg),
                                          NodeCommand(bbs, "add 1 STRANGER"), "t:v", "t:c", "t:y", "ENTER", "ESC"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
  for (int rc : run.CommandResults) EXPECT_EQ(rc, 0);
  EXPECT_EQ(run.Snaps[2].Row(21), "Make adjustments to 12 users?  Preview  Yes  No");
  // Accounts that already hold preset C's validation are not written.
  const ValidationPreset p3 = PresetOf(bbs, 3);
  const std::string want(reinterpret_cast<const char*>(&p3.Profile), 16);
  int changed = 0;
  for (const FileRecord& r : start)
    if (r.User.Name.View() != gone && r.User.Name.View() != reused && ProfileBytes(r.User) != want) ++changed;
  ASSERT_GT(changed, 0);
  EXPECT_EQ(run.Snaps[3].Row(21), " Processing:   12  Adjusted: " + std::string(changed < 10 ? "   " : "  ") +
                                      std::to_string(changed) + "  Skipped:    2");
  const std::vector<FileRecord> after = InUse(bbs);
  const UserRecord* stranger = Named(after, "STRANGER1");
  ASSERT_NE(stranger, nullptr);
  EXPECT_EQ(int16_t{stranger->AccessLevel}, 10);  // as the node made it
  EXPECT_EQ(Named(after, gone), nullptr);
  EXPECT_EQ(Named(after, reused), nullptr);
  for (const FileRecord& r : after) {
    if (r.User.Name.View() == "STRANGER1") continue;
    EXPECT_EQ(ProfileBytes(r.User), want) << r.User.Name.Str();
  }
  BbsCounts counts;
  EXPECT_EQ(CheckBbsIntegrity(bbs.Dir, &counts), "");
  EXPECT_EQ(counts.Accounts, 11);
}

// A node holds the user file's lock: no account changes, the refusal stays
// until a key, and the list comes back as it was, marks and all.
TEST(MassValidation, LockHeldByANodeChangesNothing) {
  TempBbs bbs("--users 10 --nodes 2");
  StartAtList(bbs);
  const std::string users = bbs.Read("USER.HS2");
  const std::string ready = bbs.Path("node.ready"), release = bbs.Path("node.release");
  ScenarioRun run = RunScenario(
      bbs.Dir, {"!(" + std::string(DRIVER_DIR) + "/app_node " + bbs.Dir + " hold " + ready + " " + release +
                    " &) ; while [ ! -f " + ready + " ]; do sleep 0.01; done",
                "SPACE", "t:v", "t:b", "ENTER", "t:y", "SPACE", "!touch " + release, "ESC"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
  const Snap& refused = run.Snaps[5];
  EXPECT_NE(refused.Text().find("LOCK Error 33 on file " + bbs.Path("USER.HS2")), std::string::npos)
      << refused.Text();
  EXPECT_NE(refused.Text().find("o account was validated"), std::string::npos) << refused.Text();
  EXPECT_EQ(run.Find("Processing:"), -1);
  const Snap& list = run.Snaps[6];
  EXPECT_EQ(list.Row(2), "<Enter> Edit   <Space> Mark/Unmark") << list.Text();
  EXPECT_EQ(list.Row(6)[0], '*');
  EXPECT_EQ(run.Stdout.find("I/O Error Code"), std::string::npos) << run.Stdout;
  EXPECT_TRUE(bbs.Read("USER.HS2") == users);
  EXPECT_EQ(CheckBbsIntegrity(bbs.Dir), "");
}

// The count of the pass stays on the screen until Enter; the journal's entry
// is finished by then, so a program killed at that wait leaves a command that
// is done, not one the next start offers to roll back.
TEST(MassValidation, TheEntryIsFinishedBeforeTheCountWaitsForEnter) {
  TempBbs bbs("--users 10 --nodes 2");
  StartAtList(bbs);
  const std::string copy = bbs.Path("at-the-wait.jnl");
  ScenarioRun run = RunScenario(bbs.Dir, {"t:v", "t:b", "t:y", "!cp " + bbs.Path("VANT.JNL") + " " + copy, "ENTER", "ESC"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
  ASSERT_GE(run.Find("Press [ENTER]:"), 0);
  const std::vector<JournalEntry> entries = ReadJournal(copy);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Name, "Mass validation");
  EXPECT_TRUE(entries[0].Complete);
  EXPECT_FALSE(AwaitsRollBack(entries[0]));
}

}  // namespace
