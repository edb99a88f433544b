#include "app/undo_command.h"

#include <string>
#include <vector>

#include "app/app_config.h"
#include "app/commands.h"
#include "app/list_views.h"
#include "console/console_start.h"
#include "console/output.h"
#include "store/alias.h"
#include "store/journal.h"
#include "store/journal_history.h"
#include "store/paths.h"
#include "store/record_file.h"
#include "store/undo.h"
#include "store/user.h"
#include "widgets/lock_notice.h"
#include "widgets/pick_list.h"
#include "widgets/progress.h"
#include "widgets/prompts.h"

namespace {

// The question and its answers share row 3 with the bar of choices after
// the text.
constexpr size_t QuestionWidth = 70;
// Rows under the first count of a result for the lists of names.
constexpr int ListRows = 17;

// Writes the heading and as many lines as the rows left allow (a line whose
// reason does not fit after the record takes two), then "... and N more".
void ShowList(const char* heading, const std::vector<std::string>& lines, int& rows) {
  if (lines.empty() || rows < 3) return;
  NewLine();
  PutLine(heading);
  rows -= 2;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& t = lines[i];
    const size_t reason = t.find("): ");
    const bool split = t.size() > 76 && reason != std::string::npos;
    const int need = (split ? 2 : 1) + (i + 1 < lines.size() ? 1 : 0);
    if (need > rows) {
      PutString("   ... and ");
      PutNumber(int32_t(lines.size() - i), 1);
      PutLine(" more");
      rows -= 1;
      return;
    }
    // The names come from the records: PutString shows every byte as a glyph.
    if (split) {
      PutString("   " + t.substr(0, reason + 2));
      NewLine();
      PutString("     " + t.substr(reason + 3, 74));
    } else {
      PutString("   " + t.substr(0, 76));
    }
    NewLine();
    rows -= split ? 2 : 1;
  }
}

void ShowResult(const char* title, const char* what, const UndoResult& r) {
  ScreenTitle(title, true);
  PutString(what);
  PutNumber(r.Restored, 1);
  NewLine();
  if (r.AlreadyBack > 0) {
    PutString(" Already as they were before the command: ");
    PutNumber(r.AlreadyBack, 1);
    NewLine();
  }
  // Rows 4 to 22 hold the counts and the lists; "Press [ENTER]:" follows.
  int rows = ListRows - (r.AlreadyBack > 0 ? 1 : 0);
  ShowList(" Changed since, and left as they are now:", r.LeftAlone, rows);
  ShowList(" Could not be put back into the index, and are left out:", r.Failed, rows);
  NewLine();
  PressEnter();
}

// Z on an undo redoes.
bool IsRedo(const std::string& name) { return UndoNameOf(name).rfind("Redo ", 0) == 0; }

// "2026-12-31 10:39" of a journal time "2026-12-31 10:39:07".
std::string Minute(const std::string& when) { return when.substr(0, 16); }

// A progress counter on row `row` for an undo or roll-back of many records.
struct UndoCounter {
  ProgressCounter Counter;
  bool Started = false;
  const char* Title = "";
  int Row = kQuestionRow;
  static void Step(void* ctx, int32_t done, int32_t total) {
    auto* c = static_cast<UndoCounter*>(ctx);
    if (!c->Started) {
      c->Started = true;
      GotoRowCol(c->Row, 1);
      ClearToEol();
      ProgressStart(c->Counter, c->Title, total);
    }
    ProgressUpdate(c->Counter, done, done);
  }
  void Finish() {
    if (Started) ProgressFinish(Counter);
  }
  UndoProgress Progress() { return UndoProgress{&UndoCounter::Step, this}; }
};

// The Z list: the journal's entries as the history command numbers them,
// newest first, as many as the rows below the heading hold.
constexpr int ListedEntries = 18;
constexpr int ListTop = 5;   // the cursor row the pick list goes below

// " 3  12-31 10:39  Delete of 3 accounts (ANNA, ...)": within a pick line.
std::string EntryLine(size_t number, const JournalEntry& e) {
  std::string n = std::to_string(number);
  if (n.size() < 2) n = " " + n;
  const std::string head = n + "  " + Minute(e.When).substr(5) + "  ";
  const size_t width = size_t(PickLineLength - 2) - head.size();
  std::string line = head + DescribeEntry(e, width);
  // Listed with the others, so the numbers stay those of vantrelle history.
  constexpr std::string_view mark = " (cannot be undone)";
  if (!WhyNotUndoable(e).empty() && line.size() + mark.size() <= size_t(PickLineLength - 2)) line += mark;
  return line;
}

