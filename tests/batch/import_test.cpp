// import: export then import into an empty BBS gives the same accounts;
// every line goes through the registration checks, and a refused line is
// named with its number and reason while the others are added.
#include <gtest/gtest.h>

#include <algorithm>

#include "batch_test_util.h"
#include "store/raw_bbs.h"
#include "store/record_file.h"
#include "store/config.h"
#include "store/journal.h"
#include "store/text.h"
#include "store/user.h"

namespace {

std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find("\r\n", at);
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  std::sort(lines.begin() + 1, lines.end());
  return lines;
}

// Every account of a directory by name, read through the store.
std::map<std::string, UserRecord> Accounts(const std::string& dir) {
  std::map<std::string, UserRecord> out;
  RawFile f(dir + "/USER.HS2");
  for (int32_t r = 1; r <= f.Slots(); ++r) {
    if (f.IsFree(r)) continue;
    UserRecord u;
    std::memcpy(&u, f.Rec(r), sizeof u);
    out[u.Name.Str()] = u;
  }
  return out;
}

struct Target {
  TempDir Dir;
  std::string Path = Dir / "empty";
  std::string Csv = Dir / "in.csv";
  explicit Target(const std::vector<std::string>& args = {"--users", "0"}) { EXPECT_EQ(MakeBbs(Path, args), ""); }
  CommandResult Import(const std::string& text, std::vector<std::string> extra = {}) const {
    WriteFileBytes(Csv, std::vector<uint8_t>(text.begin(), text.end()));
    std::vector<std::string> args = {"import", Csv};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunCommand(args, Path);
  }
};

TEST(ImportTest, ExportThenImportIntoAnEmptyBbsGivesTheSameAccounts) {
  TempDir t;
  const std::string source = t / "source";
  ASSERT_EQ(MakeBbs(source, {"--users", "80", "--aliases", "20"}), "");
  const CommandResult exported = RunCommand({"export", "--all"}, source);
  ASSERT_EQ(exported.Code, BatchOk);
  // The export holds no password; the import needs one for each account.
  std::string withPasswords;
  int n = 0;
  for (size_t at = 0; at < exported.Out.size();) {
    const size_t end = exported.Out.find("\r\n", at);
    withPasswords += exported.Out.substr(at, end - at) + (at == 0 ? ",Password" : ",pw" + std::to_string(n++)) + "\r\n";
    at = end + 2;
  }
  Target target;
  const CommandResult r = target.Import(withPasswords);
  EXPECT_EQ(r.Code, BatchOk) << r.Out << r.Err;
  EXPECT_EQ(r.Out, "80 account(s) added, 0 line(s) refused\n");
  EXPECT_EQ(CheckBbsIntegrity(target.Path), "");
  EXPECT_EQ(SortedLines(RunCommand({"export", "--all"}, target.Path).Out), SortedLines(exported.Out));
  // Each password is stored as its hash only.
  const auto accounts = Accounts(target.Path);
  const auto lines = SortedLines(withPasswords);
  const std::string& line = lines[1];
  const std::string name = line.substr(0, line.find(','));
  // Hashed as the registration form holds it, in upper case, so the
  // password "pw0" is given at log-in as registration would have stored it.
  std::string password = line.substr(line.rfind(',') + 1);
  ASSERT_EQ(password.substr(0, 2), "pw");
  UpperCase(password);
  uint8_t hash[3];
  HashPassword(password, hash);
  ASSERT_EQ(accounts.count(name), 1u);
  EXPECT_EQ(std::memcmp(accounts.at(name).PasswordHash, hash, 3), 0);
  // One journal entry, so the screens can undo the whole import.
  const auto journal = ReadJournal(target.Path + "/VANT.JNL");
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ(journal.back().Name, "Import");
  EXPECT_TRUE(journal.back().Complete);
}

