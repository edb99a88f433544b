// The journal's cost on the commands a sysop runs on a full BBS, each as the
// batch command runs it, journaled and unjournaled on the same files in the
// same run: a mass validation of every account of 65535 slots from a
// name-sorted list, a delete of 1000 users, an import of 10,000 lines (a
// file in name order, as export writes it), and a repair of a 65535-slot
// file whose every link is wrong. The journal already holds an earlier
// entry, as a user meets it. Reported: the time ratio, the syncs per locked
// step (every sync the run makes, over the locks it takes on the data
// files), and the longest time one lock was held as a ratio to a raw read
// and write of the files involved.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <fstream>

#include "batch/batch.h"
#include "bench_support.h"
#include "platform/files.h"
#include "store/alias.h"
#include "store/block_store.h"
#include "store/config.h"
#include "store/journal.h"
#include "store/record_file.h"
#include "store/user.h"
#include "support/fault_files.h"

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
namespace fs = std::filesystem;

// Counts what the journal's promise costs: syncs, the data files' locks, and
// how long each of those locks is held.
class LockTimer : public FaultFiles {
 public:
  explicit LockTimer(Files& base) : FaultFiles(base) {}
  FileError LockBytes(int fd, int64_t start, int64_t length, bool unlock) override {
    const FileError err = FaultFiles::LockBytes(fd, start, length, unlock);
    if (err != FileError::None || start != 0 || length != 12) return err;
    if (!unlock) {
      ++locks;
      since = Clock::now();
    } else {
      longest = std::max(longest, Ms(Clock::now() - since));
    }
    return err;
  }
  int64_t locks = 0;
  double longest = 0;
  Clock::time_point since;
};

struct Quiet : BatchOutput {
  std::string out, err;
  void Out(std::string_view t) override { out += t; }
  void Err(std::string_view t) override { err += t; }
};

struct Root {
  std::string Path;
  Root() {
    char tmpl[] = "/tmp/vt-journal-bench-XXXXXX";
    if (::mkdtemp(tmpl) != nullptr) Path = tmpl;
  }
  ~Root() {
    std::error_code ec;
    if (!Path.empty()) fs::remove_all(Path, ec);
  }
};
Root& TheRoot() {
  static Root r;
  return r;
}

bool Mkbbs(const std::string& dir, const std::string& args) {
  return std::system((std::string(MKBBS_BIN) + " " + dir + " " + args + " >/dev/null").c_str()) == 0;
}

int Batch(const std::vector<std::string>& args, Quiet* q = nullptr) {
  Quiet local;
  return RunBatch(args, q != nullptr ? *q : local);
}

// The account names of a BBS in name order (export --all).
std::vector<std::string> Names(const std::string& dir) {
  Quiet q;
  Batch({"export", "--format", "csv", "--all", "--sort", "name", "--bbs", dir}, &q);
  std::vector<std::string> names;
  size_t at = q.out.find('\n');
  while (at != std::string::npos && at + 1 < q.out.size()) {
    const size_t end = q.out.find('\n', at + 1);
    std::string line = q.out.substr(at + 1, end - at - 1);
    std::string name = line.substr(0, line.find(','));
    if (name.size() >= 2 && name.front() == '"') name = name.substr(1, name.size() - 2);
    if (!name.empty()) names.push_back(name);
    at = end;
  }
  return names;
}

double RawReadAndWrite(const std::vector<std::string>& paths) {
  const auto t0 = Clock::now();
  for (const std::string& path : paths) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) continue;
    std::vector<char> bytes(size_t(fs::file_size(path)));
    if (::pread(fd, bytes.data(), bytes.size(), 0) < 0) bytes.clear();
    if (::pwrite(fd, bytes.data(), bytes.size(), 0) < 0) bytes.clear();
    ::close(fd);
  }
  return Ms(Clock::now() - t0);
}

// Scrambles every tree link of the user file: each node's left and right
// links point at random records.
void ScrambleLinks(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  uint8_t head[12];
  if (fd < 0 || ::pread(fd, head, 12, 0) != 12) std::abort();
  int32_t dataOffset;
  std::memcpy(&dataOffset, head + 4, 4);
  const int64_t slots = (int64_t(fs::file_size(path)) - dataOffset) / 256;
  std::mt19937 random(7);
  for (int64_t k = 0; k < slots; ++k) {
    uint8_t links[9];
    if (::pread(fd, links, 9, dataOffset + k * 256) != 9 || links[0] != 0) continue;
    const int32_t l = int32_t(random() % slots) + 1, r = int32_t(random() % slots) + 1;
    std::memcpy(links + 1, &l, 4);
    std::memcpy(links + 5, &r, 4);
    if (::pwrite(fd, links, 9, dataOffset + k * 256) != 9) std::abort();
  }
  ::close(fd);
}

