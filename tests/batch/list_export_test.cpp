// list and export: the saved filter, the sort orders and views, every field
// under its name, and text from the files written as data, never as controls
// or formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <unistd.h>

#include "app/view_options.h"
#include "batch/csv.h"
#include "batch_test_util.h"

namespace {

// A directory of its own with 60 users for each test. Path is declared after Dir because its
// initializer uses Dir, and members are built in declaration order. MakeBbs answers with an empty
// string when it worked, and the constructor checks that with EXPECT because ASSERT needs a return
// that constructors don't allow.
struct Bbs {
  TempDir Dir;
  std::string Path = Dir / "bbs";
  Bbs() { EXPECT_EQ(MakeBbs(Path, {"--users", "60"}), ""); }
  // Writes the struct's bytes just as they lie in memory, so the saved file has the layout of
  // ViewOptions, whatever values the test left in it.
  void SaveOptions(const ViewOptions& o) const {
    const auto* p = reinterpret_cast<const uint8_t*>(&o);
    WriteFileBytes(Path + "/VANT.CFG", std::vector<uint8_t>(p, p + sizeof o));
  }
};

// Collects rows until Next gives false. Next does so at the end of the text and on a bad cell
// alike, so the error text has to be checked afterwards to tell the two apart.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  CsvReader reader(text);
  std::vector<std::string> cells;
  int line = 0;
  std::string error;
  while (reader.Next(cells, line, error)) rows.push_back(cells);
  EXPECT_EQ(error, "");
  return rows;
}

// Gives header.size() when the name is missing, which is past the end of a row, so callers pass
// only names that the export writes.
size_t Column(const std::vector<std::string>& header, const std::string& name) {
  return size_t(std::find(header.begin(), header.end(), name) - header.begin());
}

// The level is a signed 16-bit value at byte 206 of the record. It is copied out with memcpy
// because the address need not be aligned for an int16_t.
int16_t LevelOf(RawFile& f, int32_t r) {
  int16_t v;
  std::memcpy(&v, f.Rec(r) + 206, 2);
  return v;
}

TEST(ListTest, ShowsTheUsersOfTheSavedFilterInTheViewsColumns) {
  Bbs b;
  RawFile users(b.Path + "/USER.HS2");
  // The expected names come from the bytes of USER.HS2 and not from the command's own output, so a
  // mistake in the listing can't hide itself.
  std::set<std::string> all, high;
  for (int32_t r = 1; r <= users.Slots(); ++r) {
    if (users.IsFree(r)) continue;
    all.insert(users.Text(r, kName));
    if (LevelOf(users, r) >= 50) high.insert(users.Text(r, kName));
  }
  // With no account at 50 or above, or with nobody below it, the filtered and the full listing
  // could not be told apart and the checks further down would prove nothing.
  ASSERT_FALSE(high.empty());
  ASSERT_LT(high.size(), all.size());
  // Runs a listing and returns its header line with the set of names below it. A set is enough
  // because this test is about who is listed, not in which order.
  auto listed = [&](const std::vector<std::string>& args) {
    const CommandResult r = RunCommand(args, b.Path);
    EXPECT_EQ(r.Code, BatchOk) << r.Err;
    std::set<std::string> names;
    std::string_view rest = r.Out;
    const std::string header = std::string(rest.substr(0, rest.find('\n')));
    rest.remove_prefix(header.size() + 1);
    while (!rest.empty()) {
      const std::string_view row = rest.substr(0, rest.find('\n'));
      // Below the header's "Name", 20 characters wide.
      std::string name(row.substr(1, 20));
      // Takes off the padding of the column. For a cell of blanks alone find_last_not_of gives
      // npos, and npos + 1 is 0, so the whole cell is erased.
      name.erase(name.find_last_not_of(' ') + 1);
      names.insert(name);
      // The extra 1 steps over the newline, which means the last row must end in one too.
      rest.remove_prefix(row.size() + 1);
    }
    return std::make_pair(header, names);
  };
  // No VANT.CFG: the defaults pass everyone.
  EXPECT_EQ(listed({"list"}).second, all);
  ViewOptions o = DefaultViewOptions();
  o.MinMsgLevel = 50;
  o.View = 3;
  b.SaveOptions(o);  // Last Call Before left unset, as a file of the screens may have it
  const auto [header, names] = listed({"list"});
  EXPECT_EQ(header, " Name                 Msg Fil Rto Time Sess  Expiratn Attrib");
  EXPECT_EQ(names, high);
  EXPECT_EQ(listed({"list", "--all"}).second, all);
  // The view on the command line wins over the saved View of 3.
  EXPECT_EQ(listed({"list", "--view", "1"}).first, " Name                 Alias                     Location");
}

