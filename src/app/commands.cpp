#include "app/commands.h"

#include <cstring>
#include <string_view>

#include "app/app_config.h"
#include "app/data_dirs.h"
#include "app/help_pages.h"
#include "platform/version.h"
#include "store/attrib_text.h"
#include "app/list_views.h"
#include "app/preview.h"
#include "app/record_cache.h"
#include "app/selection_list.h"
#include "app/sort_orders.h"
#include "app/view_options.h"
#include "console/input.h"
#include "console/line_editor.h"
#include "console/output.h"
#include "platform/memory.h"
#include "store/alias.h"
#include "store/dates.h"
#include "store/journal.h"
#include "store/record_file.h"
#include "store/tree.h"
#include "store/user.h"
#include "widgets/form.h"
#include "widgets/help_viewer.h"
#include "widgets/lock_notice.h"
#include "widgets/progress.h"
#include "widgets/prompts.h"
#include "widgets/widget_input.h"

// ---- Set Filter ------------------------------------------------------------

namespace {

const char* const SortChoices =
    "Name/Alias/Calls/Msg Level/File Level/First On/Last On/Location/NetAddr/Uploads/Downloads/"
    "Ul-Dl Ratio/Time Limit/Session Limit/Expiration/Attributes/No Sort";
const char* const HelpChoices = "All/Novice/Intermediate/Expert/Novice+Inter./Novice+Expert/Inter.+Expert";

void SetFromText(AttribSet& set, const PString<25>& text) {
  AttribBitsToBytes(TextToAttribBits(text.View(), AllAttributes), set.Bits);
}

bool SameSet(const AttribSet& a, const AttribSet& b) { return std::memcmp(a.Bits, b.Bits, 4) == 0; }

// Leaves out the sort order on purpose: a new order needs no new scan, so SetFilter sorts the
// present selection instead. The dates are compared as day numbers, and the attributes both as
// text and as bits.
bool FilterChanged(const ViewOptions& a, const ViewOptions& b) {
  return a.MinMsgLevel != b.MinMsgLevel || a.MaxMsgLevel != b.MaxMsgLevel || a.MinFileLevel != b.MinFileLevel ||
         a.MaxFileLevel != b.MaxFileLevel || a.IncludeSecText.View() != b.IncludeSecText.View() ||
         a.ExcludeSecText.View() != b.ExcludeSecText.View() ||
         a.IncludePrefText.View() != b.IncludePrefText.View() ||
         a.ExcludePrefText.View() != b.ExcludePrefText.View() || !SameSet(a.IncludeSec, b.IncludeSec) ||
         !SameSet(a.ExcludeSec, b.ExcludeSec) || !SameSet(a.IncludePref, b.IncludePref) ||
         !SameSet(a.ExcludePref, b.ExcludePref) || a.MinCalls != b.MinCalls || a.MaxCalls != b.MaxCalls ||
         DayNumber(a.LastCallBefore) != DayNumber(b.LastCallBefore) ||
         DayNumber(a.LastCallAfter) != DayNumber(b.LastCallAfter) ||
         DayNumber(a.ExpirationAfter) != DayNumber(b.ExpirationAfter) ||
         DayNumber(a.ExpirationBefore) != DayNumber(b.ExpirationBefore) || a.HelpLevels != b.HelpLevels ||
         a.AccessChoice != b.AccessChoice || a.SearchKey.View() != b.SearchKey.View();
}

}  // namespace

// The choices for the Access Level field. A nameless preset below the highest named one still gets
// an entry, so that every later preset keeps its place: with only 1 (Guest) and 3 (Member) named
// the text is "All/None/Guest/<unassigned>/Member".
std::string AccessLevelText() {
  std::string t = "All/None";
  const int highest = HighestAssignedPreset();
  for (int k = 1; k <= highest; ++k) {
    const std::string name = AppPreset(k).Name;
    t += "/" + (name.empty() ? std::string("<unassigned>") : name);
  }
  // Many long names can pass 255 characters; the cut may then fall inside a name, and the presets
  // after it cannot be chosen.
  if (t.size() > 255) t.resize(255);
  return t;
}

