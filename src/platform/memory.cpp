// Real memory figures: the system's available memory, capped to a LongInt
// (the sizing rules of the record cache were made for 32-bit figures).
#include <sys/sysinfo.h>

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

class RealMemory : public Memory {
 public:
  int32_t TotalFree() override { return Capped(AvailableBytes()); }
  int32_t LargestBlock() override { return Capped(AvailableBytes()); }
};

Memory* g_installed = nullptr;

}  // namespace

Memory& TheMemory() {
  static Memory* real = new RealMemory;  // never destroyed
  return g_installed != nullptr ? *g_installed : *real;
}

void InstallMemory(Memory* memory) { g_installed = memory; }
