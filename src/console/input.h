// Keyboard and mouse input: keys as PC pairs (character, scan code), the
// type-ahead ring, the editing commands every widget acts on, click zones and
// the mouse with auto-repeat.
//
// A key is a pair of bytes. An ordinary key has scan code 3 ("no scan code");
// an extended PC key has character 0 and its BIOS scan code. Alt-X (0, 45)
// ends the program from any wait and is never delivered.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/keyboard.h"  // the scan codes

// The editing commands that TranslateKey returns. Codes 26 and 33-37 have no
// name: nothing gives them. TranslateKey never gives ScrollUp and ScrollDown
// either: only the list browser's two scroll zones do.
enum class EditCommand : uint8_t {
  Char = 0,
  Up = 1,
  Down = 2,
  Left = 3,
  Right = 4,
  Home = 5,
  End = 6,
  Backspace = 7,
  Delete = 8,
  CtrlY = 9,
  F1 = 10,
  Restore = 11,
  F3 = 12,
  F4 = 13,
  F5 = 14,
  F6 = 15,
  PgUp = 16,
  PgDn = 17,
  WordLeft = 18,
  WordRight = 19,
  DeleteToEnd = 20,
  SplitLine = 21,
  DeleteWord = 22,
  CtrlB = 23,
  CtrlW = 24,
  Redraw = 25,
  Enter = 27,
  None = 28,
  Top = 29,
  Bottom = 30,
  RestoreLine = 31,
  InsertToggle = 32,
  CtrlQI = 38,
  CenterLine = 39,
  Esc = 40,
  CtrlKP = 41,
  CtrlKU = 42,
  MouseClick = 43,
  ScrollUp = 44,
  ScrollDown = 45,
  CtrlKQ = 46,
};

// Room in the type-ahead ring: one slot always stays free, so 39 keys can
// wait.
constexpr int TypeAheadSize = 40;

// ---- keys -----------------------------------------------------------------

// The next key: the oldest type-ahead entry, else a key from the keyboard,
// giving up the time slice while none is there. Alt-X ends the program.
void GetKey(uint8_t& ch, uint8_t& scan);
// Reads straight from the keyboard (type-ahead is not looked at); waits.
void ReadRawKey(uint8_t& ch, uint8_t& scan);
// The keyboard has a key or type-ahead is not empty.
bool KeyWaiting();
// The keyboard has a key (type-ahead not looked at); never waits.
bool KeyboardHasKey();
// Appends to type-ahead. With 39 keys waiting the new key is dropped; the
// keys already waiting are kept. Returns whether it was stored.
bool PushKey(uint8_t ch, uint8_t scan);
// Empties type-ahead and discards every key the keyboard holds.
void FlushKeys();
// Number of keys waiting in type-ahead.
int TypeAheadCount();

// The editing command of a key. May change the character (Tab becomes a
// blank) and the scan code (an extended key outside the table becomes 3), may
// read further keys (the prefixes ^K, ^Q, ^O) and may queue keys (Tab's
// blanks). A pointer report (^K then 4 digits, ":", 4 digits) gives Char and
// leaves a click pending for MousePoll.
EditCommand TranslateKey(uint8_t& ch, uint8_t& scan);

// Repeats GetKey until the upper-case character is in `valid`; returns that
// upper-case character (also stored in ch). With echo, a character of 32 or
// more is written: with PutChar in class 2, else in class 7.
uint8_t ReadKeyFrom(uint8_t& ch, std::string_view valid, bool echo);

// For a wait that is no wait for a key (a lock being retried): moves what the
// keyboard holds into type-ahead and tells whether Alt-X was among it (a
// terminating signal arrives as Alt-X). That Alt-X is not acted on there, in
// the middle of an operation: it stays pending, and the next look for a key
// (GetKey, ReadRawKey, KeyWaiting, FlushKeys) ends the program as Alt-X does.
bool TakeKeysWatchingForQuit();
// An Alt-X taken that way is waiting to end the program.
bool QuitAfterWaitPending();
// Ends the program now if such an Alt-X is pending: a pass over many records
// calls it between records, where nothing is half done.
void EndIfQuitPending();

// ---- help for the keys ---------------------------------------------------

