// The line editor. It keeps the text and the screen in step by itself: every
// change writes only the part of the field that changed and puts the cursor
// back, so the editor never touches anything outside its own row.
#include "console/line_editor.h"

#include <cstdlib>

#include "console/console_config.h"
#include "console/input.h"
#include "console/output.h"
#include "store/multitasker.h"

namespace {

// What the line editor keeps between calls.
struct LineEditorState {
  bool insertMode = true;
  EditCommand lastCommand = EditCommand::Char;  // the command that ended the last edit
};
LineEditorState g_lineEditor;

bool InExitSet(EditCommand cmd) {
  int c = static_cast<int>(cmd);
  return c == 1 || c == 2 || c == 7 || (c >= 9 && c <= 17) || c == 21 || c == 23 || c == 24 || c == 29 ||
         c == 30 || (c >= 32 && c <= 38) || (c >= 40 && c <= 43) || c == 46;
}

struct Editor {
  std::string& text;
  int maxLen;
  int limit;
  bool upperCase;
  bool padMode;
  bool preset;
  bool passThrough;
  bool echo;
  bool nav;
  int row;
  int col0;
  int pos;
  bool processed = false;
  bool leave = false;

  int Len() const { return static_cast<int>(text.size()); }
  void Cursor() const { GotoRowCol(row, col0 + pos - 1); }
  uint8_t Shown(int i) const { return echo ? static_cast<uint8_t>(text[i - 1]) : '.'; }

  // The text from Pos on (or as many dots), then n blanks; the cursor goes
  // back where it was.
  void RedrawTail(int blanks) {
    std::string out;
    for (int i = pos; i <= Len(); ++i) out.push_back(static_cast<char>(Shown(i)));
    out.append(blanks > 0 ? blanks : 0, ' ');
    if (!out.empty()) PutString(out);
    Cursor();
  }

  void RedrawField() {
    GotoRowCol(row, col0);
    std::string out;
    for (int i = 1; i <= Len(); ++i) out.push_back(static_cast<char>(Shown(i)));
    if (padMode && maxLen > Len()) out.append(maxLen - Len(), ' ');
    if (!out.empty()) PutString(out);
    if (!padMode) ClearToEol();
    Cursor();
  }

  void DeleteToEnd() {
    if (pos > Len()) return;
    if (padMode) {
      PutString(std::string(Len() - pos + 1, ' '));
      Cursor();
    } else {
      ClearToEol();
    }
    text.erase(pos - 1);
  }

  int NextWordStart() const {
    int p = pos;
    while (p <= Len() && text[p - 1] != ' ') ++p;
    while (p <= Len() && text[p - 1] == ' ') ++p;
    return p;
  }

  int PreviousWordStart() const {
    int p = pos - 1;
    while (p > 1 && text[p - 1] == ' ') --p;
    while (p > 1 && text[p - 2] != ' ') --p;
    return p < 1 ? 1 : p;
  }

  void TypeChar(uint8_t c) {
    if (upperCase && c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 32);
    if (preset && !processed) DeleteToEnd();
    bool room = Len() < limit || (!g_lineEditor.insertMode && pos <= Len());
    // A key that does not fit is refused aloud: a silently dropped digit
    // would make a number or a date the operator did not type.
    if (!room) {
      Beep();
      return;
    }
    if (g_lineEditor.insertMode) {
      text.insert(text.begin() + (pos - 1), static_cast<char>(c));
      ++pos;
      PutGlyph(echo ? c : '.');
      if (pos <= Len()) RedrawTail(0);
    } else {
      if (pos <= Len()) {
        text[pos - 1] = static_cast<char>(c);
      } else {
        text.push_back(static_cast<char>(c));
      }
      ++pos;
      PutGlyph(echo ? c : '.');
    }
  }

  void CenterLine() {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
      text.clear();
    } else {
      size_t last = text.find_last_not_of(" \t");
      text = text.substr(first, last - first + 1);
    }
    int n = (maxLen - Len()) / 2 - 1;
    if (n > 0) text.insert(0, static_cast<size_t>(n), ' ');
    if (pos > Len() + 1) pos = Len() + 1;
    PushKey(24, ScanNone);
    RedrawField();
  }

  // Waits for a key or a click that counts. A click that the editor does not
  // take is ignored and the wait goes on.
  EditCommand NextCommand(uint8_t& c, MouseEvent& click) {
    MouseShow();
    for (;;) {
      bool key = KeyWaiting();
      if (!key && !MousePoll()) {
        ReleaseTimeSlice();
        continue;
      }
      if (key) {
        uint8_t scan;
        GetKey(c, scan);
        EditCommand cmd = TranslateKey(c, scan);
        MouseHide();
        return cmd;
      }
      TakeMouseEvent(click);
      if (click.Button == 2) {
        MouseHide();
        c = 27;
        return EditCommand::Esc;
      }
      ZoneList* zones = ActiveZones();
      if (zones != nullptr && (ZoneHit(click.Row, click.Column, *zones) != 0 || !OnScreen(click.Row, click.Column))) {
        MouseHide();
        c = 13;
        return EditCommand::MouseClick;
      }
    }
  }

