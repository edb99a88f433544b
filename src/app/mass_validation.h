// Mass validation, the "V" command of the user list: the marked users or all
// listed users get one of the configuration's validation presets, or the
// adjustments of the ADJUST OPTIONS form, in one pass under one lock of the
// user file.
#pragma once

#include <cstdint>

#include "store/dates.h"
#include "store/user.h"

// The alternatives of an adjustment, as the form numbers them.
enum AdjustChoice : uint8_t {
  AdjustNoChange = 0,
  AdjustChangeTo = 1,
  AdjustIncrement = 2,
  AdjustDecrement = 3,
  AdjustToDailyLimit = 4,  // the session limit only
};

// What the adjustments act on, in the order they are made.
enum AdjustTarget : uint8_t {
  AdjustMsgLevel,
  AdjustFileLevel,
  AdjustRatio,
  AdjustDailyLimit,
  AdjustSessionLimit,
  AdjustExpiration,
  AdjustTargets,
};

// The answers of the ADJUST OPTIONS form.
struct Adjustments {
  uint8_t Choice[AdjustTargets] = {};
  int16_t Value[AdjustTargets] = {};
  // Attribute sets as 32-bit images (store/attrib_text.h).
  uint32_t AddSecurity = 0;
  uint32_t RemoveSecurity = 0;
  uint32_t AddPref = 0;
  uint32_t RemovePref = 0;
};

// False when every choice is "No Change" and every set is empty.
bool AnyAdjustment(const Adjustments& a);

// Applies the adjustments to one record, each result in the field's own
// width: levels, ratio and limits by their choice (Increment and Decrement
// stop at the field's bounds), the expiration by its day number, then the
// attribute sets (what is removed wins over what is added). An account
// without an expiration date keeps none under Increment and Decrement, and a
// Decrement stops at day 1: moving dates never turns an expiring account into
// one that never expires, or the reverse. A field whose value comes out the
// same keeps its stored bytes.
void Adjust(UserRecord& rec, const Adjustments& a, Date3 today);

// Shows the ADJUST OPTIONS form, starting empty. True when at least one
// adjustment was asked for.
bool AskAdjustOptions(Adjustments& a);

// What one validation pass did.
struct PassResult {
  bool Locked = false;   // the lock was had and the pass ran
  int32_t Adjusted = 0;  // records written (their bytes changed)
  int32_t Skipped = 0;   // entries whose record no longer holds the listed account
};

// The pass over the list, under one lock of the user file with a record
// cache: each chosen entry's record read through the lock's cache, preset
// (1..25) applied or, with preset 0, the adjustments, and written back only
// when its bytes changed. An entry whose record is free or holds another
// account than the one listed is skipped. The progress line is written at
// the cursor after every tenth position and after the last.
PassResult ValidationPass(int preset, const Adjustments& a, bool markedOnly);

// The whole command. True when the pass ran (the list must be rebuilt): its
// count then stands on the screen, and the caller asks for Enter once the
// command's journal entry is finished.
bool MassValidation();
