// The console on fakes: an in-memory screen, a scripted keyboard and mouse,
// a fake clock, and a configuration record in memory with a known colour
// table. Every test starts from ConsoleInit.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/console_internal.h"
#include "console/console_start.h"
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
#include "support/fake_console.h"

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

class ConsoleTest : public FakeConsoleTest {
 protected:
  ConsoleTest() : FakeConsoleTest(false) {}
  void SetUp() override {
    GuardAgainstHalt();
    StartFakeConsole();
  }

  void TearDown() override { StopFakeConsole(); }

  static void SetConfigByte(int offset, uint8_t value) {
    reinterpret_cast<uint8_t*>(&TheConfig())[offset] = value;
  }

  char CharAt(int row, int col) const { return static_cast<char>(screen.Get(row, col).Char); }

  // Fills a row with a marker so that a test can see which cells were left
  // alone.
  void Prefill(int row, char marker) {
    for (int c = 1; c <= 80; ++c) screen.Put(row, c, static_cast<uint8_t>(marker), 0x07);
  }
};
