// The user list on a user file of 21845 slots (the largest file of the
// original design), built once per run with mkbbs:
//   - the locked scan into the selection list against a raw sequential read
//     of the same file;
//   - the sort of each of the 17 orders through the record cache against
//     sorting the same records held in memory, with the number of record
//     loads the cache made during the sort;
//   - the peak memory of the process.
// Each benchmark reports its ratio from timings taken in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/record_cache.h"
#include "app/selection_list.h"
#include "app/sort_orders.h"
#include "app/view_options.h"
#include "platform/memory.h"
#include "store/bbs_open.h"
#include "store/user.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Bbs {
  std::string Dir;
  bool Ok = false;
  int32_t Slots = 0;
};

// mkbbs grows the file 16 records at a time: 21839 accounts fill 21840
// slots, and 5 extra free slots make 21845.
Bbs& TheBbs() {
  static Bbs* bbs = [] {
    auto* b = new Bbs;
    char tmpl[] = "/tmp/vt-app-bench-XXXXXX";
    b->Dir = std::string(mkdtemp(tmpl)) + "/bbs";
    const std::string cmd = std::string(MKBBS_BIN) + " " + b->Dir + " --users 21839 --free 5 --nodes 2 >/dev/null";
    if (std::system(cmd.c_str()) != 0 || chdir(b->Dir.c_str()) != 0) return b;
    const BbsOpenResult r = OpenBbsData();
    if (!r.Ok) return b;
    b->Slots = UserSlotCount();
    SelectionReserve(Selection(), b->Slots);
    const int32_t budget = TheMemory().TotalFree() - 20480;
    b->Ok = RecordCacheSetup(UserCache(), budget, uint16_t(b->Slots), UserRecordSize, LoadUserRecord, nullptr);
    Options() = DefaultViewOptions();
    Options().LastCallBefore = FarFutureDate;
    return b;
  }();
  return *bbs;
}

double RawRead(const std::string& path) {
  const auto t0 = Clock::now();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<char> buf(65536);
  int64_t total = 0;
  for (;;) {
    const ssize_t n = read(fd, buf.data(), buf.size());
    if (n <= 0) break;
    total += n;
  }
  close(fd);
  benchmark::DoNotOptimize(total);
  return Ms(Clock::now() - t0);
}

void BM_ScanVsRawRead(benchmark::State& state) {
  Bbs& b = TheBbs();
  if (!b.Ok) {
    state.SkipWithError("no benchmark BBS");
    return;
  }
  double scan = 0, raw = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    BuildSelection();
    scan += Ms(Clock::now() - t0);
    raw += RawRead(b.Dir + "/USER.HS2");
  }
  state.counters["listed"] = double(Selection().Count);
  state.counters["scan_ms"] = scan / double(state.iterations());
  state.counters["raw_ms"] = raw / double(state.iterations());
  state.counters["scan_over_raw"] = scan / raw;
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  state.counters["peak_rss_kb"] = double(u.ru_maxrss);  // list, cache and lock cache only so far
}
BENCHMARK(BM_ScanVsRawRead)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same quicksort on records in memory: the keys are extracted (the whole
// records copied out once), so only the cache's cost differs.
void SortInMemory(int order, std::vector<SelectionEntry>& entries, const std::vector<UserRecord>& records) {
  if (order > 15) return;  // No Sort leaves the list alone here too
  struct Sorter {
    int order;
    const std::vector<UserRecord>& recs;
    uint8_t Cmp(uint16_t a, uint16_t b) const { return CompareUsers(order, recs[a - 1u], recs[b - 1u]); }
    void Sort(SelectionEntry* e, int32_t lo, int32_t hi) const {
      while (lo < hi) {
        const int32_t m = (lo + hi) / 2;
        const SelectionEntry pivot = e[m - 1];
        int32_t i = lo, j = hi;
        do {
          while (i != m && i < hi && Cmp(e[i - 1].RecNo, pivot.RecNo) == CompareLess) ++i;
          while (j != m && j > lo && Cmp(e[j - 1].RecNo, pivot.RecNo) == CompareGreater) --j;
          if (i <= j) std::swap(e[i - 1], e[j - 1]), ++i, --j;
        } while (i <= j);
        if (i < hi) Sort(e, i, hi);
        hi = j;
      }
    }
  } s{order, records};
  s.Sort(entries.data(), 1, int32_t(entries.size()));
}

void BM_SortOrder(benchmark::State& state) {
  Bbs& b = TheBbs();
  if (!b.Ok) {
    state.SkipWithError("no benchmark BBS");
    return;
  }
  const int order = int(state.range(0));
  static bool built = false;
  static std::vector<SelectionEntry> built_entries;
  static std::vector<UserRecord> records;
  if (!built) {
    BuildSelection();
    built_entries.assign(Selection().Entries.begin(), Selection().Entries.begin() + Selection().Count);
    records.resize(size_t(b.Slots));
    for (int32_t n = 1; n <= b.Slots; ++n) ReadUser(records[size_t(n - 1)], n);
    built = true;
  }
  double cached = 0, memory = 0;
  uint64_t loads = 0;
  for (auto _ : state) {
    std::copy(built_entries.begin(), built_entries.end(), Selection().Entries.begin());
    Selection().Count = int32_t(built_entries.size());
    // Every sort starts from the cache state a rebuild leaves.
    RecordCacheClear(UserCache());
    const uint64_t before = UserCache().Loads;
    auto t0 = Clock::now();
    QuickSortSelection(order);
    cached += Ms(Clock::now() - t0);
    loads += UserCache().Loads - before;

    std::vector<SelectionEntry> mem = built_entries;
    t0 = Clock::now();
    SortInMemory(order, mem, records);
    memory += Ms(Clock::now() - t0);
    // Both sorts must agree (the same algorithm on the same records).
    if (order <= 15 && std::memcmp(mem.data(), Selection().Entries.data(), mem.size() * sizeof(SelectionEntry)) != 0)
      state.SkipWithError("cached and in-memory sorts differ");
  }
  const double n = double(state.iterations());
  state.SetLabel(SortOrderNames[order]);
  state.counters["cache_ms"] = cached / n;
  state.counters["memory_ms"] = memory / n;
  state.counters["cache_over_memory"] = memory > 0 ? cached / memory : 0;
  state.counters["loads"] = double(loads) / n;
  state.counters["cache_slots"] = UserCache().SlotCount;
}
BENCHMARK(BM_SortOrder)->DenseRange(0, 16)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PeakMemory(benchmark::State& state) {
  for (auto _ : state) {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    state.counters["peak_rss_kb"] = double(u.ru_maxrss);
  }
}
BENCHMARK(BM_PeakMemory)->Iterations(1);

}  // namespace
