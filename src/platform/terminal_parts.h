// The real terminal's own pieces, shared by its three files and by nothing
// else: terminal_screen.cpp (the grid drawn through curses),
// terminal_input.cpp (bytes, keys and clicks) and terminal.cpp (start and
// release). These are the only files that include <curses.h>: its macros
// clash with everything else, so nothing of curses leaves them.
#pragma once

#define NCURSES_WIDECHAR 1
#include <curses.h>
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

#include "platform/terminal.h"

// ---- terminal modes and glyphs ----------------------------------------------

enum class GlyphMode { Unicode, Acs, Ascii };

constexpr char kMouseOn[] = "\x1b[?1000h\x1b[?1002h\x1b[?1006h";
constexpr char kMouseOff[] = "\x1b[?1006l\x1b[?1002l\x1b[?1000l";
constexpr int kTickMs = 55;  // one PC tick, 1/18.2 s

inline uint64_t NowMs() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

inline void WriteAll(const char* bytes, size_t length) {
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

class RealScreen;
class RealKeyboard;
class RealMouse;

// The terminal's state: one for the program (terminal.cpp).
struct TerminalState {
  char crashReset[256];  // crash and stop reset bytes, built once at start (signals.h)
  bool active = false;
  bool everStarted = false;
  GlyphMode glyphMode = GlyphMode::Unicode;
  bool utf8Input = true;
  int colourCount = 0;  // 0: monochrome, 8 or 16
  SCREEN* cursesScreen = nullptr;
  RealScreen* realScreen = nullptr;
  RealKeyboard* realKeyboard = nullptr;
  RealMouse* realMouse = nullptr;
};
extern TerminalState g_terminal;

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
  bool HasColour() const override { return g_terminal.colourCount > 0; }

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
    if (g_terminal.active && NowMs() - lastFlushMs_ >= kTickMs) Flush();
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
  int TakeWheel() override;

  void Feed(const MouseReport& m) {
    if (m.Wheel) {
      // Buttons 0 and 1 are the wheel turned up and down (2 and 3 a
      // sideways wheel, which nothing here scrolls). A turn beside the grid
      // still turns the list on it.
      if (m.Press && m.Button <= 1) wheel_ += m.Button == 0 ? -1 : 1;
      return;
    }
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
  int wheel_ = 0;        // steps since the last TakeWheel(), negative up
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
      if (!g_terminal.active) return AltXKey;
      TakeInput();
      if (TakeQuit() || HangUpSeen()) return AltXKey;
      if (!keys_.empty()) {
        KeyPair k = keys_.front();
        keys_.pop_front();
        return k;
      }
      if (g_terminal.realScreen != nullptr) g_terminal.realScreen->Flush();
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

// The clock calls this before and after each idle wait (terminal_input.cpp).
void IdlePump(void*);
