/*
 * Reads the text in one forward pass: skip blanks, look at one character, and let the routine that
 * fits it consume the value. Control runs from the array to its objects, to their members and down
 * to strings and numbers, with the position, the line count and the error text shared by them all.
 * The first mismatch stores its message and travels back as false through every level, so nothing
 * backs up or tries to recover. The public function runs one reader per call and hands out its
 * message and line on failure.
 */
#include "batch/json_rows.h"

#include "platform/cp437.h"

#include <cstdint>

namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
  }

  bool Rows(std::vector<JsonRow>& rows) {
    SkipBlanks();
    if (!Take('[')) return Fail("the file does not begin with a JSON array (\"[\")");
    SkipBlanks();
    if (Take(']')) return End();
    for (;;) {
      SkipBlanks();
      JsonRow row;
      // Taken after the blanks are skipped, so it is the line of the opening brace and not that of
      // the comma before it.
      row.Line = line_;
      // After a comma only another object will do, so a trailing comma as in [{},] fails here.
      if (!Object(row)) return false;
      rows.push_back(std::move(row));
      SkipBlanks();
      if (Take(']')) return End();
      if (!Take(',')) return Fail("\",\" or \"]\" expected after an account");
    }
  }

  int Line() const { return line_; }
  const std::string& Error() const { return error_; }

 private:
  bool End() {
    SkipBlanks();
    return pos_ == text_.size() || Fail("text follows the array");
  }

  bool Object(JsonRow& row) {
    if (!Take('{')) return Fail("each account is a JSON object (\"{\")");
    SkipBlanks();
    if (Take('}')) return true;
    for (;;) {
      SkipBlanks();
      std::string name, value;
      if (Peek() != '"') return Fail("a member name in quotes expected");
      if (!String(name)) return false;
      for (const auto& [earlier, v] : row.Members)
        if (earlier == name) return Fail("the member \"" + name + "\" appears twice in one account");
      SkipBlanks();
      if (!Take(':')) return Fail("\":\" expected after \"" + name + "\"");
      SkipBlanks();
      if (!Value(name, value)) return false;
      row.Members.emplace_back(std::move(name), std::move(value));
      SkipBlanks();
      if (Take('}')) return true;
      if (!Take(',')) return Fail("\",\" or \"}\" expected in an account");
    }
  }

  bool Value(const std::string& name, std::string& value) {
    const char c = Peek();
    if (c == '"') return String(value);
    if (c == '-' || (c >= '0' && c <= '9')) return Number(value);
    // pos_ never passes the end of the text, so substr cannot throw here; near the end it yields a
    // shorter piece that does not match.
    if (text_.substr(pos_, 4) == "null") {
      pos_ += 4;
      value.clear();
      return true;
    }
    return Fail("the value of \"" + name + "\" is not a string, a number or null");
  }

  bool Number(std::string& value) {
    const size_t start = pos_;
    if (Peek() == '-') ++pos_;
    while (pos_ < text_.size() && ((text_[pos_] >= '0' && text_[pos_] <= '9') || text_[pos_] == '.' ||
                                   text_[pos_] == 'e' || text_[pos_] == 'E' || text_[pos_] == '+' ||
                                   text_[pos_] == '-'))
      ++pos_;
    // The import's checks say what is wrong with a number that is not whole.
    value.assign(text_.substr(start, pos_ - start));
    return true;
  }

  // Builds the value from the left, four bits a digit: 00e9 gives 0xE9. On a bad digit pos_ stays
  // where it stopped, which is harmless because each caller then fails the whole read.
  bool Hex4(uint32_t& v) {
    if (pos_ + 4 > text_.size()) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[pos_++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= uint32_t(c - '0');
      else if (c >= 'a' && c <= 'f') v |= uint32_t(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= uint32_t(c - 'A' + 10);
      else return false;
    }
    return true;
  }

  // The caller must have seen the opening quote with Peek, since it is stepped over unchecked.
  // Bytes from 0x80 up are copied as they stand.
  bool String(std::string& out) {
    out.clear();
    ++pos_;  // the opening quote
    for (;;) {
      if (pos_ >= text_.size()) return Fail("a string is not closed");
      const char c = text_[pos_++];
      if (c == '"') return true;
      // Without the cast, a signed char would make UTF-8 bytes negative and refuse them here.
      // Refusing a raw line break also keeps line_ right, as only SkipBlanks counts lines.
      if (static_cast<unsigned char>(c) < 0x20) return Fail("a control character inside a string (JSON writes it as an escape)");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= text_.size()) return Fail("a string is not closed");
      const char e = text_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t cp = 0;
          if (!Hex4(cp)) return Fail("a \\u escape without four hex digits");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            uint32_t low = 0;
            if (text_.substr(pos_, 2) != "\\u") return Fail("half of a surrogate pair");
            pos_ += 2;
            if (!Hex4(low) || low < 0xDC00 || low > 0xDFFF) return Fail("half of a surrogate pair");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return Fail("half of a surrogate pair");
          }
          AppendUtf8(cp, out);
          break;
        }
        default: return Fail(std::string("an unknown escape \\") + e);
      }
    }
  }

  // The end of the text reads as '\0', which no caller asks for, so Take cannot step past the end.
  char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  bool Take(char c) {
    if (Peek() != c) return false;
    ++pos_;
    return true;
  }
  void SkipBlanks() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\r' || text_[pos_] == '\n')) {
      if (text_[pos_] == '\n') ++line_;
      ++pos_;
    }
  }
  // Returns false so that a caller can record the message and give up in one statement.
  bool Fail(const std::string& what) {
    error_ = what;
    return false;
  }

  std::string_view text_;
  size_t pos_ = 0;
  int line_ = 1;
  std::string error_;
};

}  // namespace

// On failure, rows still holds the objects completed before the error; on success, errorLine and
// error are left untouched.
bool ReadJsonRows(std::string_view text, std::vector<JsonRow>& rows, int& errorLine, std::string& error) {
  rows.clear();
  Reader r(text);
  if (r.Rows(rows)) return true;
  errorLine = r.Line();
  error = r.Error();
  return false;
}
