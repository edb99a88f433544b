#include "app/mass_validation.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/help_pages.h"
#include "app/list_views.h"
#include "app/presets.h"
#include "app/preview.h"
#include "app/selection_list.h"
#include "console/output.h"
#include "store/attrib_text.h"
#include "store/record_file.h"
#include "widgets/form.h"
#include "widgets/lock_notice.h"
#include "widgets/prompts.h"

namespace {

// Records the lock's cache holds. Every run of changed records that leaves
// the cache is one write, and the journal syncs one frame ahead of each
// write: a cache of 512 records sends them out in runs of up to 256, so a
// pass over the whole file costs a few hundred syncs, not thousands.
constexpr int PassCacheRecords = 512;
constexpr int QuestionRow = 21;
constexpr int ProgressEvery = 10;

int32_t AdjustedNumber(uint8_t choice, int32_t value, int32_t x, int32_t lo, int32_t hi) {
  switch (choice) {
    case AdjustChangeTo: return value;
    case AdjustIncrement: return std::min(hi, x + value);
    case AdjustDecrement: return std::max(lo, x - value);
    default: return x;
  }
}

int16_t AdjustedInteger(const Adjustments& a, AdjustTarget t, int16_t x, int32_t hi) {
  return int16_t(AdjustedNumber(a.Choice[t], a.Value[t], x, 0, hi));
}

void AdjustExpirationDate(Date3& expiration, const Adjustments& a, Date3 today) {
  const uint8_t choice = a.Choice[AdjustExpiration];
  const int32_t v = a.Value[AdjustExpiration];
  if (choice == AdjustChangeTo) {
    // Past the last day number a date would read as none, which never
    // expires: the latest date there is stands in for it.
    if (v == 0) expiration = Date3{0, 0, 0};
    else DateOfDay(int16_t(std::min<int32_t>(DayNumber(today) + v, LastDayNumber)), expiration);
    return;
  }
  const int32_t x = DayNumber(expiration);
  // No date (or one outside the day numbers) means the account never
  // expires: moving it would make it expire in 1987, at once.
  if (x == 0 || (choice != AdjustIncrement && choice != AdjustDecrement)) return;
  const int32_t day = AdjustedNumber(choice, v, x, 1, LastDayNumber);
  // A date whose day stays keeps its bytes (its year byte may be written
  // either way).
  if (day != x) DateOfDay(int16_t(day), expiration);
}

void AdjustSet(AttribSet& set, uint32_t add, uint32_t remove) {
  AttribBitsToBytes((AttribBitsFromBytes(set.Bits) | add) & ~remove, set.Bits);
}

// " Processing: " and the position, "  Adjusted: " and the count, and the
// entries skipped when there are any, at (row, column).
void ShowProgress(int row, int column, int32_t position, const PassResult& r) {
  GotoRowCol(row, column);
  PutString(" Processing: ");
  PushColour(HighlightClass);
  PutNumber(position, 4);
  PopColour();
  PutString("  Adjusted: ");
  PushColour(HighlightClass);
  PutNumber(r.Adjusted, 4);
  PopColour();
  if (r.Skipped > 0) {
    PutString("  Skipped: ");
    PushColour(HighlightClass);
    PutNumber(r.Skipped, 4);
    PopColour();
  }
}

// Which entries: true for the marked ones, false for all; Quit (or Escape)
// gives up. Asked only when entries are marked.
bool ChooseUsers(int32_t marked, bool& markedOnly) {
  markedOnly = false;
  if (marked == 0) return true;
  ChoiceList list;
  AddChoice(list, MakeChoice("Marked"));
  AddChoice(list, MakeChoice("All"));
  AddChoice(list, QuitChoice);
  char answer = 'M';
  Ask(1, QuestionRow, 0, &list, "", "Which users should be adjusted? ", answer, false);
  GotoRowCol(QuestionRow, 1);
  ClearToEol();
  markedOnly = answer == 'M';
  return answer == 'M' || answer == 'A';
}

// What the pass would do, for the preview: the chosen accounts as the list
// shows them now, changed on a copy.
struct PassPlan {
  int Preset = 0;
  const Adjustments* Rules = nullptr;
  bool MarkedOnly = false;
};

std::string PreviewRow(std::string_view name, std::string_view field, std::string_view before,
                       std::string_view after) {
  std::string line(name);
  line.resize(24, ' ');
  line += field;
  line.resize(43, ' ');
  line += before;
  line += ' ';
  line.resize(56, ' ');
  line += after;
  return line;
}

void AddFieldLine(std::vector<std::string>& lines, std::string& name, const char* field, const std::string& before,
                  const std::string& after) {
  if (before == after) return;
  lines.push_back(PreviewRow(name, field, before, after));
  name.clear();  // the name stands on the account's first line only
}

// Runs of three or more letters as ranges ("A-N"), so that a set fits its
// column.
std::string SetText(const AttribSet& s) {
  const std::string letters = AttribBitsToText(AttribBitsFromBytes(s.Bits));
  if (letters.empty()) return "none";
  std::string t;
  for (size_t i = 0; i < letters.size();) {
    size_t j = i;
    while (j + 1 < letters.size() && letters[j + 1] == letters[j] + 1) ++j;
    if (j - i >= 2) t += std::string(1, letters[i]) + "-" + letters[j];
    else t += letters.substr(i, j - i + 1);
    i = j + 1;
  }
  return t;
}

std::string ExpirationText(Date3 d) {
  if (IsNoDate(d)) return "never";
  std::string t = DateText(d);
  while (!t.empty() && t.front() == ' ') t.erase(t.begin());
  return t;
}

std::vector<std::string> PreviewLines(void* context) {
  const PassPlan& plan = *static_cast<const PassPlan*>(context);
  std::vector<std::string> lines;
  Date3 today{};
  Today(today);
  const SelectionList& list = Selection();
  for (int32_t i = 1; i <= list.Count; ++i) {
    if (plan.MarkedOnly && !SelectionIsMarked(list, i)) continue;
    const UserRecord* rec = SelectionRecord(i);
    if (rec == nullptr || IsFreeMark(rec->Status)) continue;
    UserRecord work = *rec;
    if (plan.Preset > 0) ApplyPreset(work, plan.Preset);
    else Adjust(work, *plan.Rules, today);
    std::string name(SelectionListedName(list, i));
    const auto num = [](int32_t v) { return std::to_string(v); };
    AddFieldLine(lines, name, "Msg Level", num(rec->AccessLevel), num(work.AccessLevel));
    AddFieldLine(lines, name, "File Level", num(rec->FileLevel), num(work.FileLevel));
    AddFieldLine(lines, name, "Ratio", num(rec->Ratio), num(work.Ratio));
    AddFieldLine(lines, name, "Daily Time Limit", num(rec->DailyLimit), num(work.DailyLimit));
    AddFieldLine(lines, name, "Session Time Limit", num(rec->SessionLimit), num(work.SessionLimit));
    AddFieldLine(lines, name, "Expiration", ExpirationText(rec->Expiration), ExpirationText(work.Expiration));
    AddFieldLine(lines, name, "Security Attrib", SetText(rec->SecurityAttrib), SetText(work.SecurityAttrib));
    AddFieldLine(lines, name, "Pref Attrib", SetText(rec->PrefAttrib), SetText(work.PrefAttrib));
  }
  if (lines.empty()) lines.push_back("No account would change.");
  return lines;
}

bool Confirmed(int32_t count, const PassPlan& plan) {
  std::string prompt = "Make adjustments to " + std::to_string(count);
  if (plan.MarkedOnly) prompt += " marked";
  prompt += " users? ";
  char answer = 'Y';
  // The header stands over the rows' mark column too.
  AskWithPreview("YN", prompt, answer, "VALIDATION PREVIEW", " " + PreviewRow("Account", "Field", "Before", "After"),
                 PreviewLines,
                 const_cast<PassPlan*>(&plan), QuestionRow);
  GotoRowCol(QuestionRow, 1);
  ClearToEol();
  return answer == 'Y';
}

}  // namespace