  EditCommand Carry(EditCommand cmd, uint8_t c, const MouseEvent& click) {
    switch (cmd) {
      case EditCommand::Char:
        // A completed pointer report arrives as Char with ^K; its click is
        // pending and comes next, the ^K itself is no text.
        if (c >= 32) TypeChar(c);
        break;
      case EditCommand::Backspace:
        if (!(passThrough && pos <= 1)) cmd = EditCommand::None;
        if (pos > 1) {
          --pos;
          text.erase(pos - 1, 1);
          PutChar(8);
          if (pos > Len()) {
            PutChar(' ');
            PutChar(8);
          } else {
            RedrawTail(1);
          }
        }
        break;
      case EditCommand::Delete:
        if (Len() > 0 && pos <= Len()) {
          text.erase(pos - 1, 1);
          RedrawTail(1);
        }
        break;
      case EditCommand::DeleteWord:
        if (Len() > 0 && pos <= Len()) {
          int n = NextWordStart() - pos;
          text.erase(pos - 1, n);
          RedrawTail(n);
        }
        break;
      case EditCommand::DeleteToEnd:
        DeleteToEnd();
        break;
      case EditCommand::Left:
        if (pos > 1) {
          --pos;
          Cursor();
        } else if (nav) {
          leave = true;
        }
        break;
      case EditCommand::Right:
        if (pos <= Len()) {
          PutGlyph(Shown(pos));
          ++pos;
        } else if (nav) {
          leave = true;
        }
        break;
      case EditCommand::WordLeft:
        if (pos > 1) {
          pos = PreviousWordStart();
          Cursor();
        } else if (nav) {
          leave = true;
        }
        break;
      case EditCommand::WordRight:
        if (pos <= Len()) {
          pos = NextWordStart();
          Cursor();
        } else if (nav) {
          leave = true;
        }
        break;
      case EditCommand::Home:
        pos = 1;
        Cursor();
        break;
      case EditCommand::End:
        pos = Len() + 1;
        Cursor();
        break;
      case EditCommand::Redraw:
        RedrawField();
        break;
      case EditCommand::RestoreLine:
        text = start;
        if (pos > Len() + 1) pos = Len() + 1;
        RedrawField();
        break;
      case EditCommand::CenterLine:
        CenterLine();
        break;
      case EditCommand::InsertToggle:
        g_lineEditor.insertMode = !g_lineEditor.insertMode;
        if (!passThrough) cmd = EditCommand::None;
        break;
      case EditCommand::CtrlQI:
        if (!passThrough) cmd = EditCommand::None;
        break;
      case EditCommand::MouseClick:
        if (click.Row == row && click.Column >= col0 && click.Column <= col0 + maxLen) {
          int p = click.Column - col0 + 1;
          pos = p < Len() + 1 ? p : Len() + 1;
          Cursor();
          cmd = EditCommand::None;
        } else if (!nav) {
          cmd = EditCommand::Enter;
        }
        break;
      default:
        break;
    }
    return cmd;
  }

  std::string start;
};

}  // namespace

void EditLine(std::string& text, int maxLen, int& pos, EditCommand& cmd, const EditLineOptions& options) {
  Editor ed{text, maxLen, maxLen, options.UpperCase, options.PadMode, options.Preset, options.PassThrough,
            options.Echo, cmd != EditCommand::Char, CursorRow(), CursorColumn() - pos + 1, pos, false, false, text};
  if (!options.Preset) text.clear();
  if (text.find('\x1b') != std::string::npos) ed.limit = 255;
  ed.padMode = options.PadMode || BackgroundColour() != 0;
  // A position outside the text would let an edit write past its end.
  if (ed.pos < 1) ed.pos = 1;
  if (ed.pos > ed.Len() + 1) ed.pos = ed.Len() + 1;
  if (ed.pos != pos) ed.Cursor();

  EditCommand command = EditCommand::None;
  for (;;) {
    uint8_t c = 0;
    MouseEvent click{};
    command = ed.NextCommand(c, click);
    command = ed.Carry(command, c, click);
    ed.processed = true;
    if (ed.leave || command == EditCommand::Enter || command == EditCommand::Esc) break;
    if (ed.nav && InExitSet(command)) break;
  }
  size_t end = text.find_last_not_of(' ');
  text.erase(end == std::string::npos ? 0 : end + 1);
  pos = ed.pos;
  cmd = command;
  g_lineEditor.lastCommand = command;
}

bool InsertMode() { return g_lineEditor.insertMode; }
void SetInsertMode(bool on) { g_lineEditor.insertMode = on; }
EditCommand LastEditCommand() { return g_lineEditor.lastCommand; }

