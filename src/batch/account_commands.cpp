// show, set and validate: one account at a time, found by its name or its
// alias as the screens find it. A change takes the rules of the account pages
// (their ranges, the alias checks, the password typed in upper case and kept
// as its hash), is made on the account read afresh under the lock, writes
// only the fields named, and is one journal entry, so the screens' Z and the
// journal's roll-back know it.
#include <cstring>
#include <string>
#include <vector>

#include "account/account_messages.h"
#include "account/account_pages.h"
#include "account/account_write.h"
#include "app/app_config.h"
#include "app/presets.h"
#include "app/undo_command.h"
#include "batch/account_fields.h"
#include "batch/batch_internal.h"
#include "batch/csv.h"
#include "platform/cp437.h"
#include "store/attrib_text.h"
#include "store/config.h"
#include "store/dates.h"
#include "store/journal.h"
#include "store/record_file.h"
#include "store/text.h"
#include "store/user.h"

namespace {

// The password field of the pages reads at most 20 characters: every
// password it takes can be typed again to verify it.
constexpr size_t kPasswordLength = 20;

// ---- the rules of the account pages, field by field -------------------------

enum class Rule : uint8_t {
  Text,             // a text field of Width characters
  Number,           // Min..Max
  Choice,           // the alternatives of message Message, stored from 0
  InternalProtocol, // the alternatives of message Message, stored from 1
  DefaultProtocol,  // "None" or a protocol the configuration names
  Date,             // an ISO date or "" for none
  Attribs,          // attribute letters, ranges, ALL or NONE
  NetAddress,       // a text field, then made the address the BBS keeps
  Alias,            // a text field, then the alias checks
  Fixed,            // no page changes it: Why says so
};

struct FieldRule {
  const char* Field;
  Rule Kind;
  bool Upper = false;   // typed into an upper-case field
  int Width = 0;
  int64_t Min = 0, Max = 0;
  int Message = 0;
  const char* Why = "";
};

constexpr int64_t kLongMost = 2147483647;

const FieldRule Rules[] = {
    {"Name", Rule::Fixed, false, 0, 0, 0, 0, "is the key of the name tree, which no account page changes"},
    {"Alias", Rule::Alias, true, 25},
    {"FirstCall", Rule::Date},
    {"LastCall", Rule::Date},
    {"Calls", Rule::Number, false, 0, 0, kLongMost},
    {"Location", Rule::Text, false, 20},
    {"SystemType", Rule::Text, false, 15},
    {"Phone", Rule::Text, true, 12},
    {"PrefAttrib", Rule::Attribs, true, 26},
    {"SubboardPrompts", Rule::Choice, false, 0, 0, 0, 1164},
    {"MailPrompts", Rule::Choice, false, 0, 0, 0, 1164},
    {"NetAddress", Rule::NetAddress, true, 15},
    {"NetAddressSet", Rule::Fixed, false, 0, 0, 0, 0, "follows NetAddress (set that instead)"},
    {"InternalProtocol", Rule::InternalProtocol, false, 0, 0, 0, 214},
    {"DefaultSubboard", Rule::Text, true, 8},
    {"DefaultProtocol", Rule::DefaultProtocol},
    {"MailLogging", Rule::Choice, false, 0, 0, 0, 593},
    {"ScreenLength", Rule::Number, false, 0, 0, 24},
    {"HelpLevel", Rule::Choice, false, 0, 0, 0, 582},
    {"AnsiMode", Rule::Choice, false, 0, 0, 0, 584},
    {"SecurityAttrib", Rule::Attribs, true, 25},
    {"AccessLevel", Rule::Number, false, 0, 0, 255},
    {"FileLevel", Rule::Number, false, 0, 0, 255},
    {"Ratio", Rule::Number, false, 0, 0, 255},
    {"DailyLimit", Rule::Number, false, 0, 5, 1440},
    {"SessionLimit", Rule::Number, false, 0, 5, 1440},
    {"Expiration", Rule::Date},
    {"TimeLeft", Rule::Number, false, 0, 0, 1440},
    {"Uploads", Rule::Number, false, 0, 0, kLongMost},
    {"RipMenus", Rule::Choice, false, 0, 0, 0, 1173},
    {"Downloads", Rule::Number, false, 0, 0, kLongMost},
    {"FileListFormat", Rule::Choice, false, 0, 0, 0, 597},
    {"MsgPause", Rule::Choice, false, 0, 0, 0, 684},
    {"QwkProtocol", Rule::Choice, false, 0, 0, 0, 637},
    {"PacketNumber", Rule::Number, false, 0, 0, 99},
    {"QwkNumbering", Rule::Choice, false, 0, 0, 0, 621},
    {"QwkIndexes", Rule::Choice, false, 0, 0, 0, 1173},
    {"QwkOwnMessages", Rule::Choice, false, 0, 0, 0, 1173},
    {"QwkMarkNew", Rule::Choice, false, 0, 0, 0, 1173},
    {"QwkNewFiles", Rule::Choice, false, 0, 0, 0, 1173},
    {"RipFont", Rule::Choice, false, 0, 0, 0, 1174},
    {"Language", Rule::Text, true, 8},
};

const FieldRule FixedRule{"", Rule::Fixed, false, 0, 0, 0, 0, "is changed by no account page"};

const FieldRule& RuleOf(const AccountField& f) {
  for (const FieldRule& r : Rules)
    if (std::strcmp(r.Field, f.Name) == 0) return r;
  return FixedRule;
}

std::vector<std::string> SplitAlternatives(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  for (;;) {
    const size_t slash = text.find('/', at);
    out.push_back(text.substr(at, slash - at));
    if (slash == std::string::npos) return out;
    at = slash + 1;
  }
}

// "0 Expert, 1 Intermediate, 2 Novice".
std::string ChoiceList(const std::vector<std::string>& names, const std::vector<int>& numbers) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) out += (i == 0 ? "" : ", ") + std::to_string(numbers[i]) + " " + names[i];
  return out;
}

