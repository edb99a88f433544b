// Every text the program writes fits its row: a line wider than 80 columns
// wraps on the 80x25 screen (mid-word), and a text for a notice must leave
// room for what the notice adds around it ("Press any key." and the like).
//
// The texts are walked where they are written, in the sources: every string
// literal (adjacent literals joined, escapes decoded), line by line, and
// every literal handed to one of the notice routines, against that
// routine's room. Texts put together at run time are tried at their longest.
#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands.h"
#include "support/integrity.h"
#include "support/temp_dir.h"
#include "widgets/lock_notice.h"

namespace {

constexpr int Columns = 80;

struct Token {
  enum Kind { Literal, Ident, Punct } Type;
  std::string Text;  // a literal's decoded bytes
  int Line = 0;
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The body of a literal from just after its opening quote; `i` ends after
// the closing one.
std::string ReadLiteral(const std::string& s, size_t& i) {
  std::string out;
  while (i < s.size() && s[i] != '"') {
    if (s[i] != '\\') {
      out += s[i++];
      continue;
    }
    const char e = i + 1 < s.size() ? s[i + 1] : '\0';
    i += 2;
    if (e == 'x') {
      int v = 0;
      while (i < s.size() && HexDigit(s[i]) >= 0) v = v * 16 + HexDigit(s[i++]);
      out += char(v);
    } else if (e >= '0' && e <= '7') {
      int v = e - '0';
      for (int k = 0; k < 2 && i < s.size() && s[i] >= '0' && s[i] <= '7'; ++k) v = v * 8 + (s[i++] - '0');
      out += char(v);
    } else {
      out += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
    }
  }
  ++i;
  return out;
}

// Literals, identifiers and punctuation; comments and character literals
// are skipped, adjacent literals joined as the compiler joins them.
std::vector<Token> Tokenize(const std::string& s) {
  std::vector<Token> tokens;
  int line = 1;
  bool lastWasLiteral = false;
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (c == '\n') ++line;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
      continue;
    }
    if (s.compare(i, 2, "//") == 0) {
      i = s.find('\n', i);
      if (i == std::string::npos) break;
      continue;
    }
    if (s.compare(i, 2, "/*") == 0) {
      const size_t end = s.find("*/", i + 2);
      for (size_t k = i; k < end && k < s.size(); ++k) line += s[k] == '\n';
      i = end == std::string::npos ? s.size() : end + 2;
      continue;
    }
    if (c == '#') {  // a preprocessor line: an #include's name is no text
      i = s.find('\n', i);
      if (i == std::string::npos) break;
      continue;
    }
    if (c == '\'') {
      ++i;
      while (i < s.size() && s[i] != '\'') i += s[i] == '\\' ? 2 : 1;
      ++i;
      lastWasLiteral = false;
      tokens.push_back({Token::Punct, "'", line});
      continue;
    }
    if (c == '"') {
      ++i;
      const std::string text = ReadLiteral(s, i);
      if (lastWasLiteral) {
        tokens.back().Text += text;
      } else {
        tokens.push_back({Token::Literal, text, line});
      }
      lastWasLiteral = true;
      continue;
    }
    lastWasLiteral = false;
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
      size_t j = i;
      while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_')) ++j;
      tokens.push_back({Token::Ident, s.substr(i, j - i), line});
      i = j;
      continue;
    }
    tokens.push_back({Token::Punct, std::string(1, c), line});
    ++i;
  }
  return tokens;
}

