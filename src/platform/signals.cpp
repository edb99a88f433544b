// Signals while the terminal is in use (see signals.h).
//
// The handlers only set flags, except for the crash and stop handlers, which
// must give the terminal back before the process dies or stops: they use
// nothing but write(2) and tcsetattr(3), both safe in a handler.
#include "platform/signals.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {



constexpr int kQuitSignals[] = {SIGHUP, SIGTERM, SIGINT, SIGQUIT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr int kAll[] = {SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGWINCH, SIGTSTP, SIGCONT,
                        SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
// The flags are set by the handlers and taken at the next wait for input.
struct SignalsState {
  volatile sig_atomic_t quitFlag = 0;
  volatile sig_atomic_t hangUpFlag = 0;
  volatile sig_atomic_t redrawFlag = 0;
  volatile sig_atomic_t resumeFlag = 0;
  const char* volatile crashBytes = nullptr;  // what a crash writes to reset the terminal
  volatile int crashLength = 0;
  struct termios savedModes;
  bool haveSavedModes = false;
  bool installed = false;
  struct sigaction previous[sizeof kAll / sizeof kAll[0]];
};
SignalsState g_signals;

void GiveTerminalBack() {
  int saved = errno;
  if (g_signals.hangUpFlag == 0 && g_signals.crashBytes != nullptr && g_signals.crashLength > 0) {
    const char* p = g_signals.crashBytes;
    int left = g_signals.crashLength;
    while (left > 0) {
      ssize_t n = ::write(STDOUT_FILENO, p, static_cast<size_t>(left));
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        break;
      }
      p += n;
      left -= static_cast<int>(n);
    }
  }
  if (g_signals.haveSavedModes) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &g_signals.savedModes);
  errno = saved;
}

// A hung-up terminal reports POLLHUP on every descriptor of it; the kernel
// marks it so before it sends the SIGHUP. poll(2) is safe in a handler.
bool TerminalGone() {
  struct pollfd fds[2] = {{STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}};
  if (::poll(fds, 2, 0) <= 0) return false;
  for (const struct pollfd& f : fds)
    if (f.revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
  return false;
}

void OnQuit(int sig) {
  int saved = errno;
  g_signals.quitFlag = 1;
  // A SIGHUP sent with kill while the terminal is still there is a request
  // to end like SIGTERM: the terminal is given back. Only a terminal that is
  // really gone is written to no more.
  if (sig == SIGHUP && TerminalGone()) g_signals.hangUpFlag = 1;
  errno = saved;
}

void OnWinch(int) { g_signals.redrawFlag = 1; }

void OnCont(int) {
  g_signals.resumeFlag = 1;
  g_signals.redrawFlag = 1;
}

void OnStop(int) {
  GiveTerminalBack();
  // Stop for real with the default action; execution goes on here after
  // SIGCONT, and the next flush takes the terminal back.
  struct sigaction dfl {};
  struct sigaction mine {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(SIGTSTP, &dfl, &mine);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  ::raise(SIGTSTP);
  ::sigaction(SIGTSTP, &mine, nullptr);
  g_signals.resumeFlag = 1;
  g_signals.redrawFlag = 1;
}

void OnCrash(int sig) {
  GiveTerminalBack();
  // SA_RESETHAND made the action the default again: die of the same signal.
  ::raise(sig);
}

void Set(int sig, void (*handler)(int), int flags) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  for (size_t i = 0; i < sizeof kAll / sizeof kAll[0]; ++i)
    if (kAll[i] == sig) ::sigaction(sig, &sa, &g_signals.previous[i]);
}

}  // namespace

void InstallSignalHandlers() {
  if (g_signals.installed) return;
  g_signals.installed = true;
  g_signals.haveSavedModes = ::tcgetattr(STDIN_FILENO, &g_signals.savedModes) == 0;
  for (int sig : kQuitSignals) Set(sig, OnQuit, SA_RESTART);
  Set(SIGWINCH, OnWinch, SA_RESTART);
  Set(SIGCONT, OnCont, SA_RESTART);
  Set(SIGTSTP, OnStop, SA_RESTART);
  for (int sig : kCrashSignals) Set(sig, OnCrash, SA_RESETHAND | SA_NODEFER);
}

void SetCrashReset(const char* bytes, int length) {
  g_signals.crashLength = 0;
  g_signals.crashBytes = bytes;
  g_signals.crashLength = length;
}

void RemoveSignalHandlers() {
  if (!g_signals.installed) return;
  g_signals.installed = false;
  for (size_t i = 0; i < sizeof kAll / sizeof kAll[0]; ++i) ::sigaction(kAll[i], &g_signals.previous[i], nullptr);
  g_signals.crashLength = 0;
}

bool QuitPending() { return g_signals.quitFlag != 0; }

bool TakeQuit() {
  if (g_signals.quitFlag == 0) return false;
  g_signals.quitFlag = 0;
  return true;
}

bool HangUpSeen() { return g_signals.hangUpFlag != 0; }

void NoteHangUp() {
  g_signals.hangUpFlag = 1;
  g_signals.quitFlag = 1;
}

bool TakeRedrawRequest() {
  if (g_signals.redrawFlag == 0) return false;
  g_signals.redrawFlag = 0;
  return true;
}

bool TakeResume() {
  if (g_signals.resumeFlag == 0) return false;
  g_signals.resumeFlag = 0;
  return true;
}