// The entry Z undoes: the only one, or the one the operator picks from the
// list. nullptr when the operator escaped from the list, or chose an entry
// that cannot be undone (which is said until a key).
const JournalEntry* ChooseEntry(const std::vector<HistoryItem>& items) {
  const auto undoable = [](const JournalEntry* e, const std::string& which) -> const JournalEntry* {
    const std::string_view why = WhyNotUndoable(*e);
    if (why.empty()) return e;
    // "cannot be undone: the reason" stands on two rows, the reason from a
    // capital; a reason without its heading stands whole on the second.
    const size_t colon = why.find(": ");
    const std::string heading = colon == std::string_view::npos ? "cannot be undone:" : std::string(why.substr(0, colon + 1));
    std::string rest(colon == std::string_view::npos ? why : why.substr(colon + 2));
    if (!rest.empty() && rest[0] >= 'a' && rest[0] <= 'z') rest[0] = char(rest[0] - 'a' + 'A');
    ShowNotice(which + ", " + e->Name + " of " + Minute(e->When) + ", " + heading, rest);
    return nullptr;
  };
  if (items.size() == 1) return undoable(items[0].Entry, "The only entry");
  ScreenTitle("UNDO", true);
  GotoRowCol(ListTop - 1, 1);
  const size_t shown = items.size() < size_t(ListedEntries) ? items.size() : size_t(ListedEntries);
  PutString(" Undo which command? Newest first, as vantrelle history numbers them");
  PutString(shown < items.size() ? " (the " + std::to_string(shown) + " newest):" : ":");
  GotoRowCol(ListTop, 1);
  PickList list;
  for (size_t i = 0; i < shown; ++i) list.Lines[list.Count++] = EntryLine(i + 1, *items[i].Entry);
  uint16_t choice = 1;
  RunPickList(list, choice);
  if (choice == 0) return nullptr;
  GotoRowCol(ListTop - 1, 1);
  ClearToEol();
  return undoable(items[size_t(choice - 1)].Entry, "Entry " + std::to_string(choice));
}

// Settles an entry and every cut-short try at rolling it back.
void SettleWithTries(const std::vector<JournalEntry>& entries, const JournalEntry& e) {
  const std::string tries = RollBackNameOf(e.Name);
  for (const JournalEntry& t : entries)
    if (t.Id > e.Id && t.Name == tries && !t.Complete && !t.Settled) JournalSettle(t.Id);
  JournalSettle(e.Id);
}

}  // namespace

void OpenJournalFile() {
  JournalOpen(ResolveCaseBlind(AppDataDirectory() + "VANT.JNL"));
  // Each notice fits on its row with the ". " after it: a row 25 is not
  // shown on every terminal.
  if (JournalInUseElsewhere())
    ShowNotice("VANT.JNL is kept by " + JournalKeeperText() + ": this one cannot undo");
  else if (!JournalIsOpen())
    ShowNotice("VANT.JNL cannot be opened: changes made now cannot be undone");
  else if (!JournalSetAsidePath().empty())
    ShowNotice("VANT.JNL held no journal: kept as VANT.JNL.bad, a new one begun");
}
void CloseJournalFile() { JournalClose(); }

JournaledCommand::JournaledCommand(std::string_view name) { JournalCommandBegin(name); }
JournaledCommand::~JournaledCommand() {
  JournalCommandEnd();
  if (JournalStopped() && ConsoleStarted())
    ShowNotice(JournalFailureText(), "The command stopped there: nothing after that was changed.");
}

