// Dates: day numbers, the year-byte window, text forms and the parser.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/fake_clock.h"
#include "store/dates.h"

namespace {

// Checks the conversions between stored three-byte dates, day numbers and text, together with
// clock times and weekdays. Day 1 is 1 January 1987, 32767 is the last day number, and 0 means
// that a date has none. The date format, time format and clock are global, so the fixture sets
// them before a test and restores them afterwards. A fake clock supplies today's date and time,
// which keeps the results independent of the day of the run.
class DatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDateFormat(0);
    SetTimeFormat(0);
    InstallClock(&clock_);
  }
  void TearDown() override {
    // InstallClock was given the address of clock_, so it has to be replaced before the fixture is
    // destroyed.
    InstallClock(nullptr);
    SetDateFormat(0);
    SetTimeFormat(0);
  }
  FakeClock clock_;
};

// The casts keep only the low byte, so arguments must stay within 0 to 255.
Date3 D(int y, int m, int d) {
  return Date3{static_cast<uint8_t>(y), static_cast<uint8_t>(m), static_cast<uint8_t>(d)};
}

TEST_F(DatesTest, DayNumbersAcrossTheWholeRange) {
  // 29 February 1988 is 365 + 31 + 29 = 425. Year bytes 26 and 126 both mean 2026, while 80 means
  // 1980, which lies before day 1 and gives 0.
  struct Case {
    Date3 date;
    int16_t day;
  } cases[] = {
      {D(87, 1, 1), 1},       {D(87, 12, 31), 365},   {D(88, 2, 29), 425},
      {D(88, 3, 1), 426},     {D(99, 12, 31), 4748},  {D(100, 1, 1), 4749},
      {D(0, 1, 1), 4749},     // 2000 stored modulo 100 means the same day
      {D(126, 6, 1), 14397},  {D(26, 6, 1), 14397},   {D(176, 9, 16), 32767},
      {D(76, 9, 16), 32767},  {D(176, 9, 17), 0},     // past the last day number
      {D(86, 12, 31), 0},     {D(80, 1, 1), 0},       // before 1987: no day number
      {D(0, 0, 0), 0},        {D(255, 12, 31), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DayNumber(c.date), c.day) << int(c.date.Year) << "/" << int(c.date.Month) << "/" << int(c.date.Day);
  }
}

TEST_F(DatesTest, DateOfDayInvertsDayNumberAndWritesYearMinus1900) {
  // The values sit at the edges: 59 and 60 are 28 February and 1 March 1987, 425 and 1886 are leap
  // days, and 4748 and 4749 are the last day of 1999 and the first of 2000.
  for (int16_t n : {int16_t(1), int16_t(59), int16_t(60), int16_t(425), int16_t(426), int16_t(1886),
                    int16_t(4748), int16_t(4749), int16_t(4808), int16_t(14397), int16_t(32767)}) {
    Date3 d;
    DateOfDay(n, d);
    EXPECT_EQ(DayNumber(d), n);
    // The year is written as years since 1900, so 2000 comes back as 100 and not as 0.
    EXPECT_GE(d.Year, 87);
  }
  Date3 d;
  DateOfDay(4808, d);  // 29 February 2000, a leap day of a century year
  EXPECT_TRUE(d == D(100, 2, 29));
  DateOfDay(0, d);
  EXPECT_TRUE(IsNoDate(d));
  DateOfDay(-5, d);
  EXPECT_TRUE(IsNoDate(d));
}

TEST_F(DatesTest, TodayWritesTheFullYearByte) {
  clock_.SetDate(2026, 3, 9);
  Date3 d;
  Today(d);
  EXPECT_TRUE(d == D(126, 3, 9));
  EXPECT_NE(DayNumber(d), 0);
}

TEST_F(DatesTest, DateTextIsEightCharactersWithTwoDigitYears) {
  // The first number is padded with a space and the second with a zero, and the year is taken
  // modulo 100, so 200 shows as 00. A zero month beside a real day shows as 1, but a date of all
  // zeros stays zeros.
  struct Case {
    uint8_t format;
    Date3 date;
    const char* text;
  } cases[] = {
      {0, D(95, 7, 4), " 7-04-95"},  {0, D(95, 12, 25), "12-25-95"}, {1, D(95, 7, 4), " 4/07/95"},
      {0, D(126, 1, 2), " 1-02-26"}, {0, D(26, 1, 2), " 1-02-26"},   {0, D(200, 5, 6), " 5-06-00"},
      {0, D(0, 0, 0), " 0-00-00"},   {0, D(95, 0, 4), " 1-04-95"},   {1, D(126, 11, 30), "30/11/26"},
  };
  for (const Case& c : cases) {
    SetDateFormat(c.format);
    EXPECT_EQ(DateText(c.date), c.text);
  }
}

TEST_F(DatesTest, TimeTextBothClocks) {
  // On the 12-hour clock hour 0 shows as 12 am, hour 12 as 12 pm, and 14 as 2 pm. Both clocks pad
  // a one-digit hour with a space.
  struct Case {
    uint8_t format;
    int hour, minute;
    const char* text;
  } cases[] = {
      {0, 0, 0, "12:00 am"}, {0, 12, 30, "12:30 pm"}, {0, 14, 5, " 2:05 pm"}, {0, 11, 59, "11:59 am"},
      {1, 14, 5, "14:05"},   {1, 9, 30, " 9:30"},     {1, 0, 0, " 0:00"},
  };
  for (const Case& c : cases) {
    SetTimeFormat(c.format);
    EXPECT_EQ(TimeText(TimeWord(Time2{uint8_t(c.hour), uint8_t(c.minute)})), c.text);
  }
}

