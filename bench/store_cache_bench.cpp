// The record cache of a lock on a user file of 21845 slots (as many as a
// full 64 KB selection list holds): reading every slot through the cache, with plain
// record reads, and with a raw sequential read of the file as the baseline;
// and a read-modify-write of every record under one lock, with the number of
// write calls that coalescing leaves (counted by the files seam).
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ems.h"
#include "platform/files.h"
#include "store/block_store.h"
#include "store/record_file.h"
#include "support/fault_files.h"

namespace {

constexpr int32_t kSlots = 21845;
constexpr uint16_t kRecSize = 256;

// Built once per run with the record-file layer: 21845 slots, every record in
// use, header block of 128 bytes as in USER.HS2.
const std::string& BenchFile() {
  static std::string path;
  if (!path.empty()) return path;
  char tmpl[] = "/tmp/vt-bench-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) std::abort();
  path = std::string(tmpl) + "/USER.HS2";
  // Removed when the run ends.
  static struct Cleanup {
    std::string dir, file;
    ~Cleanup() {
      ShutBlockStore();  // the page file goes too
      ::unlink(file.c_str());
      ::rmdir(dir.c_str());
    }
  } cleanup{tmpl, path};
  // The block store starts as the program starts it.
  InitBlockStore();
  RecordFile f;
  InitRecordFile(f);
  AssignRecordFile(f, path);
  if (!CreateRecordFile(f, kRecSize, 128, kSlots)) std::abort();
  std::vector<uint8_t> all(static_cast<size_t>(kSlots) * kRecSize);
  for (int32_t k = 1; k <= kSlots; ++k) {
    uint8_t* r = all.data() + static_cast<size_t>(k - 1) * kRecSize;
    r[0] = 0;
    std::memset(r + 1, k & 0xff, kRecSize - 1);
  }
  WriteBytes(f, all.data(), f.DataOffset, all.size());
  f.Header.FreeHead = 0;
  WriteHeader(f);
  CloseRecordFile(f);
  return path;
}

struct OpenFile {
  OpenFile() {
    InitRecordFile(f);
    AssignRecordFile(f, BenchFile());
    if (!OpenRecordFile(f)) std::abort();
  }
  ~OpenFile() { CloseRecordFile(f); }
  RecordFile f;
};

void BM_RawSequentialRead(benchmark::State& state) {
  const std::string& path = BenchFile();
  std::vector<char> buf(64 * 1024);
  int64_t bytes = 0;
  for (auto _ : state) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ssize_t n;
    while ((n = ::read(fd, buf.data(), buf.size())) > 0) {
      bytes += n;
      benchmark::DoNotOptimize(buf.data());
    }
    ::close(fd);
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_RawSequentialRead)->Unit(benchmark::kMillisecond);

void BM_PlainReadRecord(benchmark::State& state) {
  OpenFile o;
  std::vector<uint8_t> buf(kRecSize);
  for (auto _ : state) {
    for (int32_t k = 1; k <= kSlots; ++k) ReadRecord(o.f, k, buf.data());
    benchmark::DoNotOptimize(buf.data());
  }
}
BENCHMARK(BM_PlainReadRecord)->Unit(benchmark::kMillisecond);

void BM_CachedReadRecord(benchmark::State& state) {
  OpenFile o;
  std::vector<uint8_t> buf(kRecSize);
  int capacity = 0;
  for (auto _ : state) {
    LockFile(o.f, kSlots);
    capacity = o.f.CacheCapacity;
    for (int32_t k = 1; k <= kSlots; ++k) ReadRecord(o.f, k, buf.data());
    UnlockFile(o.f);
    benchmark::DoNotOptimize(buf.data());
  }
  state.counters["capacity"] = capacity;
}
BENCHMARK(BM_CachedReadRecord)->Unit(benchmark::kMillisecond);

// Read every record and write back the changed ones (every record, or every
// other one: scattered dirty records), with the lock's cache or without.
void BM_ReadModifyWriteUnderOneLock(benchmark::State& state) {
  OpenFile o;
  FaultFiles counting(RealFiles());
  InstallFiles(&counting);
  const int cache = state.range(0) != 0 ? kSlots : 0;
  const int32_t step = static_cast<int32_t>(state.range(1));
  std::vector<uint8_t> buf(kRecSize);
  int64_t writes = 0, iterations = 0;
  for (auto _ : state) {
    counting.ResetCounts();
    LockFile(o.f, cache);
    for (int32_t k = 1; k <= kSlots; ++k) {
      ReadRecord(o.f, k, buf.data());
      if (k % step != 0) continue;
      ++buf[200];
      WriteRecord(o.f, k, buf.data());
    }
    UnlockFile(o.f);
    writes += counting.Calls(FaultFiles::kWrite);
    ++iterations;
  }
  InstallFiles(nullptr);
  state.counters["write_calls"] = iterations > 0 ? static_cast<double>(writes) / iterations : 0;
}
BENCHMARK(BM_ReadModifyWriteUnderOneLock)
    ->ArgNames({"cache", "every"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 2})
    ->Args({1, 2})
    ->Unit(benchmark::kMillisecond);

}  // namespace
