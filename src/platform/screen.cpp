// The screen accessor and the in-memory screen used by tests.
#include "platform/screen.h"

#include <cstdio>

namespace {

FakeScreen& DefaultScreen() {
  static FakeScreen* screen = new FakeScreen();  // never destroyed
  return *screen;
}

struct ScreenState {
  Screen* installed = nullptr;  // nullptr: the default one
};
ScreenState g_screen;

bool OnGrid(int row, int col) { return row >= 1 && row <= GridRows && col >= 1 && col <= GridColumns; }

constexpr ScreenCell kBlank{' ', 0x07};

}  // namespace

CursorShape CursorShapeFromScanLines(uint8_t start, uint8_t end) {
  if ((start & 0x20) != 0 || (start & 0x1F) > (end & 0x1F)) return CursorShape::Hidden;
  if ((end & 0x1F) - (start & 0x1F) >= 4) return CursorShape::Block;
  return CursorShape::Normal;
}

Screen* TheScreen() { return g_screen.installed != nullptr ? g_screen.installed : &DefaultScreen(); }

void InstallScreen(Screen* screen) { g_screen.installed = screen; }

FakeScreen::FakeScreen() { Reset(); }

// Leaves colour_ as it is, so a screen set to monochrome stays monochrome.
void FakeScreen::Reset() {
  for (auto& row : cells_)
    for (auto& cell : row) cell = kBlank;
  cursorRow_ = 1;
  cursorCol_ = 1;
  shape_ = CursorShape::Normal;
  bells_ = 0;
}

void FakeScreen::Put(int row, int col, uint8_t ch, uint8_t attr) {
  if (OnGrid(row, col)) cells_[row - 1][col - 1] = ScreenCell{ch, attr};
}

ScreenCell FakeScreen::Get(int row, int col) const {
  return OnGrid(row, col) ? cells_[row - 1][col - 1] : kBlank;
}

// Clips the rectangle to the grid: rows 0 to 30 become 1 to 25. A reversed range writes nothing.
void FakeScreen::Fill(int top, int left, int bottom, int right, uint8_t ch, uint8_t attr) {
  for (int r = top < 1 ? 1 : top; r <= bottom && r <= GridRows; ++r)
    for (int c = left < 1 ? 1 : left; c <= right && c <= GridColumns; ++c) cells_[r - 1][c - 1] = ScreenCell{ch, attr};
}

void FakeScreen::ScrollUp(int top, int bottom, uint8_t attr) {
  if (top < 1) top = 1;
  if (bottom > GridRows) bottom = GridRows;
  // Tested after the clamping, so a range wholly off the grid, such as 30 to 40, ends here before
  // it can index cells_.
  if (top > bottom) return;
  // r counts from 1 and cells_ from 0, so this copies row r + 1 into row r. Going downwards reads
  // each row before it is overwritten. With top equal to bottom the loop is skipped and the row is
  // just blanked.
  for (int r = top; r < bottom; ++r)
    for (int c = 0; c < GridColumns; ++c) cells_[r - 1][c] = cells_[r][c];
  for (int c = 0; c < GridColumns; ++c) cells_[bottom - 1][c] = ScreenCell{' ', attr};
}

void FakeScreen::ScrollDown(int top, int bottom, uint8_t attr) {
  if (top < 1) top = 1;
  if (bottom > GridRows) bottom = GridRows;
  if (top > bottom) return;
  // Runs from the bottom up; the other way round, row top would be copied into every row below it.
  for (int r = bottom; r > top; --r)
    for (int c = 0; c < GridColumns; ++c) cells_[r - 1][c] = cells_[r - 2][c];
  for (int c = 0; c < GridColumns; ++c) cells_[top - 1][c] = ScreenCell{' ', attr};
}

void FakeScreen::SetCursor(int row, int col) {
  // A move with one bad coordinate is dropped whole, so the cursor stays on the grid.
  if (!OnGrid(row, col)) return;
  cursorRow_ = row;
  cursorCol_ = col;
}

std::string FakeScreen::RowText(int row) const {
  std::string text;
  if (row < 1 || row > GridRows) return text;
  for (const ScreenCell& cell : cells_[row - 1]) text.push_back(static_cast<char>(cell.Char));
  return text;
}

// Looks at characters only, so trailing blanks go even when their attribute is coloured.
std::string FakeScreen::RowTrimmed(int row) const {
  std::string text = RowText(row);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string FakeScreen::RowAttrs(int row) const {
  std::string attrs;
  if (row < 1 || row > GridRows) return attrs;
  for (const ScreenCell& cell : cells_[row - 1]) attrs.push_back(static_cast<char>(cell.Attr));
  return attrs;
}

std::string FakeScreen::RowAttrsHex(int row) const {
  std::string hex;
  if (row < 1 || row > GridRows) return hex;
  // Two hex digits and the terminating null.
  char pair[3];
  for (const ScreenCell& cell : cells_[row - 1]) {
    std::snprintf(pair, sizeof pair, "%02X", cell.Attr);
    hex += pair;
  }
  return hex;
}

// A blank screen gives 25 newlines and nothing else.
std::string FakeScreen::ToString() const {
  std::string all;
  for (int r = 1; r <= GridRows; ++r) {
    all += RowTrimmed(r);
    all += '\n';
  }
  return all;
}