TEST(ImportTest, RefusesEachLineThatRegistrationWouldRefuse) {
  Target target({"--users", "10", "--aliases", "3"});
  const auto existing = Accounts(target.Path);
  std::string anAccount, anAlias;
  for (const auto& [name, u] : existing) {
    if (!u.Alias.Empty()) anAlias = u.Alias.Str();
    anAccount = name;
  }
  ASSERT_FALSE(anAlias.empty());
  struct Case {
    std::string row;       // Name,Alias,Password,AccessLevel,FirstCall,Location
    std::string refusal;   // "" = added
  } cases[] = {
      {"  good one ,,pw,10,2026-01-31,Oslo", ""},
      {",,pw,,,", "no name"},
      {"#HASH,,pw,,,", "the name must begin with a letter or a digit"},
      {"A@B,,pw,,,", "the name holds \"@\" or \"/\""},
      {"SOME/ONE,,pw,,,", "the name holds \"@\" or \"/\""},
      {anAccount + ",,pw,,,", "the name is already an account's name or an alias"},
      {anAlias + ",,pw,,,", "the name is already an account's name or an alias"},
      {"FRESH,FRESH,pw,,,", "the alias is the account's own name"},
      {"FRESH2," + anAccount + ",pw,,,", "the alias is already an account's name or an alias"},
      {"GOOD ONE,,pw,,,", "the name is taken by line 2"},
      {"HANDLE OWNER,GOOD ONE,pw,,,", "the alias is taken by line 2"},
      {"NO PASSWORD,,,,,", "no password (an account without one is refused)"},
      {"LONG PASSWORD,,123456789012345678901,,,", "the password is longer than 20 characters"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ,,pw,,,", "the name is longer than 25 characters"},
      {"LEVEL WORD,,pw,high,,", "AccessLevel is not a whole number"},
      {"LEVEL HIGH,,pw,300,,", "AccessLevel is outside 0..255"},
      {"BAD DATE,,pw,,2026-13-01,", "FirstCall is no day of the calendar"},
      {"NO SUCH DAY,,pw,,2026-02-30,", "FirstCall is no day of the calendar"},
      {"LEAP DAY,,pw,,2028-02-29,", ""},
      {"NO LEAP DAY,,pw,,2100-02-29,", "FirstCall is no day of the calendar"},
      {"FAR AHEAD,,pw,,2076-09-17,", "FirstCall lies outside 1980-01-01 .. 2076-09-16, the days the BBS can count"},
      {"LONG AGO,,pw,,1979-12-31,", "FirstCall lies outside 1980-01-01 .. 2076-09-16, the days the BBS can count"},
      {"ODD DATE,,pw,,31/01/2026,", "FirstCall is not a date of the form YYYY-MM-DD (or empty for none)"},
      {"ESCAPE,,pw,,,\x1b[2J", "Location holds a control character"},
      {"SHORT,,pw", "has 3 cells, the header row 6"},
      {"SECOND GOOD,HANDLE NEW,pw,,,'=cmd", ""},
      {"\u65e5\u672c,,pw,,,", "the name holds a character the BBS cannot store"},
      {"BAD BYTES,,pw,,,Oslo\xff", "Location holds a character the BBS cannot store"},
      {"caf\u00e9 owner,,pw,,,Z\u00fcrich", ""},
      // What no one can type at the registration form: control bytes, as
      // such or as the glyphs export writes for them, and UTF-8 that spells
      // a character in more bytes than it takes.
      {std::string("NUL\0NAME,,pw,,,", 15), "the name holds a control character"},
      {"TAB\tNAME,,pw,,,", "the name holds a control character"},
      {"\tLEADING TAB,,pw,,,", "the name holds a control character"},
      {"\"LINE\nFEED\",,pw,,,", "the name holds a control character"},
      {"ESC\x1bNAME,,pw,,,", "the name holds a control character"},
      {"DEL\x7fNAME,,pw,,,", "the name holds a control character"},
      {"SMILEY \u263a,,pw,,,", "the name holds a control character"},
      {"ALIAS OWNER,HANDLE\x1b[2J,pw,,,", "the alias holds a control character"},
      {"\xc1\x81" "BC,,pw,,,", "the name holds a character the BBS cannot store"},
      {"NUL \xc0\x80 LONG,,pw,,,", "the name holds a character the BBS cannot store"},
      {"THREE \xe0\x81\x81,,pw,,,", "the name holds a character the BBS cannot store"},
      {"SURROGATE \xed\xa0\x80,,pw,,,", "the name holds a character the BBS cannot store"},
      {"OVERLONG ALIAS,\xc1\x81,pw,,,", "the alias holds a character the BBS cannot store"},
      {"LAST GOOD,,pw,,,", ""},
  };
  std::string csv = "Name,Alias,Password,AccessLevel,FirstCall,Location\n";
  std::string expected;
  int lineNo = 1, added = 0, refused = 0;
  for (const Case& c : cases) {
    csv += c.row + "\n";
    ++lineNo;
    const int begins = lineNo;
    // A line break inside a quoted cell: the next record begins a line later.
    lineNo += int(std::count(c.row.begin(), c.row.end(), '\n'));
    if (c.refusal.empty()) {
      ++added;
    } else {
      ++refused;
      expected += "line " + std::to_string(begins) + ": refused: " + c.refusal + "\n";
    }
  }
  expected += std::to_string(added) + " account(s) added, " + std::to_string(refused) + " line(s) refused\n";

  const auto before = ReadFileBytes(target.Path + "/USER.HS2");
  const CommandResult dry = target.Import(csv, {"--dry-run"});
  EXPECT_EQ(dry.Code, BatchProblems);
  std::string dryExpected = expected;
  dryExpected.replace(dryExpected.find(" account(s) added"), 17, " account(s) would be added");
  EXPECT_EQ(dry.Out, dryExpected.substr(0, dryExpected.size() - 1) + "; nothing was written\n");
  EXPECT_EQ(ReadFileBytes(target.Path + "/USER.HS2"), before);

  const CommandResult r = target.Import(csv);
  EXPECT_EQ(r.Code, BatchProblems) << r.Err;
  EXPECT_EQ(r.Out, expected);
  EXPECT_EQ(CheckBbsIntegrity(target.Path), "");
  const auto after = Accounts(target.Path);
  EXPECT_EQ(after.size(), existing.size() + size_t(added));
  // Trimmed and in upper case, as the registration form keeps names; the
  // spreadsheet guard taken off again.
  ASSERT_EQ(after.count("GOOD ONE"), 1u);
  const UserRecord& good = after.at("GOOD ONE");
  EXPECT_EQ(int16_t(good.AccessLevel), 10);
  EXPECT_EQ(good.Location.Str(), "Oslo");
  EXPECT_EQ(good.NameChecksum, ComputeNameChecksum("GOOD ONE"));
  ASSERT_EQ(after.count("SECOND GOOD"), 1u);
  EXPECT_EQ(after.at("SECOND GOOD").Location.Str(), "=cmd");
  EXPECT_EQ(after.at("SECOND GOOD").Alias.Str(), "HANDLE NEW");
  // UTF-8 in the file, code page 437 in the record (\x82 is e acute, \x81 u
  // umlaut); the upper-case rule touches only a..z, as the form's does.
  ASSERT_EQ(after.count("CAF\x82 OWNER"), 1u);
  EXPECT_EQ(after.at("CAF\x82 OWNER").Location.Str(), "Z\x81rich");
}

// Whatever ends the lines, each refusal names the line a reader sees.
TEST(ImportTest, RefusalsNameTheirLineWhateverEndsTheLines) {
  for (const char* end : {"\n", "\r\n", "\r"}) {
    SCOPED_TRACE(testing::PrintToString(end));
    std::string csv;
    for (const char* row : {"Name,Password", "GOOD,pw", "#BAD,pw", "", "\"TWO\nLINES\",pw", "@NOT,pw", "FINE,pw"})
      csv += std::string(row) + end;
    Target target;
    const CommandResult r = target.Import(csv);
    EXPECT_EQ(r.Out,
              "line 3: refused: the name must begin with a letter or a digit\n"
              "line 5: refused: the name holds a control character\n"
              "line 7: refused: the name must begin with a letter or a digit\n"
              "2 account(s) added, 3 line(s) refused\n");
  }
}

// A file in name order (as export writes it) goes into the tree median
// first: the tree grows by the height of a balanced tree of the new names,
// not by one level per line.
TEST(ImportTest, NamesInOrderMakeABalancedTree) {
  Target target({"--users", "40"});
  const int32_t before = TreeHeightOf(RawFile(target.Path + "/USER.HS2"));
  std::string csv = "Name,Password\n";
  for (int i = 0; i < 1000; ++i) csv += "IMPORTED " + std::to_string(10000 + i) + ",pw\n";
  const CommandResult r = target.Import(csv);
  ASSERT_EQ(r.Code, BatchOk) << r.Out << r.Err;
  EXPECT_EQ(CheckBbsIntegrity(target.Path), "");
  // 1000 names make 10 levels; they hang below a leaf of the old tree.
  EXPECT_LE(TreeHeightOf(RawFile(target.Path + "/USER.HS2")), before + 10);
  EXPECT_EQ(RunCommand({"check"}, target.Path).Code, BatchOk);
}

// The dry run meets every refusal the real run meets, the room left in the
// user file among them: it says what the real run then does.
TEST(ImportTest, ADryRunTellsWhatTheRealRunWillDoOnAFullFile) {
  TempDir t;
  constexpr int32_t planted = kMaxRecordSlots - 3;
  raw::TreeFile users = raw::UserTree();
  std::vector<std::string> names;
  for (int32_t i = 0; i < planted; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "USER %05d", i);
    names.push_back(name);
  }
  std::vector<std::pair<int32_t, int32_t>> ranges{{0, planted - 1}};
  while (!ranges.empty()) {
    auto [lo, hi] = ranges.back();
    ranges.pop_back();
    if (lo > hi) continue;
    const int32_t mid = lo + (hi - lo) / 2;
    users.Insert(names[size_t(mid)], "");
    ranges.push_back({lo, mid - 1});
    ranges.push_back({mid + 1, hi});
  }
  raw::WriteBbs(t.Path(), users, raw::AliasTree());
  const std::string csv = t / "in.csv";
  const std::string text = "Name,Password\nNEW A,pw\nUSER 00001,pw\nNEW B,pw\nNEW C,pw\nNEW D,pw\nNEW E,pw\n";
  WriteFileBytes(csv, std::vector<uint8_t>(text.begin(), text.end()));
  const CommandResult dry = RunCommand({"import", csv, "--dry-run"}, t.Path());
  const CommandResult real = RunCommand({"import", csv}, t.Path());
  const std::string refusal = "line 3: refused: the name is already an account's name or an alias\n";
  const std::string stop = "vantrelle: line 6: the user file can take no more accounts; this line and the ones after it ";
  EXPECT_EQ(dry.Code, BatchFailed);
  EXPECT_EQ(dry.Out, refusal + "3 account(s) would be added, 1 line(s) refused; nothing was written\n");
  EXPECT_NE(dry.Err.find(stop + "would not be imported"), std::string::npos) << dry.Err;
  EXPECT_EQ(real.Code, BatchFailed);
  EXPECT_EQ(real.Out, refusal + "3 account(s) added, 1 line(s) refused\n");
  EXPECT_NE(real.Err.find(stop + "were not imported"), std::string::npos) << real.Err;
  BbsCounts counts;
  EXPECT_EQ(CheckBbsIntegrity(t.Path(), &counts), "");
  EXPECT_EQ(counts.Accounts, kMaxRecordSlots);
}

