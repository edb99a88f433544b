// AddUser of 1000 accounts into a user file of 20000 accounts (21845 slots,
// built by mkbbs with 4000 aliases), against a raw sequential read of the
// same file measured in the same iteration. Variants: one node (no locks),
// two nodes (a lock per change), and all 1000 adds inside one lock that
// carries a record cache. FindUser of 1000 names for comparison.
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

#include "platform/ems.h"
#include "store/block_store.h"
#include "store/config.h"
#include "store/multitasker.h"
#include "store/record_file.h"
#include "store/user.h"

namespace {

using Clock = std::chrono::steady_clock;

// Removes the benchmark's directory when the run ends.
struct BenchRoot {
  std::string path;
  ~BenchRoot() {
    ShutBlockStore();  // the page file goes too
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

// The 20000-account directory, built once per run.
const std::string& Master() {
  static BenchRoot root;
  static std::string dir;
  if (!dir.empty()) return dir;
  char tmpl[] = "/tmp/vt-userbench-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) std::abort();
  root.path = tmpl;
  dir = std::string(tmpl) + "/master";
  std::string cmd = std::string(MKBBS_BIN) + " " + dir + " --users 20000 --free 1829 > /dev/null";
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "could not build %s\n", dir.c_str());
    std::abort();
  }
  DetectMultitasker();
  // The block store starts as the program starts it.
  InitBlockStore();
  return dir;
}

// A fresh copy of the master directory, its node count set.
std::string FreshCopy(int nodes) {
  namespace fs = std::filesystem;
  std::string copy = fs::path(Master()).parent_path() / "work";
  fs::remove_all(copy);
  fs::copy(Master(), copy);
  // The node count (offset 59) decides whether changes take the lock; the
  // data directory (offset 155) must name the copy, not the master.
  int fd = ::open((copy + "/CONFIG.HS2").c_str(), O_RDWR);
  uint8_t n[2] = {static_cast<uint8_t>(nodes), 0};
  std::string data = copy + "/";
  uint8_t len = static_cast<uint8_t>(data.size());
  if (::pwrite(fd, n, 2, 59) != 2 || ::pwrite(fd, &len, 1, 155) != 1 ||
      ::pwrite(fd, data.data(), data.size(), 156) != static_cast<ssize_t>(data.size()))
    std::abort();
  ::close(fd);
  return copy;
}

double RawReadSeconds(const std::string& path) {
  std::vector<char> buf(64 * 1024);
  auto start = Clock::now();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  while (::read(fd, buf.data(), buf.size()) > 0) benchmark::DoNotOptimize(buf.data());
  ::close(fd);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void OpenCopy(const std::string& dir) {
  SetHomeDir(dir + "/");
  if (!LoadConfig(LoadConfigRecord | LoadNodeFile) || !OpenUserFile(true)) {
    std::fprintf(stderr, "could not open %s: %s%s\n", dir.c_str(), LoadProblem().c_str(),
                 UserFileProblem().c_str());
    std::abort();
  }
}

void CloseCopy() {
  CloseUserFile();
  CloseConfigFiles();
  SetHomeDir("");
}

UserRecord Account(int i) {
  UserRecord u;
  std::memset(&u, 0, sizeof u);
  // Spread over the alphabet like real names, so the tree stays as deep as
  // the mkbbs one.
  static const char* const kFirst[] = {"ADAM", "KATE", "ZOE", "MIKE", "BETH", "OTTO", "SUE", "LEO"};
  u.Name.Set(std::string(kFirst[(i * 7) % 8]) + " BENCH" + std::to_string((i * 7919) % 100003));
  u.Calls = i;
  return u;
}

void AddThousand(benchmark::State& state, int nodes, bool oneLock) {
  double addSeconds = 0, rawSeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string dir = FreshCopy(nodes);
    rawSeconds += RawReadSeconds(dir + "/USER.HS2");
    OpenCopy(dir);
    state.ResumeTiming();
    auto start = Clock::now();
    if (oneLock) LockFile(UserFile(), 2000);
    for (int i = 0; i < 1000; ++i) {
      UserRecord u = Account(i);
      int32_t recNo;
      AddUser(u, recNo);
      if (recNo == 0) std::abort();
    }
    if (oneLock) UnlockFile(UserFile());
    addSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    state.PauseTiming();
    CloseCopy();
    state.ResumeTiming();
  }
  state.counters["add_vs_raw_read"] = addSeconds / 1000 / rawSeconds;
  state.counters["add1000_vs_raw_read"] = addSeconds / rawSeconds;
}

void BM_AddUser1000_OneNode(benchmark::State& state) { AddThousand(state, 1, false); }
void BM_AddUser1000_TwoNodes(benchmark::State& state) { AddThousand(state, 2, false); }
void BM_AddUser1000_OneCachedLock(benchmark::State& state) { AddThousand(state, 2, true); }
BENCHMARK(BM_AddUser1000_OneNode)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AddUser1000_TwoNodes)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AddUser1000_OneCachedLock)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FindUser1000(benchmark::State& state) {
  std::string dir = FreshCopy(1);
  double raw = RawReadSeconds(dir + "/USER.HS2");
  OpenCopy(dir);
  // Names that are there: read them from the file in slot order.
  std::vector<std::string> names;
  for (int32_t k = 1; k <= UserSlotCount() && names.size() < 1000; k += 20) {
    UserRecord u;
    ReadUser(u, k);
    if (u.Status == 0) names.push_back(u.Name.Str());
  }
  double seconds = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    for (const std::string& n : names) {
      UserLookup r;
      FindUser(n, FindByName, r);
      if (r.UserRecNo == 0) std::abort();
    }
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
  }
  CloseCopy();
  state.counters["find_vs_raw_read"] =
      seconds / static_cast<double>(state.iterations()) / static_cast<double>(names.size()) / raw;
}
BENCHMARK(BM_FindUser1000)->Unit(benchmark::kMillisecond);

}  // namespace