bool AnyAdjustment(const Adjustments& a) {
  for (uint8_t c : a.Choice)
    if (c != AdjustNoChange) return true;
  return (a.AddSecurity | a.RemoveSecurity | a.AddPref | a.RemovePref) != 0;
}

void Adjust(UserRecord& rec, const Adjustments& a, Date3 today) {
  rec.AccessLevel = AdjustedInteger(a, AdjustMsgLevel, rec.AccessLevel, 255);
  rec.FileLevel = AdjustedInteger(a, AdjustFileLevel, rec.FileLevel, 255);
  rec.Ratio = uint8_t(AdjustedNumber(a.Choice[AdjustRatio], a.Value[AdjustRatio], rec.Ratio, 0, 255));
  rec.DailyLimit = AdjustedInteger(a, AdjustDailyLimit, rec.DailyLimit, 1440);
  if (a.Choice[AdjustSessionLimit] == AdjustToDailyLimit) rec.SessionLimit = rec.DailyLimit;
  else rec.SessionLimit = AdjustedInteger(a, AdjustSessionLimit, rec.SessionLimit, 1440);
  Date3 expiration = rec.Expiration;
  AdjustExpirationDate(expiration, a, today);
  rec.Expiration = expiration;
  AdjustSet(rec.SecurityAttrib, a.AddSecurity, a.RemoveSecurity);
  AdjustSet(rec.PrefAttrib, a.AddPref, a.RemovePref);
}

