// Mass validation of every account of a user file of 21845 slots: the pass
// (one lock with the lock's record cache, changed records written back in
// runs) against a raw read plus a raw write of the same file measured in the
// same run, and the number of write calls the pass makes on USER.HS2
// (counted by the files seam), which must stay at most one per 8 records
// changed. Each round applies the other of two presets (B and C, which
// differ in every account's levels), so every account changes; once without
// the journal and once inside a journaled command, as the "V" command runs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <cstdlib>
#include <filesystem>

#include "app/mass_validation.h"
#include "app/record_cache.h"
#include "app/selection_list.h"
#include "app/view_options.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "store/bbs_open.h"
#include "store/block_store.h"
#include "store/config.h"
#include "store/journal.h"
#include "store/record_file.h"
#include "store/user.h"
#include "support/fault_files.h"
#include "bench_support.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The benchmark's BBS, built once per run with mkbbs in a directory that is
// removed when the run ends: 21839 accounts fill 21840 slots (mkbbs grows
// the file 16 records at a time), and 5 extra free slots make 21845.
struct ValidationBbs {
  std::string Root, Dir;
  bool Ok = false;
  ValidationBbs() {
    char tmpl[] = "/tmp/vt-validation-bench-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) return;
    Root = tmpl;
    Dir = Root + "/bbs";
    const std::string cmd = std::string(MKBBS_BIN) + " " + Dir + " --users 21839 --free 5 --nodes 2 >/dev/null";
    Ok = std::system(cmd.c_str()) == 0;
    // The lock's cache lives in the expanded-memory pool, as when the
    // program starts.
    InitBlockStore();
  }
  ~ValidationBbs() {
    std::error_code ec;
    std::filesystem::remove_all(Root, ec);
  }
};

const ValidationBbs& TheValidationBbs() {
  static ValidationBbs bbs;
  return bbs;
}

// Opens the BBS and lists every account, as the program does before "V".
bool OpenAndList(const std::string& dir) {
  SetHomeDir(dir + "/");
  if (!OpenBbsData().Ok) return false;
  Options() = DefaultViewOptions();
  Options().LastCallBefore = FarFutureDate;
  const int32_t slots = UserSlotCount();
  SelectionReserve(Selection(), slots);
  const int32_t budget = TheMemory().TotalFree() - 20480;
  if (!RecordCacheSetup(UserCache(), budget, uint16_t(slots), UserRecordSize, LoadUserRecord, nullptr)) return false;
  BuildSelection();
  return true;
}

void Close() {
  CloseUserFile();
  CloseConfigFiles();
  SetHomeDir("");
}

using bench::RawReadAndWrite;

void BM_ValidationPassVsRawReadWrite(benchmark::State& state) {
  const ValidationBbs& b = TheValidationBbs();
  if (!b.Ok || !OpenAndList(b.Dir)) {
    state.SkipWithError("no benchmark BBS");
    return;
  }
  const bool journaled = state.range(0) != 0;
  if (journaled) JournalOpen(b.Dir + "/VANT.JNL");
  // Untimed: every account to preset C first, so each timed pass changes
  // every account.
  ValidationPass(3, Adjustments{}, false);
  FaultFiles counting(RealFiles());
  counting.OnlyFd(UserFile().Fd);
  InstallFiles(&counting);
  double pass = 0, raw = 0;
  int64_t writes = 0, changed = 0, skipped = 0;
  int preset = 2;
  for (auto _ : state) {
    counting.ResetCounts();
    const auto t0 = Clock::now();
    if (journaled) JournalCommandBegin("Mass validation");
    const PassResult r = ValidationPass(preset, Adjustments{}, false);
    if (journaled) JournalCommandEnd();
    pass += Ms(Clock::now() - t0);
    if (!r.Locked) state.SkipWithError("the pass could not lock the user file");
    writes += counting.Calls(FaultFiles::kWrite);
    changed += r.Adjusted;
    skipped += r.Skipped;
    raw += RawReadAndWrite(b.Dir + "/USER.HS2");
    preset = preset == 2 ? 3 : 2;
  }
  InstallFiles(nullptr);
  if (journaled) JournalClose();
  Close();
  const double n = double(state.iterations());
  state.counters["listed"] = double(Selection().Count);
  state.counters["changed"] = double(changed) / n;
  state.counters["skipped"] = double(skipped) / n;
  state.counters["write_calls"] = double(writes) / n;
  state.counters["changed_per_write"] = writes > 0 ? double(changed) / double(writes) : 0;
  state.counters["pass_ms"] = pass / n;
  state.counters["raw_ms"] = raw / n;
  state.counters["pass_over_raw"] = raw > 0 ? pass / raw : 0;
}
BENCHMARK(BM_ValidationPassVsRawReadWrite)->ArgName("journal")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace
