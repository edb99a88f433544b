// The list browser: a window of items between a header line and a bottom
// line. The operator moves a current item (shown only by the text cursor at
// column 1 of its row) with the keyboard or the mouse, marks and unmarks
// items, and leaves with ESC or a command the caller put in the exit set. The
// browser knows nothing of the items: it asks the caller's callbacks for each
// item's text and mark, and to change marks.
//
// Moving by one line scrolls the window region and draws one row (unless the
// console asks for redraws instead); a mark change redraws only the mark
// column unless whole-row mark redraw is asked for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/input.h"

// Mark handler operations.
constexpr int MarkItem = 0;
constexpr int UnmarkItem = 1;
constexpr int ToggleMark = 2;
constexpr int MarkAllItems = 3;
constexpr int UnmarkAllItems = 4;

// Browse start modes.
constexpr int BrowseNoDraw = 0;    // the screen still shows the list
constexpr int BrowseDrawRow = 1;   // redraw the current item's row only
constexpr int BrowseDrawAll = 2;   // make the current item visible, draw the whole frame

// Codes the browser returns besides the EditCommand values: 40 (Esc) always
// ends browsing; 0 (Char) and 27 (Enter) when they are in the exit set.
// 44 and 45 come only from the browser's own scroll zones.
constexpr uint8_t ScrollUpCode = 44;
constexpr uint8_t ScrollDownCode = 45;

// The set of command codes 0..47 that end browsing (bit k of byte k div 8).
struct CommandSet {
  uint8_t Bits[6] = {};
  void Add(uint8_t code) {
    if (code < 48) Bits[code / 8] |= uint8_t(1u << (code % 8));
  }
  bool Has(uint8_t code) const { return code < 48 && (Bits[code / 8] & (1u << (code % 8))) != 0; }
};

struct ListDescriptor {
  std::string Header;       // the first 64 characters are shown, then the buttons
  int16_t FirstRow = 6;     // screen row of the first item row
  int16_t LastRow = 23;     // screen row of the last item row
  int16_t CurrentItem = 1;  // 1..ItemCount; 0 becomes 1
  int16_t TopItem = 1;      // the item on FirstRow
  int16_t ItemCount = 0;
  // The item's text (at most 120 characters are looked at; the row shows
  // the first 79 after the mark column, so it never spills onto the next row).
  std::string (*Formatter)(void* context, int item) = nullptr;
  // operation: MarkItem .. UnmarkAllItems (the item is ignored for the last two).
  void (*MarkHandler)(void* context, int item, int operation) = nullptr;
  bool (*IsMarked)(void* context, int item) = nullptr;
  void* Context = nullptr;  // handed to every callback
  char MarkAllKey = 0;      // upper case; acts as F4
  char UnmarkAllKey = 0;    // upper case; acts as F5
  bool WholeRowMarkRedraw = false;
  CommandSet ExitSet;        // besides 40, which always ends browsing
  ZoneList* Zones = nullptr; // the list the browser registers its zones in (once)
  bool ZonesRegistered = false;
  MouseEvent Mouse = {};     // the last mouse event
  std::string HighlightText; // shown in colour class 6 wherever it occurs (upper case)
  // Replaces the built-in A-Z search: the found item, or 0.
  int (*SearchFunction)(void* context, std::string_view prefix, int startItem) = nullptr;
  bool SingleClickSelects = false;
  char ResultKey = 0;        // on return: the upper-cased key that ended browsing
};

// Runs the browser; returns the command code that ended browsing (40 for ESC
// or the right button, or a code of the exit set).
uint8_t Browse(ListDescriptor& list, int startMode);