TEST_F(DatesTest, MinutesWeekdaysAndNow) {
  // The later time comes first and the count wraps at midnight: from 23:50 to 0:10 is 20 minutes,
  // and the other way round is 1440 - 20 = 1420.
  EXPECT_EQ(MinutesBetween(TimeWord({0, 10}), TimeWord({23, 50})), 20);
  EXPECT_EQ(MinutesBetween(TimeWord({23, 50}), TimeWord({0, 10})), 1420);
  EXPECT_EQ(WeekdayName(D(87, 1, 1)), "Thu");
  EXPECT_EQ(WeekdayName(D(95, 7, 4)), "Tue");
  EXPECT_EQ(WeekdayName(D(126, 6, 1)), "Mon");
  EXPECT_EQ(WeekdayName(D(86, 6, 1)), "");
  EXPECT_EQ(DaysBetween(D(88, 3, 1), D(88, 2, 29)), 1);

  clock_.SetDate(1995, 7, 4);
  clock_.SetTime(15, 5, 0);
  // A one-digit month or hour follows a single space here, without the extra padding that DateText
  // and TimeText add.
  EXPECT_EQ(NowText(), "Tue, 7-04-95, 3:05 pm");
  clock_.SetDate(2026, 12, 25);
  clock_.SetTime(10, 0, 0);
  EXPECT_EQ(NowText(), "Fri, 12-25-26, 10:00 am");
}

TEST_F(DatesTest, ParseDateWindowsAndLimits) {
  // The clock matters for the rows without a year, such as 12/25, which take 2026 from it.
  clock_.SetDate(2026, 6, 1);
  // Dates from 1980 to 1986 are accepted although they have no day number, but dates past 16
  // September 2076 are refused.
  struct Case {
    uint8_t format;
    const char* text;
    bool invalid;
    Date3 date;
  } cases[] = {
      {0, "12/25/95", false, D(95, 12, 25)},
      {0, "1/2/26", false, D(126, 1, 2)},      // two digits below 80: 2000s
      {0, "1/2/75", false, D(175, 1, 2)},
      {0, "1/2/79", true, {}},                 // 2079: past the last day number
      {0, "1/2/80", false, D(80, 1, 2)},
      {0, "3/4/5", false, D(105, 3, 4)},       // one digit
      {0, "3/4/126", false, D(126, 3, 4)},     // three digits: the year byte
      {0, "3/4/2026", false, D(126, 3, 4)},    // four digits: the year
      {0, "3/4/1999", false, D(99, 3, 4)},
      {0, "12/25", false, D(126, 12, 25)},     // no year: this year
      {0, "0/0/0", false, D(0, 0, 0)},
      {0, "00-00-00", false, D(0, 0, 0)},
      {0, "", false, D(0, 0, 0)},
      {0, "13/01/95", true, {}},
      {0, "12/32/95", true, {}},
      {0, "9/17/2076", true, {}},              // past day 32767
      {0, "9/16/76", false, D(176, 9, 16)},
      {0, "1/1/2156", true, {}},
      {0, "1/1/1979", true, {}},
      {0, "1/1/300", true, {}},                // no wrap at 255
      {0, "257/1/95", true, {}},               // 257 does not wrap to 1
      {1, "25/12/95", false, D(95, 12, 25)},
      {1, "4/7", false, D(126, 7, 4)},
  };
  for (const Case& c : cases) {
    SetDateFormat(c.format);
    Date3 d{9, 9, 9};
    // Starts as false so that ParseDate has to set it for bad text; the round-trip test below
    // starts it as true so that it has to be cleared.
    bool invalid = false;
    ParseDate(c.text, d, invalid);
    EXPECT_EQ(invalid, c.invalid) << c.text;
    // The date is compared only for valid text, so these tests promise nothing about d after a
    // refusal.
    if (!c.invalid) {
      EXPECT_TRUE(d == c.date) << c.text << " gave " << int(d.Year) << "/" << int(d.Month) << "/" << int(d.Day);
    }
  }
}

TEST_F(DatesTest, ParsedDatesRoundTripThroughTheirText) {
  // What DateText shows, ParseDate reads back to a date of the same day.
  for (int i = 1; i < 32767; i += 997) {
    // The loop counts in int because the step after 31905 gives 32902, which does not fit in
    // int16_t.
    const int16_t n = static_cast<int16_t>(i);
    Date3 d;
    DateOfDay(n, d);
    Date3 back;
    bool invalid = true;
    // Two year digits are enough here: 87 to 99 are read as 1900s and 00 to 76 as 2000s. The
    // parser also has to accept the leading space and the dashes that DateText writes.
    ParseDate(DateText(d), back, invalid);
    ASSERT_FALSE(invalid) << DateText(d);
    EXPECT_EQ(DayNumber(back), n) << DateText(d);
  }
}

}  // namespace
