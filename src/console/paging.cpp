// Paged output and the stop keys.
#include "console/paging.h"

#include <string>

#include "console/console_config.h"
#include "console/console_internal.h"
#include "console/input.h"
#include "console/output.h"

namespace {

// Counts line ends and watches the keyboard while output runs, so that the reader can pause or
// stop it. The character hook counts and raises the pause prompt, the string hook polls for a key,
// and both ways of stopping meet in outputStopped in g_paging. BeginPagedOutput arms all this, and
// EndPagedOutput moves the stop into lastOutputStopped for the caller to ask about.
constexpr uint8_t StopKeyCtrlC = 3;
constexpr uint8_t StopKeyBlank = 32;
constexpr uint8_t PauseKey = 19;  // ^S
constexpr int HotKeysMax = 40;

struct PagingState {
  bool pagingOn = false;
  bool stopKeysActive = true;
  bool outputStopped = false;
  bool lastOutputStopped = false;
  int linesLeft = 0;
  std::string hotKeys;
  bool prompting = false;
};

PagingState g_paging;

uint8_t Upper(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c; }

void PausePrompt() {
  PagingState& ps = g_paging;
  ps.prompting = true;
  ScreenWriteString("(C)ontinue, (S)top? ");
  uint8_t ch;
  uint8_t answer = ReadKeyFrom(ch, "CS", true);
  if (ps.pagingOn && ps.stopKeysActive && answer == 'S') {
    ScreenWriteString("^C\r\n");
    ps.outputStopped = true;
    FlushKeys();
  }
  ps.prompting = false;
}

}  // namespace

// ---- paging hooks ---------------------------------------------------------

void PagingCharHook(uint8_t c) {
  PagingState& ps = g_paging;
  if (ps.outputStopped) return;
  ScreenWriteChar(c);
  if (c != 13) return;
  ScreenWriteChar(10);
  // The count halts at 1 until the cursor is low enough. With length 24 it starts at 23: from row
  // 1, 22 line ends bring it to 1 on row 23, and the next one, reaching row 24, prompts.
  if (ps.linesLeft > 1) --ps.linesLeft;
  if (ps.linesLeft == 1 && CursorRow() >= PagingScreenLength()) {
    // A pause that would come while the prompt itself is answered is
    // skipped; the count is reset all the same.
    if (!ps.prompting) PausePrompt();
    ps.linesLeft = PagingScreenLength();
  }
}

void PagingStringHook(std::string_view s) {
  PagingState& ps = g_paging;
  if (s.size() < 2) {
    for (size_t i = 0; i < s.size(); ++i) {
      if (!ps.outputStopped) ScreenWriteGlyph(static_cast<uint8_t>(s[i]));
      if ((i + 1) % 10 == 0 && KeyboardHasKey()) CheckOutputKeys();
    }
    return;
  }
  ScreenWriteGlyphs(s);
  CheckOutputKeys();
}

void CheckOutputKeys() {
  PagingState& ps = g_paging;
  if (!KeyboardHasKey()) return;
  uint8_t ch, scan;
  ReadRawKey(ch, scan);
  bool paused = false;
  // ^S holds paged output until the next key. Outside paged output it is
  // an ordinary key (the editors' Left) and waits in type-ahead instead.
  if (ch == PauseKey && ps.pagingOn) {
    ReadRawKey(ch, scan);
    // The key that ends the hold is used up: it does not count as a hot key and is not put back,
    // though ^C or a blank can still stop.
    paused = true;
  }
  uint8_t upper = Upper(ch);
  bool hit = !paused && upper != 0 && ps.hotKeys.find(static_cast<char>(upper)) != std::string::npos;
  bool stopKey = (ch == StopKeyCtrlC || ch == StopKeyBlank) && ps.stopKeysActive;
  if (ps.pagingOn && (hit || stopKey)) {
    PushColour(HighlightClass);
    if (hit) {
      PutChar('(');
      PutChar(upper);
      PutChar(')');
    } else {
      PutChar('^');
      PutChar('C');
      PutChar(13);
      ps.hotKeys.clear();
      FlushKeys();
    }
    PopColour();
    // Set only after the mark is out, because the character hook drops everything once this is
    // true.
    ps.outputStopped = true;
    FlushKeys();
    // Pushed after the flush, which would otherwise throw it away with the type-ahead.
    if (hit) PushKey(upper, ScanNone);
    return;
  }
  if (!paused) PushKey(ch, scan);
}

// ---- stretches ------------------------------------------------------------

void BeginPagedOutput() {
  PagingState& ps = g_paging;
  ps.pagingOn = true;
  // A caller that wants the stop keys off must say so after this call.
  ps.stopKeysActive = true;
  ps.outputStopped = false;
  ps.lastOutputStopped = false;
  // A count still running is kept, so a second begin without an end does not put off the pause.
  if (ps.linesLeft == 0) {
    int n = PagingScreenLength() - 1;
    ps.linesLeft = n > 0 ? n : 0;
  }
}

void EndPagedOutput() {
  PagingState& ps = g_paging;
  ps.pagingOn = false;
  ps.stopKeysActive = true;
  // Has to be copied before the flag is cleared.
  ps.lastOutputStopped = ps.outputStopped;
  ps.outputStopped = false;
  ps.linesLeft = 0;
}

bool OutputStopped() { return g_paging.outputStopped; }
bool LastOutputStopped() { return g_paging.lastOutputStopped; }
bool StopKeysActive() { return g_paging.stopKeysActive; }
void SetStopKeysActive(bool on) { g_paging.stopKeysActive = on; }
bool PagingOn() { return g_paging.pagingOn; }
int LinesLeft() { return g_paging.linesLeft; }

std::string_view HotKeys() { return g_paging.hotKeys; }

void SetHotKeys(std::string_view keys) {
  if (keys.size() > HotKeysMax) keys = keys.substr(0, HotKeysMax);
  // Stored as given while CheckOutputKeys looks up the upper-case key, so letters must come in
  // upper case to match.
  g_paging.hotKeys.assign(keys);
}

int PagingScreenLength() { return ConsoleScreenLength(); }

// The graphics-terminal mode is kept off: this program only ever drives the
// local screen.
bool RipMode() { return false; }

void ResetPaging() {
  PagingState& ps = g_paging;
  ps.pagingOn = false;
  ps.stopKeysActive = true;
  ps.outputStopped = false;
  ps.lastOutputStopped = false;
  ps.linesLeft = 0;
  ps.hotKeys.clear();
  ps.prompting = false;
}
