// The real clock reads the local time of day and CLOCK_MONOTONIC; its idle
// call sleeps in poll() until the next tick boundary, waking early only for
// terminal input. The fake clock keeps microseconds since midnight and a date.
#include <poll.h>
#include <time.h>

#include <cerrno>

#include "platform/clock.h"
#include "platform/fake_clock.h"

namespace {

struct IdlePump {
  int fd = -1;
  void (*pump)(void* ctx) = nullptr;
  void* ctx = nullptr;
};
// What the clock unit keeps: the clock a test installed, and the idle pump
// the terminal hands it.
struct ClockState {
  Clock* installed = nullptr;
  IdlePump idle;
};
ClockState g_clock;

// Tick number of a moment given as nanoseconds since midnight (18.2 a second).
uint32_t TickOfNs(uint64_t ns) {
  uint64_t t = ns * 182 / 10000000000ull;
  return static_cast<uint32_t>(t % kTicksPerDay);
}

// First nanosecond since midnight that belongs to tick t.
uint64_t NsOfTick(uint64_t t) { return (t * 10000000000ull + 181) / 182; }

class RealClockImpl : public Clock {
 public:
  ClockDate Date() override {
    struct tm tm = Now(nullptr);
    return ClockDate{static_cast<uint16_t>(tm.tm_year + 1900), static_cast<uint8_t>(tm.tm_mon + 1),
                     static_cast<uint8_t>(tm.tm_mday), static_cast<uint8_t>(tm.tm_wday)};
  }
  ClockTime TimeOfDay() override {
    long ns = 0;
    struct tm tm = Now(&ns);
    return ClockTime{static_cast<uint8_t>(tm.tm_hour), static_cast<uint8_t>(tm.tm_min),
                     static_cast<uint8_t>(tm.tm_sec > 59 ? 59 : tm.tm_sec),
                     static_cast<uint8_t>(ns / 10000000)};
  }
  uint32_t Ticks() override { return TickOfNs(NsOfDay()); }
  uint64_t MonotonicMs() override {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  }
  void ReleaseTimeSlice() override {
    if (g_clock.idle.pump != nullptr) g_clock.idle.pump(g_clock.idle.ctx);
    uint64_t ns = NsOfDay();
    uint64_t next = NsOfTick(static_cast<uint64_t>(ns) * 182 / 10000000000ull + 1);
    uint64_t waitNs = next > ns ? next - ns : 0;
    // At least a millisecond: a wait of zero would make a caller's loop spin.
    int waitMs = static_cast<int>((waitNs + 999999) / 1000000);
    if (waitMs < 1) waitMs = 1;
    bool waited = false;
    struct pollfd p{g_clock.idle.fd, POLLIN, 0};
    // Wait on the terminal only when the pump has left nothing readable. A
    // hung-up or invalid terminal, or bytes the pump could not take (a full
    // key queue), would end every poll at once: then sleep instead, so that a
    // wait never becomes a busy loop.
    if (g_clock.idle.fd >= 0 && ::poll(&p, 1, 0) == 0) {
      int rc = ::poll(&p, 1, waitMs);
      // Timeout, new input or a signal end the wait.
      if (rc == 0 || (rc < 0 && errno == EINTR)) waited = true;
      if (rc > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0) waited = true;
    }
    if (!waited) {
      struct timespec ts{waitMs / 1000, (waitMs % 1000) * 1000000L};
      while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
      }
    }
    if (g_clock.idle.pump != nullptr) g_clock.idle.pump(g_clock.idle.ctx);
  }

 private:
  static struct tm Now(long* ns) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tm {};
    localtime_r(&ts.tv_sec, &tm);
    if (ns != nullptr) *ns = ts.tv_nsec;
    return tm;
  }
  static uint64_t NsOfDay() {
    long ns = 0;
    struct tm tm = Now(&ns);
    int sec = tm.tm_sec > 59 ? 59 : tm.tm_sec;
    return (static_cast<uint64_t>(tm.tm_hour) * 3600 + tm.tm_min * 60 + sec) * 1000000000ull +
           static_cast<uint64_t>(ns);
  }
};

}  // namespace

