// Dates and times as the BBS stores them, their day numbers and text forms.
//
// A stored date is three bytes: year byte, month, day; all three zero is "no
// date". The year byte is read as 2000..2079 for 0..79 and as 1980..2155 for
// 80..255, so both what a BBS that keeps the year modulo 100 writes (26) and
// year - 1900 (126) mean 2026. This program always writes year - 1900.
//
// Day numbers count from 1 January 1987 (day 1) to 16 September 2076 (day
// 32767). Any other date has day number 0 and counts as no date; nothing
// ever wraps around.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#pragma pack(push, 1)
//   OFFSET  SIZE  FIELD
//      0      1   Year    year byte (see above)
//      1      1   Month   1..12
//      2      1   Day     1..31
struct Date3 {
  uint8_t Year;
  uint8_t Month;
  uint8_t Day;
};
//   OFFSET  SIZE  FIELD
//      0      1   Hour    0..23
//      1      1   Minute  0..59
struct Time2 {
  uint8_t Hour;
  uint8_t Minute;
};
#pragma pack(pop)
static_assert(sizeof(Date3) == 3);
static_assert(sizeof(Time2) == 2);

inline bool IsNoDate(Date3 d) { return d.Year == 0 && d.Month == 0 && d.Day == 0; }
inline bool operator==(Date3 a, Date3 b) {
  return a.Year == b.Year && a.Month == b.Month && a.Day == b.Day;
}

constexpr int16_t LastDayNumber = 32767;  // 16 September 2076

// Calendar year of a year byte (0..79 -> 2000..2079, 80..255 -> 1980..2155).
int CalendarYear(uint8_t yearByte);
// The year byte this program writes for a calendar year 1980..2155.
inline uint8_t YearByteOf(int calendarYear) { return static_cast<uint8_t>(calendarYear - 1900); }

// 0 = month-day-year with "-", 1 = day/month/year with "/".
void SetDateFormat(uint8_t flag);
uint8_t DateFormat();
// 0 = 12-hour clock with am/pm, 1 = 24-hour clock.
void SetTimeFormat(uint8_t flag);
uint8_t TimeFormat();

// Sum of the three bytes; when not 0, a month of 0 or above 12 and a day of 0
// or above 31 become 1.
int16_t NormalizeDate(Date3& d);
void Today(Date3& d);                 // from the clock; year byte = year - 1900
void CurrentTime(Time2& t);
inline uint16_t TimeWord(Time2 t) { return static_cast<uint16_t>(t.Hour | (t.Minute << 8)); }

// 8 characters: " 7-04-95" or " 4/07/95"; the year as two digits.
std::string DateText(Date3 d);
// Hour in the low byte, minute in the high byte: " 2:05 pm" or "14:05".
std::string TimeText(uint16_t t);

int16_t DayNumber(Date3 d);
void DateOfDay(int16_t n, Date3& d);  // 0 (or out of range) gives no date
int16_t DaysBetween(Date3 a, Date3 b);
int16_t MinutesBetween(uint16_t t1, uint16_t t2);
std::string WeekdayName(Date3 d);     // "" for a date without a day number
std::string NowText();                // e.g. "Thu, 7-04-95, 3:05 pm": one blank after each comma

// Reads month, day and an optional year (day first with date format 1).
// A year of 1 or 2 digits is 1980..1999 for 80..99 and 2000..2079 for 0..79,
// 3 digits are the year byte itself, 4 digits the calendar year. All three
// numbers zero give no date. invalid is set for a month above 12, a day above
// 31, or a date that cannot be stored or lies past day 32767; d is then
// unspecified.
void ParseDate(std::string_view text, Date3& d, bool& invalid);
