// The vantrelle binary: the real clock and files are the defaults of the
// platform layer. A command on the command line runs without the screen;
// otherwise the real terminal is brought up just before the console starts,
// and the whole program runs.
#include <cstdio>
#include <string>
#include <vector>

#include "app/vantrelle.h"
#include "batch/batch.h"
#include "platform/exit_chain.h"
#include "platform/report.h"
#include "platform/std_streams.h"
#include "platform/terminal.h"
#include "platform/version.h"

int main(int argc, char** argv) {
  if (IsBatchInvocation(argc, argv)) {
    // Standard output carries the command's result (often into a pipe);
    // every report of the store goes to standard error.
    SetPlainReportsToStandardError(true);
    const std::vector<std::string> args(argv + 1, argv + argc);
    int code = RunBatch(args, StandardStreams());
    // A result cut short on its way out (a full disk under a redirection)
    // must not pass for a whole one: an export taken as a backup, say.
    if (!StandardOutputFailure().empty()) {
      WriteStandardError("vantrelle: standard output could not be written (" + StandardOutputFailure() +
                         ");\nthe result is incomplete\n");
      code = BatchFailed;
    }
    Halt(code);
  }
  // Refuse an unusable terminal before anything is opened or written.
  const std::string reason = TerminalUnusableReason();
  if (!reason.empty()) {
    std::puts(BannerText().c_str());
    // The reason may quote TERM, which is the environment's, not ours.
    std::puts(TerminalSafeText(reason).c_str());
    return 1;
  }
  SetScreenStarter(StartTerminal);
  return VantrelleMain(argc, argv);
}
