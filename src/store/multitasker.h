#pragma once
// Waiting without burning the processor, and seconds-of-the-day arithmetic.
// On Linux no DOS multitasker is ever found; giving the time slice away is
// the clock's ReleaseTimeSlice (platform/clock.h).
#include <cstdint>

enum MultitaskerKind : uint8_t {
  kNoMultitasker = 0,
  kDoubleDos = 1,
  kDesqview = 2,
  kWindowsStandard = 3,
  kWindowsEnhanced = 4,
  kOs2 = 5,
};

// Start-up: runs once, before every other storage unit.
void DetectMultitasker();
uint8_t Multitasker();
// The tick count at the last time-slice release.
uint32_t LastRelease();

// Gives the processor away once.
void ReleaseTimeSlice();
// Waits at least ticks clock ticks, from a tick boundary, giving the time
// slice away on every turn (also while waiting for that boundary). Never
// changes the system date.
void Delay(int ticks);

// hours * 3600 + minutes * 60 + seconds of the clock's time of day.
int32_t SecondsOfDay();
// SecondsOfDay() - start, plus 86400 when the day has changed.
int32_t SecondsSince(int32_t start);
