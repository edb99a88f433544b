// The report sink: standard output, or the console's screen sink while the
// console holds the screen.
#include <cstdio>
#include <string>

#include "platform/exit_chain.h"
#include "platform/report.h"

namespace {
ReportSink g_sink = nullptr;
void* g_sinkCtx = nullptr;
void (*g_release)(void* ctx) = nullptr;
void* g_releaseCtx = nullptr;

void EmitLine(std::string_view line) {
  if (g_sink != nullptr) {
    g_sink(g_sinkCtx, line);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}
}  // namespace

void SetReportSink(ReportSink sink, void* ctx) {
  g_sink = sink;
  g_sinkCtx = ctx;
}

void SetScreenRelease(void (*release)(void* ctx), void* ctx) {
  g_release = release;
  g_releaseCtx = ctx;
}

void ReleaseScreen() {
  void (*release)(void* ctx) = g_release;
  void* ctx = g_releaseCtx;
  // Cleared first: the release routine may itself report or halt.
  g_release = nullptr;
  g_releaseCtx = nullptr;
  g_sink = nullptr;
  g_sinkCtx = nullptr;
  if (release != nullptr) release(ctx);
}

void ReportLine(std::string_view text) {
  size_t start = 0;
  for (;;) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      EmitLine(text.substr(start));
      return;
    }
    EmitLine(text.substr(start, nl - start));
    start = nl + 1;
  }
}

void FatalReport(std::string_view text, int exitCode) {
  ReleaseScreen();
  ReportLine(text);
  Halt(exitCode);
}

void RunTimeIOError(int dosCode, std::string_view path) {
  std::string line = "I/O error " + std::to_string(dosCode) + " on file ";
  line.append(path);
  FatalReport(line, 2);
}
