// The real terminal. This is the one file that includes <curses.h>: its
// macros clash with everything else, so nothing of curses leaves this file.
//
// Model: the program writes into an 80x25 grid of cells (RealScreen). Flush
// copies the changed cells into curses' screen and lets curses send the
// difference. Input never goes through curses: the raw bytes of standard
// input are fed to our own KeyParser (key_parser.h), keys go into a queue,
// mouse reports into RealMouse. Both are drained by the idle pump that the
// clock calls around every wait, and by every look for a key.
//
// Divisions: terminal modes and glyphs; the screen; the keyboard and mouse;
// start and release.
#define NCURSES_WIDECHAR 1
#include "platform/terminal.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/exit_chain.h"
#include "platform/key_parser.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/report.h"
#include "platform/screen.h"
#include "platform/signals.h"

// From <term.h>, which cannot be included here: it defines a macro for every
// terminal capability ("lines", "columns", "bell", ...).
struct term;
extern "C" int setupterm(const char* term, int fd, int* errret);
extern "C" struct term* set_curterm(struct term* terminal);
extern "C" int del_curterm(struct term* terminal);

namespace {

// ---- terminal modes and glyphs ----------------------------------------------

enum class GlyphMode { Unicode, Acs, Ascii };

constexpr char kMouseOn[] = "\x1b[?1000h\x1b[?1002h\x1b[?1006h";
constexpr char kMouseOff[] = "\x1b[?1006l\x1b[?1002l\x1b[?1000l";
constexpr int kTickMs = 55;  // one PC tick, 1/18.2 s

uint64_t NowMs() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

void WriteAll(const char* bytes, size_t length) {
  while (length > 0) {
    ssize_t n = ::write(STDOUT_FILENO, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    length -= static_cast<size_t>(n);
  }
}

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey) onto
// the curses/ANSI order (black, red, green, yellow, blue, magenta, cyan, white).
constexpr short kPcToCurses[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                  COLOR_RED, COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
static_assert(COLOR_BLACK == 0 && COLOR_RED == 1 && COLOR_BLUE == 4 && COLOR_WHITE == 7, "ANSI colour numbers");

// Crash and stop reset bytes, built once at start (signals.h).
char crashReset[256];

bool active = false;
bool everStarted = false;
GlyphMode glyphMode = GlyphMode::Unicode;
bool utf8Input = true;
int colourCount = 0;  // 0: monochrome, 8 or 16
SCREEN* cursesScreen = nullptr;

// ---- the screen -------------------------------------------------------------

class RealScreen : public Screen {
 public:
  RealScreen() {
    for (auto& row : cells_)
      for (auto& c : row) c = ScreenCell{' ', 0x07};
    MarkAll();
  }

  void Put(int row, int col, uint8_t ch, uint8_t attr) override {
    if (!OnGrid(row, col)) return;
    ScreenCell& c = cells_[row - 1][col - 1];
    if (c.Char != ch || c.Attr != attr) {
      c = ScreenCell{ch, attr};
      dirty_[row - 1] = true;
    }
    MaybeFlush();
  }
  ScreenCell Get(int row, int col) const override {
    return OnGrid(row, col) ? cells_[row - 1][col - 1] : ScreenCell{' ', 0x07};
  }
  void Fill(int top, int left, int bottom, int right, uint8_t ch, uint8_t attr) override {
    for (int r = top < 1 ? 1 : top; r <= bottom && r <= GridRows; ++r) {
      for (int c = left < 1 ? 1 : left; c <= right && c <= GridColumns; ++c) cells_[r - 1][c - 1] = ScreenCell{ch, attr};
      dirty_[r - 1] = true;
    }
    MaybeFlush();
  }
  void ScrollUp(int top, int bottom, uint8_t attr) override {
    if (top < 1) top = 1;
    if (bottom > GridRows) bottom = GridRows;
    if (top > bottom) return;
    for (int r = top; r < bottom; ++r) std::memcpy(cells_[r - 1], cells_[r], sizeof cells_[r]);
    for (auto& c : cells_[bottom - 1]) c = ScreenCell{' ', attr};
    for (int r = top; r <= bottom; ++r) dirty_[r - 1] = true;
    MaybeFlush();
  }
  void ScrollDown(int top, int bottom, uint8_t attr) override {
    if (top < 1) top = 1;
    if (bottom > GridRows) bottom = GridRows;
    if (top > bottom) return;
    for (int r = bottom; r > top; --r) std::memcpy(cells_[r - 1], cells_[r - 2], sizeof cells_[r - 1]);
    for (auto& c : cells_[top - 1]) c = ScreenCell{' ', attr};
    for (int r = top; r <= bottom; ++r) dirty_[r - 1] = true;
    MaybeFlush();
  }
  void SetCursor(int row, int col) override {
    if (!OnGrid(row, col)) return;
    cursorRow_ = row;
    cursorCol_ = col;
  }
  int CursorRow() const override { return cursorRow_; }
  int CursorColumn() const override { return cursorCol_; }
  void SetCursorShape(CursorShape shape) override { shape_ = shape; }
  CursorShape GetCursorShape() const override { return shape_; }
  void Bell() override { bellPending_ = true; }
  bool HasColour() const override { return colourCount > 0; }

  void Flush() override;
  // The whole terminal is drawn again at the next flush (resize, resume).
  void RequestRedraw() {
    redrawAll_ = true;
    sentShape_ = CursorShape::Hidden;
  }
  const char* cursorStyle_ = nullptr;  // terminfo Ss, or nullptr
  // A new curses screen has no colour pairs yet.
  void ForgetPairs() {
    for (auto& row : pairOf_)
      for (short& p : row) p = 0;
    nextPair_ = 1;
  }

 private:
  static bool OnGrid(int row, int col) { return row >= 1 && row <= GridRows && col >= 1 && col <= GridColumns; }
  void MarkAll() {
    for (bool& d : dirty_) d = true;
  }
  void MaybeFlush() {
    // Drawing that runs for a while (a scan, a sort) is shown as it goes,
    // but never more than once a tick.
    if (active && NowMs() - lastFlushMs_ >= kTickMs) Flush();
  }
  void DrawCell(int row, int col);
  void SendCursorStyle();
  void ShowTooSmall(int rows, int cols);

  ScreenCell cells_[GridRows][GridColumns];
  bool dirty_[GridRows];
  int cursorRow_ = 1;
  int cursorCol_ = 1;
  CursorShape shape_ = CursorShape::Normal;
  CursorShape sentShape_ = CursorShape::Hidden;  // Hidden: none sent yet
  bool bellPending_ = false;
  bool redrawAll_ = true;
  bool tooSmall_ = false;
  uint64_t lastFlushMs_ = 0;
  short pairOf_[16][8] = {};  // curses pair of a (curses fg, curses bg), 0 = none yet
  short nextPair_ = 1;

  short PairFor(short fg, short bg);
  void Render(uint8_t attr, attr_t& attrs, short& pair);
};

RealScreen* realScreen = nullptr;

short RealScreen::PairFor(short fg, short bg) {
  if (pairOf_[fg][bg] != 0) return pairOf_[fg][bg];
  if (nextPair_ < COLOR_PAIRS && init_pair(nextPair_, fg, bg) == OK) {
    pairOf_[fg][bg] = nextPair_;
    return nextPair_++;
  }
  // Out of pairs (a terminal with few): keep at least the background.
  for (int f = 0; f < 16; ++f)
    if (pairOf_[f][bg] != 0) return pairOf_[f][bg];
  return 0;
}

void RealScreen::Render(uint8_t attr, attr_t& attrs, short& pair) {
  TerminalLook look = AttributeLook(attr, colourCount);
  attrs = A_NORMAL;
  if (look.Bold) attrs |= A_BOLD;
  if (look.Blink) attrs |= A_BLINK;
  if (look.Reverse) attrs |= A_REVERSE;
  if (look.Underline) attrs |= A_UNDERLINE;
  if (look.Invisible) attrs |= A_INVIS;
  pair = look.Foreground >= 0 ? PairFor(static_cast<short>(look.Foreground), static_cast<short>(look.Background)) : 0;
}

void RealScreen::DrawCell(int row, int col) {
  const ScreenCell& c = cells_[row - 1][col - 1];
  attr_t attrs;
  short pair;
  Render(c.Attr, attrs, pair);
  if (glyphMode == GlyphMode::Unicode) {
    wchar_t text[2] = {static_cast<wchar_t>(Cp437ToUnicode(c.Char)), 0};
    cchar_t cc;
    setcchar(&cc, text, attrs, pair, nullptr);
    mvadd_wch(row - 1, col - 1, &cc);
    return;
  }
  chtype glyph = static_cast<unsigned char>(Cp437Ascii(c.Char));
  if (glyphMode == GlyphMode::Acs) {
    switch (Cp437Acs(c.Char)) {
      case AcsGlyph::Horizontal: glyph = ACS_HLINE; break;
      case AcsGlyph::Vertical: glyph = ACS_VLINE; break;
      case AcsGlyph::UpperLeft: glyph = ACS_ULCORNER; break;
      case AcsGlyph::UpperRight: glyph = ACS_URCORNER; break;
      case AcsGlyph::LowerLeft: glyph = ACS_LLCORNER; break;
      case AcsGlyph::LowerRight: glyph = ACS_LRCORNER; break;
      case AcsGlyph::TeeLeft: glyph = ACS_LTEE; break;
      case AcsGlyph::TeeRight: glyph = ACS_RTEE; break;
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
  mvaddch(row - 1, col - 1, glyph | attrs | static_cast<chtype>(COLOR_PAIR(pair)));
}

void RealScreen::ShowTooSmall(int rows, int cols) {
  static const char* const kLines[] = {"Terminal too small.", "Vantrelle needs 80x24", "or more: please resize."};
  erase();
  for (int i = 0; i < 3 && i < rows; ++i) mvaddnstr(i, 0, kLines[i], cols);
  curs_set(0);
  wnoutrefresh(stdscr);
  doupdate();
}

void RealScreen::Flush() {
  lastFlushMs_ = NowMs();
  if (!active || HangUpSeen()) return;
  if (TakeResume()) {
    // Back from a stop: the stop handler gave the terminal back to the shell.
    reset_prog_mode();
    if (const char* smcup = tigetstr("smcup"); smcup != nullptr && smcup != reinterpret_cast<char*>(-1)) putp(smcup);
    fflush(stdout);
    WriteAll(kMouseOn, sizeof kMouseOn - 1);
    redrawAll_ = true;
    sentShape_ = CursorShape::Hidden;
  }
  if (TakeRedrawRequest()) redrawAll_ = true;
  if (redrawAll_) {
    struct winsize ws {};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0 &&
        (ws.ws_row != LINES || ws.ws_col != COLS))
      resizeterm(ws.ws_row, ws.ws_col);
    clearok(curscr, TRUE);
    erase();
    MarkAll();
    redrawAll_ = false;
  }
  if (LINES < GridRows - 1 || COLS < GridColumns) {
    if (!tooSmall_) ShowTooSmall(LINES, COLS);
    tooSmall_ = true;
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
    move(cursorRow_ - 1, cursorCol_ - 1);
    curs_set(1);
  }
  if (bellPending_) {
    beep();
    bellPending_ = false;
  }
  wnoutrefresh(stdscr);
  doupdate();
  SendCursorStyle();
}

// The PC's two visible cursors, the underline and the block (overwrite
// mode), where the terminal can change its cursor style (DECSCUSR).
void RealScreen::SendCursorStyle() {
  if (shape_ == CursorShape::Hidden || shape_ == sentShape_ || cursorStyle_ == nullptr) return;
  sentShape_ = shape_;
  const char* seq = tiparm(cursorStyle_, shape_ == CursorShape::Block ? 2 : 4);
  if (seq != nullptr) WriteAll(seq, std::strlen(seq));
}

// ---- the keyboard and mouse ---------------------------------------------------

class RealMouse : public Mouse {
 public:
  bool Reset() override {
    down_ = 0;
    latched_ = 0;
    return present_;
  }
  // The terminal draws its own pointer; there is nothing to show or hide.
  void Show() override {}
  void Hide() override {}
  MouseState State() override;

  void Feed(const MouseReport& m) {
    if (m.Wheel) return;
    // A press beside the grid (on a larger terminal) is no click on it.
    if (m.Press && !m.Motion && (m.Column > GridColumns || m.Row > GridRows)) return;
    int col = m.Column < 1 ? 1 : m.Column > GridColumns ? GridColumns : m.Column;
    int row = m.Row < 1 ? 1 : m.Row > GridRows ? GridRows : m.Row;
    x_ = MousePixelX(col);
    y_ = MousePixelY(row);
    if (m.Motion) return;
    uint8_t bit = m.Button == 0 ? MouseLeftButton : m.Button == 1 ? MouseMiddleButton : MouseRightButton;
    if (m.Press) {
      down_ |= bit;
      latched_ |= bit;
    } else if (m.Button == 3) {
      down_ = 0;  // the old report form does not say which button went up
    } else {
      down_ &= static_cast<uint8_t>(~bit);
    }
  }
  bool present_ = true;

 private:
  uint8_t down_ = 0;
  uint8_t latched_ = 0;  // pressed since the last State(), even if released again
  uint16_t x_ = 0;
  uint16_t y_ = 0;
};

class RealKeyboard : public Keyboard {
 public:
  bool KeyAvailable() override {
    TakeInput();
    return QuitPending() || HangUpSeen() || !keys_.empty();
  }
  KeyPair ReadKey() override {
    for (;;) {
      // Released, the terminal has no keys any more: a wait would never end.
      if (!active) return AltXKey;
      TakeInput();
      if (TakeQuit() || HangUpSeen()) return AltXKey;
      if (!keys_.empty()) {
        KeyPair k = keys_.front();
        keys_.pop_front();
        return k;
      }
      if (realScreen != nullptr) realScreen->Flush();
      TheClock().ReleaseTimeSlice();
    }
  }

  // Moves what standard input holds through the parser; never waits.
  void TakeInput();
  KeyParser parser_{true};

 private:
  std::deque<KeyPair> keys_;
  uint64_t lastByteMs_ = 0;
};

RealKeyboard* realKeyboard = nullptr;

// The terminal is at least 80x24 now (asked of the terminal itself: a resize
// counts before its SIGWINCH is handled).
bool TerminalFits() {
  struct winsize ws {};
  int rows = LINES, cols = COLS;
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rows = ws.ws_row;
    cols = ws.ws_col;
  }
  return rows >= GridRows - 1 && cols >= GridColumns;
}
RealMouse* realMouse = nullptr;

// Keys beyond this are dropped: a paste of a whole file must not eat memory.
constexpr size_t kKeyQueueLimit = 4096;

void RealKeyboard::TakeInput() {
  if (!active) return;
  if (HangUpSeen()) {
    // Never poll a dead terminal: every wait would return at once and spin.
    SetIdlePump(-1, nullptr, nullptr);
    return;
  }
  uint8_t buf[512];
  for (int rounds = 0; rounds < 8; ++rounds) {
    struct pollfd pfd {STDIN_FILENO, POLLIN, 0};
    int rc = ::poll(&pfd, 1, 0);
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) break;
    if (pfd.revents & POLLIN) {
      ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        NoteHangUp();  // end of input counts as a hang-up
        break;
      }
      lastByteMs_ = NowMs();
      for (ssize_t i = 0; i < n; ++i) parser_.Add(buf[i]);
      if (static_cast<size_t>(n) < sizeof buf) break;
    } else {
      NoteHangUp();  // POLLHUP, POLLERR or POLLNVAL with nothing to read
      break;
    }
  }
  if (parser_.Waiting()) parser_.Timeout(static_cast<int>(NowMs() - lastByteMs_));
  InputEvent e;
  // While "Terminal too small" is shown the operator cannot see what a key
  // would do: keys and clicks are dropped with a beep. Alt-X still leaves.
  const bool fits = TerminalFits();
  bool dropped = false;
  while (parser_.Take(e)) {
    if (!fits && !(e.Type != InputEvent::MouseInput && e.Key == AltXKey)) {
      dropped = dropped || e.Type != InputEvent::MouseInput || e.Mouse.Press;
      continue;
    }
    if (e.Type == InputEvent::MouseInput) {
      realMouse->Feed(e.Mouse);
    } else if (keys_.size() < kKeyQueueLimit) {
      keys_.push_back(e.Key);
    }
  }
  if (dropped && !HangUpSeen()) {
    beep();
    fflush(stdout);
  }
  if (HangUpSeen()) SetIdlePump(-1, nullptr, nullptr);
}

