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
struct ExitChainState {
  std::vector<ExitRoutine> chain;  // newest last
  int code = 0;                    // of the Halt under way
};
// Never destroyed: a routine may be added or run while the process ends.
ExitChainState& g_exitChain = *new ExitChainState;
}  // namespace

void AddExitRoutine(void (*routine)(void* ctx), void* ctx) {
  if (routine != nullptr) g_exitChain.chain.push_back(ExitRoutine{routine, ctx});
}

void Halt(int code) {
  g_exitChain.code = code;
  std::vector<ExitRoutine>& chain = g_exitChain.chain;
  while (!chain.empty()) {
    ExitRoutine r = chain.back();
    chain.pop_back();  // before the call: a routine runs once, even if it halts
    r.routine(r.ctx);
  }
  std::fflush(nullptr);
  std::_Exit(g_exitChain.code);
}

void ExitNow(int code) { std::exit(code); }

int HaltCode() { return g_exitChain.code; }
