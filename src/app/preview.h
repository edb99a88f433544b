// The preview of a change to many accounts: before a command writes, the
// operator can page through what it would do, account by account, in the
// list browser. Nothing is written while the preview is shown.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Shows the lines under the spaced title and the column header, pageable,
// until Escape; then puts back the screen as it was.
void ShowPreview(std::string_view title, const std::string& header, const std::vector<std::string>& lines);

// The choice item that asks for the preview beside a question's answers.
constexpr char PreviewKey = 'P';

// Asks the question on row 3 with a "Preview" item and the items of kind
// ("YN" or "YNQ"), so that Escape answers No or Quit; as long as the operator picks Preview, shows the lines that
// `build` makes and asks again. The answer is 'Y', 'N' or 'Q'.
void AskWithPreview(std::string_view kind, std::string_view prompt, char& answer, std::string_view title,
                    const std::string& header, std::vector<std::string> (*build)(void* context), void* context,
                    int row = 3);