// The number a choice value stands for: one of `numbers`, given as itself or
// by its alternative's name (case-blind). False when it is neither.
bool PickChoice(std::string_view value, const std::vector<std::string>& names, const std::vector<int>& numbers,
                int& stored) {
  int64_t n = 0;
  if (ParseNumber(value, n)) {
    for (int k : numbers)
      if (k == n) {
        stored = k;
        return true;
      }
    return false;
  }
  for (size_t i = 0; i < names.size(); ++i)
    if (SameCaseBlind(names[i], value)) {
      stored = numbers[i];
      return true;
    }
  return false;
}

// Typed text as a field of the pages holds it: code page 437, no control
// characters (a form cannot take them), upper case where the field forces
// it. "" or why not.
std::string PageText(std::string_view value, const FieldRule& rule, std::string& bytes) {
  if (!Utf8TextToCp437(value, bytes)) return "holds a character the BBS cannot store";
  for (unsigned char c : bytes)
    if (c < 0x20 || c == 0x7F) return "holds a control character";
  if (rule.Upper) UpperCase(bytes);
  if (rule.Width > 0 && bytes.size() > size_t(rule.Width))
    return "is longer than " + std::to_string(rule.Width) + " characters";
  return "";
}

// Writes a string field's length and characters; the bytes past the new
// length stay the record's own, as the pages leave them.
void StoreText(UserRecord& rec, const AccountField& f, const std::string& bytes) {
  uint8_t* p = reinterpret_cast<uint8_t*>(&rec) + f.Offset;
  p[0] = uint8_t(bytes.size());
  std::memcpy(p + 1, bytes.data(), bytes.size());
}

std::string AttribProblem(const std::string& text) {
  if (text == "ALL" || text == "NONE") return "";
  for (char c : text)
    if (!((c >= 'A' && c <= 'X') || c == '-'))
      return "holds \"" + Cp437TextToUtf8(std::string(1, c)) +
             "\": an attribute set is letters A..X, ranges such as C-F, ALL or NONE";
  return "";
}

// One FIELD=VALUE of the command line.
struct Edit {
  const AccountField* Field = nullptr;   // nullptr: the password
  const FieldRule* Rule = nullptr;
  std::string Name;                      // as the field is called
  std::string Value;
};

const char* const AliasIllegal = "is no alias: an alias begins with a letter or a digit and holds no \"@\" or \"/\"";
const char* const AliasInUse = "is already used as a name or an alias";
const char* const AliasTakenMeanwhile = "was taken as a name or an alias by a node meanwhile";

// The alias an edit asks for, checked as the Info page checks it before the
// lock: "" or why not.
std::string CleanNewAlias(const Edit& e, const UserRecord& account, std::string& alias) {
  std::string why = PageText(e.Value, *e.Rule, alias);
  if (!why.empty()) return why;
  if (!CleanAlias(alias)) return AliasIllegal;
  if (alias == account.Alias.View()) return "";
  if (!IsFreeAlias(alias)) return AliasInUse;
  return "";
}

