// Paged output, stop keys, and the start and end of the console.
#include "console/paging.h"

#include <string>

#include "console/console_config.h"
#include "console/console_internal.h"
#include "console/input.h"
#include "console/line_editor.h"
#include "console/output.h"
#include "platform/exit_chain.h"
#include "platform/report.h"
#include "platform/screen.h"
#include "platform/terminal.h"
#include "store/record_file.h"

namespace {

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
  bool started = false;
  bool exitRoutineAdded = false;
};

PagingState& Ps() {
  static PagingState state;
  return state;
}

uint8_t Upper(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c; }

void PausePrompt() {
  PagingState& ps = Ps();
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

// Reports while the console owns the screen: at the cursor, as a line of its
// own, written past the paging hooks so that a report never pauses.
void ScreenReportSink(void*, std::string_view line) {
  if (CursorColumn() != 1) ScreenWriteString("\r\n");
  // A report names files: their paths are data, shown as glyphs.
  for (char c : line) {
    if (c == '\n') {
      ScreenWriteString("\r\n");
    } else {
      ScreenWriteGlyph(static_cast<uint8_t>(c));
    }
  }
  ScreenWriteString("\r\n");
  TheScreen()->Flush();
}

void ReleaseScreenRoutine(void*) { ConsoleShutdown(); }
// A normal end leaves no I/O error report behind: a refused lock earlier in
// the run was reported when it happened and its change skipped. After a fatal
// report (a non-zero exit code) the record-file layer's report still follows.
void ConsoleExitRoutine(void*) {
  if (HaltCode() == 0) SetLastIOError(0);
  ConsoleShutdown();
}

}  // namespace

// ---- paging hooks ---------------------------------------------------------

void PagingCharHook(uint8_t c) {
  PagingState& ps = Ps();
  if (ps.outputStopped) return;
  ScreenWriteChar(c);
  if (c != 13) return;
  ScreenWriteChar(10);
  if (ps.linesLeft > 1) --ps.linesLeft;
  if (ps.linesLeft == 1 && CursorRow() >= PagingScreenLength()) {
    // A pause that would come while the prompt itself is answered is
    // skipped; the count is reset all the same.
    if (!ps.prompting) PausePrompt();
    ps.linesLeft = PagingScreenLength();
  }
}

void PagingStringHook(std::string_view s) {
  PagingState& ps = Ps();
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
  PagingState& ps = Ps();
  if (!KeyboardHasKey()) return;
  uint8_t ch, scan;
  ReadRawKey(ch, scan);
  bool paused = false;
  // ^S holds paged output until the next key. Outside paged output it is
  // an ordinary key (the editors' Left) and waits in type-ahead instead.
  if (ch == PauseKey && ps.pagingOn) {
    ReadRawKey(ch, scan);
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
    ps.outputStopped = true;
    FlushKeys();
    if (hit) PushKey(upper, ScanNone);
    return;
  }
  if (!paused) PushKey(ch, scan);
}

// ---- stretches ------------------------------------------------------------

void BeginPagedOutput() {
  PagingState& ps = Ps();
  ps.pagingOn = true;
  ps.stopKeysActive = true;
  ps.outputStopped = false;
  ps.lastOutputStopped = false;
  if (ps.linesLeft == 0) {
    int n = PagingScreenLength() - 1;
    ps.linesLeft = n > 0 ? n : 0;
  }
}

void EndPagedOutput() {
  PagingState& ps = Ps();
  ps.pagingOn = false;
  ps.stopKeysActive = true;
  ps.lastOutputStopped = ps.outputStopped;
  ps.outputStopped = false;
  ps.linesLeft = 0;
}

bool OutputStopped() { return Ps().outputStopped; }
bool LastOutputStopped() { return Ps().lastOutputStopped; }
bool StopKeysActive() { return Ps().stopKeysActive; }
void SetStopKeysActive(bool on) { Ps().stopKeysActive = on; }
bool PagingOn() { return Ps().pagingOn; }
int LinesLeft() { return Ps().linesLeft; }

std::string_view HotKeys() { return Ps().hotKeys; }

void SetHotKeys(std::string_view keys) {
  if (keys.size() > HotKeysMax) keys = keys.substr(0, HotKeysMax);
  Ps().hotKeys.assign(keys);
}

int PagingScreenLength() { return ConsoleScreenLength(); }

// The graphics-terminal mode is kept off: this program only ever drives the
// local screen.
bool RipMode() { return false; }

// ---- console start and end ------------------------------------------------

void StartConsoleUnit(int argc, const char* const* argv) {
  SetCharHook(PlainCharHook);
  SetStringHook(PlainStringHook);
  DecideDisplayMode(argc, argv);
  StartInputUnit();
}

void ConsoleInit() {
  PagingState& ps = Ps();
  SetCharHook(PagingCharHook);
  SetStringHook(PagingStringHook);

  // Only the two switch bytes change in CONFIG.HS2; everything else in the
  // file stays as the BBS last wrote it.
  ConfigClearConsoleSwitches();
  bool mouseAllowed = ConfigAllowsMouse();

  ps.pagingOn = false;
  ps.stopKeysActive = true;
  ps.outputStopped = false;
  ps.lastOutputStopped = false;
  ps.linesLeft = 0;
  ps.hotKeys.clear();
  ps.prompting = false;
  ResetTypeAhead();
  SetInsertMode(true);
  SetPadSkipAllowed(true);
  ResetColourState();

  // ^C never ends the program: the terminal is in raw mode, so it arrives as
  // a key, and the terminating signals become Alt-X in the platform layer.
  PushColour(NormalClass);
  EnsureInputUnitOnCurrentMouse();
  RecomputeMouseAvailable(mouseAllowed);

  SetReportSink(ScreenReportSink, nullptr);
  SetScreenRelease(ReleaseScreenRoutine, nullptr);
  if (!ps.exitRoutineAdded) {
    AddExitRoutine(ConsoleExitRoutine, nullptr);
    ps.exitRoutineAdded = true;
  }
  ps.started = true;
}

void ConsoleShutdown() {
  PagingState& ps = Ps();
  if (!ps.started) return;
  ps.started = false;
  MouseReset();
  TheScreen()->SetCursorShape(CursorShape::Normal);
  TheScreen()->Flush();
  // Reports go back to standard output; the release routine stays installed
  // but finds the console ended and only the terminal left to give back.
  SetReportSink(nullptr, nullptr);
  ReleaseTerminal();
}

bool ConsoleStarted() { return Ps().started; }
