// Shared by the widgets: the wait for a key or a click, and the last mouse
// event a widget acted on.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/input.h"

// What one wait delivered.
struct WidgetEvent {
  bool IsKey;
  uint8_t Char;       // keys: the character after TranslateKey
  uint8_t Scan;
  EditCommand Command;  // keys only
  MouseEvent Mouse;     // clicks only
};

// MouseShow; waits (giving up the time slice while idle) for a key, which is
// read and translated, or a click, which is taken and becomes LastMouseEvent;
// MouseHide. Keys are looked at first; a key marks LastMouseEvent empty.
// With `wheel`, a step of the mouse wheel comes back as a key whose command
// is ScrollUp or ScrollDown (character 0); otherwise the wheel is not looked at.
WidgetEvent WaitWidgetEvent(bool wheel = false);

// The last click that a widget took, directly or through the line editor;
// row 1 when the widget's last wait ended on a key. The menu bar clears it
// before it calls a page, and a page that ended on a click leaves the click
// here so the bar can act on it too.
MouseEvent& LastMouseEvent();
// After the line editor ended with MouseClick: fetch that click from the
// console into LastMouseEvent and return it.
MouseEvent FetchEditorClick();

// Gives up the rest of the time slice once (never spins).
void WidgetIdle();

inline uint8_t UpperKey(uint8_t c) { return (c >= 'a' && c <= 'z') ? uint8_t(c - 32) : c; }

// Writes text in the current colour with the first letter that matches
// hotKey (either case) in colour class 8, as the menus show their hot keys.
// With hotShown set the letter is not singled out (a highlighted item).
void PutHotKeyText(std::string_view text, uint8_t hotKey, bool hotShown);