// Stores one edit into rec by the rules of its page: "" or why it is refused
// (rec then unchanged). The alias goes into pendingAlias for the change under
// both locks; rec's Alias is set too, for the picture of the change.
std::string ApplyEdit(UserRecord& rec, const Edit& e, bool timeLeftNamed, std::string* pendingAlias) {
  if (e.Field == nullptr) {
    std::string password;
    const FieldRule rule{"Password", Rule::Text, true, int(kPasswordLength)};
    const std::string why = PageText(e.Value, rule, password);
    if (!why.empty()) return why;
    // An empty password leaves the account without one, as clearing the
    // field on the Info page does.
    HashPassword(password, rec.PasswordHash);
    return "";
  }
  const AccountField& f = *e.Field;
  const FieldRule& r = *e.Rule;
  switch (r.Kind) {
    case Rule::Fixed: return std::string(r.Why);
    case Rule::Text:
    case Rule::NetAddress: {
      std::string bytes;
      const std::string why = PageText(e.Value, r, bytes);
      if (!why.empty()) return why;
      StoreText(rec, f, bytes);
      if (r.Kind == Rule::NetAddress) NormaliseNetAddress(rec, UserHeader().DefaultZone);
      return "";
    }
    case Rule::Alias: {
      std::string alias;
      const std::string why = CleanNewAlias(e, rec, alias);
      if (!why.empty()) return why;
      if (pendingAlias != nullptr) *pendingAlias = alias;
      rec.Alias.Set(alias);
      return "";
    }
    case Rule::Number: {
      int64_t v = 0;
      if (!ParseNumber(e.Value, v)) return "is not a whole number";
      if (v < r.Min || v > r.Max) return "is outside " + std::to_string(r.Min) + ".." + std::to_string(r.Max);
      const int16_t oldLimit = rec.DailyLimit;
      SetFieldText(rec, f, std::to_string(v));
      // A new daily limit moves the time left by as much, unless the time
      // left is set too, as on the Access page.
      if (f.Offset == offsetof(UserRecord, DailyLimit) && !timeLeftNamed && rec.DailyLimit != oldLimit)
        rec.TimeLeft = TimeLeftAfterLimitChange(oldLimit, rec.DailyLimit, rec.TimeLeft);
      return "";
    }
    case Rule::Choice:
    case Rule::InternalProtocol:
    case Rule::DefaultProtocol: {
      std::vector<std::string> names;
      std::vector<int> numbers;
      if (r.Kind == Rule::DefaultProtocol) {
        const ProtocolChoices c = BuildProtocolChoices(TheConfig());
        names = SplitAlternatives(c.Alternatives);
        for (int i = 0; i < c.Count; ++i) numbers.push_back(c.Numbers[i]);
      } else {
        names = SplitAlternatives(AccountMessage(r.Message));
        // The BBS numbers its internal protocols from 1.
        for (size_t i = 0; i < names.size(); ++i) numbers.push_back(int(i) + (r.Kind == Rule::InternalProtocol));
      }
      int stored = 0;
      if (!PickChoice(e.Value, names, numbers, stored)) {
        const char* what = r.Kind == Rule::DefaultProtocol ? "names no protocol of the configuration: "
                                                           : "is not one of ";
        return what + ChoiceList(names, numbers);
      }
      reinterpret_cast<uint8_t*>(&rec)[f.Offset] = uint8_t(stored);
      return "";
    }
    case Rule::Date: {
      const std::string why = DateProblem(e.Value);
      if (!why.empty()) return why;
      SetFieldText(rec, f, e.Value);
      return "";
    }
    case Rule::Attribs: {
      std::string bytes;
      std::string why = PageText(e.Value, r, bytes);
      if (why.empty()) why = AttribProblem(bytes);
      if (!why.empty()) return why;
      AttribBitsToBytes(TextToAttribBits(bytes, AllAttributes), reinterpret_cast<uint8_t*>(&rec) + f.Offset);
      return "";
    }
  }
  return "";
}

// ---- pictures ---------------------------------------------------------------

std::string Shown(const UserRecord& rec, const AccountField& f) {
  const std::string value = FieldText(rec, f);
  const bool number = f.Type == FieldType::Byte || f.Type == FieldType::Integer || f.Type == FieldType::LongInt;
  return number ? value : JsonString(value);
}

