#include "widgets/widget_input.h"

#include "console/output.h"
#include "store/multitasker.h"

namespace {
// What the widgets' input keeps between calls.
struct WidgetInputState {
  MouseEvent lastMouse{1, 1, 0, 0, 1};  // the last click given out
};
WidgetInputState g_widgetInput;
}  // namespace

MouseEvent& LastMouseEvent() { return g_widgetInput.lastMouse; }

MouseEvent FetchEditorClick() {
  // The line editor took the click with TakeMouseEvent; taking it again
  // copies the console's last event, which taking does not erase.
  MouseEvent ev{};
  TakeMouseEvent(ev);
  g_widgetInput.lastMouse = ev;
  return ev;
}

void WidgetIdle() { ReleaseTimeSlice(); }

WidgetEvent WaitWidgetEvent(bool wheel) {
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
      // A wait that ended on a key leaves no click behind: a menu bar must
      // not act again on a click taken earlier inside its page.
      g_widgetInput.lastMouse.Row = 1;
      break;
    }
    if (MousePoll()) {
      TakeMouseEvent(ev.Mouse);
      g_widgetInput.lastMouse = ev.Mouse;
      ev.IsKey = false;
      break;
    }
    if (const int step = wheel ? TakeWheelStep() : 0; step != 0) {
      ev.Command = step < 0 ? EditCommand::ScrollUp : EditCommand::ScrollDown;
      ev.IsKey = true;
      ev.Char = 0;
      ev.Scan = ScanNone;
      g_widgetInput.lastMouse.Row = 1;
      break;
    }
    WidgetIdle();
  }
  MouseHide();
  return ev;
}

void PutHotKeyText(std::string_view text, uint8_t hotKey, bool hotShown) {
  for (char c : text) {
    if (!hotShown && UpperKey(uint8_t(c)) == UpperKey(hotKey)) {
      hotShown = true;
      PushColour(HighlightClass);
      PutGlyph(uint8_t(c));
      PopColour();
    } else {
      PutGlyph(uint8_t(c));
    }
  }
}
