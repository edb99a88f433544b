#include "app/edit_user.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "account/account_form.h"
#include "account/account_pages.h"
#include "app/add_users.h"
#include "app/app_config.h"
#include "app/commands.h"
#include "app/help_pages.h"
#include "app/list_views.h"
#include "app/presets.h"
#include "app/selection_list.h"
#include "app/undo_command.h"
#include "console/line_editor.h"
#include "console/output.h"
#include "store/config.h"
#include "store/record_file.h"
#include "store/text.h"
#include "store/user.h"
#include "widgets/menu_bar.h"
#include "widgets/prompts.h"

namespace {

constexpr int PageTop = 8;
constexpr int PageBottom = 23;

// Numbered from 1 in the order EditMenu adds its items; RunEditItem switches on these numbers, so
// both orders must change together.
enum EditItem : uint8_t { InfoItem = 1, PreferencesItem, AccessItem, QwkItem, AdjustItem, ValidateItem };

// Only the four bytes of the record number: the BBS may change the rest of
// CONFIG.HS2 meanwhile.
void SetEditRecordNumber(int32_t recNo) {
  UpdateConfigBytes(offsetof(SystemConfig, EditRecNo), &recNo, sizeof recNo);
}

void RunEditItem(MenuBarData& data) {
  for (int row = PageTop; row <= PageBottom; ++row) {
    GotoRowCol(row, 1);
    ClearToEol();
  }
  GotoRowCol(PageTop, 1);
  const HelpScope help(HelpTopic::EditUserPages);
  switch (data.Selected) {
    case InfoItem: EditInfoPage(); break;
    case PreferencesItem: EditPreferencesPage(); break;
    case AccessItem: EditAccessPage(); break;
    case QwkItem: EditQwkPage(); break;
    case AdjustItem: EditStatsPage(); break;
    case ValidateItem: ValidatePage(); break;
    default: break;
  }
}

MenuBarData EditMenu() {
  MenuBarData data;
  const ChoiceItem items[] = {MakeChoice("Info", 'I'),   MakeChoice("Preferences", 'P'), MakeChoice("Access", 'A'),
                              MakeChoice("Qwkmail", 'Q'), MakeChoice("aDjust", 'D'),      MakeChoice("Validate", 'V')};
  for (const ChoiceItem& item : items) data.Items[data.Count++] = item;
  data.Selected = InfoItem;
  return data;
}

// The context must point to an int holding the preset number, as ValidatePage passes it.
void ApplyChosenPreset(UserRecord& fresh, void* context) { ApplyPreset(fresh, *static_cast<int*>(context)); }

}  // namespace

namespace {

// A record that repair left out of the name tree because another record
// holds its name has no account of its own to edit: Enter on it asks for a
// new name, which settles the shared name (Delete is the other way).
void RenameLeftOutCopy(int position, int32_t recNo, const UserRecord& listed) {
  std::string name;
  EditCommand cmd = EditCommand::Char;
  GotoRowCol(kQuestionRow, 1);
  ClearToEol();
  LabelledInput(1, kQuestionRow, "Record " + std::to_string(recNo) + " shares its name. New name:", name, 25, true,
                true, cmd, true);
  GotoRowCol(kQuestionRow, 1);
  ClearToEol();
  std::string trimmed = name;
  Trim(trimmed);
  if (cmd == EditCommand::Esc || trimmed.empty()) return;
  std::string outcome;
  if (!NameCanBeRegistered(trimmed)) {
    outcome = "The name " + trimmed + " is already on file or contains illegal characters";
  } else {
    bool aliasDropped = false;
    SettleResult r;
    {
      JournaledCommand journal("Rename");
      r = RenameLeftOutRecord(recNo, trimmed, aliasDropped);
    }
    switch (r) {
      case SettleResult::Done:
        outcome = listed.Name.Str() + " in record " + std::to_string(recNo) + " is now " + trimmed +
                  (aliasDropped ? "; its alias stays with the other record" : "");
        break;
      case SettleResult::NameTaken: outcome = "The name " + trimmed + " is already on file"; break;
      case SettleResult::Locked: outcome = "A node holds the lock: nothing was renamed"; break;
      case SettleResult::Damaged: ShowIndexRefusal("nothing was renamed"); return;
      case SettleResult::NotLeftOut: outcome = "Record " + std::to_string(recNo) + " no longer shares its name"; break;
    }
  }
  SelectionInvalidate(position);
  ShowNotice(outcome, "");
}

}  // namespace

bool EditUserCommand(int position) {
  if (position < 1 || position > Selection().Count) {
    if (Selection().Count == 0) ShowNotice("No users are listed: there is no user to edit.", "");
    return false;
  }
  const UserRecord* listed = SelectionRecord(position);
  if (listed == nullptr) return false;
  const int32_t listedRecNo = SelectionRecNo(Selection(), position);
  const std::vector<int32_t>& leftOut = UserFile().LeftOut;
  if (std::find(leftOut.begin(), leftOut.end(), listedRecNo) != leftOut.end()) {
    RenameLeftOutCopy(position, listedRecNo, *listed);
    return true;
  }
  const int32_t remembered = TheConfig().EditRecNo;
  UserLookup found;
  FindUser(listed->Name.View(), FindByName, found);
  if (found.UserRecNo > 0) {
    CurrentUser() = found.User;
    SetEditRecordNumber(found.UserRecNo);
    ScreenTitle("EDIT USER", true);
    GotoRowCol(4, 1);
    PutInColour("User: " + CurrentUser().Name.Str(), TitleClass);
    GotoRowCol(6, 1);
    MenuBarData menu = EditMenu();
    const HelpScope help(HelpTopic::EditUserBar);
    {
      // Every page saved while the bar is up is one entry, so Z takes back
      // the whole edit; a rename of a copy above has an entry of its own.
      const JournaledCommand journal("Edit user");
      RunMenuBar(menu, RunEditItem, false);
    }
    SetEditRecordNumber(remembered);
  } else {
    // A node deleted or renamed the account since the list was built.
    GotoRowCol(kMessageRow, 1);
    ClearToEol();
    PutString("The account " + listed->Name.Str() + " is no longer in the user file. ");
    WaitForEnter(false, false);
  }
  SelectionInvalidate(position);
  return true;
}

void ValidatePage() {
  // An empty pick list would wait for Escape and tell the operator nothing.
  if (HighestAssignedPreset() == 0) {
    PutLine("The BBS configuration has no validation presets to choose from.");
    NewLine();
    PressEnter();
    return;
  }
  const int top = CursorRow();
  for (;;) {
    GotoRowCol(top - 1, 1);
    int preset = PresetPickList(CurrentUser(), true, false);
    if (preset <= 0) break;
    if (WriteAccountBack(ApplyChosenPreset, &preset, false) == WriteBack::AccountGone) break;
  }
}
