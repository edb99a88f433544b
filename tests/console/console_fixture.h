// The console on fakes: an in-memory screen, a scripted keyboard and mouse,
// a fake clock, and a configuration record in memory with a known colour
// table. Every test starts from ConsoleInit.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/console_internal.h"
#include "console/input.h"
#include "console/line_editor.h"
#include "console/output.h"
#include "console/paging.h"
#include "platform/exit_chain.h"
#include "platform/fake_clock.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/screen.h"
#include "store/config.h"
#include "store/user.h"

// A Halt that a test did not ask for would end the test binary with exit
// code 0 and hide the failure: turn it into a loud one.
inline bool& HaltExpected() {
  static bool expected = false;
  return expected;
}

inline void GuardAgainstHalt() {
  static bool added = false;
  if (added) return;
  added = true;
  AddExitRoutine(
      [](void*) {
        if (!HaltExpected()) {
          std::fputs("unexpected Halt in a console test\n", stderr);
          std::_Exit(99);
        }
      },
      nullptr);
}

// Colour table entries 1..11 used by every test.
constexpr uint8_t TestColours[12] = {0, 7, 15, 1, 0, 10, 11, 14, 12, 0, 13, 3};

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GuardAgainstHalt();
    screen.Reset();
    InstallScreen(&screen);
    InstallKeyboard(&keys);
    InstallMouse(&mouse);
    InstallClock(&clock);
    std::memset(static_cast<void*>(&TheConfig()), 0, sizeof(SystemConfig));
    for (int k = 0; k < 12; ++k) SetConfigByte(2146 + k, TestColours[k]);
    ResetCurrentUser();
    SetLcdMode(false);
    SetActiveZones(nullptr);
    StartInputUnit();
    ConsoleInit();
    SetColour(1);
  }

  void TearDown() override {
    ConsoleShutdown();
    SetActiveZones(nullptr);
    InstallScreen(nullptr);
    InstallKeyboard(nullptr);
    InstallMouse(nullptr);
    InstallClock(nullptr);
  }

  static void SetConfigByte(int offset, uint8_t value) {
    reinterpret_cast<uint8_t*>(&TheConfig())[offset] = value;
  }

  std::string Row(int row) const { return screen.RowTrimmed(row); }
  uint8_t AttrAt(int row, int col) const { return screen.Get(row, col).Attr; }
  char CharAt(int row, int col) const { return static_cast<char>(screen.Get(row, col).Char); }

  // Fills a row with a marker so that a test can see which cells were left
  // alone.
  void Prefill(int row, char marker) {
    for (int c = 1; c <= 80; ++c) screen.Put(row, c, static_cast<uint8_t>(marker), 0x07);
  }

  FakeScreen screen;
  ScriptedKeyboard keys;
  ScriptedMouse mouse{false};
  FakeClock clock;
};
