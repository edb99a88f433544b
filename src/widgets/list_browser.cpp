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

// Waits for a key or a click and turns it into a command; the character goes
// to ch. A row click may move the current item and wait on.
EditCommand NextCode(Browser& b, uint8_t& ch) {
  ListDescriptor& d = b.D;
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
    if (MousePoll()) {
      TakeMouseEvent(d.Mouse);
      LastMouseEvent() = d.Mouse;
      if (d.Mouse.Button == 2) {
        code = EditCommand::Esc;
        ch = 27;
        break;
      }
      int16_t zone = ZoneHit(d.Mouse.Row, d.Mouse.Column, *b.Zones);
      bool event = true;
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
        int item = d.TopItem + (zone - RowZoneBase);
        if (item < 1 || item > d.ItemCount) {
          event = false;
        } else {
          bool wasCurrent = item == d.CurrentItem;
          d.CurrentItem = item;
          Position(b);
          if (d.ExitSet.Has(EditCommand::Enter)) {
            if (wasCurrent || d.SingleClickSelects) {
              code = EditCommand::Enter;
              ch = 13;
            } else {
              event = false;
            }
          } else {
            code = EditCommand::Char;
            ch = ' ';
          }
        }
      } else {
        event = false;
      }
      if (event) break;
    }
    ReleaseTimeSlice();
  }
  MouseHide();
  return code;
}

}  // namespace

EditCommand Browse(ListDescriptor& d, int startMode) {
  ZoneList local;
  Browser b{d, d.Zones != nullptr ? d.Zones : &local, d.LastRow - d.FirstRow + 1, {}, -1};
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

  for (;;) {
    uint8_t ch = 0;
    EditCommand code = NextCode(b, ch);
    if (code == EditCommand::Char && d.MarkAllKey != 0 && UpperKey(ch) == uint8_t(UpperKey(uint8_t(d.MarkAllKey)))) {
      code = EditCommand::F4;
    } else if (code == EditCommand::Char && d.UnmarkAllKey != 0 && UpperKey(ch) == uint8_t(UpperKey(uint8_t(d.UnmarkAllKey)))) {
      code = EditCommand::F5;
    }
    switch (code) {
      case EditCommand::Up:
        if (d.CurrentItem > 1) {
          d.CurrentItem -= 1;
          Position(b);
        }
        break;
      case EditCommand::Down:
        if (d.CurrentItem < d.ItemCount) {
          d.CurrentItem += 1;
          Position(b);
        }
        break;
      case EditCommand::Home:
      case EditCommand::Top:
        d.CurrentItem = 1;
        Position(b);
        break;
      case EditCommand::End:
      case EditCommand::Bottom:
        d.CurrentItem = std::max(d.CurrentItem, d.ItemCount);
        Position(b);
        break;
      case EditCommand::PgUp:
        d.TopItem = d.TopItem > b.Rows ? d.TopItem - b.Rows : 1;
        if (d.CurrentItem >= d.TopItem + b.Rows) d.CurrentItem = d.TopItem;
        FullRedraw(b, false);
        Position(b);
        break;
      case EditCommand::PgDn:
        if (d.ItemCount >= d.TopItem + 2 * b.Rows) {
          d.TopItem = d.TopItem + b.Rows;
        } else {
          d.TopItem = d.ItemCount - b.Rows + 1;
        }
        if (d.TopItem < 1) d.TopItem = 1;
        if (d.CurrentItem < d.TopItem) d.CurrentItem = d.TopItem;
        FullRedraw(b, false);
        Position(b);
        break;
      case EditCommand::F4:
      case EditCommand::F5:
        if (d.MarkHandler != nullptr) d.MarkHandler(d.Context, d.CurrentItem, code == EditCommand::F4 ? MarkAllItems : UnmarkAllItems);
        RedrawMarks(b);
        Position(b);
        break;
      case EditCommand::ScrollUp:
        if (d.TopItem > 1) {
          ScrollRowsDown(d.FirstRow, d.LastRow);
          d.TopItem -= 1;
          GotoRowCol(d.FirstRow, 1);
          DrawRow(b, d.TopItem, false, false);
          if (d.CurrentItem > d.TopItem + b.Rows - 1) d.CurrentItem = d.TopItem + b.Rows - 1;
          Position(b);
        }
        break;
      case EditCommand::ScrollDown:
        if (d.TopItem < d.ItemCount) {
          ScrollRowsUp(d.FirstRow, d.LastRow);
          d.TopItem += 1;
          GotoRowCol(d.LastRow, 1);
          DrawRow(b, d.TopItem + b.Rows - 1, false, false);
          if (d.CurrentItem < d.TopItem) d.CurrentItem = d.TopItem;
          Position(b);
        }
        break;
      case EditCommand::CtrlW:
        // Only the browser's own rows: the caller's title and command bar
        // above the list stay on the screen.
        for (int r = d.FirstRow - 1; r <= d.LastRow + 1; ++r) {
          GotoRowCol(r, 1);
          ClearToEol();
        }
        FullRedraw(b, false);
        Position(b);
        break;
      case EditCommand::Char:
        if (ch == ' ') {
          if (d.MarkHandler != nullptr) d.MarkHandler(d.Context, d.CurrentItem, ToggleMark);
          CursorToCurrent(b);
          DrawRow(b, d.CurrentItem, !d.WholeRowMarkRedraw, false);
          if (d.CurrentItem < d.ItemCount) d.CurrentItem += 1;
          Position(b);
          if (d.ExitSet.Has(EditCommand::Char)) code = EditCommand::None;
        } else if (!d.ExitSet.Has(EditCommand::Char)) {
          AzSelect(b, ch);
        }
        break;
      default:
        break;
    }
    if (code == EditCommand::Esc || d.ExitSet.Has(code)) {
      d.ResultKey = char(UpperKey(ch));
      return code;
    }
  }
}
