// The exit chain. Routines are kept in a list and popped newest first, so a
// Halt from inside a routine simply carries on popping where the outer Halt
// left off; the outer one never resumes because the process ends.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/exit_chain.h"

namespace {
struct ExitRoutine {
  void (*routine)(void* ctx);
  void* ctx;
};
std::vector<ExitRoutine>& Chain() {
  static auto* chain = new std::vector<ExitRoutine>;  // never destroyed
  return *chain;
}
int g_code = 0;
}  // namespace

void AddExitRoutine(void (*routine)(void* ctx), void* ctx) {
  if (routine != nullptr) Chain().push_back(ExitRoutine{routine, ctx});
}

void Halt(int code) {
  g_code = code;
  std::vector<ExitRoutine>& chain = Chain();
  while (!chain.empty()) {
    ExitRoutine r = chain.back();
    chain.pop_back();  // before the call: a routine runs once, even if it halts
    r.routine(r.ctx);
  }
  std::fflush(nullptr);
  std::_Exit(g_code);
}

void ExitNow(int code) { std::exit(code); }

int HaltCode() { return g_code; }
