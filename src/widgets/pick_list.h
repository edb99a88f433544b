// The pick list: a short vertical list of lines centred on the screen below
// the cursor (a list too long for the rows down to 23 stands in columns side
// by side, so it never scrolls the screen); the operator picks one with Up/Down (Backspace/Space, the
// mouse wheel), the first letter of a line, Enter, or the mouse. ESC, F1 and the right button
// cancel. The first non-blank character of each line is its hot key.
#pragma once

#include <cstdint>
#include <string>

constexpr int PickListCapacity = 30;
constexpr int PickLineLength = 50;

struct PickList {
  uint16_t Count = 0;
  // 0 until the list has been laid out once; then the longest line's length
  // before layout. Layout pads every line in place (two blanks in front,
  // blanks after up to width + 2), so a list shown again keeps its layout.
  uint16_t Width = 0;
  std::string Lines[PickListCapacity];  // lines 1..Count are Lines[0..Count-1]; at most 50 characters
};

// Shows the list below the cursor row. On entry `choice` is the line
// highlighted first (from 1); on return the chosen line, or 0 when cancelled.
void RunPickList(PickList& list, uint16_t& choice);
