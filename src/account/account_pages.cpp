// The Preferences, Access, Stats and Qwkmail pages: a form over the account,
// and the changed fields written onto the fresh copy under the lock.
#include <cstddef>
#include <iterator>

#include "account/account_form.h"
#include "account/account_messages.h"
#include "account/account_pages.h"
#include "store/attrib_text.h"

namespace {

// The attribute pages edit a set as text: the stored bytes become bits, and the bits become the
// string the form field shows. SetFromText goes the other way.
std::string SetAsText(const AttribSet& s) { return AttribBitsToText(AttribBitsFromBytes(s.Bits)); }

// Replaces the whole set in the record, so the apply functions call it only when the attribute
// field changed; otherwise the stored bytes stay as they are.
void SetFromText(AttribSet& s, std::string_view text) {
  AttribBitsToBytes(TextToAttribBits(text, AllAttributes), s.Bits);
}

// ---- Preferences -----------------------------------------------------------

constexpr int InternalProtocolField = 8;
// Field numbers are 1-based positions in the page's table: moving a row there means changing these
// constants too.
constexpr int PrefAttribField = 9;

// What the page hands to ApplyPreferences as context: the form, and the two work variables bound
// to it. The bindings refer to these members, so the struct must stay in place until the
// write-back is over.
struct PreferencesWork {
  AccountForm Form;
  uint8_t ProtocolIndex = 0;
  PString<26> Attributes{};
};

// Runs on the account read afresh while the user file is locked. CopyChangedFields handles the
// fields with an offset in the record; the two work variables are converted here, each only if
// changed.
void ApplyPreferences(UserRecord& fresh, void* context) {
  const PreferencesWork& w = *static_cast<PreferencesWork*>(context);
  CopyChangedFields(w.Form, fresh);
  // The BBS numbers its internal protocols from 1.
  if (FieldChanged(w.Form, InternalProtocolField)) fresh.InternalProtocol = uint8_t(w.ProtocolIndex + 1);
  if (FieldChanged(w.Form, PrefAttribField)) SetFromText(fresh.PrefAttrib, w.Attributes.View());
}

// ---- Access ----------------------------------------------------------------

constexpr int SecurityAttribField = 1;
// Used both as a 1-based number for FieldChanged and, less 1, as an index into Shown and Fields.
constexpr int DailyLimitField = 4;
constexpr int TimeLeftField = 6;

struct AccessWork {
  AccountForm Form;
  PString<25> Attributes{};
};

// The context must be the AccessWork that EditAccessPage passes. The record fields are copied
// first, so the time left adjusted below is either the operator's or the fresh one.
void ApplyAccess(UserRecord& fresh, void* context) {
  const AccessWork& w = *static_cast<AccessWork*>(context);
  CopyChangedFields(w.Form, fresh);
  if (FieldChanged(w.Form, SecurityAttribField)) SetFromText(fresh.SecurityAttrib, w.Attributes.View());
  // A new daily limit moves the time left by as much, unless the operator set
  // the time left too; the time left is the fresh one, in case the user has
  // been on since the page was opened.
  if (FieldChanged(w.Form, DailyLimitField) && !FieldChanged(w.Form, TimeLeftField)) {
    // Shown holds the limit from the start of the form and Fields the one at its end; their
    // difference is what the time left moves by.
    const int16_t oldLimit = int16_t(w.Form.Shown[DailyLimitField - 1].Value);
    const int16_t newLimit = int16_t(w.Form.Fields[DailyLimitField - 1].Value);
    // With 20 minutes left, a limit raised from 60 to 90 gives 90 - 60 + 20 = 50; one cut from 90
    // to 30 gives -40, which becomes 0.
    fresh.TimeLeft = TimeLeftAfterLimitChange(oldLimit, newLimit, fresh.TimeLeft);
  }
}

// ---- Stats -----------------------------------------------------------------

constexpr int DefaultProtocolField = 6;

// Protocols has to live as long as the form: the field's descriptor points into its Alternatives
// text, and ApplyStats needs its Numbers to turn the chosen position back into a protocol number.
struct StatsWork {
  AccountForm Form;
  ProtocolChoices Protocols;
  uint8_t ProtocolIndex = 0;
};

void ApplyStats(UserRecord& fresh, void* context) {
  const StatsWork& w = *static_cast<StatsWork*>(context);
  CopyChangedFields(w.Form, fresh);
  // The index is a position in the list, not a protocol number. If number 2 has no name, Numbers
  // begins 0, 1, 3 and position 2 stores 3. A position past the list stores 0, "None".
  if (FieldChanged(w.Form, DefaultProtocolField))
    fresh.DefaultProtocol = w.ProtocolIndex < w.Protocols.Count ? w.Protocols.Numbers[w.ProtocolIndex] : 0;
}

// For a page without work variables: the context is the AccountForm itself, not a struct around
// it.
void ApplyFieldsOnly(UserRecord& fresh, void* context) {
  CopyChangedFields(*static_cast<const AccountForm*>(context), fresh);
}

}  // namespace

