// The fields of an account as export writes them and import reads them: one
// named column per field of the user record, in record order. The record's
// structure bytes (status, tree links), its reserved bytes, the name
// checksum (always worked out from the name) and the password hash (never
// shown) have no column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "store/user.h"

enum class FieldType {
  Text,      // string[N], code page 437 on disk, UTF-8 in the files
  Date,      // ISO date YYYY-MM-DD, "" = no date
  Attribs,   // the letters of the set, "" = none
  Byte,
  Integer,   // signed 16 bits
  LongInt,   // signed 32 bits
};

struct AccountField {
  const char* Name;
  size_t Offset;
  FieldType Type;
  size_t Width;           // Text: N of string[N]
  int64_t Min, Max;       // numbers: the values a field may take
};

extern const AccountField AccountFields[];
extern const size_t AccountFieldCount;
// The field of that column name (exact, case-blind), or nullptr.
const AccountField* FindAccountField(std::string_view name);
// Equal as CompareText compares names, case-blind (a field or column name).
bool SameCaseBlind(std::string_view a, std::string_view b);
// A decimal whole number that is the whole text: a leading minus, no blanks.
bool ParseNumber(std::string_view text, int64_t& value);

// The value as export writes it: text as UTF-8, dates and sets as above,
// numbers in decimal.
std::string FieldText(const UserRecord& rec, const AccountField& field);
// Stores text (as FieldText writes it) into the field; "" or why it cannot
// be stored. Nothing changes when it cannot.
std::string SetFieldText(UserRecord& rec, const AccountField& field, std::string_view text);
// "" when text is a date the date fields take (empty for none, or a real
// day from 1980 to 16 September 2076, the last a day number reaches), else
// why not. Import, set and purge all take dates by this one rule, so a day
// no calendar has never reaches the user file.
std::string DateProblem(std::string_view text);
// The account as one JSON object, as export writes each: every field under
// its name, text, dates and sets as strings, numbers as numbers.
std::string AccountJson(const UserRecord& rec);
