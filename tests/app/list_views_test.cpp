/*
 * Checks the text of the user list's rows against strings written out in full. One filled record
 * is formatted for each view, and further cases take the edges: long names, ratios, protocol
 * names, the step to the next view and the row past the end. Dates and protocol names depend on
 * shared settings, so the tests that compare them set those first.
 */
#include "app/list_views.h"

#include <gtest/gtest.h>

#include "app_test_util.h"
#include "store/config.h"
#include "store/dates.h"

namespace {

UserRecord Sample() {
  UserRecord u = MakeUser("JOHN SMITH");
  u.AccessLevel = 20;
  u.FileLevel = 30;
  u.Ratio = 5;
  u.Calls = 1234;
  u.DailyLimit = 60;
  u.SessionLimit = 45;
  // Years count from 1900, so 95 shows as 95 and 126 as 26.
  u.FirstCall = Date3{95, 7, 4};
  u.LastCall = Date3{126, 12, 25};
  u.Expiration = Date3{127, 1, 2};
  u.Location.Set("Smithville, OH");
  u.Alias.Set("HAMMER");
  u.Phone.Set("555-123-4567");
  u.SystemType.Set("Amiga 500");
  u.NetAddress.Set("1:234/56.7");
  u.SecurityAttrib = Attribs("ACX");
  u.PrefAttrib = Attribs("B-D");
  u.Downloads = 260;
  u.Uploads = 100;
  u.SubboardPrompts = 0;
  u.MailPrompts = 1;
  u.HelpLevel = 2;
  u.MsgPause = 1;
  u.FileListFormat = 2;
  u.DefaultProtocol = 2;
  return u;
}

TEST(ListViews, RowsOfEachView) {
  SetDateFormat(0);
  TheConfig().ProtocolNumbering = 0;
  const UserRecord u = Sample();
  struct Case {
    int view;
    const char* row;
  } cases[] = {
      {0, "JOHN SMITH            20  1234    7-04-95  12-25-26  Smithville, OH"},
      {1, "JOHN SMITH           HAMMER                    Smithville, OH"},
      {2, "JOHN SMITH           555-123-4567   Amiga 500        1:234/56.7"},
      {3, "JOHN SMITH            20  30   5   60   45   1-02-27 ACX                     "},
      {4, "JOHN SMITH              260    100      3:1 "},
      {5, "JOHN SMITH           On  Off N Yes  Long Xmodem/CRC BCD                      "},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatUserRow(c.view, u), c.row) << "view " << c.view;
  // Every header starts with the blank over the mark column.
  for (int v = 0; v < ViewCount; ++v) EXPECT_EQ(ColumnHeader(v)[0], ' ');
}

TEST(ListViews, NamesCutAndPadded) {
  UserRecord u = Sample();
  u.Name.Set("ABCDEFGHIJKLMNOPQRSTUVWXY");
  for (int v = 0; v < ViewCount; ++v) {
    const std::string row = FormatUserRow(v, u);
    EXPECT_EQ(row.substr(0, 21), "ABCDEFGHIJKLMNOPQRST ") << v;
    EXPECT_LE(row.size(), 80u) << v;
  }
  u.SecurityAttrib = Attribs("ALL");
  const std::string v3 = FormatUserRow(3, u);
  EXPECT_EQ(v3.substr(v3.size() - 24), "ABCDEFGHIJKLMNOPQRSTUVWX");  // the 25th position never shows
}

TEST(ListViews, RatioPiece) {
  // Downloads over uploads, rounded to a whole number: 260/100 is 2.6 and shows 3, 249/100 is 2.49
  // and shows 2. With no uploads the downloads stand as they are. The number is right-aligned in
  // six columns, and a longer one widens the piece.
  struct Case {
    int32_t down, up;
    const char* text;
  } cases[] = {
      {300, 0, "   300:1 "}, {260, 100, "     3:1 "}, {249, 100, "     2:1 "}, {0, 0, "     0:1 "},
      {250, 100, "     3:1 "},  // an exact half goes up
      {2000000000, 1, "2000000000:1 "},
  };
  for (const Case& c : cases) {
    UserRecord u = MakeUser("A");
    u.Downloads = c.down;
    u.Uploads = c.up;
    EXPECT_EQ(RatioPiece(u), c.text) << c.down << "/" << c.up;
  }
}

TEST(ListViews, ProtocolNamesAndOddValues) {
  SystemConfig& cfg = TheConfig();
  // A full copy, put back at the end because the configuration is shared. EXPECT goes on after a
  // failure, so the restore is still reached.
  const SystemConfig saved = cfg;
  Protocol(cfg, 1).Name.Set("Zmodem");
  Protocol(cfg, 2).Name.Set("Kermit");
  // Numbering 0 puts None and the built-in names first, so 5 is the second configured protocol;
  // numbering 1 counts the configured ones from 1.
  cfg.ProtocolNumbering = 0;
  EXPECT_EQ(ProtocolPieceName(0), "None");
  EXPECT_EQ(ProtocolPieceName(3), "Xmodem/1K");
  EXPECT_EQ(ProtocolPieceName(5), "Kermit");
  cfg.ProtocolNumbering = 1;
  EXPECT_EQ(ProtocolPieceName(1), "Zmodem");
  EXPECT_EQ(ProtocolPieceName(0), "None");
  EXPECT_EQ(ProtocolPieceName(200), "");
  // Help level, pause and list format outside 0..2 add nothing.
  UserRecord u = Sample();
  u.HelpLevel = 7;
  u.MsgPause = 9;
  u.FileListFormat = 3;
  // Numbering is still 1 here, so the sample's protocol 2 reads Kermit, not Xmodem/CRC.
  EXPECT_EQ(FormatUserRow(5, u).substr(21, 12), "On  Off Kerm");
  cfg = saved;
}

TEST(ListViews, ToggleView) {
  EXPECT_EQ(NextView(0), 1);
  EXPECT_EQ(NextView(4), 5);
  EXPECT_EQ(NextView(5), 0);
  EXPECT_EQ(NextView(200), 0);
}

TEST(ListViews, EndOfList) {
  // Rows count from 1, so with one record row 2 is already past the end.
  MemoryUsers m;
  m.records = {Sample()};
  m.Install();
  EXPECT_EQ(ListRowText(2), "<End Of List>");
  EXPECT_EQ(ListRowText(1).substr(0, 10), "JOHN SMITH");
}

}  // namespace
