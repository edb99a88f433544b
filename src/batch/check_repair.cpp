// check, repair, and settling the names that repair leaves to the operator.
#include <algorithm>
#include <string>

#include "app/add_users.h"
#include "app/undo_command.h"
#include "platform/cp437.h"
#include "store/text.h"
#include "store/tree.h"
#include "store/user.h"

#include "batch/batch_internal.h"
#include "store/journal.h"
#include "store/check.h"
#include "store/record_file.h"
#include "store/undo.h"

namespace {

// The singular is used for exactly 1, so zero reads "0 accounts" and an empty file needs no case
// of its own.
std::string Counted(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string Summary(const CheckResult& r) {
  std::string s = "USER.HS2: " + Counted(r.Users.TreeNodes, "account", "accounts") + ", " +
                  Counted(r.Users.FreeRecords, "free record", "free records");
  // The alias counts are given only when the check found the file; otherwise the line says it is
  // absent, so a missing file is not mistaken for one with "0 aliases".
  if (r.AliasFilePresent)
    s += "; ALIAS.HS2: " + Counted(r.Aliases.TreeNodes, "alias", "aliases") + ", " +
         Counted(r.Aliases.FreeRecords, "free record", "free records");
  else
    s += "; no ALIAS.HS2";
  return s;
}

// A refused lock has been reported by the store already ("LOCK Error ...");
// the command says what it did not do. The error is handled here, so the
// end of the program gives no I/O error report for it.
int Refused(BatchOutput& io, const std::string& refusal, const char* what) {
  io.Err("vantrelle: " + refusal + "; " + what + "\n");
  SetLastIOError(0);
  return BatchFailed;
}

// Problems come first, then warnings. A warning is copied into a new FileProblem with "warning: "
// put before its text, so both kinds go through ProblemLine and r itself is left unchanged.
void PrintProblems(const CheckResult& r, BatchOutput& io) {
  for (const FileProblem& p : r.Problems) io.Out(ProblemLine(p) + "\n");
  for (const FileProblem& p : r.Warnings) io.Out(ProblemLine({p.File, p.RecNo, "warning: " + p.Text}) + "\n");
}

// Warnings are counted apart from problems: they show up in the closing line but play no part in
// the exit code.
std::string Warned(const CheckResult& r) {
  return r.Warnings.empty() ? "" : " (" + std::to_string(r.Warnings.size()) + " warning(s))";
}

}  // namespace

int CheckCommand(const BatchArgs& a, BatchOutput& io) {
  if (!OpenBbsForBatch(a, BbsAccess::ReadOnly, io)) return BatchFailed;
  const CheckResult r = CheckTreeFiles();
  // An incomplete check must be caught before Problems is looked at, since an empty list would
  // otherwise be reported as "no problems found".
  if (!r.Complete) return Refused(io, r.Refusal, "nothing was checked");
  if (!a.Quiet) {
    PrintProblems(r, io);
    io.Out(Summary(r) + (r.Problems.empty() ? "; no problems found" + Warned(r) + "\n"
                                            : "; " + std::to_string(r.Problems.size()) + " problem(s) found" +
                                                  Warned(r) + "\n"));
  }
  // With --quiet this code is the whole answer. Warnings alone still give BatchOk.
  return r.Problems.empty() ? BatchOk : BatchProblems;
}

int RepairCommand(const BatchArgs& a, BatchOutput& io) {
  if (!OpenBbsForBatch(a, BbsAccess::Repair, io)) return BatchFailed;
  JournalCommandBegin(RepairEntryName);
  const RepairResult r = RepairTreeFiles(ClockStamp());
  JournalCommandEnd();
  // This is tested before Done because a repair that the journal stopped may already have changed
  // something, so the "nothing was changed" of the refusal below could be untrue.
  if (JournalStopped()) {
    io.Err("vantrelle: " + JournalFailureText() + "; the repair stopped there and changed nothing after that\n");
    return BatchFailed;
  }
  if (!r.Done) return Refused(io, r.Refusal, "nothing was changed");
  for (const std::string& b : r.Backups) io.Out("backup written: " + b + "\n");
  for (const std::string& c : r.Changes) io.Out(c + "\n");
  if (r.Changes.empty()) io.Out("nothing needed changing\n");
  for (const FileProblem& p : r.LeftAlone) io.Out(ProblemLine(p) + "\n");
  // The files are checked afresh, and the summary and exit code come from this second check. A
  // repair that did its work therefore still ends with BatchProblems when something is left for
  // the operator.
  const CheckResult after = CheckTreeFiles();
  if (!after.Complete) return Refused(io, after.Refusal, "the repaired files were not checked");
  if (!after.Problems.empty()) {
    io.Out("the check after the repair still finds:\n");
    PrintProblems(after, io);
  }
  io.Out(Summary(after) + (after.Problems.empty() ? "; the check passes\n"
                                                  : "; " + std::to_string(after.Problems.size()) +
                                                        " problem(s) left for the account editor\n"));
  // The hint about shared names is printed only when an entry the repair left alone belongs to the
  // user file; entries for the alias file alone do not bring it up.
  bool sharedNames = false;
  for (const FileProblem& p : r.LeftAlone) sharedNames = sharedNames || p.File == FileBaseName(UserFile());
  if (sharedNames)
    io.Out("records that share a name: delete one (D on the user list, or\n"
           "vantrelle settle RECORD --delete) or rename it (--rename NAME)\n");
  return after.Problems.empty() ? BatchOk : BatchProblems;
}

namespace {

// NAME as the registration form would keep it; "" or why it is refused.
std::string SettleName(const std::string& typed, std::string& name) {
  // The conversion comes first so that the limit of 25 counts characters as they are stored, not
  // UTF-8 bytes: an accented letter takes two bytes as typed but one in CP437. Control characters
  // are looked for before Trim, and the length is measured after it, so outer blanks do not count.
  if (!Utf8TextToCp437(typed, name)) return "holds a character the BBS cannot store";
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) return "holds a control character";
  Trim(name);
  UpperCase(name);
  if (name.size() > 25) return "is longer than 25 characters";
  if (!NameCanBeRegistered(name))
    return "is empty, begins with no letter or digit, holds @ or /, or is taken";
  return "";
}

// Takes one to five decimal digits and nothing else, so no sign or blank passes and the value
// cannot exceed 99999 or overflow. "307" builds up as 3, 30, 307; "0" is refused because records
// count from 1. Whether the file has such a record is not decided here. On false, recNo may hold a
// partial value.
bool ParseRecord(const std::string& text, int32_t& recNo) {
  if (text.empty() || text.size() > 5) return false;
  recNo = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    recNo = recNo * 10 + (c - '0');
  }
  return recNo >= 1;
}

}  // namespace

