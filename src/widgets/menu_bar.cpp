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

  static constexpr std::string_view ExitText = "  Press ESC or Right Button to Exit  ";
  GotoRowCol(24, 1);
  ClearToEol();
  PushColour(BarClass);
  if (paging) {
    GotoRowCol(24, 8);
    PutString(" Next Page ");
    ZoneAdd(own, MenuNextPageZone, 24, 8, 24, 18, "N", "Next Page");
    GotoRowCol(24, 22);
    PutString(" Prev Page ");
    ZoneAdd(own, MenuPrevPageZone, 24, 22, 24, 32, "P", "Prev Page");
    GotoRowCol(24, 37);
    PutString(ExitText);
    ZoneAdd(own, ExitZone, 24, 37, 24, int16_t(36 + ExitText.size()), "Exit", "Exit");
  } else {
    ZoneAdd(own, ExitZone, 24, 1, 24, 80, "Exit", "Exit");
    PutCentred(ExitText);
  }
  PopColour();

  bool pending = false;
  MouseEvent pendingEvent{};
  if (data.Count == 0) {
    // Nothing to show: only ESC is left to the operator.
    callback = nullptr;
  }
  int current = 1;
  if (data.Count > 0) {
    int k = int(bar.Keys.find(bar.Keys[data.Selected - 1])) + 1;
    current = k;
    data.Direction = MenuForward;
    DrawItem(bar, current, true);
    CallPage(data, callback, pending, pendingEvent);
  }

  for (;;) {
    data.Direction = MenuForward;
    uint8_t ch = 0;
    bool fromClick = false;
    MouseEvent click{};
    if (pending) {
      pending = false;
      fromClick = true;
      click = pendingEvent;
    } else {
      WidgetEvent ev = WaitWidgetEvent();
      if (ev.IsKey) {
        ch = ev.Char;
        switch (ev.Command) {
          case EditCommand::Left: ch = 8; break;
          case EditCommand::Right: ch = ' '; break;
          case EditCommand::PgUp: ch = 'P'; break;
          case EditCommand::PgDn: ch = 'N'; break;
          case EditCommand::Esc: ch = 27; break;
          case EditCommand::Enter: ch = 13; break;
          default: break;
        }
      } else {
        fromClick = true;
        click = ev.Mouse;
      }
    }
    int target = 0;  // an item a hot key chose
    if (fromClick) {
      if (click.Button == 2) {
        ch = 27;
      } else {
        int16_t code = ZoneHit(click.Row, click.Column, own);
        if (code == MenuNextPageZone) {
          ch = 13;
        } else if (code == MenuPrevPageZone) {
          ch = 13;
          data.Direction = MenuBackward;
        } else if (code == ExitZone) {
          ch = 27;
        } else if (code > MenuItemZoneBase && code <= MenuItemZoneBase + data.Count) {
          ch = uint8_t(bar.Keys[code - MenuItemZoneBase - 1]);
          size_t p = bar.Keys.find(char(ch));
          target = int(p) + 1;
          ch = 13;
        } else {
          continue;
        }
      }
    } else {
      ch = UpperKey(ch);
      if (ch == 'N' || ch == '>') {
        ch = 13;
      } else if (ch == 'P' || ch == '<') {
        ch = 13;
        data.Direction = MenuBackward;
      } else if (ch != 0 && ch != 8 && ch != ' ' && ch != 13 && ch != 27) {
        size_t p = bar.Keys.find(char(ch));
        if (p == std::string::npos) continue;
        target = int(p) + 1;
        ch = 13;
      }
    }
    if (ch == 27) break;
    if (data.Count == 0) continue;
    int next = current;
    if (target != 0) {
      next = target;
    } else if (ch == ' ') {
      next = current < data.Count ? current + 1 : 1;
    } else if (ch == 8) {
      next = current > 1 ? current - 1 : data.Count;
    } else if (ch != 13) {
      continue;
    }
    if (next != current) {
      int old = current;
      current = next;
      DrawItem(bar, old, false);
      DrawItem(bar, current, true);
    }
    if (ch == 13) {
      if (current != data.Selected) {
        int old = data.Selected;
        data.Selected = uint8_t(current);
        DrawItem(bar, old, false);
        DrawItem(bar, current, true);
      }
      CallPage(data, callback, pending, pendingEvent);
    }
  }
  SetHotKeys("");
  SetActiveZones(callerZones);
}
