/*
 * Lets the operator page through prepared lines before answering a question. AskWithPreview
 * repeats the question; its Preview item calls build and hands the lines to ShowPreview, which
 * runs the list browser over the screen and then restores it. Any other choice ends the loop and
 * becomes the answer.
 */
#include "app/preview.h"

#include <algorithm>
#include <climits>

#include "app/list_views.h"
#include "console/output.h"
#include "widgets/list_browser.h"
#include "widgets/prompts.h"

namespace {

struct PreviewLines {
  const std::vector<std::string>* Lines;
};

// Items count from 1, so item 1 reads element 0. An item outside the lines gives the end marker,
// as does any item of an empty list.
std::string PreviewRow(void* context, int item) {
  const auto* p = static_cast<const PreviewLines*>(context);
  if (item < 1 || size_t(item) > p->Lines->size()) return "<End Of List>";
  return (*p->Lines)[size_t(item - 1)];
}

void NoMarks(void*, int, int) {}
bool NeverMarked(void*, int) { return false; }

}  // namespace

void ShowPreview(std::string_view title, const std::string& header, const std::vector<std::string>& lines) {
  ScreenImage before;
  SaveScreenImage(before);
  ScreenTitle(title, true);
  GotoRowCol(22, 1);
  PushColour(ColourClass(8));
  PutString(" Nothing has been written. Press ESC to go back to the question.");
  PopColour();
  // The descriptor keeps bare pointers to this local and to zones below; both must live until
  // Browse returns.
  PreviewLines context{&lines};
  ListDescriptor d;
  d.Header = header;
  d.FirstRow = 5;
  d.LastRow = 20;
  d.CurrentItem = 1;
  d.TopItem = 1;
  // The browser counts in 32 bits: every line of the largest pass is shown.
  d.ItemCount = int32_t(std::min<size_t>(lines.size(), INT32_MAX));
  d.Formatter = PreviewRow;
  d.MarkHandler = NoMarks;
  d.IsMarked = NeverMarked;
  d.Context = &context;
  ZoneList zones;
  d.Zones = &zones;
  Browse(d, BrowseDrawAll);
  RestoreScreenImage(before);
}

void AskWithPreview(std::string_view kind, std::string_view prompt, char& answer, std::string_view title,
                    const std::string& header, std::vector<std::string> (*build)(void* context), void* context,
                    int row) {
  for (;;) {
    // Preview comes first: Escape and the right button take a menu's last
    // item, and that must stay the answer that writes nothing (No or Quit).
    ChoiceList items;
    AddChoice(items, MakeChoice("Preview", PreviewKey));
    AddChoice(items, YesChoice);
    AddChoice(items, NoChoice);
    if (kind.find('Q') != std::string_view::npos) AddChoice(items, QuitChoice);
    // A copy takes the choice, so PreviewKey never reaches the caller and each new question starts
    // from the caller's default.
    char choice = answer;
    Ask(1, uint8_t(row), 0, &items, "", prompt, choice, false);
    GotoRowCol(row, 1);
    ClearToEol();
    if (choice != PreviewKey) {
      answer = choice;
      return;
    }
    ShowPreview(title, header, build(context));
  }
}