void EditPreferencesPage() {
  // The descriptors take bare pointers from c_str(), so these strings must outlive the form and
  // stay unmodified.
  const std::string help = AccountMessage(582), ansi = AccountMessage(584), list = AccountMessage(597);
  const std::string pause = AccountMessage(684), onOff = AccountMessage(1164);
  const std::string protocols = AccountMessage(214), font = AccountMessage(1174);
  // The row order fixes the field numbers used above. The type given to At sets how many bytes are
  // copied, so it must match the record member. A text work variable counts its length byte: 26
  // characters take 27.
  const AccountField table[] = {
      At<uint8_t>(ChoiceField("Help Level", help.c_str()), offsetof(UserRecord, HelpLevel)),
      At<uint8_t>(ChoiceField("ANSI Compatibility", ansi.c_str()), offsetof(UserRecord, AnsiMode)),
      At<uint8_t>(NumberField("Screen Length", FieldByte, 0, 24), offsetof(UserRecord, ScreenLength)),
      At<uint8_t>(ChoiceField("File List Format", list.c_str()), offsetof(UserRecord, FileListFormat)),
      At<uint8_t>(ChoiceField("Pause Between Messages", pause.c_str()), offsetof(UserRecord, MsgPause)),
      At<uint8_t>(ChoiceField("Subboard Disposition Prompts", onOff.c_str()), offsetof(UserRecord, SubboardPrompts)),
      At<uint8_t>(ChoiceField("Mail Disposition Prompts", onOff.c_str()), offsetof(UserRecord, MailPrompts)),
      {ChoiceField("Internal Protocol", protocols.c_str()), WorkVariable, 1},
      {TextField("Preference Attributes", 26, true), WorkVariable, 27},
      At<uint8_t>(ChoiceField("RIP Text Font", font.c_str()), offsetof(UserRecord, RipFont)),
      At<uint8_t>(ChoiceField("Download RIP Menus", "Yes/No"), offsetof(UserRecord, RipMenus)),
  };
  PreferencesWork w;
  // Shown from 0 (Xmodem); a stored 0 shows as Xmodem too.
  w.ProtocolIndex = CurrentUser().InternalProtocol > 0 ? uint8_t(CurrentUser().InternalProtocol - 1) : 0;
  w.Attributes.SetClean(SetAsText(CurrentUser().PrefAttrib));
  // The order matters: the form is prepared on a copy of the account, the work variables, already
  // filled, are bound, and only then does the load read values through the bindings.
  PrepareAccountForm(w.Form, table, int(std::size(table)), CurrentUser());
  BindWork(w.Form, InternalProtocolField, Bind(w.ProtocolIndex));
  BindWork(w.Form, PrefAttribField, Bind(w.Attributes));
  LoadAccountForm(w.Form);
  RunAccountForm(w.Form);
  // The alias file stays unlocked, as no field here reaches the alias tree. The result can be
  // dropped because WriteAccountBack reports a refused lock or a gone account itself.
  if (AnyFieldChanged(w.Form)) WriteAccountBack(ApplyPreferences, &w, false);
}

