// A tmux server of the test's own for the real-terminal tests: a private
// socket in a fresh directory, no configuration file, one 80x25 UTF-8
// session "t". Only this server is ever ended, never another tmux.
#pragma once

#include <string>

// Runs a command line under sh; its standard output, and its exit status in
// *status (-1 when it did not exit normally).
std::string Shell(const std::string& command, int* status = nullptr);
bool HaveTmux();

class TmuxPane {
 public:
  TmuxPane();   // makes the private directory
  ~TmuxPane();  // ends this server and removes the directory
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  // The private directory, for files the pane's command writes.
  const std::string& Dir() const { return dir_; }
  // Starts the session with the command line in its pane (under sh).
  void Start(const std::string& command);
  // A tmux command on this server; what it printed.
  std::string Tm(const std::string& args);
  void Keys(const std::string& keys);
  std::string Screen(bool escapes = false);
  // One row of the pane from 1, trailing blanks dropped.
  std::string Line(int row);
  // Polls the pane until it shows text (an upper bound, not a timing).
  bool WaitForScreen(const std::string& text);
  // The pane's format variables (display -p), without the line end.
  std::string Display(const std::string& format);

 private:
  std::string dir_, socket_;
};
