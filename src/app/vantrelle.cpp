// Start-up, the main loop and shut-down.
//
// Start-up runs the units' own start in the order the data files need
// (multitasker, block store, record files), then the program's: banner,
// configuration and files, console, options and switches, the exit routine
// that auto-saves the options, the selection list and the record cache. The
// main loop is the only loop of the program: it rebuilds and sorts the list
// when asked, draws the list screen, lets the list browser run, and
// dispatches the key that ended browsing.
#include "app/vantrelle.h"

#include <string>

#include "app/commands.h"
#include "app/data_dirs.h"
#include "app/help_pages.h"
#include "app/list_commands.h"
#include "app/list_views.h"
#include "app/record_cache.h"
#include "app/selection_list.h"
#include "app/sort_orders.h"
#include "app/undo_command.h"
#include "app/view_options.h"
#include "console/console_start.h"
#include "console/input.h"
#include "console/output.h"
#include "console/paging.h"
#include "platform/exit_chain.h"
#include "platform/memory.h"
#include "platform/report.h"
#include "platform/version.h"
#include "store/bbs_open.h"
#include "store/block_store.h"
#include "store/config.h"
#include "store/multitasker.h"
#include "store/paths.h"
#include "store/record_file.h"
#include "store/tree.h"
#include "store/user.h"
#include "widgets/list_browser.h"
#include "widgets/lock_notice.h"
#include "widgets/prompts.h"

namespace {

// What start-up and the main loop keep: how the screen is brought up, and
// the list and the zones of its screen.
struct VantrelleState {
  ScreenStarter screenStarter = nullptr;
  ListDescriptor list;
  ZoneList listZones;
};
VantrelleState& g_vantrelle = *new VantrelleState;  // never destroyed

constexpr const char* NoMemory = "Not enough memory.  Program aborted.";

void AutoSaveExit(void*) {
  if (Options().AutoSave != 0) SaveOptionsFile();
}

void MarkHandler(void*, int item, int operation) { SelectionMark(Selection(), item, operation); }
bool IsMarked(void*, int item) { return SelectionIsMarked(Selection(), item); }

void PrepareDescriptor() {
  ListDescriptor& d = g_vantrelle.list;
  d.FirstRow = 6;
  d.LastRow = 23;
  d.CurrentItem = 1;
  d.TopItem = 1;
  d.ItemCount = 0;
  d.Formatter = ListRowFormatter;
  d.MarkHandler = MarkHandler;
  d.IsMarked = IsMarked;
  d.Context = nullptr;
  d.MarkAllKey = 'M';
  d.UnmarkAllKey = 'U';
  d.WholeRowMarkRedraw = false;
  d.ExitSet = CommandSet{};
  d.ExitSet.Add(EditCommand::Char);
  d.ExitSet.Add(EditCommand::Enter);
  ZoneClear(g_vantrelle.listZones);
  d.Zones = &g_vantrelle.listZones;
  d.ZonesRegistered = false;
  d.SearchFunction = nullptr;
  d.SingleClickSelects = false;
  d.HighlightText = SearchKey();
}

void StartUnits(int argc, char** argv) {
  DetectMultitasker();
  InitBlockStore();
  InitRecordFileUnit();
  SetLockingAlways(true);
  DecideDisplayMode(argc, argv);
}

// VANT.CFG is looked at before the console starts: a file too short to hold
// the options is reported on a plain terminal, before the screen, the list
// or the cache exist, and neither VANT.CFG nor the user files are written.
void LocateOptionsFile() {
  SetOptionsFilePath(ResolveCaseBlind(DataDirPath() + "VANT.CFG"));
  int64_t size = 0;
  if (CheckOptionsFile(size) == OptionsFileState::TooShort) LoadOptionsFile();  // reports and ends
}

void StartScreen() {
  if (g_vantrelle.screenStarter == nullptr) return;
  const std::string problem = g_vantrelle.screenStarter();
  if (!problem.empty()) {
    ReportLine(problem);
    Halt(1);
  }
}

void AllocateListAndCache() {
  int32_t slots = UserSlotCount();
  if (slots > kMaxRecordSlots) slots = kMaxRecordSlots;
  // The console is up: the message is printed after the screen is given
  // back, so that it stays readable.
  if (!SelectionReserve(Selection(), slots)) FatalReport(NoMemory, 0);
  const int32_t budget = TheMemory().TotalFree() - 20480;
  // The cache needs six slots and never has more than the record count, so
  // a user file of fewer slots (0 when the BBS has just been set up) would
  // read as a lack of memory. It is sized for at least the 16 records a file
  // grows by; records past the file's end are never asked for.
  const int32_t cacheRecords = slots < 16 ? 16 : slots;
  if (!RecordCacheSetup(UserCache(), budget, uint16_t(cacheRecords), UserRecordSize, LoadUserRecord, nullptr))
    FatalReport(NoMemory, 0);
}

void ShutDown() {
  if (Options().AutoSave == 0) {
    GotoRowCol(kMessageRow - 1, 1);
    ClearToEol();
    GotoRowCol(kMessageRow, 1);
    ClearToEol();
    PutString(" Save current configuration? ");
    char answer = 'Y';
    AskYesNo(answer);
    if (answer == 'Y') SaveOptionsFile();
  }
  ClearScreen(25);
  CloseJournalFile();
  CloseUserFile();
  CloseConfigFiles();
  Halt(0);
}

void MainLoop() {
  const HelpScope help(HelpTopic::List);
  ListLoopState s;
  s.Rebuild = true;
  ListDescriptor& d = g_vantrelle.list;
  for (;;) {
    if (s.Rebuild) {
      GotoRowCol(kBarFirstRow, 1);
      BuildSelection();
      s.StatisticsStale = false;
      SortSelection(Options().SortOrder);
      d.CurrentItem = 1;
      s.FullRedraw = true;
    }
    d.ItemCount = Selection().Count;
    if (d.CurrentItem > d.ItemCount) d.CurrentItem = d.ItemCount;
    if (d.ItemCount == 0 || d.CurrentItem < 1) d.CurrentItem = 1;
    if (s.FullRedraw) {
      ClearScreen(25);
      s.BarRedraw = true;
      s.StartMode = BrowseDrawAll;
    }
    if (s.BarRedraw) DrawTitleAndBar(d.ZonesRegistered ? nullptr : d.Zones);
    if (s.StartMode == BrowseDrawAll) d.Header = ColumnHeader(Options().View);
    d.HighlightText = SearchKey();

    PushBackground(0);
    PushBackground(ListBackground());
    PushColour(NormalClass);
    const EditCommand result = Browse(d, s.StartMode);
    PopColour();
    PopBackground();
    PopBackground();

    s.Rebuild = false;
    s.FullRedraw = false;
    s.StartMode = BrowseNoDraw;
    s.BarRedraw = false;
    if (result == EditCommand::Esc) break;
    const ListCommand* command = result == EditCommand::Enter  ? FindListCommand(kListEnterKey)
                                 : result == EditCommand::Char ? FindListCommand(uint8_t(d.ResultKey))
                                                               : nullptr;
    if (command == nullptr) continue;
    if (command->AsksOnBar) {
      s.BarRedraw = true;
      for (int row = kBarFirstRow; row <= kBarLastRow; ++row) {
        GotoRowCol(row, 1);
        ClearToEol();
      }
    }
    if (command->Run != nullptr) command->Run(d, s);
  }
}

}  // namespace

