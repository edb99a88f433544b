// The report sink: standard output, or the console's screen sink while the
// console holds the screen.
#include <cstdio>
#include <string>

#include "platform/exit_chain.h"
#include "platform/report.h"

namespace {
struct ReportState {
  ReportSink sink = nullptr;                // nullptr: standard output
  void* sinkCtx = nullptr;
  void (*release)(void* ctx) = nullptr;     // gives the screen back before a fatal report
  void* releaseCtx = nullptr;
  bool toStderr = false;                    // plain reports go to standard error
};
ReportState g_report;

// The length of the valid UTF-8 sequence at text[i] that is no C1 control,
// or 0.
size_t Utf8Length(std::string_view text, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = b(i);
  size_t n = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
  // A sequence cut short by the end of the text counts as invalid, which also keeps the reads
  // below inside the view.
  if (n == 0 || i + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((b(i + k) & 0xC0) != 0x80) return 0;
  // C2 9B, for example, is U+009B, which a terminal may take as the start of a control sequence
  // just like Esc [.
  if (lead == 0xC2 && b(i + 1) < 0xA0) return 0;  // U+0080..U+009F
  if (lead == 0xE0 && b(i + 1) < 0xA0) return 0;  // overlong
  if (lead == 0xED && b(i + 1) >= 0xA0) return 0;  // surrogates
  if (lead == 0xF0 && b(i + 1) < 0x90) return 0;  // overlong
  if (lead == 0xF4 && b(i + 1) >= 0x90) return 0;  // past U+10FFFF
  return n;
}

void EmitLine(std::string_view line) {
  if (g_report.sink != nullptr) {
    g_report.sink(g_report.sinkCtx, line);
    return;
  }
  const std::string shown = TerminalSafeText(line);
  FILE* stream = g_report.toStderr ? stderr : stdout;
  std::fwrite(shown.data(), 1, shown.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}
}  // namespace

std::string TerminalSafeText(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      out += '^';
      // Adding 0x40 turns 0x1B into 0x5B, shown as ^[. For 0x7F the sum would leave ASCII, hence
      // the separate '?'.
      out += static_cast<char>(c == 0x7F ? '?' : c + 0x40);
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else if (size_t n = Utf8Length(text, i); n > 0) {
      out.append(text.substr(i, n));
      i += n;
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
      // Only the one bad byte is consumed, so the scan picks up again at the next: E2 41 gives
      // \xE2 and then A.
      ++i;
    }
  }
  return out;
}

void SetReportSink(ReportSink sink, void* ctx) {
  g_report.sink = sink;
  g_report.sinkCtx = ctx;
}

void SetPlainReportsToStandardError(bool on) { g_report.toStderr = on; }

void SetScreenRelease(void (*release)(void* ctx), void* ctx) {
  g_report.release = release;
  g_report.releaseCtx = ctx;
}

void ReleaseScreen() {
  void (*release)(void* ctx) = g_report.release;
  void* ctx = g_report.releaseCtx;
  // Cleared first: the release routine may itself report or halt.
  g_report.release = nullptr;
  g_report.releaseCtx = nullptr;
  g_report.sink = nullptr;
  g_report.sinkCtx = nullptr;
  if (release != nullptr) release(ctx);
}

void ReportLine(std::string_view text) {
  size_t start = 0;
  for (;;) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      // The rest after the last newline is written even when empty: "a\n" gives the line "a" and
      // an empty line.
      EmitLine(text.substr(start));
      return;
    }
    EmitLine(text.substr(start, nl - start));
    start = nl + 1;
  }
}

void FatalReport(std::string_view text, int exitCode) {
  // This must come before the report, because it removes the sink; otherwise the text would go to
  // the screen being given up.
  ReleaseScreen();
  ReportLine(text);
  Halt(exitCode);
}

void RunTimeIOError(int dosCode, std::string_view path) {
  std::string line = "I/O error " + std::to_string(dosCode) + " on file ";
  line.append(path);
  FatalReport(line, 2);
}
