// The batch entry: the command line, the help texts, opening the BBS.
#include "batch/batch.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "batch/batch_internal.h"
#include "app/sort_orders.h"
#include "platform/clock.h"
#include "platform/report.h"
#include "platform/std_streams.h"
#include "platform/version.h"
#include "store/block_store.h"
#include "store/config.h"
#include "store/multitasker.h"
#include "store/paths.h"
#include "store/record_file.h"
#include "store/journal.h"
#include "store/tree.h"
#include "store/undo.h"
#include "store/user.h"

namespace {

// Printed whole in two places: after the message of a usage error, on standard error, and on its
// own, on standard output, for --help without a command. The list of commands in it is kept by
// hand, so a new row in Commands needs a line here too.
constexpr const char* Usage =
    "Usage: vantrelle [COMMAND [OPTIONS]]\n"
    "\n"
    "Without a command, Vantrelle starts its full-screen user editor (with the\n"
    "switches /C and /M as always). A command does one job without the screen:\n"
    "\n"
    "  check             check the user and alias files; changes nothing\n"
    "  repair            back up, then rebuild the name trees and free lists\n"
    "  list              list the users that pass the saved filter\n"
    "  export            write the selected accounts as CSV or JSON\n"
    "  import FILE       register the accounts of a CSV or JSON file\n"
    "  show NAME         every field of one account\n"
    "  set NAME F=V...   change fields of one account\n"
    "  validate NAME...  give accounts the validation of a preset\n"
    "  settle RECORD     delete or rename a record that shares its name\n"
    "  delete NAME...    delete the named accounts and their aliases\n"
    "  purge             delete the accounts a filter chooses (the sysop's never)\n"
    "  history           the journal's entries, newest first\n"
    "  undo [N]          undo the last journal entry, or entry N of the history\n"
    "\n"
    "Every command takes:\n"
    "  --bbs DIR         the BBS home directory (default: the current directory,\n"
    "                    then the directory named by HSBBS)\n"
    "  --help            what the command does and its options\n"
    "\n"
    "  vantrelle --help     this text\n"
    "  vantrelle --version  the program's version\n"
    "\n"
    "Exit codes: 0 done; 1 check found problems, import refused some lines, no\n"
    "account has that name, a value was refused, or delete, purge or undo left\n"
    "some accounts alone; 2 the command could not be run (a wrong command line,\n"
    "files that cannot be read, a lock that another program kept). See\n"
    "vantrelle(1).\n";

// One row per command, and RunCommandLine checks the command line against the row alone: which
// options fit, how many operands, which formats. The members with defaults stand last, so that a
// row can end after Run, which means no operands and no --format.
struct CommandInfo {
  const char* Name;
  // The options are spelled with their dashes and separated by exactly one blank, as InList
  // compares them. --bbs and --help are not listed, since the parser handles them before it looks
  // at this list.
  const char* Options;   // the options it takes, blank-separated
  const char* Help;
  // Called only once the whole command line has been accepted. What it returns is the exit code of
  // the run; RunCommandLine closes the files after it, whatever the code.
  int (*Run)(const BatchArgs&, BatchOutput&);
  // The words after the command: at least MinOperands, at most MaxOperands
  // (-1: no limit); Needs says what they are when there are too few.
  int MinOperands = 0;
  // 0 has its own message, which quotes the first surplus word; with any other limit, a wrong
  // count is answered with Needs.
  int MaxOperands = 0;
  // Completes the sentence "COMMAND needs ...". It is printed for too many operands as well: undo
  // 1 2 answers "undo needs at most one entry number N", so the words must read well both ways.
  const char* Needs = "";
  // The values --format takes, blank-separated; the first is the default.
  const char* Formats = "";
};

// The order of the rows has no effect, since a command is found by its name. An option added to a
// row must also be known to the parser in RunCommandLine, which refuses unknown names before it
// consults this table.
const CommandInfo Commands[] = {
    {"check", "--quiet",
     "Usage: vantrelle check [--quiet] [--bbs DIR]\n"
     "\n"
     "Checks USER.HS2 and ALIAS.HS2 under their locks and changes nothing: each\n"
     "name tree (order, links, loops, free records in it, its count), each free\n"
     "list (links, loops, every free record on it once), that every alias and\n"
     "its account name each other, and the configuration's size and version.\n"
     "Prints one line per problem with the file and the record number, and a\n"
     "warning (exit code 0) for a tree much deeper than a balanced one.\n"
     "\n"
     "  --quiet           print nothing; the exit code tells\n"
     "\n"
     "Exit codes: 0 all is well, 1 problems were found, 2 the files could not be\n"
     "read.\n",
     CheckCommand},
    {"repair", "",
     "Usage: vantrelle repair [--bbs DIR]\n"
     "\n"
     "Writes a dated backup copy of USER.HS2 and ALIAS.HS2 beside them (and stops\n"
     "if it cannot), then, holding both files' locks, rebuilds each name tree as a\n"
     "balanced tree over the records in use and each free list over the free\n"
     "records. No record moves, and no byte of an account changes: only the tree\n"
     "links, the counts and the free-list links. Records that share a name are\n"
     "named and left out of the tree, for the operator to settle. Ends with a\n"
     "check and prints what it changed.\n"
     "\n"
     "Exit codes: 0 repaired and the check passes, 1 the check still finds\n"
     "problems (they are listed), 2 nothing was changed.\n",
     RepairCommand},
    {"settle", "--delete --rename",
     "Usage: vantrelle settle RECORD (--delete | --rename NAME) [--bbs DIR]\n"
     "\n"
     "Settles a name that several records of USER.HS2 share. Repair leaves such\n"
     "records out of the name tree (which of them is the real account is the\n"
     "operator's call), and the screens name them at start-up. This deletes\n"
     "record RECORD, or gives it a new name (with the checks of registration);\n"
     "once one record alone holds the name, it goes back into the tree. The\n"
     "alias record follows the record that keeps the alias. Then a check.\n"
     "\n"
     "  --delete          free the record (and its alias record, when no other\n"
     "                    record of the name carries the alias)\n"
     "  --rename NAME     give the record the name NAME\n"
     "\n"
     "Exit codes: 0 done and the check passes, 1 done and the check still finds\n"
     "problems, 2 nothing was changed.\n",
     SettleCommand, 1, 1, "one RECORD number"},
    {"list", "--sort --view --all",
     "Usage: vantrelle list [--sort ORDER] [--view N] [--all] [--bbs DIR]\n"
     "\n"
     "Lists the users that pass the filter saved in VANT.CFG, one row each in\n"
     "the columns of a list view, after the view's header.\n"
     "\n"
     "  --sort ORDER      a sort order by name (as on the Set Filter screen, case\n"
     "                    and blanks ignored: \"last on\", LastOn) or number 0..16;\n"
     "                    default: the saved one\n"
     "  --view N          the list view 0..5; default: the saved one\n"
     "  --all             every user, whatever the filter\n",
     ListCommand},
    {"export", "--format --sort --all",
     "Usage: vantrelle export [--format csv|json] [--sort ORDER] [--all] [--bbs DIR]\n"
     "\n"
     "Writes every field of each selected account (the users that pass the saved\n"
     "filter, or all with --all) under its own name to standard output: dates as\n"
     "ISO dates (YYYY-MM-DD, empty for none), attribute sets as letters, text as\n"
     "UTF-8. The password is never written.\n"
     "\n"
     "  --format csv      CSV with a header row, quoted as RFC 4180 has it; a text\n"
     "                    cell that a spreadsheet would take for a formula gets\n"
     "                    a leading ' (the default)\n"
     "  --format json     one JSON array of objects\n"
     "  --sort ORDER      as for list\n"
     "  --all             every account, whatever the filter\n",
     ExportCommand, 0, 0, "", "csv json"},
    {"import", "--dry-run --format",
     "Usage: vantrelle import FILE [--format csv|json] [--dry-run] [--bbs DIR]\n"
     "\n"
     "Registers the accounts of a file that export wrote, with a password added\n"
     "to each, with the checks of new-user registration. Each refused account is\n"
     "reported with its line number and the reason; the others are added.\n"
     "\n"
     "  --format csv      a header row naming the columns, as export writes them,\n"
     "                    and a Password column (the default)\n"
     "  --format json     the array of objects export --format json writes, with\n"
     "                    a \"Password\" member in each; an account's line is the\n"
     "                    line its object begins on\n"
     "  --dry-run         check every account and report, but write nothing; the\n"
     "                    refusals are those of the real run (room included)\n"     "\n"
     "Exit codes: 0 every account was added, 1 some were refused, 2 nothing\n"
     "could be done.\n",
     ImportCommand, 1, 1, "one FILE", "csv json"},
    {"delete", "--dry-run",
     "Usage: vantrelle delete NAME... [--dry-run] [--bbs DIR]\n"
     "\n"
     "Deletes each named account (its name, or its alias) and its alias, under\n"
     "the files' locks, as the user list's delete does: the account is read\n"
     "afresh under the lock and deleted only while its record still holds it.\n"
     "The sysop's account (record 1) is never deleted. A name with blanks is one\n"
     "argument: vantrelle delete \"JOHN SMITH\". The whole command is one journal\n"
     "entry: vantrelle undo puts the accounts back. Without the journal (another\n"
     "copy of Vantrelle keeps VANT.JNL) nothing is deleted.\n"
     "\n"
     "  --dry-run         list what would be deleted, and write nothing\n"
     "\n"
     "Exit codes: 0 every account was deleted, 1 some names were not found or\n"
     "left alone (each is named), 2 nothing could be done.\n",
     DeleteCommand, 1, -1, "at least one NAME"},
    {"purge", "--last-call-before --level-below --expired --filter --dry-run",
     "Usage: vantrelle purge [--last-call-before DATE] [--level-below N] [--expired]\n"
     "                       [--filter] [--dry-run] [--bbs DIR]\n"
     "\n"
     "Deletes every account that all the given choices select, with its alias.\n"
     "At least one choice is needed. The accounts are chosen in one read of the\n"
     "user file, then deleted under the files' locks, each read afresh first: an\n"
     "account whose record changed hands since, or that no longer matches (it\n"
     "called meanwhile), is skipped and named. The sysop's account (record 1) is\n"
     "never deleted. The whole purge is one journal entry: vantrelle undo puts\n"
     "it back; without the journal nothing is deleted.\n"
     "\n"
     "  --last-call-before DATE\n"
     "                    the last call lies before DATE (YYYY-MM-DD); an account\n"
     "                    that has never called (no last call) is not chosen\n"
     "  --level-below N   the message access level is below N (0..256)\n"
     "  --expired         the expiration date lies before today\n"
     "  --filter          the account passes the filter saved in VANT.CFG (the\n"
     "                    Set Filter screen's); refused when none is saved\n"
     "  --dry-run         list what would be deleted, and write nothing\n"
     "\n"
     "Exit codes: 0 every chosen account was deleted, 1 some were skipped (each\n"
     "is named), 2 nothing could be done or the purge stopped part-way (what was\n"
     "deleted is listed and can be undone).\n",
     PurgeCommand},
    {"history", "--format",
     "Usage: vantrelle history [--format text|json] [--bbs DIR]\n"
     "\n"
     "Lists the finished entries of the journal VANT.JNL, newest first, numbered\n"
     "from 1: when, which command, how many accounts it changed, and their names\n"
     "(shortened in the text form). A repair's entry is marked as one that cannot\n"
     "be undone. Changes nothing.\n"
     "\n"
     "  --format text     one line per entry (the default)\n"
     "  --format json     one JSON array of objects, with every name\n",
     HistoryCommand, 0, 0, "", "text json"},
    {"undo", "",
     "Usage: vantrelle undo [N] [--bbs DIR]\n"
     "\n"
     "Undoes entry N of vantrelle history (default 1, the newest) under the files'\n"
     "locks, as Z on the user list does: a record goes back only while it still\n"
     "holds what that command wrote, so a change made since (by a node, or by a\n"
     "later command) is never reverted; those records are listed and left as\n"
     "they are. The undo is journaled too, so undoing it redoes. A repair's entry\n"
     "cannot be undone: its dated backups hold the files as they were.\n"
     "\n"
     "Exit codes: 0 everything was put back, 1 some records were left alone,\n"
     "2 nothing could be done (no such entry, a repair's entry, a lock kept\n"
     "elsewhere).\n",
     UndoCommand, 0, 1, "at most one entry number N"},
    {"show", "--format",
     "Usage: vantrelle show NAME [--format text|json] [--bbs DIR]\n"
     "\n"
     "Shows every field of the account that NAME finds, as the screens find a\n"
     "typed name: trimmed, in upper case, as an account's name and then as an\n"
     "alias. The fields are those of export, under the same names and in the\n"
     "same forms; the password is never shown. Nothing is written.\n"
     "\n"
     "  --format text     one line \"Field: value\" per field (the default)\n"
     "  --format json     one JSON object, as export --format json writes each\n"
     "\n"
     "Exit codes: 0 shown, 1 no account has that name or alias, 2 the files\n"
     "could not be read.\n",
     ShowCommand, 1, 1, "one NAME", "text json"},
    {"set", "--dry-run",
     "Usage: vantrelle set NAME FIELD=VALUE... [--dry-run] [--bbs DIR]\n"
     "\n"
     "Changes fields of the account that NAME finds (as show finds it), with the\n"
     "ranges and rules of the account pages. FIELD is a column of export (case\n"
     "does not matter) or Password; VALUE is written as export writes it:\n"
     "\n"
     "  text              at most the page field's length; Phone, Alias,\n"
     "                    NetAddress, DefaultSubboard and Language in upper case\n"
     "  numbers           within the page's range (AccessLevel 0..255,\n"
     "                    DailyLimit 5..1440, ScreenLength 0..24, ...)\n"
     "  choices           the stored number or the page's word (HelpLevel=Novice,\n"
     "                    DefaultProtocol=Zmodem)\n"
     "  dates             YYYY-MM-DD, or empty for none\n"
     "  attribute sets    letters A..X, ranges such as C-F, ALL or NONE\n"
     "  Alias             checked as the Info page checks it, and ALIAS.HS2 kept\n"
     "                    in step; empty removes it\n"
     "  Password          at most 20 characters, in upper case; only its hash is\n"
     "                    stored; empty leaves the account without one\n"
     "\n"
     "A new DailyLimit moves TimeLeft by as much unless TimeLeft is set too; a\n"
     "NetAddress is stored as the BBS keeps it. Name and NetAddressSet cannot be\n"
     "set. Only the fields named are written, onto the account as it is read\n"
     "again under the lock, so what a node changed meanwhile stays. If any value\n"
     "is refused, nothing is changed and each refusal names the field and why.\n"
     "The change is one journal entry: the screens' Z undoes it.\n"
     "\n"
     "  --dry-run         print each field before and after; write nothing\n"
     "\n"
     "Exit codes: 0 changed (or nothing to change), 1 no such account, or a\n"
     "value was refused, 2 the command could not be run (a wrong FIELD, a lock\n"
     "that another program kept).\n",
     SetCommand, 2, -1, "a NAME and at least one FIELD=VALUE"},
    {"validate", "--preset --dry-run",
     "Usage: vantrelle validate --preset K NAME... [--dry-run] [--bbs DIR]\n"
     "\n"
     "Gives each named account (found as show finds it) the validation of preset\n"
     "K of the BBS configuration, as the Validate page and registration apply\n"
     "it: the preset's security attributes, levels, ratio and time limits, and\n"
     "an expiration that many days from today (none when the preset has no\n"
     "days). All accounts are changed under one lock of the user file, read\n"
     "afresh, as one journal entry. If a name finds no account, nothing is\n"
     "changed.\n"
     "\n"
     "  --preset K        the preset's letter on the Validate page's list (A, B,\n"
     "                    ...) or its number 1..25\n"
     "  --dry-run         print each change before and after; write nothing\n"
     "\n"
     "Exit codes: 0 validated, 1 a name found no account, no such preset, or a\n"
     "node deleted an account meanwhile, 2 the command could not be run.\n",
     ValidateCommand, 1, -1, "at least one NAME"},
};

// The comparison is exact and minds case, so "List" is no command. The pointer leads into the
// constant table and stays valid for the whole run; nullptr means that no row has the name.
const CommandInfo* FindCommand(const std::string& name) {
  for (const CommandInfo& c : Commands)
    if (name == c.Name) return &c;
  return nullptr;
}

// Both the list and the word get a blank on each side before the search, so that part of a word
// does not match: "js" is not found in "csv json", while the last word, "json", is.
bool InList(const char* blankSeparated, const std::string& word) {
  const std::string list = std::string(" ") + blankSeparated + " ";
  return list.find(" " + word + " ") != std::string::npos;
}

// The option is passed with its dashes and without its value: for --sort=3 the parser hands over
// "--sort".
bool Takes(const CommandInfo& c, const std::string& option) { return InList(c.Options, option); }

// "csv or json", "text, csv or json".
std::string FormatChoices(const char* formats) {
  // The names are split out first because the word before the last one is "or", and which one is
  // last is known only when all are collected. "csv json" becomes "csv or json"; an empty list
  // gives an empty text.
  std::vector<std::string> names;
  for (const char* p = formats; *p != '\0';) {
    const char* end = std::strchr(p, ' ');
    if (end == nullptr) end = p + std::strlen(p);
    names.emplace_back(p, size_t(end - p));
    // Steps over the blank, or stays on the terminating zero so that the loop ends there instead
    // of reading past the string.
    p = *end == ' ' ? end + 1 : end;
  }
  std::string out;
  for (size_t i = 0; i < names.size(); ++i)
    out += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
  return out;
}

// Returns the exit code, so that a caller can report and leave in one return statement.
// RunCommandLine calls it only before the storage units are started, so a wrong command line
// leaves no file open.
int UsageError(BatchOutput& io, const std::string& message) {
  io.Err("vantrelle: " + message + "\n" + Usage);
  return BatchFailed;
}

// Folds a sort-order name for comparison: letters in upper case, blanks,
// dashes and underscores dropped.
std::string FoldName(const std::string& s) {
  // "last on", "Last-On" and "LastOn" all fold to LASTON. Both sides of a comparison must be
  // folded. Only a to z change case; other bytes are kept as they are.
  std::string out;
  for (char c : s) {
    if (c == ' ' || c == '-' || c == '_') continue;
    out += (c >= 'a' && c <= 'z') ? char(c - 32) : c;
  }
  return out;
}

// Takes plain digits only, with no sign and no blanks, and leaves value untouched when it returns
// false. Leading zeros are accepted within the length limit: "007" is 7.
bool ParseSmallNumber(const std::string& s, int lo, int hi, int& value) {
  // Three digits at most keep v at 999 or below, so the sum cannot overflow whatever is typed. A
  // caller that needs a limit above 999 must raise this length too.
  if (s.empty() || s.size() > 3) return false;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < lo || v > hi) return false;
  value = v;
  return true;
}

