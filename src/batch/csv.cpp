#include "batch/csv.h"

#include <cstdio>

std::string CsvCell(std::string_view value, bool isText) {
  std::string cell;
  // Numbers skip the guard, so -5 stays -5 while the text -5 becomes '-5.
  if (isText && !value.empty() &&
      (value[0] == '=' || value[0] == '+' || value[0] == '-' || value[0] == '@' || value[0] == '\t' ||
       value[0] == '\r' || value[0] == '\''))
    cell = "'";
  cell.append(value);
  // Tested after the guard is added, so the guard lands inside the quotes: the text =A,B is
  // written as "'=A,B".
  if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
  std::string quoted = "\"";
  for (char c : cell) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string_view CsvUnguard(std::string_view cell) {
  if (!cell.empty() && cell[0] == '\'') cell.remove_prefix(1);
  return cell;
}

std::string JsonString(std::string_view value) {
  std::string out = "\"";
  // Unsigned, so that bytes from 0x80 up do not compare as below 0x20. They pass through
  // unchanged, so the value must already be UTF-8 to give valid JSON.
  for (unsigned char c : value) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c == 0x7F) {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04x", c);
      out += b;
    } else {
      out += char(c);
    }
  }
  out += '"';
  return out;
}

CsvReader::CsvReader(std::string_view text) : text_(text) {
  if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
}

// One line end: CR LF, LF, or a lone CR (as old Macintosh files end their
// lines), so that every line number names the line a reader sees.
void CsvReader::SkipLineEnd() {
  if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
  ++pos_;
  ++line_;
}

bool CsvReader::Next(std::vector<std::string>& cells, int& line, std::string& error) {
  cells.clear();
  error.clear();
  // Empty lines between records are skipped.
  while (pos_ < text_.size() && (text_[pos_] == '\n' || text_[pos_] == '\r')) SkipLineEnd();
  if (pos_ >= text_.size()) return false;
  line = line_;
  std::string cell;
  for (;;) {
    if (pos_ < text_.size() && text_[pos_] == '"') {
      ++pos_;
      for (;;) {
        if (pos_ >= text_.size()) {
          error = "a quoted cell is not closed";
          pos_ = text_.size();
          return false;
        }
        const char c = text_[pos_++];
        if (c == '"') {
          if (pos_ < text_.size() && text_[pos_] == '"') {
            cell += '"';
            ++pos_;
            continue;
          }
          break;
        }
        // A line break inside the cell is kept as it is, and counted once
        // whether it is CR LF, LF or a lone CR.
        if (c == '\n' || (c == '\r' && (pos_ >= text_.size() || text_[pos_] != '\n'))) ++line_;
        cell += c;
      }
      if (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != '\r' && text_[pos_] != '\n') {
        error = "text follows a quoted cell";
        pos_ = text_.size();
        return false;
      }
    } else {
      while (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != '\r' && text_[pos_] != '\n') {
        if (text_[pos_] == '"') {
          error = "a quote inside an unquoted cell";
          pos_ = text_.size();
          return false;
        }
        cell += text_[pos_++];
      }
    }
    cells.push_back(std::move(cell));
    cell.clear();
    if (pos_ < text_.size() && text_[pos_] == ',') {
      ++pos_;
      continue;
    }
    if (pos_ < text_.size()) SkipLineEnd();
    return true;
  }
}