MouseState RealMouse::State() {
  if (realKeyboard != nullptr) realKeyboard->TakeInput();
  MouseState s{static_cast<uint8_t>(down_ | latched_), x_, y_};
  latched_ = 0;
  return s;
}

// The clock calls this before and after each idle wait.
void IdlePump(void*) {
  if (!active) return;
  realKeyboard->TakeInput();
  realScreen->Flush();
}

// ---- start and release --------------------------------------------------------

void ReleaseRoutine(void*) { ReleaseTerminal(); }

void AtExitRelease() { ReleaseTerminal(); }

// Appends a terminfo string to the crash reset bytes when it fits.
void AppendCap(std::string& out, const char* name) {
  const char* s = tigetstr(name);
  if (s != nullptr && s != reinterpret_cast<char*>(-1)) out += s;
}

bool CodesetIsUtf8() {
  const char* cs = nl_langinfo(CODESET);
  return cs != nullptr && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0);
}

}  // namespace

std::string TerminalUnusableReason() {
  if (!::isatty(STDIN_FILENO)) return "Vantrelle must be run on a terminal: standard input is not a terminal.";
  if (!::isatty(STDOUT_FILENO)) return "Vantrelle must be run on a terminal: standard output is not a terminal.";
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') return "Vantrelle cannot run on this terminal: TERM is not set.";
  int err = 0;
  if (setupterm(term, STDOUT_FILENO, &err) != OK) {
    if (err == -1) return "Vantrelle cannot run on this terminal: no terminal description database was found.";
    return std::string("Vantrelle cannot run on this terminal: TERM=\"") + term + "\" is unknown.";
  }
  const char* cup = tigetstr("cup");
  bool addressable = cup != nullptr && cup != reinterpret_cast<char*>(-1) && *cup != '\0';
  // Only a look: the description is loaded again when the terminal starts.
  del_curterm(set_curterm(nullptr));
  if (!addressable)
    return std::string("Vantrelle cannot run on this terminal: TERM=\"") + term + "\" has no cursor addressing.";
  return "";
}

