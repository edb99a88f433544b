// Waiting through the clock's idle call. No DOS multitasker exists on Linux,
// so detection finds none and every release is the clock's own.
#include "store/multitasker.h"

#include "platform/clock.h"

namespace {
struct MultitaskerState {
  uint8_t multitasker = kNoMultitasker;
  uint32_t lastRelease = 0;
};
MultitaskerState g_multitasker;
}  // namespace

void DetectMultitasker() { g_multitasker.multitasker = kNoMultitasker; }

uint8_t Multitasker() { return g_multitasker.multitasker; }

uint32_t LastRelease() { return g_multitasker.lastRelease; }

void ReleaseTimeSlice() {
  Clock& clock = TheClock();
  g_multitasker.lastRelease = clock.Ticks();
  clock.ReleaseTimeSlice();
}

void Delay(int ticks) {
  Clock& clock = TheClock();
  // Start on a tick boundary, giving the slice away while waiting for it.
  uint32_t start = clock.Ticks();
  uint32_t previous;
  do {
    ReleaseTimeSlice();
    previous = clock.Ticks();
  } while (previous == start);
  int32_t left = ticks;
  while (left > 0) {
    ReleaseTimeSlice();
    uint32_t now = clock.Ticks();
    // The count starts again at midnight; the difference modulo a day is the
    // time that passed. The system date is never touched.
    left -= static_cast<int32_t>((now + kTicksPerDay - previous) % kTicksPerDay);
    previous = now;
  }
}

int32_t SecondsOfDay() {
  ClockTime t = TheClock().TimeOfDay();
  return static_cast<int32_t>(t.Hour) * 3600 + t.Minute * 60 + t.Second;
}

int32_t SecondsSince(int32_t start) {
  int32_t d = SecondsOfDay() - start;
  return d < 0 ? d + 86400 : d;
}
