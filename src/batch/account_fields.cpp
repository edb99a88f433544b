/*
 * Converts the fields of a UserRecord to text and back, driven by one table that gives each
 * field's name, byte offset, type and limits. A caller looks a field up by name or walks the
 * table, then passes the entry to FieldText to read or to SetFieldText to write. Both switch on
 * the entry's type, so a new field of a known type needs only a table line. Refusals come back as
 * phrases that read on after the field's name and value, and "" means accepted.
 */
#include "batch/account_fields.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "batch/csv.h"
#include "store/attrib_text.h"
#include "platform/cp437.h"
#include "store/dates.h"
#include "store/text.h"

namespace {

constexpr int64_t kByteMax = 255;
constexpr int64_t kLongMax = INT32_MAX;

// The name is made from the member itself, so name and offset cannot drift apart. n must not
// exceed the string's declared capacity, because SetFieldText clears n + 1 bytes.
#define TEXT(f, n) {#f, offsetof(UserRecord, f), FieldType::Text, n, 0, 0}
#define DATE(f) {#f, offsetof(UserRecord, f), FieldType::Date, 0, 0, 0}
#define ATTRIBS(f) {#f, offsetof(UserRecord, f), FieldType::Attribs, 0, 0, 0}
// lo and hi must fit the type: SetFieldText narrows the value after testing it against these two
// alone.
#define NUMBER(f, type, lo, hi) {#f, offsetof(UserRecord, f), FieldType::type, 0, lo, hi}

}  // namespace

// The ranges are those the account editor keeps; a field it leaves open may
// take any value of its type.
const AccountField AccountFields[] = {
    TEXT(Name, 25),
    TEXT(Alias, 25),
    DATE(FirstCall),
    DATE(LastCall),
    NUMBER(Calls, LongInt, 0, kLongMax),
    TEXT(Location, 20),
    TEXT(SystemType, 15),
    TEXT(Phone, 12),
    ATTRIBS(PrefAttrib),
    NUMBER(SubboardPrompts, Byte, 0, kByteMax),
    NUMBER(MailPrompts, Byte, 0, kByteMax),
    TEXT(NetAddress, 40),
    NUMBER(NetAddressSet, Byte, 0, kByteMax),
    NUMBER(InternalProtocol, Byte, 0, kByteMax),
    TEXT(DefaultSubboard, 8),
    NUMBER(DefaultProtocol, Byte, 0, kByteMax),
    NUMBER(MailLogging, Byte, 0, kByteMax),
    NUMBER(ScreenLength, Byte, 0, 24),
    NUMBER(HelpLevel, Byte, 0, kByteMax),
    NUMBER(AnsiMode, Byte, 0, kByteMax),
    ATTRIBS(SecurityAttrib),
    NUMBER(AccessLevel, Integer, 0, 255),
    NUMBER(FileLevel, Integer, 0, 255),
    NUMBER(Ratio, Byte, 0, kByteMax),
    NUMBER(DailyLimit, Integer, 5, 1440),
    NUMBER(SessionLimit, Integer, 5, 1440),
    DATE(Expiration),
    NUMBER(TimeLeft, Integer, 0, 1440),
    NUMBER(Uploads, LongInt, 0, kLongMax),
    NUMBER(RipMenus, Byte, 0, kByteMax),
    NUMBER(Downloads, LongInt, 0, kLongMax),
    NUMBER(FileListFormat, Byte, 0, kByteMax),
    NUMBER(MsgPause, Byte, 0, kByteMax),
    NUMBER(QwkProtocol, Byte, 0, kByteMax),
    NUMBER(PacketNumber, Byte, 0, 99),
    NUMBER(QwkNumbering, Byte, 0, kByteMax),
    NUMBER(QwkIndexes, Byte, 0, kByteMax),
    NUMBER(QwkOwnMessages, Byte, 0, kByteMax),
    NUMBER(QwkMarkNew, Byte, 0, kByteMax),
    NUMBER(QwkNewFiles, Byte, 0, kByteMax),
    NUMBER(RipFont, Byte, 0, kByteMax),
    TEXT(Language, 8),
};
// The table's order is also the order of AccountJson's keys and of the lines ShowCommand prints.
const size_t AccountFieldCount = sizeof AccountFields / sizeof AccountFields[0];

#undef TEXT
#undef DATE
#undef ATTRIBS
#undef NUMBER

