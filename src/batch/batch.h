// The batch commands: `vantrelle COMMAND [options]` does one job on the BBS
// files without the screen (from cron, in pipes) and ends with an exit code.
// They use the same store layer, filter, sort orders, views and locks as the
// screens, so they write nothing the screens would not.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Where a command's output goes: standard output and standard error. The
// real one writes the process's streams; tests collect the text.
class BatchOutput {
 public:
  virtual ~BatchOutput() = default;
  virtual void Out(std::string_view text) = 0;
  virtual void Err(std::string_view text) = 0;
};
BatchOutput& StandardStreams();

// Exit codes of the commands.
constexpr int BatchOk = 0;
constexpr int BatchProblems = 1;   // check found faults; import refused lines
constexpr int BatchFailed = 2;     // usage error, files unreadable, lock refused

// True when the arguments ask for a command, --help or --version (or name
// something that is neither a command nor a switch of the screens: that is an
// error of the command line, not a reason to take over the terminal). The
// screens' own switches begin with "/" or a single "-".
bool IsBatchInvocation(int argc, const char* const* argv);

// Runs the command in args (the arguments after the program name) and
// returns its exit code. Starts the storage units itself; the files it opened
// are closed again before it returns.
int RunBatch(const std::vector<std::string>& args, BatchOutput& io);
