// The widgets on fakes: an in-memory screen, a scripted keyboard and mouse
// (a mouse is present), a fake clock and a configuration record in memory
// with a known colour table. Every test starts from ConsoleInit.
//
// Keys and clicks are handed out in order by an EventScript: the next step
// is released only when the widget waits for input (it has given up a time
// slice since the last step) and everything before it has been consumed, so
// a click and a key never overtake each other and none arrives while a
// widget is still drawing.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/console_internal.h"
#include "console/console_start.h"
#include "console/input.h"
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

// True only between a widget test's SetUp and TearDown. The exit routine
// below stays in the chain for the rest of the process, so it must leave the
// Halts of every other test in the same binary (death tests of options
// files, say) to their own exit codes.
inline bool& WidgetTestRunning() {
  static bool running = false;
  return running;
}

inline void GuardAgainstHalt() {
  static bool added = false;
  WidgetTestRunning() = true;
  if (added) return;
  added = true;
  // A script that runs out ends in Alt-X, which halts: make that a loud
  // failure instead of a silent exit code 0.
  AddExitRoutine(
      [](void*) {
        if (!WidgetTestRunning()) return;
        std::fputs("unexpected Halt in a widget test (the script ran out?)\n", stderr);
        std::_Exit(99);
      },
      nullptr);
}

// The attributes of the classes with TestColours.
constexpr uint8_t NormalAttr = 0x07;
constexpr uint8_t BarAttr = 0x1F;
constexpr uint8_t HighlightAttr = 0x0B;  // class 6
constexpr uint8_t HotAttr = 0x0C;        // class 8
constexpr uint8_t PromptAttr = 0x0D;     // class 10
constexpr uint8_t MenuAttr = 0x03;       // class 11

const KeyPair kEnter = CharKey(13);
const KeyPair kEsc = CharKey(27);
const KeyPair kBackspace = CharKey(8);
const KeyPair kUp = ExtendedKey(ScanUp);
const KeyPair kDown = ExtendedKey(ScanDown);
const KeyPair kLeft = ExtendedKey(ScanLeft);
const KeyPair kRight = ExtendedKey(ScanRight);
const KeyPair kHome = ExtendedKey(ScanHome);
const KeyPair kEnd = ExtendedKey(ScanEnd);
const KeyPair kPgUp = ExtendedKey(ScanPgUp);
const KeyPair kPgDn = ExtendedKey(ScanPgDn);
const KeyPair kF1 = ExtendedKey(ScanF1);
const KeyPair kF2 = ExtendedKey(ScanF2);
const KeyPair kF3 = ExtendedKey(ScanF3);
const KeyPair kF4 = ExtendedKey(ScanF4);
const KeyPair kF5 = ExtendedKey(ScanF5);
const KeyPair kDel = ExtendedKey(ScanDel);
const KeyPair kAltH = HelpKey;

class EventScript {
 public:
  EventScript(ScriptedKeyboard& kb, ScriptedMouse& mouse, FakeClock& clock)
      : kb_(kb), mouse_(mouse), clock_(clock) {}

  EventScript& Key(KeyPair k) {
    Step s;
    s.keys.push_back(k);
    steps_.push_back(s);
    return *this;
  }
  EventScript& Keys(std::initializer_list<KeyPair> ks) {
    for (KeyPair k : ks) Key(k);
    return *this;
  }
  EventScript& Text(const std::string& t) {
    for (char c : t) Key(CharKey(static_cast<uint8_t>(c)));
    return *this;
  }
  EventScript& Click(int row, int col, uint8_t buttons = MouseLeftButton) {
    Step s;
    s.click = true;
    s.row = row;
    s.col = col;
    s.buttons = buttons;
    steps_.push_back(s);
    return *this;
  }
  EventScript& RightClick(int row = 10, int col = 10) { return Click(row, col, MouseRightButton); }
  // Steps of the mouse wheel (negative up), turned while the widget waits.
  EventScript& Wheel(int steps) {
    Step s;
    s.wheel = steps;
    steps_.push_back(s);
    return *this;
  }
  // Lets the fake clock run on before the next step is handed out.
  EventScript& WaitMs(int ms) {
    Step s;
    s.waitMs = ms;
    steps_.push_back(s);
    return *this;
  }
  // Runs a function when the step is reached, while the widget waits.
  EventScript& Do(void (*fn)(void*), void* ctx) {
    Step s;
    s.fn = fn;
    s.ctx = ctx;
    steps_.push_back(s);
    return *this;
  }
  void Install() {
    lastRelease_ = clock_.ReleaseCount();
    kb_.SetRefill(&EventScript::Refill, this);
  }
  bool Done() const { return next_ >= steps_.size() && kb_.Pending() == 0 && mouse_.Pending() == 0; }

 private:
  struct Step {
    std::vector<KeyPair> keys;
    bool click = false;
    int row = 0;
    int col = 0;
    uint8_t buttons = 0;
    int waitMs = 0;
    int wheel = 0;
    void (*fn)(void*) = nullptr;
    void* ctx = nullptr;
  };
  static void Refill(ScriptedKeyboard& kb, void* ctx) {
    auto* s = static_cast<EventScript*>(ctx);
    if (s->mouse_.Pending() > 0) return;
    if (s->clock_.ReleaseCount() == s->lastRelease_) return;  // not waiting yet
    s->lastRelease_ = s->clock_.ReleaseCount();
    while (s->next_ < s->steps_.size()) {
      Step& st = s->steps_[s->next_++];
      if (st.fn != nullptr) {
        st.fn(st.ctx);
        continue;
      }
      if (st.waitMs > 0) {
        s->clock_.AdvanceMs(uint64_t(st.waitMs));
        continue;
      }
      if (st.click) {
        s->mouse_.PushClick(st.row, st.col, st.buttons);
        return;
      }
      if (st.wheel != 0) {
        s->mouse_.PushWheel(st.wheel);
        return;
      }
      for (KeyPair k : st.keys) kb.Push(k);
      return;
    }
  }
  ScriptedKeyboard& kb_;
  ScriptedMouse& mouse_;
  FakeClock& clock_;
  std::vector<Step> steps_;
  size_t next_ = 0;
  int64_t lastRelease_ = 0;
};

class WidgetTest : public FakeConsoleTest {
 protected:
  WidgetTest() : FakeConsoleTest(true) {}
  void SetUp() override {
    GuardAgainstHalt();
    StartFakeConsole();
    script.Install();
  }

  void TearDown() override {
    WidgetTestRunning() = false;
    keys.SetRefill(nullptr, nullptr);
    StopFakeConsole();
  }

 public:  // also for the checks a script step runs while a widget waits
  // Columns from..to (inclusive) of a row, as the screen shows them.
  std::string Cols(int row, int from, int to) const { return screen.RowText(row).substr(from - 1, to - from + 1); }
  uint8_t CharAt(int row, int col) const { return screen.Get(row, col).Char; }

  EventScript script{keys, mouse, clock};
};
