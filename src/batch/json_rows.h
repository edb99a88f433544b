// Reading back the JSON that export writes: one array of flat objects whose
// members are strings, numbers or null. Anything else (a nested value, true
// or false, text after the array) makes the whole text unreadable: a file in
// another shape is not guessed at.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct JsonRow {
  int Line = 0;   // the line the object begins on, from 1
  // Each member's name and value: a string's text (UTF-8, escapes undone),
  // a number as it is written, null as "".
  std::vector<std::pair<std::string, std::string>> Members;
};

// False with error and errorLine set when the text is not such an array; a
// UTF-8 byte-order mark at the start is skipped.
bool ReadJsonRows(std::string_view text, std::vector<JsonRow>& rows, int& errorLine, std::string& error);
