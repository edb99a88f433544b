// FindUser on a user file of 21845 accounts whose names were added in sorted
// order, before and after repair. Sorted additions into the unbalanced name
// tree make one chain (every account is the right child of the one before),
// so the file is written here in exactly that shape instead of by 21845
// AddUser calls, each of which would walk the whole chain. Records visited
// per look-up are counted as the reads FindUser makes (one more for the tree
// header); the time ratio is measured in the same run.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "store/block_store.h"
#include "store/check.h"
#include "store/config.h"
#include "store/multitasker.h"
#include "store/record_file.h"
#include "store/user.h"
#include "support/fault_files.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kAccounts = 21845;
constexpr int kLookups = 512;

struct BenchRoot {
  std::string path;
  ~BenchRoot() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

std::string NameOf(int32_t k) {
  char b[32];
  std::snprintf(b, sizeof b, "USER %05d", k);
  return b;
}

void Put32(std::vector<uint8_t>& b, size_t at, int32_t v) { std::memcpy(b.data() + at, &v, 4); }

// An mkbbs directory with no accounts, whose USER.HS2 is then replaced by
// the chain of kAccounts accounts in name order.
std::string BuildChain(const std::string& dir) {
  const std::string cmd = std::string(MKBBS_BIN) + " " + dir + " --users 0 > /dev/null";
  if (std::system(cmd.c_str()) != 0) std::abort();
  const std::string path = dir + "/USER.HS2";
  std::vector<uint8_t> file(140 + size_t(kAccounts) * 256, 0);
  int fd = ::open(path.c_str(), O_RDWR);
  if (fd < 0 || ::pread(fd, file.data(), 140, 0) != 140) std::abort();
  Put32(file, 8, 0);          // no free records
  Put32(file, 12, 1);         // root: the first name
  Put32(file, 20, kAccounts);  // count
  for (int32_t k = 1; k <= kAccounts; ++k) {
    UserRecord u;
    std::memset(&u, 0, sizeof u);
    u.Name.Set(NameOf(k));
    u.NameChecksum = ComputeNameChecksum(u.Name.View());
    u.RightLink = k < kAccounts ? k + 1 : 0;
    std::memcpy(file.data() + 140 + size_t(k - 1) * 256, &u, 256);
  }
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, file.data(), file.size(), 0) != ssize_t(file.size())) std::abort();
  ::close(fd);
  return dir;
}

void Open(const std::string& dir) {
  SetHomeDir(dir + "/");
  if (!LoadConfig(LoadConfigRecord | LoadWithoutUpgrade) || !OpenUserFile(true)) std::abort();
}

void Close() {
  CloseUserFile();
  CloseConfigFiles();
}

struct Lookups {
  double Seconds = 0;
  double VisitsPerLookup = 0;
};

// kLookups names spread over the whole range, each looked up once.
Lookups TimeLookups(const std::string& dir) {
  Open(dir);
  FaultFiles counting(RealFiles());
  InstallFiles(&counting);
  const auto start = Clock::now();
  for (int i = 0; i < kLookups; ++i) {
    UserLookup l;
    FindUser(NameOf(1 + int32_t(int64_t(i) * (kAccounts - 1) / (kLookups - 1))), FindByName, l);
    if (l.UserRecNo == 0) std::abort();
  }
  Lookups r;
  r.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
  r.VisitsPerLookup = double(counting.Calls(FaultFiles::kRead) - kLookups) / kLookups;
  InstallFiles(nullptr);
  Close();
  return r;
}

void BM_FindUserBeforeAndAfterRepair(benchmark::State& state) {
  static BenchRoot root;
  static std::string chain, repaired;
  static double repairSeconds = 0;
  if (chain.empty()) {
    char tmpl[] = "/tmp/vt-repairbench-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) std::abort();
    root.path = tmpl;
    DetectMultitasker();
    InitBlockStore();
    InitRecordFileUnit();
    chain = BuildChain(root.path + "/chain");
    repaired = root.path + "/repaired";
    std::filesystem::copy(chain, repaired);
    // The copy's configuration must name the copy as its data directory.
    int fd = ::open((repaired + "/CONFIG.HS2").c_str(), O_RDWR);
    const std::string data = repaired + "/";
    const uint8_t len = uint8_t(data.size());
    if (::pwrite(fd, &len, 1, 155) != 1 || ::pwrite(fd, data.data(), data.size(), 156) != ssize_t(data.size()))
      std::abort();
    ::close(fd);
    Open(repaired);
    const auto start = Clock::now();
    if (!RepairTreeFiles("bench").Done) std::abort();
    repairSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    Close();
  }
  Lookups before, after;
  for (auto _ : state) {
    before = TimeLookups(chain);
    after = TimeLookups(repaired);
    state.SetIterationTime(before.Seconds + after.Seconds);
  }
  state.counters["visits_before"] = before.VisitsPerLookup;
  state.counters["visits_after"] = after.VisitsPerLookup;
  state.counters["time_ratio"] = before.Seconds / after.Seconds;
  state.counters["repair_ms"] = repairSeconds * 1000;
}
BENCHMARK(BM_FindUserBeforeAndAfterRepair)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
