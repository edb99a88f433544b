// The text screen as the program sees it: a grid of 25 rows by 80 columns,
// each cell a code-page 437 character and a PC attribute, plus a cursor, a
// cursor shape and a bell.
//
// Coordinates count from 1 (row 1..25, column 1..80); a position off the grid
// is ignored by every writer and reads back as a blank in attribute 07h.
// An attribute is the PC text attribute: foreground 0-15 in bits 0-3,
// background 0-7 in bits 4-6, bit 7 blink.
//
// The program reaches the screen through TheScreen(). Tests install a
// FakeScreen before start-up; main installs the real terminal (terminal.h).
// A screen that is installed is never destroyed while in use.
#pragma once

#include <cstdint>
#include <string>

constexpr int GridRows = 25;
constexpr int GridColumns = 80;

struct ScreenCell {
  uint8_t Char;  // code-page 437
  uint8_t Attr;  // PC attribute
};

// Normal: the thin underline cursor (scan lines 6-7, or 12-13 on a
// monochrome card). Block: the full cell. Hidden: no cursor.
enum class CursorShape : uint8_t { Normal, Block, Hidden };

// The shape that a BIOS cursor of these scan lines shows: a start line with
// bit 5 set (the usual 20h) or above the end line hides it, four or more lines
// make a block, anything else is the normal underline.
CursorShape CursorShapeFromScanLines(uint8_t start, uint8_t end);

class Screen {
 public:
  virtual ~Screen() = default;

  // Writes one cell. Never fails; off-grid positions are ignored.
  virtual void Put(int row, int col, uint8_t ch, uint8_t attr) = 0;
  virtual ScreenCell Get(int row, int col) const = 0;
  // Fills columns left..right of rows top..bottom (inclusive).
  virtual void Fill(int top, int left, int bottom, int right, uint8_t ch, uint8_t attr) = 0;
  // Rows top+1..bottom move up one row; row bottom becomes blanks in attr.
  virtual void ScrollUp(int top, int bottom, uint8_t attr) = 0;
  // Rows top..bottom-1 move down one row; row top becomes blanks in attr.
  virtual void ScrollDown(int top, int bottom, uint8_t attr) = 0;

  // Off-grid positions are ignored; the cursor starts at 1,1.
  virtual void SetCursor(int row, int col) = 0;
  virtual int CursorRow() const = 0;
  virtual int CursorColumn() const = 0;
  virtual void SetCursorShape(CursorShape shape) = 0;
  virtual CursorShape GetCursorShape() const = 0;

  // Sounds the bell (the real screen rings it at the next flush).
  virtual void Bell() = 0;
  // Pushes every change to the terminal now. Called on every wait for input,
  // in Delay and ReleaseTimeSlice, and after a progress redraw. Between
  // those the real screen also flushes on its own at most once a tick.
  virtual void Flush() = 0;
  // False on a terminal without colours: the console then applies its
  // monochrome rules (the DOS "video mode 7" test).
  virtual bool HasColour() const = 0;
};

// The installed screen. Before anything is installed this is an in-memory
// FakeScreen, so nothing ever dereferences a null screen.
Screen* TheScreen();
// Installs `screen` (not owned; it must outlive its use). nullptr restores
// the default in-memory screen.
void InstallScreen(Screen* screen);

// An in-memory screen for tests: rows can be read back as text and as
// attributes, and the bell and flushes are counted.
class FakeScreen : public Screen {
 public:
  FakeScreen();

  void Put(int row, int col, uint8_t ch, uint8_t attr) override;
  ScreenCell Get(int row, int col) const override;
  void Fill(int top, int left, int bottom, int right, uint8_t ch, uint8_t attr) override;
  void ScrollUp(int top, int bottom, uint8_t attr) override;
  void ScrollDown(int top, int bottom, uint8_t attr) override;
  void SetCursor(int row, int col) override;
  int CursorRow() const override { return cursorRow_; }
  int CursorColumn() const override { return cursorCol_; }
  void SetCursorShape(CursorShape shape) override { shape_ = shape; }
  CursorShape GetCursorShape() const override { return shape_; }
  void Bell() override { ++bells_; }
  void Flush() override {}
  bool HasColour() const override { return colour_; }

  // The 80 characters of a row as CP437 bytes, trailing blanks kept. Row
  // outside 1..25 gives an empty string.
  std::string RowText(int row) const;
  // The same row with trailing blanks removed: what most assertions want.
  std::string RowTrimmed(int row) const;
  // The 80 attributes of a row, one byte each.
  std::string RowAttrs(int row) const;
  // Attributes of a row as hex pairs ("1E1E07..."), for readable failures.
  std::string RowAttrsHex(int row) const;
  // All 25 rows trimmed, joined by '\n' (a trailing newline after each row).
  std::string ToString() const;

  void SetHasColour(bool colour) { colour_ = colour; }
  int Bells() const { return bells_; }
  // Every cell blank in 07h, cursor at 1,1, counters zero.
  void Reset();

 private:
  ScreenCell cells_[GridRows][GridColumns];
  int cursorRow_ = 1;
  int cursorCol_ = 1;
  CursorShape shape_ = CursorShape::Normal;
  bool colour_ = true;
  int bells_ = 0;
};
