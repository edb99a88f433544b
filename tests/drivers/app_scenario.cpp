// Runs the whole program on the fake screen, keyboard, clock and memory, for
// the scenario tests.
//
//   app_scenario SCRIPT SNAPSHOTS BBSDIR [program arguments...]
//
// SCRIPT holds one step per line. Each time the program waits for a key with
// nothing queued, the screen is written to SNAPSHOTS and the next step's keys
// are queued. When the steps are used up, the program gets Alt-X. The screen
// at the end is written as a last snapshot. Tokens of a step, separated by
// blanks: ESC ENTER UP DOWN LEFT RIGHT PGUP PGDN HOME END SPACE BS TAB F1..F6
// ALTX ALTH, CHAR:<code>, or "t:" followed by literal text (no blanks). A line
// that begins with "!" is a shell command, run (to its end) at the wait
// before the next step is queued; it takes no wait of its own.
// APP_SCENARIO_REAL_WAITS set: each time slice the program gives up also
// lets one real tick pass (see ScenarioClock). APP_SCENARIO_READONLY=NAME:
// every open of a file of that name for writing is refused (AccessDenied),
// as on a read-only file, whoever runs the tests. APP_SCENARIO_JOURNAL_WRITES=N:
// VANT.JNL takes N writes, then its disk is full.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/vantrelle.h"
#include "platform/clock.h"
#include "platform/exit_chain.h"
#include "platform/fake_clock.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/mouse.h"
#include "platform/screen.h"

namespace {

FakeScreen* theScreen = nullptr;
// The fake clock, which with realWaits also lets real time pass at each time
// slice the program gives up (one tick, about 55 ms): a scenario beside
// another process then waits for that process's lock as the program does
// on a live BBS, instead of running through its retries at once.
class ScenarioClock : public FakeClock {
 public:
  explicit ScenarioClock(bool realWaits) : realWaits_(realWaits) {}
  void ReleaseTimeSlice() override {
    if (realWaits_) usleep(54925);
    FakeClock::ReleaseTimeSlice();
  }

