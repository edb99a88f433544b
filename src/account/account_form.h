// What the five account pages share: a form over a copy of the account, the
// record of which fields the operator changed, and the write-back of those
// fields onto a copy of the account read afresh under the user file's lock.
//
// Only the fields the operator changed are written. The BBS nodes go on
// while a page is open: a caller who logs on meanwhile changes his calls,
// last call and time left, and those must survive a page that merely shows
// them. A field counts as changed when its value at the end of the form
// differs from the value it showed at the start; a field left alone keeps
// whatever the fresh copy holds, including a value outside the field's range
// or one the page could not show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "account/account_write.h"
#include "store/user.h"
#include "widgets/form.h"

// One field of a page: the form's descriptor and where it lives in the
// account. Offset 0 (the status byte, never a page field) marks a work
// variable that the page binds and stores itself.
struct AccountField {
  FieldDescriptor Field;
  uint16_t Offset;
  uint8_t Size;
};
constexpr uint16_t WorkVariable = 0;

template <typename M>
constexpr AccountField At(FieldDescriptor field, uint16_t offset) {
  return {field, offset, uint8_t(sizeof(M))};
}

struct AccountForm {
  const AccountField* Table = nullptr;
  int Count = 0;
  UserRecord Edited{};                 // the account as the form leaves it
  FormField Fields[FormSlots];
  FormField Shown[FormSlots];          // each field as the form first showed it
  FieldBinding Bindings[FormSlots];
};

// FormInit on the table and bindings for every record field, onto a copy of
// `account`. Work variables are bound by the page (BindWork) before the load.
void PrepareAccountForm(AccountForm& form, const AccountField* table, int count, const UserRecord& account);
void BindWork(AccountForm& form, int field, FieldBinding binding);
// FormLoad. The page may then adjust field records (an index shift).
void LoadAccountForm(AccountForm& form);
// Notes what every field shows, runs FormEdit and FormStore.
void RunAccountForm(AccountForm& form);

// Field `field` (1-based) ends with another value than it showed.
bool FieldChanged(const AccountForm& form, int field);
// Any field changed: a page without one writes nothing and takes no lock.
bool AnyFieldChanged(const AccountForm& form);
// Copies the changed record fields of Edited into `fresh`, byte for byte.
void CopyChangedFields(const AccountForm& form, UserRecord& fresh);


// The page's own changes to the fresh copy; `context` is the page's state.
using ApplyChanges = void (*)(UserRecord& fresh, void* context);

// Locks the user file (and with `withAliasFile` the alias file after it),
// reads the account being edited afresh, and unless it is free or holds
// another name than CurrentUser(), lets `apply` change it and writes it back.
// CurrentUser() then holds the account as written. A refused lock and a gone
// account are reported on the screen until a key.
WriteBack WriteAccountBack(ApplyChanges apply, void* context, bool withAliasFile);

// On row 24 until a key: a node deleted the account or put another in its
// record, and what was not done because of it.
void ShowAccountGone(std::string_view whatWasNotDone);

// The record number of the account being edited (the configuration's).
int32_t EditedRecordNumber();

// A message of a page below its form: a blank line, a beep, the text in
// colour class 9, then "Press [ENTER]:".
void ShowPageProblem(const std::string& text);
