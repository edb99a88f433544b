// The "P" command: the profile screen of the selected users, a menu bar of
// the eight charts over the chart pages.
#pragma once

// Recounts the statistics from the selection list first when they are
// stale (and clears the flag), then runs the profile screen until ESC.
// False, with nothing shown, when the list is empty; true when the screen
// was used and the list must be drawn again.
bool ProfileCommand(bool& statisticsStale);