// Standard error says how many accounts the saved filter let through, and
// only when it left some out; standard output is the same either way.
TEST(ListTest, ListAndExportSayWhenTheSavedFilterLeftAccountsOut) {
  Bbs b;
  RawFile users(b.Path + "/USER.HS2");
  int32_t inUse = 0, high = 0;
  for (int32_t r = 1; r <= users.Slots(); ++r) {
    if (users.IsFree(r)) continue;
    ++inUse;
    // The comparison adds 1 or 0, so high counts the accounts that the saved minimum of 50 lets
    // through.
    high += LevelOf(users, r) >= 50;
  }
  ASSERT_GT(high, 0);
  ASSERT_LT(high, inUse);
  // The whole text is compared, line break included, so a change of wording in the command has to
  // be made here as well.
  const std::string leftOut = "vantrelle: the saved filter passed " + std::to_string(high) + " of " +
                              std::to_string(inUse) + " accounts;\n--all takes every account\n";
  ViewOptions narrow = DefaultViewOptions();
  narrow.MinMsgLevel = 50;
  ViewOptions everyone = DefaultViewOptions();
  everyone.LastCallBefore = Date3{};  // unset, as the screens read it: the far future
  struct Case {
    const char* what;
    const ViewOptions* saved;  // nullptr: no VANT.CFG
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"no options file", nullptr, {"list"}, ""},
      {"filter passes everyone", &everyone, {"export"}, ""},
      {"list, narrowed", &narrow, {"list"}, leftOut},
      {"export, narrowed", &narrow, {"export"}, leftOut},
      {"json export, narrowed", &narrow, {"export", "--format", "json"}, leftOut},
      {"list --all", &narrow, {"list", "--all"}, ""},
      {"export --all", &narrow, {"export", "--all"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink((b.Path + "/VANT.CFG").c_str());
    // With the old file unlinked first, the case without saved options runs without VANT.CFG,
    // whatever stood there before.
    if (c.saved != nullptr) b.SaveOptions(*c.saved);
    const CommandResult r = RunCommand(c.args, b.Path);
    EXPECT_EQ(r.Code, BatchOk);
    EXPECT_EQ(r.Err, c.err);
    // The line is on standard error only.
    EXPECT_EQ(r.Out.find("saved filter"), std::string::npos);
  }
}

// Calls are a LongInt, the filter's Maximum Calls a word: at its largest
// (the default) it is no upper bound, so no account is hidden for good.
TEST(ListTest, AMaximumCallsOf65535LeavesNoAccountOut) {
  Bbs b;
  RawFile users(b.Path + "/USER.HS2");
  std::vector<int32_t> recs;
  for (int32_t r = 1; r <= users.Slots() && recs.size() < 4; ++r)
    if (!users.IsFree(r)) recs.push_back(r);
  ASSERT_EQ(recs.size(), 4u);
  // Two of the counts don't fit in 16 bits. Cut down to a word, 70000 would become 4464 and 65536
  // would become 0, and both would slip under a limit they exceed.
  const int32_t calls[4] = {5, 70000, 65535, 65536};
  std::vector<std::string> names;
  for (size_t i = 0; i < 4; ++i) {
    users.Set(users.RecAt(recs[i]) + 82, calls[i]);
    names.push_back(users.Text(recs[i], kName));
  }
  users.Save();
  // Answers with the call counts of the listed accounts, in the order of the array, so that the
  // expectations read as numbers instead of generated names.
  auto listedOfFour = [&](uint16_t maxCalls) {
    ViewOptions o = DefaultViewOptions();
    o.MaxCalls = maxCalls;
    b.SaveOptions(o);
    const CommandResult r = RunCommand({"list"}, b.Path);
    EXPECT_EQ(r.Code, BatchOk) << r.Err;
    std::vector<int32_t> listed;
    // The newline and blank in front pin the name to the start of a row, so the same text in
    // another column doesn't count. The header comes first, so even the first row has a newline
    // before it.
    for (size_t i = 0; i < 4; ++i)
      if (r.Out.find("\n " + names[i] + " ") != std::string::npos) listed.push_back(calls[i]);
    return listed;
  };
  EXPECT_EQ(listedOfFour(65535), (std::vector<int32_t>{5, 70000, 65535, 65536}));
  // One below the largest word the limit is a real one again: 65535 is already too many, and the
  // two larger counts must not pass by their low 16 bits.
  EXPECT_EQ(listedOfFour(65534), (std::vector<int32_t>{5}));
  EXPECT_EQ(listedOfFour(4), (std::vector<int32_t>{}));
}

TEST(ExportTest, WritesEveryAccountWithEveryFieldInTheSortOrder) {
  Bbs b;
  const CommandResult r = RunCommand({"export", "--all", "--sort", "Calls"}, b.Path);
  ASSERT_EQ(r.Code, BatchOk) << r.Err;
  const auto rows = ParseCsv(r.Out);
  // One header and the 60 users that Bbs makes.
  ASSERT_EQ(rows.size(), 61u);
  const auto& header = rows[0];
  EXPECT_EQ(header.size(), 42u);
  EXPECT_EQ(header[0], "Name");
  EXPECT_EQ(header.back(), "Language");
  for (const std::string& h : header) EXPECT_EQ(h.find("Password"), std::string::npos);
  const size_t calls = Column(header, "Calls"), first = Column(header, "FirstCall");
  // Starts at 2 because row 0 is the header and row 1 has no row before it. The counts are
  // compared as numbers, since as text "10" would come before "9"; equal neighbours are allowed.
  for (size_t i = 2; i < rows.size(); ++i) EXPECT_LE(std::stoll(rows[i - 1][calls]), std::stoll(rows[i][calls]));
  for (size_t i = 1; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].size(), header.size());
    const std::string& d = rows[i][first];
    // Either no date at all or the shape of 1994-05-01: ten characters with hyphens at positions 4
    // and 7.
    EXPECT_TRUE(d.empty() || (d.size() == 10 && d[4] == '-' && d[7] == '-')) << d;
  }
  EXPECT_NE(r.Out.find("\r\n"), std::string::npos);  // RFC 4180 line ends
}