bool SetFilter() {
  const HelpScope help(HelpTopic::SetFilter);
  ViewOptions& o = Options();
  if (o.LastCallBefore.Month == 0) o.LastCallBefore = FarFutureDate;
  if (o.LastCallAfter.Month == 0) o.LastCallAfter = LastCallAfterDefault;
  const std::string accessText = AccessLevelText();
  const ViewOptions before = o;
  ScreenTitle("SET FILTER", true);

  // The options record is packed: its numbers are edited in aligned copies.
  int16_t minMsg = o.MinMsgLevel, maxMsg = o.MaxMsgLevel, minFile = o.MinFileLevel, maxFile = o.MaxFileLevel;
  uint16_t minCalls = o.MinCalls, maxCalls = o.MaxCalls;

  static const FieldDescriptor optionFields[4] = {
      ChoiceField("Start At", "Set Filter/User List"),
      ChoiceField("Main Background Color", "Black/Blue/Green/Cyan/Red/Magenta/Brown/LtGrey/Default"),
      ChoiceField("Monochrome (LCD) Mode", "Off/On"),
      ChoiceField("Auto Save Configuration", "No/Yes"),
  };
  const FieldBinding optionBindings[4] = {Bind(o.StartAt), Bind(o.Background), Bind(o.Monochrome),
                                          Bind(o.AutoSave)};
  FormField optionForm[FormSlots];
  FormInit(optionForm, optionFields, 4);
  FormLoad(optionForm, optionBindings, 4);

  const FieldDescriptor filterFields[19] = {
      ChoiceField("Sort Order", SortChoices),
      NumberField("Min Msg Access Level", FieldInteger, 0, 255),
      NumberField("Max Msg Access Level", FieldInteger, 0, 255),
      NumberField("Min Files Access Level", FieldInteger, 0, 255),
      NumberField("Max Files Access Level", FieldInteger, 0, 255),
      TextField("Include Security Attributes", 25, true),
      TextField("Exclude Security Attributes", 25, true),
      TextField("Include Pref Attributes", 25, true),
      TextField("Exclude Pref Attributes", 25, true),
      DateField("Expiration After"),
      DateField("Expiration Before"),
      DateField("Last Call Before"),
      DateField("Last Call After"),
      NumberField("Minimum Calls", FieldWord, 0, 65535),
      NumberField("Maximum Calls", FieldWord, 0, 65535),
      ChoiceField("Help Levels", HelpChoices),
      ChoiceField("Access Level", accessText.c_str()),
      TextField("Search Key", 25, true),
      SubFormField("Vantrelle Options"),
  };
  const FieldBinding filterBindings[19] = {
      Bind(o.SortOrder),        Bind(minMsg),           Bind(maxMsg),          Bind(minFile),
      Bind(maxFile),            Bind(o.IncludeSecText), Bind(o.ExcludeSecText), Bind(o.IncludePrefText),
      Bind(o.ExcludePrefText),  Bind(o.ExpirationAfter), Bind(o.ExpirationBefore), Bind(o.LastCallBefore),
      Bind(o.LastCallAfter),    Bind(minCalls),         Bind(maxCalls),        Bind(o.HelpLevels),
      Bind(o.AccessChoice),     Bind(o.SearchKey),      BindSubForm(optionForm),
  };
  FormField filterForm[FormSlots];
  FormInit(filterForm, filterFields, 19);
  FormLoad(filterForm, filterBindings, 19);
  FormEdit(filterForm);
  FormStore(filterForm, filterBindings, 19);
  FormStore(optionForm, optionBindings, 4);
  o.MinMsgLevel = minMsg;
  o.MaxMsgLevel = maxMsg;
  o.MinFileLevel = minFile;
  o.MaxFileLevel = maxFile;
  o.MinCalls = minCalls;
  o.MaxCalls = maxCalls;

  SetLcdMode(o.Monochrome != 0);
  if (before.AutoSave != 0 && o.AutoSave == 0) RecordAutoSaveOff();
  SetFromText(o.IncludeSec, o.IncludeSecText);
  SetFromText(o.ExcludeSec, o.ExcludeSecText);
  SetFromText(o.IncludePref, o.IncludePrefText);
  SetFromText(o.ExcludePref, o.ExcludePrefText);

  const bool changed = FilterChanged(before, o);
  if (!changed && before.SortOrder != o.SortOrder) SortSelection(o.SortOrder);
  return changed;
}

// ---- Find --------------------------------------------------------------------

