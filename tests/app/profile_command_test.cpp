// The "P" command on in-memory users: when it rescans the selection, and the
// screen it opens.
#include "app/profile_command.h"

#include <string>

#include "app_test_util.h"
#include "profile/profile.h"
#include "widgets/widget_fixture.h"

namespace {

class ProfileCommandTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    TheConfig().SystemName.Set("Harbor");
    for (const char* name : {"ANN", "BOB", "CY"}) {
      UserRecord u = MakeUser(name);
      u.HelpLevel = 2;
      users.records.push_back(u);
    }
    users.Install();
    ResetProfile();
  }
  // Runs the command with these keys, then ESC.
  bool Run(bool& stale, const std::string& keys = "") {
    script.Text(keys).Key(kEsc);
    return ProfileCommand(stale);
  }
  MemoryUsers users;
};

TEST_F(ProfileCommandTest, RescansOnlyWhenTheCountsAreStale) {
  bool stale = true;
  EXPECT_TRUE(Run(stale));
  EXPECT_FALSE(stale);
  EXPECT_EQ(Profile().Selected, 3);
  EXPECT_EQ(Profile().Help[2], 3);

  // The list loses a user; until the main loop marks the counts stale the
  // command draws what it has.
  SelectionRemove(Selection(), 2);
  EXPECT_TRUE(Run(stale));
  EXPECT_EQ(Profile().Selected, 3);

  stale = true;
  EXPECT_TRUE(Run(stale));
  EXPECT_FALSE(stale);
  EXPECT_EQ(Profile().Selected, 2);
  EXPECT_EQ(Profile().Help[2], 2);
}

TEST_F(ProfileCommandTest, TheScreenAndItsFirstPage) {
  bool stale = true;
  // "F" again turns the First Call chart to its table page.
  EXPECT_TRUE(Run(stale, "f"));
  EXPECT_EQ(Row(1), std::string(20, ' ') + "H A R B O R   U S E R   P R O F I L E");
  EXPECT_EQ(Row(2), std::string(77, char(196)));
  EXPECT_EQ(Row(4), std::string("(") + char(0xFE) + ")FirstOn ( )LastOn ( )Access ( )lEvels ( )aTtrib ( )Help ( )Xproto ( )Stats");
  EXPECT_EQ(Cols(6, 69, 76), "Page 2/2");
  EXPECT_EQ(Row(6).substr(0, 48), std::string(29, ' ') + "Users by First Call");
  EXPECT_EQ(Row(8), "Jul 95 3 100.0%");

  // Back again: the first chart on its first page, not turned on.
  EXPECT_TRUE(Run(stale));
  EXPECT_EQ(Cols(6, 69, 76), "Page 1/2");
  EXPECT_EQ(Row(8).substr(0, 7), "Jul 95" + std::string(1, char(0xB3)));
}

TEST_F(ProfileCommandTest, TitlesFromTheConfiguration) {
  bool stale = true;
  // 30 characters and " USER PROFILE" are 43: too long to space out.
  TheConfig().SystemName.Set("The Harborstone Bulletin Board");
  EXPECT_TRUE(Run(stale));
  EXPECT_EQ(Row(1), std::string(17, ' ') + "THE HARBORSTONE BULLETIN BOARD USER PROFILE");
  // Controls in the name are shown, never obeyed; only a..z are raised.
  TheConfig().SystemName.Set("\xE4x\a\r\b");
  EXPECT_TRUE(Run(stale));
  EXPECT_EQ(Row(1), std::string(21, ' ') + "\xE4 X \a \r \b   U S E R   P R O F I L E");
  EXPECT_EQ(screen.Bells(), 0);
}

// Nothing to count: the command says so until a key, then the screen is as
// it was and the counts are left for the next list.
TEST_F(ProfileCommandTest, AnEmptyListSaysSoAndLeavesTheScreen) {
  SelectionClear(Selection());
  screen.Reset();
  PutString("the list");
  const std::string before = screen.ToString();
  bool stale = true;
  struct Seen {
    FakeScreen* Screen;
    std::string Text;
  } shown{&screen, ""};
  script.Do([](void* c) { static_cast<Seen*>(c)->Text = static_cast<Seen*>(c)->Screen->ToString(); }, &shown)
      .Key(kEsc);
  EXPECT_FALSE(ProfileCommand(stale));
  EXPECT_TRUE(stale);
  EXPECT_NE(shown.Text.find("No users are listed: there is no profile to show."), std::string::npos) << shown.Text;
  EXPECT_EQ(screen.ToString(), before);
}

}  // namespace
