// Choice menu, yes/no questions and the Enter pause.
#include "widgets/prompts.h"

#include <cstring>
#include <string>

#include "console/output.h"
#include "console/paging.h"
#include "platform/screen.h"
#include "widgets/widget_input.h"

const ChoiceItem YesChoice{"Yes", 0, nullptr};
const ChoiceItem NoChoice{"No", 0, nullptr};
const ChoiceItem QuitChoice{"Quit", 0, nullptr};

ChoiceItem MakeChoice(std::string_view text, char hotKey) {
  ChoiceItem item{};
  size_t n = text.size() < 17 ? text.size() : 17;
  std::memcpy(item.Text, text.data(), n);
  item.Text[n] = 0;
  item.HotKey = hotKey;
  item.HelpText = nullptr;
  return item;
}

void AddChoice(ChoiceList& list, const ChoiceItem& item) {
  if (list.Count >= ChoiceListCapacity) return;
  list.Items[list.Count] = item;
  list.Items[list.Count].Text[17] = 0;
  ++list.Count;
}

namespace {

std::string_view ItemText(const ChoiceItem& item) { return std::string_view(item.Text, strnlen(item.Text, 17)); }

// 1-based position of c among the hot keys, 0 when absent. A NUL never
// matches (extended keys carry character 0).
int HotKeyIndex(const std::string& keys, uint8_t c) {
  if (c == 0) return 0;
  size_t p = keys.find(char(c));
  return p == std::string::npos ? 0 : int(p) + 1;
}

struct MenuState {
  ChoiceList* List;
  int Row;
  int Start[ChoiceListCapacity + 1];
};

void WriteItem(const MenuState& m, int k, bool highlighted) {
  const ChoiceItem& item = m.List->Items[k - 1];
  GotoRowCol(m.Row, m.Start[k] - 1);
  if (highlighted) {
    PushColour(BarClass);
    PutChar(' ');
    for (char c : ItemText(item)) PutGlyph(uint8_t(c));
    PutChar(' ');
    PopColour();
    return;
  }
  PushColour(MenuClass);
  PutChar(' ');
  PutHotKeyText(ItemText(item), uint8_t(item.HotKey), false);
  PutChar(' ');
  PopColour();
}

// Each item's hot key (its first letter when it has none), in order.
std::string HotKeysOf(ChoiceList& list) {
  std::string keys;
  for (int i = 0; i < list.Count; ++i) {
    ChoiceItem& item = list.Items[i];
    if (item.HotKey == 0) item.HotKey = char(UpperKey(uint8_t(item.Text[0])));
    keys.push_back(item.HotKey);
  }
  return keys;
}

// A hot key typed ahead answers without the menu being drawn; any other key
// typed ahead is put back.
bool TypedAheadChoice(const std::string& keys, char& choice) {
  if (!KeyWaiting()) return false;
  uint8_t ch = 0;
  uint8_t scan = 0;
  GetKey(ch, scan);
  if (HotKeyIndex(keys, UpperKey(ch)) > 0) {
    choice = char(UpperKey(ch));
    return true;
  }
  PushKey(ch, scan);
  return false;
}

// Writes the items on the cursor row, each with its zone. Returns whether
// the operator stopped the writing (with hotKeysStop, by a hot key).
bool DrawChoices(MenuState& m, ZoneList& zones, bool hotKeysStop) {
  const ChoiceList& list = *m.List;
  PushColour(MenuClass);
  if (hotKeysStop) {
    BeginPagedOutput();
    SetStopKeysActive(false);
  }
  PutChar(' ');
  m.Row = CursorRow();
  for (int i = 1; i <= list.Count && !OutputStopped(); ++i) {
    const ChoiceItem& item = list.Items[i - 1];
    m.Start[i] = CursorColumn();
    PutHotKeyText(ItemText(item), uint8_t(item.HotKey), false);
    char label[2] = {item.HotKey, 0};
    ZoneAdd(zones, int16_t(i), int16_t(m.Row), int16_t(m.Start[i] - 1), int16_t(m.Row),
            int16_t(CursorColumn()), label, ItemText(item));
    PutString("  ");
  }
  PopColour();
  bool stopped = OutputStopped();
  if (hotKeysStop) {
    EndPagedOutput();
    SetHotKeys("");
    stopped = stopped || LastOutputStopped();
  }
  return stopped;
}

// The character a key or click stands for (upper case): Left is Backspace,
// Right a blank, F1 "?", ESC and the right button the last item's hot key, a
// click on an item its hot key. False for a click that stands for none.
bool ChoiceKey(const ChoiceList& list, const ZoneList& zones, const WidgetEvent& ev, uint8_t& ch) {
  ch = 0;
  if (ev.IsKey) {
    ch = ev.Char;
    switch (ev.Command) {
      case EditCommand::Left: ch = 8; break;
      case EditCommand::Right: ch = ' '; break;
      case EditCommand::F1: ch = '?'; break;
      case EditCommand::Esc:
        if (list.Count > 0) ch = uint8_t(list.Items[list.Count - 1].HotKey);
        break;
      default: break;
    }
    ch = UpperKey(ch);
    return true;
  }
  if (ev.Mouse.Button == 2) {
    if (list.Count == 0) return false;
    ch = uint8_t(list.Items[list.Count - 1].HotKey);
    return true;
  }
  int16_t code = ZoneHit(ev.Mouse.Row, ev.Mouse.Column, zones);
  if (code < 1 || code > list.Count) return false;
  ch = uint8_t(list.Items[code - 1].HotKey);
  return true;
}

// Moves the bar as the character asks (a blank and Backspace wrap around);
// true when it chose: a hot key or Enter.
bool MoveSelection(const MenuState& m, const std::string& keys, uint8_t ch, int& sel) {
  const ChoiceList& list = *m.List;
  int idx = HotKeyIndex(keys, ch);
  if (idx == 0 && ch != 8 && ch != 13 && ch != ' ' && ch != '?') return false;
  bool done = false;
  if (idx == 0) idx = sel;
  if (ch == ' ') {
    idx = sel + 1;
  } else if (ch == 8) {
    idx = sel - 1;
  } else if (ch != '?') {
    done = true;  // a hot key or Enter
  }
  if (idx > list.Count) idx = 1;
  if (idx < 1) idx = list.Count;
  if (list.Count > 0 && idx != sel) {
    WriteItem(m, sel, false);
    sel = idx;
    WriteItem(m, sel, true);
  }
  return done || ch == 13;
}

}  // namespace