// "  Field: before -> after" for each field that differs; the password only
// as changed or not. The number of lines.
int ChangeLines(const UserRecord& before, const UserRecord& after, std::string& out) {
  int n = 0;
  for (size_t i = 0; i < AccountFieldCount; ++i) {
    const AccountField& f = AccountFields[i];
    const std::string was = Shown(before, f), now = Shown(after, f);
    if (was == now) continue;
    out += "  " + std::string(f.Name) + ": " + was + " -> " + now + "\n";
    ++n;
  }
  if (std::memcmp(before.PasswordHash, after.PasswordHash, sizeof before.PasswordHash) != 0) {
    const bool blank = after.PasswordHash[0] == 0 && after.PasswordHash[1] == 0 && after.PasswordHash[2] == 0;
    out += blank ? "  Password: changed to none (the account can be entered without one)\n"
                 : "  Password: changed (only its hash is kept)\n";
    ++n;
  }
  return n;
}

std::string NameOf(const UserLookup& found) { return Cp437TextToUtf8(found.User.Name.View()); }

void TellLockRefused(BatchOutput& io) {
  io.Err("vantrelle: " + LockedFileOfReport() + " is locked by another program; nothing was changed\n");
  SetLastIOError(0);
}

void TellJournalFailed(BatchOutput& io) {
  if (JournalFailed()) io.Err("vantrelle: VANT.JNL could not be written; this change cannot be undone\n");
}

// ---- set ---------------------------------------------------------------------

struct SetWork {
  const std::vector<Edit>* Edits = nullptr;
  bool TimeLeftNamed = false;
  bool AliasNamed = false;
  UserRecord Before{};
  std::string Refusal;          // why the change under the lock was not made
};

bool ApplySet(UserRecord& fresh, void* context) {
  SetWork& w = *static_cast<SetWork*>(context);
  w.Before = fresh;
  std::string alias;
  bool aliasPending = false;
  for (const Edit& e : *w.Edits) {
    std::string* pending = e.Rule != nullptr && e.Rule->Kind == Rule::Alias ? &alias : nullptr;
    const std::string why = ApplyEdit(fresh, e, w.TimeLeftNamed, pending);
    if (!why.empty()) {
      // Checked before the lock; only the alias can have been taken since.
      w.Refusal = e.Name + " " + JsonString(e.Value) + " " + (why == AliasInUse ? AliasTakenMeanwhile : why);
      return false;
    }
    if (pending != nullptr) aliasPending = alias != w.Before.Alias.View();
  }
  if (aliasPending) {
    fresh.Alias = w.Before.Alias;   // the alias change below sets it with the alias file
    std::string damage;
    switch (ChangeAccountAlias(fresh, alias, damage)) {
      case AliasChange::Changed: break;
      case AliasChange::Taken: w.Refusal = "Alias " + JsonString(Cp437TextToUtf8(alias)) + " " + AliasTakenMeanwhile; return false;
      case AliasChange::IndexDamaged: w.Refusal = "Alias: " + damage + "; vantrelle repair mends it"; return false;
    }
  }
  return std::memcmp(&w.Before, &fresh, sizeof fresh) != 0;
}

// FIELD=VALUE words into edits; false after saying what is wrong.
bool ReadEdits(const std::vector<std::string>& words, std::vector<Edit>& edits, BatchOutput& io) {
  for (const std::string& w : words) {
    const size_t eq = w.find('=');
    if (eq == std::string::npos || eq == 0) {
      io.Err("vantrelle: set: \"" + w + "\" is not FIELD=VALUE\n");
      return false;
    }
    Edit e;
    const std::string name = w.substr(0, eq);
    e.Value = w.substr(eq + 1);
    if (SameCaseBlind(name, "Password")) {
      e.Name = "Password";
    } else {
      e.Field = FindAccountField(name);
      if (e.Field == nullptr) {
        io.Err("vantrelle: set: no field \"" + name + "\" (export's columns, and Password)\n");
        return false;
      }
      e.Rule = &RuleOf(*e.Field);
      e.Name = e.Field->Name;
    }
    for (const Edit& earlier : edits)
      if (earlier.Name == e.Name) {
        io.Err("vantrelle: set: " + e.Name + " is named twice\n");
        return false;
      }
    edits.push_back(e);
  }
  return true;
}

// ---- validate ---------------------------------------------------------------

