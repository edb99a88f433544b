// The exit chain and the report sink, in child processes (death tests). The
// child sends its standard output to stderr so that the output can be matched.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/exit_chain.h"
#include "platform/report.h"

namespace {

// Only reads ctx; the tests' const_cast is there just to fit a literal into the void* parameter.
void Say(void* ctx) { std::printf("%s\n", static_cast<const char*>(ctx)); }
void HaltWithFive(void*) {
  std::printf("halting\n");
  Halt(5);
}
void SayCode(void*) { std::printf("code %d\n", HaltCode()); }
void ReleaseTheScreen(void*) { std::printf("screen released\n"); }
// A string_view need not end in a zero byte, so the length is passed to printf.
void ScreenSink(void*, std::string_view line) { std::printf("on screen: %.*s\n", int(line.size()), line.data()); }

// Death tests match the child's stderr, so descriptor 1 is pointed there. Flushing first sends
// anything already buffered to the old output and keeps it out of the match.
void ToStderr() {
  std::fflush(stdout);
  ::dup2(2, 1);
}

// SayCode was added last and so runs first; it already sees the 3 given to Halt.
TEST(ExitChainDeathTest, RoutinesRunNewestFirst) {
  EXPECT_EXIT(
      {
        ToStderr();
        AddExitRoutine(Say, const_cast<char*>("first added"));
        AddExitRoutine(Say, const_cast<char*>("second added"));
        AddExitRoutine(SayCode, nullptr);
        Halt(3);
      },
      ::testing::ExitedWithCode(3), "code 3\nsecond added\nfirst added\n");
}

// The nested Halt replaces the code and carries on with the routines still to run. Neither
// "newest" nor HaltWithFive runs twice, and both SayCode and the process exit see 5.
TEST(ExitChainDeathTest, HaltInsideARoutineGoesOnWithTheRest) {
  EXPECT_EXIT(
      {
        ToStderr();
        AddExitRoutine(Say, const_cast<char*>("oldest"));
        AddExitRoutine(SayCode, nullptr);
        AddExitRoutine(HaltWithFive, nullptr);
        AddExitRoutine(Say, const_cast<char*>("newest"));
        Halt(0);
      },
      ::testing::ExitedWithCode(5), "newest\nhalting\ncode 5\noldest\n");
}

// The first line goes through the sink. FatalReport then releases the screen, and its own lines
// arrive without the "on screen:" prefix, before the exit routines run.
TEST(ReportDeathTest, FatalReportReleasesTheScreenFirst) {
  EXPECT_EXIT(
      {
        ToStderr();
        AddExitRoutine(Say, const_cast<char*>("exit routine"));
        SetReportSink(ScreenSink, nullptr);
        SetScreenRelease(ReleaseTheScreen, nullptr);
        ReportLine("while the console runs");
        FatalReport("READ Error 100 on file X\nsecond line", 2);
      },
      ::testing::ExitedWithCode(2),
      "on screen: while the console runs\nscreen released\nREAD Error 100 on file X\nsecond line\n"
      "exit routine\n");
}

TEST(ReportDeathTest, RunTimeIOErrorNamesTheFile) {
  EXPECT_EXIT(
      {
        ToStderr();
        RunTimeIOError(101, "/bbs/VANT.CFG");
      },
      ::testing::ExitedWithCode(2), "I/O error 101 on file /bbs/VANT.CFG\n");
}

struct Lines {
  std::string text;
};
// The bar after each line makes empty lines visible in the result.
void Collect(void* ctx, std::string_view line) {
  static_cast<Lines*>(ctx)->text.append(line).append("|");
}

// A newline splits the text: "one\ntwo" gives two lines, "" gives one empty line, and "three\n"
// gives "three" and an empty line.
TEST(Report, LinesGoToTheSinkOneByOne) {
  Lines got;
  SetReportSink(Collect, &got);
  ReportLine("one\ntwo");
  ReportLine("");
  ReportLine("three\n");
  // The sink points at the local variable got, so it must be removed before the test returns.
  SetReportSink(nullptr, nullptr);
  EXPECT_EQ(got.text, "one|two||three||");
}

}  // namespace