void ChoiceMenu(ChoiceList& list, char& choice, bool hotKeysStop) {
  if (list.Count > ChoiceListCapacity) list.Count = ChoiceListCapacity;
  const std::string keys = HotKeysOf(list);
  if (hotKeysStop) SetHotKeys(keys);
  auto finish = [&]() {
    if (hotKeysStop) SetHotKeys("");
  };
  if (TypedAheadChoice(keys, choice)) {
    finish();
    return;
  }

  MenuState m{};
  m.List = &list;
  ZoneList zones;
  if (DrawChoices(m, zones, hotKeysStop)) {
    // The hot key that stopped the writing waits in type-ahead, upper case.
    uint8_t ch = 0;
    uint8_t scan = 0;
    if (KeyWaiting()) GetKey(ch, scan);
    choice = char(ch);
    finish();
    return;
  }

  int sel = HotKeyIndex(keys, uint8_t(choice));
  if (sel == 0) sel = 1;
  if (list.Count > 0) WriteItem(m, sel, true);
  for (;;) {
    uint8_t ch = 0;
    if (!ChoiceKey(list, zones, WaitWidgetEvent(), ch)) continue;
    if (MoveSelection(m, keys, ch, sel)) break;
  }
  choice = list.Count > 0 ? list.Items[sel - 1].HotKey : char(13);
  finish();
}

namespace {
void AskList(char& answer, const ChoiceItem& a, const ChoiceItem& b, const ChoiceItem* c) {
  ChoiceList list;
  AddChoice(list, a);
  AddChoice(list, b);
  if (c) AddChoice(list, *c);
  answer = char(UpperKey(uint8_t(a.Text[0])));
  ChoiceMenu(list, answer, true);
}
}  // namespace

void AskYesNo(char& answer) { AskList(answer, YesChoice, NoChoice, nullptr); }
void AskYesNoQuit(char& answer) { AskList(answer, YesChoice, NoChoice, &QuitChoice); }
void AskNoYes(char& answer) { AskList(answer, NoChoice, YesChoice, nullptr); }
void AskNoYesQuit(char& answer) { AskList(answer, NoChoice, YesChoice, &QuitChoice); }