bool UndoChosenCommand() {
  // An undo puts accounts back into the trees: not into a damaged one.
  if (!UserFile().IndexDamage.empty() || (AliasFileIsOpen() && !AliasFile().IndexDamage.empty())) {
    ShowIndexRefusal("nothing was undone");
    return false;
  }
  const std::vector<JournalEntry> entries = ReadJournal(JournalPath());
  const std::vector<HistoryItem> items = JournalHistory(entries);
  if (items.empty()) {
    ShowNotice(JournalIsOpen() ? "Nothing to undo: the journal holds no finished command."
                               : "Nothing to undo: this copy of Vantrelle keeps no journal.",
               "");
    return false;
  }
  // The journal could be read but not opened for writing: the undo would
  // run unrecorded, and could not itself be undone.
  if (!JournalIsOpen())
    ShowNotice("VANT.JNL cannot be written: this undo will not be recorded and cannot be undone.", "");
  const JournalEntry* e = ChooseEntry(items);
  if (e == nullptr) return false;
  // Yes, No with the bar on No: Escape and the right button take the last
  // item, and a question that changes accounts must not be answered by them.
  ChoiceList answers;
  AddChoice(answers, YesChoice);
  AddChoice(answers, NoChoice);
  char answer = 'N';
  const std::string when = " of " + Minute(e->When) + "?";
  const std::string what = UndoNameOf(DescribeEntry(*e, QuestionWidth - 5 - when.size()));
  Ask(1, kQuestionRow, 0, &answers, "", what + when, answer, false);
  GotoRowCol(kQuestionRow, 1);
  ClearToEol();
  if (answer != 'Y') return false;
  UndoCounter counter;
  counter.Title = IsRedo(e->Name) ? "Redoing" : "Undoing";
  const UndoResult r = UndoEntry(*e, counter.Progress());
  counter.Finish();
  if (r.Damaged) {
    ShowNotice("The journal entry is damaged: nothing was undone.", "");
    return false;
  }
  if (r.LockRefused) {
    ShowLockRefused("nothing was undone");
    return false;
  }
  if (r.Stopped) {
    ShowNotice(JournalFailureText(), "The undo stopped there: nothing after that was changed.");
    return true;
  }
  ShowResult(IsRedo(e->Name) ? "REDO" : "UNDO", " Accounts and aliases put back: ", r);
  return true;
}

bool OfferRollBack() {
  // The journal's open found out whether anything waits: only then is the
  // whole file read.
  if (!JournalHoldsPendingRollBack()) return false;
  const std::vector<JournalEntry> entries = ReadJournal(JournalPath());
  const JournalEntry* e = LastInterrupted(entries);
  if (e == nullptr) return false;
  ScreenTitle("INTERRUPTED COMMAND", true);
  PutLine(" This command did not finish:");
  PutString("   " + DescribeEntry(*e, 74));
  NewLine();
  PutString("   of " + Minute(e->When) + ". It had made ");
  PutNumber(int32_t(e->Images.size()), 1);
  PutLine(e->Images.size() == 1 ? " write when it stopped." : " writes when it stopped.");
  NewLine();
  PutLine(" Yes puts back every record that still holds what it wrote.");
  PutLine(" No keeps the files as they are for good; Later asks again at the next start.");
  NewLine();
  // Later, which gives up nothing, is the answer of Enter, of Escape and of
  // the right button (the last item). Only an explicit No settles the entry,
  // after which it can never be put back.
  ChoiceList answers;
  AddChoice(answers, YesChoice);
  AddChoice(answers, NoChoice);
  AddChoice(answers, MakeChoice("Later", 'L'));
  char answer = 'L';
  Ask(1, 11, 0, &answers, "", " Roll it back?", answer, false);
  GotoRowCol(11, 1);
  ClearToEol();
  if (answer == 'L') return false;
  if (answer != 'Y') {
    SettleWithTries(entries, *e);
    return false;
  }
  UndoCounter counter;
  counter.Title = "Rolling back";
  counter.Row = 11;
  const UndoResult r = RollBackEntry(*e, counter.Progress());
  counter.Finish();
  if (r.Damaged) {
    // Its images cannot belong to these files: applying any of them could
    // only do harm, and asking again at every start helps nobody.
    SettleWithTries(entries, *e);
    ShowNotice("The journal entry of that command is damaged: nothing was put back.", "");
    return false;
  }
  if (r.LockRefused) {
    ShowLockRefused("nothing was put back; you will be asked again at the next start");
    return false;
  }
  if (r.Stopped) {
    // What it did not write is done by the next start's roll-back, which
    // finds what this one put back as done; the trees are looked at now.
    ShowNotice(JournalFailureText(), "The roll-back stopped there; it is asked again at next start.");
    return true;
  }
  SettleWithTries(entries, *e);
  ShowResult("ROLL BACK", " Records put back: ", r);
  return true;
}
