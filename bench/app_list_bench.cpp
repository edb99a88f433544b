// The user list on user files of 21845 slots (a full 64 KB list of the old
// design) and of 65535 slots (the most a file holds), each built once per run
// with mkbbs in a directory that is removed when the run ends:
//   - start-up to the first name-sorted screen (open the BBS, set up the list
//     and the record cache from the memory figures, check both trees, scan,
//     sort, format the rows of the first screen) against a raw sequential read of the same
//     file, with the reads start-up made (counted by the files seam);
//   - a re-sort to Name from the state a rebuild sorted by each order leaves,
//     against the same raw read, with the records the sort loaded and, for
//     comparison, the same re-sort comparing records through the cache;
//   - the peak memory of the whole program (the scenario driver, run on the
//     fake screen until its first list screen) against the size of the file;
//   - mkbbs building each file against a raw write of the same bytes.
// Each benchmark reports its ratios from timings taken in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/list_views.h"
#include "bench_support.h"
#include "app/record_cache.h"
#include "app/selection_list.h"
#include "app/sort_orders.h"
#include "app/view_options.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/screen.h"
#include "store/bbs_open.h"
#include "store/block_store.h"
#include "store/config.h"
#include "store/multitasker.h"
#include "store/record_file.h"
#include "store/user.h"
#include "support/fault_files.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The run's directory: the BBSes, the page file of the block store (the
// current directory while the benchmarks run) and the scratch of the mkbbs
// benchmark. Everything in it goes when the run ends.
struct Root {
  std::string Path;
  Root() {
    char tmpl[] = "/tmp/vt-app-bench-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) std::abort();
    Path = tmpl;
    if (::chdir(Path.c_str()) != 0) std::abort();
    // The units start as the program starts them.
    DetectMultitasker();
    InitBlockStore();
    InitRecordFileUnit();
    static FakeScreen screen;
    InstallScreen(&screen);
  }
  ~Root() {
    CloseUserFile();
    CloseConfigFiles();
    ShutBlockStore();
    std::error_code ec;
    std::filesystem::remove_all(Path, ec);
  }
};

Root& TheRoot() {
  static Root root;
  return root;
}

// mkbbs grows the file 16 records at a time: 21839 accounts fill 21840
// slots, and 5 extra free slots make 21845; 65535 accounts fill the file.
std::string MkbbsArgs(int slots) { return slots == 21845 ? "--users 21839 --free 5" : "--users 65535"; }

double RunMkbbs(const std::string& dir, int slots) {
  const std::string cmd = std::string(MKBBS_BIN) + " " + dir + " " + MkbbsArgs(slots) + " --nodes 2 >/dev/null";
  const auto t0 = Clock::now();
  if (std::system(cmd.c_str()) != 0) return -1;
  return Ms(Clock::now() - t0);
}

std::string OptionsBytes() {
  ViewOptions o = DefaultViewOptions();
  o.LastCallBefore = FarFutureDate;
  o.SortOrder = 0;  // Name
  o.StartAt = 1;    // straight to the list
  return std::string(reinterpret_cast<const char*>(&o), sizeof o);
}

// The BBS of that many slots, built on first use.
const std::string& Bbs(int slots) {
  static std::string dirs[2];
  std::string& dir = dirs[slots == 21845 ? 0 : 1];
  if (!dir.empty()) return dir;
  const std::string d = TheRoot().Path + "/bbs" + std::to_string(slots);
  if (RunMkbbs(d, slots) < 0) std::abort();
  std::ofstream(d + "/VANT.CFG", std::ios::binary) << OptionsBytes();
  dir = d;
  return dir;
}

double RawRead(const std::string& path) {
  const auto t0 = Clock::now();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<char> buf(65536);
  int64_t total = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n <= 0) break;
    total += n;
  }
  ::close(fd);
  benchmark::DoNotOptimize(total);
  return Ms(Clock::now() - t0);
}

