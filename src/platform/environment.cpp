// The real environment over getenv, getcwd and getpid.
#include "platform/environment.h"

#include <unistd.h>

#include <cstdlib>

namespace {

// Answers each query directly from the process and keeps no copy, so a variable set here is seen
// by the next lookup. One shared object serves every caller.
class PosixEnvironment : public Environment {
 public:
  std::string Variable(const std::string& name) override {
    const char* value = std::getenv(name.c_str());
    return value != nullptr ? std::string(value) : std::string();
  }

  void SetVariable(const std::string& name, const std::string& value) override {
    ::setenv(name.c_str(), value.c_str(), 1);
  }

  std::string CurrentDirectory() override {
    char cwd[4096];
    // A path that does not fit in 4096 bytes with its closing NUL makes getcwd fail, which the
    // caller sees as "".
    return ::getcwd(cwd, sizeof cwd) != nullptr ? std::string(cwd) : std::string();
  }

  long ProcessId() override { return static_cast<long>(::getpid()); }
};

}  // namespace

Environment& RealEnvironment() {
  static Environment* real = new PosixEnvironment;  // never destroyed
  return *real;
}

Environment& TheEnvironment() { return RealEnvironment(); }
