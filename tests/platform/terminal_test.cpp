// The real terminal, end to end: the driver tests/drivers/platform_keys runs
// in a private tmux server at 80x25; keys and raw mouse reports are sent the
// way a terminal sends them, and the driver's log shows what was decoded.
// After the driver ends, tmux tells the state it left the terminal in.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/tmux_pane.h"

namespace {

const std::string kDriver = std::string(DRIVER_DIR) + "/platform_keys";

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// One private tmux server (its own socket in its own directory) with one
// 80x25 pane. The driver runs under sh, which stays alive after it ends and
// logs its exit status, so that the pane shows what the driver left behind.
class Tmux : public TmuxPane {
 public:
  enum Mode { DriverUnderSh, InteractiveShell };
  explicit Tmux(const std::string& env = "LANG=C.UTF-8", Mode mode = DriverUnderSh) : log_(Dir() + "/log") {
    Start(mode == InteractiveShell
              ? "env " + env + " sh -i"
              : "env " + env + " " + kDriver + " " + log_ + "; echo status \\$? >> " + log_ + "; exec sleep 600");
  }
  std::string Log() { return Slurp(log_); }
  const std::string& LogPath() const { return log_; }
  // Polls the log until it holds `text`; false if it never does.
  bool WaitFor(const std::string& text) {
    for (int i = 0; i < 500; ++i) {
      if (Log().find(text) != std::string::npos) return true;
      ::usleep(20000);
    }
    return false;
  }
  int DriverPid() {
    std::string log = Log();
    size_t at = log.find("ready ");
    return at == std::string::npos ? -1 : std::atoi(log.c_str() + at + 6);
  }
  // alternate screen, any mouse reporting, SGR mouse, cursor visible.
  std::string State() { return Display("alt=#{alternate_on} mouse=#{mouse_any_flag} sgr=#{mouse_sgr_flag} cursor=#{cursor_flag}"); }

 private:
  std::string log_;
};

constexpr const char* kRestored = "alt=0 mouse=0 sgr=0 cursor=1";

TEST(RealTerminal, DecodesKeysAndClicksAndRestoresTheTerminal) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  Tmux tmux;
  ASSERT_TRUE(tmux.WaitFor("ready")) << tmux.Screen();
  EXPECT_EQ(tmux.State(), "alt=1 mouse=1 sgr=1 cursor=1");

  // What the user sees: the double box and the line glyphs as Unicode, the
  // title in yellow on blue, row 25 in use.
  std::string screen = tmux.Screen();
  EXPECT_NE(screen.find("\u2554\u2550\u2550"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\u250c\u2500\u252c\u2510\u2502"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\u2591\u2592\u2593\u2588"), std::string::npos) << screen;
  std::vector<std::string> rows;
  std::stringstream lines(screen);
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  ASSERT_GE(rows.size(), 25u);
  EXPECT_EQ(rows[24].substr(0, 6), "row 25");
  std::string coloured = tmux.Screen(true);
  EXPECT_NE(coloured.find("44m"), std::string::npos) << "blue background";
  EXPECT_NE(coloured.find("93mTerminal check"), std::string::npos) << "bright yellow title";

  // Raw mode: ^S and ^Q are no flow control, ^C and ^Z no signals, ^V ^O no
  // terminal functions; all are keys.
  tmux.Keys("Up F2 C-Left End C-PgDn Tab BSpace Enter C-s C-q C-c C-z C-v C-o");
  // The keys are read before the click is sent: keys and mouse reports take
  // separate ways through the driver, so their order is only kept in time.
  ASSERT_TRUE(tmux.WaitFor("key 15 3")) << tmux.Log();
  // Raw SGR reports: left press and release at column 11, row 6; right press
  // and release at the bottom right cell.
  tmux.Keys("-H 1b 5b 3c 30 3b 31 31 3b 36 4d 1b 5b 3c 30 3b 31 31 3b 36 6d");
  ASSERT_TRUE(tmux.WaitFor("click 1")) << tmux.Log();
  ASSERT_TRUE(tmux.WaitFor("release")) << tmux.Log();
  // A right button held down stays down (auto-repeat needs that) until its
  // release arrives: the key typed while it is held is polled after it.
  tmux.Keys("-H 1b 5b 3c 32 3b 38 30 3b 32 35 4d");
  ASSERT_TRUE(tmux.WaitFor("click 2")) << tmux.Log();
  tmux.Keys("a");
  ASSERT_TRUE(tmux.WaitFor("key 97")) << tmux.Log();
  tmux.Keys("-H 1b 5b 3c 32 3b 38 30 3b 32 35 6d");
  ASSERT_TRUE(tmux.WaitFor("key 97 3\nrelease")) << tmux.Log();
  tmux.Keys("M-x");
  ASSERT_TRUE(tmux.WaitFor("status")) << tmux.Log();
  EXPECT_EQ(tmux.Log().substr(tmux.Log().find('\n') + 1),
            "key 0 72\n"
            "key 0 60\n"
            "key 0 115\n"
            "key 0 79\n"
            "key 0 118\n"
            "key 9 3\n"
            "key 8 3\n"
            "key 13 3\n"
            "key 19 3\n"
            "key 17 3\n"
            "key 3 3\n"
            "key 26 3\n"
            "key 22 3\n"
            "key 15 3\n"
            "click 1 11,6 x=80 y=40\n"
            "release\n"
            "click 2 80,25 x=632 y=192\n"
            "key 97 3\n"
            "release\n"
            "altx\n"
            "status 0\n");
  EXPECT_EQ(tmux.State(), kRestored);
  EXPECT_NE(tmux.Screen().find("platform_keys ended"), std::string::npos) << "text after the release stays readable";
}

