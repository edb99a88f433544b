#pragma once
// The process's standard output and standard error, for the commands that
// run without the screen (from cron, in pipes). Bytes are written as given.
#include <string_view>

void WriteStandardOutput(std::string_view bytes);
void WriteStandardError(std::string_view bytes);
