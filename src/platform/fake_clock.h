#pragma once
// A settable clock for tests. Every ReleaseTimeSlice() moves it to the next
// tick boundary and counts the call; Advance() moves it by any amount. Passing
// midnight moves the date on by one day.
#include <cstdint>

#include "platform/clock.h"

class FakeClock : public Clock {
 public:
  // Starts at 1 June 2026, 12:00:00.00 (a Monday).
  FakeClock();
  void SetDate(uint16_t year, uint8_t month, uint8_t day);
  void SetTime(uint8_t hour, uint8_t minute, uint8_t second, uint8_t hundredths = 0);
  void AdvanceMs(uint64_t ms);
  void AdvanceTicks(uint32_t ticks);   // to the tick boundary that many ticks on
  int64_t ReleaseCount() const { return releases_; }
  void ResetReleaseCount() { releases_ = 0; }

  ClockDate Date() override;
  ClockTime TimeOfDay() override;
  uint32_t Ticks() override;
  uint64_t MonotonicMs() override;
  void ReleaseTimeSlice() override;

 private:
  void AdvanceUs(uint64_t us);
  uint16_t year_;
  uint8_t month_;
  uint8_t day_;
  uint64_t usOfDay_;     // microseconds since midnight
  uint64_t monotonicUs_;
  int64_t releases_ = 0;
};

// Number of days in a month of the Gregorian calendar.
int DaysInMonth(int year, int month);