void ListSources(const std::string& dir, std::vector<std::string>& out) {
  DIR* d = ::opendir(dir.c_str());
  ASSERT_NE(d, nullptr) << dir;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = dir + "/" + name;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      ListSources(path, out);
    } else if (name.size() > 4 && (name.ends_with(".cpp") || name.ends_with(".h"))) {
      out.push_back(path);
    }
  }
  ::closedir(d);
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A choice's alternatives ("Off/On", the 17 sort orders) are shown one at a
// time: each must fit, not the whole text.
bool IsAlternatives(const std::string& text) {
  if (text.find('/') == std::string::npos || text.find('\n') != std::string::npos) return false;
  size_t start = 0;
  for (;;) {
    const size_t slash = text.find('/', start);
    const size_t len = (slash == std::string::npos ? text.size() : slash) - start;
    if (len == 0 || len > 25) return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

// The room of each argument of the notice routines: the row less what the
// routine writes around the text.
struct Sink {
  const char* Name;
  int Arguments;  // the form of the call: its number of arguments
  int Argument;   // the argument the room is for, from 0
  int Room;
};
int Less(std::string_view around) { return Columns - int(around.size()); }
const Sink Sinks[] = {
    {"ShowNotice", 1, 0, Less(". ")},
    {"ShowNotice", 2, 0, Columns},
    {"ShowNotice", 2, 1, Less(". Press any key.")},
    {"ShowRowNotice", 2, 1, Less(". Press any key.")},
    {"ShowLockRefused", 1, 0, Less(". Press any key.")},
    {"AskGoOnAfterLockRefused", 1, 0, Less(". Go on with the next?  Go on   Stop ")},
    {"ShowIndexRefusal", 1, 0, Less(". Repair it first: vantrelle repair. Press any key.")},
    {"ShowAccountGone", 1, 0, Less("A node deleted or replaced this account meanwhile: . ")},
    {"ShowPageProblem", 1, 0, Columns},
};

struct Fault {
  std::string Where;
  std::string Text;
  int Width;
  int Room;
};

// `file` names the source in the faults.
void CheckSource(const std::string& file, const std::string& source, std::vector<Fault>& faults) {
  const std::vector<Token> t = Tokenize(source);
  auto where = [&](const Token& tok) { return file + ":" + std::to_string(tok.Line); };
  // Every line of every literal.
  std::map<std::string, std::string> constants;  // NAME = "text" of this file
  for (size_t k = 0; k < t.size(); ++k) {
    if (t[k].Type != Token::Literal) continue;
    if (k >= 2 && t[k - 1].Text == "=" && t[k - 2].Type == Token::Ident) constants[t[k - 2].Text] = t[k].Text;
    if (IsAlternatives(t[k].Text)) continue;
    std::istringstream lines(t[k].Text);
    for (std::string line; std::getline(lines, line);)
      if (int(line.size()) > Columns) faults.push_back({where(t[k]), line, int(line.size()), Columns});
  }
  // Every literal handed to a notice routine, directly or by the name of a
  // constant of the file.
  for (size_t k = 0; k + 1 < t.size(); ++k) {
    if (t[k].Type != Token::Ident || t[k + 1].Text != "(") continue;
    if (k > 0 && (t[k - 1].Text == "void" || t[k - 1].Text == "bool")) continue;  // the routine itself
    std::vector<std::vector<const Token*>> args(1);
    int depth = 0;
    for (size_t j = k + 1; j < t.size(); ++j) {
      const std::string& x = t[j].Text;
      if (t[j].Type == Token::Punct && (x == "(" || x == "[" || x == "{")) {
        if (depth++ == 0) continue;
      } else if (t[j].Type == Token::Punct && (x == ")" || x == "]" || x == "}")) {
        if (--depth == 0) break;
      } else if (t[j].Type == Token::Punct && x == "," && depth == 1) {
        args.emplace_back();
        continue;
      }
      args.back().push_back(&t[j]);
    }
    for (const Sink& sink : Sinks) {
      if (t[k].Text != sink.Name || int(args.size()) != sink.Arguments) continue;
      for (const Token* a : args[size_t(sink.Argument)]) {
        std::string text;
        if (a->Type == Token::Literal) text = a->Text;
        else if (a->Type == Token::Ident && constants.count(a->Text) != 0) text = constants[a->Text];
        else continue;
        if (int(text.size()) > sink.Room)
          faults.push_back({where(*a) + " in " + sink.Name, text, int(text.size()), sink.Room});
      }
    }
  }
}

std::string Describe(const std::vector<Fault>& faults) {
  std::string s;
  for (const Fault& f : faults)
    s += f.Where + ": " + std::to_string(f.Width) + " columns, room for " + std::to_string(f.Room) + ": \"" +
         f.Text + "\"\n";
  return s;
}

TEST(MessageWidth, EveryTextInTheSourcesFitsItsRow) {
  std::vector<std::string> files;
  ListSources(std::string(SOURCE_DIR) + "/src", files);
  ASSERT_GT(files.size(), 50u);
  std::vector<Fault> faults;
  for (const std::string& f : files) CheckSource(f.substr(std::string(SOURCE_DIR).size() + 1), ReadAll(f), faults);
  EXPECT_TRUE(faults.empty()) << Describe(faults);
}

// The walk itself: what it must catch and what it must let pass.
TEST(MessageWidth, TheWalkFindsWhatIsTooWideAndNothingElse) {
  struct Case {
    const char* what;
    std::string source;
    int faults;
  } cases[] = {
      {"a wide literal", "const char* T = \"" + std::string(81, 'x') + "\";", 1},
      {"80 columns", "const char* T = \"" + std::string(80, 'x') + "\";", 0},
      {"joined literals", "f(\"" + std::string(50, 'x') + "\" \"" + std::string(31, 'y') + "\");", 1},
      {"lines of a usage text", "const char* U = \"" + std::string(80, 'x') + "\\n" + std::string(80, 'y') + "\\n\";", 0},
      {"alternatives", "ChoiceField(\"Sort\", \"" + std::string(20, 'a') + "/" + std::string(20, 'b') + "/" +
                           std::string(20, 'c') + "/" + std::string(20, 'd') + "\");", 0},
      {"a comment", "// " + std::string(100, 'c') + "\n/* \"" + std::string(100, 'd') + "\" */", 0},
      {"a notice's room", "ShowLockRefused(\"" + std::string(65, 'z') + "\");", 1},
      {"a notice's room, by a constant", "const char* const N = \"" + std::string(65, 'z') +
                                             "\";\nvoid g() { ShowLockRefused(N); }", 1},
      {"a ternary's texts", "ShowLockRefused(c ? \"short\" : \"" + std::string(70, 'z') + "\");", 1},
      {"the report row of a notice", "ShowNotice(\"" + std::string(80, 'r') + "\", \"\");", 0},
      {"the text row of a notice", "ShowNotice(r, \"" + std::string(65, 't') + "\");", 1},
      {"a quote in a character", "char q = '\"'; const char* T = \"" + std::string(81, 'x') + "\";", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Fault> faults;
    CheckSource("case.cpp", c.source, faults);
    EXPECT_EQ(int(faults.size()), c.faults) << Describe(faults);
  }
}

// What the program wrote, standard output and error together.
std::string ProgramSays(const std::vector<std::string>& args, const std::string& bbs) {
  std::vector<std::string> argv = {VANTRELLE_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.insert(argv.end(), {"--bbs", bbs});
  return RunProgram(argv).Output;
}

int LongestLine(const std::string& text) {
  std::istringstream lines(text);
  int longest = 0;
  for (std::string line; std::getline(lines, line);) longest = std::max(longest, int(line.size()));
  return longest;
}

// Texts made at run time, at their longest: the words a command quotes back
// a little longer than the longest they stand for (a field's or a sort
// order's name misspelt), the file named as an operator names it.
TEST(MessageWidth, ComposedTextsFitAtTheirLongest) {
  TempDir dir;
  const std::string bbs = dir / "bbs";
  ASSERT_EQ(MakeBbs(bbs, {"--users", "5"}), "");
  const std::string csv = dir / "accounts.csv", json = dir / "accounts.json";
  auto write = [](const std::string& path, const std::string& text) {
    WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
  };
  const std::string longestKey(40, 'K');
  const std::string field = "InternalProtocolX";  // the longest field's name, and a letter
  struct Case {
    const char* what;
    std::string text;
    int room;
  } cases[] = {
      {"no further match, longest key", NoFurtherMatchText(longestKey), Columns - 16},
      {"no further match, empty key", NoFurtherMatchText(""), Columns - 16},
      {"lock wait, long path", LockWaitLine("/" + std::string(200, 'p') + "/USER.HS2", 20000), Columns},
      {"import, a column no field has",
       (write(csv, "Name,Password," + field + "\nX,pw,1\n"), ProgramSays({"import", csv}, bbs)), Columns},
      {"import, a column given twice",
       (write(csv, "Name,Password,InternalProtocol,internalprotocol\nX,pw,1,1\n"), ProgramSays({"import", csv}, bbs)),
       Columns},
      {"import, a JSON value of the wrong kind",
       (write(json, "[{\"Name\": \"X\", \"InternalProtocol\": true}]"),
        ProgramSays({"import", "--format", "json", json}, bbs)),
       Columns},
      {"set, a field no account has", ProgramSays({"set", "SYSOP", field + "=1"}, bbs), Columns},
      {"list, a sort order that is none", ProgramSays({"list", "--sort", "Session Limits"}, bbs), Columns},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_LE(LongestLine(c.text), c.room) << c.text;
  }
  // A key that fits is shown whole.
  EXPECT_NE(NoFurtherMatchText(std::string(38, 'K')).find(std::string(38, 'K')), std::string::npos);
}

}  // namespace
