/*
 * Turns user records into the text rows of the list and draws the title, the command bar and the
 * headings of other screens. Options().View selects one of six column layouts; ColumnHeader and
 * FormatUserRow must agree on each, as the header is fixed text and the row is put together from
 * padded pieces. ListRowFormatter is the form with a context argument, leading through ListRowText
 * to FormatUserRow.
 */
#include "app/list_views.h"

#include <cmath>
#include <cstdio>

#include "app/app_config.h"
#include "app/list_commands.h"
#include "platform/version.h"
#include "store/attrib_text.h"
#include "app/selection_list.h"
#include "app/sort_orders.h"
#include "app/view_options.h"
#include "console/output.h"
#include "store/config.h"
#include "store/dates.h"
#include "widgets/list_browser.h"

namespace {

const char* const Headers[ViewCount] = {
    " Name               Access Calls  First On   Last On  Location",
    " Name                 Alias                     Location",
    " Name                 Phone          System           Net Addr",
    " Name                 Msg Fil Rto Time Sess  Expiratn Attrib",
    " Name                  DnLds  UpLds    Ratio",
    " Name                Sub Mai Hp Paus File Protocol   Pref Attr",
};

std::string Letters(const AttribSet& s) { return AttribBitsToText(AttribBitsFromBytes(s.Bits)); }

// Drops a one-character key mark and the outer blanks: "<A> Add  " gives "Add". A longer mark
// stays, so "<Enter> Edit  " gives "<Enter> Edit".
std::string ButtonText(std::string_view label) {
  std::string t(label);
  const size_t lt = t.find('<'), gt = t.find('>');
  if (lt != std::string::npos && gt != std::string::npos && gt == lt + 2) t.erase(lt, 3);
  const size_t b = t.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  const size_t e = t.find_last_not_of(' ');
  return t.substr(b, e - b + 1);
}

std::string Cut(std::string s, size_t n) {
  if (s.size() > n) s.resize(n);
  return s;
}

}  // namespace

std::string ColumnHeader(int view) { return Headers[view >= 0 && view < ViewCount ? view : 0]; }

// Cuts or pads to the width, then adds a separating blank: width 20 takes up 21 columns.
std::string TextPiece(std::string_view s, int width) {
  std::string t(s.substr(0, size_t(width)));
  t.resize(size_t(width), ' ');
  t.push_back(' ');
  return t;
}

// The width is a minimum: 1234 in width 3 is printed whole and moves the later columns right.
std::string NumberPiece(int32_t value, int width) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%*d ", width, int(value));
  return buf;
}

// Rounds twice, first to hundredths and then to a whole number: 2.496 becomes 2.50 and shows as
// 3:1, where a single rounding would give 2:1.
std::string RatioPiece(const UserRecord& u) {
  const double r = std::round(DownloadRatio(u) * 100.0) / 100.0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%6.0f:1 ", std::round(r));
  return buf;
}

std::string ProtocolPieceName(uint8_t p) { return DefaultProtocolName(TheConfig(), p); }

std::string FormatUserRow(int view, const UserRecord& u) {
  std::string s = TextPiece(u.Name.View(), 20);
  switch (view) {
    case 0:
      s += NumberPiece(u.AccessLevel, 3);
      s += NumberPiece(u.Calls, 5);
      s += "  " + DateText(u.FirstCall) + "  " + DateText(u.LastCall) + "  ";
      s += u.Location.View();
      break;
    case 1:
      s += TextPiece(u.Alias.View(), 25);
      s += u.Location.View();
      break;
    case 2:
      s += TextPiece(u.Phone.View(), 14);
      s += TextPiece(u.SystemType.View(), 16);
      s += u.NetAddress.View().substr(0, 24);
      break;
    case 3:
      s += NumberPiece(u.AccessLevel, 3);
      s += NumberPiece(u.FileLevel, 3);
      s += NumberPiece(u.Ratio, 3);
      s += NumberPiece(u.DailyLimit, 4);
      s += NumberPiece(u.SessionLimit, 4);
      s += " " + DateText(u.Expiration) + " ";
      // TextPiece returns 26 characters here; the substr takes off the separating blank.
      s += TextPiece(Letters(u.SecurityAttrib), 25).substr(0, 25);
      // The 25th letter position never shows: the text loses its last column.
      s.pop_back();
      return s;
    case 4:
      s += NumberPiece(u.Downloads, 6);
      s += NumberPiece(u.Uploads, 6);
      s += RatioPiece(u);
      break;
    case 5: {
      s += u.SubboardPrompts == 0 ? "On  " : "Off ";
      s += u.MailPrompts == 0 ? "On  " : "Off ";
      static const char* const help[3] = {"E ", "I ", "N "};
      static const char* const pause[3] = {"Pmpt ", "Yes  ", "No   "};
      static const char* const list[3] = {"Pmpt ", "Shrt ", "Long "};
      // The tests keep the array reads in range; a value above 2 adds no text at all.
      if (u.HelpLevel <= 2) s += help[u.HelpLevel];
      if (u.MsgPause <= 2) s += pause[u.MsgPause];
      if (u.FileListFormat <= 2) s += list[u.FileListFormat];
      s += TextPiece(ProtocolPieceName(u.DefaultProtocol), 10);
      s += TextPiece(Letters(u.PrefAttrib), 25).substr(0, 25);
      break;
    }
    default:
      break;
  }
  // Location comes unpadded and uncut in views 0 and 1, so the row's length is limited here.
  return Cut(std::move(s), 80);
}

