/*
 * Hands out configuration values as copies, so callers hold no reference into TheConfig().
 */
#include "app/app_config.h"

#include "store/config.h"

std::string AppDataDirectory() { return DataDirPath(); }

PresetView AppPreset(int k) {
  const ValidationPreset& p = Preset(TheConfig(), k);
  PresetView v;
  v.Name = p.Name.Str();
  v.ExpirationDays = p.ExpirationDays;
  v.Profile = p.Profile;
  return v;
}

int HighestAssignedPreset() {
  // Scanning downward tolerates gaps: with only presets 1 and 4 named, the result is 4.
  for (int k = 25; k >= 1; --k)
    if (!Preset(TheConfig(), k).Name.Empty()) return k;
  return 0;
}

std::string SystemName() { return TheConfig().SystemName.Str(); }