// What the program does from opening the data files to its first list
// screen: the list and the cache sized as at start-up, the check of both
// trees, the scan, the sort by Name and the 18 rows of the first screen.
void StartUp(const std::string& dir) {
  SetHomeDir(dir + "/");
  const BbsOpenResult r = OpenBbsData();
  if (!r.Ok) std::abort();
  Options() = DefaultViewOptions();
  Options().LastCallBefore = FarFutureDate;
  Options().SortOrder = 0;
  const int32_t slots = UserSlotCount();
  SelectionReserve(Selection(), slots);
  const int32_t budget = TheMemory().TotalFree() - 20480;
  if (!RecordCacheSetup(UserCache(), budget, uint16_t(slots < 16 ? 16 : slots), UserRecordSize, LoadUserRecord,
                        nullptr))
    std::abort();
  CheckIndexes();
  BuildSelection();
  SortSelection(Options().SortOrder);
  std::string screen = ColumnHeader(Options().View);
  for (int32_t p = 1; p <= 18 && p <= Selection().Count; ++p) screen += ListRowText(p);
  benchmark::DoNotOptimize(screen);
}

void ShutDown() {
  CloseUserFile();
  CloseConfigFiles();
  SetHomeDir("");
}

void BM_StartUpToTheFirstNameSortedScreen(benchmark::State& state) {
  const int slots = int(state.range(0));
  const std::string& dir = Bbs(slots);
  FaultFiles counting(RealFiles());
  double startUp = 0, raw = 0;
  int64_t reads = 0, userReads = 0;
  for (auto _ : state) {
    raw += RawRead(dir + "/USER.HS2");
    counting.ResetCounts();
    InstallFiles(&counting);
    const auto t0 = Clock::now();
    StartUp(dir);
    startUp += Ms(Clock::now() - t0);
    InstallFiles(nullptr);
    reads += counting.Calls(FaultFiles::kRead);
    // The same start-up once more, counting the user file's reads alone.
    counting.ResetCounts();
    counting.OnlyFd(UserFile().Fd);
    InstallFiles(&counting);
    RecordCacheClear(UserCache());
    BuildSelection();
    SortSelection(0);
    InstallFiles(nullptr);
    userReads += counting.Calls(FaultFiles::kRead);
    counting.OnlyFd(-1);
    ShutDown();
  }
  const double n = double(state.iterations());
  state.counters["slots"] = slots;
  state.counters["listed"] = double(Selection().Count);
  state.counters["cache_slots"] = UserCache().SlotCount;
  state.counters["startup_ms"] = startUp / n;
  state.counters["raw_read_ms"] = raw / n;
  state.counters["startup_over_raw"] = startUp / raw;
  state.counters["reads"] = double(reads) / n;
  state.counters["user_file_reads"] = double(userReads) / n;
}
BENCHMARK(BM_StartUpToTheFirstNameSortedScreen)->Arg(21845)->Arg(65535)->Unit(benchmark::kMillisecond)->Iterations(5);

