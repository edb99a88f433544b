// Help for the keys over the widgets: Alt-H opens it from any wait and F1
// where the widget gives F1 no other meaning; the screen, the cursor and the
// widget's own state are as they were once it goes.
#include <functional>
#include <string>
#include <vector>

#include "widget_fixture.h"
#include "widgets/form.h"
#include "widgets/help_viewer.h"
#include "widgets/list_browser.h"
#include "widgets/menu_bar.h"
#include "widgets/pick_list.h"
#include "widgets/prompts.h"

namespace {

constexpr HelpPage Book[] = {
    {"FIRST PAGE", "# Heading\n  line one\n  line two\n"},
    {"SECOND PAGE", "  only line\n"},
};

// What the screen held when the help opened, and whether it came back.
struct HelpWatch {
  int Opened = 0;
  bool Restored = true;
  std::string Mismatch;
};

struct Picture {
  ScreenImage Image;
  CursorShape Shape;
  ColourState Colour;
  int Depth;
};

Picture Take() {
  Picture p{};
  SaveScreenImage(p.Image);
  p.Shape = TheScreen()->GetCursorShape();
  p.Colour = CurrentColour();
  p.Depth = ColourDepth();
  return p;
}

std::string Differs(const Picture& a, const Picture& b) {
  for (int r = 0; r < ScreenRows; ++r)
    for (int c = 0; c < ScreenColumns; ++c)
      if (a.Image.Chars[r][c] != b.Image.Chars[r][c] || a.Image.Attrs[r][c] != b.Image.Attrs[r][c])
        return "cell " + std::to_string(r + 1) + "," + std::to_string(c + 1);
  if (a.Image.Row != b.Image.Row || a.Image.Column != b.Image.Column) return "cursor position";
  if (a.Shape != b.Shape) return "cursor shape";
  if (a.Colour.Class != b.Colour.Class || a.Colour.Foreground != b.Colour.Foreground ||
      a.Colour.Background != b.Colour.Background || a.Depth != b.Depth)
    return "colour";
  return "";
}

void ShowBook(void* context) {
  auto* w = static_cast<HelpWatch*>(context);
  ++w->Opened;
  const Picture before = Take();
  ShowHelpPages(Book, 2, 0);
  const std::string diff = Differs(before, Take());
  if (!diff.empty()) {
    w->Restored = false;
    w->Mismatch = diff;
  }
}

class HelpViewerTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    SetHelpHandler(ShowBook, &watch);
    // Something on every row, in more than one colour, for the help to hide.
    for (int r = 1; r <= 25; ++r) ScreenWriteAt(r, 1, "under the help " + std::to_string(r), uint8_t(0x10 + r % 7));
  }
  // The help's two pages while the viewer waits: page 1, then PgDn, page 2,
  // then Esc back to the widget.
  void ScriptHelp(KeyPair opener) {
    script.Key(opener).Do(CheckFirst, this).Key(kPgDn).Do(CheckSecond, this).Key(kEsc);
  }
  // Title, first line and key row of the page shown.
  static void CheckFirst(void* ctx) {
    auto* t = static_cast<HelpViewerTest*>(ctx);
    t->seen.push_back(t->Row(1) + "|" + t->Row(3) + "|" + t->Row(24));
  }
  static void CheckSecond(void* ctx) { CheckFirst(ctx); }


 public:
  HelpWatch watch;
  std::vector<std::string> seen;
};

const std::string FirstShown = std::string(34, ' ') + "FIRST PAGE|Heading|" +
                               " Page 1 of 2  PgDn: next page  Esc: back to the screen";
const std::string SecondShown = std::string(34, ' ') + "SECOND PAGE|  only line|" +
                                " Page 2 of 2  PgUp: previous page  Esc: back to the screen";

std::string ListRowText(void*, int item) { return "ITEM " + std::to_string(item); }

// A list browser of 30 items left with Enter: the item it ended on.
std::string BrowseThirtyItems() {
  ListDescriptor d;
  d.ItemCount = 30;
  d.Formatter = ListRowText;
  d.ExitSet.Add(EditCommand::Enter);
  ZoneList zones;
  d.Zones = &zones;
  Browse(d, BrowseDrawAll);
  return std::to_string(d.CurrentItem);
}

// One widget waiting for keys: runs it with `keys` after the help, returns
// what it ended with.
struct Waiter {
  const char* Name;
  KeyPair Opener;
  std::vector<KeyPair> After;  // the widget's own keys once the help is gone
  std::function<std::string()> Run;
  std::string Expected;
};

