// Console output: the picture of the 80x25 text screen, the colour classes
// taken from the BBS configuration, the background colour the options may
// impose, and the small writers every screen shares.
//
// Coordinates are counted from 1 (row 1..25, column 1..80). Characters are
// code-page 437 bytes. A screen attribute is the PC text attribute:
// foreground 0-15 in the low four bits, background 0-7 in bits 4-6.
//
// All text leaves through two hooks (CharHook and StringHook). Before
// ConsoleInit the plain hooks write straight to the screen; ConsoleInit
// installs the paging hooks of paging.h.
#pragma once

#include <cstdint>
#include <string_view>

#include "store/text.h"

// A number that selects an entry of the configuration's colour table: entry k
// is the byte at configuration offset 2146 + k.
using ColourClass = uint8_t;

// The classes by their role on the screen.
constexpr ColourClass NormalClass = 1;     // normal text; cleared areas
constexpr ColourClass BarClass = 2;        // bars: a selected choice, bar fields, button rows
constexpr ColourClass ChartClass = 5;      // chart bars
constexpr ColourClass TitleClass = 6;      // titles, chart frames, text a search found
constexpr ColourClass EchoClass = 7;       // typed input echoed in plain fields
constexpr ColourClass HighlightClass = 8;  // hot-key letters, marks, counts, the stop mark
constexpr ColourClass ErrorClass = 9;      // refusals
constexpr ColourClass PromptClass = 10;    // prompt words, form field numbers, masked input
constexpr ColourClass MenuClass = 11;      // unselected menu choices, title rules

// The colour now in force: the class and the pair after the background and
// contrast rules.
struct ColourState {
  uint8_t Class;       // 0 before the first selection
  uint8_t Foreground;  // 0-15
  uint8_t Background;  // 0-7
};

constexpr int ScreenRows = 25;
constexpr int ScreenColumns = 80;
// The rows the screens share for messages. Under the title, rows 2 to 4 hold
// the list's command bar; a command's question takes row 3 and the bar is
// drawn again after it, and row 2 says what a long step is doing
// ("Sorting..."). Row 24 holds notices, the lock wait line, the question
// before leaving and the Exit line of pick lists and menu bars.
constexpr int kBarFirstRow = 2;
constexpr int kQuestionRow = 3;
constexpr int kBarLastRow = 4;
constexpr int kMessageRow = 24;
constexpr int ColourStackSize = 20;
constexpr int BackgroundStackSize = 10;

// ---- colour classes -------------------------------------------------------

// Selects the class: computes foreground and background from the colour table
// (class 2: entries 2 and 3; any other class: its entry on BackgroundColour),
// applies the rules and makes the class current.
void SetColour(ColourClass cls);
// Saves the state and selects the class; with 20 states saved does nothing at
// all (the class is not selected either).
void PushColour(ColourClass cls);
// Takes the last saved state back (its pair goes through the rules again);
// nothing on an empty stack.
void PopColour();
// Saves BackgroundColour when fewer than 10 are saved; in any case sets it to
// `colour` and applies the current foreground again on it.
void PushBackground(uint8_t colour);
// Restores the saved background and re-applies the foreground; nothing when
// none is saved.
void PopBackground();

uint8_t BackgroundColour();
ColourState CurrentColour();
// The attribute that the next written character gets.
uint8_t CurrentAttribute();
// Depths of the two stacks (for callers that must balance them and for tests).
int ColourDepth();
int BackgroundDepth();

// IsMonochrome (store/text.h) is true when the screen reports no colours or
// the program-wide monochrome flag is set. That flag is the "Monochrome
// (LCD) Mode" option: besides the monochrome mapping it turns every
// non-black background into black text on light grey. SetLcdMode sets it.
void SetLcdMode(bool on);
bool LcdMode();

// ---- the screen -----------------------------------------------------------

