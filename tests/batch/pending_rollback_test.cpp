// A command cut short waits for its roll-back: the batch commands say so on
// standard error, and neither their own entries nor a journal past its size
// limit take it out of reach.
#include <gtest/gtest.h>

#include "batch_test_util.h"
#include "store/journal.h"
#include "store/undo.h"

namespace {

TEST(PendingRollBack, BatchCommandsSayItWaitsAndNeverPushItOut) {
  TempDir dir;
  const std::string bbs = dir / "bbs";
  ASSERT_EQ(MakeBbs(bbs, {"--users", "30", "--aliases", "10", "--seed", "3"}), "");
  RawFile users(bbs + "/USER.HS2");
  std::vector<std::string> names;
  for (int32_t r = 2; r <= users.Slots() && names.size() < 3; ++r)
    if (!users.IsFree(r)) names.push_back(users.Text(r, kName));
  ASSERT_EQ(names.size(), 3u);

  // A delete whose Complete frame never reached the journal.
  ASSERT_EQ(RunCommand({"delete", names[0]}, bbs).Code, 0);
  const std::string journal = bbs + "/VANT.JNL";
  std::vector<uint8_t> bytes = ReadFileBytes(journal);
  bytes.resize(bytes.size() - 17);
  WriteFileBytes(journal, bytes);
  const uint32_t cut = ReadJournal(journal).back().Id;

  const std::string listed = RunCommand({"list", "--all"}, bbs).Out;
  struct Case {
    std::vector<std::string> Args;
  } cases[] = {
      {{"list", "--all"}},
      {{"check"}},
      {{"delete", names[1]}},
      {{"undo"}},
      {{"delete", names[2]}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args[0]);
    // Past its limit the journal would start afresh: not while an entry
    // waits for its roll-back.
    SetJournalSoftLimit(1);
    const CommandResult r = RunCommand(c.Args, bbs);
    SetJournalSoftLimit(JournalSoftLimit);
    EXPECT_NE(r.Err.find("Delete of 1 account (" + names[0] + ") of "), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("was cut short and waits for its roll-back"), std::string::npos) << r.Err;
    if (c.Args[0] == "list") {
      EXPECT_EQ(r.Out, listed) << "standard output is unchanged";
    }
    const std::vector<JournalEntry> entries = ReadJournal(journal);
    ASSERT_NE(LastInterrupted(entries), nullptr);
    EXPECT_EQ(LastInterrupted(entries)->Id, cut);
  }
}

}  // namespace
