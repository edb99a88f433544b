// Console output. The console does not keep a cursor of its own: the screen's
// cursor is the one truth, so the real terminal always shows where the next
// character goes.
#include "console/output.h"

#include <string>

#include "console/console_config.h"
#include "console/console_internal.h"
#include "console/paging.h"
#include "platform/screen.h"

namespace {

// Turns colour classes and text into character cells on the screen. Colour requests run through
// Resolve, which leaves the pair and its ready-made attribute in g_output, and the cursor writers
// stamp that attribute on what they put down. PutChar and PutString hand text to the installed
// hooks; the ScreenWrite functions beneath them reach the screen directly, so paging never sees
// what is written that way. A push of a colour or background needs a matching pop.
struct OutputState {
  ColourState colour{0, 7, 0};
  // Computed when the colour changes, not per character; a switch of the monochrome flag therefore
  // shows up at the next colour request.
  uint8_t attr = 0x07;
  uint8_t background = 0;
  ColourState colourStack[ColourStackSize];
  int colourDepth = 0;
  uint8_t backgroundStack[BackgroundStackSize];
  int backgroundDepth = 0;
  bool directVideo = true;
  CharHook charHook = PlainCharHook;
  StringHook stringHook = PlainStringHook;
  bool padSkipAllowed = false;  // a blank gap may be skipped by moving the cursor
};
OutputState g_output;

uint8_t TableEntry(int k) { return ConfigColourEntry(k); }

// The screen attribute of a resolved pair.
uint8_t AttributeOf(uint8_t f, uint8_t b) {
  if (!IsMonochrome()) return static_cast<uint8_t>((f & 0x0F) | ((b & 0x07) << 4));
  uint8_t mf;
  // The flag forces black text on every non-black background; a screen that merely lacks colours
  // keeps the mapped foreground. Foreground 14 on background 1 gives 0x70 with the flag and 0x7F
  // without it.
  if (MonochromeFlag() && b != 0) {
    mf = 0;
  } else if (f <= 1) {
    mf = f;
  } else if (f <= 7) {
    mf = 7;
  } else {
    mf = 15;
  }
  return static_cast<uint8_t>(mf | (b != 0 ? 0x70 : 0x00));
}

// Every colour request goes through here: the background colour replaces
// black, then the contrast rule keeps the text readable on it.
void Resolve(uint8_t f, uint8_t b) {
  f &= 0x0F;
  if (b == 0 && g_output.background != 0) b = g_output.background;
  // Colours too close to the background turn white: 8 on 1, or 3 on 7, becomes 15. This has to
  // follow the replacement of black above, so that the rule judges the background really used.
  switch (b) {
    case 1:
      if (f == 1 || f == 8) f = 15;
      break;
    case 2:
    case 3:
    case 7:
      if (f == 2 || f == 3 || f == 7) f = 15;
      break;
    case 4:
    case 5:
    case 6:
      if (f == 4 || f == 5 || f == 6) f = 15;
      break;
    default:
      break;
  }
  g_output.colour.Foreground = f;
  g_output.colour.Background = b;
  g_output.attr = AttributeOf(f, b);
}

void LineFeed() {
  Screen* s = TheScreen();
  int row = s->CursorRow();
  if (row >= ScreenRows) {
    // The cursor stays on the last row, since the text has moved up instead. The column is kept,
    // so a line feed alone does not return to column 1.
    s->ScrollUp(1, ScreenRows, g_output.attr);
    s->SetCursor(ScreenRows, s->CursorColumn());
  } else {
    s->SetCursor(row + 1, s->CursorColumn());
  }
}

}  // namespace

// ---- colour classes -------------------------------------------------------

void SetColour(ColourClass cls) {
  if (cls == BarClass) {
    Resolve(TableEntry(2), TableEntry(3));
  } else {
    Resolve(TableEntry(cls), 0);
  }
  g_output.colour.Class = cls;
}

void PushColour(ColourClass cls) {
  OutputState& st = g_output;
  if (st.colourDepth >= ColourStackSize) return;
  st.colourStack[st.colourDepth++] = st.colour;
  SetColour(cls);
}

void PopColour() {
  OutputState& st = g_output;
  if (st.colourDepth == 0) return;
  ColourState saved = st.colourStack[--st.colourDepth];
  // Going through Resolve lets a pair saved on black pick up a background imposed since the push.
  Resolve(saved.Foreground, saved.Background);
  st.colour.Class = saved.Class;
}

void PushBackground(uint8_t colour) {
  OutputState& st = g_output;
  if (st.backgroundDepth < BackgroundStackSize) st.backgroundStack[st.backgroundDepth++] = st.background;
  st.background = colour & 0x07;
  // The new background must be set before this: Resolve reads it when handed 0.
  Resolve(st.colour.Foreground, 0);
}

