#pragma once
// The process's surroundings: its environment variables, its current
// directory and its process number. Tests install their own to set a
// variable or a directory without touching the real process.

#include <string>

class Environment {
 public:
  virtual ~Environment() = default;
  // The value of the variable; "" when it is not set.
  virtual std::string Variable(const std::string& name) = 0;
  // Sets the variable for this process and the programs it starts.
  virtual void SetVariable(const std::string& name, const std::string& value) = 0;
  // The current directory as an absolute path; "" when it cannot be told.
  virtual std::string CurrentDirectory() = 0;
  virtual long ProcessId() = 0;
};

// The environment in use; the real one is never destroyed.
Environment& TheEnvironment();
Environment& RealEnvironment();
