// Reports before and after the screen: what reaches the terminal.
#include <gtest/gtest.h>

#include <string>

#include "platform/report.h"

namespace {

TEST(TerminalSafeText, ControlBytesAreShownNeverSent) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"/srv/bbs/USER.HS2", "/srv/bbs/USER.HS2"},
      {"\x1b]0;title\x07", "^[]0;title^G"},
      {std::string("a\0b\r\n\t\x7f", 7), "a^@b^M^J^I^?"},
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},       // UTF-8 stays
      {"\x9b" "31m", "\\x9B31m"},                       // an 8-bit CSI
      {"\xc2\x9b" "31m", "\\xC2\\x9B31m"},              // C1 control in UTF-8
      {"C:\\BBS\\\x82", "C:\\BBS\\\\x82"},               // a code-page byte
      {"\xe2\x94\x80\xe2\x94", "\xe2\x94\x80\\xE2\\x94"},  // a cut sequence
  };
  for (const auto& c : cases) EXPECT_EQ(TerminalSafeText(c.in), c.out) << c.in;
}

}  // namespace
