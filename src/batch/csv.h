// The text forms of export and import: CSV as RFC 4180 has it and JSON.
//
// A spreadsheet that opens a CSV file runs a cell that begins with "=", "+",
// "-" or "@" (or a tab or carriage return) as a formula. A text cell that
// begins with one of them, or with "'", is therefore written with a "'"
// before it, and import takes one leading "'" off every text cell again.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// One CSV cell: text cells get the guard above; a cell holding a comma, a
// quote, a carriage return or a line feed is quoted with its quotes doubled.
std::string CsvCell(std::string_view value, bool isText);
// The value of a text cell as export wrote it, without the guard.
std::string_view CsvUnguard(std::string_view cell);
// A JSON string literal.
std::string JsonString(std::string_view value);

// Reads records of RFC 4180 CSV: quoted cells may hold commas, doubled
// quotes and line breaks; lines end in CRLF, LF or a lone CR. A UTF-8 byte-order mark
// at the start is skipped.
class CsvReader {
 public:
  explicit CsvReader(std::string_view text);
  // The next record's cells and the line it begins on. False at the end; a
  // malformed record also gives false with error set (the rest is not read).
  bool Next(std::vector<std::string>& cells, int& line, std::string& error);

 private:
  void SkipLineEnd();   // at a CR or LF
  std::string_view text_;
  size_t pos_ = 0;
  int line_ = 1;
};
