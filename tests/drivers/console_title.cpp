// Brings up the real terminal and the console, shows the title block and a
// few colour classes and box lines, and echoes every key and click as the
// console decodes it, until Escape or Alt-X.
//
//   console_title [/D|/B]      uses CONFIG.HS2 from HSBBS or the current
//                              directory when there is one, else a built-in
//                              colour table
#include <cstdio>
#include <string>

#include "console/console_start.h"
#include "console/input.h"
#include "console/output.h"
#include "console/paging.h"
#include "platform/exit_chain.h"
#include "platform/terminal.h"
#include "console/console_config.h"
#include "platform/version.h"
#include "store/config.h"
#include "store/multitasker.h"

namespace {

// A colour table as a BBS typically ships it: grey text, white on blue bars,
// yellow echo, light red highlights, light cyan prompts, cyan choices.
const uint8_t kDefaultColours[12] = {0, 7, 15, 1, 0, 10, 11, 14, 12, 0, 11, 3};

// Changes nothing when LoadConfig succeeds; only when it returns false does the built-in table go
// into the shared TheConfig() record.
void LoadColours() {
  if (LoadConfig(LoadConfigRecord)) return;
  uint8_t* cfg = reinterpret_cast<uint8_t*>(&TheConfig());
  // The copy starts one byte before Colours, so entry k lands at a 1-based position: entry 1 (7)
  // in the field's first byte, entry 11 (3) in its eleventh. Entry 0 writes a zero to the byte in
  // front.
  for (int k = 0; k < 12; ++k) cfg[offsetof(SystemConfig, Colours) - 1 + k] = kDefaultColours[k];
}

// Draws only the frame, in code page 437 double-line characters; both corners are inclusive. The
// horizontal runs rely on PutChar moving the cursor on: for columns 10 to 70 that is a corner at
// 10, 59 bars at 11 to 69 and a corner at 70.
void DrawBox(int top, int left, int bottom, int right) {
  GotoRowCol(top, left);
  PutChar(0xC9);
  for (int c = left + 1; c < right; ++c) PutChar(0xCD);
  PutChar(0xBB);
  for (int r = top + 1; r < bottom; ++r) {
    GotoRowCol(r, left);
    PutChar(0xBA);
    GotoRowCol(r, right);
    PutChar(0xBA);
  }
  GotoRowCol(bottom, left);
  PutChar(0xC8);
  for (int c = left + 1; c < right; ++c) PutChar(0xCD);
  PutChar(0xBC);
}

void DrawScreen() {
  ClearScreen(25);
  GotoRowCol(1, 44);
  PushColour(6);
  PutString(std::string(kProgramName) + " ");
  PutString(VersionText());
  NewLine();
  // Undoes PushColour(6), so the plain PutString lines in the box come out in the colour that main
  // set before the call.
  PopColour();

  DrawBox(6, 10, 16, 70);
  GotoRowCol(7, 12);
  PutString("Class 1: normal text");
  GotoRowCol(8, 12);
  PutInColour(" Class 2: a bar ", 2);
  GotoRowCol(9, 12);
  PutInColour("Class 7: typed input", 7);
  GotoRowCol(10, 12);
  PutInColour("Class 8: hot keys", 8);
  GotoRowCol(11, 12);
  PutInColour("Class 10: prompts", 10);
  GotoRowCol(12, 12);
  PutInColour("Class 11: choices", 11);
  GotoRowCol(13, 12);
  PutString("Lines: ");
  const uint8_t glyphs[] = {0xC4, 0xB3, 0xDA, 0xBF, 0xC0, 0xD9, 0xC3, 0xB4, 0xB0, 0xB1, 0xB2, 0xDB, 0xFE, 0x18, 0x19};
  for (uint8_t g : glyphs) PutChar(g);
  // Rows 19 and 20 stay empty between the box and this bar, because main echoes keys and clicks
  // there.
  GotoRowCol(24, 1);
  PutInColour(" Press ESC or Alt-X to end ", 2);
}

// Commands without a case come out as "other"; main prints the number beside the name, so they can
// still be told apart.
const char* CommandName(EditCommand cmd) {
  switch (cmd) {
    case EditCommand::Char: return "Char";
    case EditCommand::Up: return "Up";
    case EditCommand::Down: return "Down";
    case EditCommand::Left: return "Left";
    case EditCommand::Right: return "Right";
    case EditCommand::Home: return "Home";
    case EditCommand::End: return "End";
    case EditCommand::Backspace: return "Backspace";
    case EditCommand::Delete: return "Delete";
    case EditCommand::F1: return "F1";
    case EditCommand::Restore: return "Restore";
    case EditCommand::F3: return "F3";
    case EditCommand::PgUp: return "PgUp";
    case EditCommand::PgDn: return "PgDn";
    case EditCommand::WordLeft: return "WordLeft";
    case EditCommand::WordRight: return "WordRight";
    case EditCommand::Enter: return "Enter";
    case EditCommand::Top: return "Top";
    case EditCommand::Bottom: return "Bottom";
    case EditCommand::InsertToggle: return "InsertToggle";
    case EditCommand::Esc: return "Esc";
    case EditCommand::None: return "None";
    default: return "other";
  }
}

// Clears the row first, or a short text would leave the tail of a longer one behind it.
void ShowLine(int row, const std::string& text) {
  GotoRowCol(row, 1);
  ClearToEol();
  PutString(text);
}

}  // namespace

int main(int argc, char** argv) {
  std::string why = StartTerminal();
  if (!why.empty()) {
    // Plain printf, since the console has not been started at this point.
    std::printf("%s\n", why.c_str());
    return 1;
  }
  StartConsoleUnit(argc, argv);
  LoadColours();
  ConsoleInit();
  SetColour(1);
  DrawScreen();
  MouseShow();
  for (;;) {
    // Clicks are taken before keys, and the continue polls again, so a key is read only once no
    // click is pending.
    if (MousePoll()) {
      MouseEvent e;
      TakeMouseEvent(e);
      ShowLine(20, "Click: row " + std::to_string(e.Row) + " column " + std::to_string(e.Column) + " button " +
                       std::to_string(e.Button));
      continue;
    }
    if (!KeyWaiting()) {
      // Yields while idle instead of spinning; the continue keeps GetKey from being called with no
      // key waiting.
      ReleaseTimeSlice();
      continue;
    }
    uint8_t ch;
    uint8_t scan;
    GetKey(ch, scan);
    // Copied before TranslateKey is handed ch and scan, so the echo and the exit test use the
    // bytes as GetKey delivered them.
    uint8_t rawCh = ch;
    uint8_t rawScan = scan;
    EditCommand cmd = TranslateKey(ch, scan);
    ShowLine(19, "Key: char " + std::to_string(rawCh) + " scan " + std::to_string(rawScan) + " command " +
                     std::to_string(static_cast<int>(cmd)) + " " + CommandName(cmd));
    // Both tests must hold: a key translated to Esc whose character is not 27 is echoed and the
    // loop goes on.
    if (cmd == EditCommand::Esc && rawCh == 27) break;
  }
  MouseHide();
  ClearScreen(25);
  Halt(0);
}
