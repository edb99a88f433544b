// The lock wait line and the refusal notices. Both write straight into the
// screen's cells, past the output hooks: the hooks look at the keyboard, and
// a key read there (Alt-X above all) must not act in the middle of a lock
// wait. Every byte is shown as its glyph, so a path is never a control.
#include "widgets/lock_notice.h"

#include <string>

#include "console/console_start.h"
#include "console/input.h"
#include "console/output.h"
#include "console/paging.h"
#include "platform/screen.h"
#include "store/record_file.h"
#include "widgets/prompts.h"

namespace {

constexpr int kNoticeTop = kMessageRow - 1;
constexpr int kWaitRow = kMessageRow;
constexpr unsigned kTicksBeforeLine = 18;  // the first second stays quiet

// Rows of the screen as they were before a notice covered them.
struct SavedRows {
  int Top = 0;
  int Bottom = -1;
  ScreenCell Cells[2][GridColumns];
  int CursorRow = 1;
  int CursorColumn = 1;
};

void Save(SavedRows& saved, int top, int bottom) {
  Screen* s = TheScreen();
  saved.Top = top;
  saved.Bottom = bottom;
  for (int r = top; r <= bottom; ++r)
    for (int c = 1; c <= GridColumns; ++c) saved.Cells[r - top][c - 1] = s->Get(r, c);
  saved.CursorRow = s->CursorRow();
  saved.CursorColumn = s->CursorColumn();
}

void Restore(const SavedRows& saved) {
  Screen* s = TheScreen();
  for (int r = saved.Top; r <= saved.Bottom; ++r)
    for (int c = 1; c <= GridColumns; ++c) {
      const ScreenCell& cell = saved.Cells[r - saved.Top][c - 1];
      s->Put(r, c, cell.Char, cell.Attr);
    }
  s->SetCursor(saved.CursorRow, saved.CursorColumn);
  s->Flush();
}

uint8_t NoticeAttribute() {
  PushColour(BarClass);
  const uint8_t attr = CurrentAttribute();
  PopColour();
  return attr;
}

// One whole row: the text's bytes as glyphs, blanks to column 80.
void WriteRow(int row, std::string_view text, uint8_t attr) {
  Screen* s = TheScreen();
  for (int c = 1; c <= GridColumns; ++c) {
    const size_t i = size_t(c - 1);
    s->Put(row, c, i < text.size() ? uint8_t(text[i]) : uint8_t(' '), attr);
  }
}

// head + path + tail in 80 columns; a path that does not fit keeps its end,
// where the file's name is.
std::string Fit(std::string_view head, std::string_view path, std::string_view tail) {
  const size_t room = size_t(GridColumns) > head.size() + tail.size() ? GridColumns - head.size() - tail.size() : 0;
  std::string shown(path);
  if (shown.size() > room) shown = room > 3 ? "..." + shown.substr(shown.size() - (room - 3)) : "";
  return std::string(head) + shown + std::string(tail);
}

// The report of the last refused lock, cut to a row.
std::string ReportRow() {
  const std::string& report = LastLockReport();
  if (report.empty()) return "A data file is locked by another node.";
  const size_t at = report.find(" on file ");
  if (at == std::string::npos || report.size() <= size_t(GridColumns)) return report;
  return Fit(report.substr(0, at + 9), report.substr(at + 9), "");
}

struct LockNoticeState {
  bool Shown = false;
  SavedRows Under;
};

// Never destroyed: the exit routines that hand back locks and complete the
// journal may still meet a lock held by a node.
LockNoticeState& g_lockNotice = *new LockNoticeState;

void EndWaitLine() {
  LockNoticeState& w = g_lockNotice;
  if (!w.Shown) return;
  w.Shown = false;
  Restore(w.Under);
}

bool LockWaitHookRoutine(void*, LockWaitEvent event, const std::string& path, uint32_t ticksWaited) {
  // Once the console has given the screen back (the exit routines), a wait
  // is not drawn and a refusal is reported as a line, as before the start.
  if (!ConsoleStarted()) return event != LockWaitEvent::Refused;
  switch (event) {
    case LockWaitEvent::Retrying: {
      if (TakeKeysWatchingForQuit()) {
        EndWaitLine();
        return false;
      }
      const std::string line = LockWaitLine(path, ticksWaited);
      if (line.empty()) return true;
      LockNoticeState& w = g_lockNotice;
      if (!w.Shown) {
        Save(w.Under, kWaitRow, kWaitRow);
        w.Shown = true;
      }
      WriteRow(kWaitRow, line, NoticeAttribute());
      TheScreen()->SetCursor(kWaitRow, int(line.size() < size_t(GridColumns) ? line.size() + 1 : GridColumns));
      TheScreen()->Flush();
      return true;
    }
    case LockWaitEvent::Granted:
      EndWaitLine();
      return true;
    case LockWaitEvent::Refused:
      EndWaitLine();
      return true;  // ShowLockRefused or AskGoOnAfterLockRefused shows it
  }
  return true;
}

// The report on row 23, `second` on row 24, with the cursor after it.
void DrawNotice(const std::string& second) {
  const uint8_t attr = NoticeAttribute();
  WriteRow(kNoticeTop, ReportRow(), attr);
  WriteRow(kNoticeTop + 1, second, attr);
  TheScreen()->SetCursor(kNoticeTop + 1, int(second.size() < size_t(GridColumns) ? second.size() + 1 : GridColumns));
  TheScreen()->Flush();
}

std::string Sentence(std::string_view what) {
  std::string s(what);
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = char(s[0] - 32);
  return s;
}

}  // namespace

std::string LockWaitLine(std::string_view path, unsigned ticksWaited) {
  if (ticksWaited < kTicksBeforeLine) return "";
  const unsigned seconds = ticksWaited * 10 / 182;
  return Fit("Waiting " + std::to_string(seconds) + " s for the lock on ", path, " (Alt-X quits)");
}

void InstallLockNotices() { SetLockWaitHook(LockWaitHookRoutine, nullptr); }

void ShowLockRefused(std::string_view whatWasNotDone) {
  // An Alt-X that gave the wait up ends the program here; keys typed during
  // the wait must not dismiss the notice unseen.
  EndIfQuitPending();
  FlushKeys();
  SavedRows under;
  Save(under, kNoticeTop, kNoticeTop + 1);
  DrawNotice(Sentence(whatWasNotDone) + ". Press any key.");
  WaitForEnter(false, false);
  // The click that dismissed the notice is not also a click on the screen
  // below it.
  if (MousePoll()) {
    MouseEvent ignored;
    TakeMouseEvent(ignored);
  }
  Restore(under);
}

bool AskGoOnAfterLockRefused(std::string_view whatWasSkipped) {
  EndIfQuitPending();
  FlushKeys();
  SavedRows under;
  Save(under, kNoticeTop, kNoticeTop + 1);
  DrawNotice("");
  GotoRowCol(kNoticeTop + 1, 1);
  PushColour(BarClass);
  PutString(Sentence(whatWasSkipped) + ". Go on with the next? ");
  PopColour();
  // Stop is the default and the answer of Esc: going on may mean another
  // wait of half a minute.
  ChoiceList list;
  AddChoice(list, MakeChoice("Go on"));
  AddChoice(list, MakeChoice("Stop"));
  char answer = 'S';
  ChoiceMenu(list, answer, true);
  Restore(under);
  return answer == 'G';
}
