/*
 * Builds throwaway BBS directories and plays key scripts against the program, turning what it
 * displayed into data that tests can check. A run writes the steps to a script file, forks the
 * driver on it, waits for it to end, then parses the snapshot file into `Snaps` and
 * `CommandResults`. Script, snapshots and captured output live in a work directory of their own,
 * which is removed before the result is returned, while the BBS directory lasts as long as its
 * `TempBbs`.
 */
#include "scenario.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

std::string MakeTempDir(const char* prefix) {
  std::string tmpl = std::string("/tmp/") + prefix + "XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  // mkdtemp overwrites the six X characters in place, hence the writable, zero-terminated copy.
  return mkdtemp(buf.data());
}

}  // namespace

std::string Snap::Text() const {
  std::string t;
  for (const std::string& r : Rows) t += r + "\n";
  return t;
}

int ScenarioRun::Find(const std::string& text, int from) const {
  for (size_t i = size_t(from); i < Snaps.size(); ++i)
    if (Snaps[i].Text().find(text) != std::string::npos) return int(i);
  return -1;
}

TempBbs::TempBbs(const std::string& mkbbsArgs) {
  const std::string parent = MakeTempDir("vt-app-");
  Dir = parent + "/bbs";
  const std::string cmd = std::string(MKBBS_BIN) + " " + Dir + " " + mkbbsArgs + " >/dev/null";
  // An empty Dir tells the test that mkbbs failed, and the destructor then removes nothing.
  if (std::system(cmd.c_str()) != 0) Dir.clear();
}

TempBbs::~TempBbs() {
  // Cuts the last path component, so /tmp/vt-app-abc123/bbs removes /tmp/vt-app-abc123 and with it
  // anything a test put beside bbs.
  if (!Dir.empty()) std::system(("rm -rf " + Dir.substr(0, Dir.rfind('/'))).c_str());
}

std::string TempBbs::Read(const std::string& name) const { return Slurp(Path(name)); }

void TempBbs::Write(const std::string& name, const std::string& bytes) const {
  std::ofstream f(Path(name), std::ios::binary | std::ios::trunc);
  f << bytes;
}

bool TempBbs::Exists(const std::string& name) const { return access(Path(name).c_str(), F_OK) == 0; }

ScenarioRun RunScenario(const std::string& dir, const std::vector<std::string>& steps,
                        const std::vector<std::string>& args, const std::vector<std::string>& env) {
  ScenarioRun run;
  const std::string work = MakeTempDir("vt-run-");
  const std::string script = work + "/script", snaps = work + "/snaps", out = work + "/stdout";
  {
    std::ofstream s(script);
    for (const std::string& step : steps) s << step << "\n";
  }
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    dup2(fd, 2);
    // putenv keeps the pointer it is given, hence the copy; being in the child, it leaves the test
    // process's environment alone.
    for (const std::string& e : env) putenv(strdup(e.c_str()));
    std::vector<std::string> argvs = {std::string(DRIVER_DIR) + "/app_scenario", script, snaps, dir};
    argvs.insert(argvs.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // Taken only once argvs is complete, because growing it could move the strings.
    for (std::string& a : argvs) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only if execv fails; _exit skips the exit handlers and stdio buffers inherited from
    // the test process.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Death by a signal maps to 128 plus its number, so signal 11 gives 139.
  run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.Stdout = Slurp(out);

  const std::string all = Slurp(snaps);
  size_t at = 0;
  auto nextLine = [&](std::string& line) {
    if (at >= all.size()) return false;
    const size_t nl = all.find('\n', at);
    const size_t end = nl == std::string::npos ? all.size() : nl;
    line = all.substr(at, end - at);
    at = end + 1;
    return true;
  };
  std::string line;
  Snap* cur = nullptr;
  bool attrs = false;
  while (nextLine(line)) {
    if (line.rfind("@@SNAP ", 0) == 0) {
      run.Snaps.emplace_back();
      cur = &run.Snaps.back();
      std::istringstream h(line.substr(7));
      int n;
      h >> n >> cur->Why >> cur->CursorRow >> cur->CursorColumn >> cur->Bells;
      attrs = false;
      // The rows: "<length>:<bytes>\n" each (a row may hold a line feed).
      for (int r = 0; r < 25 && at < all.size(); ++r) {
        const size_t colon = all.find(':', at);
        if (colon == std::string::npos) break;
        const size_t len = size_t(std::atol(all.c_str() + at));
        cur->Rows.push_back(all.substr(colon + 1, len));
        // Skips the colon, the bytes and the closing line feed: for "5:ab\ncd\n" at offset 0,
        // colon is 1 and the next row starts at 8.
        at = colon + 1 + len + 1;
      }
      continue;
    }
    // Tested before the check on cur, so a command run ahead of the first snapshot still counts.
    if (line.rfind("@@RUN ", 0) == 0) {
      run.CommandResults.push_back(std::atoi(line.c_str() + 6));
      continue;
    }
    if (cur == nullptr) continue;
    if (line == "@@ATTR") {
      attrs = true;
      continue;
    }
    (attrs ? cur->Attrs : cur->Rows).push_back(line);
  }
  // Row() indexes without a check, so short snapshots are padded with empty rows.
  for (Snap& s : run.Snaps) s.Rows.resize(25);
  std::system(("rm -rf " + work).c_str());
  return run;
}