// The delete of the named accounts as D on the user list deletes the marked
// users: in runs of 256 under one hold of both files' locks, in one journal
// entry when journaled (the batch delete refuses to run without the
// journal, so both runs are made here).
int DeleteNames(const std::vector<std::string>& args) {
  const std::string dir = args.back();
  SetHomeDir(dir + "/");
  InitBlockStore();
  if (!LoadConfig(LoadConfigRecord | LoadNodeFile) || !OpenUserFile(true)) return 2;
  const bool journaled = fs::is_regular_file(dir + "/VANT.JNL");
  if (journaled) JournalOpen(dir + "/VANT.JNL");
  JournalCommandBegin("Delete");
  for (size_t k = 1; k + 2 < args.size(); k += 256) {
    if (!LockFile(UserFile(), 4096) || !LockFile(AliasFile(), 0)) return 2;
    for (size_t j = k; j < k + 256 && j + 2 < args.size(); ++j) DeleteUser(args[j]);
    UnlockFile(AliasFile());
    UnlockFile(UserFile());
  }
  JournalCommandEnd();
  JournalClose();
  CloseUserFile();
  CloseConfigFiles();
  SetHomeDir("");
  return 0;
}

struct Work {
  const char* Name;
  std::string Build;                    // mkbbs arguments of the BBS, made afresh for each run
  bool Scramble;                        // every link of USER.HS2 made wrong
  std::vector<std::string> Args;        // without --bbs
};
// Each BBS is built by mkbbs where it is used: mkbbs writes the absolute path
// of its directory into CONFIG.HS2 as the data directory, so a directory
// copied elsewhere would send every run back to the files it was copied from.

// The prepared BBSes, built once.
std::vector<Work>& Works() {
  static std::vector<Work> works;
  if (!works.empty()) return works;
  const std::string r = TheRoot().Path;
  if (r.empty()) return works;
  const std::string full = r + "/full";
  const std::string fullArgs = "--users 65519 --aliases 13000 --free 16 --nodes 2 --seed 3";
  if (!Mkbbs(full, fullArgs)) return works;
  const std::vector<std::string> names = Names(full);
  // An import file in name order: the accounts of another BBS, as export
  // writes them.
  const std::string other = r + "/other";
  if (!Mkbbs(other, "--users 10000 --nodes 2 --seed 17")) return works;
  Quiet q;
  Batch({"export", "--format", "csv", "--all", "--sort", "name", "--bbs", other}, &q);
  // Export leaves the passwords out; an import wants one for each account.
  std::string csv;
  size_t at = 0;
  for (int line = 0; at < q.out.size(); ++line) {
    size_t end = q.out.find('\n', at);
    if (end == std::string::npos) end = q.out.size();
    std::string row = q.out.substr(at, end - at);
    if (!row.empty() && row.back() == '\r') row.pop_back();
    if (!row.empty()) csv += row + (line == 0 ? ",Password\r\n" : ",SECRET" + std::to_string(line) + "\r\n");
    at = end + 1;
  }
  FILE* f = std::fopen((r + "/import.csv").c_str(), "w");
  std::fwrite(csv.data(), 1, csv.size(), f);
  std::fclose(f);

  std::vector<std::string> validate = {"validate", "--preset", "B"};
  validate.insert(validate.end(), names.begin(), names.end());
  std::vector<std::string> del = {"delete"};
  for (size_t k = 1; k < names.size() && del.size() <= 1000; k += names.size() / 1000) del.push_back(names[k]);
  works.push_back({"validate_65535", fullArgs, false, validate});
  works.push_back({"delete_1000", fullArgs, false, del});
  works.push_back({"import_10000", "--users 0 --nodes 2 --seed 5", false, {"import", r + "/import.csv"}});
  works.push_back({"repair_65535", "--users 65519 --free 16 --nodes 2 --seed 9", true, {"repair"}});
  return works;
}

