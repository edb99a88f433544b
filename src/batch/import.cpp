// import: registering the accounts of a file with the checks of the
// registration form, and completing them as it does.
#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>
#include <string>
#include <vector>

#include "app/add_users.h"
#include "app/undo_command.h"
#include "batch/account_fields.h"
#include "batch/batch_internal.h"
#include "batch/csv.h"
#include "batch/json_rows.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "store/journal.h"
#include "store/record_file.h"
#include "store/text.h"
#include "store/tree.h"
#include "store/user.h"

namespace {

// The registration form takes passwords of up to 20 characters.
constexpr size_t kPasswordLength = 20;

bool ReadWholeFile(const std::string& path, std::string& text, std::string& problem) {
  int fd = -1;
  FileError rc = TheFiles().Open(path, OpenReadOnly, 0, fd);
  if (rc != FileError::None) {
    problem = "cannot open " + path + ": " + FileErrorText(rc);
    return false;
  }
  int64_t size = 0;
  rc = TheFiles().Size(fd, size);
  size_t done = 0;
  if (rc == FileError::None) {
    text.assign(size_t(size), '\0');
    rc = TheFiles().ReadAt(fd, text.data(), text.size(), 0, done);
  }
  TheFiles().Close(fd);
  if (rc != FileError::None) {
    problem = "cannot read " + path + ": " + FileErrorText(rc);
    return false;
  }
  text.resize(done);
  return true;
}

// Why the registration check refuses a name or an alias (already trimmed and
// in upper case), or "" when it is accepted. NameCanBeRegistered decides;
// the text only says which of its rules the name broke.
std::string NameRefusal(const std::string& what, const std::string& text) {
  if (NameCanBeRegistered(text)) return "";
  if (text.empty()) return "no " + what;
  const char first = text[0];
  if (!((first >= '0' && first <= '9') || (first >= 'A' && first <= 'Z')))
    return "the " + what + " must begin with a letter or a digit";
  if (text.find_first_of("@/") != std::string::npos) return "the " + what + " holds \"@\" or \"/\"";
  return "the " + what + " is already an account's name or an alias";
}

// The cell's text as the registration form would hold it: without the
// spreadsheet guard, in code page 437, trimmed and in upper case; "" or why
// it cannot be a name. The form takes only printable characters, so a
// control byte (NUL, a line feed, a tab, an escape, DEL, or the glyph of one
// written as its Unicode form) is refused before the blanks are trimmed: a
// name the nodes compare and show must hold what a caller can type.
std::string KeyText(const std::string& what, const std::string& cell, std::string& key) {
  if (!Utf8TextToCp437(CsvUnguard(cell), key)) return "the " + what + " holds a character the BBS cannot store";
  for (unsigned char c : key)
    if (c < 0x20 || c == 0x7F) return "the " + what + " holds a control character";
  Trim(key);
  UpperCase(key);
  return "";
}

}  // namespace

bool ReadImportHeader(const std::vector<std::string>& header, ImportColumns& c, std::string& problem) {
  std::map<std::string, int> seen;
  for (size_t i = 0; i < header.size(); ++i) {
    std::string name = header[i];
    Trim(name);
    std::string folded = name;
    UpperCase(folded);
    if (!seen.emplace(folded, int(i)).second) {
      problem = "the column " + name + " appears twice";
      return false;
    }
    if (folded == "PASSWORD") {
      c.Password = int(i);
      c.Fields.push_back(nullptr);
      continue;
    }
    const AccountField* f = FindAccountField(name);
    if (f == nullptr) {
      problem = "no account field is named " + Cp437TextToUtf8(name) + " (the header row names the columns)";
      return false;
    }
    if (f->Offset == offsetof(UserRecord, Name)) c.Name = int(i);
    if (f->Offset == offsetof(UserRecord, Alias)) c.Alias = int(i);
    c.Fields.push_back(f);
  }
  if (c.Name < 0) {
    problem = "the header row has no Name column";
    return false;
  }
  return true;
}