TEST(ExportTest, FileTextIsDataNeverAControlOrAFormula) {
  Bbs b;
  RawFile users(b.Path + "/USER.HS2");
  const int32_t rec = users.Root();
  users.SetText(rec, 86, "\x1b[2J\"Oslo\", N");   // Location: an escape sequence, quotes, a comma
  users.SetText(rec, 123, "+1 555 0100");          // Phone: a spreadsheet would compute it
  users.SetText(rec, 107, "=HYPERLINK(1)");        // System type
  users.Save();
  const CommandResult csv = RunCommand({"export", "--all"}, b.Path);
  ASSERT_EQ(csv.Code, BatchOk);
  EXPECT_EQ(csv.Out.find('\x1b'), std::string::npos);
  const auto rows = ParseCsv(csv.Out);
  const size_t loc = Column(rows[0], "Location"), phone = Column(rows[0], "Phone"), sys = Column(rows[0], "SystemType");
  const auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r[0] == users.Text(rec, kName); });
  // Stops the test here, because the lines below dereference row.
  ASSERT_NE(row, rows.end());
  EXPECT_EQ((*row)[loc], "\u2190[2J\"Oslo\", N");  // the byte shows as the PC's arrow glyph
  EXPECT_EQ((*row)[phone], "'+1 555 0100");
  EXPECT_EQ((*row)[sys], "'=HYPERLINK(1)");
  // Taking the guard off gives back the exact text of the record, so an exported file can be read
  // in again without a stray apostrophe.
  EXPECT_EQ(CsvUnguard((*row)[phone]), "+1 555 0100");

  const CommandResult json = RunCommand({"export", "--all", "--format", "json"}, b.Path);
  ASSERT_EQ(json.Code, BatchOk);
  EXPECT_EQ(json.Out.front(), '[');
  EXPECT_EQ(json.Out.substr(json.Out.size() - 3), "\n]\n");
  EXPECT_NE(json.Out.find("\"Location\": \"\u2190[2J\\\"Oslo\\\", N\""), std::string::npos);
  // The apostrophe belongs to CSV only; in JSON the phone number stands as it is in the record.
  EXPECT_NE(json.Out.find("\"Phone\": \"+1 555 0100\""), std::string::npos);
  size_t objects = 0;
  // Counts on Name being the first key of each object. A quote inside a value is written with a
  // backslash, so no account's text can pass for the start of an object.
  for (size_t at = json.Out.find("{\"Name\": "); at != std::string::npos; at = json.Out.find("{\"Name\": ", at + 1))
    ++objects;
  EXPECT_EQ(objects, 60u);
}

