// The vantrelle binary: the real clock and files are the defaults of the
// platform layer; here the real terminal is brought up just before the
// console starts, and the whole program runs.
#include <cstdio>
#include <string>

#include "app/vantrelle.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
  SetScreenStarter(StartTerminal);
  return VantrelleMain(argc, argv);
}