namespace {

// The account of one line, checked as registration checks it and completed
// as it completes it; "" or why the line is refused. taken holds the names
// and aliases of the earlier lines of the file.
std::string BuildAccount(const ImportLine& line, const ImportColumns& c, std::unordered_map<std::string, int>& taken,
                         UserRecord& rec) {
  if (line.Cells.size() != c.Fields.size())
    return "has " + std::to_string(line.Cells.size()) + " cells, the header row " + std::to_string(c.Fields.size());
  std::memset(&rec, 0, sizeof rec);
  std::string name, alias;
  std::string why = KeyText("name", line.Cells[size_t(c.Name)], name);
  if (why.empty() && c.Alias >= 0) why = KeyText("alias", line.Cells[size_t(c.Alias)], alias);
  if (!why.empty()) return why;
  if (name.size() > 25) return "the name is longer than 25 characters";
  if (alias.size() > 25) return "the alias is longer than 25 characters";
  // An earlier line of the file is named first: with --dry-run it was not
  // added, and the reason must read the same either way.
  why = taken.count(name) != 0 ? "the name is taken by line " + std::to_string(taken[name])
                               : NameRefusal("name", name);
  if (!why.empty()) return why;
  if (!alias.empty()) {
    why = alias == name               ? "the alias is the account's own name"
          : taken.count(alias) != 0 ? "the alias is taken by line " + std::to_string(taken[alias])
                                    : NameRefusal("alias", alias);
    if (!why.empty()) return why;
  }
  std::string password;
  if (c.Password >= 0 && !Utf8TextToCp437(CsvUnguard(line.Cells[size_t(c.Password)]), password))
    return "the password holds a character the BBS cannot store";
  if (password.empty()) return "no password (an account without one is refused)";
  if (password.size() > kPasswordLength) return "the password is longer than 20 characters";

  rec.Name.SetClean(name);
  rec.Alias.SetClean(alias);
  // The registration form's password field takes upper case only, and a
  // caller's password is checked against the hash of what that field holds:
  // hashed as typed in the file, "pw" could never be given at log-in.
  UpperCase(password);
  HashPassword(password, rec.PasswordHash);
  CompleteNewAccount(rec);
  // The file's own values come last: an exported account comes back as it
  // was, a column left out keeps what registration gave.
  for (size_t i = 0; i < c.Fields.size(); ++i) {
    const AccountField* f = c.Fields[i];
    if (f == nullptr || int(i) == c.Name || int(i) == c.Alias) continue;
    std::string_view cell = line.Cells[i];
    if (f->Type == FieldType::Text) cell = CsvUnguard(cell);
    // An empty number keeps registration's value; empty text, dates and
    // sets are empty, as export writes them.
    const bool number = f->Type == FieldType::Byte || f->Type == FieldType::Integer || f->Type == FieldType::LongInt;
    if (number && cell.empty()) continue;
    why = SetFieldText(rec, *f, cell);
    if (!why.empty()) return std::string(f->Name) + " " + why;
  }
  taken[name] = line.Number;
  if (!alias.empty()) taken[alias] = line.Number;
  return "";
}

std::string AddRefusal(AddAccountResult r) {
  switch (r) {
    case AddAccountResult::NameTaken: return "the name is already an account's name or an alias";
    case AddAccountResult::AliasTaken: return "the alias is already an account's name or an alias";
    case AddAccountResult::AliasNotAdded: return "the alias record could not be added, so neither was";
    default: return "";
  }
}

std::string StopReason(AddAccountResult r) {
  switch (r) {
    case AddAccountResult::NoRoom: return "the user file can take no more accounts";
    case AddAccountResult::IndexDamaged: {
      const std::string user = IndexDamageText(UserFile());
      return (user.empty() ? IndexDamageText(AliasFile()) : user) + "; vantrelle repair mends it";
    }
    default: return "the lock was refused (" + LastLockReport() + ")";
  }
}

// The records a file can still give out: those on its free list (the free
// records, counted by their mark) and the slots it may still grow by.
int32_t RecordsLeft(RecordFile& f) {
  const int32_t slots = RecordSlots(f);
  int32_t free = 0;
  constexpr int32_t kBlock = 256;
  std::vector<uint8_t> block(size_t(kBlock) * f.RecSize);
  for (int32_t first = 1; first <= slots; first += kBlock) {
    const int32_t n = std::min(kBlock, slots - first + 1);
    ReadBytes(f, block.data(), f.DataOffset + int64_t(first - 1) * f.RecSize, size_t(n) * f.RecSize);
    for (int32_t i = 0; i < n; ++i)
      if (block[size_t(i) * f.RecSize] == 0xFF) ++free;
  }
  return free + std::max(0, kMaxRecordSlots - slots);
}

// The order the new accounts go into the name tree: the median of the
// sorted names first, then the medians of either half, and so on. A file in
// name order (as export writes it) inserted line by line would hang each
// name under the last one, a chain that every later look-up walks; in this
// order the new names form balanced subtrees whatever order the file is in.
std::vector<size_t> BalancedOrder(const std::vector<const UserRecord*>& recs) {
  std::vector<size_t> sorted(recs.size());
  for (size_t i = 0; i < sorted.size(); ++i) sorted[i] = i;
  std::sort(sorted.begin(), sorted.end(), [&](size_t x, size_t y) {
    return ComparePStringAt(recs[x], recs[y], offsetof(UserRecord, Name)) == CompareLess;
  });
  std::vector<size_t> order;
  order.reserve(sorted.size());
  std::vector<std::pair<size_t, size_t>> ranges;   // [lo, hi)
  if (!sorted.empty()) ranges.push_back({0, sorted.size()});
  while (!ranges.empty()) {
    const auto [lo, hi] = ranges.back();
    ranges.pop_back();
    const size_t mid = lo + (hi - lo) / 2;
    order.push_back(sorted[mid]);
    if (mid + 1 < hi) ranges.push_back({mid + 1, hi});
    if (lo < mid) ranges.push_back({lo, mid});
  }
  return order;
}

// One line of the file and what became of it.
struct Outcome {
  UserRecord Rec;
  std::string Refusal;   // "" = accepted
  bool Added = false;
};

}  // namespace

