// One-line questions: the choice menu (a bar of items, each with a hot-key
// letter), the yes/no routines and Ask built on it, and the Enter pause.
//
// The menu is written at the cursor: a blank, then each item's text followed
// by two blanks; the selected item is shown as a bar (colour class 2) one
// column wider than its text on each side. Keys: a hot key chooses at once,
// Left/Backspace and Right/Space move the bar (wrapping at both ends), Enter
// takes the bar, Esc and the right mouse button take the last item, F1 does
// nothing. A left click on an item chooses it.
#pragma once

#include <cstdint>
#include <string_view>

// One item of a choice menu or of the menu bar.
struct ChoiceItem {
  char Text[18];         // NUL-terminated, at most 17 characters
  char HotKey;           // 0: the menu fills in the upper-case first character
  const char* HelpText;  // unused by this program; nullptr
};

// Builds an item from a text (cut to 17 characters).
ChoiceItem MakeChoice(std::string_view text, char hotKey = 0);

// The standard items "Yes", "No" and "Quit" (hot keys Y, N, Q once filled).
extern const ChoiceItem YesChoice;
extern const ChoiceItem NoChoice;
extern const ChoiceItem QuitChoice;

constexpr int ChoiceListCapacity = 20;

// Items 1..Count are Items[0..Count-1].
struct ChoiceList {
  uint8_t Count = 0;
  ChoiceItem Items[ChoiceListCapacity];
};

// Appends a copy of the item; a full list is left as it is.
void AddChoice(ChoiceList& list, const ChoiceItem& item);

// Runs the menu at the cursor. On entry `choice` is the default (the item
// whose hot key it is gets the bar first; item 1 when none matches); on return
// it holds the hot key of the chosen item. Missing hot keys are filled into
// the caller's list. With hotKeysStop a hot key typed while the menu is being
// written stops the writing and is the answer; a hot key already typed ahead
// answers without drawing anything. An empty list ends only on Enter and
// answers 13.
void ChoiceMenu(ChoiceList& list, char& choice, bool hotKeysStop);

// (Yes, No), (Yes, No, Quit), (No, Yes), (No, Yes, Quit): the default is the
// first item; the answer is 'Y', 'N' or 'Q'.
void AskYesNo(char& answer);
void AskYesNoQuit(char& answer);
void AskNoYes(char& answer);
void AskNoYesQuit(char& answer);

// Writes the prompt at (row, column) (or at the cursor when column + row is
// 0) in colour class `colourClass` (0 = the current colour), followed by a
// blank unless it ends in one, and asks: with a custom list through
// ChoiceMenu (and returns at once), else by kind "YN", "YNQ", "NY", "NYQ"
// (another kind asks nothing and leaves the answer alone). Afterwards a
// NewLine (column + row = 0) or the line is cleared from (row, column).
void Ask(uint8_t column, uint8_t row, uint8_t colourClass, ChoiceList* customList,
         std::string_view kind, std::string_view prompt, char& answer, bool rip);
// Ask without a custom list.
void AskAt(uint8_t column, uint8_t row, uint8_t colourClass, std::string_view kind,
           std::string_view prompt, char& answer, bool rip);

// Waits for a key (any key, or Enter only) or a mouse click of either button;
// the click is left in the mouse state. Then a NewLine when asked.
void WaitForEnter(bool enterOnly, bool newLine);
// "Press [" + "ENTER" (colour class 10) + "]:", then WaitForEnter(true, true).
void PressEnter();
// One line on row 24 that stays until a key or a click, then is cleared: for
// a command that did less than it was asked, so that it never says so only
// for the moment before a redraw.
void ShowNotice(std::string_view text);
// One row until a key, in the colours of the lock notices: `text` and
// "Press any key."; then the row is put back as it was. The cursor stays
// where it is (in the list browser it shows the current item).
void ShowRowNotice(int row, std::string_view text);
// Two rows until a key, as a refused lock is shown: `report` on row 23 (what
// is wrong, naming the file), `text` and "Press any key." on row 24. The
// rows are put back as they were afterwards. Every byte is shown as its
// glyph: a path or a name from a file is never a control.
void ShowNotice(std::string_view report, std::string_view text);
