// The list browser: a window of items between a header line and a bottom
// line. The operator moves a current item (shown only by the text cursor at
// column 1 of its row) with the keyboard or the mouse, marks and unmarks
// items, and leaves with ESC or a command the caller put in the exit set. The
// browser knows nothing of the items: it asks the caller's callbacks for each
// item's text and mark, and to change marks.
//
// Moving by one line scrolls the window region and draws one row (unless the
// console asks for redraws instead); a mark change redraws only the mark
// column unless whole-row mark redraw is asked for. The mouse wheel moves the
// window as the frame's scroll arrows do; F1 opens the help of the screen
// (OpenHelp) unless the exit set holds it.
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

// Browsing ends on Esc always, and on any command of the exit set: Char and
// Enter are the usual members. A Space that marks an item while Char is in
// the exit set comes back as None (it marks and does not end browsing).

// The click zones the browser acts on. It registers its own frame buttons and
// one zone per item row; a caller's command bar above the list registers
// zones with these codes (and 'A'..'Z' for a letter's key) so that a click on
// it acts as the key it names.
constexpr int16_t FunctionKeyZoneFirst = 1;  // 1..6: F1..F6
constexpr int16_t FunctionKeyZoneLast = 6;
constexpr int16_t BrowseExitZone = 9;
constexpr int16_t BrowsePageUpZone = 10;
constexpr int16_t BrowsePageDownZone = 11;
constexpr int16_t BrowseEnterZone = 13;
constexpr int16_t BrowseScrollUpZone = 14;
constexpr int16_t BrowseScrollDownZone = 15;
constexpr int16_t BrowseFirstZone = 16;
constexpr int16_t BrowseLastZone = 17;
constexpr int16_t BrowseSpaceZone = 18;
constexpr int16_t LetterZoneFirst = 'A';
constexpr int16_t LetterZoneLast = 'Z';

// The set of command codes 0..47 that end browsing (bit k of byte k div 8).
struct CommandSet {
  uint8_t Bits[6] = {};
  void Add(EditCommand command) {
    const uint8_t code = uint8_t(command);
    if (code < 48) Bits[code / 8] |= uint8_t(1u << (code % 8));
  }
  bool Has(EditCommand command) const {
    const uint8_t code = uint8_t(command);
    return code < 48 && (Bits[code / 8] & (1u << (code % 8))) != 0;
  }
};

struct ListDescriptor {
  std::string Header;       // the first 64 characters are shown, then the buttons
  int16_t FirstRow = 6;     // screen row of the first item row
  int16_t LastRow = 23;     // screen row of the last item row
  // Items are counted in 32 bits: a user file holds up to 65535 accounts.
  int32_t CurrentItem = 1;  // 1..ItemCount; 0 becomes 1
  int32_t TopItem = 1;      // the item on FirstRow
  int32_t ItemCount = 0;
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
  CommandSet ExitSet;        // besides Esc, which always ends browsing
  ZoneList* Zones = nullptr; // the list the browser registers its zones in (once)
  bool ZonesRegistered = false;
  MouseEvent Mouse = {};     // the last mouse event
  std::string HighlightText; // shown in colour class 6 wherever it occurs (upper case)
  // Replaces the built-in A-Z search: the found item, or 0.
  int (*SearchFunction)(void* context, std::string_view prefix, int startItem) = nullptr;
  bool SingleClickSelects = false;
  char ResultKey = 0;        // on return: the upper-cased key that ended browsing
  // Run once, when the first picture is drawn and before the first key is
  // read, then cleared: for a notice that must be seen with the list as it
  // now stands (the cursor already on the current item).
  void (*AfterStartDraw)(void* context) = nullptr;
};

// Runs the browser; returns the command that ended browsing (Esc for ESC or
// the right button, or a command of the exit set).
EditCommand Browse(ListDescriptor& list, int startMode);