// A preset by its letter on the pick list (A = 1) or its number.
int PresetNumber(const std::string& text) {
  if (text.size() == 1 && ((text[0] >= 'A' && text[0] <= 'Y') || (text[0] >= 'a' && text[0] <= 'y')))
    return (text[0] & ~0x20) - 'A' + 1;
  int64_t n = 0;
  return ParseNumber(text, n) && n >= 1 && n <= 25 ? int(n) : 0;
}

std::string PresetTitle(int k) {
  const PresetView p = AppPreset(k);
  return std::string("preset ") + char(64 + k) + " (" + (p.Name.empty() ? "<unassigned>" : Cp437TextToUtf8(p.Name)) +
         ")";
}

}  // namespace

bool FindNamedAccount(const std::string& typed, UserLookup& found, std::string& problem) {
  std::memset(&found, 0, sizeof found);
  found.How = NotFound;
  std::string key;
  if (!Utf8TextToCp437(typed, key)) {
    problem = "no account is named \"" + typed + "\": it holds a character the BBS cannot store";
    return false;
  }
  // As the screens' upper-case name fields hold a typed name.
  Trim(key);
  UpperCase(key);
  if (!key.empty()) FindUser(key, FindByNameThenAlias, found);
  if (found.UserRecNo != 0) return true;
  const std::string shown = Cp437TextToUtf8(key);
  problem = found.How == FoundAlias ? "the alias " + shown + " names no account (" + Cp437TextToUtf8(found.AliasRec.Name.View()) + ")"
                                    : "no account has the name or alias " + shown;
  return false;
}

int ShowCommand(const BatchArgs& a, BatchOutput& io) {
  if (!OpenBbsForBatch(a, BbsAccess::ReadOnly, io)) return BatchFailed;
  UserLookup found;
  std::string problem;
  if (!FindNamedAccount(a.Operands[0], found, problem)) {
    io.Err("vantrelle: " + problem + "\n");
    return BatchProblems;
  }
  if (a.Format == "json") {
    io.Out(AccountJson(found.User) + "\n");
    return BatchOk;
  }
  std::string out;
  for (size_t i = 0; i < AccountFieldCount; ++i)
    out += std::string(AccountFields[i].Name) + ": " + FieldText(found.User, AccountFields[i]) + "\n";
  io.Out(out);
  return BatchOk;
}

int SetCommand(const BatchArgs& a, BatchOutput& io) {
  std::vector<Edit> edits;
  if (!ReadEdits({a.Operands.begin() + 1, a.Operands.end()}, edits, io)) return BatchFailed;
  SetWork w;
  w.Edits = &edits;
  for (const Edit& e : edits) {
    w.TimeLeftNamed = w.TimeLeftNamed || e.Name == "TimeLeft";
    w.AliasNamed = w.AliasNamed || e.Name == "Alias";
  }
  // Opened as for reading: a refused value leaves every file as it was, the
  // journal included, which is opened only once the change is to be written.
  if (!OpenBbsForBatch(a, BbsAccess::ReadOnly, io)) return BatchFailed;
  UserLookup found;
  std::string problem;
  if (!FindNamedAccount(a.Operands[0], found, problem)) {
    io.Err("vantrelle: " + problem + "\n");
    return BatchProblems;
  }
  // Every value is checked before anything is written: one refused value
  // and nothing changes.
  UserRecord after = found.User;
  std::string refusals;
  for (const Edit& e : edits) {
    const std::string why = ApplyEdit(after, e, w.TimeLeftNamed, nullptr);
    if (!why.empty()) refusals += "vantrelle: " + NameOf(found) + ": " + e.Name + " " + JsonString(e.Value) + " " + why + "\n";
  }
  if (!refusals.empty()) {
    io.Err(refusals + "vantrelle: nothing was changed\n");
    return BatchProblems;
  }
  std::string lines;
  if (a.DryRun) {
    const int n = ChangeLines(found.User, after, lines);
    io.Out(NameOf(found) + "\n" + lines +
           (n == 0 ? "the account already holds these values; nothing was written\n"
                   : std::to_string(n) + " field(s) would change; nothing was written\n"));
    return BatchOk;
  }
  if (w.AliasNamed && !AliasFileIsOpen() && !OpenAliasFile()) {
    io.Err("vantrelle: " + AliasFileProblem() + "\n");
    return BatchFailed;
  }
  // The alias tree is searched and changed: a damaged one is found first.
  if (w.AliasNamed && !CheckIndexes()) {
    TellLockRefused(io);
    return BatchFailed;
  }
  OpenJournalForBatch(io);
  UserRecord written;
  WriteBack result;
  {
    const JournaledCommand journal("Set");
    result = WriteFreshAccount(found.UserRecNo, found.User.Name.View(), w.AliasNamed, ApplySet, &w, &written);
  }
  switch (result) {
    case WriteBack::LockRefused: TellLockRefused(io); return BatchFailed;
    case WriteBack::AccountGone:
      io.Err("vantrelle: " + NameOf(found) + ": a node deleted or replaced the account meanwhile; nothing was changed\n");
      return BatchProblems;
    case WriteBack::Declined:
      if (!w.Refusal.empty()) {
        io.Err("vantrelle: " + NameOf(found) + ": " + w.Refusal + "\nvantrelle: nothing was changed\n");
        return BatchProblems;
      }
      io.Out(NameOf(found) + "\nthe account already holds these values; nothing was written\n");
      return BatchOk;
    case WriteBack::Written: break;
  }
  const int n = ChangeLines(w.Before, written, lines);
  io.Out(NameOf(found) + "\n" + lines + std::to_string(n) + " field(s) changed\n");
  TellJournalFailed(io);
  return BatchOk;
}

