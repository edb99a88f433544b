#include "scenario.h"

#include <gtest/gtest.h>

#include <cstring>

#include "app/view_options.h"

namespace {

TEST(Scenario, Probe) {
  TempBbs bbs;
  ASSERT_FALSE(bbs.Dir.empty());
  ScenarioRun run = RunScenario(bbs.Dir, {"ESC", "t:?", "ENTER", "ESC"});
  std::printf("exit %d stdout [%s]\n", run.ExitCode, run.Stdout.c_str());
  for (const Snap& s : run.Snaps) std::printf("---- %s %d,%d\n%s", s.Why.c_str(), s.CursorRow, s.CursorColumn, s.Text().c_str());
}

}  // namespace
