// The notice of an unfinished journal entry on standard error: an entry left
// open by a command cut short waits for its roll-back, but one that another
// live copy keeps open may simply be that copy's command under way (the
// screens keep an edit's entry open until the operator leaves the account).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <sstream>

#include "batch_test_util.h"
#include "store/journal.h"

namespace {

// What a copy that keeps the journal holds: the lock of its first bytes and
// the byte that tells its process id.
struct JournalKeeper {
  int Fd = -1;
  explicit JournalKeeper(const std::string& path) {
    Fd = ::open(path.c_str(), O_RDWR);
    if (Fd < 0) return;
    Lock(0, 8);
    Lock((int64_t(1) << 40) + ::getpid(), 1);
  }
  ~JournalKeeper() {
    if (Fd >= 0) ::close(Fd);
  }
  void Lock(int64_t start, int64_t length) const {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(start);
    fl.l_len = static_cast<off_t>(length);
    EXPECT_EQ(::fcntl(Fd, F_OFD_SETLK, &fl), 0);
  }
};

size_t LongestLine(const std::string& text) {
  std::istringstream in(text);
  size_t longest = 0;
  for (std::string line; std::getline(in, line);) longest = std::max(longest, line.size());
  return longest;
}

TEST(JournalKeeperNotice, AnOpenEntryIsCutShortOnlyWhenNoLiveCopyKeepsTheJournal) {
  TempDir dir;
  const std::string bbs = dir / "bbs";
  ASSERT_EQ(MakeBbs(bbs, {"--users", "30", "--aliases", "10", "--seed", "3"}), "");
  // The longest description an entry can have: many accounts, long names.
  RawFile users(bbs + "/USER.HS2");
  std::vector<std::string> names;
  for (int32_t r = 2; r <= users.Slots() && names.size() < 12; ++r)
    if (!users.IsFree(r)) names.push_back(users.Text(r, kName));
  std::vector<std::string> args = {"validate", "--preset", "G"};
  args.insert(args.end(), names.begin(), names.end());
  ASSERT_EQ(RunCommand(args, bbs).Code, 0);
  const std::string journal = bbs + "/VANT.JNL";
  std::vector<uint8_t> bytes = ReadFileBytes(journal);
  bytes.resize(bytes.size() - 17);  // the Complete frame
  WriteFileBytes(journal, bytes);

  const std::string unfinished = "Validate of " + std::to_string(names.size()) + " accounts (" + names[0];
  const std::string keeper = "Vantrelle process " + std::to_string(::getpid());
  struct Case {
    bool Kept;
    std::vector<std::string> Args;
  } cases[] = {
      {false, {"list", "--all"}},
      {false, {"set", names[0], "Calls=7", "--dry-run"}},
      {true, {"list", "--all"}},
      {true, {"history"}},
      {true, {"set", names[0], "Calls=7", "--dry-run"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args[0] + (c.Kept ? " beside a live keeper" : ""));
    std::unique_ptr<JournalKeeper> live;
    if (c.Kept) live = std::make_unique<JournalKeeper>(journal);
    const CommandResult r = RunCommand(c.Args, bbs);
    EXPECT_NE(r.Err.find(unfinished), std::string::npos) << r.Err;
    if (c.Kept) {
      EXPECT_EQ(r.Err.find("was cut short"), std::string::npos) << r.Err;
      EXPECT_NE(r.Err.find(keeper + " keeps VANT.JNL and may be running it"), std::string::npos) << r.Err;
    } else {
      EXPECT_NE(r.Err.find("was cut short and waits for its roll-back"), std::string::npos) << r.Err;
    }
    EXPECT_LE(LongestLine(r.Err), 80u) << r.Err;
  }
}

// Lines of standard error that name run-time texts: the copy that keeps the
// journal, a settle refused for a record that is not left out of the tree.
TEST(JournalKeeperNotice, TheNoticesBesideItFitEightyColumns) {
  TempDir dir;
  const std::string bbs = dir / "bbs";
  ASSERT_EQ(MakeBbs(bbs, {"--users", "30", "--aliases", "10", "--seed", "3"}), "");
  RawFile users(bbs + "/USER.HS2");
  const std::string name = users.Text(2, kName);
  ASSERT_EQ(RunCommand({"set", name, "Calls=3"}, bbs).Code, 0);  // VANT.JNL made
  {
    const JournalKeeper live(bbs + "/VANT.JNL");
    const CommandResult r = RunCommand({"set", name, "Calls=4"}, bbs);
    EXPECT_NE(r.Err.find("this change is not journaled and cannot be undone from that copy"), std::string::npos)
        << r.Err;
    EXPECT_LE(LongestLine(r.Err), 80u) << r.Err;
  }
  const CommandResult settle = RunCommand({"settle", "2", "--rename", "ABCDEFGHIJKLMNOPQRSTUVWXY"}, bbs);
  EXPECT_EQ(settle.Code, BatchFailed);
  EXPECT_NE(settle.Err.find("nothing was changed"), std::string::npos) << settle.Err;
  EXPECT_LE(LongestLine(settle.Err), 80u) << settle.Err;
}

}  // namespace