namespace {
struct CommandsState {
  std::string searchKey;  // of Find, kept for Next
};
CommandsState& g_commands = *new CommandsState;  // never destroyed
}  // namespace

std::string& SearchKey() { return g_commands.searchKey; }

bool AskSearchKey() {
  std::string text = SearchKey();
  EditCommand cmd = EditCommand::Char;
  LabelledInput(1, kQuestionRow, "Enter search key:", text, 40, true, true, cmd, true);
  GotoRowCol(kQuestionRow, 1);
  ClearToEol();
  if (cmd == EditCommand::Esc) return false;
  if (text.size() > 40) text.resize(40);
  SearchKey() = text;
  return true;
}

bool FindNext(int32_t& current) {
  const int32_t count = Selection().Count;
  const std::string& key = SearchKey();
  int32_t found = 0;
  bool scanning = false;
  if (current < count) {
    int examined = 0;
    for (int32_t pos = current + 1; pos <= count; ++pos) {
      std::string row = ListRowText(int(pos));
      UpperCase(row);
      if (key.empty() || row.find(key) != std::string::npos) {
        found = pos;
        break;
      }
      if (++examined > 25 && !scanning) {
        // Long searches say so, blinking, where the title stands.
        scanning = true;
        ScreenWriteAt(1, 1, "Scanning", uint8_t(CurrentAttribute() | 0x80));
        FlushScreen();
      }
    }
  }
  if (scanning) {
    ScreenWriteAt(1, 1, std::string(8, ' '), CurrentAttribute());
  }
  if (found != 0) {
    current = found;
    return true;
  }
  current = count;
  Beep();
  return false;
}

std::string NoFurtherMatchText(const std::string& key) {
  if (key.empty()) return "No further user: this is the last one";
  // Row 3 holds the text and ". Press any key.": the longest keys are cut.
  const size_t room = 80 - std::string_view("No further user matches \"\". Press any key.").size();
  const std::string shown = key.size() <= room ? key : key.substr(0, room - 3) + "...";
  return "No further user matches \"" + shown + "\"";
}

// Without it the cursor on the last row looks like a find, and Enter would
// open an account that does not hold the key.
void ShowNoFurtherMatch(void*) { ShowRowNotice(3, NoFurtherMatchText(SearchKey())); }

// ---- Delete ------------------------------------------------------------------

