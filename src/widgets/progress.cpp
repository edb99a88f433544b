// The progress counter.
#include "widgets/progress.h"

#include <string>

#include "console/output.h"
#include "store/multitasker.h"

namespace {

// The program's own counter, for the callers that keep none.
struct ProgressState {
  ProgressCounter counter;
};
ProgressState g_progress;

// Straight to the screen in the current attribute: the counter must not go
// through the paging hooks, which would count its lines or stop it.
void Direct(std::string_view s) { ScreenWriteString(s); }

}  // namespace

void ProgressStart(ProgressCounter& c, std::string_view title, int32_t total) {
  c.StartRow = uint8_t(CursorRow());
  c.StartColumn = uint8_t(CursorColumn());
  std::string line(title);
  line += ":      ";
  Direct(line);
  c.Total = total;
  c.LastShown = -1;
  c.SinceCheck = -1;
  c.CheckEvery = 50;
}

void ProgressUpdate(ProgressCounter& c, int32_t position, int32_t shown) {
  bool due = false;
  if (c.CheckEvery == 0) {
    due = true;
  } else if (c.SinceCheck > int32_t(c.CheckEvery)) {
    c.SinceCheck = 1;
    // The last update is shown even when it falls on a clock check within
    // the second of the previous redraw: otherwise the line would end on a
    // stale number.
    due = SecondsSince(c.LastShown) > 0 || position == c.Total;
  } else {
    c.SinceCheck += 1;
    due = c.LastShown == -1 || position == c.Total;
  }
  if (!due) return;
  c.LastShown = SecondsOfDay();
  c.SinceCheck = 1;
  std::string text(5, '\b');
  std::string number = std::to_string(shown);
  if (number.size() < 5) text.append(5 - number.size(), ' ');
  text += number;
  Direct(text);
  FlushScreen();
}

void ProgressFinish(ProgressCounter& c) {
  GotoRowCol(c.StartRow, c.StartColumn);
  ClearToEol();
}

void ProgressStart(std::string_view title, int32_t total) { ProgressStart(g_progress.counter, title, total); }
void ProgressUpdate(int32_t position, int32_t shown) { ProgressUpdate(g_progress.counter, position, shown); }
void ProgressFinish() { ProgressFinish(g_progress.counter); }
