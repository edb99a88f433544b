// The menu bar with pages.
#include "widgets/menu_bar.h"

#include <cstring>
#include <string>
#include <string_view>

#include "console/output.h"
#include "console/paging.h"
#include "widgets/widget_input.h"

namespace {

constexpr uint8_t FilledMarker = 0xFE;

struct Bar {
  MenuBarData* Data;
  int Row;
  int Start[MenuBarCapacity + 1];
  std::string Keys;
};

std::string_view ItemText(const ChoiceItem& item) {
  return std::string_view(item.Text, strnlen(item.Text, 17)).substr(0, 40);
}

// Marker, text and the trailing blank of item k; current items in class 2,
// the others in class 11 with the hot-key letter in class 8.
void DrawItem(const Bar& bar, int k, bool current) {
  const ChoiceItem& item = bar.Data->Items[k - 1];
  GotoRowCol(bar.Row, bar.Start[k]);
  PushColour(current ? BarClass : MenuClass);
  PutChar('(');
  PutChar(k == bar.Data->Selected ? FilledMarker : ' ');
  PutChar(')');
  PutHotKeyText(ItemText(item), uint8_t(item.HotKey), current);
  PutChar(' ');
  PopColour();
}

// Calls the page. A click that ended the page is kept for the bar.
void CallPage(MenuBarData& data, MenuBarCallback callback, bool& pending, MouseEvent& pendingEvent) {
  int row = CursorRow();
  int column = CursorColumn();
  LastMouseEvent().Row = 1;
  callback(data);
  if (CursorRow() != row || CursorColumn() != column) GotoRowCol(row, column);
  if (LastMouseEvent().Row != 1) {
    pending = true;
    pendingEvent = LastMouseEvent();
  }
}

// What a key or a click asks of the bar.
struct BarAction {
  enum Kind { Nothing, Next, Previous, Open, Leave };
  Kind What = Nothing;
  int Target = 0;  // an item a hot key or a click chose; it is opened
  uint8_t Direction = MenuForward;
};

// The item row and its zones: each item in the bar's own list, and the zone
// over the whole row that ends a page's form.
void DrawBar(Bar& bar, ZoneList& own, ZoneList& page) {
  MenuBarData& data = *bar.Data;
  bar.Row = CursorRow();
  PushColour(MenuClass);
  for (int i = 1; i <= data.Count; ++i) {
    bar.Start[i] = CursorColumn();
    DrawItem(bar, i, false);
    ZoneAdd(own, int16_t(MenuItemZoneBase + i), int16_t(bar.Row), int16_t(bar.Start[i]), int16_t(bar.Row),
            int16_t(CursorColumn() - 2), std::string_view(&data.Items[i - 1].HotKey, 1),
            ItemText(data.Items[i - 1]));
  }
  PopColour();
  if (data.Count > 0) {
    ZoneAdd(page, ExitZone, int16_t(bar.Row), int16_t(bar.Start[1] - 1), int16_t(bar.Row), int16_t(CursorColumn() - 1),
            "Done", "");
  }
}

// The message row: the paging buttons and the ESC button, or the ESC button alone.
void DrawBottomRow(ZoneList& own, bool paging) {
  static constexpr std::string_view ExitText = "  Press ESC or Right Button to Exit  ";
  GotoRowCol(kMessageRow, 1);
  ClearToEol();
  PushColour(BarClass);
  if (paging) {
    GotoRowCol(kMessageRow, 8);
    PutString(" Next Page ");
    ZoneAdd(own, MenuNextPageZone, kMessageRow, 8, kMessageRow, 18, "N", "Next Page");
    GotoRowCol(kMessageRow, 22);
    PutString(" Prev Page ");
    ZoneAdd(own, MenuPrevPageZone, kMessageRow, 22, kMessageRow, 32, "P", "Prev Page");
    GotoRowCol(kMessageRow, 37);
    PutString(ExitText);
    ZoneAdd(own, ExitZone, kMessageRow, 37, kMessageRow, int16_t(36 + ExitText.size()), "Exit", "Exit");
  } else {
    ZoneAdd(own, ExitZone, kMessageRow, 1, kMessageRow, 80, "Exit", "Exit");
    PutCentred(ExitText);
  }
  PopColour();
}

// The item whose hot key the character is (upper case), 0 when none.
int ItemOfKey(const Bar& bar, char key) {
  size_t p = bar.Keys.find(key);
  return p == std::string::npos ? 0 : int(p) + 1;
}

BarAction KeyAction(const Bar& bar, const WidgetEvent& ev) {
  uint8_t ch = ev.Char;
  switch (ev.Command) {
    case EditCommand::Left: ch = 8; break;
    case EditCommand::Right: ch = ' '; break;
    case EditCommand::PgUp: ch = 'P'; break;
    case EditCommand::PgDn: ch = 'N'; break;
    case EditCommand::Esc: ch = 27; break;
    case EditCommand::Enter: ch = 13; break;
    default: break;
  }
  BarAction a;
  ch = UpperKey(ch);
  // The paging keys win over items whose hot key is N or P.
  if (ch == 'N' || ch == '>' || ch == 13) {
    a.What = BarAction::Open;
  } else if (ch == 'P' || ch == '<') {
    a.What = BarAction::Open;
    a.Direction = MenuBackward;
  } else if (ch == 27) {
    a.What = BarAction::Leave;
  } else if (ch == ' ') {
    a.What = BarAction::Next;
  } else if (ch == 8) {
    a.What = BarAction::Previous;
  } else if (ch != 0) {
    a.Target = ItemOfKey(bar, char(ch));
    if (a.Target != 0) a.What = BarAction::Open;
  }
  return a;
}

BarAction ClickAction(const Bar& bar, const ZoneList& own, const MouseEvent& click) {
  BarAction a;
  if (click.Button == 2) {
    a.What = BarAction::Leave;
    return a;
  }
  const int16_t code = ZoneHit(click.Row, click.Column, own);
  if (code == MenuNextPageZone) {
    a.What = BarAction::Open;
  } else if (code == MenuPrevPageZone) {
    a.What = BarAction::Open;
    a.Direction = MenuBackward;
  } else if (code == ExitZone) {
    a.What = BarAction::Leave;
  } else if (code > MenuItemZoneBase && code <= MenuItemZoneBase + bar.Data->Count) {
    // A click acts as the item's hot key: the first item with that key.
    a.Target = ItemOfKey(bar, bar.Keys[size_t(code - MenuItemZoneBase - 1)]);
    a.What = BarAction::Open;
  }
  return a;
}

// The next key or click, or the click that ended the last page.
BarAction NextAction(const Bar& bar, const ZoneList& own, bool& pending, const MouseEvent& pendingEvent) {
  if (pending) {
    pending = false;
    return ClickAction(bar, own, pendingEvent);
  }
  WidgetEvent ev = WaitWidgetEvent();
  // F1 means nothing else on the bar: the help of the screen.
  if (ev.IsKey && ev.Command == EditCommand::F1) {
    OpenHelp();
    return BarAction{};
  }
  return ev.IsKey ? KeyAction(bar, ev) : ClickAction(bar, own, ev.Mouse);
}

// Moves the highlight as the action asks and opens the page it asks for.
void Act(Bar& bar, const BarAction& a, int& current, MenuBarCallback callback, bool& pending,
         MouseEvent& pendingEvent) {
  MenuBarData& data = *bar.Data;
  int next = current;
  if (a.Target != 0) {
    next = a.Target;
  } else if (a.What == BarAction::Next) {
    next = current < data.Count ? current + 1 : 1;
  } else if (a.What == BarAction::Previous) {
    next = current > 1 ? current - 1 : data.Count;
  }
  if (next != current) {
    int old = current;
    current = next;
    DrawItem(bar, old, false);
    DrawItem(bar, current, true);
  }
  if (a.What != BarAction::Open) return;
  if (current != data.Selected) {
    int old = data.Selected;
    data.Selected = uint8_t(current);
    DrawItem(bar, old, false);
    DrawItem(bar, current, true);
  }
  data.Direction = a.Direction;
  CallPage(data, callback, pending, pendingEvent);
}

}  // namespace