namespace {

// What DeleteUsers and DeleteOne pass between them. Answer works both ways: it takes the
// operator's reply, and DeleteOne sets it to 'Q' to end the whole pass.
struct DeleteWork {
  char Answer = 'Y';
  int32_t Deleted = 0;
  int32_t Skipped = 0;  // entries whose record no longer held the listed account
  bool Pass = false;  // the marked users, one after another
};

void Ask3(std::string_view prompt, char& answer) { AskAt(1, kQuestionRow, 0, "YNQ", prompt, answer, false); }

// The account is asked for and deleted by the name the scan listed, and only
// after its record, read afresh under the lock, still holds that account: a
// node may have deleted it and given the record to a new caller since the
// list was made, and that caller must not go in its place.
bool DeleteOne(DeleteWork& w, int32_t position, bool confirm) {
  const uint16_t recNo = SelectionRecNo(Selection(), position);
  if (recNo == 0) return false;
  const std::string name(SelectionListedName(Selection(), position));
  if (confirm) Ask3("Delete user " + name + "?", w.Answer);
  else w.Answer = 'Y';
  if (w.Answer != 'Y') return false;
  const int32_t refusals = LockRefusals();
  bool locked = LockUserFile(recNo);
  UserRecord fresh;
  bool listed = false;
  DeleteResult result = DeleteResult::NotFound;
  if (locked) {
    ReadUser(fresh, recNo);
    listed = SelectionStillListed(position, fresh);
    if (listed) result = DeleteAccount(name, recNo);
    UnlockUserFile(recNo);
  }
  if (LockRefusals() != refusals) {
    // A node holds a lock. In a pass the next account would wait as long
    // again: the operator decides whether it is worth it.
    if (!w.Pass) {
      ShowLockRefused("nothing was deleted");
    } else if (!AskGoOnAfterLockRefused(name + " was not deleted")) {
      w.Answer = 'Q';
    }
    return false;
  }
  if (!locked) return false;
  if (!listed) {
    ++w.Skipped;
    SelectionInvalidate(position);  // the cache may hold the old account
    // The mark was for the listed account: whoever holds the record now
    // was never marked.
    SelectionMark(Selection(), position, 1);
    return false;
  }
  if (result == DeleteResult::Damaged) {
    // Every further delete would be refused the same way.
    ShowIndexRefusal("nothing more was deleted");
    w.Answer = 'Q';
    return false;
  }
  if (JournalStopped()) {
    // The journal could not take this delete, so it was not made, and no
    // later one is: the notice comes at the end of the command.
    w.Answer = 'Q';
    return false;
  }
  if (result != DeleteResult::Deleted) return false;
  ++w.Deleted;
  SelectionInvalidate(position);
  SelectionRemove(Selection(), position);
  return true;
}

// The second heading starts after 34 characters, the width to which DeletePreviewLines pads or
// cuts each name.
const char* const DeletePreviewHeader = " Account that would be deleted    Its alias, deleted with it";

// What a delete of the marked users would remove: each account and its alias.
std::vector<std::string> DeletePreviewLines(void*) {
  std::vector<std::string> lines;
  const SelectionList& list = Selection();
  for (int32_t i = 1; i <= list.Count; ++i) {
    if (!SelectionIsMarked(list, i)) continue;
    std::string line(SelectionListedName(list, i));
    line.resize(34, ' ');
    // The alias column stays blank when the record cannot be had, has a nonzero status or holds no
    // alias; the account is still listed.
    const UserRecord* rec = SelectionRecord(i);
    if (rec != nullptr && rec->Status == 0 && !rec->Alias.Empty()) line += rec->Alias.Str();
    lines.push_back(line);
  }
  return lines;
}

// Said once at the end with the total, so that a pass is not halted at each skipped account.
void ReportSkipped(const DeleteWork& w) {
  if (w.Skipped == 0) return;
  ShowNotice(w.Skipped == 1 ? std::string("1 account skipped: its record no longer holds the listed user.")
                            : std::to_string(w.Skipped) +
                                  " accounts skipped: their records no longer hold the listed users.",
             "");
}

}  // namespace

bool DeleteUsers(int current) {
  SelectionList& list = Selection();
  if (current > list.Count) return false;
  if (!UserFile().IndexDamage.empty()) {
    ShowIndexRefusal("nothing was deleted");
    return false;
  }
  DeleteWork w;
  const int32_t marked = SelectionMarkedCount(list);
  bool single = true;
  if (marked > 0) {
    AskWithPreview("YNQ", "Delete " + std::to_string(marked) + " marked users?", w.Answer, "DELETE PREVIEW",
                   DeletePreviewHeader, DeletePreviewLines, nullptr);
    if (w.Answer == 'Q') return false;
    single = w.Answer == 'N';
  }
  if (!single) {
    Ask3("Confirm each deletion? ", w.Answer);
    if (w.Answer == 'Q') return false;
    const bool confirmEach = w.Answer == 'Y';
    ProgressCounter counter;
    if (!confirmEach) ProgressStart(counter, "Deleting Selected Users", list.Count);
    int32_t examined = 0;
    int32_t i = 1;
    w.Pass = true;
    // Unconfirmed, the deletes go in runs under one hold of both files'
    // locks (with a record cache): the journal then syncs once a run, not
    // once an account. Nobody types while the locks are held.
    constexpr int kDeleteRun = 256;
    int inRun = 0;
    bool held = false, runs = !confirmEach;
    while (i <= list.Count && w.Answer != 'Q') {
      // Alt-X or a terminating signal ends the pass between two accounts.
      TakeKeysWatchingForQuit();
      EndIfQuitPending();
      if (runs && !held) {
        // A lock a node keeps: the accounts go one by one, each asking for
        // its own lock as it always did.
        held = LockFile(UserFile(), 4096);
        if (held && AliasFileIsOpen() && !LockFile(AliasFile(), 0)) {
          UnlockFile(UserFile());
          held = false;
        }
        runs = held;
      }
      ++examined;
      const bool marked = SelectionIsMarked(list, i);
      if (marked && DeleteOne(w, i, confirmEach)) {
        // the next entry has moved into position i
      } else {
        ++i;
      }
      if (held && ((marked && ++inRun == kDeleteRun) || i > list.Count || w.Answer == 'Q')) {
        if (AliasFileIsOpen()) UnlockFile(AliasFile());
        UnlockFile(UserFile());
        held = false;
        inRun = 0;
      }
      if (!confirmEach) ProgressUpdate(counter, examined, w.Deleted);
    }
    if (held) {
      if (AliasFileIsOpen()) UnlockFile(AliasFile());
      UnlockFile(UserFile());
    }
    if (!confirmEach) ProgressFinish(counter);
  } else {
    DeleteOne(w, current, true);
  }
  ReportSkipped(w);
  return w.Deleted > 0;
}

