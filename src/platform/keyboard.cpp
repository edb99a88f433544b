// The keyboard accessor and the scripted keyboard of the tests.
#include "platform/keyboard.h"

#include "platform/clock.h"

namespace {

struct KeyboardState {
  Keyboard* installed = nullptr;  // nullptr: the default one
};
KeyboardState g_keyboard;

ScriptedKeyboard& DefaultKeyboard() {
  static ScriptedKeyboard* keyboard = new ScriptedKeyboard();  // never destroyed
  return *keyboard;
}

// About two minutes at one look a tick: longer than any honest wait of a
// scenario, short enough that a wait for a key the script lacks ends quickly.
constexpr int kIdleTurnsBeforeAltX = 2000;

}  // namespace

uint8_t AltScanCode(uint8_t ch) {
  // The BIOS scan codes of the letter keys, a..z, in keyboard order.
  static const uint8_t kLetters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                       49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  if (ch >= 'A' && ch <= 'Z') ch = static_cast<uint8_t>(ch - 'A' + 'a');
  if (ch >= 'a' && ch <= 'z') return kLetters[ch - 'a'];
  if (ch >= '1' && ch <= '9') return static_cast<uint8_t>(120 + ch - '1');
  if (ch == '0') return 129;
  return 0;
}

Keyboard* TheKeyboard() { return g_keyboard.installed != nullptr ? g_keyboard.installed : &DefaultKeyboard(); }

void InstallKeyboard(Keyboard* keyboard) { g_keyboard.installed = keyboard; }

void ScriptedKeyboard::PushText(std::string_view text) {
  for (char c : text) PushChar(static_cast<uint8_t>(c));
}

void ScriptedKeyboard::TryRefill() {
  if (keys_.empty() && refill_ != nullptr) refill_(*this, refillCtx_);
}

bool ScriptedKeyboard::KeyAvailable() {
  TryRefill();
  if (!keys_.empty()) {
    idleTurns_ = 0;
    return true;
  }
  uint64_t now = TheClock().MonotonicMs();
  if (now != lastLookMs_) {
    lastLookMs_ = now;
    ++idleTurns_;
  }
  return idleTurns_ >= kIdleTurnsBeforeAltX;
}

KeyPair ScriptedKeyboard::ReadKey() {
  TryRefill();
  idleTurns_ = 0;
  if (keys_.empty()) {
    ++readsPastEnd_;
    return AltXKey;
  }
  KeyPair key = keys_.front();
  keys_.pop_front();
  return key;
}