// Alt-H opens the help of the screen in use from any wait for a key, the way
// Alt-X ends the program from any wait: GetKey and KeyWaiting take it and run
// the installed handler, which lays the help over the screen and puts the
// screen back as it was. The key is never delivered while a handler is
// installed and no help is showing. (F1 is the forms' and pick lists' own
// key; Alt-H means nothing anywhere else.)
constexpr KeyPair HelpKey{0, ScanAltH};
using HelpHandler = void (*)(void* context);
// nullptr removes the handler: Alt-H is then delivered as any Alt key is.
void SetHelpHandler(HelpHandler handler, void* context);
// Runs the handler now, for a widget whose F1 means help (the list browser,
// the menu bar). False when there is none, or help is showing already.
bool OpenHelp();
bool HelpShowing();

// ---- emergency exit -------------------------------------------------------

// Alt-X: normal cursor, this node's status byte 111 cleared when 1..49,
// class 1, the configuration files closed, background 0, the whole screen
// cleared, then Halt(0) so that every exit routine runs.
[[noreturn]] void EmergencyExit();

// ---- mouse ----------------------------------------------------------------

// A click: screen position from 1, pixel fields only from pointer reports.
struct MouseEvent {
  int16_t Row;
  int16_t Column;
  int16_t PixelY;
  int16_t PixelX;
  uint8_t Button;  // 1 left, 2 right
};

// Resets the driver, notes presence and the pointer position; the pointer
// stays hidden until it moves.
void MouseReset();
void MouseShow();
void MouseHide();
// A click is pending (fills the pending event). Holding a button repeats: at
// once, after 12 ticks, then every tick.
bool MousePoll();
void TakeMouseEvent(MouseEvent& event);
// One step of the mouse wheel, for the widgets that scroll by it (the list
// browser, the pick list): -1 a step up, 1 a step down, 0 none. Steps turned
// several at a time come one a call. Nothing without a mouse.
int TakeWheelStep();
// Forgets the steps turned so far: a widget that starts does not scroll by
// a wheel turned over another screen.
void DiscardWheelSteps();
// A mouse is present and the configuration does not switch it off.
bool MouseAvailable();
// Row 1-25 and column 1-80.
bool OnScreen(int row, int column);

// ---- click zones ----------------------------------------------------------

constexpr int ZoneCapacity = 50;
constexpr int ZoneLabelMax = 7;
constexpr int ZoneTextMax = 25;

// A screen rectangle (inclusive bounds) that stands for a code. The label and
// text are kept for graphics terminals; locally a zone is its code and
// rectangle.
struct Zone {
  int16_t Code;
  uint8_t LabelLength;
  char Label[ZoneLabelMax];
  uint8_t TextLength;
  char Text[ZoneTextMax];
  int16_t Top;
  int16_t Bottom;
  int16_t Left;
  int16_t Right;

  std::string_view LabelText() const { return {Label, LabelLength}; }
};

struct ZoneList {
  uint16_t Count = 0;
  Zone Zones[ZoneCapacity];
};

void ZoneClear(ZoneList& list);
// Appends a zone whose top-left corner is the cursor (ignored with 50 zones).
void ZoneBegin(ZoneList& list, int16_t code, std::string_view label, std::string_view text);
// Closes the last zone at the cursor and normalises its corners; nothing
// without a zone.
void ZoneEnd(ZoneList& list);
// Appends a zone with exactly these bounds (ignored with 50 zones).
void ZoneAdd(ZoneList& list, int16_t code, int16_t top, int16_t left, int16_t bottom, int16_t right,
             std::string_view label, std::string_view text);
// Removes every zone with that code; the others keep their order.
void ZoneRemove(ZoneList& list, int16_t code);
// The code of the newest zone that contains the position; 0 when none (a zone
// of code 0 never stops the search).
int16_t ZoneHit(int row, int column, const ZoneList& list);
// Code 1 over rows 1-24, columns 1-80.
void ZoneWholeScreen(std::string_view label, ZoneList& list);

// The zone of a widget's "Press ESC ..." button row: a click on it acts as
// ESC. A menu bar lays it over its own row while a page runs, so that a click
// on the bar ends the page's form.
constexpr int16_t ExitZone = 99;

// The zone list the line editor tests clicks against; none (nullptr) at
// start. Whoever points it at its own list restores the old value.
ZoneList* ActiveZones();
void SetActiveZones(ZoneList* list);
