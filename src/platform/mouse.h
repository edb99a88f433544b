// The mouse as the program sees it: the services of a DOS mouse driver in
// 80x25 text mode. Positions are pixels of a grid of 8x8 pixel cells, so the
// cell at column c, row r (from 1) reads as x = (c-1)*8, y = (r-1)*8.
#pragma once

#include <cstdint>
#include <deque>

// Button bits as the driver reports them.
constexpr uint8_t MouseLeftButton = 1;
constexpr uint8_t MouseRightButton = 2;
constexpr uint8_t MouseMiddleButton = 4;

struct MouseState {
  uint8_t Buttons;  // MouseLeftButton | MouseRightButton | MouseMiddleButton
  uint16_t X;       // pixels, 0..639
  uint16_t Y;       // pixels, 0..199
  bool operator==(const MouseState&) const = default;
};

constexpr uint16_t MousePixelX(int column) { return static_cast<uint16_t>((column - 1) * 8); }
constexpr uint16_t MousePixelY(int row) { return static_cast<uint16_t>((row - 1) * 8); }

class Mouse {
 public:
  virtual ~Mouse() = default;
  // Resets the driver: hides the pointer, forgets pending presses. Returns
  // whether a mouse is present.
  virtual bool Reset() = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  // Buttons down and the pointer position. A button that was pressed and
  // released again since the last call still reads as down once, so a quick
  // click between two polls is never lost. A button held down reads as down
  // on every call (the caller times its auto-repeat). Never waits.
  virtual MouseState State() = 0;
  // The wheel steps turned since the last call: negative up (away from the
  // operator), positive down. A driver without a wheel has none. Never waits.
  virtual int TakeWheel() { return 0; }
};

// The installed mouse. Before anything is installed this is a ScriptedMouse
// with no mouse present.
Mouse* TheMouse();
// Installs `mouse` (not owned). nullptr restores the default.
void InstallMouse(Mouse* mouse);

// A mouse for tests: each State() takes the next scripted state; with the
// script used up it reports the last position with no button down.
class ScriptedMouse : public Mouse {
 public:
  explicit ScriptedMouse(bool present = true) : present_(present) {}
  bool Reset() override;
  void Show() override { ++shows_; }
  void Hide() override { ++hides_; }
  MouseState State() override;
  int TakeWheel() override;

  // Queues `polls` reads of this state.
  void Push(MouseState state, int polls = 1);
  // A click at a cell: one poll with the button down, then one released.
  void PushClick(int row, int column, uint8_t buttons = MouseLeftButton);
  // Wheel steps for the next TakeWheel (negative up, positive down).
  void PushWheel(int steps) { wheel_ += steps; }
  void SetPresent(bool present) { present_ = present; }
  int Pending() const { return static_cast<int>(states_.size()); }
  int Resets() const { return resets_; }
  int Shows() const { return shows_; }
  int Hides() const { return hides_; }

 private:
  bool present_;
  std::deque<MouseState> states_;
  MouseState last_{0, 0, 0};
  int wheel_ = 0;
  int resets_ = 0;
  int shows_ = 0;
  int hides_ = 0;
};
