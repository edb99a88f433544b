// The real terminal's screen: the 80x25 grid of cells, copied into curses'
// screen at each flush, and how a PC attribute looks on the terminal.
#include <cstring>

#include "platform/cp437.h"
#include "platform/signals.h"
#include "platform/terminal_parts.h"

// Hands out colour pairs on demand, since 16 foregrounds by 8 backgrounds need up to 128 and a
// terminal may offer fewer. Each new combination takes nextPair_ and is remembered in pairOf_, so
// init_pair runs once for it. Numbering starts at 1 because 0 marks an empty table entry. Both
// colours index the table directly, so -1 must never be passed.
short RealScreen::PairFor(short fg, short bg) {
  if (pairOf_[fg][bg] != 0) return pairOf_[fg][bg];
  if (nextPair_ < COLOR_PAIRS && init_pair(nextPair_, fg, bg) == OK) {
    pairOf_[fg][bg] = nextPair_;
    return nextPair_++;
  }
  // Out of pairs (a terminal with few): keep at least the background.
  for (int f = 0; f < 16; ++f)
    if (pairOf_[f][bg] != 0) return pairOf_[f][bg];
  // Pair 0 is curses' default pair, used when no pair with this background exists either.
  return 0;
}

void RealScreen::Render(uint8_t attr, attr_t& attrs, short& pair) {
  TerminalLook look = AttributeLook(attr, g_terminal.colourCount);
  attrs = A_NORMAL;
  if (look.Bold) attrs |= A_BOLD;
  if (look.Blink) attrs |= A_BLINK;
  if (look.Reverse) attrs |= A_REVERSE;
  if (look.Underline) attrs |= A_UNDERLINE;
  if (look.Invisible) attrs |= A_INVIS;
  // Without colours the look holds -1 for both colours; testing the foreground keeps that out of
  // PairFor's table.
  pair = look.Foreground >= 0 ? PairFor(static_cast<short>(look.Foreground), static_cast<short>(look.Background)) : 0;
}

void RealScreen::DrawCell(int row, int col) {
  const ScreenCell& c = cells_[row - 1][col - 1];
  attr_t attrs;
  short pair;
  Render(c.Attr, attrs, pair);
  if (g_terminal.glyphMode == GlyphMode::Unicode) {
    wchar_t text[2] = {static_cast<wchar_t>(Cp437ToUnicode(c.Char)), 0};
    cchar_t cc;
    setcchar(&cc, text, attrs, pair, nullptr);
    mvadd_wch(row - 1, col - 1, &cc);
    return;
  }
  chtype glyph = static_cast<unsigned char>(Cp437Ascii(c.Char));
  if (g_terminal.glyphMode == GlyphMode::Acs) {
    switch (Cp437Acs(c.Char)) {
      case AcsGlyph::Horizontal: glyph = ACS_HLINE; break;
      case AcsGlyph::Vertical: glyph = ACS_VLINE; break;
      case AcsGlyph::UpperLeft: glyph = ACS_ULCORNER; break;
      case AcsGlyph::UpperRight: glyph = ACS_URCORNER; break;
      case AcsGlyph::LowerLeft: glyph = ACS_LLCORNER; break;
      case AcsGlyph::LowerRight: glyph = ACS_LRCORNER; break;
      case AcsGlyph::TeeLeft: glyph = ACS_LTEE; break;
      case AcsGlyph::TeeRight: glyph = ACS_RTEE; break;
      // Curses names these by side: ACS_BTEE has its stem pointing up, ACS_TTEE has it pointing
      // down.
      case AcsGlyph::TeeUp: glyph = ACS_BTEE; break;
      case AcsGlyph::TeeDown: glyph = ACS_TTEE; break;
      case AcsGlyph::Cross: glyph = ACS_PLUS; break;
      case AcsGlyph::Block: glyph = ACS_BLOCK; break;
      case AcsGlyph::Board: glyph = ACS_BOARD; break;
      case AcsGlyph::Checker: glyph = ACS_CKBOARD; break;
      case AcsGlyph::Bullet: glyph = ACS_BULLET; break;
      case AcsGlyph::Diamond: glyph = ACS_DIAMOND; break;
      case AcsGlyph::ArrowUp: glyph = ACS_UARROW; break;
      case AcsGlyph::ArrowDown: glyph = ACS_DARROW; break;
      case AcsGlyph::ArrowLeft: glyph = ACS_LARROW; break;
      case AcsGlyph::ArrowRight: glyph = ACS_RARROW; break;
      case AcsGlyph::Degree: glyph = ACS_DEGREE; break;
      case AcsGlyph::PlusMinus: glyph = ACS_PLMINUS; break;
      case AcsGlyph::LessEqual: glyph = ACS_LEQUAL; break;
      case AcsGlyph::GreaterEqual: glyph = ACS_GEQUAL; break;
      case AcsGlyph::Pi: glyph = ACS_PI; break;
      case AcsGlyph::Sterling: glyph = ACS_STERLING; break;
      case AcsGlyph::None: break;
    }
  }
  // A chtype has only eight bits for the pair number; the at most 128 pairs of PairFor fit.
  mvaddch(row - 1, col - 1, glyph | attrs | static_cast<chtype>(COLOR_PAIR(pair)));
}

