// The line editor and its front ends. EditLine edits a string in place on one
// screen row; it never writes outside that row.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/input.h"

// Edits `text` on the cursor row. `pos` is the cursor position in the text
// from 1 (length + 1 = after the end); the text starts on screen at
// CursorColumn() - pos + 1. A `cmd` other than Char on entry turns navigation
// mode on: movement, function-key and mouse commands then end the edit too.
// On return `cmd` holds the command that ended the edit and trailing blanks
// are gone. The text may grow to maxLen (255 when it held an Esc character on
// entry).
struct EditLineOptions {
  bool UpperCase = false;    // letters are stored and shown upper case
  bool PadMode = false;      // blank the rest of the field up to maxLen instead
                             // of clearing to the end of the line (always on
                             // under a background colour)
  bool Preset = false;       // keep the text; when off the edit starts empty
  bool PassThrough = false;  // Backspace at position 1, InsertToggle and CtrlQI
                             // are handed back instead of being swallowed
  bool Echo = true;          // show the characters; when off each is a dot
};
void EditLine(std::string& text, int maxLen, int& pos, EditCommand& cmd, const EditLineOptions& options);

// Draws the field at the cursor (plain in class 7, or a bar of maxLen + 2
// columns in class 2) and edits it from position 1 with preset on.
void InputField(std::string& text, int maxLen, bool upperCase, bool bar, EditCommand& cmd, bool echo);
// Label and a blank at (row, column), then InputField; afterwards the row is
// cleared from the label's column.
void LabelledInput(int column, int row, std::string_view label, std::string& text, int maxLen,
                   bool upperCase, bool bar, EditCommand& cmd, bool echo);
// An empty entry in class 10 that shows a dot per character.
void MaskedInput(std::string& text, int maxLen, bool upperCase);
// Reads a number in [min, max] in a 6-column field, asking again (the text is
// erased) until it fits. Empty input gives `def` (even outside the range).
// Cursor and function keys also end the entry: see LastEditCommand().
int32_t InputNumber(int32_t min, int32_t max, int32_t def, bool showDefault, bool hex, bool allowRip);

// Insert (true) or overwrite; on after ConsoleInit, flipped by InsertToggle.
bool InsertMode();
void SetInsertMode(bool on);
// The command that ended the most recent EditLine.
EditCommand LastEditCommand();