 private:
  bool realWaits_;
};

FakeClock* theClock = nullptr;
FILE* snapshots = nullptr;
int snapCount = 0;

void Snapshot(const char* why) {
  std::fprintf(snapshots, "@@SNAP %d %s %d %d %d\n", snapCount++, why, theScreen->CursorRow(),
               theScreen->CursorColumn(), theScreen->Bells());
  // Each row as its length and its bytes: a row may show a line feed's
  // glyph, so the rows cannot be told apart by line ends.
  for (int r = 1; r <= GridRows; ++r) {
    const std::string row = theScreen->RowTrimmed(r);
    std::fprintf(snapshots, "%zu:", row.size());
    std::fwrite(row.data(), 1, row.size(), snapshots);
    std::fputc('\n', snapshots);
  }
  std::fprintf(snapshots, "@@ATTR\n");
  for (int r = 1; r <= GridRows; ++r) std::fprintf(snapshots, "%s\n", theScreen->RowAttrsHex(r).c_str());
  std::fflush(snapshots);
}

struct Step {
  std::string Command;  // a shell command, or
  std::vector<KeyPair> Keys;
};

std::vector<KeyPair> ParseStep(const std::string& line) {
  std::vector<KeyPair> keys;
  std::istringstream in(line);
  std::string tok;
  struct Named {
    const char* name;
    KeyPair key;
  } names[] = {
      {"ESC", CharKey(27)},         {"ENTER", CharKey(13)},       {"SPACE", CharKey(' ')},
      {"BS", CharKey(8)},           {"TAB", CharKey(9)},          {"UP", ExtendedKey(ScanUp)},
      {"DOWN", ExtendedKey(ScanDown)}, {"LEFT", ExtendedKey(ScanLeft)}, {"RIGHT", ExtendedKey(ScanRight)},
      {"PGUP", ExtendedKey(ScanPgUp)}, {"PGDN", ExtendedKey(ScanPgDn)}, {"HOME", ExtendedKey(ScanHome)},
      {"END", ExtendedKey(ScanEnd)},   {"F1", ExtendedKey(ScanF1)},     {"F2", ExtendedKey(ScanF2)},
      {"F3", ExtendedKey(ScanF3)},     {"F4", ExtendedKey(ScanF4)},     {"F5", ExtendedKey(ScanF5)},
      {"F6", ExtendedKey(ScanF6)},     {"ALTX", AltXKey},             {"ALTH", ExtendedKey(ScanAltH)},
  };
  while (in >> tok) {
    if (tok.rfind("t:", 0) == 0) {
      for (char c : tok.substr(2)) keys.push_back(CharKey(uint8_t(c)));
      continue;
    }
    if (tok.rfind("CHAR:", 0) == 0) {
      keys.push_back(CharKey(uint8_t(std::atoi(tok.c_str() + 5))));
      continue;
    }
    bool found = false;
    for (const Named& n : names)
      if (tok == n.name) {
        keys.push_back(n.key);
        found = true;
      }
    if (!found) {
      std::fprintf(stderr, "app_scenario: unknown token %s\n", tok.c_str());
      std::exit(90);
    }
  }
  return keys;
}

// Hands out the next step when the program is really waiting: two looks at
// an empty queue with exactly one time-slice release in between, the turn of
// every wait for input. Drawing looks at the keyboard too but gives no time
// slice away; a Delay (the lock retries) gives away many between two looks.
class StepKeyboard : public Keyboard {
 public:
  explicit StepKeyboard(std::vector<Step> steps) : steps_(std::move(steps)) {}
  bool KeyAvailable() override {
    if (!queue_.empty()) return true;
    const int64_t releases = theClock->ReleaseCount();
    if (releasesAtLook_ < 0) releasesAtLook_ = releases;
    if (releases == releasesAtLook_ + 1 || ++busyLooks_ > 200000) Refill();
    releasesAtLook_ = theClock->ReleaseCount();
    return !queue_.empty();
  }
  KeyPair ReadKey() override {
    while (queue_.empty()) Refill();
    const KeyPair k = queue_.front();
    queue_.erase(queue_.begin());
    releasesAtLook_ = theClock->ReleaseCount();
    return k;
  }

 private:
  void Refill() {
    busyLooks_ = 0;
    Snapshot("wait");
    while (next_ < steps_.size() && !steps_[next_].Command.empty()) {
      const int rc = std::system(steps_[next_++].Command.c_str());
      std::fprintf(snapshots, "@@RUN %d\n", rc);
      std::fflush(snapshots);
    }
    if (next_ < steps_.size()) {
      queue_ = steps_[next_++].Keys;
    } else {
      queue_ = {AltXKey};
    }
  }
  std::vector<Step> steps_;
  std::vector<KeyPair> queue_;
  size_t next_ = 0;
  int64_t releasesAtLook_ = -1;
  int busyLooks_ = 0;
};

void FinalSnapshot(void*) {
  Snapshot("end");
  std::fclose(snapshots);
}

}  // namespace

