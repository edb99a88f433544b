#include <vector>

#include "console_fixture.h"
#include "console/console_start.h"
#include "platform/report.h"

namespace {

constexpr const char* kPrompt = "(C)ontinue, (S)top?";

// Answers each pause prompt at the moment it waits, noting how many lines
// had been written by then and where the prompt stands.
struct PromptWatch {
  FakeScreen* screen;
  const int* linesDone;
  std::vector<char> answers;
  std::vector<int> promptAfter;
  std::vector<int> promptRow;
};

void AnswerPrompt(ScriptedKeyboard& kb, void* ctx) {
  auto* w = static_cast<PromptWatch*>(ctx);
  int row = w->screen->CursorRow();
  std::string text = w->screen->RowTrimmed(row);
  if (text.size() < 19 || text.compare(text.size() - 19, 19, kPrompt) != 0) return;
  if (w->answers.empty()) return;
  w->promptAfter.push_back(*w->linesDone);
  w->promptRow.push_back(row);
  kb.PushChar(static_cast<uint8_t>(w->answers.front()));
  w->answers.erase(w->answers.begin());
}

class PagingTest : public ConsoleTest {
 protected:
  void TearDown() override {
    keys.SetRefill(nullptr, nullptr);
    EndPagedOutput();
    SetHotKeys("");
    ConsoleTest::TearDown();
  }
  // Writes lines "L01".. each ended by NewLine, stopping early when the
  // operator stops the output.
  void WriteLines(int n) {
    for (lines = 0; lines < n && !OutputStopped();) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "L%02d", lines + 1);
      PutString(buf);
      ++lines;
      NewLine();
    }
  }
  int lines = 0;
};

TEST_F(PagingTest, PausesEveryScreenfulAndContinuesOnThePromptLine) {
  PromptWatch w{&screen, &lines, {'c', 'C'}, {}, {}};
  keys.SetRefill(AnswerPrompt, &w);
  ClearScreen(25);
  BeginPagedOutput();
  WriteLines(50);
  EndPagedOutput();
  EXPECT_EQ(w.promptAfter, (std::vector<int>{23, 46}));
  EXPECT_EQ(w.promptRow[0], 24);
  EXPECT_FALSE(LastOutputStopped());
  // The answer is echoed in upper case and the output goes on after it. The
  // second prompt stood on the last row; four more lines scrolled it up.
  EXPECT_EQ(Row(21), "(C)ontinue, (S)top? CL47");
  EXPECT_EQ(Row(20), "L46");
  EXPECT_EQ(Row(24), "L50");
  EXPECT_EQ(Row(25), "");
}

TEST_F(PagingTest, TheEditedAccountsScreenLengthDoesNotMoveThePause) {
  for (uint8_t length : {0, 10}) {
    SCOPED_TRACE(int(length));
    CurrentUser().ScreenLength = length;
    PromptWatch w{&screen, &lines, {'c'}, {}, {}};
    keys.SetRefill(AnswerPrompt, &w);
    ClearScreen(25);
    BeginPagedOutput();
    WriteLines(30);
    EndPagedOutput();
    EXPECT_EQ(w.promptAfter, (std::vector<int>{23}));
  }
}

TEST_F(PagingTest, AnswerStopEndsTheStretch) {
  PromptWatch w{&screen, &lines, {'s'}, {}, {}};
  keys.SetRefill(AnswerPrompt, &w);
  ClearScreen(25);
  BeginPagedOutput();
  WriteLines(30);
  EXPECT_TRUE(OutputStopped());
  EXPECT_EQ(lines, 23);
  EXPECT_EQ(Row(24), "(C)ontinue, (S)top? S^C");
  PutChar('Z');  // vanishes
  EXPECT_EQ(Row(25), "");
  EndPagedOutput();
  EXPECT_TRUE(LastOutputStopped());
  EXPECT_FALSE(OutputStopped());
}

TEST_F(PagingTest, NoPauseOutsideAStretch) {
  PromptWatch w{&screen, &lines, {'c'}, {}, {}};
  keys.SetRefill(AnswerPrompt, &w);
  ClearScreen(25);
  WriteLines(60);
  EXPECT_TRUE(w.promptAfter.empty());
  EXPECT_EQ(LinesLeft(), 0);
  EXPECT_EQ(Row(24), "L60");
}

struct StopCase {
  const char* name;
  const char* hotKeys;
  bool stopKeys;
  std::vector<uint8_t> typed;
  bool stopped;
  std::vector<uint8_t> queued;  // what the next reads get, in order
  const char* mark;             // what the stop wrote after the text
};

