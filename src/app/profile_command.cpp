#include "app/profile_command.h"

#include <string>

#include "app/app_config.h"
#include "app/help_pages.h"
#include "app/list_views.h"
#include "app/selection_list.h"
#include "console/output.h"
#include "profile/profile.h"
#include "store/text.h"
#include "widgets/menu_bar.h"
#include "widgets/progress.h"
#include "widgets/prompts.h"

namespace {

// Item k of the bar is item k of ShowProfileItem.
struct ProfileItem {
  const char* Text;
  char HotKey;
};
constexpr ProfileItem Items[8] = {
    {"FirstOn", 'F'}, {"LastOn", 'L'}, {"Access", 'A'}, {"lEvels", 'E'},
    {"aTtrib", 'T'},  {"Help", 'H'},   {"Xproto", 'X'}, {"Stats", 'S'},
};

constexpr int MenuRow = 4;
constexpr int PageRow = 6;

void ShowPage(MenuBarData& data) {
  GotoRowCol(PageRow, 1);
  ShowProfileItem(data.Selected, data.Direction);
}

// The counts as the list now stands: after an edit, a deletion, an addition
// or a mass validation they no longer match it.
void RescanSelection() {
  const int32_t count = Selection().Count;
  ProgressCounter counter;
  ProgressStart(counter, "Scanning Selected Users", count);
  ResetProfile();
  for (int32_t i = 1; i <= count; ++i) {
    ProgressUpdate(counter, i, i);
    const UserRecord* rec = SelectionRecord(i);
    if (rec != nullptr) AddToProfile(*rec);
  }
  ProgressFinish(counter);
}

}  // namespace

bool ProfileCommand(bool& statisticsStale) {
  if (Selection().Count == 0) {
    // Nothing to count: said until a key, and the list's rows come back.
    ShowNotice("No users are listed: there is no profile to show.", "");
    return false;
  }
  const HelpScope help(HelpTopic::Profile);
  MenuBarData data;
  data.Selected = 0;
  for (const ProfileItem& item : Items) data.Items[data.Count++] = MakeChoice(item.Text, item.HotKey);

  std::string title = SystemName();
  UpperCase(title);
  ScreenTitle(title + " USER PROFILE", true);
  GotoRowCol(MenuRow, 1);
  if (statisticsStale) {
    RescanSelection();
    statisticsStale = false;
  }
  // Each visit opens on the first page of its first chart.
  RestartProfileCharts();
  GotoRowCol(MenuRow, 1);
  RunMenuBar(data, ShowPage, true);
  return true;
}
