#pragma once
// Time as the program sees it: the local date and time of day, the PC tick
// count (18.2 ticks a second, counted from midnight), a monotonic millisecond
// counter for intervals, and the idle call that gives the processor away.
//
// The program reaches the clock only through TheClock(). Tests install a
// FakeClock (fake_clock.h) before start-up; the fake moves only when a test or
// ReleaseTimeSlice() moves it, so a 45-try lock wait costs no real time.
#include <cstdint>

// One day of PC ticks at 18.2 a second.
constexpr uint32_t kTicksPerDay = 1572480;

struct ClockDate {
  uint16_t Year;       // calendar year, e.g. 2026
  uint8_t Month;       // 1..12
  uint8_t Day;         // 1..31
  uint8_t DayOfWeek;   // 0 = Sunday .. 6 = Saturday
};

struct ClockTime {
  uint8_t Hour;        // 0..23
  uint8_t Minute;      // 0..59
  uint8_t Second;      // 0..59
  uint8_t Hundredths;  // 0..99
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual ClockDate Date() = 0;        // local date
  virtual ClockTime TimeOfDay() = 0;   // local time
  // Ticks since local midnight, 0 .. kTicksPerDay - 1.
  virtual uint32_t Ticks() = 0;
  // Milliseconds from an arbitrary start; never goes backwards.
  virtual uint64_t MonotonicMs() = 0;
  // Gives the processor away for a moment. Real: runs the idle pump, then
  // sleeps until the next tick boundary or terminal input, then runs the pump
  // again; never spins. Fake: advances the clock to the next tick boundary.
  virtual void ReleaseTimeSlice() = 0;
};

// The clock in use. The real one is created on first use and never destroyed.
Clock& TheClock();
// Installs a clock (tests: before start-up); nullptr goes back to the real one.
// The caller keeps ownership and must keep it alive while installed.
void InstallClock(Clock* clock);
// The real clock, whatever is installed.
Clock& RealClock();

// The terminal layer's idle hook. The real ReleaseTimeSlice calls pump(ctx)
// (flush the screen, move waiting bytes into the key queue), then polls fd
// until the next tick boundary or input, then calls pump(ctx) again. The pump
// must drain what is readable on fd, or the wait would return at once.
// fd = -1 means no terminal; pump may be nullptr.
void SetIdlePump(int fd, void (*pump)(void* ctx), void* ctx);
