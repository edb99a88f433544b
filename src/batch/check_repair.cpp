// check and repair.
#include <string>

#include "batch/batch_internal.h"
#include "store/journal.h"
#include "store/check.h"
#include "store/record_file.h"

namespace {

std::string Counted(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string Summary(const CheckResult& r) {
  std::string s = "USER.HS2: " + Counted(r.Users.TreeNodes, "account", "accounts") + ", " +
                  Counted(r.Users.FreeRecords, "free record", "free records");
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

void PrintProblems(const CheckResult& r, BatchOutput& io) {
  for (const FileProblem& p : r.Problems) io.Out(ProblemLine(p) + "\n");
  for (const FileProblem& p : r.Warnings) io.Out(ProblemLine({p.File, p.RecNo, "warning: " + p.Text}) + "\n");
}

std::string Warned(const CheckResult& r) {
  return r.Warnings.empty() ? "" : " (" + std::to_string(r.Warnings.size()) + " warning(s))";
}

}  // namespace

int CheckCommand(const BatchArgs& a, BatchOutput& io) {
  if (!OpenBbsForBatch(a, BbsAccess::ReadOnly, io)) return BatchFailed;
  const CheckResult r = CheckTreeFiles();
  if (!r.Complete) return Refused(io, r.Refusal, "nothing was checked");
  if (!a.Quiet) {
    PrintProblems(r, io);
    io.Out(Summary(r) + (r.Problems.empty() ? "; no problems found" + Warned(r) + "\n"
                                            : "; " + std::to_string(r.Problems.size()) + " problem(s) found" +
                                                  Warned(r) + "\n"));
  }
  return r.Problems.empty() ? BatchOk : BatchProblems;
}

int RepairCommand(const BatchArgs& a, BatchOutput& io) {
  if (!OpenBbsForBatch(a, BbsAccess::Repair, io)) return BatchFailed;
  JournalCommandBegin("Repair");
  const RepairResult r = RepairTreeFiles(ClockStamp());
  JournalCommandEnd();
  if (JournalStopped()) {
    io.Err("vantrelle: " + JournalFailureText() + "; the repair stopped there and changed nothing after that\n");
    return BatchFailed;
  }
  if (!r.Done) return Refused(io, r.Refusal, "nothing was changed");
  for (const std::string& b : r.Backups) io.Out("backup written: " + b + "\n");
  for (const std::string& c : r.Changes) io.Out(c + "\n");
  if (r.Changes.empty()) io.Out("nothing needed changing\n");
  for (const FileProblem& p : r.LeftAlone) io.Out(ProblemLine(p) + "\n");
  const CheckResult after = CheckTreeFiles();
  if (!after.Complete) return Refused(io, after.Refusal, "the repaired files were not checked");
  if (!after.Problems.empty()) {
    io.Out("the check after the repair still finds:\n");
    PrintProblems(after, io);
  }
  io.Out(Summary(after) + (after.Problems.empty() ? "; the check passes\n"
                                                  : "; " + std::to_string(after.Problems.size()) +
                                                        " problem(s) left for the account editor\n"));
  return after.Problems.empty() ? BatchOk : BatchProblems;
}