Clock& RealClock() {
  static Clock* real = new RealClockImpl;  // never destroyed
  return *real;
}

Clock& TheClock() { return g_clock.installed != nullptr ? *g_clock.installed : RealClock(); }

void InstallClock(Clock* clock) { g_clock.installed = clock; }

void SetIdlePump(int fd, void (*pump)(void* ctx), void* ctx) {
  g_clock.idle.fd = fd;
  g_clock.idle.pump = pump;
  g_clock.idle.ctx = ctx;
}

// ---- FakeClock ----

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 31;
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return kDays[month - 1];
}

namespace {
constexpr uint64_t kUsPerDay = 86400ull * 1000000ull;
uint32_t TickOfUs(uint64_t us) { return TickOfNs(us * 1000); }
// First microsecond since midnight that belongs to tick t.
uint64_t UsOfTick(uint64_t t) { return (t * 10000000ull + 181) / 182; }
}  // namespace

FakeClock::FakeClock() : year_(2026), month_(6), day_(1), usOfDay_(12ull * 3600 * 1000000), monotonicUs_(0) {}

void FakeClock::SetDate(uint16_t year, uint8_t month, uint8_t day) {
  year_ = year;
  month_ = month;
  day_ = day;
}

void FakeClock::SetTime(uint8_t hour, uint8_t minute, uint8_t second, uint8_t hundredths) {
  usOfDay_ = ((static_cast<uint64_t>(hour) * 3600 + minute * 60 + second) * 100 + hundredths) * 10000;
  if (usOfDay_ >= kUsPerDay) usOfDay_ %= kUsPerDay;
}


void FakeClock::AdvanceMs(uint64_t ms) { AdvanceUs(ms * 1000); }

void FakeClock::AdvanceTicks(uint32_t ticks) {
  for (uint32_t i = 0; i < ticks; ++i) {
    uint64_t next = UsOfTick(static_cast<uint64_t>(usOfDay_) * 182 / 10000000ull + 1);
    if (next >= kUsPerDay) next = kUsPerDay;  // the last tick of the day ends at midnight
    AdvanceUs(next - usOfDay_);
  }
}

void FakeClock::AdvanceUs(uint64_t us) {
  monotonicUs_ += us;
  usOfDay_ += us;
  while (usOfDay_ >= kUsPerDay) {
    usOfDay_ -= kUsPerDay;
    if (++day_ > DaysInMonth(year_, month_)) {
      day_ = 1;
      if (++month_ > 12) {
        month_ = 1;
        ++year_;
      }
    }
  }
}

ClockDate FakeClock::Date() {
  // Zeller-style day of the week (0 = Sunday).
  int y = year_, m = month_;
  if (m < 3) {
    m += 12;
    --y;
  }
  int k = y % 100, j = y / 100;
  int h = (day_ + 13 * (m + 1) / 5 + k + k / 4 + j / 4 + 5 * j) % 7;  // 0 = Saturday
  uint8_t dow = static_cast<uint8_t>((h + 6) % 7);
  return ClockDate{year_, month_, day_, dow};
}

ClockTime FakeClock::TimeOfDay() {
  uint64_t cs = usOfDay_ / 10000;
  return ClockTime{static_cast<uint8_t>(cs / 360000), static_cast<uint8_t>(cs / 6000 % 60),
                   static_cast<uint8_t>(cs / 100 % 60), static_cast<uint8_t>(cs % 100)};
}

uint32_t FakeClock::Ticks() { return TickOfUs(usOfDay_); }

uint64_t FakeClock::MonotonicMs() { return monotonicUs_ / 1000; }

void FakeClock::ReleaseTimeSlice() {
  ++releases_;
  AdvanceTicks(1);
}
