/*
 * Writes bytes to the standard streams and flushes after each call, keeping the text of the first
 * standard output failure; results on standard error are dropped.
 */
#include "platform/std_streams.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

struct StdStreamsState {
  std::string OutputFailure;
};
StdStreamsState g_stdStreams;

}  // namespace

void WriteStandardOutput(std::string_view bytes) {
  // Cleared so that an error left by an earlier call is not reported as this one's.
  errno = 0;
  const size_t written = std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  const bool flushed = std::fflush(stdout) == 0;
  if ((written != bytes.size() || !flushed) && g_stdStreams.OutputFailure.empty())
    g_stdStreams.OutputFailure = errno != 0 ? std::strerror(errno) : "a write error";
}

const std::string& StandardOutputFailure() { return g_stdStreams.OutputFailure; }

void WriteStandardError(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stderr);
  std::fflush(stderr);
}