// From the state a rebuild sorted by the order leaves: the re-sort to Name,
// by keys and by comparing records through the cache.
void BM_ReSortToName(benchmark::State& state) {
  const int slots = int(state.range(0));
  const int from = int(state.range(1));
  const std::string& dir = Bbs(slots);
  SetHomeDir(dir + "/");
  StartUp(dir);
  double keySort = 0, comparisonSort = 0, raw = 0;
  uint64_t loads = 0;
  std::vector<SelectionEntry> before;
  for (auto _ : state) {
    raw += RawRead(dir + "/USER.HS2");
    RecordCacheClear(UserCache());
    BuildSelection();
    SortSelection(from);
    before.assign(Selection().Entries.begin(), Selection().Entries.begin() + Selection().Count);
    const uint64_t loaded = UserCache().Loads;
    auto t0 = Clock::now();
    SortSelection(0);
    keySort += Ms(Clock::now() - t0);
    loads += UserCache().Loads - loaded;
    std::vector<SelectionEntry> keyed(Selection().Entries.begin(), Selection().Entries.begin() + Selection().Count);

    std::copy(before.begin(), before.end(), Selection().Entries.begin());
    t0 = Clock::now();
    ComparisonSortSelection(0);
    comparisonSort += Ms(Clock::now() - t0);
    if (std::memcmp(keyed.data(), Selection().Entries.data(), keyed.size() * sizeof(SelectionEntry)) != 0)
      state.SkipWithError("the key sort and the comparison sort differ");
  }
  ShutDown();
  const double n = double(state.iterations());
  state.SetLabel(std::string(SortOrderNames[from]) + " -> Name");
  state.counters["slots"] = slots;
  state.counters["resort_ms"] = keySort / n;
  state.counters["raw_read_ms"] = raw / n;
  state.counters["resort_over_raw"] = keySort / raw;
  state.counters["comparison_sort_ms"] = comparisonSort / n;
  state.counters["loads"] = double(loads) / n;
}
BENCHMARK(BM_ReSortToName)
    ->ArgsProduct({{21845, 65535}, benchmark::CreateDenseRange(0, 16, 1)})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The whole program (the scenario driver on the fake screen, with memory
// figures large enough for the whole file) up to its first list screen: its
// peak resident memory against the file it lists. The peak is the driver's
// own high-water mark, read from /proc by a command the driver runs while
// that screen waits for a key (a count taken by wait4 would include the
// pages of this process, which the child shares until it execs).
void BM_PeakMemoryOfTheProgram(benchmark::State& state) {
  const int slots = int(state.range(0));
  const std::string& dir = Bbs(slots);
  long peakKb = 0;
  double runMs = 0;
  for (auto _ : state) {
    const bench::ProgramRun run = bench::RunToTheFirstList(dir, TheRoot().Path + "/run");
    runMs += run.Ms;
    if (!run.Clean) state.SkipWithError("the program did not end cleanly");
    if (run.PeakKb <= 0) state.SkipWithError("no high-water mark");
    peakKb = std::max(peakKb, run.PeakKb);
  }
  const double fileKb = double(std::filesystem::file_size(dir + "/USER.HS2")) / 1024;
  state.counters["slots"] = slots;
  state.counters["peak_rss_kb"] = double(peakKb);
  state.counters["user_file_kb"] = fileKb;
  state.counters["goal_kb"] = 1.5 * fileKb + 8192;
  state.counters["peak_over_goal"] = double(peakKb) / (1.5 * fileKb + 8192);
  state.counters["run_ms"] = runMs / double(state.iterations());
}
BENCHMARK(BM_PeakMemoryOfTheProgram)->Arg(21845)->Arg(65535)->Unit(benchmark::kMillisecond)->Iterations(3);

double RawWrite(const std::string& path, int64_t bytes) {
  std::vector<char> buf(65536, 'x');
  const auto t0 = Clock::now();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  for (int64_t left = bytes; left > 0;) {
    const ssize_t n = ::write(fd, buf.data(), size_t(std::min<int64_t>(left, int64_t(buf.size()))));
    if (n <= 0) break;
    left -= n;
  }
  ::fdatasync(fd);  // mkbbs commits each file once
  ::close(fd);
  const double ms = Ms(Clock::now() - t0);
  ::unlink(path.c_str());
  return ms;
}

void BM_MkbbsAgainstRawWrite(benchmark::State& state) {
  const int slots = int(state.range(0));
  const std::string dir = TheRoot().Path + "/mkbbs";
  double build = 0, raw = 0;
  for (auto _ : state) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    const double ms = RunMkbbs(dir, slots);
    if (ms < 0) {
      state.SkipWithError("mkbbs failed");
      break;
    }
    build += ms;
    raw += RawWrite(TheRoot().Path + "/raw", int64_t(std::filesystem::file_size(dir + "/USER.HS2")));
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  const double n = double(state.iterations());
  state.counters["slots"] = slots;
  state.counters["mkbbs_ms"] = build / n;
  state.counters["raw_write_ms"] = raw / n;
  state.counters["mkbbs_over_raw"] = build / raw;
}
BENCHMARK(BM_MkbbsAgainstRawWrite)->Arg(21845)->Arg(65535)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