void SetScreenStarter(ScreenStarter starter) { g_vantrelle.screenStarter = starter; }

int VantrelleMain(int argc, char** argv) {
  StartUnits(argc, argv);
  ReportLine(BannerText());
  OpenBbsDataOrExit();
  LocateOptionsFile();
  StartScreen();
  ConsoleInit();
  InstallKeyHelp();
  InstallLockNotices();
  LoadOptionsFile();
  ApplyOptionSwitches(argc, argv);
  AddExitRoutine(AutoSaveExit, nullptr);
  SetColour(NormalClass);
  AllocateListAndCache();
  // A tree damaged by a node or a program that died half-way through a
  // change is found before anything changes it again.
  CheckIndexesAtStart();
  PrepareDescriptor();
  // A file a crash left with an incomplete last record is read as far as
  // its records are whole: said once, before anything is shown from it.
  for (const std::string& w : IncompleteRecordWarnings()) ShowNotice(w + ".", IncompleteRecordAdvice);
  ClearIncompleteRecordWarnings();
  OpenJournalFile();
  // Putting back what an interrupted command wrote may mend the very
  // damage it left: the trees are looked at again.
  if (const HelpScope help(HelpTopic::Undo); OfferRollBack()) CheckIndexesAtStart();
  // A copy of a BBS directory still names the data files it was copied from: said
  // once, before anything is shown from them.
  if (DataDirElsewhere()) {
    ClearScreen(25);
    ShowNotice(DataDirNotice());
  }
  if (Options().StartAt == 0) SetFilter();
  MainLoop();
  ShutDown();
  return 0;
}