TEST_F(HelpViewerTest, OpensOverEveryWaitAndLeavesScreenAndWidgetAsTheyWere) {
  static PString<20> text;
  static uint8_t choice;
  const std::vector<Waiter> waiters = {
      {"list browser F1", kF1, {kDown, kEnter},
       BrowseThirtyItems,
       "2"},
      {"list browser Alt-H", kAltH, {kDown, kDown, kEnter},
       BrowseThirtyItems,
       "3"},
      {"text field", kAltH, {CharKey('X'), kEsc},
       [] {
         text.Set("ABC");
         static const FieldDescriptor desc[] = {TextField("Location", 20, true)};
         FieldBinding bind[] = {Bind(text)};
         FormField fields[FormSlots];
         FormInit(fields, desc, 1);
         FormLoad(fields, bind, 1);
         GotoRowCol(4, 1);
         FormEdit(fields);
         FormStore(fields, bind, 1);
         return text.Str();
       },
       "X"},
      {"choice field", kAltH, {CharKey(' '), kEsc},
       [] {
         choice = 0;
         static const FieldDescriptor desc[] = {ChoiceField("Help Level", "Expert/Intermediate/Novice")};
         FieldBinding bind[] = {Bind(choice)};
         FormField fields[FormSlots];
         FormInit(fields, desc, 1);
         FormLoad(fields, bind, 1);
         GotoRowCol(4, 1);
         FormEdit(fields);
         FormStore(fields, bind, 1);
         return std::to_string(choice);
       },
       "1"},
      {"menu bar F1", kF1, {CharKey('B'), kEsc},
       [] {
         MenuBarData data;
         data.Items[data.Count++] = MakeChoice("Alpha");
         data.Items[data.Count++] = MakeChoice("Beta");
         GotoRowCol(6, 1);
         RunMenuBar(data, [](MenuBarData&) {}, false);
         return std::to_string(data.Selected);
       },
       "2"},
      {"yes/no question", kAltH, {CharKey('N')},
       [] {
         char answer = 'Y';
         GotoRowCol(3, 1);
         AskYesNo(answer);
         return std::string(1, answer);
       },
       "N"},
      {"pick list", kAltH, {kDown, kEnter},
       [] {
         PickList list;
         list.Count = 3;
         list.Lines[0] = "A. One";
         list.Lines[1] = "B. Two";
         list.Lines[2] = "C. Three";
         uint16_t chosen = 1;
         GotoRowCol(5, 1);
         RunPickList(list, chosen);
         return std::to_string(chosen);
       },
       "2"},
  };
  for (const Waiter& w : waiters) {
    SCOPED_TRACE(w.Name);
    watch = HelpWatch{};
    seen.clear();
    ScriptHelp(w.Opener);
    for (KeyPair k : w.After) script.Key(k);
    EXPECT_EQ(w.Run(), w.Expected);
    EXPECT_EQ(watch.Opened, 1);
    EXPECT_TRUE(watch.Restored) << watch.Mismatch;
    EXPECT_EQ(seen, (std::vector<std::string>{FirstShown, SecondShown}));
  }
}

TEST_F(HelpViewerTest, F1KeepsItsMeaningWhereItIsBound) {
  // A form ends on F1 and says so; a pick list takes F1 as a cancel.
  static PString<20> text;
  static const FieldDescriptor desc[] = {TextField("Location", 20, true)};
  FieldBinding bind[] = {Bind(text)};
  FormField fields[FormSlots];
  FormInit(fields, desc, 1);
  FormLoad(fields, bind, 1);
  script.Key(kF1);
  GotoRowCol(4, 1);
  FormEdit(fields);
  EXPECT_EQ(FormExitCommand(), EditCommand::F1);

  PickList list;
  list.Count = 2;
  list.Lines[0] = "A. One";
  list.Lines[1] = "B. Two";
  uint16_t chosen = 2;
  script.Key(kF1);
  GotoRowCol(5, 1);
  RunPickList(list, chosen);
  EXPECT_EQ(chosen, 0);
  EXPECT_EQ(watch.Opened, 0);
}

TEST_F(HelpViewerTest, PagesStayInRangeAndAltHClosesTheHelpItOpened) {
  // PgUp on the first page and PgDn on the last change nothing; Home goes
  // to the first; Alt-H inside the help is no second help: it closes it.
  script.Key(kAltH).Key(kPgUp).Do(CheckFirst, this).Key(kPgDn).Key(kPgDn).Do(CheckSecond, this);
  script.Key(kHome).Do(CheckFirst, this).Key(kAltH).Key(kEnter);
  char answer = 'Y';
  GotoRowCol(3, 1);
  AskYesNo(answer);
  EXPECT_EQ(answer, 'Y');
  EXPECT_EQ(watch.Opened, 1);
  EXPECT_EQ(seen, (std::vector<std::string>{FirstShown, SecondShown, FirstShown}));
}

TEST_F(HelpViewerTest, WithoutAHandlerAltHIsAnOrdinaryKey) {
  SetHelpHandler(nullptr, nullptr);
  keys.Push(kAltH);
  ASSERT_TRUE(KeyWaiting());
  uint8_t ch = 1, scan = 0;
  GetKey(ch, scan);
  EXPECT_EQ(ch, 0);
  EXPECT_EQ(scan, ScanAltH);
  EXPECT_FALSE(OpenHelp());
}

TEST_F(HelpViewerTest, LinesAreCutBeforeTheLastColumn) {
  const std::string longLine(90, 'x');
  const std::string text = longLine + "\n";
  const HelpPage page[] = {{"WIDE", text}};
  SetHelpHandler([](void* p) { ShowHelpPages(static_cast<const HelpPage*>(p), 1, 0); }, (void*)page);
  script.Key(kAltH).Do(
      [](void* ctx) {
        auto* t = static_cast<HelpViewerTest*>(ctx);
        t->seen.push_back(t->Row(3));
        t->seen.push_back(t->Row(4));
      },
      this);
  script.Key(kEsc).Key(kEnter);
  char answer = 'Y';
  AskYesNo(answer);
  EXPECT_EQ(seen, (std::vector<std::string>{std::string(HelpLineWidth, 'x'), ""}));
}

}  // namespace