// Tries the text as a number first, then as a name. A number out of range is not refused at once
// but goes on to the name comparison, where it fails unless a sort order is called that. On false,
// order keeps the value it had.
bool ParseSortOrder(const std::string& s, int& order) {
  if (ParseSmallNumber(s, 0, SortOrderCount - 1, order)) return true;
  for (int k = 0; k < SortOrderCount; ++k)
    if (FoldName(s) == FoldName(SortOrderNames[k])) {
      order = k;
      return true;
    }
  return false;
}

// Has the signature SetReportSink expects; ctx must be the BatchOutput that RunCommandLine
// registers along with it. The line end is added here.
void ErrSink(void* ctx, std::string_view line) {
  static_cast<BatchOutput*>(ctx)->Err(std::string(line) + "\n");
}

// Text on its way to a terminal, with every control character (line ends
// aside), C1 control and byte that is no UTF-8 shown escaped: a message
// quoting a name or value from the command line must never move the
// cursor or retitle the window. What the files hold already arrives as
// code page 437 glyphs, so export and list pass through unchanged.
std::string ShownText(std::string_view text) {
  // Printable ASCII, 0x20 to 0x7E. DEL (0x7F) is left out, so it is escaped below like the other
  // controls. The parameter is unsigned because a plain char may be negative from 0x80 up.
  const auto plain = [](unsigned char c) { return c >= 0x20 && c < 0x7F; };
  // The common case, text of nothing but printable ASCII and line ends, is returned at once. Tabs
  // and carriage returns take the long way, where the loop decides about them.
  if (std::all_of(text.begin(), text.end(), [&](char c) { return plain(static_cast<unsigned char>(c)) || c == '\n'; }))
    return std::string(text);
  std::string out;
  // The longest escape is a backslash, a u and four digits, six characters and the terminating
  // zero, so eight bytes are enough.
  char b[8];
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // A carriage return passes only directly before a line feed. Alone it would send the cursor
    // back to the start of the line, and what follows would overwrite what was already shown.
    if (plain(c) || c == '\n' || c == '\t' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      out += char(c);
      ++i;
      continue;
    }
    if (c < 0x80) {
      std::snprintf(b, sizeof b, "\\u%04x", c);
      out += b;
      ++i;
      continue;
    }
    // The length of a well-formed UTF-8 sequence at i, 0 when there is none.
    size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    // Keeps the payload bits of the lead byte: five, four or three of them. With C3 A9 this gives
    // 3, and the loop makes it (3 << 6) | 0x29 = 0xE9. When n is 0 the value is meaningless, but
    // the loop does not run and the n == 0 branch does not use it.
    uint32_t cp = n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (size_t k = 1; k < n; ++k) {
      // Past the end of the text a zero stands in. It is no continuation byte, so a sequence cut
      // off by the end is rejected without reading beyond it.
      const unsigned char d = i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
      // Setting n to 0 both marks the sequence as malformed and ends the loop.
      if ((d & 0xC0) != 0x80) n = 0;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Rejects three-byte forms of values that fit in fewer bytes, and the surrogates, which UTF-8
    // does not allow. E0 80 AF, for one, would decode to 0x2F, a plain slash.
    if (n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) n = 0;
    // The same for four bytes, with the upper end of Unicode: F4 90 80 80 would decode to
    // 0x110000, one past the last code point.
    if (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) n = 0;
    // Only the lead byte is escaped and skipped; the bytes after it are then judged on their own.
    // C3 followed by "(" gives \xc3 and a normal parenthesis, so no readable character is
    // swallowed.
    if (n == 0) {
      std::snprintf(b, sizeof b, "\\x%02x", c);
      out += b;
      ++i;
    } else if (cp < 0xA0) {
      // A well-formed sequence for 0x80 to 0x9F, the C1 controls. C2 9B decodes to 0x9B, which
      // some terminals take as the start of a control sequence just like ESC and "[". The whole
      // sequence is replaced by one escape, hence i += n.
      std::snprintf(b, sizeof b, "\\u%04x", unsigned(cp));
      out += b;
      i += n;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

// Puts ShownText between a command and its real output. Each call is escaped by itself, so a
// caller must not split a UTF-8 character, or a carriage return and its line feed, over two calls:
// the halves would come out as escapes.
class ShownOutput : public BatchOutput {
 public:
  // Keeps only a reference, so the wrapped output must outlive this object.
  explicit ShownOutput(BatchOutput& to) : to_(to) {}
  void Out(std::string_view text) override { to_.Out(ShownText(text)); }
  void Err(std::string_view text) override { to_.Err(ShownText(text)); }

 private:
  BatchOutput& to_;
};

// Passes the text on as it gets it. The escaping is done by the ShownOutput that RunBatch wraps
// around whatever output it is given.
class RealStreams : public BatchOutput {
 public:
  void Out(std::string_view text) override { WriteStandardOutput(text); }
  void Err(std::string_view text) override { WriteStandardError(text); }
};

// Lives as long as the process, not one command, so that several RunBatch calls in one process
// start the storage units once.
struct BatchState {
  bool storageStarted = false;
};
BatchState g_batch;

// Called when the command line has been accepted, so help, the version and usage errors do not
// start the storage units. Later calls return at once.
void StartStorageUnits() {
  if (g_batch.storageStarted) return;
  g_batch.storageStarted = true;
  DetectMultitasker();
  InitBlockStore();
  InitRecordFileUnit();
  SetLockingAlways(true);
}

}  // namespace

// The object is created at the first call and deliberately not deleted, so the reference stays
// usable even while static objects are being destroyed at exit.
BatchOutput& StandardStreams() {
  static RealStreams* streams = new RealStreams;
  return *streams;
}

// Decides between the batch commands and the full-screen editor by the first argument alone. "/C"
// and "-C" go to the editor, "list" and "--help" to the batch side. Any other word counts as batch
// too, so a mistyped command gets a usage error and does not open the screens.
bool IsBatchInvocation(int argc, const char* const* argv) {
  if (argc < 2) return false;
  const char* first = argv[1];
  if (first[0] == '/') return false;
  // Reading first[1] is valid even for a lone "-", where it is the terminating zero; such an
  // argument goes to the editor.
  if (first[0] == '-' && first[1] != '-') return false;
  return true;
}

// Gives eight digits, a dash and six digits. Each part is padded with zeros (month 3 prints as
// 03), so stamps sort by time when sorted as text. Two calls within the same second give the same
// stamp, so it is not unique by itself.
std::string ClockStamp() {
  const ClockDate d = TheClock().Date();
  const ClockTime t = TheClock().TimeOfDay();
  char b[32];
  std::snprintf(b, sizeof b, "%04u%02u%02u-%02u%02u%02u", unsigned(d.Year), unsigned(d.Month), unsigned(d.Day),
                unsigned(t.Hour), unsigned(t.Minute), unsigned(t.Second));
  return b;
}

// Opens things in the order they depend on each other: the home directory, the configuration, the
// user file, the alias file, the journal. On false the reason has been printed and the command
// should just return its failure code; on true the files stay open until CloseBbsForBatch.
bool OpenBbsForBatch(const BatchArgs& a, BbsAccess access, BatchOutput& io) {
  std::string home = a.Bbs;
  // An empty home stays empty, which stands for the default search; only a directory that was
  // given gets its closing separator.
  if (!home.empty()) AddBackslash(home);
  SetHomeDir(home);
  // Every access but Register adds LoadWithoutUpgrade. The cast is needed because | on small
  // integers yields an int.
  const uint8_t what = access == BbsAccess::Register ? LoadConfigRecord : uint8_t(LoadConfigRecord | LoadWithoutUpgrade);
  // A CONFIG.HS2 of the wrong size or version ends the program here with the
  // corrupt-configuration report; the code is 2, "could not be run", since 1
  // means problems found (a cron job must not read it as a failed check).
  SetConfigFaultExitCode(BatchFailed);
  // Both messages can appear: first the problem of the load, then the paths tried if no
  // configuration was found at all. When a file was found but could not be loaded, only the first
  // is printed.
  if (!LoadConfig(what)) {
    if (!LoadProblem().empty()) io.Err("vantrelle: " + LoadProblem() + "\n");
    if (!ConfigFound()) {
      std::string tried;
      for (const std::string& p : ConfigPathsTried()) tried += (tried.empty() ? "" : ", ") + p;
      // The adjacent literals are joined by the compiler before the + is applied, so both arms of
      // the conditional are strings built around the list of paths.
      io.Err(a.Bbs.empty() ? "vantrelle: no CONFIG.HS2 in the current directory or the directory HSBBS names\n"
                             "(looked for " + tried + ");\ngive the BBS home directory with --bbs DIR\n"
                           : "vantrelle: no CONFIG.HS2 in " + a.Bbs + " (looked for " + tried + ")\n");
    }
    return false;
  }
  // Check reports an incomplete last record and repair mends it: both open
  // such a file; the other commands refuse it as the screens do.
  AcceptIncompleteLastRecord(a.Command == "check" || a.Command == "repair");
  // Read-only: the alias file is opened only when it exists, so that nothing
  // is created; the screens and the writing commands create it when missing.
  bool ok = OpenUserFile(false);
  // The alias file is not tried when the user file failed. The error report below relies on that:
  // an open user file means that the alias file is the one to blame.
  if (ok && (access != BbsAccess::ReadOnly || PathExists(ResolveCaseBlind(DataDirPath() + "ALIAS.HS2")))) ok = OpenAliasFile();
  if (!ok) {
    const std::string problem = UserFileIsOpen() ? AliasFileProblem() : UserFileProblem();
    io.Err("vantrelle: " + problem + "\n");
    CloseBbsForBatch();
    return false;
  }
  // Warnings only, the command goes on. They are cleared afterwards so that the next command in
  // the same process does not print them again.
  for (const std::string& w : IncompleteRecordWarnings())
    io.Err("vantrelle: " + w + ".\n" + IncompleteRecordAdvice + ".\n");
  ClearIncompleteRecordWarnings();
  // A journal that cannot be opened is reported but does not make this function fail. A command
  // that must not run without one has to test JournalIsOpen itself.
  if (access != BbsAccess::ReadOnly) OpenJournalForBatch(io);
  // A command cut short waits for its roll-back to be answered on the
  // screens; what this command reads or changes may be half of it.
  const std::string journal = ResolveCaseBlind(DataDirPath() + "VANT.JNL");
  // When this process has the journal open, the journal code is asked directly. Otherwise, for a
  // read-only command or when another copy keeps it, the file is read by its path, provided it
  // exists.
  if (JournalIsOpen() ? JournalHoldsPendingRollBack() : PathExists(journal)) {
    const std::vector<JournalEntry> entries = ReadJournal(journal);
    // The pointer leads into entries, so the vector must stay alive and unchanged while e is used.
    if (const JournalEntry* e = LastInterrupted(entries)) {
      // The copy that keeps the journal has the entry of its own command open
      // while that runs (the screens', until the operator leaves an account):
      // beside it an open entry may be under way rather than cut short.
      const long keeper = JournalIsOpen() ? 0 : JournalKeeperOf(journal);
      const std::string head = "vantrelle: " + DescribeEntry(*e, 49) + " of " + e->When.substr(0, 16) + "\n";
      // Either way this is only a warning, and the function still returns true. A command that
      // must not work on half-finished changes has to check for itself.
      if (keeper != 0)
        io.Err(head + "is unfinished: " +
               (keeper > 0 ? "Vantrelle process " + std::to_string(keeper) : std::string("another copy of Vantrelle")) +
               " keeps VANT.JNL and may be running it;\nif not, start vantrelle without a command to answer\n");
      else
        io.Err(head + "was cut short and waits for its roll-back;\nstart vantrelle without a command to answer\n");
    }
  }
  return true;
}

void OpenJournalForBatch(BatchOutput& io) {
  // A command that writes keeps its journal entry beside the screens' own, so
  // that the screens' Z can undo it and a killed run can be rolled back.
  JournalOpen(ResolveCaseBlind(DataDirPath() + "VANT.JNL"));
  // Independent of the tests below: a file that was set aside is reported even when the new
  // journal then opens normally.
  if (!JournalSetAsidePath().empty())
    io.Err("vantrelle: VANT.JNL held no journal: kept as VANT.JNL.bad, a new one begun\n");
  // Here and in the branch after it the change goes unjournaled; this one comes first because it
  // can name who keeps the journal.
  if (JournalInUseElsewhere())
    io.Err("vantrelle: VANT.JNL is kept by " + JournalKeeperText() +
           ";\nthis change is not journaled and cannot be undone from that copy\n");
  else if (!JournalIsOpen())
    io.Err("vantrelle: VANT.JNL cannot be opened; this change is not journaled\n");
}

// Runs after every command, and a second time when OpenBbsForBatch has already closed up after a
// failure, so each call in it must bear being repeated or finding nothing open.
void CloseBbsForBatch() {
  // Undoes what check and repair switch on, so that a later command in the same process refuses an
  // incomplete file again.
  AcceptIncompleteLastRecord(false);
  JournalClose();
  CloseUserFile();
  CloseAliasFile();
  CloseConfigFiles();
}

namespace {

// Works in two passes, because options may stand before the command, as in "--all list". The first
// pass reads the options into a and collects the words; the second finds the command and its
// operands. Only then are options, format and operand count checked against its row, and only
// after that is anything opened.
int RunCommandLine(const std::vector<std::string>& args, BatchOutput& io) {
  BatchArgs a;
  bool help = false;
  // Holds the plain words and the names of the options seen, in order, but not the options'
  // values. In --rename=check the value is therefore not taken for a command.
  std::vector<std::string> words;
  // An option that takes a value is given once: a second one would quietly
  // win over the first, and a purge would choose by a date or level the
  // operator did not mean.
  std::vector<std::string> valued;
  // Also records the name, so it must be called exactly once for each option met. Switches without
  // a value do not use it, since repeating one changes nothing.
  const auto givenTwice = [&](const std::string& name) {
    if (std::find(valued.begin(), valued.end(), name) != valued.end()) return true;
    valued.push_back(name);
    return false;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // rfind with position 0 tests for a prefix only. A word with a single dash is an ordinary word
    // here.
    if (arg.rfind("--", 0) != 0) {
      words.push_back(arg);
      continue;
    }
    std::string name = arg, value;
    const size_t eq = arg.find('=');
    const bool hasValue = eq != std::string::npos;
    if (hasValue) {
      // Splits at the first equals sign, so --rename=A=B has the value A=B. The FIELD=VALUE words
      // of set do not begin with two dashes and never come this far.
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    if (name == "--help") {
      help = true;
    } else if (name == "--version") {
      if (!words.empty()) return UsageError(io, "--version takes no command");
      io.Out(BannerText() + "\n");
      return BatchOk;
    } else if (name == "--quiet" || name == "--all" || name == "--dry-run" || name == "--expired" ||
               name == "--filter" || name == "--delete") {
      // The conditional chain below yields the member itself, so one assignment sets the chosen
      // flag. --dry-run is its last, default arm: a new switch added to the test above without an
      // arm of its own would set DryRun.
      if (hasValue) return UsageError(io, name + " takes no value");
      (name == "--quiet"     ? a.Quiet
       : name == "--all"     ? a.All
       : name == "--expired" ? a.Expired
       : name == "--filter"  ? a.UseFilter
       : name == "--delete"  ? a.Delete
                             : a.DryRun) = true;
      words.push_back(name);
    } else if (name == "--last-call-before" || name == "--level-below" || name == "--rename") {
      if (!hasValue) {
        if (i + 1 >= args.size()) return UsageError(io, name + " needs a value");
        // Takes the next argument as the value and moves i onto it, so that the loop does not read
        // it again as a word or an option.
        value = args[++i];
      }
      if (givenTwice(name)) return UsageError(io, name + " is given twice");
      // An empty date (an unset shell variable) would leave the purge to its
      // other choices alone, deleting more than asked.
      if (name == "--last-call-before" && value.empty()) return UsageError(io, name + " needs a date");
      // The limit is 256, one above the highest level, because the comparison is "below": 256
      // covers level 255 too, while 0 selects nobody.
      if (name == "--level-below" && !ParseSmallNumber(value, 0, 256, a.LevelBelow))
        return UsageError(io, "no level \"" + value + "\" for --level-below (0..256)");
      if (name == "--last-call-before") a.LastCallBefore = value;
      if (name == "--rename") {
        // Kept apart from the text because the text may be empty: --rename "" still counts as
        // given when the choice of settle is checked.
        a.RenameGiven = true;
        a.Rename = value;
      }
      words.push_back(name);
    } else if (name == "--bbs" || name == "--sort" || name == "--view" || name == "--format" || name == "--preset") {
      if (!hasValue) {
        if (i + 1 >= args.size()) return UsageError(io, name + " needs a value");
        value = args[++i];
      }
      if (givenTwice(name)) return UsageError(io, name + " is given twice");
      if (name == "--bbs") {
        // Not added to the words, so the check against the command's options does not see it; this
        // is what lets every command take --bbs.
        a.Bbs = value;
        continue;
      }
      // Checked here, before the command is known, so a wrong value is reported even if the
      // command turns out not to take the option.
      if (name == "--sort" && !ParseSortOrder(value, a.Sort))
        return UsageError(io, "no sort order \"" + value + "\" (a Set Filter screen name, or 0..16)");
      if (name == "--view" && !ParseSmallNumber(value, 0, 5, a.View))
        return UsageError(io, "no view \"" + value + "\" (0..5)");
      // Only stored for now: which formats are valid depends on the command, which may still
      // follow.
      if (name == "--format") a.Format = value;
      if (name == "--preset") a.Preset = value;
      words.push_back(name);
    } else {
      return UsageError(io, "unknown option " + name);
    }
  }
  // The first word that is not an option is the command; the options seen
  // are checked against it.
  const CommandInfo* command = nullptr;
  std::vector<std::string> operands;
  for (const std::string& w : words) {
    if (w.rfind("--", 0) == 0) continue;
    if (command == nullptr) {
      command = FindCommand(w);
      if (command == nullptr) return UsageError(io, "unknown command \"" + w + "\"");
      a.Command = w;
    } else {
      operands.push_back(w);
    }
  }
  // Reached with no arguments at all, or with options only. Together with --help that is the
  // request for the general text, otherwise an error.
  if (command == nullptr) {
    if (help) {
      io.Out(Usage);
      return BatchOk;
    }
    return UsageError(io, "no command given");
  }
  // Comes before the checks of options and operands, so "settle --help" works without a record
  // number. No file has been opened yet.
  if (help) {
    io.Out(command->Help);
    return BatchOk;
  }
  // An option that the command does not know is refused, not ignored: "list --dry-run" ends here.
  for (const std::string& w : words)
    if (w.rfind("--", 0) == 0 && !Takes(*command, w))
      return UsageError(io, a.Command + " takes no option " + w);
  // Must follow the check above. A command without formats does not list --format and has been
  // refused there, so the message always has choices to name.
  if (!a.Format.empty() && !InList(command->Formats, a.Format))
    return UsageError(io, "no format \"" + a.Format + "\" (" + FormatChoices(command->Formats) + ")");
  // Copies up to the first blank: "csv json" gives "csv". For a command without formats the length
  // is 0 and Format stays empty.
  if (a.Format.empty()) a.Format.assign(command->Formats, std::strcspn(command->Formats, " "));
  if (command->MaxOperands == 0 && !operands.empty())
    return UsageError(io, a.Command + " takes no argument \"" + operands[0] + "\"");
  // The size is cast to int because MaxOperands may be -1, which would turn into a huge number in
  // an unsigned comparison. "set NAME" alone fails the first test, with 1 operand where 2 are
  // needed.
  if (int(operands.size()) < command->MinOperands ||
      (command->MaxOperands >= 0 && int(operands.size()) > command->MaxOperands))
    return UsageError(io, a.Command + " needs " + command->Needs);
  a.Operands = operands;
  // operands[0] exists, since the row of import demands exactly one operand.
  if (a.Command == "import") a.File = operands[0];
  // The two flags are equal when neither or both were given, so one comparison catches both
  // mistakes.
  if (a.Command == "settle" && a.Delete == a.RenameGiven)
    return UsageError(io, "settle needs either --delete or --rename NAME");

  StartStorageUnits();
  // The store's own reports (a refused lock, a failed read) go to standard
  // error, the command's results to standard output.
  SetReportSink(ErrSink, &io);
  const int code = command->Run(a, io);
  // Closes before the sink is removed, so that a report made while closing still reaches standard
  // error.
  CloseBbsForBatch();
  // io is the wrapper that lives on RunBatch's stack. The sink must not keep its address after the
  // return, or a later report would write through a dangling pointer.
  SetReportSink(nullptr, nullptr);
  return code;
}

}  // namespace

// Expects the arguments without the program's name. The wrapper lives for this one call, and
// everything the command prints through io passes it, as do the store's reports.
int RunBatch(const std::vector<std::string>& args, BatchOutput& io) {
  ShownOutput shown(io);
  return RunCommandLine(args, shown);
}