int ImportAccounts(const BatchArgs& a, const ImportColumns& columns, const std::vector<ImportLine>& lines,
                   BatchOutput& io) {
  if (!OpenBbsForBatch(a, a.DryRun ? BbsAccess::ReadOnly : BbsAccess::Register, io)) return BatchFailed;
  // As at the screens' start: a damaged tree is found before anything is
  // added to it, and then nothing is.
  const int32_t refusals = LockRefusals();
  CheckIndexes();
  if (LockRefusals() != refusals) {
    io.Err("vantrelle: " + LastLockReport().substr(LastLockReport().find(" on file ") + 9) +
           " is locked by another program; nothing was imported\n");
    SetLastIOError(0);
    return BatchFailed;
  }

  // The checks come first, line by line in the file's order, the same for
  // a dry run as for the real one: the registration checks, a known damaged
  // index, and the room left in each file.
  std::vector<Outcome> outcomes(lines.size());
  std::unordered_map<std::string, int> taken;
  const bool damaged = !UserFile().IndexDamage.empty() || (AliasFileIsOpen() && !AliasFile().IndexDamage.empty());
  int32_t userRoom = RecordsLeft(UserFile());
  // Without an alias file a dry run has not made one; the real run has.
  int32_t aliasRoom = AliasFileIsOpen() ? RecordsLeft(AliasFile()) : kMaxRecordSlots;
  std::string stop;
  size_t stopAt = lines.size();
  for (size_t i = 0; i < lines.size() && stop.empty(); ++i) {
    Outcome& o = outcomes[i];
    o.Refusal = BuildAccount(lines[i], columns, taken, o.Rec);
    if (!o.Refusal.empty()) continue;
    if (damaged) {
      stop = StopReason(AddAccountResult::IndexDamaged);
    } else if (userRoom == 0) {
      stop = StopReason(AddAccountResult::NoRoom);
    } else if (!o.Rec.Alias.Empty() && aliasRoom == 0) {
      o.Refusal = AddRefusal(AddAccountResult::AliasNotAdded);
      continue;
    }
    if (!stop.empty()) {
      stopAt = i;
      break;
    }
    --userRoom;
    if (!o.Rec.Alias.Empty()) --aliasRoom;
  }

  int code = BatchOk;
  if (!a.DryRun) {
    // One journal entry for the whole import: the screens' Undo takes every
    // account of it out again.
    JournaledCommand journal("Import");
    std::vector<const UserRecord*> recs;
    std::vector<size_t> lineOf;
    for (size_t i = 0; i < stopAt; ++i)
      if (outcomes[i].Refusal.empty()) {
        recs.push_back(&outcomes[i].Rec);
        lineOf.push_back(i);
      }
    const std::vector<size_t> order = BalancedOrder(recs);
    // The accounts go in a few dozen to one hold of both locks: each hold is
    // one step of the journal, synced once, instead of one sync per account,
    // and a node waits no longer than a few dozen inserts take.
    constexpr size_t kAccountsPerHold = 64;
    constexpr int kCachedRecords = 512;
    size_t holdStart = 0;
    bool held = false;
    // The lines from `from` on in insertion order are not imported, each
    // named with the reason; the message says how many.
    auto stopFrom = [&](size_t from, const std::string& reason) {
      for (size_t j = from; j < order.size(); ++j) {
        Outcome& left = outcomes[lineOf[order[j]]];
        left.Refusal = "not imported: " + reason;
        left.Added = false;
      }
      io.Err("vantrelle: " + reason + "; " + std::to_string(order.size() - from) + " line(s) were not imported\n");
      code = BatchFailed;
    };
    // Ends the hold; false when the journal could not take its step, whose
    // accounts then never reached the files.
    auto release = [&]() {
      if (!held) return true;
      held = false;
      UnlockFile(AliasFile());
      UnlockFile(UserFile());
      return !JournalStopped();
    };
    for (size_t k = 0; k < order.size(); ++k) {
      if (!held) {
        // With a record cache: the look-ups and inserts of the hold read
        // the tree's upper records from memory.
        if (!LockFile(UserFile(), kCachedRecords)) {
          stopFrom(k, StopReason(AddAccountResult::LockRefused));
          SetLastIOError(0);
          break;
        }
        if (!LockFile(AliasFile(), kCachedRecords)) {
          UnlockFile(UserFile());
          stopFrom(k, StopReason(AddAccountResult::LockRefused));
          SetLastIOError(0);
          break;
        }
        held = true;
        holdStart = k;
      }
      Outcome& o = outcomes[lineOf[order[k]]];
      int32_t recNo = 0;
      const AddAccountResult r = AddAccount(o.Rec, recNo);
      if (r == AddAccountResult::LockRefused || r == AddAccountResult::NoRoom || r == AddAccountResult::IndexDamaged) {
        // A node changed the files under the import: what is not in yet
        // stays out, and each such line is named.
        const bool kept = release();
        stopFrom(kept ? k : holdStart, kept ? StopReason(r) : JournalFailureText());
        SetLastIOError(0);
        break;
      }
      o.Refusal = AddRefusal(r);
      o.Added = o.Refusal.empty();
      bool journalOk = !JournalStopped();
      if (journalOk && (k + 1 - holdStart == kAccountsPerHold || k + 1 == order.size())) journalOk = release();
      if (!journalOk) {
        // The journal could not take this hold's step: none of its accounts
        // was written, and nothing after it is.
        release();
        stopFrom(holdStart, JournalFailureText());
        break;
      }
    }
    release();
  }
  int added = 0, refused = 0;
  for (size_t i = 0; i < stopAt; ++i) {
    if (outcomes[i].Refusal.empty()) {
      ++added;
    } else {
      ++refused;
      io.Out("line " + std::to_string(lines[i].Number) + ": refused: " + outcomes[i].Refusal + "\n");
    }
  }
  if (!stop.empty()) {
    io.Err("vantrelle: line " + std::to_string(lines[stopAt].Number) + ": " + stop + "; this line and the ones after it " +
           (a.DryRun ? "would not be imported\n" : "were not imported\n"));
    SetLastIOError(0);
    code = BatchFailed;
  }
  io.Out(std::to_string(added) + (a.DryRun ? " account(s) would be added, " : " account(s) added, ") +
         std::to_string(refused) + " line(s) refused" + (a.DryRun ? "; nothing was written\n" : "\n"));
  if (code != BatchOk) return code;
  return refused == 0 ? BatchOk : BatchProblems;
}