std::string ListRowText(int position) {
  if (position < 1 || position > Selection().Count) return "<End Of List>";
  const UserRecord* u = SelectionRecord(position);
  if (u == nullptr) return "<End Of List>";
  // A stored view outside 0..5 shows as view 0, as its header does.
  const int view = Options().View < ViewCount ? Options().View : 0;
  return FormatUserRow(view, *u);
}

std::string ListRowFormatter(void*, int item) { return ListRowText(item); }

// The 5 is the last view and has to move with ViewCount; larger values also go back to 0.
uint8_t NextView(uint8_t view) { return view < 5 ? uint8_t(view + 1) : 0; }

void ToggleView() { Options().View = NextView(Options().View); }

// With a null zones the bar is only drawn, and no click zones are added.
void DrawTitleAndBar(ZoneList* zones) {
  GotoRowCol(1, 44);
  PushColour(TitleClass);
  PutString(std::string(kProgramName) + " ");
  PutString(VersionText());
  NewLine();
  PopColour();

  GotoRowCol(kBarFirstRow, 1);
  PushColour(HighlightClass);
  for (const ListCommand& command : ListCommands()) {
    if (command.BarLabel == nullptr) continue;
    const std::string_view label = command.BarLabel;
    if (zones != nullptr) {
      // Read before the label is printed, since printing moves the cursor. The end column is
      // inclusive: nine characters from column 1 cover 1 to 9.
      const int16_t row = int16_t(CursorRow()), col = int16_t(CursorColumn());
      ZoneAdd(*zones, command.Zone, row, col, row, int16_t(col + label.size() - 1), command.ZoneKeys,
              ButtonText(label));
    }
    for (char c : label) {
      if (c == '<') {
        PutChar('<');
        // Pushed at '<' and popped at '>', so a label needs both to keep the colour stack
        // balanced.
        PushColour(IsMonochrome() ? HighlightClass : PromptClass);
      } else if (c == '>') {
        PopColour();
        PutChar('>');
      } else {
        PutChar(uint8_t(c));
      }
    }
    if (command.EndsBarRow) {
      NewLine();
      GotoRowCol(CursorRow(), 1);
    }
  }
  PopColour();
}

void ScreenTitle(std::string_view title, bool spaced) {
  ClearScreen(25);
  std::string t(title);
  // Below 40 characters the spaced title still fits: 39 become 77. "EDIT USER" grows from 9 to 17
  // and gets (78 - 17) / 2 = 30 blanks in front.
  if (spaced && t.size() < 40 && !t.empty()) {
    std::string s;
    for (char c : t) {
      s.push_back(c);
      s.push_back(' ');
    }
    s.pop_back();
    t = s;
  }
  PushColour(TitleClass);
  const int pad = (78 - int(t.size())) / 2;
  if (pad > 0) PutString(std::string(size_t(pad), ' '));
  PutString(t);
  NewLine();
  PopColour();
  PushColour(MenuClass);
  PutString(std::string(77, char(196)));
  PopColour();
  NewLine();
  NewLine();
}
