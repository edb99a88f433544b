// check and import against the raw cost of the files they work on, measured
// in the same run:
//   - check at 1000, 21845 and 65535 record slots, as a ratio to reading the
//     user and alias files once from start to end (and to writing them once);
//   - import of 10,000 lines in name order (as export writes them) into a
//     BBS of 1000 and of 21845 accounts, as a ratio to the same raw read and
//     write, with the name tree's height after it against a balanced tree's;
//     the journal already holds an earlier entry.
// The BBS directories are built with mkbbs; each import runs on a fresh copy.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "store/check.h"

namespace {

using Clock = std::chrono::steady_clock;

struct BenchRoot {
  std::string path;
  BenchRoot() {
    char tmpl[] = "/tmp/vt-checkbench-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) std::abort();
    path = tmpl;
  }
  ~BenchRoot() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

BenchRoot& Root() {
  static BenchRoot* root = new BenchRoot;
  return *root;
}

class Quiet : public BatchOutput {
 public:
  void Out(std::string_view) override {}
  void Err(std::string_view t) override { err += t; }
  std::string err;
};

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// An mkbbs directory of that many accounts (built once per size).
std::string BbsOf(int32_t accounts) {
  static std::map<int32_t, std::string> built;
  auto it = built.find(accounts);
  if (it != built.end()) return it->second;
  const std::string dir = Root().path + "/bbs" + std::to_string(accounts);
  const std::string cmd = std::string(MKBBS_BIN) + " " + dir + " --users " + std::to_string(accounts) + " > /dev/null";
  if (std::system(cmd.c_str()) != 0) std::abort();
  built[accounts] = dir;
  return dir;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> bytes;
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) std::abort();
  uint8_t buf[1 << 16];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
  ::close(fd);
  return bytes;
}

struct Raw {
  double Read = 0, Write = 0;
};

// The raw baseline: USER.HS2 and ALIAS.HS2 read once from start to end, and
// written once to a new file (synced, as a command's writes are).
Raw RawCost(const std::string& dir) {
  Raw r;
  for (const char* name : {"USER.HS2", "ALIAS.HS2"}) {
    auto start = Clock::now();
    const std::vector<uint8_t> bytes = ReadAll(dir + "/" + name);
    r.Read += Seconds(start);
    const std::string copy = Root().path + "/raw-copy";
    start = Clock::now();
    const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) || ::fdatasync(fd) != 0) std::abort();
    ::close(fd);
    r.Write += Seconds(start);
    ::unlink(copy.c_str());
  }
  return r;
}

int Run(std::vector<std::string> args, Quiet& q) { return RunBatch(args, q); }

void BM_CheckAgainstRawRead(benchmark::State& state) {
  const std::string dir = BbsOf(int32_t(state.range(0)));
  // The fastest of the runs of each, so that a busy machine's noise does not
  // decide the ratio.
  Raw raw{1e9, 1e9};
  double check = 1e9;
  for (auto _ : state) {
    const Raw r = RawCost(dir);
    raw.Read = std::min(raw.Read, r.Read);
    raw.Write = std::min(raw.Write, r.Write);
    Quiet q;
    const auto start = Clock::now();
    if (Run({"check", "--quiet", "--bbs", dir}, q) != BatchOk) std::abort();
    const double took = Seconds(start);
    check = std::min(check, took);
    state.SetIterationTime(took);
  }
  state.counters["check_ms"] = check * 1000;
  state.counters["raw_read_ms"] = raw.Read * 1000;
  state.counters["raw_write_ms"] = raw.Write * 1000;
  state.counters["ratio_to_read"] = check / raw.Read;
  state.counters["ratio_to_write"] = check / raw.Write;
}
BENCHMARK(BM_CheckAgainstRawRead)->Arg(1000)->Arg(21845)->Arg(65535)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The records on the longest path of the user file's name tree.
int32_t TreeHeight(const std::string& dir) {
  const std::vector<uint8_t> f = ReadAll(dir + "/USER.HS2");
  auto get = [&](size_t at) {
    int32_t v;
    std::memcpy(&v, f.data() + at, 4);
    return v;
  };
  const int32_t dataOffset = get(4);
  auto rec = [&](int32_t r) { return size_t(dataOffset) + size_t(r - 1) * 256; };
  int32_t height = 0;
  std::vector<std::pair<int32_t, int32_t>> todo;
  if (get(12) != 0) todo.push_back({get(12), 1});
  while (!todo.empty()) {
    const auto [r, depth] = todo.back();
    todo.pop_back();
    height = std::max(height, depth);
    if (get(rec(r) + 1) != 0) todo.push_back({get(rec(r) + 1), depth + 1});
    if (get(rec(r) + 5) != 0) todo.push_back({get(rec(r) + 5), depth + 1});
  }
  return height;
}

void BM_ImportInNameOrder(benchmark::State& state) {
  const int32_t accounts = int32_t(state.range(0));
  const std::string source = BbsOf(accounts);
  const std::string csv = Root().path + "/sorted.csv";
  {
    std::string text = "Name,Password\n";
    for (int i = 0; i < 10000; ++i) text += "IMPORTED " + std::to_string(100000 + i) + ",pw\n";
    FILE* f = std::fopen(csv.c_str(), "w");
    if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size()) std::abort();
    std::fclose(f);
  }
  Raw raw;
  double import = 0;
  int32_t height = 0, before = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string dir = Root().path + "/import" + std::to_string(accounts);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::copy(source, dir);
    // The copy's configuration names the copy as its data directory.
    const int fd = ::open((dir + "/CONFIG.HS2").c_str(), O_RDWR);
    const std::string data = dir + "/";
    const uint8_t len = uint8_t(data.size());
    if (fd < 0 || ::pwrite(fd, &len, 1, 155) != 1 || ::pwrite(fd, data.data(), data.size(), 156) != ssize_t(data.size()))
      std::abort();
    ::close(fd);
    // The journal already holds an earlier entry, as a sysop's VANT.JNL does.
    {
      Quiet earlier;
      if (Run({"validate", "--preset", "C", "SYSOP", "--bbs", dir}, earlier) != BatchOk) std::abort();
    }
    before = TreeHeight(dir);
    raw = RawCost(dir);
    state.ResumeTiming();
    Quiet q;
    const auto start = Clock::now();
    if (Run({"import", csv, "--bbs", dir}, q) != BatchOk) std::abort();
    import = Seconds(start);
    state.SetIterationTime(import);
    state.PauseTiming();
    height = TreeHeight(dir);
    raw = RawCost(dir);   // the files as the import left them
    state.ResumeTiming();
  }
  state.counters["import_ms"] = import * 1000;
  state.counters["ratio_to_read"] = import / raw.Read;
  state.counters["ratio_to_write"] = import / raw.Write;
  state.counters["height_before"] = before;
  state.counters["height_after"] = height;
  state.counters["balanced_height"] = BalancedHeight(accounts + 10000);
}
BENCHMARK(BM_ImportInNameOrder)->Arg(1000)->Arg(21845)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
