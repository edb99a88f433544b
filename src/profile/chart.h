// Paged horizontal bar charts of labelled counts, followed by pages that list
// the same counts with their percentages.
//
// A chart is drawn into an off-screen canvas of 40 rows by 79 columns (a
// character and a screen attribute per cell) and only the finished canvas
// is shown, by CanvasFlush: one write per run of equal colour. CanvasFlush
// is the chart's only way to the screen; it writes the cells straight to the
// local screen from the cursor, not through the output hooks, so a label
// read from a data file always shows as its code-page 437 glyphs.
//
// Canvas positions are relative to the canvas window (row r is window top +
// r - 1, column c is window left + c - 1), counted from 1 like the screen's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

constexpr int CanvasRows = 40;
constexpr int CanvasColumns = 79;

struct CanvasCell {
  uint8_t Char;  // code-page 437
  uint8_t Attr;  // the screen attribute current when it was written; 0 = blank
};

struct ChartCanvas {
  CanvasCell Cells[CanvasRows][CanvasColumns];
  int Row = 1;  // cursor, absolute
  int Column = 1;
  int Top = 1;  // window, absolute
  int Left = 1;
  int Bottom = CanvasRows;
  int Right = CanvasColumns;
};

// Window rows 1-40, columns 1-79; every cell blank (a blank in attribute 0);
// cursor at 1,1.
void CanvasReset(ChartCanvas& canvas);
// Window rows 1-40, columns left-79; the cursor stays.
void CanvasWindow(ChartCanvas& canvas, int left);
void CanvasGoto(ChartCanvas& canvas, int row, int column);
void CanvasColumn(ChartCanvas& canvas, int column);
// Each byte goes to the cursor cell in the console's current attribute and
// the cursor moves right; past the window's right edge the text goes on at
// its left edge on the next row. Cells below row 40 are dropped.
void CanvasWrite(ChartCanvas& canvas, std::string_view text);
void CanvasNewLine(ChartCanvas& canvas);
void CanvasWriteLine(ChartCanvas& canvas, std::string_view text);
// Writes from column - length div 2.
void CanvasWriteCentred(ChartCanvas& canvas, std::string_view text, int column);
// A vertical line (column1 = column2, row2 >= row1) of B3h or a horizontal
// one (row1 = row2, column2 >= column1) of C4h; anything else draws nothing.
void CanvasLine(ChartCanvas& canvas, int row1, int column1, int row2, int column2);
// Shows the canvas at the screen cursor: rows up to the last that is not
// blank, but at least minimumRows. Each row's cells up to its last non-blank
// one; with minimumRows > 0 the rest of the screen line is cleared; then the
// next screen line. Blank cells and the cleared rest take the attribute in
// force before the flush, which is in force again afterwards.
void CanvasFlush(const ChartCanvas& canvas, int minimumRows);

constexpr int MaxChartBars = 256;
constexpr int MaxBarLabel = 10;

struct ChartBar {
  char Label[MaxBarLabel + 1];  // NUL-terminated
  int32_t Value;
};

struct ChartData {
  std::string Title;      // "" = none
  std::string AxisLabel;  // "" = none
  ChartBar Bars[MaxChartBars];
  int Count = 0;
  uint8_t ColourCycle = 1;  // 1..3: the bar colour classes 5, 7, 10
  uint8_t Direction = 1;    // 1 forward, 0 backward
};

constexpr uint8_t ChartBackward = 0;
constexpr uint8_t ChartForward = 1;

// No bars, colour cycle at its start.
void ChartBegin(ChartData& chart, std::string_view title, std::string_view axisLabel, uint8_t direction);
// Appends a bar, its label cut to 10 characters. False (nothing added) when
// the chart already holds 256 bars.
bool ChartAddBar(ChartData& chart, std::string_view label, int32_t value);
// Turns `page` (kept by the caller; 0 = none shown yet) one page in the
// chart's direction, wrapping at both ends, and draws that page into the
// canvas from its cursor row: first the bar pages, then the table pages.
// The title and axis label take a row each of `height`.
void DrawChart(ChartCanvas& canvas, int height, uint8_t& page, ChartData& chart);

// A number with a "," after every digit that is followed by a multiple of
// three digits: 1,200,000 and -2,000.
std::string WithSeparators(int64_t value);
// The text right-aligned in width columns (never cut).
std::string RightAligned(std::string_view text, int width);
