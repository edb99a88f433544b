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
int64_t RecentAvailableBytes() {
  static int64_t bytes = 0;
  static int64_t readAtNs = 0;
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  int64_t now = static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  if (readAtNs == 0 || now - readAtNs > 250000000) {
    bytes = AvailableBytes();
    readAtNs = now == 0 ? 1 : now;
  }
  return bytes;
}

class RealMemory : public Memory {
 public:
  int32_t TotalFree() override { return Capped(RecentAvailableBytes()); }
  int32_t LargestBlock() override { return Capped(RecentAvailableBytes()); }
};

Memory* g_installed = nullptr;

}  // namespace

Memory& TheMemory() {
  static Memory* real = new RealMemory;  // never destroyed
  return g_installed != nullptr ? *g_installed : *real;
}

void InstallMemory(Memory* memory) { g_installed = memory; }
