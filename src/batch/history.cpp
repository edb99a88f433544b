// history and undo: the journal's finished entries, newest first, and the
// undo of any one of them with the rule of the screens' Z.
#include <string>
#include <vector>

#include "batch/batch_internal.h"
#include "batch/csv.h"
#include "platform/cp437.h"
#include "store/config.h"
#include "store/journal.h"
#include "store/journal_history.h"
#include "store/paths.h"
#include "store/record_file.h"
#include "store/undo.h"
#include "store/user.h"

namespace {

// What is left of an 80-column line after the number and the time.
constexpr size_t DescriptionWidth = 80 - 4 - 19 - 2;

// Both commands read the journal through this one path, so an entry number shown by one means the
// same entry to the other.
std::string JournalFilePath() { return ResolveCaseBlind(DataDirPath() + "VANT.JNL"); }

// Widens but never cuts: "7" becomes "7" and three blanks, while "12345" at width 4 stays whole
// and pushes the rest of its line to the right.
std::string Padded(std::string s, size_t width) {
  if (s.size() < width) s.resize(width, ' ');
  return s;
}

}  // namespace

// The number shown is the place in the list plus one, which UndoCommand turns back into an index,
// so both must build the list the same way. An empty journal is still BatchOk; only a failed
// opening gives BatchFailed.
int HistoryCommand(const BatchArgs& a, BatchOutput& io) {
  if (!OpenBbsForBatch(a, BbsAccess::ReadOnly, io)) return BatchFailed;
  const std::vector<JournalEntry> entries = ReadJournal(JournalFilePath());
  const std::vector<HistoryItem> items = JournalHistory(entries);
  if (a.Format == "json") {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) {
      const HistoryItem& h = items[i];
      // The comma goes in front of every object but the first, so none trails after the last.
      out += i == 0 ? "\n  {" : ",\n  {";
      out += "\"entry\": " + std::to_string(i + 1) + ", \"when\": " + JsonString(h.Entry->When) +
             ", \"command\": " + JsonString(Cp437TextToUtf8(h.Entry->Name)) +
             ", \"accounts\": " + std::to_string(h.Accounts.size()) + ", \"names\": [";
      for (size_t k = 0; k < h.Accounts.size(); ++k)
        out += (k == 0 ? "" : ", ") + JsonString(Cp437TextToUtf8(h.Accounts[k]));
      const std::string_view why = WhyNotUndoable(*h.Entry);
      out += why.empty() ? "], \"undoable\": true}"
                         : "], \"undoable\": false, \"why\": " + JsonString(std::string(why)) + "}";
    }
    // With no items the result is "[]" on one line; otherwise the closing bracket gets its own
    // line.
    io.Out(out + (items.empty() ? "]\n" : "\n]\n"));
    return BatchOk;
  }
  if (items.empty()) {
    io.Out("The journal holds no finished command.\n");
    return BatchOk;
  }
  for (size_t i = 0; i < items.size(); ++i) {
    const HistoryItem& h = items[i];
    // The width is applied to the code page 437 text, where a character is one byte and one
    // column. After the conversion to UTF-8 a character can take several bytes, and a cut could
    // split it.
    io.Out(Padded(std::to_string(i + 1), 4) + h.Entry->When + "  " +
           Cp437TextToUtf8(DescribeEntry(*h.Entry, DescriptionWidth)) + "\n");
    // On a line of its own: the entry's line keeps its form.
    if (const std::string_view why = WhyNotUndoable(*h.Entry); !why.empty()) io.Out("    " + std::string(why) + "\n");
  }
  return BatchOk;
}

