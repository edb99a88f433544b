// import: registering the accounts of a CSV file with the checks of the
// registration form, and completing them as it does.
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/add_users.h"
#include "app/undo_command.h"
#include "batch/account_fields.h"
#include "batch/batch_internal.h"
#include "batch/csv.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "store/record_file.h"
#include "store/text.h"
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
// spreadsheet guard, in code page 437, trimmed and in upper case.
bool KeyText(const std::string& cell, std::string& key) {
  if (!Utf8TextToCp437(CsvUnguard(cell), key)) return false;
  Trim(key);
  UpperCase(key);
  return true;
}

struct Columns {
  int Name = -1, Alias = -1, Password = -1;
  std::vector<const AccountField*> Fields;   // by column; nullptr for Password
};

bool ReadHeader(const std::vector<std::string>& header, Columns& c, std::string& problem) {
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

struct Line {
  int Number = 0;
  std::vector<std::string> Cells;
};

// The account of one line, checked as registration checks it and completed
// as it completes it; "" or why the line is refused. taken holds the names
// and aliases of the earlier lines of the file.
std::string BuildAccount(const Line& line, const Columns& c, std::map<std::string, int>& taken, UserRecord& rec) {
  if (line.Cells.size() != c.Fields.size())
    return "has " + std::to_string(line.Cells.size()) + " cells, the header row " + std::to_string(c.Fields.size());
  std::memset(&rec, 0, sizeof rec);
  std::string name, alias;
  if (!KeyText(line.Cells[size_t(c.Name)], name)) return "the name holds a character the BBS cannot store";
  if (c.Alias >= 0 && !KeyText(line.Cells[size_t(c.Alias)], alias))
    return "the alias holds a character the BBS cannot store";
  if (name.size() > 25) return "the name is longer than 25 characters";
  if (alias.size() > 25) return "the alias is longer than 25 characters";
  // An earlier line of the file is named first: with --dry-run it was not
  // added, and the reason must read the same either way.
  std::string why = taken.count(name) != 0 ? "the name is taken by line " + std::to_string(taken[name])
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

}  // namespace

int ImportCommand(const BatchArgs& a, BatchOutput& io) {
  std::string text, problem;
  if (!ReadWholeFile(a.File, text, problem)) {
    io.Err("vantrelle: " + problem + "\n");
    return BatchFailed;
  }
  // The whole file is read before anything is added: a file that is not
  // CSV adds nothing.
  CsvReader reader(text);
  std::vector<Line> lines;
  Line line;
  std::string error;
  while (reader.Next(line.Cells, line.Number, error)) lines.push_back(line);
  if (!error.empty()) {
    io.Err("vantrelle: " + a.File + " line " + std::to_string(line.Number) + ": " + error + "; nothing was imported\n");
    return BatchFailed;
  }
  Columns columns;
  if (lines.empty()) {
    io.Err("vantrelle: " + a.File + " is empty; nothing was imported\n");
    return BatchFailed;
  }
  if (!ReadHeader(lines[0].Cells, columns, problem)) {
    io.Err("vantrelle: " + a.File + " line 1: " + problem + "; nothing was imported\n");
    return BatchFailed;
  }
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

  int added = 0, refused = 0;
  std::map<std::string, int> taken;
  int code = BatchOk;
  {
    // One journal entry for the whole import: the screens' Undo takes every
    // account of it out again.
    std::unique_ptr<JournaledCommand> journal;
    if (!a.DryRun) journal = std::make_unique<JournaledCommand>("Import");
    for (size_t i = 1; i < lines.size(); ++i) {
      UserRecord rec;
      std::string why = BuildAccount(lines[i], columns, taken, rec);
      if (why.empty() && !a.DryRun) {
        int32_t recNo = 0;
        const AddAccountResult r = AddAccount(rec, recNo);
        if (r == AddAccountResult::LockRefused || r == AddAccountResult::NoRoom ||
            r == AddAccountResult::IndexDamaged) {
          io.Err("vantrelle: line " + std::to_string(lines[i].Number) + ": " + StopReason(r) +
                 "; this line and the ones after it were not imported\n");
          SetLastIOError(0);
          code = BatchFailed;
          break;
        }
        why = AddRefusal(r);
      }
      if (why.empty()) {
        ++added;
      } else {
        ++refused;
        io.Out("line " + std::to_string(lines[i].Number) + ": refused: " + why + "\n");
      }
    }
  }
  io.Out(std::to_string(added) + (a.DryRun ? " account(s) would be added, " : " account(s) added, ") +
         std::to_string(refused) + " line(s) refused" + (a.DryRun ? "; nothing was written\n" : "\n"));
  if (code != BatchOk) return code;
  return refused == 0 ? BatchOk : BatchProblems;
}