void InputField(std::string& text, int maxLen, bool upperCase, bool bar, EditCommand& cmd, bool echo) {
  int row = CursorRow();
  int col = CursorColumn();
  if (bar) {
    if (row == ConsoleScreenLength()) {
      // Make sure a line exists below the bar (a short remote window
      // scrolls here), then go back up to the line the field is on.
      NewLine();
      row = CursorRow() - 1;
      GotoRowCol(row, col);
    }
    PushColour(BarClass);
    PutChar(' ');
  } else {
    PushColour(EchoClass);
  }
  std::string shown;
  for (char ch : text) shown.push_back(echo ? ch : '.');
  if (!shown.empty()) PutString(shown);
  if (bar) {
    int blanks = maxLen - static_cast<int>(text.size()) + 1;
    if (blanks > 0) PutString(std::string(blanks, ' '));
    GotoRowCol(row, col + 1);
  } else {
    GotoRowCol(row, col);
  }
  ZoneList* saved = ActiveZones();
  ZoneList whole;
  if (saved == nullptr) {
    ZoneWholeScreen("", whole);
    SetActiveZones(&whole);
  }
  int pos = 1;
  EditLine(text, maxLen, pos, cmd,
           {.UpperCase = upperCase, .PadMode = bar, .Preset = true, .PassThrough = false, .Echo = echo});
  SetActiveZones(saved);
  PopColour();
}

void LabelledInput(int column, int row, std::string_view label, std::string& text, int maxLen,
                   bool upperCase, bool bar, EditCommand& cmd, bool echo) {
  GotoRowCol(row, column);
  PutString(label);
  PutChar(' ');
  InputField(text, maxLen, upperCase, bar, cmd, echo);
  GotoRowCol(row, column);
  ClearToEol();
}

void MaskedInput(std::string& text, int maxLen, bool upperCase) {
  PushColour(PromptClass);
  int pos = 1;
  EditCommand cmd = EditCommand::Char;
  EditLine(text, maxLen, pos, cmd,
           {.UpperCase = upperCase, .PadMode = false, .Preset = false, .PassThrough = false, .Echo = false});
  PopColour();
}

namespace {

std::string RightAligned(const std::string& digits, size_t width) {
  if (digits.size() >= width) return digits;
  return std::string(width - digits.size(), ' ') + digits;
}

// Blanks and tabs at both ends go; the hex digits are read as a 16-bit word
// (the first character that is not a digit ends the number).
int32_t HexValue(const std::string& text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return 0;
  uint32_t v = 0;
  for (size_t i = first; i < text.size(); ++i) {
    char c = text[i];
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else {
      break;
    }
    v = ((v << 4) | static_cast<uint32_t>(d)) & 0xFFFF;
  }
  return static_cast<int32_t>(v);
}

// The first run of "-" and digits, read as a signed 32-bit number; a run that
// is no valid number (a stray "-", an overflow) gives 0.
int32_t DecimalValue(const std::string& text) {
  size_t first = text.find_first_of("-0123456789");
  if (first == std::string::npos) return 0;
  size_t end = text.find_first_not_of("-0123456789", first);
  std::string run = text.substr(first, end == std::string::npos ? std::string::npos : end - first);
  size_t i = 0;
  bool negative = false;
  if (run[0] == '-') {
    negative = true;
    i = 1;
  }
  if (i >= run.size()) return 0;
  int64_t v = 0;
  for (; i < run.size(); ++i) {
    if (run[i] < '0' || run[i] > '9') return 0;
    v = v * 10 + (run[i] - '0');
    if (v > 2147483648LL) return 0;
  }
  if (negative) v = -v;
  if (v > 2147483647LL || v < -2147483648LL) return 0;
  return static_cast<int32_t>(v);
}

}  // namespace

int32_t InputNumber(int32_t min, int32_t max, int32_t def, bool showDefault, bool hex, bool allowRip) {
  (void)allowRip;  // no graphics terminal here: always the local field
  int row = CursorRow();
  int col = CursorColumn();
  for (;;) {
    std::string text;
    if (showDefault) {
      if (hex) {
        static const char kHex[] = "0123456789ABCDEF";
        uint16_t w = static_cast<uint16_t>(def & 0xFFFF);
        std::string digits;
        do {
          digits.insert(digits.begin(), kHex[w & 0x0F]);
          w = static_cast<uint16_t>(w >> 4);
        } while (w != 0);
        text = RightAligned(digits, 6);
      } else {
        text = RightAligned(std::to_string(def), 6);
      }
    }
    EditCommand cmd = EditCommand::Esc;  // navigation mode: movement keys end the entry
    InputField(text, 6, true, showDefault, cmd, true);
    if (text.empty()) return def;
    int32_t value = hex ? HexValue(text) : DecimalValue(text);
    if (value >= min && value <= max) return value;
    // Erase what was typed and ask again in the same place.
    int fieldRow = CursorRow();
    int textStart = showDefault ? col + 1 : col;
    GotoRowCol(fieldRow, textStart + static_cast<int>(text.size()));
    for (size_t i = 0; i < text.size(); ++i) {
      PutChar(8);
      PutChar(' ');
      PutChar(8);
    }
    GotoRowCol(row, col);
  }
}
