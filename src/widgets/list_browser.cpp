// The list browser.
//
// Screen layout: the header line on FirstRow - 1, items on FirstRow..LastRow,
// the bottom line on LastRow + 1. Each header and bottom line is 79 columns
// of text plus one blank when the mouse is allowed: the header is padded to
// 64 columns and followed by "|First|PgUp| ^ ", the bottom line carries
// "A-Z Select Item" (when letters do not end browsing), the ESC hint and
// "|Last|PgDn| v ". The mouse zones of those buttons and of every row are
// registered once in the caller's zone list.
#include "widgets/list_browser.h"

#include <algorithm>

#include "console/console_config.h"
#include "console/output.h"
#include "store/multitasker.h"
#include "store/text.h"
#include "widgets/widget_input.h"

namespace {

constexpr uint8_t BoxBar = 179;
constexpr uint8_t UpArrow = 24;
constexpr uint8_t DownArrow = 25;
constexpr int RowZoneBase = 101;
constexpr int RowZoneLast = 175;

struct Browser {
  ListDescriptor& D;
  ZoneList* Zones;
  int Rows;
  std::string Prefix;
  int32_t LastSelect = -1;
};

std::string ItemText(const Browser& b, int item) {
  if (b.D.Formatter == nullptr) return "";
  std::string text = b.D.Formatter(b.D.Context, item);
  if (text.size() > 120) text.resize(120);
  return text;
}

// One row at the cursor (column 1 of the row).
void DrawRow(Browser& b, int item, bool markOnly, bool advance) {
  ListDescriptor& d = b.D;
  int row = CursorRow();
  if (!markOnly) ClearToEol();
  if (item >= 1 && item <= d.ItemCount) {
    if (d.IsMarked != nullptr && d.IsMarked(d.Context, item)) {
      PutInColour("*", HighlightClass);
    } else {
      PutChar(' ');
    }
    if (!markOnly) {
      // The row never runs past column 80 (it would spill onto the next row).
      std::string text = ItemText(b, item);
      if (text.size() > 79) text.resize(79);
      std::string upper = text;
      UpperCase(upper);
      std::string highlight = d.HighlightText;
      UpperCase(highlight);
      size_t at = highlight.empty() ? std::string::npos : upper.find(highlight);
      if (at != std::string::npos) {
        PutString(std::string_view(text).substr(0, at));
        PutInColour(std::string_view(text).substr(at, highlight.size()), TitleClass);
        PutString(std::string_view(text).substr(at + highlight.size()));
      } else {
        PutString(text);
      }
    }
  } else if (item == d.ItemCount + 1 && !markOnly) {
    PutString("<End of Listing>");
  }
  if (advance && item != d.TopItem + b.Rows - 1) GotoRowCol(row + 1, 1);
}

bool TrailingBlank() { return ConfigAllowsMouse(); }

void DrawHeader(Browser& b) {
  ListDescriptor& d = b.D;
  GotoRowCol(d.FirstRow - 1, 1);
  PushColour(BarClass);
  // Cut to 64 so that the buttons stay at columns 65-80 and the line never
  // wraps onto the first item row.
  std::string line = d.Header.substr(0, 64);
  line.resize(64, ' ');
  line += char(BoxBar);
  line += "First";
  line += char(BoxBar);
  line += "PgUp";
  line += char(BoxBar);
  line += ' ';
  line += char(UpArrow);
  line += ' ';
  if (TrailingBlank()) line += ' ';
  PutString(line);
  PopColour();
  if (line.size() < 80) NewLine();
}

void DrawBottom(Browser& b) {
  ListDescriptor& d = b.D;
  GotoRowCol(d.LastRow + 1, 1);
  PushColour(BarClass);
  std::string line = d.ExitSet.Has(EditCommand::Char) ? std::string(27, ' ') : std::string("       A-Z Select Item     ");
  line += "Press ESC or Right Button to Exit     ";
  line += char(BoxBar);
  line += "Last";
  line += char(BoxBar);
  line += "PgDn";
  line += char(BoxBar);
  line += ' ';
  line += char(DownArrow);
  line += ' ';
  if (TrailingBlank()) line += ' ';
  PutString(line);
  PopColour();
}

void RegisterFrameZones(Browser& b) {
  ListDescriptor& d = b.D;
  ZoneList& z = *b.Zones;
  int16_t head = int16_t(d.FirstRow - 1);
  int16_t foot = int16_t(d.LastRow + 1);
  ZoneAdd(z, BrowseScrollUpZone, head, 77, head, 80, "", "\x05");
  ZoneAdd(z, BrowseScrollDownZone, foot, 77, foot, 80, "", "\x18");
  ZoneAdd(z, BrowseExitZone, foot, 1, foot, 65, "", "\x1A");
  ZoneAdd(z, BrowsePageUpZone, head, 72, head, 75, "", "\x12");
  ZoneAdd(z, BrowsePageDownZone, foot, 72, foot, 75, "", "\x03");
  ZoneAdd(z, BrowseFirstZone, head, 66, head, 70, "", "^QR");
  ZoneAdd(z, BrowseLastZone, foot, 67, foot, 70, "", "^QC");
}

void DrawWindow(Browser& b, bool markOnly, bool registerRows) {
  ListDescriptor& d = b.D;
  GotoRowCol(d.FirstRow, 1);
  for (int r = d.FirstRow; r <= d.LastRow; ++r) {
    int item = d.TopItem + (r - d.FirstRow);
    GotoRowCol(r, 1);
    DrawRow(b, item, markOnly, true);
    if (registerRows) {
      ZoneAdd(*b.Zones, int16_t(RowZoneBase + (r - d.FirstRow)), int16_t(r), 1, int16_t(r), 80, "",
              "\x0B$XY$");
    }
  }
}

void FullRedraw(Browser& b, bool markOnly) {
  ListDescriptor& d = b.D;
  bool registering = !d.ZonesRegistered;
  DrawHeader(b);
  DrawWindow(b, markOnly, registering);
  DrawBottom(b);
  if (registering) {
    RegisterFrameZones(b);
    d.ZonesRegistered = true;
  }
}

void MakeVisible(Browser& b) {
  ListDescriptor& d = b.D;
  if (d.CurrentItem == d.TopItem + b.Rows) {
    d.TopItem += 1;
  } else if (d.ItemCount <= d.CurrentItem + b.Rows) {
    d.TopItem = std::max(1, d.ItemCount - b.Rows + 1);
  } else {
    d.TopItem = d.CurrentItem;
  }
}

bool InWindow(const Browser& b) {
  return b.D.CurrentItem >= b.D.TopItem && b.D.CurrentItem < b.D.TopItem + b.Rows;
}

void CursorToCurrent(Browser& b) { GotoRowCol(b.D.FirstRow + (b.D.CurrentItem - b.D.TopItem), 1); }

void Position(Browser& b) {
  ListDescriptor& d = b.D;
  if (!InWindow(b)) {
    bool scrolled = false;
    if (!RedrawInsteadOfScroll()) {
      if (d.CurrentItem == d.TopItem - 1) {
        ScrollRowsDown(d.FirstRow, d.LastRow);
        d.TopItem -= 1;
        GotoRowCol(d.FirstRow, 1);
        DrawRow(b, d.CurrentItem, false, false);
        scrolled = true;
      } else if (d.CurrentItem == d.TopItem + b.Rows) {
        ScrollRowsUp(d.FirstRow, d.LastRow);
        d.TopItem += 1;
        GotoRowCol(d.LastRow, 1);
        DrawRow(b, d.CurrentItem, false, false);
        scrolled = true;
      }
    }
    if (!scrolled) {
      int32_t oldTop = d.TopItem;
      MakeVisible(b);
      if (d.TopItem != oldTop) FullRedraw(b, false);
    }
  }
  CursorToCurrent(b);
}

void RedrawMarks(Browser& b) {
  DrawWindow(b, !b.D.WholeRowMarkRedraw, false);
}

// A-Z select: the typed prefix lives while keys come within a second.
void AzSelect(Browser& b, uint8_t ch) {
  ListDescriptor& d = b.D;
  ch = UpperKey(ch);
  if (b.LastSelect < 0 || SecondsSince(b.LastSelect) > 1) b.Prefix.clear();
  b.Prefix.push_back(char(ch));
  int found = 0;
  if (d.SearchFunction != nullptr) {
    found = d.SearchFunction(d.Context, b.Prefix, d.CurrentItem);
  } else if (d.ItemCount > 0) {
    int start = std::clamp<int>(d.CurrentItem, 1, d.ItemCount);
    int item = start;
    do {
      std::string text = ItemText(b, item);
      if (text.size() >= b.Prefix.size() && CompareText(std::string_view(text).substr(0, b.Prefix.size()), b.Prefix) == 2) {
        found = item;
        break;
      }
      item = item >= d.ItemCount ? 1 : item + 1;
    } while (item != start);
  }
  if (found == 0) b.Prefix.clear();
  b.LastSelect = SecondsOfDay();
  if (found != 0 && found != d.CurrentItem) {
    d.CurrentItem = found;
    if (!InWindow(b)) {
      int32_t oldTop = d.TopItem;
      MakeVisible(b);
      if (d.TopItem != oldTop) FullRedraw(b, false);
    }
    Position(b);
  }
}

// A click on an item row makes that item current. With Enter in the exit set
// a click on the current item (any item, with SingleClickSelects) selects
// it; without, the click marks the item as Space does. False when the click
// is no command (below the last item, or it only moved the current item).
bool RowClick(Browser& b, int16_t zone, EditCommand& code, uint8_t& ch) {
  ListDescriptor& d = b.D;
  int item = d.TopItem + (zone - RowZoneBase);
  if (item < 1 || item > d.ItemCount) return false;
  bool wasCurrent = item == d.CurrentItem;
  d.CurrentItem = item;
  Position(b);
  if (!d.ExitSet.Has(EditCommand::Enter)) {
    code = EditCommand::Char;
    ch = ' ';
    return true;
  }
  if (!wasCurrent && !d.SingleClickSelects) return false;
  code = EditCommand::Enter;
  ch = 13;
  return true;
}

// The command a click on a zone stands for; false when it stands for none.
bool ZoneCommand(Browser& b, int16_t zone, EditCommand& code, uint8_t& ch) {
  if (zone >= FunctionKeyZoneFirst && zone <= FunctionKeyZoneLast) {
    code = EditCommand(uint8_t(EditCommand::F1) + (zone - FunctionKeyZoneFirst));
    ch = 0;
  } else if (zone == BrowseExitZone) {
    code = EditCommand::Esc;
    ch = 27;
  } else if (zone == BrowsePageUpZone) {
    code = EditCommand::PgUp;
  } else if (zone == BrowsePageDownZone) {
    code = EditCommand::PgDn;
  } else if (zone == BrowseEnterZone) {
    code = EditCommand::Enter;
    ch = 13;
  } else if (zone == BrowseScrollUpZone) {
    code = EditCommand::ScrollUp;
  } else if (zone == BrowseScrollDownZone) {
    code = EditCommand::ScrollDown;
  } else if (zone == BrowseFirstZone) {
    code = EditCommand::Top;
  } else if (zone == BrowseLastZone) {
    code = EditCommand::Bottom;
  } else if (zone == BrowseSpaceZone) {
    code = EditCommand::Char;
    ch = ' ';
  } else if (zone >= LetterZoneFirst && zone <= LetterZoneLast) {
    code = EditCommand::Char;
    ch = uint8_t(zone);
  } else if (zone >= RowZoneBase && zone <= RowZoneLast) {
    return RowClick(b, zone, code, ch);
  } else {
    return false;
  }
  return true;
}

// Takes the pending click; the command it stands for, if any. The right
// button is ESC wherever it is pressed.
bool ClickCommand(Browser& b, EditCommand& code, uint8_t& ch) {
  ListDescriptor& d = b.D;
  TakeMouseEvent(d.Mouse);
  LastMouseEvent() = d.Mouse;
  if (d.Mouse.Button == 2) {
    code = EditCommand::Esc;
    ch = 27;
    return true;
  }
  return ZoneCommand(b, ZoneHit(d.Mouse.Row, d.Mouse.Column, *b.Zones), code, ch);
}

// Waits for a key or a click and turns it into a command; the character goes
// to ch. A row click may move the current item and wait on.
EditCommand NextCode(Browser& b, uint8_t& ch) {
  MouseShow();
  EditCommand code = EditCommand::Char;
  for (;;) {
    if (KeyWaiting()) {
      uint8_t scan = 0;
      GetKey(ch, scan);
      code = TranslateKey(ch, scan);
      // Browsing that ends on a key hands no earlier click to a menu bar.
      LastMouseEvent().Row = 1;
      break;
    }
    if (MousePoll() && ClickCommand(b, code, ch)) break;
    // The wheel moves the window as the scroll arrows of the frame do.
    if (const int step = TakeWheelStep(); step != 0) {
      code = step < 0 ? EditCommand::ScrollUp : EditCommand::ScrollDown;
      ch = 0;
      break;
    }
    ReleaseTimeSlice();
  }
  MouseHide();
  return code;
}

// The mark-all and unmark-all keys of the list act as F4 and F5.
EditCommand MarkKeyCommand(const ListDescriptor& d, EditCommand code, uint8_t ch) {
  if (code != EditCommand::Char) return code;
  if (d.MarkAllKey != 0 && UpperKey(ch) == uint8_t(UpperKey(uint8_t(d.MarkAllKey)))) return EditCommand::F4;
  if (d.UnmarkAllKey != 0 && UpperKey(ch) == uint8_t(UpperKey(uint8_t(d.UnmarkAllKey)))) return EditCommand::F5;
  return code;
}

void MoveTo(Browser& b, int item) {
  b.D.CurrentItem = item;
  Position(b);
}

void PageUp(Browser& b) {
  ListDescriptor& d = b.D;
  d.TopItem = d.TopItem > b.Rows ? d.TopItem - b.Rows : 1;
  if (d.CurrentItem >= d.TopItem + b.Rows) d.CurrentItem = d.TopItem;
  FullRedraw(b, false);
  Position(b);
}

void PageDown(Browser& b) {
  ListDescriptor& d = b.D;
  if (d.ItemCount >= d.TopItem + 2 * b.Rows) {
    d.TopItem = d.TopItem + b.Rows;
  } else {
    d.TopItem = d.ItemCount - b.Rows + 1;
  }
  if (d.TopItem < 1) d.TopItem = 1;
  if (d.CurrentItem < d.TopItem) d.CurrentItem = d.TopItem;
  FullRedraw(b, false);
  Position(b);
}

// The window moves one item; the current item stays inside it.
void ScrollWindowUp(Browser& b) {
  ListDescriptor& d = b.D;
  if (d.TopItem <= 1) return;
  ScrollRowsDown(d.FirstRow, d.LastRow);
  d.TopItem -= 1;
  GotoRowCol(d.FirstRow, 1);
  DrawRow(b, d.TopItem, false, false);
  if (d.CurrentItem > d.TopItem + b.Rows - 1) d.CurrentItem = d.TopItem + b.Rows - 1;
  Position(b);
}

void ScrollWindowDown(Browser& b) {
  ListDescriptor& d = b.D;
  if (d.TopItem >= d.ItemCount) return;
  ScrollRowsUp(d.FirstRow, d.LastRow);
  d.TopItem += 1;
  GotoRowCol(d.LastRow, 1);
  DrawRow(b, d.TopItem + b.Rows - 1, false, false);
  if (d.CurrentItem < d.TopItem) d.CurrentItem = d.TopItem;
  Position(b);
}

void MarkAll(Browser& b, bool mark) {
  ListDescriptor& d = b.D;
  if (d.MarkHandler != nullptr) d.MarkHandler(d.Context, d.CurrentItem, mark ? MarkAllItems : UnmarkAllItems);
  RedrawMarks(b);
  Position(b);
}

void RedrawList(Browser& b) {
  ListDescriptor& d = b.D;
  // Only the browser's own rows: the caller's title and command bar above
  // the list stay on the screen.
  for (int r = d.FirstRow - 1; r <= d.LastRow + 1; ++r) {
    GotoRowCol(r, 1);
    ClearToEol();
  }
  FullRedraw(b, false);
  Position(b);
}

// Space marks the current item and moves on; a Space that marks while
// letters end browsing comes back as None, so that it does not end it. A
// letter selects by the A-Z search unless letters end browsing.
EditCommand CharCommand(Browser& b, uint8_t ch) {
  ListDescriptor& d = b.D;
  if (ch == ' ') {
    if (d.MarkHandler != nullptr) d.MarkHandler(d.Context, d.CurrentItem, ToggleMark);
    CursorToCurrent(b);
    DrawRow(b, d.CurrentItem, !d.WholeRowMarkRedraw, false);
    if (d.CurrentItem < d.ItemCount) d.CurrentItem += 1;
    Position(b);
    if (d.ExitSet.Has(EditCommand::Char)) return EditCommand::None;
  } else if (!d.ExitSet.Has(EditCommand::Char)) {
    AzSelect(b, ch);
  }
  return EditCommand::Char;
}

// Carries the command out; returns it (Char may come back as None).
EditCommand Act(Browser& b, EditCommand code, uint8_t ch) {
  ListDescriptor& d = b.D;
  switch (code) {
    case EditCommand::Up:
      if (d.CurrentItem > 1) MoveTo(b, d.CurrentItem - 1);
      break;
    case EditCommand::Down:
      if (d.CurrentItem < d.ItemCount) MoveTo(b, d.CurrentItem + 1);
      break;
    case EditCommand::Home:
    case EditCommand::Top:
      MoveTo(b, 1);
      break;
    case EditCommand::End:
    case EditCommand::Bottom:
      MoveTo(b, std::max(d.CurrentItem, d.ItemCount));
      break;
    case EditCommand::PgUp:
      PageUp(b);
      break;
    case EditCommand::PgDn:
      PageDown(b);
      break;
    case EditCommand::F4:
    case EditCommand::F5:
      MarkAll(b, code == EditCommand::F4);
      break;
    case EditCommand::ScrollUp:
      ScrollWindowUp(b);
      break;
    case EditCommand::ScrollDown:
      ScrollWindowDown(b);
      break;
    case EditCommand::CtrlW:
      RedrawList(b);
      break;
    case EditCommand::F1:
      // Unless the caller ends browsing on it, F1 is the help of the screen.
      if (!d.ExitSet.Has(EditCommand::F1)) OpenHelp();
      break;
    case EditCommand::Char:
      return CharCommand(b, ch);
    default:
      break;
  }
  return code;
}

// The first picture: the whole frame, the current item's row or nothing.
void StartBrowsing(Browser& b, int startMode) {
  ListDescriptor& d = b.D;
  if (d.Zones == nullptr) d.ZonesRegistered = false;
  if (b.Rows < 1) b.Rows = 1;
  if (d.CurrentItem == 0) d.CurrentItem = 1;
  if (d.TopItem < 1) d.TopItem = 1;
  if (startMode == BrowseDrawAll) {
    MakeVisible(b);
    FullRedraw(b, false);
  } else if (startMode == BrowseDrawRow && InWindow(b)) {
    CursorToCurrent(b);
    DrawRow(b, d.CurrentItem, false, false);
  }
  Position(b);
}

}  // namespace

EditCommand Browse(ListDescriptor& d, int startMode) {
  ZoneList local;
  Browser b{d, d.Zones != nullptr ? d.Zones : &local, d.LastRow - d.FirstRow + 1, {}, -1};
  DiscardWheelSteps();
  StartBrowsing(b, startMode);
  if (d.AfterStartDraw != nullptr) {
    void (*notice)(void*) = d.AfterStartDraw;
    d.AfterStartDraw = nullptr;
    notice(d.Context);
    Position(b);
  }
  for (;;) {
    uint8_t ch = 0;
    const EditCommand read = NextCode(b, ch);
    const EditCommand code = Act(b, MarkKeyCommand(d, read, ch), ch);
    if (code == EditCommand::Esc || d.ExitSet.Has(code)) {
      d.ResultKey = char(UpperKey(ch));
      return code;
    }
  }
}
