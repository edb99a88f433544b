// PC attributes on terminals with 16, 8 and no colours.
#include <gtest/gtest.h>

#include "platform/terminal.h"

namespace {

TEST(TerminalLook, PcAttributesOnEveryKindOfTerminal) {
  struct Case {
    uint8_t attr;
    int colours;
    TerminalLook look;  // fg, bg, bold, blink, reverse, underline, invisible
  };
  const Case cases[] = {
      {0x07, 16, {7, 0, false, false, false, false, false}},
      {0x1E, 16, {11, 4, false, false, false, false, false}},  // yellow on blue
      {0x1E, 8, {3, 4, true, false, false, false, false}},     // brown + bold
      {0x4F, 16, {15, 1, false, false, false, false, false}},  // white on red
      {0x30, 16, {0, 6, false, false, false, false, false}},   // black on cyan
      {0x08, 16, {8, 0, false, false, false, false, false}},   // dark grey
      {0x08, 8, {0, 0, true, false, false, false, false}},
      {0x25, 16, {5, 2, false, false, false, false, false}},   // magenta on green
      {0x9C, 16, {9, 4, false, true, false, false, false}},    // blink bit, on blue
      {0x07, 0, {-1, -1, false, false, false, false, false}},
      {0x0F, 0, {-1, -1, true, false, false, false, false}},
      {0x70, 0, {-1, -1, false, false, true, false, false}},
      {0x1E, 0, {-1, -1, true, false, true, false, false}},
      {0x01, 0, {-1, -1, false, false, false, true, false}},
      {0x09, 0, {-1, -1, true, false, false, true, false}},
      {0x00, 0, {-1, -1, false, false, false, false, true}},
      {0x87, 0, {-1, -1, false, true, false, false, false}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AttributeLook(c.attr, c.colours), c.look) << std::hex << int(c.attr) << " colours " << std::dec << c.colours;
}

}  // namespace
