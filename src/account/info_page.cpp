// The Info page: location, system type, phone, a new password (typed twice),
// the alias and the netmail address.
//
// The alias lives in two files: the account's Alias field and its record in
// ALIAS.HS2. Both change together, under both locks (user file first), and
// only after the new alias has been checked again under them: a node may
// have taken it as a name or an alias since the operator typed it.
#include <cstring>
#include <iterator>
#include <string>

#include "account/account_form.h"
#include "account/account_messages.h"
#include "account/account_pages.h"
#include "console/line_editor.h"
#include "console/output.h"
#include "store/record_file.h"
#include "widgets/form.h"

namespace {

constexpr int PasswordField = 4;
constexpr int AliasField = 5;
constexpr int NetAddressField = 6;
constexpr int PasswordMax = 20;   // what the retype reads, so every password can be verified

const char* const AliasInUse = "That alias is already used as a name or an alias: the alias is not changed.";
const char* const AliasTakenMeanwhile =
    "A node took that alias as a name or alias meanwhile: the alias is not changed.";
const char* const PasswordChanged = "Password changed.";
const char* const AliasIllegal =
    "An alias begins with a letter or a digit and holds no \"@\" or \"/\": not changed.";

struct InfoWork {
  AccountForm Form;
  PString<PasswordMax> Password{};
  PString<25> Alias{};
  bool NewPassword = false;
  bool AliasPending = false;
  std::string NewAlias;
  bool AliasRefused = false;   // refused under the locks
  std::string IndexDamage;     // the alias was not changed: a damaged index
};

// The alias the operator typed, if it may replace the old one: the checks
// before the lock, with the reason shown when it may not.
void CheckNewAlias(InfoWork& w) {
  if (!FieldChanged(w.Form, AliasField)) return;
  std::string alias = w.Alias.Str();
  if (!CleanAlias(alias)) {
    ShowPageProblem(AliasIllegal);
    return;
  }
  if (alias == CurrentUser().Alias.View()) return;
  if (!IsFreeAlias(alias)) {
    ShowPageProblem(AliasInUse);
    return;
  }
  w.AliasPending = true;
  w.NewAlias = alias;
}

// The retype: a new password is taken only when typed the same twice.
void VerifyPassword(InfoWork& w) {
  if (w.Password.View() == AccountMessageFallback) return;
  PutInColour(AccountMessage(594), MenuClass);
  NewLine();
  PutString(">");
  std::string retyped;
  MaskedInput(retyped, PasswordMax, true);
  NewLine();
  if (retyped != w.Password.View()) {
    ShowPageProblem(AccountMessage(595));
    return;
  }
  w.NewPassword = true;
}

void ApplyInfo(UserRecord& fresh, void* context) {
  InfoWork& w = *static_cast<InfoWork*>(context);
  CopyChangedFields(w.Form, fresh);
  if (FieldChanged(w.Form, NetAddressField)) NormaliseNetAddress(fresh, UserHeader().DefaultZone);
  if (w.NewPassword) HashPassword(w.Password.View(), fresh.PasswordHash);
  // A refused alias leaves the other fields to be written as always.
  if (w.AliasPending) w.AliasRefused = ChangeAccountAlias(fresh, w.NewAlias, w.IndexDamage) == AliasChange::Taken;
}

bool AnyRecordFieldChanged(const AccountForm& form) {
  for (int i = 1; i <= form.Count; ++i)
    if (form.Table[i - 1].Offset != WorkVariable && FieldChanged(form, i)) return true;
  return false;
}

}  // namespace

void EditInfoPage() {
  const AccountField table[] = {
      At<PString<20>>(TextField("Location", 20, false), offsetof(UserRecord, Location)),
      At<PString<15>>(TextField("System Type", 15, false), offsetof(UserRecord, SystemType)),
      At<PString<12>>(TextField("Phone No.", 12, true), offsetof(UserRecord, Phone)),
      {HiddenField("Password", PasswordMax, true), WorkVariable, PasswordMax + 1},
      {TextField("Alias Name", 25, true), WorkVariable, 26},
      At<PString<40>>(TextField("Netmail Address", 15, true), offsetof(UserRecord, NetAddress)),
  };
  const int top = CursorRow();
  InfoWork w;
  w.Password.SetClean(AccountMessageFallback);
  w.Alias.SetClean(CurrentUser().Alias.View());
  PrepareAccountForm(w.Form, table, int(std::size(table)), CurrentUser());
  BindWork(w.Form, PasswordField, Bind(w.Password));
  BindWork(w.Form, AliasField, Bind(w.Alias));
  LoadAccountForm(w.Form);
  RunAccountForm(w.Form);

  const bool aliasTyped = FieldChanged(w.Form, AliasField);
  CheckNewAlias(w);
  VerifyPassword(w);
  bool passwordSaved = false;
  if (AnyRecordFieldChanged(w.Form) || w.NewPassword || w.AliasPending) {
    const WriteBack written = WriteAccountBack(ApplyInfo, &w, w.AliasPending);
    passwordSaved = written == WriteBack::Written && w.NewPassword;
    if (written == WriteBack::Written && !w.IndexDamage.empty())
      ShowPageProblem(w.IndexDamage + "; the alias was not changed.");
    else if (written == WriteBack::Written && w.AliasRefused)
      ShowPageProblem(AliasTakenMeanwhile);
  } else if (!aliasTyped && w.Password.View() == AccountMessageFallback) {
    return;  // nothing typed: the page on the screen is the account
  }
  // The form on the screen shows what was typed: a refused alias, a password
  // that did not verify, an address before it was normalised, with the
  // messages below (two of them reach the message row). The page is drawn
  // again from the account as it is now.
  for (int row = top; row <= kMessageRow; ++row) {
    GotoRowCol(uint8_t(row), 1);
    ClearToEol();
  }
  GotoRowCol(uint8_t(top), 1);
  AccountForm stored;
  PString<PasswordMax> password{};
  PString<25> alias{};
  password.SetClean(AccountMessageFallback);
  alias.SetClean(CurrentUser().Alias.View());
  PrepareAccountForm(stored, table, int(std::size(table)), CurrentUser());
  BindWork(stored, PasswordField, Bind(password));
  BindWork(stored, AliasField, Bind(alias));
  LoadAccountForm(stored);
  FormShow(stored.Fields);
  // The password is never shown: said, so the operator knows the retype
  // matched and the account holds it now. It stays until another page.
  if (passwordSaved) PutInColour(PasswordChanged, TitleClass);
}
