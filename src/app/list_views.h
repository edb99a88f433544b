// The user list screen: the title block (row 1 from column 44), the command
// bar (rows 2-4) with its mouse zones, the column header of each of the six
// views (row 5, drawn by the list browser) and the text of each list row.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/input.h"
#include "store/user.h"

constexpr int ViewCount = 6;

std::string ColumnHeader(int view);
// The row text of a user in a view (without the mark column).
std::string FormatUserRow(int view, const UserRecord& user);
// The row text of list position i in the current view; "<End Of List>" past
// the list's end.
std::string ListRowText(int position);
// The list browser's formatter.
std::string ListRowFormatter(void* context, int item);

// 0 after 5; any stored value outside 0..4 gives 0.
uint8_t NextView(uint8_t view);
void ToggleView();

// Draws the title block and the command bar. While `zones` is not null, the
// bar's entries are added to it as click zones.
void DrawTitleAndBar(ZoneList* zones);
// The heading of a full-screen page: the screen is cleared, the title written
// centred (letters spaced out when asked and shorter than 40), a rule below,
// and the content starts on row 4.
void ScreenTitle(std::string_view title, bool spaced);

// Pieces of a row, exposed for tests.
std::string TextPiece(std::string_view s, int width);
std::string NumberPiece(int32_t value, int width);
std::string RatioPiece(const UserRecord& user);
std::string ProtocolPieceName(uint8_t defaultProtocol);