TEST_F(PagingTest, KeysTypedDuringOutput) {
  const StopCase cases[] = {
      {"ordinary key waits for later", "", true, {'q'}, false, {'q'}, ""},
      {"blank stops", "", true, {' '}, true, {}, "^C"},
      {"^C stops", "", true, {3}, true, {}, "^C"},
      {"hot key stops and is read next", "XY", true, {'x'}, true, {'X'}, "(X)"},
      {"^S then ^C stops", "", true, {19, 3}, true, {}, "^C"},
      {"^S then a hot key is dropped", "XY", true, {19, 'x'}, false, {}, ""},
      {"^S then any key is dropped", "", true, {19, 'q'}, false, {}, ""},
      {"hot key stops with the stop keys off", "XY", false, {'y'}, true, {'Y'}, "(Y)"},
      {"^C is an ordinary key with the stop keys off", "XY", false, {3}, false, {3}, ""},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    FlushKeys();
    ClearScreen(25);
    BeginPagedOutput();
    SetStopKeysActive(c.stopKeys);
    SetHotKeys(c.hotKeys);
    for (uint8_t k : c.typed) keys.PushChar(k);
    PutString("text");
    EXPECT_EQ(OutputStopped(), c.stopped);
    EXPECT_EQ(Row(1), std::string("text") + c.mark);
    EndPagedOutput();
    EXPECT_EQ(LastOutputStopped(), c.stopped);
    SetHotKeys("");
    EXPECT_EQ(TypeAheadCount(), static_cast<int>(c.queued.size()));
    for (uint8_t q : c.queued) {
      uint8_t ch, scan;
      GetKey(ch, scan);
      EXPECT_EQ(ch, q);
    }
    EXPECT_EQ(keys.Pending(), 0);
  }
}

// Outside a stretch nothing pauses or stops, and every key typed while text
// is written waits for later, ^S (the editors' Left) and the key after it
// included.
TEST_F(PagingTest, OutsideAStretchEveryTypedKeyWaits) {
  const std::vector<uint8_t> typed[] = {{19, 'q'}, {3}, {' '}, {19, 19}};
  for (const std::vector<uint8_t>& keysTyped : typed) {
    FlushKeys();
    ClearScreen(25);
    for (uint8_t k : keysTyped) keys.PushChar(k);
    std::string written;
    for (size_t i = 0; i < keysTyped.size(); ++i) {
      PutString("text");
      written += "text";
    }
    EXPECT_FALSE(OutputStopped());
    EXPECT_EQ(Row(1), written);
    ASSERT_EQ(TypeAheadCount(), static_cast<int>(keysTyped.size()));
    for (uint8_t k : keysTyped) {
      uint8_t ch, scan;
      GetKey(ch, scan);
      EXPECT_EQ(ch, k);
    }
  }
}

TEST_F(PagingTest, StopKeyEmptiesTheHotKeys) {
  BeginPagedOutput();
  SetHotKeys("AB");
  keys.PushChar(' ');
  PutString("text");
  EXPECT_TRUE(OutputStopped());
  EXPECT_EQ(HotKeys(), "");
}

TEST_F(PagingTest, SingleCharactersAreDroppedOnceStopped) {
  BeginPagedOutput();
  keys.PushChar(3);
  ClearScreen(25);
  PutString("ab");
  ASSERT_TRUE(OutputStopped());
  PutString("x");  // a one-character string takes the checked path
  PutChar('y');
  PutString("long text");  // longer strings are still written: callers test OutputStopped
  EXPECT_EQ(Row(2), "long text");
}

TEST_F(ConsoleTest, ReportsAppearAtTheCursorAsALineOfTheirOwn) {
  ClearScreen(25);
  GotoRowCol(5, 10);
  PutString("abc");
  ReportLine("Disk trouble");
  EXPECT_EQ(Row(5), "         abc");
  EXPECT_EQ(Row(6), "Disk trouble");
  EXPECT_EQ(CursorRow(), 7);
  EXPECT_EQ(CursorColumn(), 1);
  ReportLine("again");
  EXPECT_EQ(Row(7), "again");
}

TEST_F(ConsoleTest, ConsoleInitResetsTheConsoleState) {
  PushColour(7);
  PushBackground(3);
  PushKey('a', 3);
  SetInsertMode(false);
  BeginPagedOutput();
  ConsoleInit();
  EXPECT_EQ(ColourDepth(), 1);  // PushColour(1)
  EXPECT_EQ(BackgroundDepth(), 0);
  EXPECT_EQ(BackgroundColour(), 0);
  EXPECT_EQ(CurrentColour().Class, 1);
  EXPECT_EQ(TypeAheadCount(), 0);
  EXPECT_TRUE(InsertMode());
  EXPECT_FALSE(PagingOn());
  EXPECT_EQ(LinesLeft(), 0);
}

}  // namespace
