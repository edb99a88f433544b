// Dates and times: the three-byte dates of the BBS files, day numbers from
// 1 January 1987, and their text forms.
#include "store/dates.h"

#include <cstdio>

#include "platform/clock.h"

namespace {

// The configuration's date and time formats.
struct DatesState {
  uint8_t dateFormat = 0;
  uint8_t timeFormat = 0;
};
DatesState g_dates;

// Days since 1 March of year 0 of the proleptic Gregorian calendar, linear in
// the day so that a day 31 of a short month runs on into the next month just
// as the BBS's own table arithmetic does.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // January and February count as the end of the previous year, so a leap day is the last day of
  // its counted year and shifts no month after it.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Months count from March = 0, and the division gives the days before each: 1 March gives 0, 1
  // January (m + 9 = 10) gives 1532 / 5 = 306.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  // Rounds down for negative z too, so that doe stays within 0..146096.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes out the leap days before dividing by 365. The last term keeps day 146096, a 29 February,
  // in year 399: 145999 / 365.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // The counted year began in March, so January and February belong to the next calendar year.
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

const int64_t kDay1 = DaysFromCivil(1987, 1, 1);

std::string TwoDigits(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v % 100);
  return buf;
}

std::string SpacePadded(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%2d", v);
  return buf;
}

}  // namespace

int CalendarYear(uint8_t yearByte) { return yearByte < 80 ? 2000 + yearByte : 1900 + yearByte; }

// DateText and ParseDate test for 1 alone; any other value means month first.
void SetDateFormat(uint8_t flag) { g_dates.dateFormat = flag; }
uint8_t DateFormat() { return g_dates.dateFormat; }
void SetTimeFormat(uint8_t flag) { g_dates.timeFormat = flag; }
uint8_t TimeFormat() { return g_dates.timeFormat; }

// The sum is taken before the repair, so 0 still tells callers "no date". Month lengths are not
// checked: 30 February stays as it is.
int16_t NormalizeDate(Date3& d) {
  int16_t sum = static_cast<int16_t>(d.Year + d.Month + d.Day);
  if (sum == 0) return 0;
  if (d.Month == 0 || d.Month > 12) d.Month = 1;
  if (d.Day == 0 || d.Day > 31) d.Day = 1;
  return sum;
}

void Today(Date3& d) {
  ClockDate c = TheClock().Date();
  d.Year = YearByteOf(c.Year);
  d.Month = c.Month;
  d.Day = c.Day;
  NormalizeDate(d);
}

void CurrentTime(Time2& t) {
  ClockTime c = TheClock().TimeOfDay();
  t.Hour = c.Hour;
  t.Minute = c.Minute;
}

// Works on its own copy, so the repair never reaches the caller's date. No date comes out as "
// 0-00-00".
std::string DateText(Date3 d) {
  NormalizeDate(d);
  const std::string year = TwoDigits(CalendarYear(d.Year));
  if (g_dates.dateFormat == 1) return SpacePadded(d.Day) + "/" + TwoDigits(d.Month) + "/" + year;
  return SpacePadded(d.Month) + "-" + TwoDigits(d.Day) + "-" + year;
}

std::string TimeText(uint16_t t) {
  int hour = t & 0xFF;
  int minute = t >> 8;
  if (g_dates.timeFormat == 1) return SpacePadded(hour) + ":" + TwoDigits(minute);
  // Hours 0 and 12 both show as 12; 14 shows as 2.
  int shown = hour % 12 == 0 ? 12 : hour % 12;
  return SpacePadded(shown) + ":" + TwoDigits(minute) + (hour < 12 ? " am" : " pm");
}

namespace {

// The day number of the first of each month of every year byte, worked out
// once: a scan and a sort ask for several day numbers per account, and the
// day only adds on (DaysFromCivil is linear in it).
struct MonthStarts {
  // Indexed by the raw year byte, so 26 and 126 have equal rows. Months before 1987 hold values
  // below 1.
  int32_t First[256][12];
  MonthStarts() {
    for (int y = 0; y < 256; ++y)
      for (int m = 1; m <= 12; ++m)
        First[y][m - 1] = static_cast<int32_t>(DaysFromCivil(CalendarYear(static_cast<uint8_t>(y)), m, 1) - kDay1 + 1);
  }
};

}  // namespace

int16_t DayNumber(Date3 d) {
  if (NormalizeDate(d) == 0) return 0;
  if (CalendarYear(d.Year) < 1987) return 0;
  static const MonthStarts* starts = new MonthStarts;
  // A day past the month's end runs on: 31 February 1987 is 32 + 31 - 1 = 62, the same as 3 March.
  const int64_t n = int64_t(starts->First[d.Year][d.Month - 1]) + d.Day - 1;
  // Tested in 64 bits before narrowing, since a larger number would turn negative in 16 bits.
  if (n < 1 || n > LastDayNumber) return 0;
  return static_cast<int16_t>(n);
}

