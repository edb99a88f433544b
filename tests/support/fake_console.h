// The console on fakes, shared by the console and widget tests: an in-memory
// screen, a scripted keyboard and mouse, a fake clock, and a configuration
// record in memory with a known colour table. Each test starts from
// ConsoleInit with class 1 selected.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "console/console_internal.h"
#include "console/console_start.h"
#include "console/input.h"
#include "console/output.h"
#include "console/paging.h"
#include "platform/fake_clock.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/screen.h"
#include "store/config.h"
#include "store/user.h"

// Colour table entries 0..11 (class k at 2146 + k): class 1 is 07h, class 2
// 1Fh (white on blue), class 6 0Bh, class 8 0Ch, class 10 0Dh, class 11 03h.
constexpr uint8_t TestColours[12] = {0, 7, 15, 1, 0, 10, 11, 14, 12, 0, 13, 3};

class FakeConsoleTest : public ::testing::Test {
 protected:
  explicit FakeConsoleTest(bool mousePresent) : mouse{mousePresent} {}

  void StartFakeConsole() {
    screen.Reset();
    InstallScreen(&screen);
    InstallKeyboard(&keys);
    InstallMouse(&mouse);
    InstallClock(&clock);
    std::memset(static_cast<void*>(&TheConfig()), 0, sizeof(SystemConfig));
    for (int k = 0; k < 12; ++k) reinterpret_cast<uint8_t*>(&TheConfig())[offsetof(SystemConfig, Colours) - 1 + k] = TestColours[k];
    ResetCurrentUser();
    SetLcdMode(false);
    SetActiveZones(nullptr);
    StartInputUnit();
    ConsoleInit();
    SetColour(NormalClass);
  }

  void StopFakeConsole() {
    SetHelpHandler(nullptr, nullptr);
    ConsoleShutdown();
    SetActiveZones(nullptr);
    InstallScreen(nullptr);
    InstallKeyboard(nullptr);
    InstallMouse(nullptr);
    InstallClock(nullptr);
  }

 public:  // also for the checks a widget test's script step runs
  std::string Row(int row) const { return screen.RowTrimmed(row); }
  uint8_t AttrAt(int row, int col) const { return screen.Get(row, col).Attr; }

  FakeScreen screen;
  ScriptedKeyboard keys;
  ScriptedMouse mouse;
  FakeClock clock;
};