std::string StartTerminal() {
  if (active) return "";
  std::string reason = TerminalUnusableReason();
  if (!reason.empty()) return reason;

  std::setlocale(LC_ALL, "");
  bool utf8 = CodesetIsUtf8();
  if (!utf8 && std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr) utf8 = CodesetIsUtf8();
  if (!utf8) std::setlocale(LC_CTYPE, "");

  // Ours first: curses leaves a signal alone when it already has a handler.
  InstallSignalHandlers();
  cursesScreen = newterm(nullptr, stdout, stdin);
  if (cursesScreen == nullptr) {
    RemoveSignalHandlers();
    return "Vantrelle cannot run on this terminal: it could not be initialised.";
  }
  set_term(cursesScreen);
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  if (has_colors() && start_color() == OK && COLORS >= 8) colourCount = COLORS >= 16 ? 16 : 8;
  else colourCount = 0;

  const char* acsc = tigetstr("acsc");
  bool hasAcs = acsc != nullptr && acsc != reinterpret_cast<char*>(-1) && *acsc != '\0';
  glyphMode = utf8 ? GlyphMode::Unicode : hasAcs ? GlyphMode::Acs : GlyphMode::Ascii;
  utf8Input = utf8;

  std::string reset = kMouseOff;
  AppendCap(reset, "Se");
  AppendCap(reset, "sgr0");
  AppendCap(reset, "cnorm");
  AppendCap(reset, "rmcup");
  if (reset.size() < sizeof crashReset) {
    std::memcpy(crashReset, reset.data(), reset.size());
    SetCrashReset(crashReset, static_cast<int>(reset.size()));
  }

  static RealScreen* screen = new RealScreen();  // never destroyed
  static RealKeyboard* keyboard = new RealKeyboard();
  static RealMouse* mouse = new RealMouse();
  realScreen = screen;
  realKeyboard = keyboard;
  realMouse = mouse;
  keyboard->parser_ = KeyParser(utf8Input);
  screen->ForgetPairs();
  if (const char* ss = tigetstr("Ss"); ss != nullptr && ss != reinterpret_cast<char*>(-1) && *ss != '\0')
    screen->cursorStyle_ = ss;
  const char* kmous = tigetstr("kmous");
  mouse->present_ = kmous != nullptr && kmous != reinterpret_cast<char*>(-1) && *kmous != '\0';
  screen->RequestRedraw();

  active = true;
  refresh();  // enters the full-screen mode
  if (mouse->present_) WriteAll(kMouseOn, sizeof kMouseOn - 1);
  InstallScreen(screen);
  InstallKeyboard(keyboard);
  InstallMouse(mouse);
  SetIdlePump(STDIN_FILENO, IdlePump, nullptr);
  SetScreenRelease(ReleaseRoutine, nullptr);
  if (!everStarted) {
    everStarted = true;
    AddExitRoutine(ReleaseRoutine, nullptr);
    std::atexit(AtExitRelease);
  }
  screen->Flush();
  return "";
}

void ReleaseTerminal() {
  if (!active) return;
  active = false;
  SetIdlePump(-1, nullptr, nullptr);
  if (!HangUpSeen()) {
    fflush(stdout);
    WriteAll(kMouseOff, sizeof kMouseOff - 1);
    if (const char* se = tigetstr("Se"); se != nullptr && se != reinterpret_cast<char*>(-1)) WriteAll(se, std::strlen(se));
    curs_set(1);
    endwin();  // normal screen, visible cursor, the modes found at start
    fflush(stdout);
    delscreen(cursesScreen);
    cursesScreen = nullptr;
  } else {
    // The terminal is gone: write nothing, only put the modes back. Whatever
    // the program still prints on its way out goes nowhere.
    reset_shell_mode();
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      fflush(stdout);
      fflush(stderr);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      if (null > STDERR_FILENO) ::close(null);
    }
  }
  RemoveSignalHandlers();
}

bool TerminalActive() { return active; }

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
  if (bg != 0) look.Reverse = true;
  else if ((fg & 7) == 1) look.Underline = true;
  if (fg & 8) look.Bold = true;
  if (fg == 0 && bg == 0) look.Invisible = true;
  return look;
}
