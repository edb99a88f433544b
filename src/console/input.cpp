// Keyboard and mouse input of the console.
#include "console/input.h"

#include <cstring>

#include "console/console_config.h"
#include "console/console_internal.h"
#include "console/output.h"
#include "platform/clock.h"
#include "platform/exit_chain.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/screen.h"

namespace {

// Equal indexes mean an empty ring. Both wrap at TypeAheadSize, and PushKey never lets write catch
// up with read.
struct KeyRing {
  KeyPair keys[TypeAheadSize];
  int write = 0;
  int read = 0;
};

// Clicks reach pending by two ways: MousePoll reads the mouse, or a pointer report arrives as
// typed keys. pendingFlag says that an event waits to be taken.
struct MouseUnit {
  bool present = false;
  bool available = false;
  // While set, MouseShow and MouseHide only count; MousePoll makes up the shows once the mouse
  // leaves resetX, resetY.
  bool hiddenUntilMoved = true;
  uint16_t resetX = 0;
  uint16_t resetY = 0;
  int showCount = 0;
  MouseEvent pending{};
  bool pendingFlag = false;
  uint32_t lastClick = 0;
  // Ticks that must pass since lastClick before a held button counts again; zero lets a new press
  // through at once.
  uint32_t repeatDelay = 0;
  int repeatCount = 0;
  // A report has filled pending, but MousePoll has not yet turned it into pendingFlag.
  bool pointerReport = false;
  ZoneList* active = nullptr;
  Mouse* resetOn = nullptr;  // the mouse the unit start reset
};

struct HelpHook {
  HelpHandler handler = nullptr;
  void* context = nullptr;
  bool showing = false;
};

// What the input unit keeps between calls.
struct InputState {
  KeyRing ring;                 // type-ahead
  MouseUnit mouse;
  HelpHook help;
  bool quitAfterWait = false;   // Alt-X was read while waiting: end after the wait
  int wheelPending = 0;         // wheel steps not yet given out as keys
};
InputState g_input;

// While the help is showing, its key is an ordinary key, so the help's own reading of keys cannot
// open it a second time.
bool HelpKeyActs(uint8_t ch, uint8_t scan) {
  return ch == HelpKey.Char && scan == HelpKey.Scan && g_input.help.handler != nullptr && !g_input.help.showing;
}

// Changes a to z only; the characters from 128 up pass unchanged.
uint8_t Upper(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c; }

// The letter a prefix key's second key stands for: its upper-case form, or
// the letter of a control character (^D counts as D).
uint8_t PrefixLetter(uint8_t c) {
  // ^D is 4, and 4 + 64 is 68, the code of D, so ^K ^D and ^K D give the same command.
  if (c >= 1 && c <= 26) return static_cast<uint8_t>(c + 64);
  return Upper(c);
}

// scan is changed as well: a key with no command comes back as ScanNone, so the caller cannot act
// on its code.
EditCommand ExtendedCommand(uint8_t& scan) {
  switch (scan) {
    case ScanUp: return EditCommand::Up;
    case ScanDown: return EditCommand::Down;
    case ScanLeft: return EditCommand::Left;
    case ScanRight: return EditCommand::Right;
    case ScanHome: return EditCommand::Home;
    case ScanEnd: return EditCommand::End;
    case ScanDel: return EditCommand::Delete;
    case ScanF1: return EditCommand::F1;
    case ScanF2: return EditCommand::Restore;
    case ScanF3: return EditCommand::F3;
    case ScanF4: return EditCommand::F4;
    case ScanF5: return EditCommand::F5;
    case ScanF6: return EditCommand::F6;
    case ScanPgUp: return EditCommand::PgUp;
    case ScanPgDn: return EditCommand::PgDn;
    case ScanCtrlLeft: return EditCommand::WordLeft;
    case ScanCtrlRight: return EditCommand::WordRight;
    case ScanIns: return EditCommand::InsertToggle;
    case ScanCtrlPgUp: return EditCommand::Top;
    case ScanCtrlPgDn: return EditCommand::Bottom;
    default:
      scan = ScanNone;
      return EditCommand::None;
  }
}

// TranslateKey deals with 9 and the prefixes 11, 15 and 17 before it calls this, so they have no
// case here.
EditCommand ControlCommand(uint8_t c) {
  switch (c) {
    case 5: return EditCommand::Up;         // ^E
    case 24: return EditCommand::Down;      // ^X
    case 19: return EditCommand::Left;      // ^S
    case 4: return EditCommand::Right;      // ^D
    case 8: return EditCommand::Backspace;  // ^H
    case 7: return EditCommand::Delete;     // ^G
    case 127: return EditCommand::Delete;
    case 25: return EditCommand::CtrlY;
    case 10: return EditCommand::F1;        // ^J
    case 21: return EditCommand::Restore;   // ^U
    case 16: return EditCommand::F6;        // ^P
    case 18: return EditCommand::PgUp;      // ^R
    case 3: return EditCommand::PgDn;       // ^C
    case 1: return EditCommand::WordLeft;   // ^A
    case 6: return EditCommand::WordRight;  // ^F
    case 14: return EditCommand::SplitLine; // ^N
    case 20: return EditCommand::DeleteWord;// ^T
    case 2: return EditCommand::CtrlB;
    case 23: return EditCommand::CtrlW;
    case 12: return EditCommand::Redraw;    // ^L
    case 13: return EditCommand::Enter;     // ^M
    case 22: return EditCommand::InsertToggle;  // ^V
    case 26: return EditCommand::Esc;       // ^Z
    case 27: return EditCommand::Esc;
    default: return EditCommand::None;
  }
}

EditCommand CtrlKCommand(uint8_t letter) {
  switch (letter) {
    case 'O': return EditCommand::F3;
    case 'G': return EditCommand::F4;
    case 'S': return EditCommand::F5;
    case 'C': return EditCommand::PgDn;
    case 'D': return EditCommand::Esc;
    case 'P': return EditCommand::CtrlKP;
    case 'U': return EditCommand::CtrlKU;
    case 'Q': return EditCommand::CtrlKQ;
    default: return EditCommand::None;
  }
}

EditCommand CtrlQCommand(uint8_t letter) {
  switch (letter) {
    case 'S': return EditCommand::Home;
    case 'D': return EditCommand::End;
    case 'Y': return EditCommand::DeleteToEnd;
    case 'R': return EditCommand::Top;
    case 'C': return EditCommand::Bottom;
    case 'L': return EditCommand::RestoreLine;
    case 'I': return EditCommand::CtrlQI;
    default: return EditCommand::None;
  }
}

EditCommand CtrlOCommand(uint8_t letter) {
  switch (letter) {
    case 'I': return EditCommand::CtrlQI;
    case 'C': return EditCommand::CenterLine;
    default: return EditCommand::None;
  }
}

// Reads `count` digits as a number; false (keys so far lost) on any other key.
bool ReadReportDigits(int count, int& value) {
  value = 0;
  for (int i = 0; i < count; ++i) {
    uint8_t c, s;
    GetKey(c, s);
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// A pointer report as a graphics terminal types it: four digits of x, ":",
// four digits of y, in pixels of an 8 by 14 cell.
bool ReadPointerReport(uint8_t firstDigit) {
  int x, y;
  // Keys come through GetKey, so a report may lie partly in the type-ahead ring. pending is
  // written only after the last digit, and a broken report leaves the earlier event as it was.
  if (!ReadReportDigits(3, x)) return false;
  // The first digit was read by the prefix already; it leads the number.
  x += (firstDigit - '0') * 1000;
  uint8_t c, s;
  GetKey(c, s);
  if (c != ':') return false;
  if (!ReadReportDigits(4, y)) return false;
  MouseUnit& mu = g_input.mouse;
  // The report 0639:0349 gives column 639 / 8 + 1 = 80 and row 349 / 14 + 1 = 25.
  mu.pending.Column = static_cast<int16_t>(x / 8 + 1);
  mu.pending.Row = static_cast<int16_t>(y / 14 + 1);
  mu.pending.PixelX = static_cast<int16_t>(x);
  mu.pending.PixelY = static_cast<int16_t>(y);
  mu.pending.Button = 1;
  mu.pointerReport = true;
  return true;
}

// Cuts src to max bytes and adds no terminator; the length alone marks the end. dst must have room
// for max bytes, and max must fit in a byte.
void CopyText(char* dst, uint8_t& len, std::string_view src, int max) {
  len = static_cast<uint8_t>(src.size() < static_cast<size_t>(max) ? src.size() : max);
  std::memcpy(dst, src.data(), len);
}

}  // namespace

// ---- keys -----------------------------------------------------------------

void ReadRawKey(uint8_t& ch, uint8_t& scan) {
  // A quit noted during a wait comes before any key, so the program ends here instead of blocking
  // for input.
  if (g_input.quitAfterWait) EmergencyExit();
  scan = ScanNone;
  Keyboard* kb = TheKeyboard();
  while (!kb->KeyAvailable()) TheClock().ReleaseTimeSlice();
  KeyPair k = kb->ReadKey();
  ch = k.Char;
  // Only a key with character 0 carries a scan code to the caller; for the others scan stays
  // ScanNone. Alt-X ends the program here and is not returned.
  if (ch == 0) {
    scan = k.Scan;
    if (scan == ScanAltX) EmergencyExit();
  }
}

// Gives the ring's keys before the keyboard's, which keeps them in the order typed. The help key
// is used up here: the help opens and the loop then waits for the next key.
void GetKey(uint8_t& ch, uint8_t& scan) {
  for (;;) {
    if (g_input.quitAfterWait) EmergencyExit();
    KeyRing& r = g_input.ring;
    if (r.read != r.write) {
      ch = r.keys[r.read].Char;
      scan = r.keys[r.read].Scan;
      r.read = (r.read + 1) % TypeAheadSize;
    } else {
      ReadRawKey(ch, scan);
    }
    if (!HelpKeyActs(ch, scan)) return;
    OpenHelp();
  }
}

// A pending quit counts as a key, so a loop that waits for input goes on to read and meets the
// exit there. The type-ahead ring is not looked at; KeyWaiting covers both.
bool KeyboardHasKey() { return g_input.quitAfterWait || TheKeyboard()->KeyAvailable(); }

// For use during work that must not be cut short: waiting keys move into the ring, while Alt-X
// only sets the flag. Reading stops at Alt-X, so later keys stay in the keyboard. The program ends
// at the next EndIfQuitPending, FlushKeys or key read.
bool TakeKeysWatchingForQuit() {
  Keyboard* kb = TheKeyboard();
  while (!g_input.quitAfterWait && kb->KeyAvailable()) {
    KeyPair k = kb->ReadKey();
    if (k == AltXKey) {
      g_input.quitAfterWait = true;
    } else {
      PushKey(k.Char, k.Scan);
    }
  }
  return g_input.quitAfterWait;
}

bool QuitAfterWaitPending() { return g_input.quitAfterWait; }

void EndIfQuitPending() {
  if (g_input.quitAfterWait) EmergencyExit();
}

bool KeyWaiting() {
  for (;;) {
    KeyRing& r = g_input.ring;
    if (r.read != r.write) {
      if (!HelpKeyActs(r.keys[r.read].Char, r.keys[r.read].Scan)) return true;
      r.read = (r.read + 1) % TypeAheadSize;
      OpenHelp();
      continue;
    }
    if (!KeyboardHasKey()) return false;
    // Answers without reading when the key cannot open the help. A pending quit must also return
    // here, because ReadRawKey would end the program.
    if (g_input.quitAfterWait || g_input.help.handler == nullptr || g_input.help.showing) return true;
    // The key is looked at to know whether it is the help key; any other
    // goes into the empty ring, so the order of the keys stays.
    uint8_t ch = 0;
    uint8_t scan = 0;
    // An Alt-X found here ends the program, although the caller only asked whether a key waits.
    ReadRawKey(ch, scan);
    if (HelpKeyActs(ch, scan)) {
      OpenHelp();
      continue;
    }
    PushKey(ch, scan);
    return true;
  }
}

// ---- help for the keys ---------------------------------------------------

void SetHelpHandler(HelpHandler handler, void* context) {
  // One handler at a time: a new one replaces the old, and nullptr turns the help key back into an
  // ordinary key.
  g_input.help.handler = handler;
  g_input.help.context = context;
}

bool OpenHelp() {
  HelpHook& h = g_input.help;
  if (h.handler == nullptr || h.showing) return false;
  // A click the screen underneath has not taken yet is still its own
  // afterwards: the help's clicks are the help's.
  const MouseEvent pending = g_input.mouse.pending;
  const bool pendingFlag = g_input.mouse.pendingFlag;
  const bool pointerReport = g_input.mouse.pointerReport;
  // Set around the call, so that a nested OpenHelp returns false and HelpKeyActs lets the key
  // through to the handler's own input.
  h.showing = true;
  h.handler(h.context);
  h.showing = false;
  g_input.mouse.pending = pending;
  g_input.mouse.pendingFlag = pendingFlag;
  g_input.mouse.pointerReport = pointerReport;
  return true;
}

bool HelpShowing() { return g_input.help.showing; }

// The ring keeps one slot free so that full and empty stay apart: a key that
// finds no room is dropped, and the keys already waiting are kept.
bool PushKey(uint8_t ch, uint8_t scan) {
  KeyRing& r = g_input.ring;
  int next = (r.write + 1) % TypeAheadSize;
  if (next == r.read) return false;
  r.keys[r.write] = KeyPair{ch, scan};
  r.write = next;
  return true;
}

// Empties the ring first and then the keyboard. A quit noted earlier is honoured before anything
// is dropped.
void FlushKeys() {
  if (g_input.quitAfterWait) EmergencyExit();
  g_input.ring.read = g_input.ring.write;
  Keyboard* kb = TheKeyboard();
  while (kb->KeyAvailable()) {
    KeyPair k = kb->ReadKey();
    // Alt-X (also what a hang-up or a kill turns into) is never thrown away.
    if (k == AltXKey) EmergencyExit();
  }
}

int TypeAheadCount() {
  const KeyRing& r = g_input.ring;
  // Adding the size before the remainder covers a wrapped ring: with write at 2 and read three
  // slots before the end, the result is 5.
  return (r.write - r.read + TypeAheadSize) % TypeAheadSize;
}

// Also forgets a quit noted by TakeKeysWatchingForQuit, so it belongs at the console start and is
// no substitute for FlushKeys.
void ResetTypeAhead() {
  g_input.ring.read = g_input.ring.write = 0;
  g_input.quitAfterWait = false;
}

// Turns a key into an editing command and may read further keys to do so. ch and scan are changed
// on the way: a tab becomes a blank, and after a prefix scan belongs to the second key while ch
// remains the prefix.
EditCommand TranslateKey(uint8_t& ch, uint8_t& scan) {
  if (ch == 0) return ExtendedCommand(scan);
  if (ch == 9) {
    ch = ' ';
    // This blank and the pushed ones together lead to the next column divisible by 8: from column
    // 10, extra is 5, and six blanks end at 16.
    int extra = 7 - (CursorColumn() % 8);
    for (int i = 0; i < extra; ++i) PushKey(' ', ScanNone);
    return EditCommand::Char;
  }
  if (ch == 11 || ch == 17 || ch == 15) {
    uint8_t second;
    GetKey(second, scan);
    EditCommand cmd = EditCommand::None;
    if (ch == 11 && second >= '0' && second <= '9') {
      // ^K followed by a digit starts a pointer report. A good one returns Char with ch still 11,
      // and the click itself waits for MousePoll.
      cmd = ReadPointerReport(second) ? EditCommand::Char : EditCommand::None;
    } else {
      uint8_t letter = PrefixLetter(second);
      if (ch == 11) cmd = CtrlKCommand(letter);
      if (ch == 17) cmd = CtrlQCommand(letter);
      if (ch == 15) cmd = CtrlOCommand(letter);
    }
    if (cmd == EditCommand::None) Beep();
    return cmd;
  }
  if (ch < 32 || ch == 127) return ControlCommand(ch);
  if (ch <= 126) return EditCommand::Char;
  return ConfigAcceptsHighInput() ? EditCommand::Char : EditCommand::None;
}

// valid must hold capitals, because the key is raised before the search and a small letter in
// valid would never match. Keys with character 0 are passed over. Both ch and the result are the
// raised character.
uint8_t ReadKeyFrom(uint8_t& ch, std::string_view valid, bool echo) {
  uint8_t scan;
  uint8_t u;
  for (;;) {
    GetKey(ch, scan);
    u = Upper(ch);
    if (u != 0 && valid.find(static_cast<char>(u)) != std::string_view::npos) break;
  }
  ch = u;
  // Control characters such as Enter or Esc may be in valid, but they are not drawn. On a bar the
  // current colour stays; elsewhere the echo colour is pushed and popped around the character.
  if (echo && u >= 32) {
    if (CurrentColour().Class == BarClass) {
      PutChar(u);
    } else {
      PushColour(EchoClass);
      PutChar(u);
      PopColour();
    }
  }
  return u;
}

// ---- emergency exit -------------------------------------------------------

void EmergencyExit() {
  // Cleared first, so that a key read or EndIfQuitPending on the way out does not start the exit
  // again.
  g_input.quitAfterWait = false;
  TheScreen()->SetCursorShape(CursorShape::Normal);
  ConsoleReleaseNodeAndConfig();
  SetColour(NormalClass);
  // The background goes straight to black (set even with the stack full).
  PushBackground(0);
  ClearScreen(25);
  Halt(0);
}

// ---- mouse ----------------------------------------------------------------

void MouseReset() {
  MouseUnit& mu = g_input.mouse;
  Mouse* m = TheMouse();
  mu.present = m->Reset();
  mu.available = mu.present;
  mu.hiddenUntilMoved = true;
  mu.showCount = 0;
  if (mu.present) {
    MouseState s = m->State();
    mu.resetX = s.X;
    mu.resetY = s.Y;
  }
}

void StartInputUnit() {
  MouseUnit& mu = g_input.mouse;
  mu.pendingFlag = false;
  mu.pointerReport = false;
  mu.repeatDelay = 0;
  mu.repeatCount = 0;
  mu.lastClick = TheClock().Ticks();
  mu.active = nullptr;
  // Remembered so that EnsureInputUnitOnCurrentMouse can tell whether another mouse has been
  // installed since.
  mu.resetOn = TheMouse();
  MouseReset();
}

// The real terminal (and with it the real mouse) may come up after the unit
// start; the console start then resets the mouse that is now in place.
void EnsureInputUnitOnCurrentMouse() {
  if (g_input.mouse.resetOn != TheMouse()) StartInputUnit();
}

void RecomputeMouseAvailable(bool configAllowsMouse) { g_input.mouse.available = g_input.mouse.present && configAllowsMouse; }

void MouseShow() {
  MouseUnit& mu = g_input.mouse;
  if (mu.present && !mu.hiddenUntilMoved) TheMouse()->Show();
  // Counted even while the pointer is held back, so that MousePoll can later make the same number
  // of calls.
  ++mu.showCount;
}

void MouseHide() {
  MouseUnit& mu = g_input.mouse;
  if (mu.present && !mu.hiddenUntilMoved) TheMouse()->Hide();
  if (mu.showCount > 0) --mu.showCount;
}

// True means an event is ready for TakeMouseEvent. An event not yet taken stays pending over
// further polls, until a newer one overwrites it.
bool MousePoll() {
  MouseUnit& mu = g_input.mouse;
  // Checked before mu.present, so a pointer report from the terminal works with no mouse at all.
  if (mu.pointerReport) {
    mu.pointerReport = false;
    mu.pendingFlag = true;
    return true;
  }
  if (!mu.present) return mu.pendingFlag;
  Mouse* m = TheMouse();
  MouseState s = m->State();
  bool right = (s.Buttons & MouseRightButton) != 0;
  bool down = right || (s.Buttons & MouseLeftButton) != 0;
  if (mu.hiddenUntilMoved && (s.X != mu.resetX || s.Y != mu.resetY)) {
    mu.hiddenUntilMoved = false;
    for (int i = 0; i < mu.showCount; ++i) m->Show();
  }
  // Letting go of the button clears the delay, so the next press counts at once.
  if (!down) {
    mu.repeatDelay = 0;
    mu.repeatCount = 0;
    return mu.pendingFlag;
  }
  uint32_t now = TheClock().Ticks();
  // The tick count restarts at midnight; an interval across it still counts.
  uint32_t elapsed = now >= mu.lastClick ? now - mu.lastClick : now + kTicksPerDay - mu.lastClick;
  if (elapsed < mu.repeatDelay) return mu.pendingFlag;
  // A button held from tick 100 and polled on every tick gives events at 100, 112, 113, 114 and so
  // on.
  mu.repeatDelay = mu.repeatCount == 0 ? 12 : 1;
  ++mu.repeatCount;
  mu.lastClick = now;
  // With both buttons down the event counts as the right one.
  mu.pending.Button = right ? 2 : 1;
  // The mouse state counts 8 units to a cell both ways: X 639 is column 80 and Y 199 is row 25. A
  // pointer report has rows of 14 instead.
  mu.pending.Row = static_cast<int16_t>(s.Y / 8 + 1);
  mu.pending.Column = static_cast<int16_t>(s.X / 8 + 1);
  mu.pending.PixelX = 0;
  mu.pending.PixelY = 0;
  mu.pendingFlag = true;
  return true;
}

// Does not check that an event is waiting; call it after MousePoll has returned true, or the last
// event is handed out again.
void TakeMouseEvent(MouseEvent& event) {
  event = g_input.mouse.pending;
  g_input.mouse.pendingFlag = false;
}

// Breaks a larger wheel movement into single steps: a count of -2 gives -1, then -1. The mouse is
// asked again only when the stored count is used up.
int TakeWheelStep() {
  if (!g_input.mouse.present) return 0;
  if (g_input.wheelPending == 0) g_input.wheelPending = TheMouse()->TakeWheel();
  if (g_input.wheelPending == 0) return 0;
  const int step = g_input.wheelPending < 0 ? -1 : 1;
  g_input.wheelPending -= step;
  return step;
}

void DiscardWheelSteps() {
  g_input.wheelPending = 0;
  // The result is dropped on purpose: clearing wheelPending alone would let TakeWheelStep fetch
  // the old movement from the mouse.
  if (g_input.mouse.present) TheMouse()->TakeWheel();
}

bool MouseAvailable() { return g_input.mouse.available; }

bool OnScreen(int row, int column) { return column >= 1 && column <= 80 && row >= 1 && row <= 25; }

// ---- click zones ----------------------------------------------------------

void ZoneClear(ZoneList& list) { list.Count = 0; }

void ZoneAdd(ZoneList& list, int16_t code, int16_t top, int16_t left, int16_t bottom, int16_t right,
             std::string_view label, std::string_view text) {
  // A full list drops the new zone without a word, and a click there then finds whatever lies
  // beneath.
  if (list.Count >= ZoneCapacity) return;
  Zone& z = list.Zones[list.Count++];
  z.Code = code;
  CopyText(z.Label, z.LabelLength, label, ZoneLabelMax);
  CopyText(z.Text, z.TextLength, text, ZoneTextMax);
  z.Top = top;
  z.Left = left;
  z.Bottom = bottom;
  z.Right = right;
}

// Opens a zone of one cell at the cursor. ZoneEnd completes the last zone in the list, so no other
// may be added between the two calls.
void ZoneBegin(ZoneList& list, int16_t code, std::string_view label, std::string_view text) {
  int16_t row = static_cast<int16_t>(CursorRow());
  int16_t col = static_cast<int16_t>(CursorColumn());
  ZoneAdd(list, code, row, col, row, col, label, text);
}

// A count above the capacity (a list filled in by hand) is read as full.
int ZoneCount(const ZoneList& list) { return list.Count > ZoneCapacity ? ZoneCapacity : list.Count; }

void ZoneEnd(ZoneList& list) {
  if (list.Count == 0) return;
  // Writes the limited count back, so that the index below stays inside the array even for a list
  // filled in by hand.
  list.Count = static_cast<uint16_t>(ZoneCount(list));
  Zone& z = list.Zones[list.Count - 1];
  z.Bottom = static_cast<int16_t>(CursorRow());
  z.Right = static_cast<int16_t>(CursorColumn());
  // The cursor may have moved up or left since ZoneBegin; ZoneHit needs the corners in order or it
  // would never match.
  if (z.Top > z.Bottom) {
    int16_t t = z.Top;
    z.Top = z.Bottom;
    z.Bottom = t;
  }
  if (z.Left > z.Right) {
    int16_t t = z.Left;
    z.Left = z.Right;
    z.Right = t;
  }
}

// Removes every zone with this code and closes the gaps in place. The others keep their order,
// which decides who wins in ZoneHit.
void ZoneRemove(ZoneList& list, int16_t code) {
  int out = 0;
  int count = ZoneCount(list);
  for (int i = 0; i < count; ++i) {
    if (list.Zones[i].Code != code) list.Zones[out++] = list.Zones[i];
  }
  list.Count = static_cast<uint16_t>(out);
}

int16_t ZoneHit(int row, int column, const ZoneList& list) {
  // Searches from the newest zone back, so a zone added later lies on top. With the whole screen
  // added first as code 1 and a button as code 5, a click on the button gives 5 and one beside it
  // gives 1.
  for (int i = ZoneCount(list) - 1; i >= 0; --i) {
    const Zone& z = list.Zones[i];
    // Zero is the answer for a miss, so a zone with that code can never be reported; one beneath
    // it still can.
    if (z.Code == 0) continue;
    if (row >= z.Top && row <= z.Bottom && column >= z.Left && column <= z.Right) return z.Code;
  }
  return 0;
}

// Covers rows 1 to 24 only, so a click on row 25 misses it. Add it before the other zones, or it
// hides them.
void ZoneWholeScreen(std::string_view label, ZoneList& list) { ZoneAdd(list, 1, 1, 1, 24, 80, label, ""); }

ZoneList* ActiveZones() { return g_input.mouse.active; }
// Keeps the pointer and not a copy: the list must outlive its use here, or be replaced by nullptr
// before it goes.
void SetActiveZones(ZoneList* list) { g_input.mouse.active = list; }
