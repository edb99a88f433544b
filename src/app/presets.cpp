/*
 * Offers the configured presets as a pick list and writes a chosen one into a user record. Line k
 * of the list is preset k, so a picked number can go to ApplyPreset unchanged; the manual line
 * comes back as a negative value instead.
 */
#include "app/presets.h"

#include <string>

#include "app/app_config.h"
#include "app/help_pages.h"
#include "app/selection_list.h"
#include "store/dates.h"
#include "widgets/pick_list.h"

int PresetPickList(const UserRecord& record, bool markMatching, bool offerManual) {
  const HelpScope help(HelpTopic::PickList);
  PickList list;
  const int highest = HighestAssignedPreset();
  uint16_t choice = 1;
  for (int k = 1; k <= highest && list.Count < PickListCapacity; ++k) {
    const PresetView p = AppPreset(k);
    // ASCII letters follow the preset number: 1 gives A, 25 gives Y.
    std::string line(1, static_cast<char>(64 + k));
    line += ". ";
    line += p.Name.empty() ? std::string("<unassigned>") : p.Name;
    if (line.size() > PickLineLength) line.resize(PickLineLength);
    list.Lines[list.Count++] = line;
    if (markMatching && MatchesPreset(record, p.Profile)) choice = static_cast<uint16_t>(k);
  }
  // Taken before the manual line is added, which then lands right after the presets: with 3
  // presets it is choice 4.
  const int presets = list.Count;
  if (offerManual && list.Count < PickListCapacity) list.Lines[list.Count++] = "M. Manual Adjustment";
  RunPickList(list, choice);
  if (choice == 0) return 0;
  if (offerManual && choice == presets + 1) return ManualAdjustmentChoice;
  return choice;
}

void ApplyPreset(UserRecord& record, int k) {
  const PresetView p = AppPreset(k);
  AccessProfile profile = p.Profile;
  if (p.ExpirationDays > 0) {
    Date3 today{};
    Today(today);
    // A day past the last day number would be no date, which never expires.
    const int day = DayNumber(today) + p.ExpirationDays;
    DateOfDay(static_cast<int16_t>(day > 32767 ? 32767 : day), profile.Expiration);
  } else {
    profile.Expiration = Date3{0, 0, 0};
  }
  SetAccessProfile(record, profile);
}
