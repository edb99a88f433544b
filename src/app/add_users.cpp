#include "app/add_users.h"

#include <cstring>
#include <string>

#include "app/app_config.h"
#include "app/commands.h"
#include "store/attrib_text.h"
#include "app/help_pages.h"
#include "app/presets.h"
#include "app/record_cache.h"
#include "console/input.h"
#include "console/line_editor.h"
#include "console/output.h"
#include "store/config.h"
#include "store/journal.h"
#include "store/text.h"
#include "widgets/form.h"
#include "widgets/lock_notice.h"
#include "widgets/prompts.h"

namespace {

constexpr const char* NameRefused = "The name you entered is already on file or contains illegal characters.";
constexpr const char* AliasRefused = "The alias you selected is already on file or contains illegal characters.";
constexpr const char* NoPassword = "You must enter a non-blank password.";
constexpr const char* AliasNotAdded = "The alias could not be added, so the account was not created.";
constexpr int PasswordLength = 20;

// The configuration's new-user preference defaults in aligned copies, as the
// nested form edits them.
struct PrefDefaults {
  uint8_t HelpLevel;
  uint8_t AnsiMode;
  uint8_t ScreenLength;
  uint8_t FileListFormat;
  uint8_t MsgPause;
  uint8_t SubboardPrompts;
  uint8_t MailPrompts;
  uint8_t ProtocolIndex;  // the stored protocol - 1
  uint8_t RipFont;
  PString<26> AttribText;
};

PrefDefaults LoadPrefDefaults() {
  const SystemConfig& c = TheConfig();
  PrefDefaults p{};
  p.HelpLevel = c.NewUserHelpLevel;
  p.AnsiMode = c.NewUserAnsiMode;
  p.ScreenLength = c.NewUserScreenLength;
  p.FileListFormat = c.NewUserFileListFormat;
  p.MsgPause = c.NewUserMsgPause;
  p.SubboardPrompts = c.NewUserSubboardPrompts;
  p.MailPrompts = c.NewUserMailPrompts;
  p.ProtocolIndex = c.NewUserInternalProtocol > 0 ? uint8_t(c.NewUserInternalProtocol - 1) : 0;
  p.RipFont = c.NewUserRipFont;
  p.AttribText.SetClean(AttribBitsToText(AttribBitsFromBytes(c.NewUserPrefAttrib.Bits)));
  return p;
}

void UpdateByte(size_t offset, uint8_t before, uint8_t after) {
  if (before != after) UpdateConfigBytes(offset, &after, 1);
}

// Writes back the defaults the operator changed, each into its own bytes of
// a fresh copy of CONFIG.HS2: a default the BBS changed meanwhile and the
// operator left alone is not put back. A protocol or attribute text left as
// it was keeps its stored bytes, whatever they are.
void StorePrefDefaults(const PrefDefaults& was, const PrefDefaults& now) {
  UpdateByte(offsetof(SystemConfig, NewUserHelpLevel), was.HelpLevel, now.HelpLevel);
  UpdateByte(offsetof(SystemConfig, NewUserAnsiMode), was.AnsiMode, now.AnsiMode);
  UpdateByte(offsetof(SystemConfig, NewUserScreenLength), was.ScreenLength, now.ScreenLength);
  UpdateByte(offsetof(SystemConfig, NewUserFileListFormat), was.FileListFormat, now.FileListFormat);
  UpdateByte(offsetof(SystemConfig, NewUserMsgPause), was.MsgPause, now.MsgPause);
  UpdateByte(offsetof(SystemConfig, NewUserSubboardPrompts), was.SubboardPrompts, now.SubboardPrompts);
  UpdateByte(offsetof(SystemConfig, NewUserMailPrompts), was.MailPrompts, now.MailPrompts);
  if (now.ProtocolIndex != was.ProtocolIndex) {
    const uint8_t stored = uint8_t(now.ProtocolIndex + 1);
    UpdateConfigBytes(offsetof(SystemConfig, NewUserInternalProtocol), &stored, 1);
  }
  UpdateByte(offsetof(SystemConfig, NewUserRipFont), was.RipFont, now.RipFont);
  if (now.AttribText.View() != was.AttribText.View()) {
    AttribSet set;
    AttribBitsToBytes(TextToAttribBits(now.AttribText.View(), AllAttributes), set.Bits);
    UpdateConfigBytes(offsetof(SystemConfig, NewUserPrefAttrib), set.Bits, sizeof set.Bits);
  }
}

// What the form edits of the new record: work copies, so that the record's
// strings are stored clean (zero past their length) whatever was typed
// before a registration was entered again.
struct NewUserEntries {
  PString<25> Name;
  PString<25> Alias;
  PString<20> Location;
  PString<15> SystemType;
  PString<12> Phone;
  PString<20> Password;
};

// Runs the seven-field form on rec, and the nested form on the
// configuration's new-user defaults, which are written back at once.
void RunNewUserForm(UserRecord& rec) {
  static const FieldDescriptor prefFields[10] = {
      ChoiceField("Help Level", "Expert/Intermediate/Novice"),
      ChoiceField("ANSI Compatibility", "Generic/ProComm/Full"),
      NumberField("Screen Length", FieldByte, 0, 24),
      ChoiceField("File List Format", "Prompt/Short/Long"),
      ChoiceField("Pause Between Messages", "Prompt/Yes/No"),
      ChoiceField("Subboard Disposition Prompts", "On/Off"),
      ChoiceField("Mail Disposition Prompts", "On/Off"),
      ChoiceField("Internal Protocol", "Xmodem/Xmodem CRC/Xmodem 1K/Zmodem"),
      TextField("Preference Attributes", 26, true),
      ChoiceField("RIP Text Font", "Normal/Large"),
  };
  static const FieldDescriptor userFields[7] = {
      TextField("Name", 25, true),
      TextField("Alias Name (Handle)", 25, true),
      TextField("Location (City,State)", 20, false),
      TextField("System Type", 15, false),
      TextField("Phone No.", 12, true),
      HiddenField("Password", PasswordLength, true),
      SubFormField("Preference Defaults"),
  };
  const PrefDefaults loaded = LoadPrefDefaults();
  PrefDefaults p = loaded;
  const FieldBinding prefBindings[10] = {
      Bind(p.HelpLevel),  Bind(p.AnsiMode),    Bind(p.ScreenLength),  Bind(p.FileListFormat),
      Bind(p.MsgPause),   Bind(p.SubboardPrompts), Bind(p.MailPrompts), Bind(p.ProtocolIndex),
      Bind(p.AttribText), Bind(p.RipFont),
  };
  FormField prefForm[FormSlots];
  FormInit(prefForm, prefFields, 10);
  FormLoad(prefForm, prefBindings, 10);

  NewUserEntries e{};
  e.Name.SetClean(rec.Name.View());
  e.Alias.SetClean(rec.Alias.View());
  e.Location.SetClean(rec.Location.View());
  e.SystemType.SetClean(rec.SystemType.View());
  e.Phone.SetClean(rec.Phone.View());
  const FieldBinding userBindings[7] = {
      Bind(e.Name),  Bind(e.Alias),    Bind(e.Location),      Bind(e.SystemType),
      Bind(e.Phone), Bind(e.Password), BindSubForm(prefForm),
  };
  FormField userForm[FormSlots];
  FormInit(userForm, userFields, 7);
  FormLoad(userForm, userBindings, 7);
  FormEdit(userForm);
  FormStore(userForm, userBindings, 7);

  if (!e.Password.Empty()) HashPassword(e.Password.View(), rec.PasswordHash);
  rec.Phone.SetClean(e.Phone.View());
  rec.SystemType.SetClean(e.SystemType.View());
  rec.Location.SetClean(e.Location.View());
  rec.Alias.SetClean(e.Alias.View());
  rec.Name.SetClean(e.Name.View());

  FormStore(prefForm, prefBindings, 10);
  StorePrefDefaults(loaded, p);
}

void DrawHeading() {
  ClearScreen(25);
  NewLine();
  PutCentred(SystemName() + " BBS New User Registration");
  NewLine();
  PutString("Please enter new user registration information below.");
  NewLine();
  NewLine();
  FlushKeys();
}

std::string Trimmed(std::string_view text) {
  std::string s(text);
  Trim(s);
  return s;
}

// The name and alias tests, on the trimmed texts (stored back trimmed), and
// the password: false after the message that says why.
bool EntriesAccepted(UserRecord& rec) {
  rec.Name.SetClean(Trimmed(rec.Name.View()));
  if (!NameCanBeRegistered(rec.Name.View())) {
    PutLine(NameRefused);
    return false;
  }
  if (!rec.Alias.Empty()) {
    rec.Alias.SetClean(Trimmed(rec.Alias.View()));
    // An alias equal to the account's own name would make the name both.
    if (!NameCanBeRegistered(rec.Alias.View()) || rec.Alias.View() == rec.Name.View()) {
      PutLine(AliasRefused);
      return false;
    }
  }
  if (rec.PasswordHash[0] + rec.PasswordHash[1] + rec.PasswordHash[2] == 0) {
    PutLine(NoPassword);
    return false;
  }
  return true;
}

// The password typed again until it matches; false when given up with an
// empty line.
bool PasswordVerified(const UserRecord& rec) {
  PutString("Please Retype your Password for Verification:");
  for (;;) {
    PutString(">");
    std::string typed;
    MaskedInput(typed, PasswordLength, true);
    NewLine();
    if (typed.empty()) return false;
    uint8_t hash[3];
    HashPassword(typed, hash);
    if (std::memcmp(hash, rec.PasswordHash, sizeof hash) == 0) return true;
    NewLine();
    PutString("Verification error -- please try again (ENTER to Quit):");
  }
}

enum class Registration {
  Added,
  Refused,  // not added, for a reason shown: the registration may be entered again
  GivenUp,
  Failed,   // the user file cannot take the account: adding ends
};

// Completes the entered record and adds it with its alias. The name and
// alias are checked once more under the locks: a node may have taken either
// since the form was left.
Registration AddCompleted(const UserRecord& entered) {
  UserRecord rec = entered;
  CompleteNewAccount(rec);
  int32_t recNo = 0;
  const AddAccountResult added = AddAccount(rec, recNo);
  if (JournalStopped()) {
    // The journal could not take the account, so it was not written: the
    // registrations end here, and the end of the command says why.
    return Registration::Failed;
  }
  switch (added) {
    case AddAccountResult::Added:
      RecordCacheInvalidate(UserCache(), uint16_t(recNo));
      return Registration::Added;
    case AddAccountResult::NameTaken:
      PutLine(NameRefused);
      return Registration::Refused;
    case AddAccountResult::AliasTaken:
      PutLine(AliasRefused);
      return Registration::Refused;
    case AddAccountResult::LockRefused:
      ShowLockRefused("the account was not added");
      return Registration::Refused;
    case AddAccountResult::AliasNotAdded:
      PutLine(AliasNotAdded);
      return Registration::Refused;
    case AddAccountResult::IndexDamaged:
      ShowIndexRefusal("the account was not added");
      return Registration::Failed;
    case AddAccountResult::NoRoom:
      break;
  }
  // Shown until a key: the command then ends and the list comes back.
  PutString("Error creating account!");
  WaitForEnter(false, true);
  return Registration::Failed;
}

// One account: the form again until it is added, given up, or cannot be
// added.
Registration RegisterOne() {
  UserRecord rec;
  std::memset(&rec, 0, sizeof rec);
  for (;;) {
    DrawHeading();
    RunNewUserForm(rec);
    if (EntriesAccepted(rec) && PasswordVerified(rec)) {
      const Registration r = AddCompleted(rec);
      if (r != Registration::Refused) return r;
    }
    NewLine();
    PutString("Do you want to re-enter this registration information? ");
    char answer = 'Y';
    AskYesNo(answer);
    NewLine();
    if (answer == 'N') return Registration::GivenUp;
  }
}

}  // namespace

