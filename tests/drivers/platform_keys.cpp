// A small program for the real-terminal tests: starts the real terminal,
// draws a box, the sixteen colours and some code-page 437 glyphs, then echoes
// every decoded key and mouse click to the screen and, one per line, to the
// log file named by argv[1]. Alt-X (or a terminating signal) ends it; the
// key '!' makes it crash (abort) and '?' ends it with a fatal report, to show
// the terminal is reset on those ways out too.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/report.h"
#include "platform/screen.h"
#include "platform/terminal.h"

namespace {

FILE* logFile = nullptr;

void Log(const std::string& line) {
  if (logFile == nullptr) return;
  std::fprintf(logFile, "%s\n", line.c_str());
  std::fflush(logFile);
}

void Text(int row, int col, const std::string& s, uint8_t attr) {
  for (size_t i = 0; i < s.size(); ++i) TheScreen()->Put(row, col + static_cast<int>(i), static_cast<uint8_t>(s[i]), attr);
}

void DrawBox(int top, int left, int bottom, int right, uint8_t attr) {
  Screen* s = TheScreen();
  s->Fill(top, left, bottom, right, ' ', attr);
  for (int c = left + 1; c < right; ++c) {
    s->Put(top, c, 0xCD, attr);
    s->Put(bottom, c, 0xCD, attr);
  }
  for (int r = top + 1; r < bottom; ++r) {
    s->Put(r, left, 0xBA, attr);
    s->Put(r, right, 0xBA, attr);
  }
  s->Put(top, left, 0xC9, attr);
  s->Put(top, right, 0xBB, attr);
  s->Put(bottom, left, 0xC8, attr);
  s->Put(bottom, right, 0xBC, attr);
}

void DrawScreen() {
  Screen* s = TheScreen();
  s->Fill(1, 1, GridRows, GridColumns, ' ', 0x07);
  DrawBox(2, 10, 6, 70, 0x1F);
  Text(3, 25, "Terminal check: keys and mouse", 0x1E);
  Text(4, 14, "Press keys or click; Alt-X ends.", 0x1F);
  for (int c = 11; c < 70; ++c) s->Put(5, c, 0xC4, 0x1B);
  for (int fg = 0; fg < 16; ++fg) Text(8, 5 + fg * 4, " " + std::to_string(fg) + " ", static_cast<uint8_t>(fg));
  for (int bg = 0; bg < 8; ++bg) Text(9, 5 + bg * 8, "  bg" + std::to_string(bg) + "  ", static_cast<uint8_t>(bg << 4 | 0x0F));
  const uint8_t glyphs[] = {0xDA, 0xC4, 0xC2, 0xBF, 0xB3, 0xC3, 0xC5, 0xB4, 0xC0, 0xC1, 0xD9, ' ', 0xB0, 0xB1, 0xB2,
                            0xDB, 0xDC, 0xDF, ' ', 0x18, 0x19, 0x1A, 0x1B, ' ', 0xFE, 0x10, 0x11, 0x07, ' ', 0x82, 0x9C, 0xE1};
  for (size_t i = 0; i < sizeof glyphs; ++i) s->Put(11, 5 + static_cast<int>(i), glyphs[i], 0x0A);
  Text(25, 1, "row 25", 0x70);
  s->SetCursor(20, 5);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) logFile = std::fopen(argv[1], "w");
  std::string problem = StartTerminal();
  if (!problem.empty()) {
    std::printf("%s\n", problem.c_str());
    return 1;
  }
  DrawScreen();
  TheMouse()->Reset();
  Log("ready " + std::to_string(::getpid()));
  uint8_t lastButtons = 0;
  for (;;) {
    MouseState m = TheMouse()->State();
    if (m.Buttons != 0 && m.Buttons != lastButtons) {
      std::string line = "click " + std::to_string(m.Buttons) + " " + std::to_string(m.X / 8 + 1) + "," +
                         std::to_string(m.Y / 8 + 1) + " x=" + std::to_string(m.X) + " y=" + std::to_string(m.Y);
      Log(line);
      Text(21, 5, line + "        ", 0x0E);
    }
    if (m.Buttons == 0 && lastButtons != 0) Log("release");
    lastButtons = m.Buttons;
    if (!TheKeyboard()->KeyAvailable()) {
      TheClock().ReleaseTimeSlice();
      continue;
    }
    KeyPair k = TheKeyboard()->ReadKey();
    if (k == AltXKey) {
      Log("altx");
      ReleaseTerminal();
      std::printf("platform_keys ended\n");
      return 0;
    }
    if (k.Char == '!') std::abort();
    if (k.Char == '?') FatalReport("platform_keys fatal report", 2);
    std::string line = "key " + std::to_string(k.Char) + " " + std::to_string(k.Scan);
    Log(line);
    Text(20, 5, line + "        ", 0x0F);
    TheScreen()->SetCursor(20, 5 + static_cast<int>(line.size()));
  }
}