// Clears rows 1..rows (all 80 columns) in entry 1 on BackgroundColour (07h
// when monochrome; no contrast rule) and puts the cursor at 1,1.
void ClearScreen(int rows);
// ClearScreen(24): row 25 is left alone.
void ClearWorkArea();
// Rows top+1..bottom move up one row; row bottom becomes blank.
void ScrollRowsUp(int top, int bottom);
// Rows top..bottom-1 move down one row; row top becomes blank.
void ScrollRowsDown(int top, int bottom);
// A position off the screen is ignored.
void GotoRowCol(int row, int column);
int CursorRow();
int CursorColumn();
// Blanks from the cursor to column 80 in the current attribute; the cursor
// stays.
void ClearToEol();

// Writes one character at the cursor as the screen does (printable chars and
// glyphs advance, CR, LF with scrolling at row 25, BS, bell), bypassing the
// hooks. The paging hooks and the pause prompt use these.
void ScreenWriteChar(uint8_t c);
void ScreenWriteString(std::string_view s);
// The same, but every byte is a glyph: CR, LF, BS and BEL show as their
// code-page 437 glyphs in one cell and never act. Text from the data files
// and the configuration reaches the screen only this way.
void ScreenWriteGlyph(uint8_t c);
void ScreenWriteGlyphs(std::string_view s);
// Writes the text from row, column in that attribute without moving the
// cursor, bypassing the hooks; what passes column 80 is dropped. For a
// notice that stands over the screen for a moment ("Scanning").
void ScreenWriteAt(int row, int column, std::string_view s, uint8_t attribute);
// Pushes the picture to the terminal now, where the program does not wait
// for input soon (a progress count, a notice before a long scan).
void FlushScreen();

// The whole picture and the cursor, to put back what a screen laid over
// another one covered (a preview over a question, say).
struct ScreenImage {
  uint8_t Chars[ScreenRows][ScreenColumns];
  uint8_t Attrs[ScreenRows][ScreenColumns];
  int Row, Column;
};
void SaveScreenImage(ScreenImage& image);
void RestoreScreenImage(const ScreenImage& image);

// ---- output hooks ---------------------------------------------------------

using CharHook = void (*)(uint8_t c);
using StringHook = void (*)(std::string_view s);

void SetCharHook(CharHook hook);
void SetStringHook(StringHook hook);
// The plain hooks: write to the screen at the cursor; the character hook
// writes a line feed after every carriage return, the string hook writes
// every byte as a glyph.
void PlainCharHook(uint8_t c);
void PlainStringHook(std::string_view s);

// PutChar is the program's own control channel: CR, LF, BS and BEL act.
// PutString shows every byte as its glyph (a string may hold a name or a
// path from a file); lines end with NewLine. PutGlyph is one byte of such
// text (nothing while OutputStopped()).
void PutChar(uint8_t c);
void PutString(std::string_view s);
void PutGlyph(uint8_t c);
// PutChar(13).
void NewLine();
void PutLine(std::string_view s);
void PutInColour(std::string_view s, ColourClass cls);
// Decimal, right-aligned in `width` columns, never cut.
void PutNumber(int32_t value, int16_t width);
// Upper-case hex without leading zeros ("0" for 0), blanks in front up to
// `width`.
void PutHexRight(uint16_t value, int16_t width);
// The text cut or padded to `width` columns. A gap of 8 or more with a blank
// fill is skipped by moving the cursor; otherwise the pad is a blank, fill
// characters, a blank. Nothing is written while OutputStopped().
void PutPadded(std::string_view s, int16_t width, uint8_t fill);
void PadToColumn(int16_t column);
// Pads to column (78 - length) div 2, then writes the text.
void PutCentred(std::string_view s);
void PutCentredLine(std::string_view s);
// PutChar(7).
void Beep();

// ---- display mode ---------------------------------------------------------

// Decides DirectVideo from the switches: every argument of exactly two
// characters starting with "-" or "/"; D/d sets it on, B/b off, the last one
// wins. Without a switch it is on (no communications driver on this system).
void DecideDisplayMode(int argc, const char* const* argv);
bool DirectVideo();
// No resident communications driver exists here, so the list browser always
// scrolls: false.
bool RedrawInsteadOfScroll();

// Resets colour state and stacks to the start-up values (class 0,
// foreground 7, background 0, BackgroundColour 0, empty stacks). Part of
// ConsoleInit; tests call it to start from a known state.
void ResetColourState();