void EditAccessPage() {
  const std::string logging = AccountMessage(593);
  // Security Attributes comes first and is a work variable; the rows for the daily limit and the
  // time left must stay fourth and sixth for ApplyAccess.
  const AccountField table[] = {
      {TextField("Security Attributes", 25, true), WorkVariable, 26},
      At<int16_t>(NumberField("BBS Access Level", FieldInteger, 0, 255), offsetof(UserRecord, AccessLevel)),
      At<int16_t>(NumberField("Files Access Level", FieldInteger, 0, 255), offsetof(UserRecord, FileLevel)),
      At<int16_t>(NumberField("Daily Time Limit", FieldInteger, 5, 1440), offsetof(UserRecord, DailyLimit)),
      At<int16_t>(NumberField("Session Time Limit", FieldInteger, 5, 1440), offsetof(UserRecord, SessionLimit)),
      At<int16_t>(NumberField("Time Left Today", FieldInteger, 0, 1440), offsetof(UserRecord, TimeLeft)),
      At<Date3>(DateField("Expiration Date"), offsetof(UserRecord, Expiration)),
      At<uint8_t>(NumberField("Download/Upload Ratio", FieldByte, 0, 255), offsetof(UserRecord, Ratio)),
      At<uint8_t>(ChoiceField("Mail Logging", logging.c_str()), offsetof(UserRecord, MailLogging)),
  };
  AccessWork w;
  w.Attributes.SetClean(SetAsText(CurrentUser().SecurityAttrib));
  PrepareAccountForm(w.Form, table, int(std::size(table)), CurrentUser());
  BindWork(w.Form, SecurityAttribField, Bind(w.Attributes));
  LoadAccountForm(w.Form);
  RunAccountForm(w.Form);
  if (AnyFieldChanged(w.Form)) WriteAccountBack(ApplyAccess, &w, false);
}

void EditStatsPage() {
  constexpr int32_t Most = 2147483647;
  StatsWork w;
  // Must come before the table, which takes a pointer to the Alternatives text; assigning
  // Protocols again later could leave that pointer dangling.
  w.Protocols = BuildProtocolChoices(TheConfig());
  const AccountField table[] = {
      At<int32_t>(NumberField("Total Calls", FieldLongInt, 0, Most), offsetof(UserRecord, Calls)),
      At<int32_t>(NumberField("KB Uploaded", FieldLongInt, 0, Most), offsetof(UserRecord, Uploads)),
      At<int32_t>(NumberField("KB Downloaded", FieldLongInt, 0, Most), offsetof(UserRecord, Downloads)),
      At<Date3>(DateField("First Logon"), offsetof(UserRecord, FirstCall)),
      At<Date3>(DateField("Last Logon"), offsetof(UserRecord, LastCall)),
      {ChoiceField("Default Protocol", w.Protocols.Alternatives.c_str()), WorkVariable, 1},
      At<PString<8>>(TextField("Default Subboard", 8, true), offsetof(UserRecord, DefaultSubboard)),
      At<PString<8>>(TextField("Default Language", 8, true), offsetof(UserRecord, Language)),
  };
  // A stored number that has no alternative shows as "None". It is kept unless the operator picks
  // another one, since an unchanged field is not written.
  w.ProtocolIndex = uint8_t(ProtocolChoiceOf(w.Protocols, CurrentUser().DefaultProtocol));
  PrepareAccountForm(w.Form, table, int(std::size(table)), CurrentUser());
  BindWork(w.Form, DefaultProtocolField, Bind(w.ProtocolIndex));
  LoadAccountForm(w.Form);
  RunAccountForm(w.Form);
  if (AnyFieldChanged(w.Form)) WriteAccountBack(ApplyStats, &w, false);
}

// Every field here lies directly in the record, so there is nothing to bind or convert and the
// plain form is enough.
void EditQwkPage() {
  const std::string protocol = AccountMessage(637), numbering = AccountMessage(621), yesNo = AccountMessage(1173);
  const AccountField table[] = {
      At<uint8_t>(ChoiceField("Transfer Protocol", protocol.c_str()), offsetof(UserRecord, QwkProtocol)),
      At<uint8_t>(NumberField("Packet Number", FieldByte, 0, 99), offsetof(UserRecord, PacketNumber)),
      At<uint8_t>(ChoiceField("Numbering Convention", numbering.c_str()), offsetof(UserRecord, QwkNumbering)),
      At<uint8_t>(ChoiceField("Generate Indexes", yesNo.c_str()), offsetof(UserRecord, QwkIndexes)),
      At<uint8_t>(ChoiceField("DL Messages from You", yesNo.c_str()), offsetof(UserRecord, QwkOwnMessages)),
      At<uint8_t>(ChoiceField("Mark New Messages", yesNo.c_str()), offsetof(UserRecord, QwkMarkNew)),
      At<uint8_t>(ChoiceField("Download New Files List", yesNo.c_str()), offsetof(UserRecord, QwkNewFiles)),
  };
  AccountForm form;
  PrepareAccountForm(form, table, int(std::size(table)), CurrentUser());
  LoadAccountForm(form);
  RunAccountForm(form);
  // ApplyFieldsOnly casts the context to AccountForm, so the form's own address is passed here.
  if (AnyFieldChanged(form)) WriteAccountBack(ApplyFieldsOnly, &form, false);
}
