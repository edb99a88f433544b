#pragma once
// The process's standard output and standard error, for the commands that
// run without the screen (from cron, in pipes). Bytes are written as given.
#include <string>
#include <string_view>

void WriteStandardOutput(std::string_view bytes);
void WriteStandardError(std::string_view bytes);
// The system's words for the first write to standard output that failed
// (a full disk, an I/O error), or "" when every write went through.
const std::string& StandardOutputFailure();