TEST(ImportTest, CompletesAnAccountAsRegistrationDoes) {
  Target target;
  ASSERT_EQ(target.Import("Name,Password\nPLAIN USER,pw\n").Code, BatchOk);
  const UserRecord u = Accounts(target.Path).at("PLAIN USER");
  SetHomeDir(target.Path + "/");
  ASSERT_TRUE(LoadConfig(LoadConfigRecord | LoadWithoutUpgrade));
  const SystemConfig& c = TheConfig();
  const AccessProfile p = Preset(const_cast<SystemConfig&>(c), 1).Profile;
  CloseConfigFiles();
  const AccessProfile got = GetAccessProfile(u);
  // The validation of preset 1 (the expiration is dated from today).
  EXPECT_EQ(std::memcmp(&got, &p, offsetof(AccessProfile, Expiration)), 0);
  EXPECT_EQ(u.HelpLevel, c.NewUserHelpLevel);
  EXPECT_EQ(u.ScreenLength, c.NewUserScreenLength);
  EXPECT_EQ(u.InternalProtocol, c.NewUserInternalProtocol);
  EXPECT_EQ(u.Status, 0);
}

TEST(ImportTest, AFileThatCannotBeReadAddsNothing) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "is empty; nothing was imported"},
      {"Name,Password,Shoe\nX,pw,9\n", "line 1:\nno account field is named Shoe"},
      {"Name,Password,name\nX,pw,Y\n", "line 1:\nthe column name appears twice"},
      {"Alias,Password\nX,pw\n", "line 1:\nthe header row has no Name column"},
      {"Name,Password\nX,pw\n\"Y,pw\n", "line 3:\na quoted cell is not closed;\nnothing was imported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Target target;
    const auto before = ReadFileBytes(target.Path + "/USER.HS2");
    const CommandResult r = target.Import(c.text);
    EXPECT_EQ(r.Code, BatchFailed);
    EXPECT_NE(r.Err.find(c.error), std::string::npos) << r.Err;
    EXPECT_EQ(ReadFileBytes(target.Path + "/USER.HS2"), before);
  }
  Target target;
  const CommandResult missing = RunCommand({"import", target.Dir / "nope.csv"}, target.Path);
  EXPECT_EQ(missing.Code, BatchFailed);
  EXPECT_NE(missing.Err.find("cannot open " + target.Dir / "nope.csv"), std::string::npos) << missing.Err;
}

TEST(ImportTest, AddsNothingToADamagedTree) {
  Target target({"--users", "10"});
  RawFile users(target.Path + "/USER.HS2");
  users.SetCount(users.Count() + 5);
  users.Save();
  const CommandResult r = target.Import("Name,Password\nNEW ONE,pw\n");
  EXPECT_EQ(r.Code, BatchFailed);
  EXPECT_NE(r.Err.find("line 2: USER.HS2 index damaged: "), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("vantrelle repair mends it"), std::string::npos) << r.Err;
  EXPECT_EQ(ReadFileBytes(target.Path + "/USER.HS2"), users.Bytes);
}

}  // namespace
