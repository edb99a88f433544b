// Undo on the user list and the start-up roll-back of a command cut short, on
// the whole program: screens, then the files checked by the integrity checker.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <sstream>

#include "app/view_options.h"
#include "scenario.h"
#include "support/integrity.h"

namespace {

std::string ListOnly() {
  ViewOptions o = DefaultViewOptions();
  o.LastCallBefore = FarFutureDate;
  o.StartAt = 1;
  return std::string(reinterpret_cast<const char*>(&o), sizeof o);
}

TEST(UndoScenario, UndoOfADeleteOfFiftyMarkedUsersBringsBackEveryAccountAndAlias) {
  TempBbs bbs("--users 50 --aliases 30 --nodes 2");
  bbs.Write("VANT.CFG", ListOnly());
  const std::string users = bbs.Read("USER.HS2"), aliases = bbs.Read("ALIAS.HS2");
  BbsCounts before;
  ASSERT_EQ(CheckBbsIntegrity(bbs.Dir, &before), "");
  ScenarioRun run = RunScenario(bbs.Dir, {"t:m", "t:d", "t:y", "t:n", "t:z", "t:y", "ENTER", "ESC"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
  const int ask = run.Find("Undo Delete of ");
  ASSERT_GE(ask, 0);
  EXPECT_NE(run.Snaps[size_t(ask)].Row(3).find("?  Yes  No"), std::string::npos) << run.Snaps[size_t(ask)].Row(3);
  const int done = run.Find("Accounts and aliases put back: 80");
  EXPECT_GE(done, 0) << run.Snaps[size_t(ask + 1)].Text();
  BbsCounts after;
  ASSERT_EQ(CheckBbsIntegrity(bbs.Dir, &after), "");
  EXPECT_EQ(after.Names, before.Names);
  EXPECT_EQ(after.AliasNames, before.AliasNames);
  // Back in their own records: the files did not grow.
  EXPECT_EQ(bbs.Read("USER.HS2").size(), users.size());
  EXPECT_EQ(bbs.Read("ALIAS.HS2").size(), aliases.size());
}

TEST(UndoScenario, UndoWithAnEmptyJournalSaysSoAndChangesNothing) {
  TempBbs bbs;
  bbs.Write("VANT.CFG", ListOnly());
  const std::string users = bbs.Read("USER.HS2");
  ScenarioRun run = RunScenario(bbs.Dir, {"t:z", "ENTER", "ESC"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
  EXPECT_GE(run.Find("Nothing to undo"), 0);
  EXPECT_EQ(bbs.Read("USER.HS2"), users);
}

// A delete whose last journal frame (the mark that it finished) never made
// it to the disk: the next start offers to put the account back.
TEST(UndoScenario, ACommandCutShortIsOfferedForRollBackAtTheNextStart) {
  TempBbs bbs("--users 30 --aliases 30 --nodes 2");
  bbs.Write("VANT.CFG", ListOnly());
  BbsCounts before;
  ASSERT_EQ(CheckBbsIntegrity(bbs.Dir, &before), "");
  const std::string users = bbs.Read("USER.HS2"), aliases = bbs.Read("ALIAS.HS2");
  ScenarioRun first = RunScenario(bbs.Dir, {"t:d", "t:y", "ESC"});
  ASSERT_EQ(first.ExitCode, 0) << first.Stdout;
  std::string journal = bbs.Read("VANT.JNL");
  ASSERT_GT(journal.size(), 17u);
  bbs.Write("VANT.JNL", journal.substr(0, journal.size() - 17));   // the Complete frame

  // Enter (the bar starts on Later) and Escape are Later: nothing is put
  // back or given up, and the next start asks again, also after another
  // command of that run has written its own entry.
  const std::string cutUsers = bbs.Read("USER.HS2");
  for (const char* key : {"ENTER", "ESC"}) {
    ScenarioRun later = RunScenario(bbs.Dir, {key, "ESC"});
    ASSERT_EQ(later.ExitCode, 0) << later.Stdout;
    EXPECT_EQ(later.Snaps[0].Row(11), " Roll it back?  Yes  No  Later") << later.Snaps[0].Text();
    EXPECT_TRUE(bbs.Read("USER.HS2") == cutUsers);
  }
  ScenarioRun other = RunScenario(bbs.Dir, {"ESC", "ENTER", "t:TAHOE ESC", "ESC", "ESC"});
  ASSERT_EQ(other.ExitCode, 0) << other.Stdout;
  // That edit is kept by the roll-back: its record is expected as edited.
  const std::string edited = bbs.Read("USER.HS2");
  std::string expected = users;
  for (size_t at = 140; at + 256 <= expected.size(); at += 256)
    if (edited.compare(at, 256, cutUsers, at, 256) != 0) expected.replace(at, 256, edited, at, 256);
  ASSERT_NE(expected, users);

  ScenarioRun second = RunScenario(bbs.Dir, {"t:y", "ENTER", "ESC"});
  ASSERT_EQ(second.ExitCode, 0) << second.Stdout;
  ASSERT_GE(second.Snaps.size(), 2u);
  EXPECT_EQ(second.Snaps[0].Row(1), "                    I N T E R R U P T E D   C O M M A N D");
  EXPECT_EQ(second.Snaps[0].Row(5), "   Delete of 1 account (SYSOP)") << second.Snaps[0].Text();
  const int shown = second.Find("Records put back:");
  ASSERT_GE(shown, 0);
  EXPECT_NE(second.Snaps[size_t(shown)].Text().find("Records put back: 2"), std::string::npos) << second.Snaps[size_t(shown)].Text();
  EXPECT_EQ(CheckBbsIntegrity(bbs.Dir), "");
  EXPECT_TRUE(bbs.Read("USER.HS2").substr(0, users.size()) == expected);
  EXPECT_TRUE(bbs.Read("ALIAS.HS2").substr(0, aliases.size()) == aliases);

  // Settled: the third start goes straight to the list.
  ScenarioRun third = RunScenario(bbs.Dir, {"ESC"});
  EXPECT_EQ(third.Find("INTERRUPTED"), -1);
  EXPECT_EQ(third.Find("I N T E R R U P T E D"), -1);
}

// A journal that can be read but not written: Z says, before it asks, that
// the undo will not be recorded; the undo itself still works.
TEST(UndoScenario, ZWithAJournalThatCannotBeWrittenSaysSoBeforeItAsks) {
  TempBbs bbs("--users 20 --aliases 5 --nodes 2");
  bbs.Write("VANT.CFG", ListOnly());
  BbsCounts before;
  ASSERT_EQ(CheckBbsIntegrity(bbs.Dir, &before), "");
  ASSERT_EQ(RunScenario(bbs.Dir, {"t:d", "t:y", "ESC"}).ExitCode, 0);
  const std::string journal = bbs.Read("VANT.JNL");
  ScenarioRun run = RunScenario(bbs.Dir, {"ENTER", "t:z", "ENTER", "t:y", "ENTER", "ESC"}, {},
                                {"APP_SCENARIO_READONLY=VANT.JNL"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
  const int notice = run.Find("VANT.JNL cannot be written: this undo will not be recorded and cannot be undone.");
  const int ask = run.Find("Undo Delete of 1 account");
  ASSERT_GE(notice, 0) << run.Snaps[1].Text();
  EXPECT_GT(ask, notice);
  EXPECT_GE(run.Find("Accounts and aliases put back:"), 0);
  BbsCounts after;
  ASSERT_EQ(CheckBbsIntegrity(bbs.Dir, &after), "");
  EXPECT_EQ(after.Names, before.Names);
  EXPECT_TRUE(bbs.Read("VANT.JNL") == journal) << "nothing was written to the journal";
}

// Alt-X (what SIGTERM and SIGHUP become) after an alias was saved on the
// Info page is a normal end: the entry is complete, nothing is offered at
// the next start, and Z undoes the change in both files.
TEST(UndoScenario, AltXAfterAnAliasWasSavedCompletesTheEntry) {
  TempBbs bbs("--users 20 --aliases 5 --nodes 2");
  bbs.Write("VANT.CFG", ListOnly());
  BbsCounts before;
  ASSERT_EQ(CheckBbsIntegrity(bbs.Dir, &before), "");
  ScenarioRun edit = RunScenario(bbs.Dir, {"ENTER", "t:TAHOE DOWN DOWN DOWN DOWN t:FRESHALIAS ESC", "ALTX"});
  ASSERT_EQ(edit.ExitCode, 0) << edit.Stdout;
  ASSERT_EQ(CheckBbsIntegrity(bbs.Dir), "");
  ASSERT_NE(bbs.Read("ALIAS.HS2").find("FRESHALIAS"), std::string::npos);

  ScenarioRun next = RunScenario(bbs.Dir, {"t:z", "t:y", "ENTER", "ESC"});
  ASSERT_EQ(next.ExitCode, 0) << next.Stdout;
  EXPECT_EQ(next.Find("I N T E R R U P T E D"), -1) << next.Snaps[0].Text();
  const int ask = next.Find("Undo Edit user of 1 account (SYSOP) of ");
  ASSERT_GE(ask, 0) << next.Snaps[1].Text();
  EXPECT_GE(next.Find("Accounts and aliases put back: 2"), 0);
  BbsCounts after;
  ASSERT_EQ(CheckBbsIntegrity(bbs.Dir, &after), "");
  EXPECT_EQ(after.AliasNames, before.AliasNames);
}

}  // namespace

namespace {

TEST(UndoScenario, ThePreviewOfADeleteListsTheAccountsAndAliasesAndWritesNothing) {
  TempBbs bbs("--users 40 --aliases 40 --nodes 2");
  bbs.Write("VANT.CFG", ListOnly());
  const std::string users = bbs.Read("USER.HS2"), aliases = bbs.Read("ALIAS.HS2");
  ScenarioRun run = RunScenario(bbs.Dir, {"DOWN SPACE SPACE", "t:d", "t:p", "ESC", "t:q", "ESC"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
  const Snap& list = run.Snaps[0];
  const std::string first = list.Row(7).substr(1, 20), second = list.Row(8).substr(1, 20);
  const int preview = run.Find("D E L E T E   P R E V I E W");
  ASSERT_GE(preview, 0);
  const Snap& p = run.Snaps[size_t(preview)];
  EXPECT_EQ(p.Row(5).substr(1, 20), first) << p.Text();
  EXPECT_EQ(p.Row(6).substr(1, 20), second);
  EXPECT_NE(p.Text().find("Nothing has been written"), std::string::npos);
  // Back at the same question over the list as it was.
  const Snap& again = run.Snaps[size_t(preview + 1)];
  EXPECT_EQ(again.Row(3), "Delete 2 marked users?  Preview  Yes  No  Quit");
  EXPECT_EQ(again.Row(7), run.Snaps[1].Row(7));
  EXPECT_EQ(bbs.Read("USER.HS2"), users);
  EXPECT_EQ(bbs.Read("ALIAS.HS2"), aliases);
}

}  // namespace

namespace {

// Mass validation of every listed user by a preset: the preview shows each
// changed field before and after, writes nothing, and after the pass an undo
// gives back the user file byte for byte.
TEST(UndoScenario, MassValidationWithAPreviewThenUndoGivesBackTheFileByteForByte) {
  TempBbs bbs("--users 40 --nodes 2");
  bbs.Write("VANT.CFG", ListOnly());
  const std::string users = bbs.Read("USER.HS2");
  ScenarioRun run =
      RunScenario(bbs.Dir, {"t:v", "t:b", "t:p", "ESC", "t:y", "ENTER", "t:z", "t:y", "ENTER", "ESC"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
  const int preview = run.Find("V A L I D A T I O N   P R E V I E W");
  ASSERT_GE(preview, 0);
  const Snap& p = run.Snaps[size_t(preview)];
  EXPECT_EQ(p.Row(4).substr(0, 62), " Account                 Field              Before       After");
  EXPECT_NE(p.Text().find("Msg Level"), std::string::npos);
  EXPECT_EQ(run.Snaps[size_t(preview + 1)].Row(21), "Make adjustments to 40 users?  Preview  Yes  No");
  EXPECT_GE(run.Find("Undo Mass validation of "), 0);
  EXPECT_EQ(bbs.Read("USER.HS2"), users);
  EXPECT_EQ(CheckBbsIntegrity(bbs.Dir), "");
}

// A mass validation cut short, then forty callers log in on a node: the
// roll-back screen lists those it left alone as far as the rows allow, says
// how many more, and keeps Press [ENTER] above row 24.
TEST(UndoScenario, TheRollBackScreenListsWhatItLeftWithinTheScreen) {
  TempBbs bbs("--users 60 --nodes 2");
  bbs.Write("VANT.CFG", ListOnly());
  ASSERT_EQ(RunScenario(bbs.Dir, {"t:v", "t:b", "t:y", "ENTER", "ESC"}).ExitCode, 0);
  std::string journal = bbs.Read("VANT.JNL");
  bbs.Write("VANT.JNL", journal.substr(0, journal.size() - 17));   // the Complete frame
  // The node: a log-in is one call more on forty of the accounts.
  std::string users = bbs.Read("USER.HS2");
  int32_t dataOffset = 0;
  std::memcpy(&dataOffset, users.data() + 4, 4);
  int loggedIn = 0;
  for (size_t at = size_t(dataOffset); at + 256 <= users.size() && loggedIn < 40; at += 256)
    if (users[at] == 0) {
      ++users[at + 82];   // Calls
      ++loggedIn;
    }
  bbs.Write("USER.HS2", users);
  ScenarioRun run = RunScenario(bbs.Dir, {"t:y", "ENTER", "ESC"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
  const int shown = run.Find("R O L L   B A C K");
  ASSERT_GE(shown, 0);
  const Snap& r = run.Snaps[size_t(shown)];
  EXPECT_EQ(r.Row(6), " Changed since, and left as they are now:") << r.Text();
  EXPECT_EQ(r.Row(7).substr(0, 21), "   USER.HS2 record 1 ") << r.Text();
  // Fourteen names, then the rest counted, a blank row and the prompt on 23.
  EXPECT_EQ(r.Row(20).substr(0, 19), "   USER.HS2 record ") << r.Text();
  const std::string more = r.Row(21);
  EXPECT_EQ(more.rfind("   ... and ", 0), 0u) << r.Text();
  EXPECT_EQ(more.substr(more.size() - 5), " more");
  EXPECT_EQ(r.Row(23), "Press [ENTER]:") << r.Text();
  EXPECT_EQ(CheckBbsIntegrity(bbs.Dir), "");
}

}  // namespace

namespace {

// Escape (like the right button) takes the last item of a question's menu.
// On a question that writes, that must be the answer that writes nothing, not
// Preview or Yes; the files stay byte for byte as they were.
TEST(UndoScenario, EscapeOnAQuestionThatWritesWritesNothing) {
  struct Case {
    const char* What;
    std::vector<std::string> Steps;
  } const cases[] = {
      {"delete of marked users", {"t:m", "t:d", "ESC", "ESC", "ESC"}},
      {"mass validation by a preset", {"t:v", "t:b", "ESC", "ESC", "ESC"}},
      {"undo of the last delete", {"t:z", "ESC", "ESC", "ESC"}},
  };
  for (const Case& c : cases) {
    TempBbs bbs("--users 20 --aliases 10 --nodes 2");
    bbs.Write("VANT.CFG", ListOnly());
    // Something to undo: the first listed account, deleted alone.
    ScenarioRun setup = RunScenario(bbs.Dir, {"t:d", "t:y", "ESC"});
    ASSERT_EQ(setup.ExitCode, 0) << setup.Stdout;
    const std::string users = bbs.Read("USER.HS2"), aliases = bbs.Read("ALIAS.HS2");
    ScenarioRun run = RunScenario(bbs.Dir, c.Steps);
    ASSERT_EQ(run.ExitCode, 0) << c.What << "\n" << run.Stdout;
    EXPECT_EQ(run.Find("P R E V I E W"), -1) << c.What;
    EXPECT_EQ(run.Find("put back"), -1) << c.What;
    EXPECT_TRUE(bbs.Read("USER.HS2") == users) << c.What;
    EXPECT_TRUE(bbs.Read("ALIAS.HS2") == aliases) << c.What;
  }
}

}  // namespace

namespace {

// A run without a journal says why on row 24, the whole text on that row:
// an 80x24 terminal never shows row 25.
TEST(UndoScenario, AJournalThatCannotBeKeptIsNamedOnOneRow) {
  enum Setup { Directory, LockedElsewhere, NotAJournal };
  struct Case {
    const char* What;
    const char* Notice;
    Setup How;
  } const cases[] = {
      {"unopenable", "VANT.JNL cannot be opened: changes made now cannot be undone. ", Directory},
      {"kept elsewhere", "VANT.JNL is kept by another copy of Vantrelle: this one cannot undo. ", LockedElsewhere},
      // Set aside, never emptied in place: the old bytes stay for a look.
      {"not a journal", "VANT.JNL held no journal: kept as VANT.JNL.bad, a new one begun. ", NotAJournal},
  };
  for (const Case& c : cases) {
    TempBbs bbs("--users 5 --nodes 2");
    bbs.Write("VANT.CFG", ListOnly());
    int fd = -1;
    if (c.How == Directory) {
      ASSERT_EQ(mkdir(bbs.Path("VANT.JNL").c_str(), 0755), 0);
    } else if (c.How == NotAJournal) {
      bbs.Write("VANT.JNL", "these are not the frames of a journal");
    } else {
      fd = open(bbs.Path("VANT.JNL").c_str(), O_RDWR | O_CREAT, 0644);
      ASSERT_GE(fd, 0);
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      fl.l_len = 8;
      ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
    }
    ScenarioRun run = RunScenario(bbs.Dir, {"ENTER", "ESC"});
    if (fd >= 0) close(fd);
    ASSERT_EQ(run.ExitCode, 0) << c.What << "\n" << run.Stdout;
    EXPECT_EQ(run.Snaps[0].Row(24), std::string(c.Notice).substr(0, std::string(c.Notice).size() - 1)) << c.What;
    EXPECT_EQ(run.Snaps[0].Row(25), "") << c.What;
    if (c.How == NotAJournal) {
      EXPECT_EQ(bbs.Read("VANT.JNL.bad"), "these are not the frames of a journal");
    }
  }
}

}  // namespace

namespace {

// The name in record r of a user file's bytes.
std::string NameAt(const std::string& users, int32_t r) {
  int32_t dataOffset;
  std::memcpy(&dataOffset, users.data() + 4, 4);
  const size_t at = size_t(dataOffset) + size_t(r - 1) * 256 + 17;
  return users.substr(at + 1, uint8_t(users[at]));
}

// Three entries in the journal, oldest first: delete of record 2's account,
// delete of record 3's, delete of record 4's.
void ThreeDeletes(const TempBbs& bbs, std::string names[3]) {
  const std::string users = bbs.Read("USER.HS2");
  for (int i = 0; i < 3; ++i) {
    names[i] = NameAt(users, 2 + i);
    const RunResult r = RunProgram({VANTRELLE_BIN, "delete", names[i], "--bbs", bbs.Dir});
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
  }
}

bool HasAccount(const TempBbs& bbs, const std::string& name) {
  BbsCounts counts;
  EXPECT_EQ(CheckBbsIntegrity(bbs.Dir, &counts), "");
  return std::find(counts.Names.begin(), counts.Names.end(), name) != counts.Names.end();
}

}  // namespace

// Z with several entries in the journal lists them newest first, numbered
// as vantrelle history numbers them; the one chosen is undone, the others
// stay as they are.
TEST(UndoScenario, ZListsTheJournalAndUndoesTheEntryChosen) {
  TempBbs bbs("--users 30 --nodes 2");
  bbs.Write("VANT.CFG", ListOnly());
  std::string names[3];
  ThreeDeletes(bbs, names);
  ScenarioRun run = RunScenario(bbs.Dir, {"t:z", "DOWN", "ENTER", "t:y", "ENTER", "ESC"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
  const int list = run.Find("Undo which command? Newest first, as vantrelle history numbers them:");
  ASSERT_GE(list, 0);
  const Snap& s = run.Snaps[size_t(list)];
  const std::string expected[3] = {"1  ", "2  ", "3  "};
  for (int i = 0; i < 3; ++i) {
    const std::string row = s.Row(6 + i);
    SCOPED_TRACE(row);
    const size_t at = row.find(expected[i]);
    ASSERT_NE(at, std::string::npos);
    // The description as the question gives it, cut to the pick line: the
    // name is there when it fits.
    const std::string described = "  Delete of 1 account (" + names[2 - i] + ")";
    EXPECT_NE(row.find(described.size() <= 33 ? described : "  Delete of 1 account", at), std::string::npos);
  }
  const int ask = run.Find("Undo Delete of 1 account (" + names[1] + ") of ", list);
  ASSERT_GE(ask, 0) << run.Snaps[size_t(list + 2)].Text();
  EXPECT_GE(run.Find("Accounts and aliases put back: ", ask), 0);
  EXPECT_FALSE(HasAccount(bbs, names[0]));
  EXPECT_TRUE(HasAccount(bbs, names[1]));
  EXPECT_FALSE(HasAccount(bbs, names[2]));

  // Escape from the list undoes nothing.
  const std::string users = bbs.Read("USER.HS2");
  run = RunScenario(bbs.Dir, {"t:z", "ESC", "ESC"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
  EXPECT_GE(run.Find("Undo which command?"), 0);
  EXPECT_LT(run.Find("put back"), 0);
  EXPECT_EQ(bbs.Read("USER.HS2"), users);
}

// The disk fills under the journal during a delete of marked users: the
// screen says the journal could not be written and that nothing after that
// was changed, and the files hold exactly what the journal can give back.
TEST(UndoScenario, ADeleteWhoseJournalCannotBeWrittenStopsAndSaysSo) {
  struct Case {
    const char* writes;   // what VANT.JNL takes before its disk is full
    bool nothingDeleted;
  } cases[] = {{"1", true}, {"2", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.writes);
    TempBbs bbs("--users 600 --aliases 100 --nodes 2");
    bbs.Write("VANT.CFG", ListOnly());
    const std::string users = bbs.Read("USER.HS2"), aliases = bbs.Read("ALIAS.HS2");
    BbsCounts before;
    ASSERT_EQ(CheckBbsIntegrity(bbs.Dir, &before), "");
    ScenarioRun run = RunScenario(bbs.Dir, {"t:m", "t:d", "t:y", "t:n", "ENTER", "ESC"}, {},
                                  {std::string("APP_SCENARIO_JOURNAL_WRITES=") + c.writes});
    const int told = run.Find("VANT.JNL could not be written: No space left on device");
    ASSERT_GE(told, 0) << run.Last().Text();
    EXPECT_NE(run.Snaps[size_t(told)].Text().find("The command stopped there: nothing after that was changed."),
              std::string::npos)
        << run.Snaps[size_t(told)].Text();
    BbsCounts after;
    ASSERT_EQ(CheckBbsIntegrity(bbs.Dir, &after), "");
    if (c.nothingDeleted) {
      EXPECT_EQ(bbs.Read("USER.HS2"), users);
      EXPECT_EQ(bbs.Read("ALIAS.HS2"), aliases);
    } else {
      // The first run of deletes was journaled and made; the rest were not.
      EXPECT_LT(after.Accounts, before.Accounts);
      EXPECT_GT(after.Accounts, 1);
    }
  }
}

namespace {

constexpr const char* RepairRefusal = "cannot be undone: the backups of repair hold the files as they were";

}  // namespace

// A repair's entry is listed by history and by Z, marked as one that cannot
// be undone; undo N, undo of the newest and Z on it refuse it by name and
// change nothing, neither the files nor the journal. An older entry behind
// it is still undone.
TEST(UndoScenario, ARepairEntryIsListedButEveryWayOfUndoingItRefuses) {
  struct Case {
    const char* what;
    bool deleteFirst;                        // a Delete entry older than the Repair
    std::vector<std::string> args;           // a command, or empty for Z on the screens
    std::vector<std::string> steps;
    int code;
    std::vector<std::string> texts;          // shown, in this order (a command's output) or anywhere (Z)
    const char* absent;
  } cases[] = {
      {"history", true, {"history"}, {}, 0,
       {"1   20", "  Repair\n    " + std::string(RepairRefusal) + "\n2   20", "  Delete of 1 account ("}, "Undo"},
      {"history json", true, {"history", "--format", "json"}, {}, 0,
       {"\"command\": \"Repair\", \"accounts\": 0, \"names\": [], \"undoable\": false, \"why\": \"" +
            std::string(RepairRefusal) + "\"}",
        "\"command\": \"Delete\", \"accounts\": 1, \"names\": [\"", "\"undoable\": true}"},
       "Undo"},
      {"undo 1", true, {"undo", "1"}, {}, 2,
       {"vantrelle: undo: entry 1, Repair of 20", ": nothing was undone;\nit " + std::string(RepairRefusal) + "\n"},
       "older entry"},
      {"undo", true, {"undo"}, {}, 2,
       {"vantrelle: undo: entry 1, Repair of 20", ": nothing was undone;\nit " + std::string(RepairRefusal) +
            "\nvantrelle undo N undoes an older entry (vantrelle history numbers them)\n"},
       "put back"},
      {"undo, the repair alone", false, {"undo"}, {}, 2,
       {"vantrelle: undo: entry 1, Repair of 20", std::string(RepairRefusal) + "\n"}, "older entry"},
      {"Z, the list", true, {}, {"t:z", "ENTER", "ENTER", "ESC"}, 0,
       {"1  ", "  Repair (cannot be undone)", "Entry 1, Repair of 20", ", cannot be undone:",
        "The backups of repair hold the files as they were. Press any key."},
       "put back"},
      {"Z, the repair alone", false, {}, {"t:z", "ENTER", "ESC"}, 0,
       {"The only entry, Repair of 20", ", cannot be undone:",
        "The backups of repair hold the files as they were. Press any key."},
       "put back"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempBbs bbs("--users 30 --aliases 10 --nodes 2");
    bbs.Write("VANT.CFG", ListOnly());
    const std::string deleted = NameAt(bbs.Read("USER.HS2"), 2);
    if (c.deleteFirst) {
      ASSERT_EQ(RunProgram({VANTRELLE_BIN, "delete", deleted, "--bbs", bbs.Dir}).ExitCode, 0);
    }
    ASSERT_EQ(RunProgram({VANTRELLE_BIN, "repair", "--bbs", bbs.Dir}).ExitCode, 0);
    const std::string users = bbs.Read("USER.HS2"), aliases = bbs.Read("ALIAS.HS2"), journal = bbs.Read("VANT.JNL");
    if (!c.args.empty()) {
      std::vector<std::string> argv{VANTRELLE_BIN};
      argv.insert(argv.end(), c.args.begin(), c.args.end());
      argv.insert(argv.end(), {"--bbs", bbs.Dir});
      const RunResult r = RunProgram(argv);
      EXPECT_EQ(r.ExitCode, c.code) << r.Output;
      size_t at = 0;
      for (const std::string& t : c.texts) {
        at = r.Output.find(t, at);
        ASSERT_NE(at, std::string::npos) << t << "\n" << r.Output;
      }
      EXPECT_EQ(r.Output.find(c.absent), std::string::npos) << r.Output;
      // Text for a terminal fits 80 columns (JSON is for programs).
      std::istringstream lines(c.args.back() == "json" ? "" : r.Output);
      for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
    } else {
      const ScenarioRun run = RunScenario(bbs.Dir, c.steps);
      ASSERT_EQ(run.ExitCode, 0) << run.Stdout;
      for (const std::string& t : c.texts) EXPECT_GE(run.Find(t), 0) << t;
      EXPECT_LT(run.Find(c.absent), 0);
      EXPECT_LT(run.Find("Undo Repair"), 0);
    }
    EXPECT_TRUE(bbs.Read("USER.HS2") == users);
    EXPECT_TRUE(bbs.Read("ALIAS.HS2") == aliases);
    EXPECT_TRUE(bbs.Read("VANT.JNL") == journal);
    if (c.deleteFirst) {
      // The refusal leaves the older entry to undo N.
      const RunResult older = RunProgram({VANTRELLE_BIN, "undo", "2", "--bbs", bbs.Dir});
      EXPECT_EQ(older.ExitCode, 0) << older.Output;
      EXPECT_NE(older.Output.find("Undo Delete of 20"), std::string::npos) << older.Output;
      EXPECT_TRUE(HasAccount(bbs, deleted));
    }
  }
}
