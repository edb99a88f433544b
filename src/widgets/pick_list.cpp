// The pick list.
#include "widgets/pick_list.h"

#include <algorithm>

#include "console/output.h"
#include "widgets/widget_input.h"

namespace {

uint8_t LineHotKey(const std::string& line) {
  for (char c : line) {
    if (c != ' ') return UpperKey(uint8_t(c));
  }
  return 0;
}

// Where the lines go. A list that fits below the cursor row is one centred
// column there. A longer one (25 presets and the manual line) would run past
// row 23 and scroll the screen: it is set in side-by-side columns below the
// cursor, or, when they would not fit across, as one column moved up.
constexpr int LastLineRow = kMessageRow - 1;   // the message row holds the Exit line

struct Layout {
  int Top = 0;        // line 1 of a column is on row Top + 1
  int Rows = 1;       // lines per column
  int Columns = 1;
  int Left = 1;       // first column's start when Columns > 1
  int ColumnWidth = 0;
};

Layout PlaceLines(const PickList& list, int cursorRow) {
  Layout l;
  l.Top = cursorRow;
  const int count = list.Count;
  l.Rows = count > 0 ? count : 1;
  const int below = LastLineRow - cursorRow;
  if (count <= below) return l;
  size_t width = 0;
  for (int i = 0; i < count; ++i) width = std::max(width, list.Lines[i].size());
  if (below > 0) {
    const int columns = (count + below - 1) / below;
    const int columnWidth = int(width) + 2;
    if (columns * columnWidth - 2 <= 78) {
      l.Columns = columns;
      l.Rows = (count + columns - 1) / columns;
      l.ColumnWidth = columnWidth;
      l.Left = (78 - (columns * columnWidth - 2)) / 2 + 1;
      return l;
    }
  }
  l.Top = std::max(0, LastLineRow - count);
  return l;
}

int LineRow(const Layout& l, int i) { return l.Top + 1 + (i - 1) % l.Rows; }

int LineColumn(const Layout& l, const std::string& line, int i) {
  if (l.Columns == 1) return (78 - int(line.size())) / 2;
  return l.Left + (i - 1) / l.Rows * l.ColumnWidth;
}

void DrawLine(const PickList& list, const Layout& at, int i, bool highlighted) {
  const std::string& line = list.Lines[i - 1];
  GotoRowCol(LineRow(at, i), LineColumn(at, line, i));
  if (highlighted) {
    PutInColour(line, BarClass);
  } else {
    PutString(line);
  }
}

// The first line after `after` (wrapping) whose hot key is c, or 0; shared
// tells whether another line has that key too.
int LineOfKey(const PickList& list, uint8_t c, int after, bool& shared) {
  shared = false;
  if (c == 0) return 0;
  int found = 0, count = 0;
  for (int k = 1; k <= list.Count; ++k) {
    const int i = (after + k - 1) % list.Count + 1;
    if (LineHotKey(list.Lines[i - 1]) != c) continue;
    if (found == 0) found = i;
    ++count;
  }
  shared = count > 1;
  return found;
}

// Cuts the lines to PickLineLength and pads them to one width with two
// blanks on each side; once: a list whose Width is set is already fitted.
void FitLines(PickList& list) {
  if (list.Width != 0) return;
  size_t width = 0;
  for (int i = 0; i < list.Count; ++i) {
    if (list.Lines[i].size() > PickLineLength) list.Lines[i].resize(PickLineLength);
    if (list.Lines[i].size() > width) width = list.Lines[i].size();
  }
  for (int i = 0; i < list.Count; ++i) {
    std::string& line = list.Lines[i];
    line.resize(width + 2, ' ');
    line.insert(0, "  ");
    if (line.size() > PickLineLength) line.resize(PickLineLength);
  }
  list.Width = uint16_t(width == 0 ? 1 : width);
}

// Every line, each with the zone a click on it hits, and the Exit line.
void DrawPickList(const PickList& list, const Layout& top, ZoneList& zones) {
  for (int i = 1; i <= list.Count; ++i) {
    const std::string& line = list.Lines[i - 1];
    const int column = LineColumn(top, line, i);
    const int row = LineRow(top, i);
    DrawLine(list, top, i, false);
    uint8_t key = LineHotKey(line);
    ZoneAdd(zones, int16_t(i), int16_t(row), int16_t(column), int16_t(row),
            int16_t(column + int(line.size()) - 1), std::string_view(reinterpret_cast<char*>(&key), 1), line);
  }
  ZoneAdd(zones, ExitZone, kMessageRow, 1, kMessageRow, 80, "Exit", "");
  GotoRowCol(kMessageRow, 1);
  PushColour(PromptClass);
  PutCentred("  Press ESC or Right Button to Exit  ");
  PopColour();
}

// What a key or a click asks of the bar.
struct PickAction {
  bool Ignored = false;  // nothing to do: wait for the next one
  int Next = 0;          // the line the bar moves to
  bool Done = false;     // the line under the bar is chosen
  bool Cancel = false;   // nothing is chosen
};

PickAction KeyAction(const PickList& list, const WidgetEvent& ev, int current) {
  PickAction a;
  a.Next = current;
  // The wheel moves the bar as Up and Down do: the list never scrolls.
  if (ev.Command == EditCommand::Up || ev.Command == EditCommand::ScrollUp || ev.Char == 8) {
    a.Next = current > 1 ? current - 1 : list.Count;
  } else if (ev.Command == EditCommand::Down || ev.Command == EditCommand::ScrollDown ||
             (ev.Command == EditCommand::Char && ev.Char == ' ')) {
    a.Next = current < list.Count ? current + 1 : 1;
  } else if (ev.Command == EditCommand::Enter) {
    a.Done = true;
  } else if (ev.Command == EditCommand::Esc || ev.Command == EditCommand::F1) {
    a.Cancel = true;
  } else if (ev.Command == EditCommand::Char) {
    // A key that two lines share (the preset with letter M and "M. Manual
    // Adjustment") only moves the bar between them; Enter takes it.
    bool shared = false;
    const int line = LineOfKey(list, UpperKey(ev.Char), current, shared);
    if (line == 0) a.Ignored = true;
    a.Next = line;
    a.Done = !shared;
  } else {
    a.Ignored = true;
  }
  return a;
}

PickAction ClickAction(const PickList& list, const WidgetEvent& ev, const ZoneList& zones, int current) {
  PickAction a;
  a.Next = current;
  if (ev.Mouse.Button == 2) {
    a.Cancel = true;
    return a;
  }
  const int16_t code = ZoneHit(ev.Mouse.Row, ev.Mouse.Column, zones);
  if (code >= 1 && code <= list.Count) {
    // A click takes the line clicked, even where another has its key.
    a.Next = code;
    a.Done = true;
  } else if (code != 0) {
    a.Cancel = true;
  } else {
    a.Ignored = true;
  }
  return a;
}

// Moves the highlight from the current line to the next.
void MoveBar(const PickList& list, const Layout& top, int& current, int next) {
  if (next == current) return;
  if (current != 0) DrawLine(list, top, current, false);
  current = next;
  DrawLine(list, top, current, true);
}

}  // namespace

void RunPickList(PickList& list, uint16_t& choice) {
  ZoneList* callerZones = ActiveZones();
  ZoneList zones;
  if (callerZones != nullptr) zones = *callerZones;
  SetActiveZones(&zones);
  if (list.Count > PickListCapacity) list.Count = PickListCapacity;
  FitLines(list);
  const Layout top = PlaceLines(list, CursorRow());
  DrawPickList(list, top, zones);

  int current = (choice >= 1 && choice <= list.Count) ? choice : 0;
  if (current != 0) DrawLine(list, top, current, true);

  DiscardWheelSteps();
  for (;;) {
    const WidgetEvent ev = WaitWidgetEvent(true);
    const PickAction a = ev.IsKey ? KeyAction(list, ev, current) : ClickAction(list, ev, zones, current);
    if (a.Ignored) continue;
    if (a.Cancel) {
      // The choice moves to 0: the highlighted line goes back to normal.
      if (current != 0) DrawLine(list, top, current, false);
      current = 0;
      break;
    }
    if (list.Count == 0) {
      if (a.Done) break;
      continue;
    }
    MoveBar(list, top, current, a.Next);
    if (a.Done) break;
  }
  choice = uint16_t(current);
  SetActiveZones(callerZones);
}