void PopBackground() {
  OutputState& st = g_output;
  if (st.backgroundDepth == 0) return;
  st.background = st.backgroundStack[--st.backgroundDepth];
  Resolve(st.colour.Foreground, 0);
}

uint8_t BackgroundColour() { return g_output.background; }
ColourState CurrentColour() { return g_output.colour; }
uint8_t CurrentAttribute() { return g_output.attr; }
int ColourDepth() { return g_output.colourDepth; }
int BackgroundDepth() { return g_output.backgroundDepth; }

void SetLcdMode(bool on) { SetMonochromeFlag(on); }
bool LcdMode() { return MonochromeFlag(); }

void ResetColourState() {
  OutputState& st = g_output;
  st.colour = ColourState{0, 7, 0};
  st.background = 0;
  st.colourDepth = 0;
  st.backgroundDepth = 0;
  // Resolve is not needed, as no background is imposed any more; the result is 0x07 in colour and
  // in monochrome. Hooks, pad skipping and the display mode are not touched.
  st.attr = AttributeOf(7, 0);
}

// ---- the screen -----------------------------------------------------------

void ClearScreen(int rows) {
  if (rows > ScreenRows) rows = ScreenRows;
  // Built apart from g_output.attr, which stays as it was: entry 1 holding 7 on background 1
  // clears with 0x17.
  uint8_t attr = IsMonochrome() ? 0x07
                                : static_cast<uint8_t>((TableEntry(NormalClass) & 0x0F) | (g_output.background << 4));
  Screen* s = TheScreen();
  if (rows >= 1) s->Fill(1, 1, rows, ScreenColumns, ' ', attr);
  s->SetCursor(1, 1);
}

void ClearWorkArea() { ClearScreen(24); }

void ScrollRowsUp(int top, int bottom) {
  if (top < 1 || bottom > ScreenRows || top > bottom) return;
  TheScreen()->ScrollUp(top, bottom, g_output.attr);
}

void ScrollRowsDown(int top, int bottom) {
  if (top < 1 || bottom > ScreenRows || top > bottom) return;
  TheScreen()->ScrollDown(top, bottom, g_output.attr);
}

void GotoRowCol(int row, int column) {
  if (row < 1 || row > ScreenRows || column < 1 || column > ScreenColumns) return;
  TheScreen()->SetCursor(row, column);
}

int CursorRow() { return TheScreen()->CursorRow(); }
int CursorColumn() { return TheScreen()->CursorColumn(); }

void ClearToEol() {
  Screen* s = TheScreen();
  s->Fill(s->CursorRow(), s->CursorColumn(), s->CursorRow(), ScreenColumns, ' ', g_output.attr);
}

void ScreenWriteChar(uint8_t c) {
  Screen* s = TheScreen();
  switch (c) {
    case 13:
      s->SetCursor(s->CursorRow(), 1);
      return;
    case 10:
      LineFeed();
      return;
    case 8:
      if (s->CursorColumn() > 1) s->SetCursor(s->CursorRow(), s->CursorColumn() - 1);
      return;
    case 7:
      s->Bell();
      return;
    default:
      break;
  }
  ScreenWriteGlyph(c);
}

void ScreenWriteString(std::string_view text) {
  for (char c : text) ScreenWriteChar(static_cast<uint8_t>(c));
}

void ScreenWriteGlyph(uint8_t c) {
  Screen* s = TheScreen();
  int row = s->CursorRow();
  int col = s->CursorColumn();
  s->Put(row, col, c, g_output.attr);
  if (col < ScreenColumns) {
    s->SetCursor(row, col + 1);
  } else {
    // Column 1 comes first because LineFeed keeps the column. A glyph put at row 25, column 80
    // thus scrolls the picture and leaves the cursor at 25,1.
    s->SetCursor(row, 1);
    LineFeed();
  }
}

void ScreenWriteGlyphs(std::string_view text) {
  for (char c : text) ScreenWriteGlyph(static_cast<uint8_t>(c));
}

// ---- output hooks ---------------------------------------------------------

void SetCharHook(CharHook hook) { g_output.charHook = hook ? hook : PlainCharHook; }
void SetStringHook(StringHook hook) { g_output.stringHook = hook ? hook : PlainStringHook; }

void PlainCharHook(uint8_t c) {
  ScreenWriteChar(c);
  if (c == 13) ScreenWriteChar(10);
}

void ScreenWriteAt(int row, int column, std::string_view s, uint8_t attribute) {
  Screen* screen = TheScreen();
  for (size_t i = 0; i < s.size(); ++i) screen->Put(row, column + int(i), uint8_t(s[i]), attribute);
}

void FlushScreen() { TheScreen()->Flush(); }

void PlainStringHook(std::string_view s) { ScreenWriteGlyphs(s); }

void PutChar(uint8_t c) { g_output.charHook(c); }
void PutString(std::string_view s) { g_output.stringHook(s); }

