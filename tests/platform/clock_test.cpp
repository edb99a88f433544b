// The fake clock's tick and date arithmetic, and the real idle call's use of
// the terminal pump.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/fake_clock.h"

namespace {

TEST(FakeClock, ReleaseMovesToTheNextTickBoundary) {
  FakeClock c;
  c.SetTime(10, 0, 0);
  for (int i = 0; i < 100; ++i) {
    uint32_t before = c.Ticks();
    c.ReleaseTimeSlice();
    ASSERT_EQ(c.Ticks(), before + 1) << "turn " << i;
  }
  EXPECT_EQ(c.ReleaseCount(), 100);
  // 18.2 ticks a second: 182 ticks are ten seconds.
  c.SetTime(10, 0, 0);
  uint64_t ms = c.MonotonicMs();
  c.AdvanceTicks(182);
  EXPECT_NEAR(static_cast<double>(c.MonotonicMs() - ms), 10000.0, 60.0);
  EXPECT_EQ(c.TimeOfDay().Second, 10);
}

TEST(FakeClock, MidnightMovesTheDateOnByOneDay) {
  struct Case {
    uint16_t y;
    uint8_t m, d;
    uint16_t ny;
    uint8_t nm, nd;
  } cases[] = {
      {2026, 12, 31, 2027, 1, 1},
      {2028, 2, 28, 2028, 2, 29},   // leap year
      {2026, 2, 28, 2026, 3, 1},
      {2100, 2, 28, 2100, 3, 1},    // a century is not a leap year
      {2026, 4, 30, 2026, 5, 1},
  };
  for (const Case& k : cases) {
    FakeClock c;
    c.SetDate(k.y, k.m, k.d);
    c.SetTime(23, 59, 59, 95);
    c.AdvanceTicks(2);
    ClockDate d = c.Date();
    EXPECT_EQ(d.Year, k.ny);
    EXPECT_EQ(d.Month, k.nm);
    EXPECT_EQ(d.Day, k.nd) << k.y << "-" << int(k.m) << "-" << int(k.d);
    EXPECT_LT(c.Ticks(), 3u);
  }
}

TEST(FakeClock, DayOfWeek) {
  FakeClock c;
  c.SetDate(2026, 12, 22);
  EXPECT_EQ(c.Date().DayOfWeek, 2);  // a Tuesday
  c.SetDate(2000, 1, 1);
  EXPECT_EQ(c.Date().DayOfWeek, 6);  // a Saturday
}

struct PumpLog {
  int calls = 0;
  int fd = -1;
  int drained = 0;
};

void Pump(void* ctx) {
  auto* log = static_cast<PumpLog*>(ctx);
  ++log->calls;
  char buf[64];
  ssize_t n;
  while ((n = ::read(log->fd, buf, sizeof buf)) > 0) log->drained += static_cast<int>(n);
}

TEST(RealClock, ReleaseRunsThePumpBeforeAndAfterTheWait) {
  int p[2];
  ASSERT_EQ(::pipe2(p, O_NONBLOCK), 0);
  PumpLog log;
  log.fd = p[0];
  SetIdlePump(p[0], Pump, &log);
  ASSERT_EQ(::write(p[1], "ab", 2), 2);
  RealClock().ReleaseTimeSlice();
  EXPECT_EQ(log.calls, 2);
  EXPECT_EQ(log.drained, 2);
  // A terminal that has hung up stays readable for ever; the release must
  // still return (it sleeps instead of polling it).
  ::close(p[1]);
  RealClock().ReleaseTimeSlice();
  EXPECT_EQ(log.calls, 4);
  SetIdlePump(-1, nullptr, nullptr);
  ::close(p[0]);
}

void IdlePumpThatLeavesBytes(void* ctx) { ++*static_cast<int*>(ctx); }

TEST(RealClock, ReleaseWithUndrainedInputStillWaitsForATick) {
  int p[2];
  ASSERT_EQ(::pipe2(p, O_NONBLOCK), 0);
  ASSERT_EQ(::write(p[1], "xyz", 3), 3);
  int calls = 0;
  SetIdlePump(p[0], IdlePumpThatLeavesBytes, &calls);
  // Every release crosses a tick boundary, although the bytes stay readable.
  uint32_t before = RealClock().Ticks();
  RealClock().ReleaseTimeSlice();
  RealClock().ReleaseTimeSlice();
  uint32_t after = RealClock().Ticks();
  EXPECT_GE((after + kTicksPerDay - before) % kTicksPerDay, 1u);
  EXPECT_EQ(calls, 4);
  SetIdlePump(-1, nullptr, nullptr);
  ::close(p[0]);
  ::close(p[1]);
}

TEST(RealClock, TicksFollowTheTimeOfDay) {
  Clock& c = RealClock();
  ClockTime t = c.TimeOfDay();
  uint32_t ticks = c.Ticks();
  uint32_t expected = static_cast<uint32_t>((t.Hour * 3600 + t.Minute * 60 + t.Second) * 18.2);
  // Read one after the other; allow for a second boundary in between.
  EXPECT_LE(expected > ticks ? expected - ticks : ticks - expected, 40u);
  EXPECT_LT(ticks, kTicksPerDay);
}

TEST(TheClock, InstallAndRestore) {
  FakeClock fake;
  InstallClock(&fake);
  EXPECT_EQ(&TheClock(), &fake);
  InstallClock(nullptr);
  EXPECT_EQ(&TheClock(), &RealClock());
}

}  // namespace
