#include "app/undo_command.h"

#include <string>
#include <vector>

#include "app/app_config.h"
#include "app/commands.h"
#include "app/list_views.h"
#include "console/output.h"
#include "store/alias.h"
#include "store/journal.h"
#include "store/paths.h"
#include "store/record_file.h"
#include "store/undo.h"
#include "store/user.h"
#include "widgets/lock_notice.h"
#include "widgets/prompts.h"

namespace {

void ShowResult(const char* title, const char* what, const UndoResult& r) {
  ScreenTitle(title, true);
  PutString(what);
  PutNumber(r.Restored, 1);
  NewLine();
  if (!r.LeftAlone.empty()) {
    NewLine();
    PutLine(" Changed since, and left as they are now:");
    int shown = 0;
    for (const std::string& t : r.LeftAlone) {
      if (++shown > 15) {
        PutString("   ... and ");
        PutNumber(int32_t(r.LeftAlone.size()) - 15, 1);
        PutLine(" more");
        break;
      }
      // The names come from the records: PutString shows every byte as a glyph.
      PutString("   ");
      PutString(t);
      NewLine();
    }
  }
  NewLine();
  PressEnter();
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
}
void CloseJournalFile() { JournalClose(); }

JournaledCommand::JournaledCommand(std::string_view name) { JournalCommandBegin(name); }
JournaledCommand::~JournaledCommand() { JournalCommandEnd(); }

bool UndoLastCommand() {
  // An undo puts accounts back into the trees: not into a damaged one.
  if (!UserFile().IndexDamage.empty() || (AliasFileIsOpen() && !AliasFile().IndexDamage.empty())) {
    ShowIndexRefusal("nothing was undone");
    return false;
  }
  const std::vector<JournalEntry> entries = ReadJournal(JournalPath());
  const JournalEntry* e = LastUndoable(entries);
  if (e == nullptr) {
    ShowNotice(JournalIsOpen() ? "Nothing to undo: the journal holds no finished command."
                               : "Nothing to undo: this copy of Vantrelle keeps no journal.",
               "");
    return false;
  }
  // Yes, No with the bar on No: Escape and the right button take the last
  // item, and a question that changes accounts must not be answered by them.
  ChoiceList answers;
  AddChoice(answers, YesChoice);
  AddChoice(answers, NoChoice);
  char answer = 'N';
  Ask(1, 3, 0, &answers, "", UndoNameOf(e->Name) + " of " + e->When + "?", answer, false);
  GotoRowCol(3, 1);
  ClearToEol();
  if (answer != 'Y') return false;
  const UndoResult r = UndoEntry(*e);
  if (r.LockRefused) {
    ShowLockRefused("nothing was undone");
    return false;
  }
  ShowResult("UNDO", " Accounts and aliases put back: ", r);
  return true;
}

bool OfferRollBack() {
  const std::vector<JournalEntry> entries = ReadJournal(JournalPath());
  const JournalEntry* e = LastInterrupted(entries);
  if (e == nullptr) return false;
  ScreenTitle("INTERRUPTED COMMAND", true);
  PutString(" The last command, " + e->Name + " of " + e->When + ", did not finish.");
  NewLine();
  PutString(" It had made ");
  PutNumber(int32_t(e->Images.size()), 1);
  PutLine(e->Images.size() == 1 ? " write to the user and alias files when it stopped."
                                 : " writes to the user and alias files when it stopped.");
  NewLine();
  PutLine(" No keeps the files as they are for good; Later asks again at the next start.");
  NewLine();
  // Escape and the right button take the last item: Later, which gives up
  // nothing. Only an explicit No settles the entry, after which it can never
  // be put back.
  ChoiceList answers;
  AddChoice(answers, YesChoice);
  AddChoice(answers, NoChoice);
  AddChoice(answers, MakeChoice("Later", 'L'));
  char answer = 'Y';
  Ask(1, 9, 0, &answers, "", " Put back what it had written?", answer, false);
  GotoRowCol(9, 1);
  ClearToEol();
  if (answer == 'L') return false;
  if (answer != 'Y') {
    JournalSettle(e->Id);
    return false;
  }
  const UndoResult r = RollBackEntry(*e);
  if (r.LockRefused) {
    ShowLockRefused("nothing was put back; you will be asked again at the next start");
    return false;
  }
  JournalSettle(e->Id);
  ShowResult("ROLL BACK", " Writes put back: ", r);
  return true;
}