void Ask(uint8_t column, uint8_t row, uint8_t colourClass, ChoiceList* customList, std::string_view kind,
         std::string_view prompt, char& answer, bool /*rip*/) {
  bool placed = int(column) + int(row) > 0;
  if (!RipMode()) {
    if (placed) GotoRowCol(row, column);
    if (colourClass != 0) PushColour(colourClass);
    PutString(prompt);
    if (prompt.empty() || prompt.back() != ' ') PutChar(' ');
    if (colourClass != 0) PopColour();
  }
  if (customList != nullptr) {
    ChoiceMenu(*customList, answer, true);
    return;
  }
  if (kind == "YN") {
    AskYesNo(answer);
  } else if (kind == "YNQ") {
    AskYesNoQuit(answer);
  } else if (kind == "NY") {
    AskNoYes(answer);
  } else if (kind == "NYQ") {
    AskNoYesQuit(answer);
  }
  if (!placed) {
    NewLine();
  } else {
    GotoRowCol(row, column);
    ClearToEol();
  }
}

void AskAt(uint8_t column, uint8_t row, uint8_t colourClass, std::string_view kind, std::string_view prompt,
           char& answer, bool rip) {
  Ask(column, row, colourClass, nullptr, kind, prompt, answer, rip);
}

void WaitForEnter(bool enterOnly, bool newLine) {
  MouseShow();
  for (;;) {
    if (KeyWaiting()) {
      uint8_t ch = 0;
      uint8_t scan = 0;
      GetKey(ch, scan);
      if (!enterOnly || ch == 13) break;
    }
    // The click stays pending: whoever waits next may act on it.
    if (MousePoll()) break;
    WidgetIdle();
  }
  MouseHide();
  if (newLine) NewLine();
}

void ShowNotice(std::string_view text) {
  GotoRowCol(kMessageRow, 1);
  ClearToEol();
  PutString(text);
  PutString(". ");
  WaitForEnter(false, false);
  GotoRowCol(kMessageRow, 1);
  ClearToEol();
}

void ShowRowNotice(int row, std::string_view text) {
  Screen* screen = TheScreen();
  ScreenCell saved[GridColumns];
  for (int c = 1; c <= GridColumns; ++c) saved[c - 1] = screen->Get(row, c);
  const int cursorRow = screen->CursorRow(), cursorColumn = screen->CursorColumn();
  const std::string line = std::string(text) + (text.empty() ? "" : ". ") + "Press any key.";
  PushColour(BarClass);
  const uint8_t attr = CurrentAttribute();
  PopColour();
  for (int c = 1; c <= GridColumns; ++c) {
    const size_t i = size_t(c - 1);
    screen->Put(row, c, i < line.size() ? uint8_t(line[i]) : uint8_t(' '), attr);
  }
  screen->Flush();
  WaitForEnter(false, false);
  for (int c = 1; c <= GridColumns; ++c) screen->Put(row, c, saved[c - 1].Char, saved[c - 1].Attr);
  screen->SetCursor(cursorRow, cursorColumn);
  screen->Flush();
}

void ShowNotice(std::string_view report, std::string_view text) {
  // Rows 23 and 24 as the lock refusals show them: the report, then what
  // was not done; afterwards the rows are as they were.
  Screen* screen = TheScreen();
  ScreenCell saved[2][GridColumns];
  for (int r = 0; r < 2; ++r)
    for (int c = 1; c <= GridColumns; ++c) saved[r][c - 1] = screen->Get(23 + r, c);
  const int cursorRow = screen->CursorRow(), cursorColumn = screen->CursorColumn();
  const std::string second = std::string(text) + (text.empty() ? "" : ". ") + "Press any key.";
  PushColour(BarClass);
  const uint8_t attr = CurrentAttribute();
  PopColour();
  for (int r = 0; r < 2; ++r) {
    const std::string_view line = r == 0 ? report : std::string_view(second);
    for (int c = 1; c <= GridColumns; ++c) {
      const size_t i = size_t(c - 1);
      screen->Put(23 + r, c, i < line.size() ? uint8_t(line[i]) : uint8_t(' '), attr);
    }
  }
  screen->SetCursor(24, int(second.size() < size_t(GridColumns) ? second.size() + 1 : GridColumns));
  screen->Flush();
  WaitForEnter(false, false);
  for (int r = 0; r < 2; ++r)
    for (int c = 1; c <= GridColumns; ++c) screen->Put(23 + r, c, saved[r][c - 1].Char, saved[r][c - 1].Attr);
  screen->SetCursor(cursorRow, cursorColumn);
  screen->Flush();
}

void PressEnter() {
  PutString("Press [");
  PutInColour("ENTER", PromptClass);
  PutString("]:");
  WaitForEnter(true, true);
}