// Writes over stdscr without touching the cells, clipped to the rows and columns there are. Flush
// must therefore erase and copy the whole grid again once the terminal is large enough.
void RealScreen::ShowTooSmall(int rows, int cols) {
  static const char* const kLines[] = {"Terminal too small.", "Vantrelle needs 80x24", "or more: please resize."};
  erase();
  for (int i = 0; i < 3 && i < rows; ++i) mvaddnstr(i, 0, kLines[i], cols);
  curs_set(0);
  wnoutrefresh(stdscr);
  doupdate();
}

void RealScreen::Flush() {
  // Stamped before the early returns, so that MaybeFlush waits a full tick again even when nothing
  // could be drawn.
  lastFlushMs_ = NowMs();
  if (!g_terminal.active || HangUpSeen()) return;
  if (TakeResume()) {
    // Back from a stop: the stop handler gave the terminal back to the shell.
    reset_prog_mode();
    // tigetstr gives nullptr for a missing capability and -1 for a name that is no string
    // capability; neither may reach putp.
    if (const char* smcup = tigetstr("smcup"); smcup != nullptr && smcup != reinterpret_cast<char*>(-1)) putp(smcup);
    // putp goes through stdio but WriteAll straight to the descriptor, so stdio is emptied first
    // to keep the sequences in order.
    fflush(stdout);
    WriteAll(kMouseOn, sizeof kMouseOn - 1);
    redrawAll_ = true;
    sentShape_ = CursorShape::Hidden;
  }
  if (TakeRedrawRequest()) redrawAll_ = true;
  if (redrawAll_) {
    // LINES and COLS keep the old size until resizeterm, so the size is asked of the terminal
    // itself.
    struct winsize ws {};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0 &&
        (ws.ws_row != LINES || ws.ws_col != COLS))
      resizeterm(ws.ws_row, ws.ws_col);
    // Makes curses clear and repaint everything at the next doupdate instead of sending only
    // differences from what it believes is shown.
    clearok(curscr, TRUE);
    erase();
    MarkAll();
    redrawAll_ = false;
  }
  if (LINES < GridRows - 1 || COLS < GridColumns) {
    if (!tooSmall_) ShowTooSmall(LINES, COLS);
    tooSmall_ = true;
    // A bell asked for meanwhile is forgotten, not rung later. Dirty rows keep their marks.
    bellPending_ = false;
    return;
  }
  if (tooSmall_) {
    tooSmall_ = false;
    erase();
    MarkAll();
  }
  // An 80x24 terminal shows rows 1-24: row 25 only ever gets scrolled-off text.
  int visible = LINES < GridRows ? LINES : GridRows;
  for (int r = 1; r <= visible; ++r) {
    if (!dirty_[r - 1]) continue;
    for (int c = 1; c <= GridColumns; ++c) DrawCell(r, c);
    dirty_[r - 1] = false;
  }
  if (shape_ == CursorShape::Hidden || cursorRow_ > visible) {
    curs_set(0);
  } else {
    // Has to follow the DrawCell calls, since each character added moves the curses cursor.
    move(cursorRow_ - 1, cursorCol_ - 1);
    curs_set(1);
  }
  if (bellPending_) {
    beep();
    bellPending_ = false;
  }
  wnoutrefresh(stdscr);
  doupdate();
  // Comes after doupdate because the sequence bypasses curses and goes directly to the descriptor.
  SendCursorStyle();
}

// The PC's two visible cursors, the underline and the block (overwrite
// mode), where the terminal can change its cursor style (DECSCUSR).
void RealScreen::SendCursorStyle() {
  // Hidden has no style of its own, so sentShape_ can use it for "none sent": setting it there
  // forces the next visible shape out again.
  if (shape_ == CursorShape::Hidden || shape_ == sentShape_ || cursorStyle_ == nullptr) return;
  sentShape_ = shape_;
  // In DECSCUSR, 2 is a steady block and 4 a steady underline.
  const char* seq = tiparm(cursorStyle_, shape_ == CursorShape::Block ? 2 : 4);
  if (seq != nullptr) WriteAll(seq, std::strlen(seq));
}


// Example: 0x1E is foreground 14 on background 1. With 16 colours that gives foreground 3 + 8 = 11
// on 4; with 8 colours foreground 3 in bold on 4.
TerminalLook AttributeLook(uint8_t attr, int colours) {
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  TerminalLook look{-1, -1, false, (attr & 0x80) != 0, false, false, false};
  if (colours > 0) {
    look.Foreground = kPcToCurses[fg & 7];
    look.Background = kPcToCurses[bg];
    if (fg & 8) {
      if (colours >= 16) look.Foreground += 8;
      else look.Bold = true;
    }
    return look;
  }
  // 0x70 shows inverse, 0x01 underlined and 0x09 underlined and bold. 0x08 is bold but not
  // invisible, as the last test wants all four foreground bits clear.
  if (bg != 0) look.Reverse = true;
  else if ((fg & 7) == 1) look.Underline = true;
  if (fg & 8) look.Bold = true;
  if (fg == 0 && bg == 0) look.Invisible = true;
  return look;
}
