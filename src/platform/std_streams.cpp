/*
 * Writes bytes by length, zero bytes included, and flushes stdio's buffer after each call.
 */
#include "platform/std_streams.h"

#include <cstdio>

void WriteStandardOutput(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

void WriteStandardError(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stderr);
  std::fflush(stderr);
}
