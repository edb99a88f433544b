// The real terminal: its start and release. The screen and the input have
// files of their own (terminal_screen.cpp, terminal_input.cpp); the pieces
// they share are in terminal_parts.h.
//
// Model: the program writes into an 80x25 grid of cells (RealScreen). Flush
// copies the changed cells into curses' screen and lets curses send the
// difference. Input never goes through curses: the raw bytes of standard
// input are fed to our own KeyParser (key_parser.h), keys go into a queue,
// mouse reports into RealMouse. Both are drained by the idle pump that the
// clock calls around every wait, and by every look for a key.
#include "platform/terminal.h"

#include <fcntl.h>
#include <langinfo.h>

#include "platform/exit_chain.h"
#include "platform/report.h"
#include "platform/signals.h"
#include "platform/terminal_parts.h"

// From <term.h>, which cannot be included here: it defines a macro for every
// terminal capability ("lines", "columns", "bell", ...).
struct term;
extern "C" int setupterm(const char* term, int fd, int* errret);
extern "C" struct term* set_curterm(struct term* terminal);
extern "C" int del_curterm(struct term* terminal);

TerminalState g_terminal;

namespace {

void ReleaseRoutine(void*) { ReleaseTerminal(); }

void AtExitRelease() { ReleaseTerminal(); }

// Appends a terminfo string to the crash reset bytes when it fits.
void AppendCap(std::string& out, const char* name) {
  const char* s = tigetstr(name);
  if (s != nullptr && s != reinterpret_cast<char*>(-1)) out += s;
}

bool CodesetIsUtf8() {
  const char* cs = nl_langinfo(CODESET);
  return cs != nullptr && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0);
}

}  // namespace

std::string TerminalUnusableReason() {
  if (!::isatty(STDIN_FILENO)) return "Vantrelle must be run on a terminal: standard input is not a terminal.";
  if (!::isatty(STDOUT_FILENO)) return "Vantrelle must be run on a terminal: standard output is not a terminal.";
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') return "Vantrelle cannot run on this terminal: TERM is not set.";
  int err = 0;
  if (setupterm(term, STDOUT_FILENO, &err) != OK) {
    if (err == -1) return "Vantrelle cannot run on this terminal: no terminal description database found.";
    return std::string("Vantrelle cannot run on this terminal: TERM=\"") + term + "\" is unknown.";
  }
  const char* cup = tigetstr("cup");
  bool addressable = cup != nullptr && cup != reinterpret_cast<char*>(-1) && *cup != '\0';
  // Only a look: the description is loaded again when the terminal starts.
  del_curterm(set_curterm(nullptr));
  if (!addressable)
    return std::string("Vantrelle cannot run on this terminal: TERM=\"") + term + "\" has no cursor addressing.";
  return "";
}

std::string StartTerminal() {
  if (g_terminal.active) return "";
  std::string reason = TerminalUnusableReason();
  if (!reason.empty()) return reason;

  std::setlocale(LC_ALL, "");
  bool utf8 = CodesetIsUtf8();
  if (!utf8 && std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr) utf8 = CodesetIsUtf8();
  if (!utf8) std::setlocale(LC_CTYPE, "");

  // Ours first: curses leaves a signal alone when it already has a handler.
  InstallSignalHandlers();
  g_terminal.cursesScreen = newterm(nullptr, stdout, stdin);
  if (g_terminal.cursesScreen == nullptr) {
    RemoveSignalHandlers();
    return "Vantrelle cannot run on this terminal: it could not be initialised.";
  }
  set_term(g_terminal.cursesScreen);
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  if (has_colors() && start_color() == OK && COLORS >= 8) g_terminal.colourCount = COLORS >= 16 ? 16 : 8;
  else g_terminal.colourCount = 0;

  const char* acsc = tigetstr("acsc");
  bool hasAcs = acsc != nullptr && acsc != reinterpret_cast<char*>(-1) && *acsc != '\0';
  g_terminal.glyphMode = utf8 ? GlyphMode::Unicode : hasAcs ? GlyphMode::Acs : GlyphMode::Ascii;
  g_terminal.utf8Input = utf8;

  std::string reset = kMouseOff;
  AppendCap(reset, "Se");
  AppendCap(reset, "sgr0");
  AppendCap(reset, "cnorm");
  AppendCap(reset, "rmcup");
  if (reset.size() < sizeof g_terminal.crashReset) {
    std::memcpy(g_terminal.crashReset, reset.data(), reset.size());
    SetCrashReset(g_terminal.crashReset, static_cast<int>(reset.size()));
  }

  static RealScreen* screen = new RealScreen();  // never destroyed
  static RealKeyboard* keyboard = new RealKeyboard();
  static RealMouse* mouse = new RealMouse();
  g_terminal.realScreen = screen;
  g_terminal.realKeyboard = keyboard;
  g_terminal.realMouse = mouse;
  keyboard->parser_ = KeyParser(g_terminal.utf8Input);
  screen->ForgetPairs();
  if (const char* ss = tigetstr("Ss"); ss != nullptr && ss != reinterpret_cast<char*>(-1) && *ss != '\0')
    screen->cursorStyle_ = ss;
  const char* kmous = tigetstr("kmous");
  mouse->present_ = kmous != nullptr && kmous != reinterpret_cast<char*>(-1) && *kmous != '\0';
  screen->RequestRedraw();

  g_terminal.active = true;
  refresh();  // enters the full-screen mode
  if (mouse->present_) WriteAll(kMouseOn, sizeof kMouseOn - 1);
  InstallScreen(screen);
  InstallKeyboard(keyboard);
  InstallMouse(mouse);
  SetIdlePump(STDIN_FILENO, IdlePump, nullptr);
  SetScreenRelease(ReleaseRoutine, nullptr);
  if (!g_terminal.everStarted) {
    g_terminal.everStarted = true;
    AddExitRoutine(ReleaseRoutine, nullptr);
    std::atexit(AtExitRelease);
  }
  screen->Flush();
  return "";
}

void ReleaseTerminal() {
  if (!g_terminal.active) return;
  g_terminal.active = false;
  SetIdlePump(-1, nullptr, nullptr);
  if (!HangUpSeen()) {
    fflush(stdout);
    WriteAll(kMouseOff, sizeof kMouseOff - 1);
    if (const char* se = tigetstr("Se"); se != nullptr && se != reinterpret_cast<char*>(-1)) WriteAll(se, std::strlen(se));
    curs_set(1);
    endwin();  // normal screen, visible cursor, the modes found at start
    fflush(stdout);
    delscreen(g_terminal.cursesScreen);
    g_terminal.cursesScreen = nullptr;
  } else {
    // The terminal is gone: write nothing, only put the modes back. Whatever
    // the program still prints on its way out goes nowhere.
    reset_shell_mode();
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      fflush(stdout);
      fflush(stderr);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      if (null > STDERR_FILENO) ::close(null);
    }
  }
  RemoveSignalHandlers();
}

