// The list screen's commands: one table of the keys that end browsing, the
// routine each runs, and its entry on the command bar (rows 2 to 4). The main
// loop dispatches through the table and the bar is drawn from it, so a
// command is added, changed or taken away in one place.
#pragma once

#include <cstdint>
#include <span>

#include "widgets/list_browser.h"

// What the main loop does on its next pass.
struct ListLoopState {
  bool Rebuild = false;          // build and sort the selection again
  bool FullRedraw = false;       // clear the screen and draw everything
  bool BarRedraw = false;        // draw the title and the command bar again
  int StartMode = 0;             // how Browse starts (BrowseDrawAll, BrowseNoDraw)
  bool StatisticsStale = false;  // the profile's counts no longer match the file
};

// The key of the Enter command (Browse ends with EditCommand::Enter).
constexpr uint8_t kListEnterKey = 13;

struct ListCommand {
  uint8_t Key;  // the character Browse ended with (upper case), or kListEnterKey
  // What the key does; nullptr for the keys the list browser handles itself
  // (Space, Mark All, Unmark All), which are on the bar only.
  void (*Run)(ListDescriptor& list, ListLoopState& loop);
  // The entry on the command bar, blanks included ("<K>" is drawn in the
  // key's colour); nullptr: the command is not on the bar.
  const char* BarLabel;
  int16_t Zone;           // the bar entry's click zone
  const char* ZoneKeys;   // the key a click on the entry stands for
  bool EndsBarRow;        // the next entry starts the next row of the bar
  bool AsksOnBar;         // asks its question on the bar's rows: they are cleared first, drawn again after
};

// Every command, in the order of the command bar.
std::span<const ListCommand> ListCommands();
// The command of a key, or nullptr.
const ListCommand* FindListCommand(uint8_t key);