// The real files, but a file of one name cannot be opened for writing.
class ReadOnlyName : public Files {
 public:
  explicit ReadOnlyName(std::string name) : name_(std::move(name)) {}
  FileError Open(const std::string& path, OpenMode mode, int permissions, int& fd) override {
    const size_t slash = path.find_last_of('/');
    if ((mode & (OpenReadWrite | OpenWriteOnly | OpenCreate | OpenTruncate)) != 0 &&
        path.substr(slash == std::string::npos ? 0 : slash + 1) == name_)
      return FileError::AccessDenied;
    const FileError err = base_.Open(path, mode, permissions, fd);
    if (err == FileError::None && path.substr(slash == std::string::npos ? 0 : slash + 1) == "VANT.JNL")
      journalFd_ = fd;
    return err;
  }
  // After this many writes of VANT.JNL, the disk is full for it.
  void JournalWrites(int n) { journalWrites_ = n; }
  FileError Close(int fd) override { return base_.Close(fd); }
  FileError ReadAt(int fd, void* b, size_t n, int64_t at, size_t& done) override { return base_.ReadAt(fd, b, n, at, done); }
  FileError WriteAt(int fd, const void* b, size_t n, int64_t at, size_t& done) override {
    if (fd == journalFd_ && journalWrites_ >= 0 && journalWrites_-- == 0) {
      journalWrites_ = 0;
      done = 0;
      return FileError::NoSpace;
    }
    return base_.WriteAt(fd, b, n, at, done);
  }
  FileError Size(int fd, int64_t& size) override { return base_.Size(fd, size); }
  FileError Sync(int fd) override { return base_.Sync(fd); }
  FileError Truncate(int fd, int64_t size) override { return base_.Truncate(fd, size); }
  FileError SyncDirectory(const std::string& dir) override { return base_.SyncDirectory(dir); }
  FileError Unlink(const std::string& path) override { return base_.Unlink(path); }
  FileError LockBytes(int fd, int64_t start, int64_t length, bool unlock) override {
    return base_.LockBytes(fd, start, length, unlock);
  }
  FileError FirstLockedByte(int fd, int64_t start, int64_t length, int64_t& at) override {
    return base_.FirstLockedByte(fd, start, length, at);
  }
  FileError ListDirectory(const std::string& dir, std::vector<std::string>& names) override {
    return base_.ListDirectory(dir, names);
  }
  PathType TypeOf(const std::string& path) override { return base_.TypeOf(path); }
  FileError MakeDirectory(const std::string& path, int permissions) override {
    return base_.MakeDirectory(path, permissions);
  }
  FileError AbsolutePath(const std::string& path, std::string& absolute) override {
    return base_.AbsolutePath(path, absolute);
  }
  FileError Rename(const std::string& from, const std::string& to) override { return base_.Rename(from, to); }
  FileError CopyOwnerAndMode(int fd, const std::string& reference) override {
    return base_.CopyOwnerAndMode(fd, reference);
  }

 private:
  std::string name_;
  Files& base_ = RealFiles();
  int journalFd_ = -1;
  int journalWrites_ = -1;   // -1: no limit
};

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: app_scenario SCRIPT SNAPSHOTS BBSDIR [args...]\n");
    return 90;
  }
  std::vector<Step> steps;
  std::ifstream script(argv[1]);
  for (std::string line; std::getline(script, line);) {
    Step step;
    if (!line.empty() && line[0] == '!') step.Command = line.substr(1);
    else step.Keys = ParseStep(line);
    steps.push_back(step);
  }
  snapshots = std::fopen(argv[2], "w");
  if (snapshots == nullptr || chdir(argv[3]) != 0) return 91;

  static FakeScreen screen;
  static ScenarioClock clock(std::getenv("APP_SCENARIO_REAL_WAITS") != nullptr);
  static StepKeyboard keyboard(steps);
  static ScriptedMouse mouse(false);
  const char* memEnv = std::getenv("APP_SCENARIO_MEMORY");
  static FixedMemory memory(memEnv ? std::atoi(memEnv) : 2000000, 1000000);
  if (const char* name = std::getenv("APP_SCENARIO_READONLY")) {
    static ReadOnlyName readOnly(name);
    InstallFiles(&readOnly);
  }
  if (const char* n = std::getenv("APP_SCENARIO_JOURNAL_WRITES")) {
    static ReadOnlyName full("");
    full.JournalWrites(std::atoi(n));
    InstallFiles(&full);
  }
  theScreen = &screen;
  theClock = &clock;
  if (std::getenv("APP_SCENARIO_MONO")) screen.SetHasColour(false);
  InstallScreen(&screen);
  InstallClock(&clock);
  InstallKeyboard(&keyboard);
  InstallMouse(&mouse);
  InstallMemory(&memory);
  AddExitRoutine(FinalSnapshot, nullptr);  // runs last

  std::vector<char*> args;
  args.push_back(const_cast<char*>("vantrelle"));
  for (int i = 4; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  return VantrelleMain(int(args.size() - 1), args.data());
}
