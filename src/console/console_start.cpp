// The start and end of the console.
#include "console/console_start.h"

#include <string_view>

#include "console/console_config.h"
#include "console/console_internal.h"
#include "console/input.h"
#include "console/line_editor.h"
#include "console/output.h"
#include "console/paging.h"
#include "platform/exit_chain.h"
#include "platform/report.h"
#include "platform/screen.h"
#include "platform/terminal.h"
#include "store/record_file.h"

namespace {

struct ConsoleState {
  bool started = false;
  bool exitRoutineAdded = false;
};

ConsoleState g_console;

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

void StartConsoleUnit(int argc, const char* const* argv) {
  SetCharHook(PlainCharHook);
  SetStringHook(PlainStringHook);
  DecideDisplayMode(argc, argv);
  StartInputUnit();
}

void ConsoleInit() {
  ConsoleState& cs = g_console;
  SetCharHook(PagingCharHook);
  SetStringHook(PagingStringHook);

  // Only the two switch bytes change in CONFIG.HS2; everything else in the
  // file stays as the BBS last wrote it.
  ConfigClearConsoleSwitches();
  bool mouseAllowed = ConfigAllowsMouse();

  ResetPaging();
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
  if (!cs.exitRoutineAdded) {
    AddExitRoutine(ConsoleExitRoutine, nullptr);
    cs.exitRoutineAdded = true;
  }
  cs.started = true;
}

void ConsoleShutdown() {
  ConsoleState& cs = g_console;
  if (!cs.started) return;
  cs.started = false;
  MouseReset();
  TheScreen()->SetCursorShape(CursorShape::Normal);
  TheScreen()->Flush();
  // Reports go back to standard output; the release routine stays installed
  // but finds the console ended and only the terminal left to give back.
  SetReportSink(nullptr, nullptr);
  ReleaseTerminal();
}

bool ConsoleStarted() { return g_console.started; }