void PutGlyph(uint8_t c) {
  // The glyph is written past the hooks, so the stop has to be tested here.
  if (OutputStopped()) return;
  ScreenWriteGlyph(c);
}
void NewLine() { PutChar(13); }

void PutLine(std::string_view s) {
  PutString(s);
  NewLine();
}

void PutInColour(std::string_view s, ColourClass cls) {
  PushColour(cls);
  PutString(s);
  PopColour();
}

void PutNumber(int32_t value, int16_t width) {
  std::string digits = std::to_string(value);
  std::string text;
  if (width > 0 && static_cast<int>(digits.size()) < width) text.assign(width - digits.size(), ' ');
  text += digits;
  PutString(text);
}

void PutHexRight(uint16_t value, int16_t width) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string digits;
  // The loop body runs at least once, which is what gives "0" for 0. Digits come lowest first and
  // go in at the front: 0x1A3 yields 3, A3, 1A3.
  do {
    digits.insert(digits.begin(), kHex[value & 0x0F]);
    value = static_cast<uint16_t>(value >> 4);
  } while (value != 0);
  std::string text;
  if (width > 0 && static_cast<int>(digits.size()) < width) text.assign(width - digits.size(), ' ');
  text += digits;
  PutString(text);
}

// ConsoleInit allows a blank gap to be skipped by moving the cursor (what is
// under it stays as it is); before that the gap is written out in blanks.
void SetPadSkipAllowed(bool on) { g_output.padSkipAllowed = on; }

void PutPadded(std::string_view s, int16_t width, uint8_t fill) {
  int w = width < 0 ? 0 : width;
  if (OutputStopped()) return;
  // Taken before the text is written, since writing moves the cursor.
  int row = CursorRow();
  int col = CursorColumn();
  int written;
  if (static_cast<int>(s.size()) <= w) {
    PutString(s);
    written = static_cast<int>(s.size());
  } else {
    PutString(s.substr(0, w));
    written = w;
  }
  int gap = w - written;
  if (gap >= 8 && fill == ' ' && g_output.padSkipAllowed) {
    // From column 1, 5 characters in width 20 leave a gap of 15 and the cursor goes to column 21.
    GotoRowCol(row, col + w);
    return;
  }
  if (gap <= 0) return;
  std::string pad(gap, static_cast<char>(fill));
  // A gap of 5 filled with dots becomes blank, three dots, blank; a gap of 1 is one blank.
  pad.front() = ' ';
  pad.back() = ' ';
  PutString(pad);
}

void PadToColumn(int16_t column) {
  // From column 10 to column 30 the width is 20. A cursor already at or past the column gives a
  // width of 0 or less, and nothing is written.
  PutPadded("", static_cast<int16_t>(column - CursorColumn()), ' ');
}

// A text of 20 characters starts at column 29. At 77 or 78 characters the target is column 0, so
// the text starts at the cursor.
void PutCentred(std::string_view s) {
  // (78 - length) is taken unsigned: a text longer than 78 characters gives
  // a column far off the screen, so it starts at the cursor.
  if (s.size() <= 78) PadToColumn(static_cast<int16_t>((78 - s.size()) / 2));
  PutString(s);
}

void PutCentredLine(std::string_view s) {
  PutCentred(s);
  NewLine();
}

// Passes the character hook, so under the paging hook there is no bell once output is stopped.
void Beep() { PutChar(7); }

// ---- display mode ---------------------------------------------------------

void DecideDisplayMode(int argc, const char* const* argv) {
  bool direct = true;  // no communications driver exists here
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (a == nullptr || a[0] == '\0' || a[1] == '\0' || a[2] != '\0') continue;
    if (a[0] != '-' && a[0] != '/') continue;
    if (a[1] == 'D' || a[1] == 'd') direct = true;
    if (a[1] == 'B' || a[1] == 'b') direct = false;
  }
  g_output.directVideo = direct;
}

bool DirectVideo() { return g_output.directVideo; }
bool RedrawInsteadOfScroll() { return false; }

void SaveScreenImage(ScreenImage& image) {
  const Screen* s = TheScreen();
  for (int r = 0; r < ScreenRows; ++r)
    for (int c = 0; c < ScreenColumns; ++c) {
      const ScreenCell cell = s->Get(r + 1, c + 1);
      image.Chars[r][c] = cell.Char;
      image.Attrs[r][c] = cell.Attr;
    }
  image.Row = s->CursorRow();
  image.Column = s->CursorColumn();
}

void RestoreScreenImage(const ScreenImage& image) {
  Screen* s = TheScreen();
  for (int r = 0; r < ScreenRows; ++r)
    for (int c = 0; c < ScreenColumns; ++c) s->Put(r + 1, c + 1, image.Chars[r][c], image.Attrs[r][c]);
  // The current colour is not part of the image; a caller that changed it must put it back itself.
  s->SetCursor(image.Row, image.Column);
}
