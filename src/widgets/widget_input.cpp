#include "widgets/widget_input.h"

#include "store/multitasker.h"

namespace {
MouseEvent lastMouse{1, 1, 0, 0, 1};
}

MouseEvent& LastMouseEvent() { return lastMouse; }

MouseEvent FetchEditorClick() {
  // The line editor took the click with TakeMouseEvent; taking it again
  // copies the console's last event, which taking does not erase.
  MouseEvent ev{};
  TakeMouseEvent(ev);
  lastMouse = ev;
  return ev;
}

void WidgetIdle() { ReleaseTimeSlice(); }

WidgetEvent WaitWidgetEvent() {
  WidgetEvent ev{};
  MouseShow();
  for (;;) {
    if (KeyWaiting()) {
      uint8_t ch = 0;
      uint8_t scan = 0;
      GetKey(ch, scan);
      ev.Command = TranslateKey(ch, scan);
      ev.IsKey = true;
      ev.Char = ch;
      ev.Scan = scan;
      break;
    }
    if (MousePoll()) {
      TakeMouseEvent(ev.Mouse);
      lastMouse = ev.Mouse;
      ev.IsKey = false;
      break;
    }
    WidgetIdle();
  }
  MouseHide();
  return ev;
}

std::string UpperText(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(UpperKey(uint8_t(c)));
  return out;
}

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperKey(uint8_t(a[i])) != UpperKey(uint8_t(b[i]))) return false;
  }
  return true;
}

std::string HexDigits(uint16_t w) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  do {
    out.insert(out.begin(), digits[w & 15]);
    w = uint16_t(w >> 4);
  } while (w != 0);
  return out;
}

uint16_t HexNumber(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  uint16_t value = 0;
  for (char ch : s) {
    uint8_t c = UpperKey(uint8_t(ch));
    int digit = (c >= '0' && c <= '9') ? c - '0' : c - 55;
    value = uint16_t(value * 16 + digit);
  }
  return value;
}
