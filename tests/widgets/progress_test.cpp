// The progress counter: what the line shows after runs of updates, with the
// fake clock standing still or moving on.
#include "widget_fixture.h"
#include "widgets/progress.h"

namespace {

class ProgressTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    GotoRowCol(7, 3);
  }
  std::string Line() const { return Row(7); }
  ProgressCounter counter;
};

TEST_F(ProgressTest, StartWritesTitleAndFirstUpdateAlwaysShows) {
  ProgressStart(counter, "Scanning", 1000);
  EXPECT_EQ(screen.RowText(7).substr(0, 18), "  Scanning:       ");
  ProgressUpdate(counter, 500, 17);
  EXPECT_EQ(Line(), "  Scanning:    17");
}

TEST_F(ProgressTest, QuickUpdatesShowOnlyTheFirstAndTheLast) {
  ProgressStart(counter, "Deleting", 200);
  for (int i = 1; i < 200; ++i) {
    ProgressUpdate(counter, i, i);
    ASSERT_EQ(Line(), "  Deleting:     1") << i;
  }
  ProgressUpdate(counter, 200, 200);
  EXPECT_EQ(Line(), "  Deleting:   200");
}

// The clock is read on the 51st update after a redraw or a look at the
// clock; a redraw then needs a second gone by since the last one.
TEST_F(ProgressTest, RedrawsOncePerSecondAtTheClockChecks) {
  ProgressStart(counter, "Scanning", 100000);
  ProgressUpdate(counter, 1, 1);
  clock.AdvanceMs(1500);
  for (int i = 2; i <= 51; ++i) ProgressUpdate(counter, i, i);
  EXPECT_EQ(Line(), "  Scanning:     1");  // not yet looked at the clock
  ProgressUpdate(counter, 52, 52);
  EXPECT_EQ(Line(), "  Scanning:    52");
  for (int i = 53; i <= 200; ++i) ProgressUpdate(counter, i, i);
  EXPECT_EQ(Line(), "  Scanning:    52");  // same second at every look
  clock.AdvanceMs(1000);
  for (int i = 201; i <= 260; ++i) ProgressUpdate(counter, i, i);
  EXPECT_EQ(Line(), "  Scanning:   205");  // the next look, 153 updates after 52
}

// The update at total lands on a clock check (the 52nd after the first
// redraw) in the same second: it is still shown.
TEST_F(ProgressTest, LastUpdateOnAClockCheckStillShows) {
  ProgressStart(counter, "Scanning", 52);
  for (int i = 1; i <= 51; ++i) ProgressUpdate(counter, i, i);
  EXPECT_EQ(Line(), "  Scanning:     1");
  ProgressUpdate(counter, 52, 52);
  EXPECT_EQ(Line(), "  Scanning:    52");
}

TEST_F(ProgressTest, AcrossMidnight) {
  clock.SetTime(23, 59, 59);
  ProgressStart(counter, "Scanning", 100000);
  ProgressUpdate(counter, 1, 1);
  clock.AdvanceMs(2000);  // 00:00:01 next day
  for (int i = 2; i <= 52; ++i) ProgressUpdate(counter, i, i);
  EXPECT_EQ(Line(), "  Scanning:    52");
}

TEST_F(ProgressTest, LongNumbersAreWrittenInFullAndFinishClearsTheLine) {
  ProgressStart(counter, "Counting", 5);
  ProgressUpdate(counter, 1, 1234567);
  EXPECT_EQ(Line(), "  Counting: 1234567");
  GotoRowCol(7, 30);
  ProgressFinish(counter);
  EXPECT_EQ(Line(), "");
  EXPECT_EQ(CursorRow(), 7);
  EXPECT_EQ(CursorColumn(), 3);
}

TEST_F(ProgressTest, CheckEveryZeroRedrawsEveryUpdate) {
  ProgressStart(counter, "Sorting", 100);
  counter.CheckEvery = 0;
  for (int i = 1; i <= 10; ++i) {
    ProgressUpdate(counter, i, i * 3);
    std::string n = std::to_string(i * 3);
    ASSERT_EQ(Line(), "  Sorting: " + std::string(5 - n.size(), ' ') + n);
  }
}

// The counter writes past the paging hooks: a pass inside paged output is
// never paused by it.
TEST_F(ProgressTest, ProgramWideCounterBypassesPaging) {
  BeginPagedOutput();
  ProgressStart("Scanning", 3);
  ProgressUpdate(1, 1);
  ProgressUpdate(3, 3);
  EndPagedOutput();
  EXPECT_EQ(Line(), "  Scanning:     3");
  ProgressFinish();
  EXPECT_EQ(Line(), "");
}



}  // namespace
