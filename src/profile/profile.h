// Profile statistics of the selected users: counts by help level, preset,
// access level, protocol, attribute and the month of the first and last
// call, and the sums behind the totals page. The list scan (or the profile
// command's rescan) resets them and adds each selected user; the profile
// screen shows each table as a paged bar chart (chart.h) or the totals page.
#pragma once

#include <cstdint>

#include "profile/chart.h"
#include "store/user.h"

// The month tables hold every year that a day number reaches.
constexpr int ProfileFirstYear = 1987;
constexpr int ProfileLastYear = 2076;
constexpr int ProfileYears = ProfileLastYear - ProfileFirstYear + 1;

// What each chart item shows; 0 = none shown since the last reset.
enum class ProfileChart : uint8_t {
  None = 0, Totals = 1, Access = 2, Help = 3, Protocol = 4, FirstCall = 5, LastCall = 6,
  Presets = 7, Attributes = 8,
};

struct ProfileStats {
  int32_t Selected;
  int32_t Today;                           // day number of the date at the reset
  int32_t Help[3];                         // 0 Expert, 1 Intermediate, 2 Novice
  int32_t Presets[26];                     // [i] preset i, [0] no preset matches
  int32_t Access[256];
  int32_t Protocol[16];
  int32_t Attrib[25];                      // [k] letter 'A' + k - 1; [0] unused
  int32_t FirstCall[ProfileYears][12];     // [year - 1987][month - 1]
  int32_t LastCall[ProfileYears][12];
  // 64 bits: a BBS's calls, kilobytes and days add up past 32 bits.
  int64_t SumUploads, SumDownloads, SumCalls;
  int64_t SumSinceFirst, SumSinceLast;     // days from FirstCall / LastCall to today
  ProfileChart Chart;                      // the chart shown last
  uint8_t Page;                            // its page; 0 = none yet
  uint8_t Direction;                       // 1 forward, 0 backward
};

// The one program-wide instance.
ProfileStats& Profile();

// Zeroes every count and sum, takes today's day number, forgets the chart
// shown last.
void ResetProfile();
void AddToProfile(const UserRecord& user);
// Forgets the chart shown last, so the next item shown starts on its first
// page; the counts stay.
void RestartProfileCharts();

// Menu items 1..8: FirstOn, LastOn, Access, lEvels, aTtrib, Help, Xproto,
// Stats. Draws the item's chart page (or the totals page) from the cursor,
// which the caller has put at row 6, column 1: the same item again turns to
// its next page in `direction` (1 forward, 0 backward), another item starts
// on its first page. Rows down to 22 are cleared around it.
void ShowProfileItem(int item, uint8_t direction);

// The totals page of the counts, for a user file of totalUsers accounts,
// into the canvas from its cursor: 15 rows of labels and numbers.
void DrawProfileTotals(ChartCanvas& canvas, const ProfileStats& stats, int64_t totalUsers);
