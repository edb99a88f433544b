// Apply preset on records and configurations built here.
#include "app/presets.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/clock.h"
#include "platform/fake_clock.h"
#include "store/config.h"
#include "store/dates.h"

namespace {

// Pins today to 1 June 2026 and keeps a copy of the configuration, since the test rewrites a
// preset in place. TearDown undoes both while clock_ still exists.
class ApplyPresetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_.SetDate(2026, 6, 1);
    InstallClock(&clock_);
    saved_ = TheConfig();
  }
  void TearDown() override {
    TheConfig() = saved_;
    InstallClock(nullptr);
  }
  FakeClock clock_;
  SystemConfig saved_;
};

Date3 DaysAfterToday(int days) {
  Date3 d{};
  DateOfDay(int16_t(DayNumber(Date3{126, 6, 1}) + days), d);
  return d;
}

TEST_F(ApplyPresetTest, CopiesTheBlockAndDatesTheExpirationFromToday) {
  // Today is day 14397, with 1 January 1987 as day 1. Adding 32767 gives 47164, so the result is
  // held at day 32767, 16 September 2076. Zero or fewer days give no date.
  struct Case {
    int16_t days;
    Date3 expires;
  } cases[] = {
      {30, DaysAfterToday(30)},
      {0, Date3{0, 0, 0}},
      {-5, Date3{0, 0, 0}},
      // Past the last day number it would be no date, which never expires.
      {32767, Date3{176, 9, 16}},
  };
  for (const Case& c : cases) {
    ValidationPreset& p = Preset(TheConfig(), 4);
    std::memset(&p, 0, sizeof p);
    p.Name.Set("Subscriber");
    p.ExpirationDays = c.days;
    p.Profile.SecurityAttrib = AttribSet{{0x0E, 0, 0, 0}};
    p.Profile.AccessLevel = 50;
    p.Profile.FileLevel = 40;
    p.Profile.Ratio = 3;
    p.Profile.DailyLimit = 120;
    p.Profile.SessionLimit = 90;
    p.Profile.Expiration = Date3{99, 1, 1};  // never copied as it is

    UserRecord rec;
    // The filler makes every byte nonzero and the whole record is compared, so a stray write
    // outside the copied profile shows up as a difference.
    std::memset(&rec, 0x77, sizeof rec);
    UserRecord expect = rec;
    ApplyPreset(rec, 4);
    AccessProfile profile = p.Profile;
    profile.Expiration = c.expires;
    SetAccessProfile(expect, profile);
    EXPECT_EQ(std::memcmp(&rec, &expect, sizeof rec), 0) << c.days;
  }
}

}  // namespace
