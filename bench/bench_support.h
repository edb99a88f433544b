// Helpers more than one benchmark uses: the raw file pass a command's time is
// set against, and a run of the whole program to its first list screen.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

inline double MsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Reads the whole file and writes the same bytes back in place: the least
// any pass over the file can cost. Returns the milliseconds it took.
inline double RawReadAndWrite(const std::string& path) {
  const auto t0 = std::chrono::steady_clock::now();
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  std::vector<char> bytes;
  std::vector<char> buf(65536);
  for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) > 0;) bytes.insert(bytes.end(), buf.begin(), buf.begin() + n);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, off_t(done));
    if (n <= 0) break;
    done += size_t(n);
  }
  ::close(fd);
  benchmark::DoNotOptimize(done);
  return MsSince(t0);
}

// One run of the whole program on the BBS in `dir`, from its start to the
// first list screen, then Escape. The peak memory is the driver's own
// high-water mark, read from /proc by a command the driver runs while the
// list waits for a key (a count taken by wait4 would include the pages of
// this process, which the child shares until it execs). `scratch` is a path
// prefix for the script, snapshots and mark, removed after.
struct ProgramRun {
  bool Clean = false;   // the program ended with exit code 0
  long PeakKb = 0;      // 0 when no mark was read
  double Ms = 0;
};

inline ProgramRun RunToTheFirstList(const std::string& dir, const std::string& scratch) {
  const std::string script = scratch + ".script", snaps = scratch + ".snaps", hwm = scratch + ".hwm";
  std::ofstream(script) << "!grep VmHWM /proc/$PPID/status > " << hwm << "\nESC\n";
  ProgramRun run;
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::setenv("APP_SCENARIO_MEMORY", "1000000000", 1);
    ::execl(APP_SCENARIO_BIN, APP_SCENARIO_BIN, script.c_str(), snaps.c_str(), dir.c_str(), nullptr);
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.Ms = MsSince(t0);
  run.Clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::ifstream in(hwm);
  std::string label;
  if (!(in >> label >> run.PeakKb)) run.PeakKb = 0;
  ::unlink(script.c_str());
  ::unlink(snaps.c_str());
  ::unlink(hwm.c_str());
  return run;
}

}  // namespace bench
