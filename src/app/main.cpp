// The vantrelle binary: the real clock and files are the defaults of the
// platform layer; here the real terminal is brought up just before the
// console starts, and the whole program runs.
#include <cstdio>
#include <string>

#include "app/vantrelle.h"
#include "platform/report.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
  // Refuse an unusable terminal before anything is opened or written.
  const std::string reason = TerminalUnusableReason();
  if (!reason.empty()) {
    std::puts("Vantrelle Version 4.5, Jul 1995");
    // The reason may quote TERM, which is the environment's, not ours.
    std::puts(TerminalSafeText(reason).c_str());
    return 1;
  }
  SetScreenStarter(StartTerminal);
  return VantrelleMain(argc, argv);
}