// Needs at least one operand. Everything that can refuse the request is tested before the journal
// entry begins, and the store's own result is still examined afterwards.
int SettleCommand(const BatchArgs& a, BatchOutput& io) {
  int32_t recNo = 0;
  // The number is parsed before the BBS is opened, since opening with Repair access can already
  // create ALIAS.HS2.
  if (!ParseRecord(a.Operands[0], recNo)) {
    io.Err("vantrelle: settle: \"" + a.Operands[0] + "\" is no record number\n");
    return BatchFailed;
  }
  if (!OpenBbsForBatch(a, BbsAccess::Repair, io)) return BatchFailed;
  // A lock refused during CheckIndexes shows only as a change in this counter, so its value is
  // taken beforehand and compared after the call.
  const int32_t refusals = LockRefusals();
  CheckIndexes();
  if (LockRefusals() != refusals) return Refused(io, LockedFileOfReport() + " is locked by another program", "nothing was changed");
  for (const RecordFile* f : {&UserFile(), &AliasFile()})
    if (!f->IndexDamage.empty()) {
      io.Err("vantrelle: " + IndexDamageText(*f) + "; vantrelle repair mends it first; nothing was changed\n");
      return BatchFailed;
    }
  const std::string label = FileBaseName(UserFile()) + " record " + std::to_string(recNo);
  const std::vector<int32_t> leftOut = UserFile().LeftOut;
  // Only a record on the left-out list may be settled; an account the name tree leads to is turned
  // away here, with the list shown to help pick the right number.
  if (std::find(leftOut.begin(), leftOut.end(), recNo) == leftOut.end()) {
    io.Err("vantrelle: " + label + " is not a record left out of the name tree\n" +
           (leftOut.empty() ? std::string("(there are none)") : "(" + LeftOutText(UserFile()) + ")") +
           "; nothing was changed\n");
    return BatchFailed;
  }
  UserRecord rec;
  // Read before the change because the messages afterwards quote the old name and alias, which the
  // record may no longer hold by then.
  ReadUser(rec, recNo);
  const std::string was = "\"" + Cp437TextToUtf8(rec.Name.View()) + "\"";
  std::string name;
  if (a.RenameGiven) {
    const std::string why = SettleName(a.Rename, name);
    if (!why.empty()) {
      io.Err("vantrelle: the name \"" + a.Rename + "\"\n" + why + ";\nnothing was changed\n");
      return BatchFailed;
    }
  }
  SettleResult r;
  bool aliasDropped = false;
  {
    // The inner block ends the journal entry before the result is reported and the files are
    // checked again.
    JournaledCommand journal(a.Delete ? "Settle: delete" : "Settle: rename");
    r = a.Delete ? DeleteLeftOutRecord(recNo) : RenameLeftOutRecord(recNo, name, aliasDropped);
  }
  // Every result but Done returns from here, so the lines after the switch can report success
  // without testing again.
  switch (r) {
    case SettleResult::Done: break;
    case SettleResult::Locked: return Refused(io, LockedFileOfReport() + " is locked by another program", "nothing was changed");
    case SettleResult::NameTaken:
      io.Err("vantrelle: the name \"" + Cp437TextToUtf8(name) + "\" is taken;\nnothing was changed\n");
      return BatchFailed;
    case SettleResult::Damaged:
      io.Err("vantrelle: " + IndexDamageText(UserFile()) + ";\nnothing was changed\n");
      return BatchFailed;
    case SettleResult::NotLeftOut:
      io.Err("vantrelle: " + label + " no longer holds " + was + " out of the tree;\nnothing was changed\n");
      return BatchFailed;
  }
  io.Out(label + " " + was + (a.Delete ? " deleted\n" : " renamed \"" + Cp437TextToUtf8(name) + "\"\n"));
  if (aliasDropped)
    io.Out(label + ": its alias \"" + Cp437TextToUtf8(rec.Alias.View()) + "\" stays with the record that keeps " + was +
           "\n");
  const CheckResult after = CheckTreeFiles();
  if (!after.Complete) return Refused(io, after.Refusal, "the files were not checked");
  PrintProblems(after, io);
  io.Out(Summary(after) + (after.Problems.empty() ? "; the check passes\n"
                                                  : "; " + std::to_string(after.Problems.size()) + " problem(s) left\n"));
  // The code describes the whole of both files, not just this record: a settle that succeeded
  // still gives BatchProblems while other problems remain.
  return after.Problems.empty() ? BatchOk : BatchProblems;
}