int ValidateCommand(const BatchArgs& a, BatchOutput& io) {
  if (a.Preset.empty()) {
    io.Err("vantrelle: validate needs --preset K (a preset's letter or number)\n");
    return BatchFailed;
  }
  if (!OpenBbsForBatch(a, BbsAccess::ReadOnly, io)) return BatchFailed;
  const int preset = PresetNumber(a.Preset);
  const int highest = HighestAssignedPreset();
  if (highest == 0) {
    io.Err("vantrelle: the BBS configuration has no validation presets to choose from\n");
    return BatchProblems;
  }
  if (preset < 1 || preset > highest) {
    io.Err("vantrelle: no preset \"" + a.Preset + "\" (A.." + std::string(1, char(64 + highest)) + ", or 1.." +
           std::to_string(highest) + ")\n");
    return BatchProblems;
  }
  // Every name is found before anything is written: a name that finds no
  // account and nothing changes.
  std::vector<UserLookup> accounts;
  std::string refusals;
  for (size_t i = 0; i < a.Operands.size(); ++i) {
    UserLookup found;
    std::string problem;
    if (!FindNamedAccount(a.Operands[i], found, problem)) {
      refusals += "vantrelle: " + problem + "\n";
      continue;
    }
    bool twice = false;
    for (const UserLookup& earlier : accounts) twice = twice || earlier.UserRecNo == found.UserRecNo;
    if (!twice) accounts.push_back(found);
  }
  if (!refusals.empty()) {
    io.Err(refusals + "vantrelle: nothing was changed\n");
    return BatchProblems;
  }
  std::string out;
  int validated = 0, gone = 0;
  if (a.DryRun) {
    for (const UserLookup& found : accounts) {
      UserRecord after = found.User;
      ApplyPreset(after, preset);
      out += NameOf(found) + ": " + PresetTitle(preset) + "\n";
      if (ChangeLines(found.User, after, out) > 0) ++validated;
      else out += "  already so; nothing to write\n";
    }
    io.Out(out + std::to_string(validated) + " account(s) would change; nothing was written\n");
    return BatchOk;
  }
  OpenJournalForBatch(io);
  {
    // One lock for the whole pass, as mass validation holds it, and one
    // journal entry.
    const JournaledCommand journal("Validate");
    if (!LockUserFile(0)) {
      TellLockRefused(io);
      return BatchFailed;
    }
    for (const UserLookup& found : accounts) {
      UserRecord fresh;
      ReadUser(fresh, found.UserRecNo);
      out += NameOf(found) + ": " + PresetTitle(preset) + "\n";
      if (fresh.Status != 0 || fresh.Name.View() != found.User.Name.View()) {
        out += "  a node deleted or replaced the account meanwhile; it was left alone\n";
        ++gone;
        continue;
      }
      UserRecord after = fresh;
      ApplyPreset(after, preset);
      if (ChangeLines(fresh, after, out) == 0) {
        out += "  already so; nothing to write\n";
        continue;
      }
      WriteUser(after, found.UserRecNo);
      ++validated;
    }
    UnlockUserFile(0);
  }
  io.Out(out + std::to_string(validated) + " account(s) validated\n");
  TellJournalFailed(io);
  return gone == 0 ? BatchOk : BatchProblems;
}
