// The help viewer: full-screen pages of text about the keys, laid over
// whatever the screen shows and taken away again without a trace. The
// screen, the cursor and its shape, the colour in force, the last click a
// widget took and a click still pending are all as they were afterwards, so
// the help can open in the middle of any wait for a key (a form's field, a
// question, the list).
//
// A page is a title and up to HelpPageLines lines of at most HelpLineWidth
// characters, drawn with the glyph writer on rows 1 to 24 (so it fits a
// terminal of 80x24): the title centred on row 1, a rule on row 2, the lines
// from row 3, and on row 24 the page number with the keys of the viewer.
// A line that starts with "# " is a heading.
//
// Keys: PgDn, Down, Right or Space the next page, PgUp, Up, Left or
// Backspace the previous one, Home the first; Esc, Enter, any other key
// or a click goes back.
#pragma once

#include <string_view>

struct HelpPage {
  std::string_view Title;
  std::string_view Text;  // lines ended by "\n"
};

constexpr int HelpPageLines = 20;  // rows 3..22
constexpr int HelpLineWidth = 79;  // column 80 stays free: nothing wraps

// Shows the pages from page `first` (from 0) until the operator goes back.
void ShowHelpPages(const HelpPage* pages, int count, int first);

// The lines of a page's text, as the viewer draws them (tests walk them).
int HelpLineCount(std::string_view text);
std::string_view HelpLine(std::string_view text, int index);
