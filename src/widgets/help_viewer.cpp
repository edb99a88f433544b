/*
 * Shows help pages over the current screen and puts the screen back afterwards. ShowHelpPages
 * saves the state, then loops: MoveOf turns each widget event into a Move, and DrawPage repaints
 * only when the page number changes. DrawPage splits the text with HelpLineCount and HelpLine, and
 * sends every row through WriteRow. The saving must come before the first drawing, which clears
 * the work area.
 */
#include "widgets/help_viewer.h"

#include <string>

#include "console/output.h"
#include "platform/screen.h"
#include "widgets/widget_input.h"

namespace {

constexpr int TitleRow = 1;
constexpr int RuleRow = 2;
constexpr int FirstTextRow = 3;
constexpr int KeyRow = kMessageRow;
constexpr uint8_t RuleGlyph = 196;

// Writes at (row, 1) in the class, cut to the width: the glyph writer never
// reaches column 80, so nothing wraps or scrolls.
void WriteRow(int row, std::string_view text, ColourClass cls) {
  if (text.size() > size_t(HelpLineWidth)) text = text.substr(0, size_t(HelpLineWidth));
  GotoRowCol(row, 1);
  PushColour(cls);
  ScreenWriteGlyphs(text);
  PopColour();
}

void DrawPage(const HelpPage* pages, int count, int page) {
  const HelpPage& p = pages[page];
  ClearWorkArea();
  // The title is cut before centring, so the unsigned subtraction below cannot wrap. A title of 20
  // characters gets (79 - 20) / 2 = 29 blanks and starts in column 30.
  const size_t title = std::min(p.Title.size(), size_t(HelpLineWidth));
  WriteRow(TitleRow, std::string((size_t(HelpLineWidth) - title) / 2, ' ') + std::string(p.Title.substr(0, title)),
           TitleClass);
  WriteRow(RuleRow, std::string(77, char(RuleGlyph)), MenuClass);
  // Lines past HelpPageLines are dropped without notice; one more would land on row 23.
  const int lines = std::min(HelpLineCount(p.Text), HelpPageLines);
  for (int i = 0; i < lines; ++i) {
    std::string_view line = HelpLine(p.Text, i);
    const bool heading = line.substr(0, 2) == "# ";
    WriteRow(FirstTextRow + i, heading ? line.substr(2) : line, heading ? PromptClass : NormalClass);
  }
  std::string keys = " Page " + std::to_string(page + 1) + " of " + std::to_string(count) + "  ";
  if (page + 1 < count) keys += "PgDn: next page  ";
  if (page > 0) keys += "PgUp: previous page  ";
  keys += "Esc: back to the screen";
  // Blanks up to the full width carry the bar colour across the row.
  keys.resize(size_t(HelpLineWidth), ' ');
  WriteRow(KeyRow, keys, BarClass);
  GotoRowCol(KeyRow, HelpLineWidth);
}

enum class Move { Next, Previous, First, Back };

Move MoveOf(const WidgetEvent& ev) {
  if (!ev.IsKey) return Move::Back;
  switch (ev.Command) {
    case EditCommand::PgDn:
    case EditCommand::Down:
    case EditCommand::Right:
      return Move::Next;
    case EditCommand::PgUp:
    case EditCommand::Up:
    case EditCommand::Left:
    case EditCommand::Backspace:
      return Move::Previous;
    case EditCommand::Home:
    case EditCommand::Top:
      return Move::First;
    case EditCommand::Char:
      return ev.Char == ' ' ? Move::Next : Move::Back;
    default:
      return Move::Back;
  }
}

}  // namespace

int HelpLineCount(std::string_view text) {
  int n = 0;
  size_t start = 0;
  // A final newline opens no further line: "a\nb" and "a\nb\n" both count 2, while empty text
  // counts 0.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    ++n;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return n;
}

std::string_view HelpLine(std::string_view text, int index) {
  size_t start = 0;
  for (int i = 0; i < index; ++i) {
    size_t end = text.find('\n', start);
    // An index past the last line gives an empty view; start never exceeds the text's size, so
    // substr below cannot throw.
    if (end == std::string_view::npos) return {};
    start = end + 1;
  }
  size_t end = text.find('\n', start);
  return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

void ShowHelpPages(const HelpPage* pages, int count, int first) {
  if (pages == nullptr || count <= 0) return;
  int page = first < 0 || first >= count ? 0 : first;
  ScreenImage under;
  SaveScreenImage(under);
  Screen* screen = TheScreen();
  const CursorShape shape = screen->GetCursorShape();
  // Held by value, so clicks taken while the help is up cannot alter it.
  const MouseEvent lastClick = LastMouseEvent();
  const int colours = ColourDepth();
  PushColour(NormalClass);
  screen->SetCursorShape(CursorShape::Hidden);
  DrawPage(pages, count, page);
  for (;;) {
    const Move move = MoveOf(WaitWidgetEvent());
    if (move == Move::Back) break;
    // At either end next stays equal to page, so PgDn on the last page neither redraws nor closes.
    int next = page;
    if (move == Move::Next && page + 1 < count) next = page + 1;
    if (move == Move::Previous && page > 0) next = page - 1;
    if (move == Move::First) next = 0;
    if (next != page) {
      page = next;
      DrawPage(pages, count, page);
    }
  }
  while (ColourDepth() > colours) PopColour();
  RestoreScreenImage(under);
  screen->SetCursorShape(shape);
  LastMouseEvent() = lastClick;
  // A wheel turned while the help was up scrolls nothing underneath.
  DiscardWheelSteps();
  FlushScreen();
}
