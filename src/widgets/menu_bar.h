// The menu bar: a row of radio items ("( )" and, for the item whose page is
// shown, the same marker with a filled square) on the cursor row, with a
// bottom line on row 24. Picking an item calls the caller's page callback,
// which draws that item's page below the bar; the bar stays on screen while
// pages come and go, and ESC (or the right button) leaves it.
//
// Keys: Left/Backspace and Right/Space move the highlight (wrapping); Enter,
// "N" or ">" (and PgDn) open the highlighted item forward; "P" or "<" (and
// PgUp) open it backward; any other letter is a hot key and opens its item.
// The paging keys win over items whose hot key is P or N. F1 opens the help
// of the screen (OpenHelp) while the bar waits. A click on an item
// opens it; with paging, " Next Page " and " Prev Page " on row 24 act as N
// and P.
//
// While a page runs, ActiveZones points at a list holding ExitZone over the
// bar's row, so a click on the bar ends a page's form; the click that ended
// the page is then handed back to the bar and acted on.
#pragma once

#include <cstdint>

#include "widgets/prompts.h"

constexpr int MenuBarCapacity = 10;
constexpr uint8_t MenuBackward = 0;
constexpr uint8_t MenuForward = 1;
// Zones in the bar's own list: item i is MenuItemZoneBase + i; the paging
// buttons of row 24; ExitZone for the ESC button.
constexpr int16_t MenuItemZoneBase = 70;
constexpr int16_t MenuNextPageZone = 97;
constexpr int16_t MenuPrevPageZone = 98;

struct MenuBarData {
  uint8_t Count = 0;
  uint8_t Selected = 1;   // item whose page is shown; 0 or > Count becomes 1
  uint8_t Direction = MenuForward;  // set before each callback
  ChoiceItem Items[MenuBarCapacity];  // items 1..Count are Items[0..Count-1]
  void* Context = nullptr;  // the caller's own state, for the callback
};

// Draws that item's page. It reads data.Selected and data.Direction.
using MenuBarCallback = void (*)(MenuBarData& data);

// Draws the bar on the cursor row, calls the callback for the selected item at
// once and then runs until ESC. data.Selected keeps the item chosen last.
void RunMenuBar(MenuBarData& data, MenuBarCallback callback, bool paging);