bool NameCanBeRegistered(std::string_view text) {
  if (text.empty()) return false;
  const char first = text[0];
  if (!((first >= '0' && first <= '9') || (first >= 'A' && first <= 'Z'))) return false;
  if (text.find_first_of("@/") != std::string_view::npos) return false;
  UserLookup found;
  FindUser(text, FindByNameThenAlias, found);
  // A name that records left out of the tree share is on file too.
  return found.How == NotFound && !NameHeldOutsideTree(text);
}

void CompleteNewAccount(UserRecord& rec) {
  const SystemConfig& c = TheConfig();
  rec.NameChecksum = ComputeNameChecksum(rec.Name.View());
  ApplyPreset(rec, 1);
  rec.HelpLevel = c.NewUserHelpLevel;
  rec.AnsiMode = c.NewUserAnsiMode;
  rec.ScreenLength = c.NewUserScreenLength;
  rec.FileListFormat = c.NewUserFileListFormat;
  rec.MsgPause = c.NewUserMsgPause;
  rec.SubboardPrompts = c.NewUserSubboardPrompts;
  rec.MailPrompts = c.NewUserMailPrompts;
  rec.InternalProtocol = c.NewUserInternalProtocol;
  rec.PrefAttrib = c.NewUserPrefAttrib;
  rec.RipFont = c.NewUserRipFont;
}

bool AddUsers() {
  const HelpScope help(HelpTopic::Registration);
  bool added = false;
  for (;;) {
    const Registration r = RegisterOne();
    if (r != Registration::Added) break;
    added = true;
    NewLine();
    NewLine();
    PutString("Add another user? ");
    char answer = 'Y';
    AskYesNo(answer);
    if (answer == 'N') break;
  }
  NewLine();
  return added;
}
