// Real memory figures: the system's available memory, capped to a LongInt
// (the sizing rules of the record cache were made for 32-bit figures).
#include <sys/sysinfo.h>
#include <time.h>

#include <cstdint>
#include <cstdio>

#include "platform/memory.h"

namespace {

int64_t AvailableBytes() {
  // MemAvailable is what a new allocation can get without swapping.
  if (FILE* f = std::fopen("/proc/meminfo", "re")) {
    char line[128];
    long long kb = -1;
    while (std::fgets(line, sizeof line, f) != nullptr) {
      if (std::sscanf(line, "MemAvailable: %lld kB", &kb) == 1) break;
    }
    std::fclose(f);
    if (kb >= 0) return static_cast<int64_t>(kb) * 1024;
  }
  struct sysinfo si;
  if (sysinfo(&si) == 0) return static_cast<int64_t>(si.freeram) * si.mem_unit;
  return 64 * 1024 * 1024;
}

int32_t Capped(int64_t v) { return v > INT32_MAX ? INT32_MAX : (v < 0 ? 0 : static_cast<int32_t>(v)); }

// The figure is read again at most every quarter second: the record cache
// asks for it on every read-ahead, and reading /proc costs far more than the
// record itself.
struct MemoryState {
  Memory* installed = nullptr;   // by a test; nullptr: the real one
  int64_t availableBytes = 0;    // the last figure read
  int64_t readAtNs = 0;          // when, on the monotonic clock; 0: never
};
MemoryState g_memory;

int64_t RecentAvailableBytes() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  int64_t now = static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  if (g_memory.readAtNs == 0 || now - g_memory.readAtNs > 250000000) {
    g_memory.availableBytes = AvailableBytes();
    g_memory.readAtNs = now == 0 ? 1 : now;
  }
  return g_memory.availableBytes;
}

class RealMemory : public Memory {
 public:
  int32_t TotalFree() override { return Capped(RecentAvailableBytes()); }
  int32_t LargestBlock() override { return Capped(RecentAvailableBytes()); }
};

}  // namespace

Memory& TheMemory() {
  static Memory* real = new RealMemory;  // never destroyed
  return g_memory.installed != nullptr ? *g_memory.installed : *real;
}

void InstallMemory(Memory* memory) { g_memory.installed = memory; }