TEST(CsvTest, ReadsWhatRfc4180Allows) {
  struct Case {
    const char* text;
    std::vector<std::vector<std::string>> rows;
    const char* error;
  } cases[] = {
      {"a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}, ""},
      {"a,b\nc,d", {{"a", "b"}, {"c", "d"}}, ""},
      {"\xEF\xBB\xBFName\n", {{"Name"}}, ""},
      {"\"x, y\",\"he said \"\"hi\"\"\"\n", {{"x, y", "he said \"hi\""}}, ""},
      {"\"two\nlines\",z\n", {{"two\nlines", "z"}}, ""},
      {"a,,\n", {{"a", "", ""}}, ""},
      {"a\n\n\nb\n", {{"a"}, {"b"}}, ""},
      {"\"open\n", {}, "a quoted cell is not closed"},
      {"\"x\"y\n", {}, "text follows a quoted cell"},
      {"x\"y\n", {}, "a quote inside an unquoted cell"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CsvReader reader(c.text);
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> cells;
    int line = 0;
    std::string error;
    while (reader.Next(cells, line, error)) rows.push_back(cells);
    // A row that breaks off in an error is not delivered, which is why the three faulty texts
    // expect no rows.
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(error, c.error);
  }
}

TEST(CsvTest, LineNumbersCountTheLinesInsideQuotedCells) {
  CsvReader reader("h\n\"a\nb\"\n\nc\n");
  std::vector<std::string> cells;
  int line = 0;
  std::string error;
  std::vector<int> lines;
  while (reader.Next(cells, line, error)) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<int>{1, 2, 5}));
}

TEST(CsvTest, CellsAreQuotedAndGuardedWhereNeeded) {
  struct Case {
    const char* value;
    // True for text, which gets an apostrophe before a character that could start a formula; false
    // for numbers, so -5 stays a number. Text that already begins with an apostrophe gets a second
    // one, because reading takes exactly one away.
    bool text;
    const char* cell;
  } cases[] = {
      {"plain", true, "plain"},       {"a,b", true, "\"a,b\""},     {"say \"x\"", true, "\"say \"\"x\"\"\""},
      {"=1+2", true, "'=1+2"},        {"@SUM", true, "'@SUM"},      {"-5", true, "'-5"},
      {"-5", false, "-5"},            {"'quoted", true, "''quoted"}, {"", true, ""},
      {"=a,b", true, "\"'=a,b\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(CsvCell(c.value, c.text), c.cell);
    if (c.text) {
      const auto rows = ParseCsv(CsvCell(c.value, c.text) + "\n");
      // The empty value makes a blank line, which the reader skips, so no row at all stands for
      // the empty string here.
      const std::string back = rows.empty() ? "" : std::string(CsvUnguard(rows[0][0]));
      EXPECT_EQ(back, c.value);
    }
  }
}

}  // namespace
