// The page pool that stands in for expanded memory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/ems.h"

namespace {

// Page handle 0 means that none was left, so it is never a valid page. A released page can be
// neither released again nor mapped, and releasing it lets one more allocation succeed.
TEST(Ems, PagesAreHandedOutUntilThePoolIsEmpty) {
  EmsInit(3);
  EXPECT_TRUE(EmsPresent());
  uint16_t a = EmsAllocatePage(), b = EmsAllocatePage(), c = EmsAllocatePage();
  EXPECT_NE(a, 0);
  EXPECT_NE(b, 0);
  EXPECT_NE(c, 0);
  EXPECT_EQ(EmsAllocatePage(), 0);
  EXPECT_EQ(EmsFreePages(), 0);
  // Filling the page and reading its last byte through a second mapping shows that both calls
  // reach the same full-size memory.
  std::memset(EmsMapPage(b), 0x5a, kEmsPageSize);
  EXPECT_EQ(EmsMapPage(b)[kEmsPageSize - 1], 0x5a);
  EXPECT_TRUE(EmsReleasePage(b));
  EXPECT_FALSE(EmsReleasePage(b));
  EXPECT_EQ(EmsMapPage(b), nullptr);
  EXPECT_EQ(EmsFreePages(), 1);
  EXPECT_NE(EmsAllocatePage(), 0);
  EXPECT_EQ(EmsMapPage(0), nullptr);
  EXPECT_EQ(EmsMapPage(999), nullptr);
}

TEST(Ems, SizeFromTheEnvironment) {
  struct Case {
    const char* value;  // nullptr: unset
    int pages;
  } cases[] = {{nullptr, 256}, {"0", 0}, {"7", 7}, {"", 256}, {"lots", 256}, {"-3", 256}};
  // "0" is a valid setting that turns the pool off; empty, non-numeric and negative values fall
  // back to 256, as an unset variable does.
  for (const Case& c : cases) {
    if (c.value == nullptr) ::unsetenv("VANTRELLE_EMS_PAGES");
    else ::setenv("VANTRELLE_EMS_PAGES", c.value, 1);
    EmsInitFromEnvironment();
    EXPECT_EQ(EmsTotalPages(), c.pages) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(EmsPresent(), c.pages > 0);
  }
  ::unsetenv("VANTRELLE_EMS_PAGES");
  EmsInit(0);
  EXPECT_EQ(EmsAllocatePage(), 0);
}

}  // namespace
