#pragma once
// The one report sink. Before the console starts and after it has released
// the screen, a report goes to standard output; in between the console
// installs a sink that writes it on the screen at the cursor as a line of its
// own. A fatal report releases the screen first, so that its text stays
// readable in the terminal after the program has ended.
#include <string>
#include <string_view>

using ReportSink = void (*)(void* ctx, std::string_view line);

// Installs the screen sink; nullptr goes back to standard output.
void SetReportSink(ReportSink sink, void* ctx);
// Where a report goes while no sink is installed: standard output (the
// default) or, for the commands whose standard output is their result (a
// pipe), standard error.
void SetPlainReportsToStandardError(bool on);
// Installs the routine that gives the terminal back (nullptr: none).
void SetScreenRelease(void (*release)(void* ctx), void* ctx);
// Runs the screen-release routine once, if one is installed, and sends later
// reports to standard output. Safe to call more than once.
void ReleaseScreen();

// Writes text as one line (a text holding '\n' becomes several lines; an
// empty text is an empty line). Reports name files and settings, which are
// data: on the screen every other byte shows as its glyph; on standard
// output it goes through TerminalSafeText.
void ReportLine(std::string_view text);

// Releases the screen, writes text as ReportLine does, then Halt(exitCode).
[[noreturn]] void FatalReport(std::string_view text, int exitCode);

// The run-time I/O error of a file outside the shared data files (VANT.CFG,
// CONFIG.HS2, the page file): "I/O error <code> on file <path>", exit code 2.
[[noreturn]] void RunTimeIOError(int dosCode, std::string_view path);

// Text as it may be written to a terminal: a control byte (0-31, 127) shows
// as ^X (ESC as ^[), a byte that is not part of valid UTF-8 or that would
// form a C1 control as \xNN; everything else is kept.
std::string TerminalSafeText(std::string_view text);