// The inverse of DayNumber, except that the year byte is always year - 1900: a date stored with 26
// comes back with 126.
void DateOfDay(int16_t n, Date3& d) {
  d = Date3{0, 0, 0};
  if (n < 1) return;
  int year, month, day;
  CivilFromDays(kDay1 + n - 1, year, month, day);
  d.Year = YearByteOf(year);
  d.Month = static_cast<uint8_t>(month);
  d.Day = static_cast<uint8_t>(day);
}

// A date without a day number counts as 0, so the result is then the other date's number or its
// negative.
int16_t DaysBetween(Date3 a, Date3 b) {
  return static_cast<int16_t>(DayNumber(a) - DayNumber(b));
}

int16_t MinutesBetween(uint16_t t1, uint16_t t2) {
  int m = ((t1 & 0xFF) * 60 + (t1 >> 8)) - ((t2 & 0xFF) * 60 + (t2 >> 8));
  // t1 is taken as the later time, past midnight if need be: 00:10 after 23:50 is 10 - 1430 + 1440
  // = 20. Equal times give 0.
  if (m < 0) m += 1440;
  return static_cast<int16_t>(m);
}

std::string WeekdayName(Date3 d) {
  // Starts at Thursday because day 1, 1 January 1987, was one.
  static const char* const kNames[7] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
  int16_t n = DayNumber(d);
  if (n == 0) return "";
  return kNames[(n - 1) % 7];
}

std::string NowText() {
  Date3 d;
  Today(d);
  Time2 t;
  CurrentTime(t);
  std::string date = DateText(d);
  std::string time = TimeText(TimeWord(t));
  std::string s = WeekdayName(d) + ",";
  // DateText pads a one-digit day or month with a blank, which then serves as the one after the
  // comma.
  if (date[0] != ' ') s += ' ';
  s += date + ",";
  if (time[0] != ' ') s += ' ';
  return s + time;
}

namespace {

struct Number {
  bool present = false;
  uint32_t value = 0;   // saturates instead of wrapping
  int digits = 0;
};

// Skips everything that is not a digit, so any separator will do, and leaves pos after the number
// for the next call. At the end of the text, present stays false and value 0.
Number ReadNumber(std::string_view text, std::size_t& pos) {
  Number n;
  while (pos < text.size() && (text[pos] < '0' || text[pos] > '9')) ++pos;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    n.present = true;
    ++n.digits;
    // Stops growing at six digits: 1234567 stays 123456, still too large for every range check in
    // ParseDate.
    if (n.value < 100000) n.value = n.value * 10 + static_cast<uint32_t>(text[pos] - '0');
    ++pos;
  }
  return n;
}

}  // namespace

void ParseDate(std::string_view text, Date3& d, bool& invalid) {
  std::size_t pos = 0;
  Number first = ReadNumber(text, pos);
  Number second = ReadNumber(text, pos);
  Number third = ReadNumber(text, pos);
  uint32_t month = first.value, day = second.value;
  if (g_dates.dateFormat == 1) {
    uint32_t t = month;
    month = day;
    day = t;
  }
  invalid = false;
  d = Date3{0, 0, 0};
  // All zero (or nothing typed) is "no date", tested before the year window.
  if (month == 0 && day == 0 && third.value == 0) return;

  uint32_t yearByte;
  int year;
  if (!third.present) {
    Date3 today;
    Today(today);
    yearByte = today.Year;
    year = CalendarYear(today.Year);
  } else if (third.digits <= 2) {
    year = third.value < 80 ? 2000 + static_cast<int>(third.value) : 1900 + static_cast<int>(third.value);
    yearByte = static_cast<uint32_t>(year - 1900);
  } else if (third.digits == 3) {
    // Leading zeros count as digits, so "026" is stored as byte 26, while "26" becomes 126. Both
    // mean 2026.
    yearByte = third.value;
    if (yearByte > 255) {
      invalid = true;
      return;
    }
    year = CalendarYear(static_cast<uint8_t>(yearByte));
  } else {
    year = static_cast<int>(third.value > 99999 ? 99999 : third.value);
    if (year < 1980 || year > 2155) {
      invalid = true;
      return;
    }
    yearByte = static_cast<uint32_t>(year - 1900);
  }
  // A month or day of 0 beside other numbers passes and is stored as 0; NormalizeDate reads it as
  // 1 later.
  if (month > 12 || day > 31) {
    invalid = true;
    return;
  }
  // Past 16 September 2076 no day number exists.
  if (year > 2076 || (year == 2076 && (month > 9 || (month == 9 && day > 16)))) {
    invalid = true;
    return;
  }
  // The checks above keep all three values within a byte, so these casts lose nothing.
  d.Year = static_cast<uint8_t>(yearByte);
  d.Month = static_cast<uint8_t>(month);
  d.Day = static_cast<uint8_t>(day);
}