namespace {

// The accounts of the JSON export as the lines of a CSV file, so that they
// meet the same checks: the member names of all objects, in the order first
// met, are the header row (on the line of the first object), and each object
// is a line with its members' values, "" for a member it lacks. A text that
// begins with "'" gets the CSV guard, which the checks take off again.
void JsonAsLines(std::string_view text, std::vector<ImportLine>& lines, int& errorLine, std::string& error) {
  std::vector<JsonRow> rows;
  if (!ReadJsonRows(text, rows, errorLine, error)) return;
  ImportLine header;
  header.Number = rows.empty() ? 1 : rows[0].Line;
  std::map<std::string, size_t> column;
  for (const JsonRow& row : rows)
    for (const auto& [name, value] : row.Members)
      if (column.emplace(name, header.Cells.size()).second) header.Cells.push_back(name);
  // An empty array is a file of no accounts, as a CSV file of its header row.
  if (rows.empty()) header.Cells.push_back("Name");
  std::vector<bool> guarded(header.Cells.size());
  for (size_t i = 0; i < header.Cells.size(); ++i) {
    std::string folded = header.Cells[i];
    UpperCase(folded);
    const AccountField* f = FindAccountField(header.Cells[i]);
    guarded[i] = folded == "PASSWORD" || (f != nullptr && f->Type == FieldType::Text);
  }
  lines.push_back(header);
  for (const JsonRow& row : rows) {
    ImportLine l;
    l.Number = row.Line;
    l.Cells.assign(header.Cells.size(), "");
    for (const auto& [name, value] : row.Members) {
      const size_t i = column[name];
      l.Cells[i] = (guarded[i] && !value.empty() && value[0] == '\'' ? "'" : "") + value;
    }
    lines.push_back(std::move(l));
  }
}

// A file refused as a whole: the file and line, the problem, and the outcome
// each on a line of its own, so that a long path or a long problem does not
// carry the rest past the 80th column.
std::string WholeFileRefusal(const std::string& file, int line, const std::string& problem) {
  return "vantrelle: " + file + " line " + std::to_string(line) + ":\n" + problem + ";\nnothing was imported\n";
}

}  // namespace

int ImportCommand(const BatchArgs& a, BatchOutput& io) {
  std::string text, problem;
  if (!ReadWholeFile(a.File, text, problem)) {
    io.Err("vantrelle: " + problem + "\n");
    return BatchFailed;
  }
  // The whole file is read before anything is added: a file that is not
  // CSV (or JSON) adds nothing.
  std::vector<ImportLine> lines;
  ImportLine line;
  std::string error;
  if (a.Format == "json") {
    JsonAsLines(text, lines, line.Number, error);
  } else {
    CsvReader reader(text);
    while (reader.Next(line.Cells, line.Number, error)) lines.push_back(line);
  }
  if (!error.empty()) {
    io.Err(WholeFileRefusal(a.File, line.Number, error));
    return BatchFailed;
  }
  ImportColumns columns;
  if (lines.empty()) {
    io.Err("vantrelle: " + a.File + " is empty; nothing was imported\n");
    return BatchFailed;
  }
  if (!ReadImportHeader(lines[0].Cells, columns, problem)) {
    io.Err(WholeFileRefusal(a.File, lines[0].Number, problem));
    return BatchFailed;
  }
  lines.erase(lines.begin());
  return ImportAccounts(a, columns, lines, io);
}