void BM_JournaledVsUnjournaled(benchmark::State& state) {
  std::vector<Work>& works = Works();
  if (works.empty()) {
    state.SkipWithError("no benchmark BBS");
    return;
  }
  const Work& w = works[size_t(state.range(0))];
  state.SetLabel(w.Name);
  double ms[2] = {0, 0}, longest[2] = {0, 0}, raw = 0;
  int64_t syncs[2] = {0, 0}, locks[2] = {0, 0};
  for (auto _ : state) {
    for (int journaled = 0; journaled <= 1; ++journaled) {
      const std::string dir = TheRoot().Path + "/run";
      std::error_code ec;
      fs::remove_all(dir, ec);
      if (!Mkbbs(dir, w.Build)) state.SkipWithError("mkbbs failed");
      if (w.Scramble) ScrambleLinks(dir + "/USER.HS2");
      // An earlier entry already in the journal; without the journal, a
      // directory where VANT.JNL would be, so none can be opened.
      if (journaled) {
        Batch({"validate", "--preset", "C", "SYSOP",
               "--bbs", dir});
      } else {
        fs::create_directory(dir + "/VANT.JNL");
      }
      std::vector<std::string> args = w.Args;
      args.push_back("--bbs");
      args.push_back(dir);
      LockTimer timer(RealFiles());
      InstallFiles(&timer);
      const auto t0 = Clock::now();
      Quiet q;
      const int rc = args[0] == "delete" ? DeleteNames(args) : Batch(args, &q);
      if (rc > 1 || std::getenv("VT_BENCH_DEBUG") != nullptr)
        std::fprintf(stderr, "%s (journal %d): exit %d: %s\n", w.Name, journaled, rc, (q.err.substr(0, 300) + " | " + std::to_string(q.out.size()) + " " + q.out.substr(0, 600)).c_str());
      ms[journaled] += Ms(Clock::now() - t0);
      InstallFiles(nullptr);
      syncs[journaled] += timer.Calls(FaultFiles::kSync);
      locks[journaled] += timer.locks;
      longest[journaled] = std::max(longest[journaled], timer.longest);
      if (journaled) raw += RawReadAndWrite({dir + "/USER.HS2", dir + "/ALIAS.HS2"});
    }
  }
  const double n = double(state.iterations());
  state.counters["plain_ms"] = ms[0] / n;
  state.counters["journal_ms"] = ms[1] / n;
  state.counters["journal_over_plain"] = ms[0] > 0 ? ms[1] / ms[0] : 0;
  state.counters["locked_steps"] = double(locks[1]) / n;
  state.counters["syncs_per_step"] = locks[1] > 0 ? double(syncs[1]) / double(locks[1]) : 0;
  state.counters["longest_lock_ms"] = longest[1];
  state.counters["plain_longest_lock_ms"] = longest[0];
  state.counters["longest_lock_over_raw"] = raw > 0 ? longest[1] / (raw / n) : 0;
}
BENCHMARK(BM_JournaledVsUnjournaled)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(1);

// Fills VANT.JNL of dir with journaled passes over every account until it
// is just past its size bound, where the next command starts it afresh:
// the largest journal a start meets.
bool FillJournal(const std::string& dir) {
  SetHomeDir(dir + "/");
  InitBlockStore();
  if (!LoadConfig(LoadConfigRecord | LoadNodeFile) || !OpenUserFile(true)) return false;
  JournalOpen(dir + "/VANT.JNL");
  while (int64_t(fs::file_size(dir + "/VANT.JNL")) <= JournalSoftLimit) {
    JournalCommandBegin("Mass validation");
    if (!LockFile(UserFile(), 4096)) return false;
    for (int32_t n = 1; n <= UserSlotCount(); ++n) {
      UserRecord u;
      ReadRecord(UserFile(), n, &u);
      if (u.Status != 0) continue;
      u.AccessLevel = int16_t(u.AccessLevel ^ 1);
      WriteRecord(UserFile(), n, &u);
    }
    UnlockFile(UserFile());
    JournalCommandEnd();
  }
  JournalClose();
  CloseUserFile();
  CloseConfigFiles();
  SetHomeDir("");
  return true;
}

void BM_StartUpWithTheJournalAtItsBound(benchmark::State& state) {
  const int users = int(state.range(0));
  const std::string dir = TheRoot().Path + "/start" + std::to_string(users);
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (!Mkbbs(dir, "--users " + std::to_string(users) + " --nodes 2 --seed 4") || !FillJournal(dir)) {
    state.SkipWithError("cannot build the BBS");
    return;
  }
  const std::string kept = dir + ".jnl";
  double ms[2] = {0, 0};
  long peak[2] = {0, 0};
  for (auto _ : state) {
    for (int withJournal = 0; withJournal <= 1; ++withJournal) {
      if (withJournal) {
        fs::rename(kept, dir + "/VANT.JNL");
      } else {
        fs::rename(dir + "/VANT.JNL", kept);
      }
      // Wall time and peak memory of the whole program to its first list.
      const bench::ProgramRun run = bench::RunToTheFirstList(dir, dir);
      if (!run.Clean || run.PeakKb <= 0) state.SkipWithError("the program did not reach its list");
      ms[withJournal] += run.Ms;
      peak[withJournal] = std::max(peak[withJournal], run.PeakKb);
      // The start without a journal made an empty one.
      if (!withJournal) fs::remove(dir + "/VANT.JNL", ec);
    }
  }
  const double n = double(state.iterations());
  state.counters["journal_mb"] = double(fs::file_size(dir + "/VANT.JNL")) / (1 << 20);
  state.counters["none_ms"] = ms[0] / n;
  state.counters["bound_ms"] = ms[1] / n;
  state.counters["time_ratio"] = ms[0] > 0 ? ms[1] / ms[0] : 0;
  state.counters["none_peak_kb"] = double(peak[0]);
  state.counters["bound_peak_kb"] = double(peak[1]);
  state.counters["memory_ratio"] = peak[0] > 0 ? double(peak[1]) / double(peak[0]) : 0;
}
BENCHMARK(BM_StartUpWithTheJournalAtItsBound)->Arg(1000)->Arg(21839)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
