// The progress counter: "Title:" and a running number rewritten in place
// during a long pass. It reads the clock only every 50 updates and redraws at
// most once a second, plus on the first update and on the one at `total`, so
// the pass is not slowed down by screen output. It writes straight to the
// screen, not through the output hooks (paging never pauses it).
#pragma once

#include <cstdint>
#include <string_view>

struct ProgressCounter {
  int32_t Total = 0;        // the position of the last update
  int32_t LastShown = -1;   // seconds of the day at the last redraw; -1 never
  int32_t SinceCheck = -1;  // updates since the last redraw or clock check
  uint16_t CheckEvery = 50; // 0 redraws on every update
  uint8_t StartColumn = 1;
  uint8_t StartRow = 1;
};

// Remembers the cursor, writes the title, ":" and six blanks.
void ProgressStart(ProgressCounter& counter, std::string_view title, int32_t total);
// Redraws `shown` (right-aligned in 5 columns, after five backspaces) when a
// redraw is due for `position`.
void ProgressUpdate(ProgressCounter& counter, int32_t position, int32_t shown);
// Cursor back to the start and the line cleared from there.
void ProgressFinish(ProgressCounter& counter);

// The same on one program-wide counter, for passes that need only one.
void ProgressStart(std::string_view title, int32_t total);
void ProgressUpdate(int32_t position, int32_t shown);
void ProgressFinish();
