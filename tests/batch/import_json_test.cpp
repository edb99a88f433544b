// import --format json: the JSON that export writes comes back through the
// same registration checks as a CSV file; a file that is not such JSON adds
// nothing.
#include <gtest/gtest.h>

#include <algorithm>

#include "batch_test_util.h"
#include "platform/files.h"

namespace {

// Maps each file's name to its bytes, so comparing two snapshots finds a file added or removed as
// well as one changed.
std::map<std::string, std::vector<uint8_t>> Snapshot(const std::string& dir) {
  std::map<std::string, std::vector<uint8_t>> files;
  std::vector<std::string> names;
  RealFiles().ListDirectory(dir, names);
  for (const std::string& n : names) files[n] = ReadFileBytes(dir + "/" + n);
  return files;
}

// The export's lines, the accounts among them sorted, so that two exports in
// different record orders compare.
std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    std::string line = text.substr(at, end - at);
    // The array's last account has no comma after it. Another record order puts a different
    // account last, so the commas go before the lines are compared.
    if (!line.empty() && line.back() == ',') line.pop_back();
    lines.push_back(line);
    at = end + 1;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// A fresh BBS in a directory of its own, with no accounts unless the test asks for some. Import
// writes the text to a file and runs the real command on it.
struct Target {
  TempDir Dir;
  // Path and File are built from Dir, so Dir must stay declared before them: members are
  // initialised in the order of their declaration.
  std::string Path = Dir / "bbs";
  std::string File = Dir / "in.json";
  // EXPECT_EQ, because the ASSERT macros return from the function and cannot be used in a
  // constructor.
  explicit Target(const std::vector<std::string>& args = {"--users", "0"}) { EXPECT_EQ(MakeBbs(Path, args), ""); }
  CommandResult Import(const std::string& text, std::vector<std::string> extra = {}) const {
    WriteFileBytes(File, std::vector<uint8_t>(text.begin(), text.end()));
    // The extra options follow the file name, and the same input file is overwritten by each call.
    std::vector<std::string> args = {"import", "--format", "json", File};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunCommand(args, Path);
  }
};

TEST(ImportJsonTest, ExportToJsonAndImportBackGivesTheSameExport) {
  TempDir t;
  const std::string source = t / "source";
  ASSERT_EQ(MakeBbs(source, {"--users", "80", "--aliases", "20"}), "");
  const CommandResult exported = RunCommand({"export", "--all", "--format", "json"}, source);
  ASSERT_EQ(exported.Code, BatchOk);
  // The export holds no password; each account gets one as its first member.
  std::string withPasswords = exported.Out;
  int n = 0;
  // The pattern is four characters long, so the insertion lands just behind the opening brace. The
  // inserted text holds no line break, so searching on from at + 1 cannot find the same account
  // twice.
  for (size_t at = withPasswords.find("\n  {"); at != std::string::npos; at = withPasswords.find("\n  {", at + 1))
    withPasswords.insert(at + 4, "\"Password\": \"pw" + std::to_string(n++) + "\", ");
  // Shows that the pattern met every account; one missed would be refused later for want of a
  // password.
  ASSERT_EQ(n, 80);
  Target target;
  // Taken before the dry run, which must leave every file as it is; the real import then starts
  // from the same empty BBS.
  const auto empty = Snapshot(target.Path);
  const CommandResult dry = target.Import(withPasswords, {"--dry-run"});
  EXPECT_EQ(dry.Code, BatchOk) << dry.Err;
  EXPECT_EQ(dry.Out, "80 account(s) would be added, 0 line(s) refused; nothing was written\n");
  EXPECT_EQ(Snapshot(target.Path), empty);
  const CommandResult r = target.Import(withPasswords);
  EXPECT_EQ(r.Code, BatchOk) << r.Out << r.Err;
  EXPECT_EQ(r.Out, "80 account(s) added, 0 line(s) refused\n");
  EXPECT_EQ(CheckBbsIntegrity(target.Path), "");
  // The added passwords do not disturb this comparison, as the export leaves them out.
  EXPECT_EQ(SortedLines(RunCommand({"export", "--all", "--format", "json"}, target.Path).Out),
            SortedLines(exported.Out));
}

TEST(ImportJsonTest, EachAccountMeetsTheChecksOfTheCsvImport) {
  Target target({"--users", "5", "--aliases", "2"});
  const std::string sysop = "SYSOP";
  const std::string text =
      "[\n"
      "  {\"Name\": \" emile zola \", \"Password\": \"pw\", \"Location\": \"'Quoted\", \"SystemType\": \"=1+1\",\n"
      "   \"Phone\": \"Z\\u00fcrich\"},\n"
      "  {\"Name\": \"" + sysop + "\", \"Password\": \"pw\"},\n"
      "  {\"Name\": \"NO PASSWORD\"},\n"
      "  {\"Name\": \"LEVEL HIGH\", \"Password\": \"pw\", \"AccessLevel\": 300},\n"
      "  {\"Name\": \"LEVEL TEXT\", \"Password\": \"pw\", \"AccessLevel\": \"ten\"},\n"
      "  {\"Name\": \"FRACTION\", \"Password\": \"pw\", \"Calls\": 1.5},\n"
      "  {\"Name\": \"ZOLA FAN\", \"Password\": \"pw\", \"Alias\": \"Emile Zola\"},\n"
      "  {\"Name\": \"NULLS\", \"Password\": \"pw\", \"Location\": null, \"AccessLevel\": null}\n"
      "]\n";
  const CommandResult r = target.Import(text);
  EXPECT_EQ(r.Code, BatchProblems) << r.Err;
  EXPECT_EQ(r.Out,
            "line 4: refused: the name is already an account's name or an alias\n"
            "line 5: refused: no password (an account without one is refused)\n"
            "line 6: refused: AccessLevel is outside 0..255\n"
            "line 7: refused: AccessLevel is not a whole number\n"
            "line 8: refused: Calls is not a whole number\n"
            "line 9: refused: the alias is taken by line 2\n"
            "2 account(s) added, 6 line(s) refused\n");
  // The text is the file's own: no spreadsheet guard is taken off or added.
  const CommandResult shown = RunCommand({"show", "Emile Zola"}, target.Path);
  EXPECT_EQ(shown.Code, BatchOk) << shown.Err;
  EXPECT_NE(shown.Out.find("\nLocation: 'Quoted\n"), std::string::npos) << shown.Out;
  EXPECT_NE(shown.Out.find("\nSystemType: =1+1\n"), std::string::npos);
  EXPECT_NE(shown.Out.find("\nPhone: Z\xC3\xBCrich\n"), std::string::npos);
  EXPECT_EQ(CheckBbsIntegrity(target.Path), "");
}

// Unlike a refused account, a fault in the form of the file stops the whole import, even when a
// complete account stands before it, as in the case with text after the array.
TEST(ImportJsonTest, AFileThatIsNotTheExportsJsonAddsNothing) {
  Target target({"--users", "5"});
  struct Case {
    std::string text;
    // The start of the message after the file's name: the line number, a line break and the
    // reason.
    std::string says;
  } cases[] = {
      {"", "line 1:\nthe file does not begin with a JSON array"},
      {"{\"Name\": \"A\"}", "line 1:\nthe file does not begin with a JSON array"},
      {"[1]", "line 1:\neach account is a JSON object"},
      {"[{\"Name\": \"A\", \"Password\": \"p\"}] [", "line 1:\ntext follows the array"},
      {"[{\"Name\": \"A\",\n \"Password\": true}]", "line 2:\nthe value of \"Password\" is not a string, a number or null"},
      {"[{\"Name\": {\"First\": \"A\"}}]", "line 1:\nthe value of \"Name\" is not a string"},
      {"[{\"Name\": \"A\", \"Name\": \"B\"}]", "line 1:\nthe member \"Name\" appears twice in one account"},
      {"[{\"Name\": \"A}]", "line 1:\na string is not closed"},
      {"[{\"Name\": \"A\tB\"}]", "line 1:\na control character inside a string"},
      {"[{\"Name\": \"\\ud800\"}]", "line 1:\nhalf of a surrogate pair"},
      {"[{\"Name\": \"\\q\"}]", "line 1:\nan unknown escape \\q"},
      {"[{\"Name\": \"A\" \"Password\": \"p\"}]", "line 1:\n\",\" or \"}\" expected in an account"},
      {"[\n{\"Name\": \"A\", \"ShoeSize\": 9}]", "line 2:\nno account field is named ShoeSize"},
      {"[{\"Alias\": \"A\", \"Password\": \"p\"}]", "line 1:\nthe header row has no Name column"},
  };
  // One BBS serves all the cases, since none of them may change it; each is compared with this
  // same snapshot.
  const auto before = Snapshot(target.Path);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const CommandResult r = target.Import(c.text);
    EXPECT_EQ(r.Code, BatchFailed);
    // rfind with position 0 can match only at the start, so this checks how the message begins and
    // leaves its ending open.
    EXPECT_EQ(r.Err.rfind("vantrelle: " + target.File + " " + c.says, 0), 0u) << r.Err;
    EXPECT_NE(r.Err.find(";\nnothing was imported\n"), std::string::npos);
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(Snapshot(target.Path), before);
  }
  // An empty array is a file of no accounts.
  const CommandResult none = target.Import("[]\n");
  // Unlike the empty text in the first case, which fails, an empty array succeeds with nothing to
  // add.
  EXPECT_EQ(none.Code, BatchOk) << none.Err;
  EXPECT_EQ(none.Out, "0 account(s) added, 0 line(s) refused\n");
}

}  // namespace
