/*
 * Edits a private copy of a user account on a form and tracks which fields the operator changed. A
 * caller prepares the form from a table, binds its work variables, loads the fields and runs it;
 * the run snapshots the fields as shown, edits them, then stores them into the copy. During
 * write-back, the caller's function receives a fresh record, and the snapshot tells which fields
 * to merge into it. The form must stay at one address once prepared, because its bindings point
 * into its own copy.
 */
#include "account/account_form.h"

#include <algorithm>
#include <cstring>

#include "console/output.h"
#include "store/config.h"
#include "store/record_file.h"
#include "widgets/lock_notice.h"
#include "widgets/prompts.h"

namespace {

uint8_t* BytesAt(UserRecord& rec, uint16_t offset) { return reinterpret_cast<uint8_t*>(&rec) + offset; }

// Integers of the packed record are misaligned: the form reaches them
// through these accessors, never through a reference.
int32_t GetInteger(void* at) {
  int16_t v;
  std::memcpy(&v, at, sizeof v);
  return v;
}
void SetInteger(void* at, int32_t value) {
  // Only the low 16 bits are kept: 40000 and -25536 store the same two bytes.
  const int16_t v = int16_t(value);
  std::memcpy(at, &v, sizeof v);
}
int32_t GetLongInt(void* at) {
  int32_t v;
  std::memcpy(&v, at, sizeof v);
  return v;
}
void SetLongInt(void* at, int32_t value) { std::memcpy(at, &value, sizeof value); }

FieldBinding RecordBinding(UserRecord& rec, const AccountField& f) {
  uint8_t* at = BytesAt(rec, f.Offset);
  switch (f.Field.Kind) {
    case FieldText:
    case FieldHidden:
      // Size counts the length byte, so a Size of 26 leaves room for 25 characters.
      return BindText(at, uint16_t(f.Size - 1));
    case FieldDate:
      return Bind(*reinterpret_cast<Date3*>(at));
    case FieldInteger:
    case FieldWord:
    case FieldHexWord:
      return f.Size == 2 ? BindNumber(GetInteger, SetInteger, at) : Bind(*at);
    case FieldLongInt:
      return BindNumber(GetLongInt, SetLongInt, at);
    default:
      return Bind(*at);
  }
}

bool SameValue(const FormField& a, const FormField& b) {
  switch (a.Kind) {
    case FieldText:
    case FieldHidden:
      return a.Text == b.Text;
    case FieldChoice:
      return a.Index == b.Index;
    case FieldDate:
      return a.Date == b.Date;
    case FieldInteger:
    case FieldWord:
    case FieldByte:
    case FieldLongInt:
    case FieldHexWord:
      return a.Value == b.Value;
    default:
      // A kind not listed above counts as unchanged, so CopyChangedFields skips it.
      return true;
  }
}

}  // namespace

void PrepareAccountForm(AccountForm& form, const AccountField* table, int count, const UserRecord& account) {
  form.Table = table;
  form.Count = count;
  form.Edited = account;
  FieldDescriptor descriptors[FormMaxFields];
  for (int i = 0; i < count; ++i) {
    descriptors[i] = table[i].Field;
    // A work variable has no place in the record; its binding stays empty until BindWork sets it.
    form.Bindings[i] = table[i].Offset == WorkVariable ? FieldBinding{} : RecordBinding(form.Edited, table[i]);
  }
  FormInit(form.Fields, descriptors, count);
}

// Fields are numbered from 1 here and in FieldChanged, while the arrays start at 0.
void BindWork(AccountForm& form, int field, FieldBinding binding) { form.Bindings[field - 1] = binding; }

void LoadAccountForm(AccountForm& form) { FormLoad(form.Fields, form.Bindings, form.Count); }

void RunAccountForm(AccountForm& form) {
  for (int i = 0; i < form.Count; ++i) {
    form.Shown[i] = form.Fields[i];
    // The form shows a choice byte past the last alternative as the first
    // one: that is the value the operator saw and may leave alone.
    FormField& shown = form.Shown[i];
    // With 3 alternatives, a stored 7 is snapshotted as 0, so a field that leaves the form at 0
    // counts as unchanged.
    if (shown.Kind == FieldChoice && shown.Index >= ChoiceCount(shown.Alternatives)) shown.Index = 0;
  }
  FormEdit(form.Fields);
  FormStore(form.Fields, form.Bindings, form.Count);
}

bool FieldChanged(const AccountForm& form, int field) {
  return !SameValue(form.Fields[field - 1], form.Shown[field - 1]);
}

bool AnyFieldChanged(const AccountForm& form) {
  for (int i = 1; i <= form.Count; ++i)
    if (FieldChanged(form, i)) return true;
  return false;
}

// Takes values from the edited copy, so it must follow RunAccountForm. Unchanged fields keep
// whatever the fresh record holds, including another node's update.
void CopyChangedFields(const AccountForm& form, UserRecord& fresh) {
  for (int i = 0; i < form.Count; ++i) {
    const AccountField& f = form.Table[i];
    if (f.Offset == WorkVariable || !FieldChanged(form, i + 1)) continue;
    const uint8_t* from = reinterpret_cast<const uint8_t*>(&form.Edited) + f.Offset;
    uint8_t* to = BytesAt(fresh, f.Offset);
    // For a string of Size 26 and length 5, 6 bytes are copied; a length byte above 25 is held to
    // 26 bytes in total.
    size_t size = f.Size;
    // A string's bytes past its length are the fresh record's own.
    if (f.Field.Kind == FieldText || f.Field.Kind == FieldHidden) size = 1 + std::min<size_t>(from[0], f.Size - 1);
    std::memcpy(to, from, size);
  }
}

int32_t EditedRecordNumber() { return TheConfig().EditRecNo; }

namespace {

// Packs the caller's function and its context behind the single context pointer that
// ApplyPageChange receives.
struct PageChange {
  ApplyChanges Apply;
  void* Context;
};

bool ApplyPageChange(UserRecord& fresh, void* context) {
  const PageChange& c = *static_cast<PageChange*>(context);
  c.Apply(fresh, c.Context);
  return true;
}

}  // namespace

WriteBack WriteAccountBack(ApplyChanges apply, void* context, bool withAliasFile) {
  PageChange change{apply, context};
  UserRecord written;
  const WriteBack result = WriteFreshAccount(EditedRecordNumber(), CurrentUser().Name.View(), withAliasFile,
                                             ApplyPageChange, &change, &written);
  if (result == WriteBack::LockRefused) ShowLockRefused("nothing was saved");
  if (result == WriteBack::AccountGone) ShowAccountGone("nothing was saved");
  // The current user is replaced only after a successful write; on any other result it keeps its
  // former contents.
  if (result == WriteBack::Written) CurrentUser() = written;
  return result;
}

void ShowAccountGone(std::string_view whatWasNotDone) {
  GotoRowCol(kMessageRow, 1);
  ClearToEol();
  PutString("A node deleted or replaced this account meanwhile: ");
  PutString(whatWasNotDone);
  PutString(". ");
  WaitForEnter(false, false);
  GotoRowCol(kMessageRow, 1);
  ClearToEol();
}

void ShowPageProblem(const std::string& text) {
  NewLine();
  Beep();
  PutInColour(text, ErrorClass);
  NewLine();
  NewLine();
  PressEnter();
}