// The whole text must be the number: "12x" stops short of the end and fails, as do a leading "+",
// a space or a value too big for 64 bits. A leading "-" parses, so callers test the range. After a
// failure value may already have changed.
bool ParseNumber(std::string_view text, int64_t& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

bool SameCaseBlind(std::string_view a, std::string_view b) { return CompareText(a, b) == CompareEqual; }

namespace {

const uint8_t* At(const UserRecord& rec, const AccountField& f) {
  return reinterpret_cast<const uint8_t*>(&rec) + f.Offset;
}
uint8_t* At(UserRecord& rec, const AccountField& f) { return reinterpret_cast<uint8_t*>(&rec) + f.Offset; }

// For number fields only: the default case reads four bytes whatever the type. Integer and LongInt
// are signed; memcpy reads them at any alignment.
int64_t NumberAt(const uint8_t* p, FieldType type) {
  switch (type) {
    case FieldType::Byte: return p[0];
    case FieldType::Integer: {
      int16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    default: {
      int32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
  }
}

// v must lie in 0..99: 7 gives "07", but 100 would give ":0".
std::string TwoDigits(int v) { return std::string(1, char('0' + v / 10)) + char('0' + v % 10); }

int DaysIn(int year, int month) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

std::string DateProblem(std::string_view text) {
  if (text.empty()) return "";
  int64_t y = 0, m = 0, d = 0;
  // The length is tested first, which keeps the indexing and substr calls within the text.
  // "2024--5-01" gets through here with month -5 and is refused by the next test.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !ParseNumber(text.substr(0, 4), y) ||
      !ParseNumber(text.substr(5, 2), m) || !ParseNumber(text.substr(8, 2), d))
    return "is not a date of the form YYYY-MM-DD (or empty for none)";
  // The month is tested before DaysIn uses it as an array index.
  if (m < 1 || m > 12 || d < 1 || d > DaysIn(int(y), int(m))) return "is no day of the calendar";
  if (y < 1980 || y > 2076 || (y == 2076 && (m > 9 || (m == 9 && d > 16))))
    return "lies outside 1980-01-01 .. 2076-09-16, the days the BBS can count";
  return "";
}

// The result points into the constant table, so it stays valid for the whole run; nullptr when no
// name matches.
const AccountField* FindAccountField(std::string_view name) {
  for (size_t i = 0; i < AccountFieldCount; ++i)
    if (SameCaseBlind(AccountFields[i].Name, name)) return &AccountFields[i];
  return nullptr;
}

std::string FieldText(const UserRecord& rec, const AccountField& f) {
  const uint8_t* p = At(rec, f);
  switch (f.Type) {
    case FieldType::Text: {
      // A stored length beyond the field is cut to its width, so a length byte of 200 in a
      // 25-character field reads 25 characters.
      const size_t len = p[0] > f.Width ? f.Width : p[0];
      return Cp437TextToUtf8(std::string_view(reinterpret_cast<const char*>(p + 1), len));
    }
    case FieldType::Date: {
      Date3 d;
      std::memcpy(&d, p, 3);
      if (IsNoDate(d)) return "";
      // Stored bytes may hold anything; the remainder keeps TwoDigits in its range, so a month
      // byte of 137 shows as 37.
      return std::to_string(CalendarYear(d.Year)) + "-" + TwoDigits(d.Month % 100) + "-" + TwoDigits(d.Day % 100);
    }
    case FieldType::Attribs: return AttribBitsToText(AttribBitsFromBytes(p));
    default: return std::to_string(NumberAt(p, f.Type));
  }
}

// Each case finishes its checks before it writes, so a refused text leaves rec unchanged.
std::string SetFieldText(UserRecord& rec, const AccountField& f, std::string_view text) {
  uint8_t* p = At(rec, f);
  switch (f.Type) {
    case FieldType::Text: {
      std::string bytes;
      if (!Utf8TextToCp437(text, bytes)) return "holds a character the BBS cannot store";
      for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return "holds a control character";
      // Measured after conversion: an accented letter takes two bytes in UTF-8 but one in code
      // page 437.
      if (bytes.size() > f.Width) return "is longer than " + std::to_string(f.Width) + " characters";
      // Clears the length byte and the full width, so no tail of a longer old text stays behind
      // the new one.
      std::memset(p, 0, f.Width + 1);
      p[0] = uint8_t(bytes.size());
      std::memcpy(p + 1, bytes.data(), bytes.size());
      return "";
    }
    case FieldType::Date: {
      // Empty text stores these three zeros as "no date".
      Date3 d{0, 0, 0};
      if (const std::string why = DateProblem(text); !why.empty()) return why;
      if (!text.empty()) {
        int64_t y = 0, m = 0, day = 0;
        // The results need no test, since DateProblem has already parsed the same three pieces.
        ParseNumber(text.substr(0, 4), y);
        ParseNumber(text.substr(5, 2), m);
        ParseNumber(text.substr(8, 2), day);
        d = Date3{YearByteOf(int(y)), uint8_t(m), uint8_t(day)};
      }
      std::memcpy(p, &d, 3);
      return "";
    }
    case FieldType::Attribs: {
      for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return "holds a control character";
      AttribBitsToBytes(TextToAttribBits(text, AllAttributes), p);
      return "";
    }
    default: {
      int64_t v = 0;
      if (!ParseNumber(text, v)) return "is not a whole number";
      const int64_t lo = f.Min, hi = f.Max;
      if (v < lo || v > hi) return "is outside " + std::to_string(lo) + ".." + std::to_string(hi);
      if (f.Type == FieldType::Byte) {
        p[0] = uint8_t(v);
      } else if (f.Type == FieldType::Integer) {
        const int16_t w = int16_t(v);
        std::memcpy(p, &w, 2);
      } else {
        const int32_t w = int32_t(v);
        std::memcpy(p, &w, 4);
      }
      return "";
    }
  }
}

std::string AccountJson(const UserRecord& rec) {
  std::string row = "{";
  for (size_t i = 0; i < AccountFieldCount; ++i) {
    const AccountField& field = AccountFields[i];
    const std::string value = FieldText(rec, field);
    // Numbers go out bare; an empty date still becomes a valid "" because it is quoted. The
    // password hash has no table entry and so does not appear.
    const bool quoted = field.Type == FieldType::Text || field.Type == FieldType::Date || field.Type == FieldType::Attribs;
    row += (i == 0 ? "" : ", ") + JsonString(field.Name) + ": " + (quoted ? JsonString(value) : value);
  }
  return row + "}";
}
