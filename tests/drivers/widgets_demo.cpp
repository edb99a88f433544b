// Shows every widget on the real terminal, for trying them by hand (or from
// tmux with send-keys): a menu bar whose pages are a form, a list, a choice
// menu, a pick list and a progress counter. Row 2 reports what the last
// widget returned.
//
//   widgets_demo             the menu bar with all pages
//   widgets_demo form|list|choice|pick|progress
//                            that widget alone
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/console_config.h"
#include "console/console_start.h"
#include "console/input.h"
#include "console/output.h"
#include "console/paging.h"
#include "platform/exit_chain.h"
#include "platform/terminal.h"
#include "store/config.h"
#include "store/dates.h"
#include "store/multitasker.h"
#include "store/text.h"
#include "widgets/form.h"
#include "widgets/list_browser.h"
#include "widgets/menu_bar.h"
#include "widgets/pick_list.h"
#include "widgets/progress.h"
#include "widgets/prompts.h"

namespace {

const uint8_t kDefaultColours[12] = {0, 7, 15, 1, 0, 10, 11, 14, 12, 0, 11, 3};

// Falls back to the built-in table only when no configuration loads. The table is indexed by class
// from 1, so entry 1 lands on the first byte of Colours.
void LoadColours() {
  if (LoadConfig(LoadConfigRecord)) return;
  uint8_t* cfg = reinterpret_cast<uint8_t*>(&TheConfig());
  for (int k = 0; k < 12; ++k) cfg[offsetof(SystemConfig, Colours) - 1 + k] = kDefaultColours[k];
}

// May be called with the cursor anywhere, since the position is saved and put back. The text is
// cut to 79 characters, which keeps it off the last column of an 80-column row.
void Report(const std::string& text) {
  int row = CursorRow();
  int col = CursorColumn();
  GotoRowCol(2, 1);
  ClearToEol();
  PutInColour(text.substr(0, 79), 6);
  GotoRowCol(row, col);
}

// Rows 1 to 4 are spared: they hold the title, the last report and the menu bar. The cursor ends
// at the top left of the cleared area.
void ClearPage() {
  for (int r = 5; r <= 24; ++r) {
    GotoRowCol(r, 1);
    ClearToEol();
  }
  GotoRowCol(5, 1);
}

// ---- form -----------------------------------------------------------------

#pragma pack(push, 1)
struct DemoRecord {
  PString<20> Location;
  uint16_t DailyLimit;  // misaligned, bound through accessors
  PString<30> Comment;
  Date3 Expiration;
  uint8_t Help;
  uint8_t Access;
};
#pragma pack(pop)

// This record and the values below live outside RunForm, so what one visit to the form stores is
// what the next visit loads.
DemoRecord demo;
int16_t msgLevel = 10;
uint8_t startAt = 0;
uint8_t background = 8;
int actionRuns = 0;
std::string accessText;

int32_t GetLimit(void*) { return demo.DailyLimit; }
// The field's range of 1 to 1440 fits in 16 bits, so the narrowing loses nothing.
void SetLimit(void*, int32_t v) { demo.DailyLimit = uint16_t(v); }
void Action(void*) {
  ++actionRuns;
  GotoRowCol(10, 10);
  PutString("The action ran. ");
  PressEnter();
}

// The fixed order is FormInit, FormLoad, FormEdit, FormStore. Descriptors and bindings are matched
// by position, so a field added to one array must be added at the same place in the other, and the
// count of 11 changed in all three calls that take it.
void RunForm() {
  static const FieldDescriptor options[] = {
      ChoiceField("Start At", "Set Filter/User List"),
      ChoiceField("Main Background Color", "Black/Blue/Green/Cyan/Red/Magenta/Brown/LtGrey/Default"),
  };
  accessText = "All/None";
  // Two names plus 25 presets make 27 choices, so the 26 that main puts in demo.Access is the last
  // one counted from 0. The string is finished before c_str() is taken below, because appending
  // later could move its buffer.
  for (int k = 1; k <= 25; ++k) accessText += "/Preset " + std::to_string(k);
  const FieldDescriptor fields[] = {
      TextField("Location", 20, false),
      NumberField("Msg Access Level", FieldInteger, 0, 255),
      NumberField("Daily Time Limit", FieldWord, 1, 1440),
      DateField("Expiration"),
      ChoiceField("Help Level", "Expert/Intermediate/Novice"),
      ChoiceField("Access Level", accessText.c_str()),
      TextField("Comment", 50, false),
      TextField("Long Note (its box moves left)", 50, false),
      HiddenField("Password", 20, true),
      SubFormField("Vantrelle Options"),
      ActionField("Run an Action"),
  };
  // Static, so the password and the note outlast the call and reappear on the next visit.
  static PString<20> password{};
  static PString<50> note{};
  // This also refills a note that the user has emptied, the next time the form opens.
  if (note.Len == 0) note.Set("A note of up to fifty characters");
  FieldBinding optBind[] = {Bind(startAt), Bind(background)};
  FieldBinding bind[] = {Bind(demo.Location),  Bind(msgLevel),       BindNumber(GetLimit, SetLimit, nullptr),
                         Bind(demo.Expiration), Bind(demo.Help),    Bind(demo.Access),
                         BindText(reinterpret_cast<uint8_t*>(&demo.Comment), 30), Bind(note), Bind(password),
                         BindSubForm(nullptr),  BindAction(Action, nullptr)};
  FormField opt[FormSlots];
  FormInit(opt, options, 2);
  FormLoad(opt, optBind, 2);
  // Slot 9 is the "Vantrelle Options" field. It was bound to nullptr because opt did not exist
  // yet, and it must get the real sub-form before FormLoad reads the bindings.
  bind[9] = BindSubForm(opt);
  FormField form[FormSlots];
  FormInit(form, fields, 11);
  FormLoad(form, bind, 11);
  // Slot 6 is Comment, whose descriptor allows 50 characters while the record holds only 30. The
  // limit is lowered before editing starts.
  form[6].MaxLength = 30;
  FormEdit(form);
  // Both forms are stored whatever command ended the edit; that command is only reported. Storing
  // has to come before the report, which reads the values from demo.
  FormStore(form, bind, 11);
  FormStore(opt, optBind, 2);
  char buf[160];
  std::snprintf(buf, sizeof buf, "Form: exit %d, Location \"%s\", Msg %d, Limit %d, Date %d/%d/%d, Help %d, Access %d",
                int(FormExitCommand()), demo.Location.Str().c_str(), msgLevel, demo.DailyLimit, demo.Expiration.Year,
                demo.Expiration.Month, demo.Expiration.Day, demo.Help, demo.Access);
  Report(buf);
}

// ---- list -----------------------------------------------------------------

std::vector<std::string> names;
// Runs parallel to names: item n of the list is names[n - 1] and marks[n - 1]. Both must keep the
// same size.
std::vector<bool> marks;

// Items count from 1, and the columns are computed from the number. Item 3 gives CLARA ABBOTT,
// level 21, 39 calls, Harbor City; at item 37 the level wraps, 259 becoming 3.
std::string Format(void*, int item) {
  char buf[100];
  std::snprintf(buf, sizeof buf, "%-20s %3d %5d  %s", names[item - 1].c_str(), (item * 7) % 256, item * 13,
                item % 3 == 0 ? "Harbor City" : "Stone Bay");
  return buf;
}
// The two whole-list operations ignore item, so they are tested before its range. For a single
// item, ToggleMark flips the mark, MarkItem sets it and any other operation clears it; an item out
// of range changes nothing.
void MarkOp(void*, int item, int op) {
  if (op == MarkAllItems || op == UnmarkAllItems) {
    marks.assign(marks.size(), op == MarkAllItems);
  } else if (item >= 1 && item <= int(marks.size())) {
    marks[item - 1] = op == ToggleMark ? !marks[item - 1] : op == MarkItem;
  }
}
// There is no range check here, so item must lie between 1 and the size of marks.
bool Marked(void*, int item) { return marks[item - 1]; }

// At namespace scope because listDesc keeps a pointer to it from one visit to the next.
ZoneList listZones;
ListDescriptor listDesc;

void RunList() {
  // Set up on the first visit only, so marks and the list's position carry over when the page is
  // opened again.
  if (names.empty()) {
    const char* first[] = {"ADA", "BRUNO", "CLARA", "DMITRI", "ELSA", "FARID", "GRETA", "HUGO", "INES", "JONAS"};
    const char* last[] = {"ABBOTT", "BAKER", "CARVER", "DORAN", "EVANS"};
    // The first name cycles with i % 10 and the surname changes every ten, giving 50 different
    // names in surname order: i = 12 is CLARA BAKER.
    for (int i = 0; i < 50; ++i) names.push_back(std::string(first[i % 10]) + " " + last[i / 10]);
    marks.assign(names.size(), false);
    listDesc.Header = " Name                 Lvl Calls  Location";
    listDesc.FirstRow = 6;
    listDesc.LastRow = 23;
    listDesc.ItemCount = int16_t(names.size());
    listDesc.Formatter = Format;
    listDesc.MarkHandler = MarkOp;
    listDesc.IsMarked = Marked;
    listDesc.MarkAllKey = 'M';
    listDesc.UnmarkAllKey = 'U';
    listDesc.ExitSet.Add(EditCommand::Enter);
    listDesc.Zones = &listZones;
    listDesc.HighlightText = "BAKER";
  }
  int code = int(Browse(listDesc, BrowseDrawAll));
  int marked = 0;
  for (bool m : marks) marked += m;
  char buf[120];
  std::snprintf(buf, sizeof buf, "List: code %d, key %d, current %d, top %d, marked %d", code, listDesc.ResultKey,
                listDesc.CurrentItem, listDesc.TopItem, marked);
  Report(buf);
}

// ---- choice menu, pick list, progress ---------------------------------------

void RunChoice() {
  GotoRowCol(8, 5);
  char answer = 0;
  AskAt(5, 8, 10, "YNQ", "Delete all marked users?", answer, false);
  ChoiceList list;
  AddChoice(list, MakeChoice("Marked"));
  AddChoice(list, MakeChoice("All"));
  AddChoice(list, MakeChoice("Quit"));
  // Starts on the initial of "Marked"; after ChoiceMenu the same variable is reported as the
  // answer.
  char which = 'M';
  GotoRowCol(10, 5);
  PutString("Validate which users?");
  ChoiceMenu(list, which, true);
  Report(std::string("Choice: Ask answered ") + answer + ", menu answered " + which);
}

PickList pick;

void RunPick() {
  // The lines are added once; without this test each visit would append the same five again.
  if (pick.Count == 0) {
    const char* lines[] = {"New User", "Regular", "Contributor", "Sysop Assistant", "Manual Adjustment"};
    for (const char* l : lines) pick.Lines[pick.Count++] = l;
  }
  static uint16_t choice = 1;
  GotoRowCol(7, 1);
  RunPickList(pick, choice);
  Report("Pick: chose line " + std::to_string(choice));
  if (choice == 0) choice = 1;
}

void RunProgress() {
  GotoRowCol(8, 5);
  ProgressCounter c;
  ProgressStart(c, "Scanning", 20000);
  for (int i = 1; i <= 20000; ++i) {
    ProgressUpdate(c, i, i / 3);
    // A pause on every 200th step makes 100 pauses in the run, enough to watch the counter move.
    if (i % 200 == 0) Delay(1);
  }
  GotoRowCol(10, 5);
  PutString("Done. ");
  PressEnter();
  ProgressFinish(c);
  Report("Progress: finished");
}

// RunMenuBar gets this as its callback. Selected counts from 1 in the order of the items array in
// main, so a reordered menu needs the cases reordered too.
void Page(MenuBarData& data) {
  ClearPage();
  switch (data.Selected) {
    case 1: RunForm(); break;
    case 2: RunList(); break;
    case 3: RunChoice(); break;
    case 4: RunPick(); break;
    case 5: RunProgress(); break;
    default: break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string why = StartTerminal();
  if (!why.empty()) {
    std::printf("%s\n", why.c_str());
    return 1;
  }
  StartConsoleUnit(argc, argv);
  LoadColours();
  ConsoleInit();
  SetColour(1);
  ClearScreen(25);
  // Zeroing first leaves the fields not set below, such as Comment, empty.
  std::memset(&demo, 0, sizeof demo);
  demo.Location.Set("Harbor City");
  demo.DailyLimit = 0;  // outside 1..1440: must survive untouched
  demo.Expiration = Date3{26, 7, 4};
  demo.Help = 2;
  demo.Access = 26;
  GotoRowCol(1, 44);
  PutInColour("Vantrelle widgets", 6);

  // The last argument names the widget, which leaves room for console switches before it. No
  // argument or an unknown word brings up the menu bar.
  std::string only = argc > 1 ? argv[argc - 1] : "";
  if (only == "form" || only == "list" || only == "choice" || only == "pick" || only == "progress") {
    GotoRowCol(5, 1);
    if (only == "form") RunForm();
    if (only == "list") RunList();
    if (only == "choice") RunChoice();
    if (only == "pick") RunPick();
    if (only == "progress") RunProgress();
    // Waits before the screen is cleared, or the report in row 2 would vanish at once.
    GotoRowCol(4, 1);
    PressEnter();
  } else {
    MenuBarData bar;
    // P and N page in every bar, so the pick list answers to E.
    const char* items[] = {"Form", "List", "Choice", "sElect", "pRogress"};
    for (const char* t : items) bar.Items[bar.Count++] = MakeChoice(t);
    // These indexes count from 0, so 3 and 4 are the items Page sees as 4 and 5.
    bar.Items[3].HotKey = 'E';
    bar.Items[4].HotKey = 'R';
    GotoRowCol(3, 1);
    RunMenuBar(bar, Page, false);
  }
  ClearScreen(25);
  Halt(0);
}
