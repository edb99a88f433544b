// The command line: which arguments are a command and which start the
// screens, help and version, and the one-line errors of a wrong command line.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>

#include "batch_test_util.h"
#include "platform/files.h"

namespace {

TEST(CommandLineTest, CommandsTakeOverOnlyFromTheScreensSwitches) {
  struct Case {
    std::vector<const char*> argv;
    bool batch;
  } cases[] = {
      {{"vantrelle"}, false},
      {{"vantrelle", "/C"}, false},
      {{"vantrelle", "-m"}, false},
      {{"vantrelle", "/M", "check"}, false},
      {{"vantrelle", "check"}, true},
      {{"vantrelle", "--help"}, true},
      {{"vantrelle", "--version"}, true},
      {{"vantrelle", "--bogus"}, true},
      {{"vantrelle", "chek"}, true},  // a typing error is reported, not taken for the screens
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv.size() > 1 ? c.argv[1] : "(none)");
    EXPECT_EQ(IsBatchInvocation(int(c.argv.size()), c.argv.data()), c.batch);
  }
}

TEST(CommandLineTest, HelpVersionAndErrors) {
  struct Case {
    std::vector<std::string> args;
    int code;
    bool onStdout;       // else on standard error, with the usage after it
    const char* begins;
  } cases[] = {
      {{"--help"}, BatchOk, true, "Usage: vantrelle [COMMAND [OPTIONS]]\n"},
      {{"--version"}, BatchOk, true, "Vantrelle Version 4.5, Jul 1995\n"},
      {{"check", "--help"}, BatchOk, true, "Usage: vantrelle check [--quiet]"},
      {{"--help", "repair"}, BatchOk, true, "Usage: vantrelle repair"},
      {{"list", "--help"}, BatchOk, true, "Usage: vantrelle list"},
      {{"export", "--help"}, BatchOk, true, "Usage: vantrelle export"},
      {{"import", "--help"}, BatchOk, true, "Usage: vantrelle import FILE"},
      {{"show", "--help"}, BatchOk, true, "Usage: vantrelle show NAME"},
      {{"set", "--help"}, BatchOk, true, "Usage: vantrelle set NAME FIELD=VALUE..."},
      {{"validate", "--help"}, BatchOk, true, "Usage: vantrelle validate --preset K NAME..."},
      {{"import", "--format", "text", "x"}, BatchFailed, false, "vantrelle: no format \"text\" (csv or json)\n"},
      {{"bogus"}, BatchFailed, false, "vantrelle: unknown command \"bogus\"\n"},
      {{"check", "--frobnicate"}, BatchFailed, false, "vantrelle: unknown option --frobnicate\n"},
      {{"check", "--all"}, BatchFailed, false, "vantrelle: check takes no option --all\n"},
      {{"list", "--sort", "shoe size"}, BatchFailed, false, "vantrelle: no sort order \"shoe size\""},
      {{"list", "--view=6"}, BatchFailed, false, "vantrelle: no view \"6\" (0..5)\n"},
      {{"list", "--sort"}, BatchFailed, false, "vantrelle: --sort needs a value\n"},
      {{"export", "--format", "xml"}, BatchFailed, false, "vantrelle: no format \"xml\" (csv or json)\n"},
      {{"import"}, BatchFailed, false, "vantrelle: import needs one FILE\n"},
      {{"check", "extra"}, BatchFailed, false, "vantrelle: check takes no argument \"extra\"\n"},
      {{"--quiet=yes", "check"}, BatchFailed, false, "vantrelle: --quiet takes no value\n"},
      {{"--bbs", "/nowhere"}, BatchFailed, false, "vantrelle: no command given\n"},
      {{"export", "--format", "csv", "--format=json"}, BatchFailed, false, "vantrelle: --format is given twice\n"},
      {{"check", "--bbs", "/a", "--bbs", "/b"}, BatchFailed, false, "vantrelle: --bbs is given twice\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    const CommandResult r = RunCommand(c.args);
    EXPECT_EQ(r.Code, c.code);
    const std::string& text = c.onStdout ? r.Out : r.Err;
    EXPECT_EQ(text.rfind(c.begins, 0), 0u) << text;
    EXPECT_EQ(c.onStdout ? r.Err : r.Out, "");
    if (!c.onStdout) {
      EXPECT_NE(r.Err.find("\nUsage: vantrelle [COMMAND [OPTIONS]]\n"), std::string::npos);
    }
  }
}

// What the command line quotes back is shown, never sent as it is: a name
// or value pasted with an escape sequence, a C1 control or bytes that are
// no UTF-8 cannot move the cursor or retitle the terminal through a message.
TEST(CommandLineTest, QuotedArgumentsNeverCarryControlsToTheTerminal) {
  TempDir t;
  ASSERT_EQ(MakeBbs(t / "bbs", {"--users", "5"}), "");
  struct Case {
    std::vector<std::string> args;
    const char* shown;   // as the message quotes the argument
  } cases[] = {
      {{"purge", "X\x1b]0;owned\x07"}, "\"X\\u001b]0;owned\\u0007\""},
      {{"frob\x1b[2J"}, "\"frob\\u001b[2J\""},
      {{"list", "--sort", "\x9b" "2J"}, "\"\\x9b2J\""},
      {{"delete", "NO\x1b[31mBODY"}, "NO\\u001b[31mBODY"},
      {{"show", "\xc2\x9b" "2J"}, "\"\\u009b2J\""},
      {{"show", "A\xff\xfe"}, "\"A\\xff\\xfe\""},
      {{"set", "SYSOP", "Location=\xc2\x9b" "31m"}, "\"\\u009b31m\""},
      {{"set", "SYSOP", "Location=\x7f"}, "\"\\u007f\""},
      {{"undo", "1\r2"}, "\"1\\u000d2\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    const CommandResult r = RunCommand(c.args, t / "bbs");
    EXPECT_NE(r.Code, BatchOk);
    const std::string text = r.Out + r.Err;
    EXPECT_NE(text.find(c.shown), std::string::npos) << text;
    for (size_t i = 0; i < text.size(); ++i) {
      const unsigned char b = static_cast<unsigned char>(text[i]);
      EXPECT_TRUE((b >= 0x20 && b != 0x7f && b < 0x80) || b == '\n' ||
                  (b >= 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0xa0))
          << "byte " << int(b) << " at " << i << " of " << text;
      if (b >= 0xc2) ++i;
    }
  }
}

TEST(CommandLineTest, SortOrdersByNameOrNumber) {
  TempDir t;
  ASSERT_EQ(MakeBbs(t / "bbs", {"--users", "5"}), "");
  for (const char* name : {"Last On", "laston", "LAST-ON", "6"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(RunCommand({"list", "--all", "--sort", name}, t / "bbs").Out,
              RunCommand({"list", "--all", "--sort=Last On"}, t / "bbs").Out);
  }
}

// --bbs and HSBBS name the BBS wherever the command is run from, also when
// CONFIG.HS2 leaves the data directory empty or names it relatively.
TEST(CommandLineTest, BbsAndHsbbsWorkFromAnotherDirectoryWhateverTheDataDirectory) {
  for (const char* dataDir : {"", "DATA\\"}) {
    SCOPED_TRACE(dataDir);
    TempDir t;
    const std::string home = t / "bbs";
    ASSERT_EQ(MakeBbs(home, {"--users", "5"}), "");
    std::string data = home;
    if (*dataDir != 0) {
      data = home + "/DATA";
      ASSERT_EQ(RealFiles().MakeDirectory(data, 0755), FileError::None);
      for (const char* f : {"USER.HS2", "ALIAS.HS2", "NODES.HS2"})
        ASSERT_EQ(RealFiles().Rename(home + "/" + f, data + "/" + f), FileError::None);
    }
    std::vector<uint8_t> config = ReadFileBytes(home + "/CONFIG.HS2");
    config[155] = uint8_t(std::strlen(dataDir));
    std::memcpy(config.data() + 156, dataDir, std::strlen(dataDir));
    WriteFileBytes(home + "/CONFIG.HS2", config);
    ASSERT_EQ(RealFiles().MakeDirectory(t / "elsewhere", 0755), FileError::None);
    const RunResult viaBbs = RunProgram({VANTRELLE_BIN, "check", "--bbs", home}, t / "elsewhere", {"-HSBBS"});
    EXPECT_EQ(viaBbs.ExitCode, BatchOk) << viaBbs.Output;
    EXPECT_NE(viaBbs.Output.find("5 accounts"), std::string::npos) << viaBbs.Output;
    // A relative --bbs too.
    const RunResult relative = RunProgram({VANTRELLE_BIN, "check", "--quiet", "--bbs", "../bbs"}, t / "elsewhere", {"-HSBBS"});
    EXPECT_EQ(relative.ExitCode, BatchOk) << relative.Output;
    const RunResult viaEnv = RunProgram({VANTRELLE_BIN, "list", "--all"}, t / "elsewhere", {"HSBBS=" + home});
    EXPECT_EQ(viaEnv.ExitCode, BatchOk) << viaEnv.Output;
    // The files found are the BBS's own: nothing was made in the directory
    // the command ran from.
    std::vector<std::string> made;
    RealFiles().ListDirectory(t / "elsewhere", made);
    EXPECT_TRUE(made.empty());
    // A file that is missing is named by its whole path.
    ASSERT_EQ(RealFiles().Unlink(data + "/USER.HS2"), FileError::None);
    const RunResult missing = RunProgram({VANTRELLE_BIN, "check", "--bbs", home}, t / "elsewhere", {"-HSBBS"});
    EXPECT_EQ(missing.ExitCode, BatchFailed);
    EXPECT_NE(missing.Output.find("Cannot open " + data + "/USER.HS2: "), std::string::npos) << missing.Output;
  }
  // No CONFIG.HS2 where --bbs points: the whole path looked at is named.
  TempDir t;
  const RunResult none = RunProgram({VANTRELLE_BIN, "check", "--bbs", "nowhere"}, t.Path(), {"-HSBBS"});
  EXPECT_EQ(none.ExitCode, BatchFailed);
  EXPECT_NE(none.Output.find("(looked for " + t.Path() + "/nowhere/CONFIG.HS2)"), std::string::npos) << none.Output;
}

TEST(CommandLineTest, AMissingBbsIsReportedWithoutTouchingTheTerminal) {
  TempDir t;
  // The real binary, with no terminal at all: a command never needs one.
  const RunResult r = RunProgram({VANTRELLE_BIN, "check"}, t.Path(), {"-HSBBS"});
  EXPECT_EQ(r.ExitCode, BatchFailed);
  EXPECT_NE(r.Output.find("vantrelle: no CONFIG.HS2 in the current directory or the directory HSBBS names\n"),
            std::string::npos)
      << r.Output;
  ASSERT_EQ(MakeBbs(t / "bbs", {"--users", "5"}), "");
  const RunResult ok = RunProgram({VANTRELLE_BIN, "check"}, t / "bbs", {"-HSBBS"});
  EXPECT_EQ(ok.ExitCode, BatchOk) << ok.Output;
  const RunResult viaEnv = RunProgram({VANTRELLE_BIN, "check", "--quiet"}, t.Path(), {"HSBBS=" + t / "bbs"});
  EXPECT_EQ(viaEnv.ExitCode, BatchOk) << viaEnv.Output;
  EXPECT_EQ(viaEnv.Output, "");
}

// Standard output that cannot take the result (a full disk under a
// redirection): the command says so and fails, so that a truncated export is
// never taken for a whole one.
TEST(CommandLineTest, AResultThatCannotBeWrittenIsAFailureNotASuccess) {
  TempDir t;
  ASSERT_EQ(MakeBbs(t / "bbs", {"--users", "30"}), "");
  const std::string err = t / "err.txt";
  for (const char* args : {"list --all", "export --all", "export --all --format json", "show SYSOP", "check"}) {
    SCOPED_TRACE(args);
    const std::string command = std::string(VANTRELLE_BIN) + " " + args + " --bbs " + t / "bbs" + " >/dev/full 2>" + err;
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), BatchFailed);
    const std::vector<uint8_t> said = ReadFileBytes(err);
    EXPECT_NE(std::string(said.begin(), said.end()).find("vantrelle: standard output could not be written"),
              std::string::npos);
  }
}

}  // namespace
