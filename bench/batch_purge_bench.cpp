// vantrelle purge of half the accounts of a full 65535-slot user file, as a
// sysop runs it (--last-call-before the median last call), journaled into a
// VANT.JNL that already holds an entry, against a raw read plus a raw write
// of USER.HS2 measured in the same run. Each round starts from the same
// files; the copy is not timed. The undo of the purge is measured once too,
// as the ratio a sysop meets when taking the purge back.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "bench_support.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Quiet : BatchOutput {
  size_t Bytes = 0;
  void Out(std::string_view t) override { Bytes += t.size(); }
  void Err(std::string_view t) override { Bytes += t.size(); }
};

std::vector<char> ReadAll(const std::string& path) {
  std::vector<char> bytes;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  std::vector<char> buf(1 << 16);
  for (ssize_t n; (n = read(fd, buf.data(), buf.size())) > 0;) bytes.insert(bytes.end(), buf.begin(), buf.begin() + n);
  close(fd);
  return bytes;
}

void WriteAll(const std::string& path, const std::vector<char>& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return;
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, off_t(done));
    if (n <= 0) break;
    done += size_t(n);
  }
  fdatasync(fd);
  close(fd);
}

using bench::RawReadAndWrite;

// 65519 accounts fill 65520 slots (mkbbs grows the file 16 records at a
// time), and 15 free slots make 65535; a third of the accounts have an alias.
struct PurgeBbs {
  std::string Root, Dir, Median;
  std::vector<char> Users, Aliases;
  bool Ok = false;
  PurgeBbs() {
    char tmpl[] = "/tmp/vt-purge-bench-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) return;
    Root = tmpl;
    Dir = Root + "/bbs";
    const std::string cmd = std::string(MKBBS_BIN) + " " + Dir +
                            " --users 65519 --aliases 21000 --free 15 --nodes 4 --today 2026-06-01 >/dev/null";
    if (std::system(cmd.c_str()) != 0) return;
    Users = ReadAll(Dir + "/USER.HS2");
    Aliases = ReadAll(Dir + "/ALIAS.HS2");
    // The median last call, as YYYY-MM-DD: half the accounts called before it.
    int32_t dataOffset;
    std::memcpy(&dataOffset, Users.data() + 4, 4);
    std::vector<long> keys;
    for (size_t at = size_t(dataOffset); at + 256 <= Users.size(); at += 256) {
      const auto* r = reinterpret_cast<const uint8_t*>(Users.data() + at);
      if (r[0] == 255 || (r[77] == 0 && r[78] == 0)) continue;
      keys.push_back(long(r[77] < 80 ? 2000 + r[77] : 1900 + r[77]) * 10000 + r[78] * 100 + r[79]);
    }
    if (keys.empty()) return;
    std::nth_element(keys.begin(), keys.begin() + long(keys.size() / 2), keys.end());
    const long m = keys[keys.size() / 2];
    char b[40];
    std::snprintf(b, sizeof b, "%04ld-%02ld-%02ld", m / 10000, m / 100 % 100, m % 100);
    Median = b;
    // The journal already holds an entry when the sysop purges: the delete
    // of record 2's account (each round starts from the files before it).
    const auto* second = reinterpret_cast<const uint8_t*>(Users.data() + dataOffset + 256);
    const std::string name(reinterpret_cast<const char*>(second + 18), second[17]);
    Quiet q;
    Ok = RunBatch({"delete", name, "--bbs", Dir}, q) == BatchOk;
  }
  ~PurgeBbs() {
    std::error_code ec;
    std::filesystem::remove_all(Root, ec);
  }
  void Restore() const {
    WriteAll(Dir + "/USER.HS2", Users);
    WriteAll(Dir + "/ALIAS.HS2", Aliases);
  }
};

const PurgeBbs& ThePurgeBbs() {
  static PurgeBbs bbs;
  return bbs;
}

void BM_PurgeHalfVsRawReadWrite(benchmark::State& state) {
  const PurgeBbs& b = ThePurgeBbs();
  if (!b.Ok) {
    state.SkipWithError("no benchmark BBS");
    return;
  }
  double purge = 0, raw = 0, undo = 0, undoRaw = 0;
  int rounds = 0, code = 0;
  for (auto _ : state) {
    state.PauseTiming();
    b.Restore();
    state.ResumeTiming();
    Quiet q;
    const auto t0 = Clock::now();
    code = RunBatch({"purge", "--last-call-before", b.Median, "--bbs", b.Dir}, q);
    purge += Ms(Clock::now() - t0);
    raw += RawReadAndWrite(b.Dir + "/USER.HS2");
    if (code != BatchOk) state.SkipWithError("the purge did not finish");
    if (rounds++ == 0) {
      state.PauseTiming();
      const auto u0 = Clock::now();
      RunBatch({"undo", "--bbs", b.Dir}, q);
      undo = Ms(Clock::now() - u0);
      undoRaw = RawReadAndWrite(b.Dir + "/USER.HS2");
      state.ResumeTiming();
    }
  }
  const double n = double(state.iterations());
  state.counters["purge_ms"] = purge / n;
  state.counters["raw_ms"] = raw / n;
  state.counters["purge_over_raw"] = raw > 0 ? purge / raw : 0;
  state.counters["undo_ms"] = undo;
  state.counters["undo_over_raw"] = undoRaw > 0 ? undo / undoRaw : 0;
}
BENCHMARK(BM_PurgeHalfVsRawReadWrite)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