TEST(RealTerminal, SignalsAndCrashesRestoreTheTerminal) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    const char* name;
    int signal;       // 0: press `key` instead
    const char* key;  // '!': the driver aborts; '?': a fatal report
    const char* logTail;
    const char* state;   // "" when nothing may be written any more
    const char* screen;  // text that must stay readable afterwards
  };
  const Case cases[] = {
      {"SIGTERM becomes Alt-X", SIGTERM, "", "altx\nstatus 0\n", kRestored, "platform_keys ended"},
      {"SIGINT sent by kill becomes Alt-X", SIGINT, "", "altx\nstatus 0\n", kRestored, "platform_keys ended"},
      {"SIGQUIT becomes Alt-X", SIGQUIT, "", "altx\nstatus 0\n", kRestored, "platform_keys ended"},
      // The terminal is still there: a SIGHUP sent with kill is no hang-up.
      {"SIGHUP sent by kill becomes Alt-X", SIGHUP, "", "altx\nstatus 0\n", kRestored, "platform_keys ended"},
      {"abort resets before dying", 0, "'!'", "status 134\n", kRestored, ""},
      {"fatal report after the release", 0, "'?'", "status 2\n", kRestored, "platform_keys fatal report"},
  };
  for (const Case& c : cases) {
    Tmux tmux;
    ASSERT_TRUE(tmux.WaitFor("ready")) << c.name;
    if (c.signal != 0) {
      int pid = tmux.DriverPid();
      ASSERT_GT(pid, 0) << c.name;
      ::kill(pid, c.signal);
    } else {
      tmux.Keys(c.key);
    }
    ASSERT_TRUE(tmux.WaitFor("status")) << c.name << "\n" << tmux.Log();
    std::string log = tmux.Log();
    EXPECT_EQ(log.substr(log.size() - std::string(c.logTail).size()), c.logTail) << c.name;
    if (*c.state != '\0') {
      EXPECT_EQ(tmux.State(), c.state) << c.name;
      EXPECT_NE(tmux.Screen().find(c.screen), std::string::npos) << c.name << "\n" << tmux.Screen();
    } else {
      EXPECT_EQ(tmux.Screen().find("platform_keys ended"), std::string::npos) << c.name;
    }
  }
}

TEST(RealTerminal, StopGivesTheTerminalBackAndContinueTakesItAgain) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  // As a user would: an interactive shell with job control runs the driver,
  // the driver is stopped, and "fg" brings it back.
  Tmux tmux("LANG=C.UTF-8 PS1='$ '", Tmux::InteractiveShell);
  tmux.Keys("-l '" + kDriver + " " + tmux.LogPath() + "'");
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("ready")) << tmux.Screen();
  int pid = tmux.DriverPid();
  ASSERT_GT(pid, 0);
  auto waitState = [&](const std::string& want) {
    for (int i = 0; i < 500 && tmux.State() != want; ++i) ::usleep(20000);
    return tmux.State();
  };
  ::kill(pid, SIGTSTP);
  EXPECT_EQ(waitState(kRestored), kRestored);
  EXPECT_TRUE(tmux.WaitForScreen("Stopped")) << "the shell's own screen is back";
  tmux.Keys("fg Enter");
  EXPECT_EQ(waitState("alt=1 mouse=1 sgr=1 cursor=1"), "alt=1 mouse=1 sgr=1 cursor=1");
  EXPECT_TRUE(tmux.WaitForScreen("Terminal check")) << "drawn again after the stop";
  tmux.Keys("F2");
  EXPECT_TRUE(tmux.WaitFor("key 0 60")) << tmux.Log();
  tmux.Keys("M-x");
  EXPECT_TRUE(tmux.WaitFor("altx")) << tmux.Log();
  EXPECT_EQ(waitState(kRestored), kRestored);
}