// Everything that can refuse the undo runs before UndoEntry. BatchFailed means nothing was undone,
// BatchProblems that some of the entry was left as it is now.
int UndoCommand(const BatchArgs& a, BatchOutput& io) {
  size_t n = 1;
  if (!a.Operands.empty()) {
    const std::string& s = a.Operands[0];
    // Zero marks a bad number, so "", "0" and "12x" all end in the same message.
    n = 0;
    for (char c : s) {
      // The limit is tested before the multiplication: n is at most 100000000 there, so the result
      // is at most 1000000009 and fits even a 32-bit size_t.
      if (c < '0' || c > '9' || n > 100000000) {
        n = 0;
        break;
      }
      n = n * 10 + size_t(c - '0');
    }
    if (n == 0) {
      io.Err("vantrelle: undo: \"" + s + "\" is not an entry number of vantrelle history (1 is the newest)\n");
      return BatchFailed;
    }
  }
  if (!OpenBbsForBatch(a, BbsAccess::Repair, io)) return BatchFailed;
  const std::vector<JournalEntry> entries = ReadJournal(JournalFilePath());
  const std::vector<HistoryItem> items = JournalHistory(entries);
  // An empty history lands here too, as n is at least 1. Past this test n - 1 is a valid index.
  if (n > items.size()) {
    io.Err(items.empty() ? std::string("vantrelle: nothing to undo: the journal holds no finished command\n")
                         : "vantrelle: undo: the history has " + std::to_string(items.size()) +
                               " entr" + (items.size() == 1 ? "y" : "ies") + "; there is no entry " +
                               std::to_string(n) + "\n");
    return BatchFailed;
  }
  const HistoryItem& h = items[n - 1];
  // Refused before any lock is asked for: nothing is written, not even an
  // entry of the journal.
  if (const std::string_view why = WhyNotUndoable(*h.Entry); !why.empty()) {
    bool older = false;
    // Index n is the entry just older than the chosen one, at n - 1. The search stops at the first
    // that can be undone, and its result matters only when no number was given.
    for (size_t i = n; i < items.size() && !older; ++i) older = WhyNotUndoable(*items[i].Entry).empty();
    io.Err("vantrelle: undo: entry " + std::to_string(n) + ", " + Cp437TextToUtf8(h.Entry->Name) + " of " +
           h.Entry->When + ": nothing was undone;\nit " + std::string(why) + "\n" +
           (a.Operands.empty() && older ? "vantrelle undo N undoes an older entry (vantrelle history numbers them)\n"
                                        : ""));
    return BatchFailed;
  }
  // An undo puts accounts back into the trees: not into a damaged one.
  const int32_t refusals = LockRefusals();
  CheckIndexes();
  // Only a refusal during the check itself counts, hence the comparison with the earlier count.
  if (LockRefusals() != refusals) {
    SetLastIOError(0);
    io.Err("vantrelle: " + LockedFileOfReport() + " is locked by another program; nothing was undone\n");
    return BatchFailed;
  }
  for (const RecordFile* f : {&UserFile(), &AliasFile()})
    if (f->IsOpen && !f->IndexDamage.empty()) {
      io.Err("vantrelle: " + IndexDamageText(*f) + "; vantrelle repair mends it; nothing was undone\n");
      return BatchFailed;
    }
  const UndoResult r = UndoEntry(*h.Entry);
  if (r.LockRefused) {
    SetLastIOError(0);
    io.Err("vantrelle: " + LockedFileOfReport() + " is locked by another program; nothing was undone\n");
    return BatchFailed;
  }
  io.Out(UndoNameOf(Cp437TextToUtf8(h.Entry->Name)) + " of " + h.Entry->When + ": " + std::to_string(r.Restored) +
         " account(s) and alias(es) put back\n");
  if (!r.LeftAlone.empty()) {
    io.Out("Changed since, and left as they are now:\n");
    for (const std::string& t : r.LeftAlone) io.Out("  " + Cp437TextToUtf8(t) + "\n");
  }
  // Accounts already put back stay so even when others were left alone; the code tells a script
  // that the undo was partial.
  return r.LeftAlone.empty() ? BatchOk : BatchProblems;
}