bool AskAdjustOptions(Adjustments& a) {
  static const char* const Choices = "No Change/Change To/Increment/Decrement";
  static const FieldDescriptor fields[16] = {
      ChoiceField("Msg Level Adjustment", Choices),
      NumberField(" Value", FieldInteger, 0, 255),
      ChoiceField("Files Level Adjustment", Choices),
      NumberField(" Value", FieldInteger, 0, 255),
      ChoiceField("Ratio Adjustment", Choices),
      NumberField(" Value", FieldInteger, 0, 255),
      ChoiceField("Daily Time Limit", Choices),
      NumberField(" Value", FieldInteger, 0, 1440),
      ChoiceField("Session Time Limit", "No Change/Change To/Increment/Decrement/DailyLimit"),
      NumberField(" Value", FieldInteger, 0, 1440),
      ChoiceField("Account Expiration (Days)", Choices),
      NumberField(" Value", FieldInteger, 0, 32767),
      TextField("Add Security Attributes", 25, true),
      TextField("Remove Security Attributes", 25, true),
      TextField("Add Pref Attributes", 25, true),
      TextField("Remove Pref Attributes", 25, true),
  };
  a = Adjustments{};
  PString<25> texts[4] = {};
  FieldBinding bindings[16];
  for (int t = 0; t < AdjustTargets; ++t) {
    bindings[2 * t] = Bind(a.Choice[t]);
    bindings[2 * t + 1] = Bind(a.Value[t]);
  }
  for (int k = 0; k < 4; ++k) bindings[12 + k] = Bind(texts[k]);
  FormField form[FormSlots];
  FormInit(form, fields, 16);
  FormLoad(form, bindings, 16);
  ScreenTitle("ADJUST OPTIONS", true);
  FormEdit(form);
  FormStore(form, bindings, 16);
  a.AddSecurity = TextToAttribBits(texts[0].View(), AllAttributes);
  a.RemoveSecurity = TextToAttribBits(texts[1].View(), AllAttributes);
  a.AddPref = TextToAttribBits(texts[2].View(), AllAttributes);
  a.RemovePref = TextToAttribBits(texts[3].View(), AllAttributes);
  return AnyAdjustment(a);
}

PassResult ValidationPass(int preset, const Adjustments& a, bool markedOnly) {
  PassResult r;
  const int row = CursorRow(), column = CursorColumn();
  RecordFile& file = UserFile();
  if (!LockFile(file, PassCacheRecords)) return r;
  r.Locked = true;
  // Inside the lock the file cannot shrink; an entry past its end (a file
  // replaced behind our back) is skipped rather than read.
  const int32_t slots = RecordSlots(file);
  Date3 today{};
  Today(today);
  const SelectionList& list = Selection();
  const int32_t count = list.Count;
  for (int32_t i = 1; i <= count; ++i) {
    if (!markedOnly || SelectionIsMarked(list, i)) {
      const uint16_t recNo = SelectionRecNo(list, i);
      UserRecord work;
      std::memset(&work, 0, sizeof work);
      if (recNo >= 1 && recNo <= slots) ReadRecord(file, recNo, &work);
      if (recNo < 1 || recNo > slots || !SelectionStillListed(i, work)) {
        ++r.Skipped;
      } else {
        UserRecord before = work;
        if (preset > 0) ApplyPreset(work, preset);
        else Adjust(work, a, today);
        if (std::memcmp(&before, &work, sizeof work) != 0) {
          WriteRecord(file, recNo, &work);
          ++r.Adjusted;
          SelectionInvalidate(i);
        }
      }
    }
    if (i % ProgressEvery == 0 || i == count) ShowProgress(row, column, i, r);
  }
  UnlockFile(file);
  return r;
}

bool MassValidation() {
  const HelpScope help(HelpTopic::MassValidation);
  ScreenTitle("MASS VALIDATION", true);
  Adjustments a;
  const int preset = PresetPickList(CurrentUser(), false, true);
  // The pick list's help line would stand under the questions that follow.
  GotoRowCol(kMessageRow, 1);
  ClearToEol();
  if (preset == 0) return false;
  if (preset == ManualAdjustmentChoice && !AskAdjustOptions(a)) return false;
  const SelectionList& list = Selection();
  bool markedOnly = false;
  if (!ChooseUsers(SelectionMarkedCount(list), markedOnly)) return false;
  const PassPlan plan{preset > 0 ? preset : 0, &a, markedOnly};
  if (!Confirmed(markedOnly ? SelectionMarkedCount(list) : list.Count, plan)) return false;
  GotoRowCol(QuestionRow, 1);
  const PassResult r = ValidationPass(preset > 0 ? preset : 0, a, markedOnly);
  if (!r.Locked) {
    // Nothing was changed: the list and its marks stay for another try.
    ShowLockRefused("no account was validated");
    return false;
  }
  NewLine();
  NewLine();
  return true;
}
