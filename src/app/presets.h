// The validation presets of the configuration as the account screens offer
// them: the pick list that Validate and mass validation show, and the step
// that sets an account's validation from a preset.
#pragma once

#include "store/user.h"

// The pick-list result for "M. Manual Adjustment".
constexpr int ManualAdjustmentChoice = -1;

// Shows one line per preset 1 .. HighestAssignedPreset() ("A. name", or
// "A. <unassigned>"), and "M. Manual Adjustment" last when offerManual is
// set, as a pick list below the cursor. With markMatching the list starts on
// the last preset the record matches, else on line 1. Returns the preset
// chosen (1..n), ManualAdjustmentChoice, or 0 when left with Escape.
int PresetPickList(const UserRecord& record, bool markMatching, bool offerManual);

// Sets the record's validation block from preset k (1..25). The expiration
// becomes today plus the preset's expiration days when they are above 0,
// else the empty date.
void ApplyPreset(UserRecord& record, int k);
