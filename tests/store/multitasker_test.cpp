// Delay and the seconds-of-the-day arithmetic, on the fake clock.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/fake_clock.h"
#include "store/multitasker.h"

namespace {

class MultitaskerTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallClock(&clock_); }
  void TearDown() override { InstallClock(nullptr); }
  FakeClock clock_;
};

TEST_F(MultitaskerTest, DelayWaitsFromATickBoundaryAndReleasesEveryTurn) {
  struct Case {
    uint8_t h, m, s, cs;   // start time
    int ticks;
  } cases[] = {
      {12, 0, 0, 0, 9},     // on a boundary
      {12, 0, 0, 3, 9},     // between boundaries
      {23, 59, 59, 90, 9},  // across midnight
      {8, 0, 0, 0, 1},
      {8, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    clock_.SetDate(2026, 12, 31);
    clock_.SetTime(c.h, c.m, c.s, c.cs);
    clock_.ResetReleaseCount();
    uint64_t start = clock_.MonotonicMs();
    Delay(c.ticks);
    double periods = (clock_.MonotonicMs() - start) * 18.2 / 1000.0;
    // Between ticks and ticks + 1 tick periods.
    EXPECT_GE(periods, c.ticks - 0.05) << int(c.h) << ":" << int(c.cs);
    EXPECT_LE(periods, c.ticks + 1.05) << int(c.h) << ":" << int(c.cs);
    // The fake moves only when the slice is given away: every turn gave it.
    EXPECT_EQ(clock_.ReleaseCount(), c.ticks + 1);
    EXPECT_EQ(LastRelease() + 1, clock_.Ticks() == 0 ? kTicksPerDay : clock_.Ticks());
  }
}

TEST_F(MultitaskerTest, SecondsSince) {
  struct Case {
    uint8_t sh, sm, ss;  // start
    uint8_t nh, nm, ns;  // now
    int32_t expected;
  } cases[] = {
      {23, 59, 50, 0, 0, 5, 15},
      {10, 0, 0, 10, 1, 40, 100},
      {0, 0, 0, 23, 59, 59, 86399},
      {12, 0, 0, 12, 0, 0, 0},
  };
  for (const Case& c : cases) {
    clock_.SetTime(c.sh, c.sm, c.ss, 50);
    int32_t start = SecondsOfDay();
    EXPECT_EQ(start, c.sh * 3600 + c.sm * 60 + c.ss);
    clock_.SetTime(c.nh, c.nm, c.ns, 10);
    EXPECT_EQ(SecondsSince(start), c.expected);
  }
}

TEST_F(MultitaskerTest, NoMultitaskerOnThisSystem) {
  DetectMultitasker();
  EXPECT_EQ(Multitasker(), kNoMultitasker);
  clock_.ResetReleaseCount();
  ReleaseTimeSlice();
  EXPECT_EQ(clock_.ReleaseCount(), 1);
}

}  // namespace
