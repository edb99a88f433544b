// The mouse accessor and the scripted mouse of the tests.
#include "platform/mouse.h"

namespace {

struct MouseUnitState {
  Mouse* installed = nullptr;  // nullptr: the default one
};
MouseUnitState g_mouse;

// Built on the first call with present_ false, so Reset() reports no mouse until a test changes
// it.
ScriptedMouse& DefaultMouse() {
  static ScriptedMouse* mouse = new ScriptedMouse(false);  // never destroyed
  return *mouse;
}

}  // namespace

Mouse* TheMouse() { return g_mouse.installed != nullptr ? g_mouse.installed : &DefaultMouse(); }

void InstallMouse(Mouse* mouse) { g_mouse.installed = mouse; }

bool ScriptedMouse::Reset() {
  ++resets_;
  return present_;
}

// Only the position of last_ is reused once the queue is empty; its buttons are dropped.
MouseState ScriptedMouse::State() {
  if (states_.empty()) return MouseState{0, last_.X, last_.Y};
  last_ = states_.front();
  states_.pop_front();
  return last_;
}

// Reading clears the sum: pushes of 2 and -1 come back as 1, then 0.
int ScriptedMouse::TakeWheel() {
  const int steps = wheel_;
  wheel_ = 0;
  return steps;
}

void ScriptedMouse::Push(MouseState state, int polls) {
  for (int i = 0; i < polls; ++i) states_.push_back(state);
}

// Row 3, column 5 queues x = 32, y = 16 twice, pressed then released.
void ScriptedMouse::PushClick(int row, int column, uint8_t buttons) {
  Push(MouseState{buttons, MousePixelX(column), MousePixelY(row)});
  Push(MouseState{0, MousePixelX(column), MousePixelY(row)});
}
