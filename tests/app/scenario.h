// Whole-program scenarios: an mkbbs directory, a key script, and the screens
// the program showed each time it waited for a key. The program runs in its
// own process (the app_scenario driver) on the fake screen, keyboard, clock
// and memory, so every run starts from a fresh program state.
#pragma once

#include <string>
#include <vector>

struct Snap {
  std::string Why;  // "wait" or "end"
  int CursorRow = 0;
  int CursorColumn = 0;
  int Bells = 0;  // bells rung so far
  std::vector<std::string> Rows;   // rows 1..25 (index 0 = row 1), trimmed
  std::vector<std::string> Attrs;  // hex attribute pairs per row
  const std::string& Row(int r) const { return Rows[size_t(r - 1)]; }
  std::string Text() const;
};

struct ScenarioRun {
  int ExitCode = -1;
  std::vector<Snap> Snaps;
  std::string Stdout;
  std::vector<int> CommandResults;  // exit statuses of the "!" steps
  const Snap& Last() const { return Snaps.back(); }
  // The first snapshot at or after `from` whose screen contains text; -1.
  int Find(const std::string& text, int from = 0) const;
};

struct TempBbs {
  std::string Dir;
  // Builds a BBS with mkbbs (extra arguments such as "--users 30").
  explicit TempBbs(const std::string& mkbbsArgs = "--users 30 --nodes 2");
  ~TempBbs();
  std::string Path(const std::string& name) const { return Dir + "/" + name; }
  std::string Read(const std::string& name) const;
  void Write(const std::string& name, const std::string& bytes) const;
  bool Exists(const std::string& name) const;
};

// Runs the program in dir with these steps (one string of tokens per wait,
// see tests/drivers/app_scenario.cpp) and program arguments. env holds
// NAME=VALUE settings for the run.
ScenarioRun RunScenario(const std::string& dir, const std::vector<std::string>& steps,
                        const std::vector<std::string>& args = {}, const std::vector<std::string>& env = {});
