// The few configuration values the application reads, in one place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The data directory of the configuration (offset 155) translated into a
// path of this system, ending in "/" or empty for the current directory.
std::string AppDataDirectory();

#include <string_view>

#include "store/user.h"

// Validation preset k (1..25) of the configuration.
struct PresetView {
  std::string Name;      // empty = not assigned
  int16_t ExpirationDays;
  AccessProfile Profile;
};
PresetView AppPreset(int k);
// The largest k in 25..1 whose preset has a name; 0 when none has.
int HighestAssignedPreset();
// The system name (offset 0).
std::string SystemName();