void RunMenuBar(MenuBarData& data, MenuBarCallback callback, bool paging) {
  ZoneList own;
  ZoneList page;
  ZoneList* callerZones = ActiveZones();
  SetActiveZones(&page);
  SetHotKeys("");
  if (data.Count > MenuBarCapacity) data.Count = MenuBarCapacity;
  if (data.Selected == 0 || data.Selected > data.Count) data.Selected = 1;

  Bar bar{};
  bar.Data = &data;
  for (int i = 0; i < data.Count; ++i) {
    ChoiceItem& item = data.Items[i];
    if (item.HotKey == 0) item.HotKey = char(UpperKey(uint8_t(item.Text[0])));
    bar.Keys.push_back(char(UpperKey(uint8_t(item.HotKey))));
  }
  DrawBar(bar, own, page);
  DrawBottomRow(own, paging);

  bool pending = false;
  MouseEvent pendingEvent{};
  // Nothing to show: only ESC is left to the operator.
  if (data.Count == 0) callback = nullptr;
  int current = 1;
  if (data.Count > 0) {
    current = ItemOfKey(bar, bar.Keys[data.Selected - 1]);
    data.Direction = MenuForward;
    DrawItem(bar, current, true);
    CallPage(data, callback, pending, pendingEvent);
  }

  for (;;) {
    data.Direction = MenuForward;
    const BarAction a = NextAction(bar, own, pending, pendingEvent);
    if (a.What == BarAction::Leave) break;
    if (data.Count == 0 || a.What == BarAction::Nothing) continue;
    Act(bar, a, current, callback, pending, pendingEvent);
  }
  SetHotKeys("");
  SetActiveZones(callerZones);
}
