/*
 * Drives a private tmux server by running tmux command lines through Shell. Start opens the
 * session, and after that Tm carries the other commands to the same socket. Line and WaitForScreen
 * work on fresh captures from Screen, so each call sees the pane as it is then.
 */
#include "tmux_pane.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

std::string Shell(const std::string& command, int* status) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int rc = ::pclose(p);
  if (status != nullptr) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

bool HaveTmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

TmuxPane::TmuxPane() {
  char tmpl[] = "/tmp/vt-tmux-XXXXXX";
  if (::mkdtemp(tmpl) != nullptr) dir_ = tmpl;
  socket_ = dir_ + "/sock";
}

TmuxPane::~TmuxPane() {
  // The server goes first, while its socket still exists to reach it.
  Tm("kill-server 2>/dev/null");
  if (!dir_.empty()) Shell("rm -rf '" + dir_ + "'");
}

void TmuxPane::Start(const std::string& command) {
  Shell("tmux -u -S " + socket_ + " -f /dev/null new-session -d -x 80 -y 25 -s t \"" + command + "\"");
}

std::string TmuxPane::Tm(const std::string& args) { return Shell("tmux -S " + socket_ + " " + args); }

void TmuxPane::Keys(const std::string& keys) { Tm("send-keys -t t " + keys); }

std::string TmuxPane::Screen(bool escapes) {
  return Tm(std::string("capture-pane -p ") + (escapes ? "-e " : "") + "-t t");
}

std::string TmuxPane::Line(int row) {
  std::string s = Screen();
  size_t at = 0;
  // Row 3 starts after the second newline; a row past the captured text gives "".
  for (int r = 1; r < row && at != std::string::npos; ++r) {
    at = s.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  if (at == std::string::npos) return "";
  std::string line = s.substr(at, s.find('\n', at) - at);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

bool TmuxPane::WaitForScreen(const std::string& text) {
  // 500 tries with 20 ms pauses give the text at least 10 seconds to appear.
  for (int i = 0; i < 500; ++i) {
    if (Screen().find(text) != std::string::npos) return true;
    ::usleep(20000);
  }
  return false;
}

std::string TmuxPane::Display(const std::string& format) {
  std::string s = Tm("display -p -t t '" + format + "'");
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}
