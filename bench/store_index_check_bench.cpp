// The start-up index check (CheckIndexes: both files' records in use, the
// bounded walk of both trees) on a BBS of 20000 accounts in 21845 slots with
// 4000 aliases, against a raw sequential read of the same two files measured
// in the same iteration.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "store/alias.h"
#include "store/block_store.h"
#include "store/config.h"
#include "store/multitasker.h"
#include "store/record_file.h"
#include "store/user.h"

namespace {

using Clock = std::chrono::steady_clock;

// Held as a static by Bbs(), so the directory goes at normal program exit. The path stays empty
// until mkdtemp succeeds, and then nothing is removed; the error code keeps a failed removal from
// throwing out of the destructor.
struct BenchRoot {
  std::string path;
  ~BenchRoot() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

// Builds the BBS on the first call and returns the same directory afterwards. A failed mkbbs
// aborts, so a half-built directory is never returned even though dir is set before the command
// runs.
const std::string& Bbs() {
  static BenchRoot root;
  static std::string dir;
  if (!dir.empty()) return dir;
  char tmpl[] = "/tmp/vt-indexbench-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) std::abort();
  root.path = tmpl;
  dir = root.path + "/bbs";
  const std::string cmd = std::string(MKBBS_BIN) + " " + dir + " --users 20000 --aliases 4000 --free 1829 > /dev/null";
  if (std::system(cmd.c_str()) != 0) std::abort();
  DetectMultitasker();
  InitBlockStore();
  InitRecordFileUnit();
  return dir;
}

double RawRead(const std::string& dir) {
  const auto start = Clock::now();
  std::vector<char> buf(65536);
  for (const char* name : {"/USER.HS2", "/ALIAS.HS2"}) {
    const int fd = ::open((dir + name).c_str(), O_RDONLY);
    if (fd < 0) std::abort();
    while (::read(fd, buf.data(), buf.size()) > 0) {
    }
    ::close(fd);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_StartUpIndexCheck(benchmark::State& state) {
  const std::string& dir = Bbs();
  SetHomeDir(dir + "/");
  if (!LoadConfig(LoadConfigRecord | LoadWithoutUpgrade) || !OpenUserFile(true)) std::abort();
  double check = 0, raw = 0;
  for (auto _ : state) {
    // Read just before the check, so both timings find the files in a similar cache state. Plain
    // assignment, not a sum: the counters below describe the last iteration only.
    raw = RawRead(dir);
    const auto start = Clock::now();
    CheckIndexes();
    check = std::chrono::duration<double>(Clock::now() - start).count();
    // Damage reported in either tree ends the run, so a time is reported only for a check that
    // found both intact.
    if (!UserFile().IndexDamage.empty() || !AliasFile().IndexDamage.empty()) std::abort();
    state.SetIterationTime(check);
  }
  // Both times are in seconds: a check of 0.006 against a read of 0.002 gives 6 ms, 2 ms and a
  // ratio of 3.
  state.counters["check_ms"] = check * 1000;
  state.counters["raw_read_ms"] = raw * 1000;
  state.counters["ratio_to_raw_read"] = check / raw;
  CloseUserFile();
  CloseConfigFiles();
}
// Manual time keeps the raw read out of the reported figure.
BENCHMARK(BM_StartUpIndexCheck)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
