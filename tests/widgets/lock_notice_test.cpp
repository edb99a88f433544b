// The lock wait line and the refusal notices, on a record file whose lock a
// second open file description of this process holds (OFD locks of two
// opens exclude each other as two processes do). The fake clock makes the
// 23-second wait cost no real time; the keyboard's refill looks at the
// screen at each look for a key during the wait.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "store/record_file.h"
#include "support/temp_dir.h"
#include "widget_fixture.h"
#include "widgets/lock_notice.h"

namespace {

class LockNoticeTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    dir_ = tmp_.Path();
    path_ = dir_ + "/USER.HS2";
    InitRecordFile(file_);
    AssignRecordFile(file_, path_);
    ASSERT_TRUE(CreateRecordFile(file_, 256, 0, 4));
    holder_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder_, 0);
    Hold(true);
    SetLockingEnabled(true);
    InstallLockNotices();
    // What the screen shows below the notices, to be given back.
    GotoRowCol(23, 1);
    PutString("list row 23");
    GotoRowCol(24, 1);
    PutString("list row 24");
    GotoRowCol(10, 5);
    keys.SetRefill(Look, this);
  }
  void TearDown() override {
    SetLockWaitHook(nullptr, nullptr);
    SetLockingEnabled(false);
    CloseRecordFile(file_);
    if (holder_ >= 0) ::close(holder_);
    ResetTypeAhead();
    WidgetTest::TearDown();
  }
  void Hold(bool on) { ASSERT_EQ(TheFiles().LockBytes(holder_, 0, 12, !on), FileError::None); }

  // Every look for a key: row 24 as it is, then the test's own step.
  static void Look(ScriptedKeyboard& kb, void* ctx) {
    auto* t = static_cast<LockNoticeTest*>(ctx);
    t->seen23.push_back(t->Row(23));
    t->seen24.push_back(t->Row(24));
    if (t->onLook) t->onLook(kb, int(t->seen24.size()));
  }

  TempDir tmp_;
  std::string dir_, path_;
  RecordFile file_;
  int holder_ = -1;
  std::vector<std::string> seen23, seen24;
  std::function<void(ScriptedKeyboard&, int)> onLook;
};

TEST_F(LockNoticeTest, WaitLineNamesTheFileCountsTheSecondsAndGoesWhenTheLockIsHad) {
  uint8_t lineAttr = 0;
  onLook = [&](ScriptedKeyboard&, int) {
    if (seen24.back().rfind("Waiting 3 s", 0) != 0) return;
    lineAttr = AttrAt(24, 1);
    Hold(false);
  };
  ASSERT_TRUE(LockFile(file_, 0));
  UnlockFile(file_);
  // Quiet during the first second, then the line, counting.
  EXPECT_EQ(seen24.front(), "list row 24");
  EXPECT_EQ(seen24.back(), "Waiting 3 s for the lock on " + path_ + " (Alt-X quits)");
  EXPECT_NE(std::find(seen24.begin(), seen24.end(), "Waiting 1 s for the lock on " + path_ + " (Alt-X quits)"),
            seen24.end());
  EXPECT_EQ(lineAttr, BarAttr);
  // Had: the row is what it was, the cursor where it was, nothing reported.
  EXPECT_EQ(Row(24), "list row 24");
  EXPECT_EQ(screen.CursorRow(), 10);
  EXPECT_EQ(screen.CursorColumn(), 5);
  EXPECT_EQ(Row(11), "");
}

TEST_F(LockNoticeTest, RefusalStaysUntilAKeyAndTheRowsComeBack) {
  const int32_t refusals = LockRefusals();
  ASSERT_FALSE(LockFile(file_, 0));
  EXPECT_EQ(LockRefusals(), refusals + 1);
  // The report is kept for the notice, not written at the cursor.
  EXPECT_EQ(Row(11), "");
  EXPECT_EQ(Row(24), "list row 24");
  // A key typed during the wait does not dismiss the notice unseen.
  keys.PushChar('x');
  seen23.clear();
  seen24.clear();
  onLook = [&](ScriptedKeyboard& kb, int n) {
    if (n == 2) kb.PushChar('y');
  };
  ShowLockRefused("nothing was deleted");
  ASSERT_GE(seen24.size(), 2u);
  EXPECT_EQ(seen23[1], "LOCK Error 33 on file " + path_);
  EXPECT_EQ(seen24[1], "Nothing was deleted. Press any key.");
  EXPECT_EQ(Row(23), "list row 23");
  EXPECT_EQ(Row(24), "list row 24");
  EXPECT_EQ(TypeAheadCount(), 0);
}

TEST_F(LockNoticeTest, AltXGivesTheWaitUpAndEndsTheProgramAtTheNextLookForAKey) {
  onLook = [&](ScriptedKeyboard& kb, int n) {
    if (n == 3) kb.Push(AltXKey);
  };
  ASSERT_FALSE(LockFile(file_, 0));
  EXPECT_TRUE(LastLockGivenUp());
  EXPECT_EQ(seen24.size(), 3u) << "the wait ended at once";
  EXPECT_TRUE(QuitAfterWaitPending());
  EXPECT_EQ(Row(24), "list row 24");
  // The refusal notice is not shown: the program ends (the fixture's guard
  // turns the Halt into exit code 99).
  EXPECT_EXIT(ShowLockRefused("nothing was deleted"), ::testing::ExitedWithCode(99), "unexpected Halt");
}

TEST_F(LockNoticeTest, GoOnOrStopAfterARefusalInAPass) {
  struct Case {
    KeyPair key;
    bool goOn;
  } cases[] = {{CharKey('g'), true}, {CharKey('S'), false}, {kEnter, false}, {kEsc, false}};
  ASSERT_FALSE(LockFile(file_, 0));
  for (const Case& c : cases) {
    seen23.clear();
    seen24.clear();
    std::string asked23, asked24;
    onLook = [&](ScriptedKeyboard& kb, int) {
      if (!asked24.empty() || seen24.back().find("Stop") == std::string::npos) return;
      asked23 = seen23.back();
      asked24 = seen24.back();
      kb.Push(c.key);
    };
    EXPECT_EQ(AskGoOnAfterLockRefused("JOHN SMITH was not deleted"), c.goOn) << int(c.key.Char);
    EXPECT_EQ(asked23, "LOCK Error 33 on file " + path_);
    EXPECT_EQ(asked24, "JOHN SMITH was not deleted. Go on with the next?  Go on  Stop");
    EXPECT_EQ(Row(24), "list row 24");
  }
}

TEST(LockWaitLine, FitsEightyColumnsKeepingTheFileName) {
  EXPECT_EQ(LockWaitLine("/bbs/USER.HS2", 17), "");
  EXPECT_EQ(LockWaitLine("/bbs/USER.HS2", 18), "Waiting 0 s for the lock on /bbs/USER.HS2 (Alt-X quits)");
  EXPECT_EQ(LockWaitLine("/bbs/USER.HS2", 455), "Waiting 25 s for the lock on /bbs/USER.HS2 (Alt-X quits)");
  const std::string longPath = "/srv/" + std::string(100, 'd') + "/USER.HS2";
  const std::string line = LockWaitLine(longPath, 40);
  EXPECT_EQ(line.size(), 80u);
  EXPECT_EQ(line.substr(0, 31), "Waiting 2 s for the lock on ...");
  EXPECT_EQ(line.substr(line.size() - 23), "/USER.HS2 (Alt-X quits)");
}

}  // namespace