// ---- Damaged indexes ------------------------------------------------------------

namespace {

// The first file whose index is known to be damaged, or nullptr.
const RecordFile* DamagedIndex() {
  // The user file comes first, so its damage is the one reported when both indexes are damaged.
  for (const RecordFile* f : {&UserFile(), &AliasFile()})
    if (f->IsOpen && !f->IndexDamage.empty()) return f;
  return nullptr;
}

// Lets callers pass the same lower-case phrase they would give ShowLockRefused: "nothing was
// deleted" becomes "Nothing was deleted". Anything not starting with a..z is left alone.
std::string Sentence(std::string_view what) {
  std::string s(what);
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = char(s[0] - 32);
  return s;
}

}  // namespace

// Stays silent when no open file has known index damage, so a caller should come here only after
// damage was found.
void ShowIndexRefusal(std::string_view whatWasNotDone) {
  const RecordFile* f = DamagedIndex();
  if (f == nullptr) return;
  ShowNotice(IndexDamageText(*f), Sentence(whatWasNotDone) + ". Repair it first: vantrelle repair");
}

void CheckIndexesAtStart() {
  // Never waits for a lock: the list scan that follows waits for the user
  // file's anyway, and makes a check put off here under it, so the operator
  // waits (and is told of a refusal) once, not twice.
  IndexCheckIfFree(true);
  ShowIndexDamageAtStart();
}

void ShowIndexDamageAtStart() {
  for (const RecordFile* f : {&UserFile(), &AliasFile()})
    if (f->IsOpen && !f->IndexDamage.empty())
      ShowNotice(IndexDamageText(*f), "Changes are refused until vantrelle repair mends it");
  // Records repair left out for sharing a name are no damage: everything
  // else goes on, and the operator is told how to settle them.
  if (UserFile().IsOpen && UserFile().IndexDamage.empty() && !UserFile().LeftOut.empty())
    ShowNotice(LeftOutText(UserFile()),
               "Delete one with D, or rename it with Enter");
}

// ---- Memory information -------------------------------------------------------

void ShowMemoryInfo() {
  // Two more lines than the command bar holds: what they cover comes back.
  ScreenImage under;
  SaveScreenImage(under);
  GotoRowCol(1, 1);
  ClearToEol();
  PushColour(TitleClass);
  PutString(ShortBannerText());
  PopColour();
  NewLine();
  PutString("MemAvail: " + std::to_string(TheMemory().TotalFree()));
  PutString("   MaxAvail: " + std::to_string(TheMemory().LargestBlock()));
  PutString("   Cache Size: " + std::to_string(UserCache().SlotCount));
  NewLine();
  PutString("Z undoes a change to the accounts, newest first; mass changes offer a Preview.");
  NewLine();
  for (const std::string& line : {"CONFIG.HS2 read from: " + ConfigDirInUse(), "Data files in use:    " + DataDirInUse(),
                                  std::string("F1: help for the keys of every screen (Alt-H opens it on any screen).")}) {
    ClearToEol();
    PutString(line);
    NewLine();
  }
  ClearToEol();
  // "Press [ENTER]:" as everywhere, with F1 (and Alt-H) opening the help
  // from its first page.
  const HelpScope help(HelpTopic::Index);
  PutString("Press [");
  PutInColour("ENTER", PromptClass);
  PutString("]:");
  for (;;) {
    const WidgetEvent ev = WaitWidgetEvent();
    if (!ev.IsKey) break;
    if (ev.Command == EditCommand::F1) OpenHelp();
    if (ev.Command == EditCommand::Enter) break;
  }
  RestoreScreenImage(under);
  for (int row = 1; row <= 3; ++row) {
    GotoRowCol(row, 1);
    ClearToEol();
  }
}
