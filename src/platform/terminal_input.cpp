// The real terminal's input: the raw bytes of standard input through our own
// KeyParser, keys into a queue, mouse reports into RealMouse; both drained by
// the idle pump and by every look for a key.
#include "platform/signals.h"
#include "platform/terminal_parts.h"

namespace {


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

// Keys beyond this are dropped: a paste of a whole file must not eat memory.
constexpr size_t kKeyQueueLimit = 4096;

}  // namespace

void RealKeyboard::TakeInput() {
  if (!g_terminal.active) return;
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
      g_terminal.realMouse->Feed(e.Mouse);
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
  if (g_terminal.realKeyboard != nullptr) g_terminal.realKeyboard->TakeInput();
  MouseState s{static_cast<uint8_t>(down_ | latched_), x_, y_};
  latched_ = 0;
  return s;
}

int RealMouse::TakeWheel() {
  if (g_terminal.realKeyboard != nullptr) g_terminal.realKeyboard->TakeInput();
  const int steps = wheel_;
  wheel_ = 0;
  return steps;
}

void IdlePump(void*) {
  if (!g_terminal.active) return;
  g_terminal.realKeyboard->TakeInput();
  g_terminal.realScreen->Flush();
}