TEST(RealTerminal, SmallTerminalShowsAMessageUntilResized) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  Tmux tmux;
  ASSERT_TRUE(tmux.WaitFor("ready"));
  tmux.Tm("resize-window -t t -x 60 -y 20");
  EXPECT_TRUE(tmux.WaitForScreen("needs 80x24")) << tmux.Screen();
  EXPECT_EQ(tmux.Screen().find("Terminal check"), std::string::npos);
  // Keys and clicks on a screen the operator cannot see are dropped.
  tmux.Keys("d y Up");
  tmux.Keys("-H 1b 5b 3c 30 3b 31 31 3b 36 4d 1b 5b 3c 30 3b 31 31 3b 36 6d");
  tmux.Keys("x");
  ::usleep(300000);
  tmux.Tm("resize-window -t t -x 80 -y 24");
  EXPECT_TRUE(tmux.WaitForScreen("Terminal check")) << tmux.Screen();
  EXPECT_EQ(tmux.Screen().find("row 25"), std::string::npos) << "80x24 shows rows 1-24";
  tmux.Tm("resize-window -t t -x 100 -y 30");
  EXPECT_TRUE(tmux.WaitForScreen("row 25")) << tmux.Screen();
  EXPECT_EQ(tmux.Screen().find("needs 80x24"), std::string::npos);
  // Keys still work after the resizes.
  tmux.Keys("Down");
  EXPECT_TRUE(tmux.WaitFor("key 0 80")) << tmux.Log();
  const std::string log = tmux.Log();
  EXPECT_EQ(log.substr(log.find('\n') + 1), "key 0 80\n") << "nothing typed while too small arrived";
}

// The terminal goes away: the other side of the pseudo-terminal closes. As
// the controlling terminal it sends a SIGHUP, which must be seen as a real
// hang-up; as another terminal no SIGHUP comes and the end of input must
// count as one. Either way the program ends by Alt-X instead of spinning,
// hanging or writing to a terminal that is gone.
TEST(RealTerminal, AGoneTerminalCountsAsAHangUp) {
  for (bool controlling : {false, true}) {
    SCOPED_TRACE(controlling ? "controlling terminal" : "not the controlling terminal");
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    std::string slaveName = ::ptsname(master);
    char tmpl[] = "/tmp/vt-term-XXXXXX";
    std::string dir = ::mkdtemp(tmpl);
    std::string log = dir + "/log";
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::setsid();  // a new session: its first terminal opened becomes its own
      int slave = ::open(slaveName.c_str(), controlling ? O_RDWR : O_RDWR | O_NOCTTY);
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(slave, 0);
      ::dup2(slave, 1);
      ::dup2(null, 2);
      ::setenv("TERM", "xterm", 1);
      ::setenv("LANG", "C.UTF-8", 1);
      ::execl(kDriver.c_str(), kDriver.c_str(), log.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Drain the driver's output until it is ready, then close our side.
    bool ready = false;
    char buf[4096];
    for (int i = 0; i < 500 && !ready; ++i) {
      struct pollfd pfd {master, POLLIN, 0};
      if (::poll(&pfd, 1, 20) > 0 && ::read(master, buf, sizeof buf) <= 0) break;
      ready = Slurp(log).find("ready") != std::string::npos;
    }
    EXPECT_TRUE(ready);
    ::close(master);
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 500 && done == 0; ++i) {
      done = ::waitpid(pid, &status, WNOHANG);
      if (done == 0) ::usleep(20000);
    }
    if (done == 0) {  // never ended: stop our own child and fail
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "the driver did not end when its terminal went";
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      std::string text = Slurp(log);
      EXPECT_EQ(text.substr(text.find('\n') + 1), "altx\n");
    }
    Shell("rm -rf " + dir);
  }
}

TEST(RealTerminal, RefusesWhatIsNoTerminal) {
  int status = 0;
  std::string out = Shell(kDriver + " </dev/null 2>&1", &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("standard input is not a terminal"), std::string::npos) << out;
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    const char* env;
    const char* message;
  };
  const Case cases[] = {
      {"TERM=vt-no-such-terminal", "TERM=\"vt-no-such-terminal\" is unknown."},
      {"TERM=dumb", "TERM=\"dumb\" has no cursor addressing."},
      {"-u TERM", "TERM is not set."},
  };
  for (const Case& c : cases) {
    Tmux tmux(c.env);
    ASSERT_TRUE(tmux.WaitFor("status")) << c.env;
    EXPECT_EQ(tmux.Log(), "status 1\n") << c.env;
    EXPECT_NE(tmux.Screen().find(c.message), std::string::npos) << c.env << "\n" << tmux.Screen();
  }
}

}  // namespace
