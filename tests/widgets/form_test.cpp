// The form editor on a form of every field kind, and on a form of 23 text
// fields for the moves between fields. Assertions are on the screen and on
// the bound variables after FormStore.
#include <cstring>
#include <string>
#include <vector>

#include "console/console_start.h"
#include "store/dates.h"
#include "store/text.h"
#include "widget_fixture.h"
#include "widgets/form.h"

namespace {

// A record with a misaligned 16-bit field, as the user record has.
#pragma pack(push, 1)
struct PackedRecord {
  uint8_t Pad;
  uint16_t DailyLimit;
};
#pragma pack(pop)

int32_t GetLimit(void* ctx) { return static_cast<PackedRecord*>(ctx)->DailyLimit; }
void SetLimit(void* ctx, int32_t v) { static_cast<PackedRecord*>(ctx)->DailyLimit = uint16_t(v); }

struct Vars {
  PString<20> location{};
  PString<12> phone{};
  PString<30> password{};
  int16_t msgLevel = 10;
  PackedRecord rec{0, 0};  // a stored limit of 0 lies outside 1..1440
  uint8_t ratio = 3;
  int32_t calls = 1234;
  uint16_t flags = 0x00FF;
  Date3 expiration{26, 7, 4};  // 4 July 2026 as a modulo-100 BBS writes it
  uint8_t help = 2;
  uint8_t startAt = 0;
  uint8_t colour = 1;
  int actions = 0;
};

void CountAction(void* ctx) { ++static_cast<Vars*>(ctx)->actions; }

const FieldDescriptor kOptions[] = {
    ChoiceField("Start At", "Set Filter/User List"),
    ChoiceField("Main Background Color", "Black/Blue/Green/Cyan/Red/Magenta/Brown/LtGrey/Default"),
};

const FieldDescriptor kFields[] = {
    TextField("Location", 20, false),
    TextField("Phone No.", 12, true),
    HiddenField("Password", 30, true),
    NumberField("Msg Level", FieldInteger, 0, 255),
    NumberField("Daily Time Limit", FieldWord, 1, 1440),
    NumberField("Ratio", FieldByte, 0, 255),
    NumberField("Calls", FieldLongInt, 0, 2147483647),
    NumberField("Flags", FieldHexWord, 0, 0xFFFF),
    DateField("Expiration"),
    ChoiceField("Help Level", "Expert/Intermediate/Novice"),
    SubFormField("Vantrelle Options"),
    ActionField("Run Me"),
};
constexpr int kCount = 12;
constexpr int kTop = 4;  // field i on row kTop + i - 1
int RowOf(int field) { return kTop + field - 1; }

class FormTest : public WidgetTest {
 public:
  void SetUp() override {
    WidgetTest::SetUp();
    v.location.Set("Main St");
    v.phone.Set("555-1234");
    v.password.Set("SECRET");
  }

  // Runs the whole cycle; returns the exit command. `count` lets a test use
  // the first fields only.
  EditCommand Run(int count = kCount) {
    FieldBinding opt[] = {Bind(v.startAt), Bind(v.colour)};
    FormField options[FormSlots];
    FormInit(options, kOptions, 2);
    FormLoad(options, opt, 2);
    FieldBinding bind[] = {Bind(v.location), Bind(v.phone), Bind(v.password), Bind(v.msgLevel),
                           BindNumber(GetLimit, SetLimit, &v.rec), Bind(v.ratio), Bind(v.calls),
                           Bind(v.flags), Bind(v.expiration), Bind(v.help), BindSubForm(options),
                           BindAction(CountAction, &v)};
    FormField fields[FormSlots];
    FormInit(fields, kFields, count);
    FormLoad(fields, bind, count);
    GotoRowCol(kTop, 1);
    FormEdit(fields);
    FormStore(fields, bind, count);
    FormStore(options, opt, 2);
    return FormExitCommand();
  }
  // Moves to field n (from 1) with Down keys.
  void GoTo(int n) {
    for (int i = 1; i < n; ++i) script.Key(kDown);
  }
  // Keeps a copy of a row while the form waits.
  void Snap(int row) {
    snapRow = row;
    script.Do([](void* ctx) {
      auto* t = static_cast<FormTest*>(ctx);
      t->snaps.push_back(t->screen.RowText(t->snapRow));
      t->snapAttrs.push_back(t->screen.RowAttrs(t->snapRow));
    }, this);
  }

  // By value: a packed field is never bound to a reference.
  int Limit() const { return v.rec.DailyLimit; }

  Vars v;
  int snapRow = 0;
  std::vector<std::string> snaps;
  std::vector<std::string> snapAttrs;
};

TEST_F(FormTest, DrawsNumbersLabelsValuesAndBottomLine) {
  script.Key(kEsc);
  Run();
  EXPECT_EQ(Row(RowOf(1)), " 1. Location ...................... Main St");
  EXPECT_EQ(Row(RowOf(3)), " 3. Password ...................... <not shown>");
  EXPECT_EQ(Row(RowOf(4)), " 4. Msg Level .....................     10");
  EXPECT_EQ(Row(RowOf(5)), " 5. Daily Time Limit ..............      0");
  EXPECT_EQ(Row(RowOf(8)), " 8. Flags .........................     FF");
  EXPECT_EQ(Row(RowOf(9)), " 9. Expiration .................... " + DateText(Date3{26, 7, 4}));
  EXPECT_EQ(Row(RowOf(10)), "10. Help Level .................... Novice");
  EXPECT_EQ(Row(RowOf(11)), "11. Vantrelle Options [...]");
  EXPECT_EQ(Row(RowOf(12)), "12. Run Me [...]");
  EXPECT_EQ(AttrAt(RowOf(1), 2), PromptAttr);
  EXPECT_EQ(AttrAt(RowOf(1), 5), NormalAttr);
  EXPECT_EQ(AttrAt(RowOf(3), 37), HotAttr);
  std::string done = " Press ESC or Right Button when Done ";
  std::string restore = "  Press F2 or ^U to Restore Old Value  ";
  // The bottom row is cleared when the form ends: look at it while it runs.
  EXPECT_EQ(Row(24), "");
  Snap(24);
  script.Key(kEsc);
  Run();
  ASSERT_EQ(snaps.size(), 1u);
  EXPECT_EQ(snaps[0].substr(0, done.size() + 1 + restore.size()), done + " " + restore);
  EXPECT_EQ(uint8_t(snapAttrs[0][0]), BarAttr);
  EXPECT_EQ(uint8_t(snapAttrs[0][done.size()]), NormalAttr);
  EXPECT_EQ(uint8_t(snapAttrs[0][done.size() + 1]), BarAttr);
  EXPECT_EQ(CursorRow(), kTop + kCount + 1);  // below the form
}

// Passing through every field with Enter changes nothing: not a stored
// number outside its range, not a date whose text reads differently, and no
// "Bad Date Format".
TEST_F(FormTest, PassingThroughKeepsEveryStoredValueExactly) {
  v.help = 2;
  std::vector<Date3> dates = {{26, 7, 4}, {95, 0, 4}, {0, 0, 0}, {126, 12, 31}};
  for (Date3 d : dates) {
    v.expiration = d;
    v.rec.DailyLimit = 0;
    for (int i = 0; i < 10; ++i) script.Key(kEnter);
    EXPECT_EQ(Run(10), EditCommand::Esc);
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(v.expiration, d) << int(d.Year) << "/" << int(d.Month) << "/" << int(d.Day);
    EXPECT_EQ(Limit(), 0);
    EXPECT_EQ(v.msgLevel, 10);
    EXPECT_EQ(v.ratio, 3);
    EXPECT_EQ(v.calls, 1234);
    EXPECT_EQ(v.flags, 0x00FF);
    EXPECT_EQ(v.help, 2);
    EXPECT_EQ(v.location.Str(), "Main St");
    EXPECT_EQ(v.password.Str(), "SECRET");
    EXPECT_EQ(screen.Bells(), 0);
    EXPECT_EQ(screen.ToString().find("Bad Date Format"), std::string::npos);
  }
}

TEST_F(FormTest, EscKeepsTheChangeInTheFieldBeingEdited) {
  script.Text("Elm Rd").Key(kEsc);
  EXPECT_EQ(Run(), EditCommand::Esc);
  EXPECT_EQ(v.location.Str(), "Elm Rd");
}

TEST_F(FormTest, FunctionKeysEndTheForm) {
  const std::vector<std::pair<KeyPair, EditCommand>> cases = {
      {kF1, EditCommand::F1}, {kF3, EditCommand::F3}, {kF4, EditCommand::F4},
      {kF5, EditCommand::F5}, {ExtendedKey(ScanF6), EditCommand::F6}, {kEsc, EditCommand::Esc}};
  for (const auto& [key, cmd] : cases) {
    GoTo(4);
    script.Key(key);
    EXPECT_EQ(Run(), cmd);
    EXPECT_TRUE(script.Done());
  }
}

TEST_F(FormTest, RestoreBringsBackTheEntryValueOfOneField) {
  // Field 1 edited twice, field 2 once; F2 on field 1 restores "Main St".
  script.Text("A").Key(kEnter).Text("999").Key(kUp).Text("B").Key(kF2).Key(kEsc);
  Run();
  EXPECT_EQ(v.location.Str(), "Main St");
  EXPECT_EQ(v.phone.Str(), "999");
  // The same with a click on the restore button, on a number field.
  GoTo(4);
  script.Text("77").Key(kEnter).Key(kUp).Click(24, 50).Key(kEsc);
  Run();
  EXPECT_EQ(v.msgLevel, 10);
}

TEST_F(FormTest, NumberEntry) {
  // Empty input keeps the old value: ^Q Y empties the field.
  GoTo(4);
  script.Keys({CharKey(17), CharKey('Y'), kEnter, kEsc});
  Run();
  EXPECT_EQ(v.msgLevel, 10);
  // Out of range: erased and asked again.
  GoTo(4);
  script.Text("300").Key(kEnter);
  Snap(RowOf(4));
  script.Text("50").Key(kEnter).Key(kEsc);
  Run();
  EXPECT_EQ(v.msgLevel, 50);
  ASSERT_EQ(snaps.size(), 1u);
  EXPECT_EQ(snaps[0].substr(35, 8), "     10 ");  // asked again, the old value shown
}

TEST_F(FormTest, RangesShownWhileEditing) {
  struct Case {
    int field;
    int arrows;         // column of the mouse arrows: after the box
    std::string shown;  // from the column after the arrows and a blank
  };
  // Six columns of box for the 16- and 8-bit kinds; ten for the LongInt.
  const std::vector<Case> cases = {
      {4, 44, "(0-255)"}, {5, 44, "(1-1440)"}, {6, 44, "(0-255)"}, {7, 48, ""}, {8, 44, ""}};
  for (const Case& c : cases) {
    snaps.clear();
    GoTo(c.field);
    Snap(RowOf(c.field));
    script.Key(kEsc);
    Run();
    ASSERT_EQ(snaps.size(), 1u);
    std::string tail = snaps[0].substr(size_t(c.arrows + 3));
    while (!tail.empty() && tail.back() == ' ') tail.pop_back();
    EXPECT_EQ(tail, c.shown) << c.field;
    EXPECT_EQ(snaps[0].substr(size_t(c.arrows - 1), 3), "\x18\xB3\x19") << c.field;
  }
}

// A hexadecimal field shows its range in hexadecimal, and a typed value
// outside it is refused.
TEST_F(FormTest, HexRangeShownInHex) {
  const FieldDescriptor desc[] = {NumberField("Mask", FieldHexWord, 0x10, 0xFF)};
  uint16_t mask = 0x20;
  FieldBinding bind[] = {Bind(mask)};
  FormField fields[FormSlots];
  FormInit(fields, desc, 1);
  FormLoad(fields, bind, 1);
  Snap(4);
  script.Text("100").Key(kEnter).Text("c0").Key(kEnter);
  GotoRowCol(4, 1);
  FormEdit(fields);
  FormStore(fields, bind, 1);
  ASSERT_EQ(snaps.size(), 1u);
  EXPECT_EQ(snaps[0].substr(47, 7), "(10-FF)");
  EXPECT_EQ(mask, 0xC0);
}

// A stored value outside the range survives untouched, but a typed one is
// refused like any other.
TEST_F(FormTest, OutOfRangeStoredNumberIsKeptButNotTyped) {
  GoTo(5);
  script.Key(kEnter).Key(kEsc);
  Run();
  EXPECT_EQ(Limit(), 0);
  GoTo(5);
  script.Text("0").Key(kEnter).Text("45").Key(kEsc);
  Run();
  EXPECT_EQ(Limit(), 45);
  EXPECT_EQ(v.rec.Pad, 0);
}

TEST_F(FormTest, NumberArrowsStepWithinTheRange) {
  v.ratio = 254;
  GoTo(6);
  // Up, up (stops at 255), down, then a click on the label of the own row
  // stays in the field, then Esc.
  script.Click(RowOf(6), 44).Click(RowOf(6), 44).Click(RowOf(6), 46).Click(RowOf(6), 10).Key(kEsc);
  Run();
  EXPECT_EQ(v.ratio, 254);
  v.rec.DailyLimit = 0;
  GoTo(5);
  script.Click(RowOf(5), 46).Click(RowOf(5), 44).Key(kEsc);  // down at 0 < min stays; up gives 1
  Run();
  EXPECT_EQ(Limit(), 1);
}

// With the mouse switched off in the configuration no arrows are drawn.
TEST_F(FormTest, NoArrowsWithoutTheMouse) {
  reinterpret_cast<uint8_t*>(&TheConfig())[690] = 1;
  ConsoleInit();
  SetColour(1);
  ASSERT_FALSE(MouseAvailable());
  for (int field : {4, 9, 10}) {
    snaps.clear();
    GoTo(field);
    Snap(RowOf(field));
    script.Key(kEsc);
    Run();
    ASSERT_EQ(snaps.size(), 1u);
    EXPECT_EQ(snaps[0].find('\x18'), std::string::npos) << field;
  }
}

TEST_F(FormTest, HexAndLongNumbers) {
  GoTo(7);
  script.Text("-5").Key(kEnter);      // below 0: refused
  script.Text("70000").Key(kEnter);   // long value fits
  script.Text("1a").Key(kEnter).Key(kEsc);
  Run();
  EXPECT_EQ(v.calls, 70000);
  EXPECT_EQ(v.flags, 0x1A);
  EXPECT_EQ(Row(RowOf(8)).substr(35), "     1A");
}

// A number box is as wide as the longest number of its field's range (or
// the stored value, when that lies outside it): every value of a LongInt
// counter can be typed, and what is shown never runs into the arrows.
TEST_F(FormTest, NumberBoxesAreSizedToTheirRange) {
  struct Case {
    const char* what;
    FieldDescriptor field;
    int32_t stored;
    std::string typed;   // "" = none
    int32_t after;       // the stored value afterwards
    std::string box;     // columns 37.. while the field waits, up to the arrows
  } cases[] = {
      {"counter, 7 digits typed", NumberField("KB Downloaded", FieldLongInt, 0, 2147483647), 12, "1000000", 1000000,
       "        12 "},
      {"counter, largest typed", NumberField("KB Downloaded", FieldLongInt, 0, 2147483647), 0, "2147483647",
       2147483647, "         0 "},
      {"counter, one past largest", NumberField("KB Downloaded", FieldLongInt, 0, 2147483647), 7, "2147483648", 7,
       "         7 "},
      {"counter, 10 digits stored", NumberField("Total Calls", FieldLongInt, 0, 2147483647), 1234567890, "",
       1234567890, "1234567890 "},
      {"negative range", NumberField("Offset", FieldLongInt, -2147483647 - 1, 2147483647), -2147483647 - 1, "",
       -2147483647 - 1, "-2147483648 "},
      {"small range, big stored value", NumberField("Limit", FieldLongInt, 0, 9999), 123456789, "", 123456789,
       "123456789 "},
      {"word", NumberField("Maximum Calls", FieldWord, 0, 65535), 65535, "", 65535, " 65535 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    snaps.clear();
    int32_t value = c.stored;
    uint16_t word = uint16_t(c.stored);
    FieldBinding bind[] = {c.field.Kind == FieldWord ? Bind(word) : Bind(value)};
    FormField fields[FormSlots];
    FormInit(fields, &c.field, 1);
    FormLoad(fields, bind, 1);
    Snap(4);
    // Enter on the only field ends the form, as Esc does.
    if (c.typed.empty()) script.Key(kEsc);
    else script.Text(c.typed).Key(kEnter);
    if (!c.typed.empty() && c.after == c.stored) script.Key(kEsc);  // refused: asked again
    GotoRowCol(4, 1);
    FormEdit(fields);
    FormStore(fields, bind, 1);
    EXPECT_EQ(c.field.Kind == FieldWord ? int32_t(word) : value, c.after);
    ASSERT_EQ(snaps.size(), 1u);
    const size_t arrows = 36 + c.box.size();   // after the bar's closing blank
    EXPECT_EQ(snaps[0].substr(36, c.box.size()), c.box);
    EXPECT_EQ(snaps[0].substr(arrows, 3), "\x18\xB3\x19");
    // Once the form has ended, the value is shown in the same box.
    ClearScreen(25);
    GotoRowCol(4, 1);
    FormShow(fields);
    std::string shown = std::to_string(c.after);
    shown.insert(0, c.box.size() - 1 - shown.size(), ' ');
    EXPECT_EQ(Row(4).substr(36), shown);
  }
}

// The arrows of a wide box step its value as those of a six-column box do.
TEST_F(FormTest, ArrowsAfterAWideBoxStepTheValue) {
  v.calls = 2147483646;
  GoTo(7);
  script.Click(RowOf(7), 48).Click(RowOf(7), 48).Click(RowOf(7), 50).Click(RowOf(7), 50).Key(kEsc);
  Run();
  EXPECT_EQ(v.calls, 2147483645);  // up, up (stops at the largest), down, down
}

TEST_F(FormTest, BadDateFormatKeepsTheFieldOpen) {
  GoTo(9);
  script.Text("13/01/95").Key(kEnter);
  Snap(RowOf(9));
  script.Text("12/25/95").Key(kEnter).Key(kEsc);
  Run();
  ASSERT_EQ(snaps.size(), 1u);
  EXPECT_EQ(snaps[0].substr(52, 15), "Bad Date Format");
  EXPECT_EQ(screen.Bells(), 1);
  EXPECT_EQ(v.expiration, (Date3{95, 12, 25}));
  EXPECT_EQ(Row(RowOf(9)).find("Bad"), std::string::npos);  // gone once the value is rewritten
}

// Four-digit years are read whole, by the same rules as two-digit ones;
// what still does not fit is refused, never cut.
TEST_F(FormTest, FourDigitYearsAreReadWholeAndWhatDoesNotFitIsRefused) {
  const struct {
    const char* typed;
    bool refused;
    Date3 stored;
  } cases[] = {
      {"12/31/2075", false, {175, 12, 31}},  {"7/4/1995", false, {95, 7, 4}},
      {"07/04/2026", false, {126, 7, 4}},    {"12/31/20", false, {120, 12, 31}},
      {"12/31/20755", true, {95, 12, 25}},   {"1/2/3/4", true, {95, 12, 25}},
      {"12/31/2075x", true, {95, 12, 25}},
      {"12/31/2077", true, {95, 12, 25}},    {"12/31/1979", true, {95, 12, 25}},
  };
  for (const auto& c : cases) {
    v.expiration = Date3{95, 12, 25};
    GoTo(9);
    script.Key(kEnd);
    for (int i = 0; i < 12; ++i) script.Key(kBackspace);
    script.Text(c.typed).Key(kEnter);
    Snap(RowOf(9));
    script.Key(kEsc);  // a refused date leaves the field open: Esc keeps the old one
    const int bells = screen.Bells();
    Run();
    ASSERT_GE(snaps.size(), 1u) << c.typed;
    EXPECT_EQ(snaps.back().find("Bad Date Format") != std::string::npos, c.refused) << c.typed << ": " << snaps.back();
    EXPECT_EQ(screen.Bells() > bells, c.refused) << c.typed;
    EXPECT_EQ(v.expiration, c.stored) << c.typed;
    snaps.clear();
  }
}

TEST_F(FormTest, TypedDateAfter1999) {
  GoTo(9);
  script.Text("7/4/26").Key(kEsc);
  Run();
  EXPECT_EQ(v.expiration, (Date3{126, 7, 4}));
}

TEST_F(FormTest, DateArrowsOnAnEmptyDateGiveTheFirstDay) {
  const std::vector<std::pair<int, Date3>> cases = {{49, {87, 1, 1}}, {51, {87, 1, 1}}};
  for (const auto& [col, expected] : cases) {
    v.expiration = Date3{0, 0, 0};
    GoTo(9);
    script.Click(RowOf(9), col).Key(kEsc);
    Run();
    EXPECT_EQ(v.expiration, expected) << col;
  }
  v.expiration = Date3{95, 12, 31};
  GoTo(9);
  script.Click(RowOf(9), 50).Click(RowOf(9), 52).Click(RowOf(9), 52).Key(kEsc);
  Run();
  EXPECT_EQ(v.expiration, (Date3{95, 12, 30}));
}

struct ChoiceCase {
  const char* name;
  uint8_t start;
  std::vector<KeyPair> keys;
  uint8_t result;
};

class FormChoiceTest : public FormTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(FormChoiceTest, Selects) {
  const ChoiceCase& c = GetParam();
  v.help = c.start;
  GoTo(10);
  for (KeyPair k : c.keys) script.Key(k);
  script.Key(kEsc);
  Run();
  EXPECT_EQ(v.help, c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, FormChoiceTest,
    ::testing::Values(ChoiceCase{"LetterSelects", 0, {CharKey('n')}, 2},
                      ChoiceCase{"LetterSearchesOnFromCurrent", 1, {CharKey('i')}, 1},
                      ChoiceCase{"OtherCharacterIsNext", 2, {CharKey('-')}, 0},
                      ChoiceCase{"UnknownLetterIsNext", 0, {CharKey('z')}, 1},
                      ChoiceCase{"SpaceNextWraps", 2, {CharKey(' ')}, 0},
                      ChoiceCase{"BackspacePreviousWraps", 0, {kBackspace}, 2},
                      ChoiceCase{"IndexBeyondLastIsFirst", 7, {}, 0},
                      ChoiceCase{"LowerCaseAlternativeNeverMatchesItsLetter", 0, {CharKey('e')}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FormTest, ChoiceArrowsAndBar) {
  v.help = 0;
  GoTo(10);
  Snap(RowOf(10));
  // Widest alternative "Intermediate" (12): bar 36..49, arrows at 50.
  script.Click(RowOf(10), 50).Click(RowOf(10), 50).Click(RowOf(10), 52).Key(kEsc);
  Run();
  ASSERT_EQ(snaps.size(), 1u);
  EXPECT_EQ(snaps[0].substr(35, 17), " Expert       \x18\xB3\x19");
  EXPECT_EQ(v.help, 1);
}

// The filter's access level choice: All, None and 25 presets.
TEST_F(FormTest, ChoiceOfTwentySevenAlternativesKeepsEveryOne) {
  std::string text = "All/None";
  for (int k = 1; k <= 25; ++k) text += "/Preset " + std::to_string(k);
  const FieldDescriptor desc[] = {ChoiceField("Access Level", text.c_str())};
  for (uint8_t stored : {uint8_t(26), uint8_t(22), uint8_t(21)}) {
    uint8_t choice = stored;
    FieldBinding bind[] = {Bind(choice)};
    FormField fields[FormSlots];
    FormInit(fields, desc, 1);
    FormLoad(fields, bind, 1);
    script.Key(kEsc);
    GotoRowCol(4, 1);
    FormEdit(fields);
    FormStore(fields, bind, 1);
    EXPECT_EQ(choice, stored);
    EXPECT_EQ(Row(4).substr(36), "Preset " + std::to_string(stored - 1));
  }
  uint8_t choice = 0;
  FieldBinding bind[] = {Bind(choice)};
  FormField fields[FormSlots];
  FormInit(fields, desc, 1);
  FormLoad(fields, bind, 1);
  script.Key(kBackspace).Key(kEsc);  // wraps to the last alternative
  GotoRowCol(4, 1);
  FormEdit(fields);
  FormStore(fields, bind, 1);
  EXPECT_EQ(choice, 26);
  EXPECT_EQ(ChoiceCount(text), 27);
  EXPECT_EQ(ChoiceText(text, 26), "Preset 25");
}

TEST_F(FormTest, SingleAlternativeStays) {
  const FieldDescriptor desc[] = {ChoiceField("Only", "One")};
  uint8_t choice = 0;
  FieldBinding bind[] = {Bind(choice)};
  FormField fields[FormSlots];
  FormInit(fields, desc, 1);
  FormLoad(fields, bind, 1);
  script.Keys({CharKey(' '), kBackspace, CharKey('o'), CharKey('x'), kEsc});
  GotoRowCol(4, 1);
  FormEdit(fields);
  FormStore(fields, bind, 1);
  EXPECT_EQ(choice, 0);
  EXPECT_EQ(Row(4).substr(36), "One");
}

TEST_F(FormTest, LongTextFieldMovesItsBoxLeft) {
  PString<50> note{};
  note.Set("short note");
  const FieldDescriptor desc[] = {TextField("Comment", 50, false)};
  FieldBinding bind[] = {Bind(note)};
  FormField fields[FormSlots];
  FormInit(fields, desc, 1);
  FormLoad(fields, bind, 1);
  snapRow = 4;
  script.Do([](void* ctx) {
    auto* t = static_cast<FormTest*>(ctx);
    t->snaps.push_back(t->screen.RowText(4));
    t->snapAttrs.push_back(t->screen.RowAttrs(4));
  }, this);
  script.Text("x").Key(kEsc);
  GotoRowCol(4, 1);
  FormEdit(fields);
  FormStore(fields, bind, 1);
  ASSERT_EQ(snaps.size(), 1u);
  EXPECT_EQ(snaps[0].substr(0, 28), " 1. Comment " + std::string(16, '.'));
  EXPECT_EQ(snaps[0].substr(28, 12), " short note ");
  EXPECT_EQ(uint8_t(snapAttrs[0][27]), NormalAttr);  // column 28
  for (int c = 29; c <= 80; ++c) EXPECT_EQ(uint8_t(snapAttrs[0][c - 1]), BarAttr) << c;
  EXPECT_EQ(Row(4), " 1. Comment " + std::string(23, '.') + " x");  // label drawn again
  EXPECT_EQ(note.Str(), "x");
}

TEST_F(FormTest, HiddenTextShowsDotsWhileEditing) {
  GoTo(3);
  Snap(RowOf(3));
  script.Text("ab").Key(kEsc);
  Run();
  ASSERT_EQ(snaps.size(), 1u);
  EXPECT_EQ(snaps[0].substr(36, 6), "......");
  EXPECT_EQ(v.password.Str(), "AB");
  EXPECT_EQ(Row(RowOf(3)).substr(36), "<not shown>");
}

TEST_F(FormTest, NestedFormAndAction) {
  // Enter opens the options form at the same top row; its changes are kept;
  // Esc goes back to the outer form, which is drawn again.
  GoTo(11);
  script.Key(kEnter).Key(CharKey('u')).Key(kDown).Key(CharKey('r')).Key(kEsc);
  // Enter on an action line runs it and stays there.
  script.Key(kDown).Key(kEnter).Key(kEnter).Key(kEsc);
  EXPECT_EQ(Run(), EditCommand::Esc);
  EXPECT_EQ(v.startAt, 1);
  EXPECT_EQ(v.colour, 4);
  EXPECT_EQ(v.actions, 2);
  EXPECT_EQ(Row(RowOf(1)), " 1. Location ...................... Main St");
  EXPECT_EQ(Row(RowOf(11)), "11. Vantrelle Options [...]");
}

TEST_F(FormTest, FunctionKeyInANestedFormEndsTheOuterForm) {
  GoTo(11);
  script.Key(kEnter).Key(kF3);
  EXPECT_EQ(Run(), EditCommand::F3);
  EXPECT_TRUE(script.Done());
}

TEST_F(FormTest, ClicksMoveBetweenFieldsAndEndTheForm) {
  // A click on the row of field 2, type, then a click on the done button.
  script.Click(RowOf(2), 60).Text("777").Click(24, 10);
  EXPECT_EQ(Run(), EditCommand::Esc);
  EXPECT_EQ(v.phone.Str(), "777");
  // A right click ends the form too.
  GoTo(10);
  script.RightClick(15, 70);
  EXPECT_EQ(Run(), EditCommand::Esc);
  // A click on a nested-form line opens it.
  script.Click(RowOf(11), 70).Click(RowOf(11), 8).Key(CharKey('u')).Key(kEsc).Key(kEsc);
  Run();
  EXPECT_EQ(v.startAt, 1);
}

TEST_F(FormTest, StoppingTheDrawingEndsTheFormUnchanged) {
  keys.PushChar(3);  // ^C while the form is written
  Run();
  EXPECT_EQ(v.location.Str(), "Main St");
  EXPECT_EQ(Limit(), 0);
}

TEST_F(FormTest, StoreCutsTextToTheBoundCapacity) {
  PString<5> small{};
  small.Set("abc");
  std::memcpy(small.Chars + 3, "XY", 2);  // bytes past the length
  const FieldDescriptor desc[] = {TextField("Small", 5, false)};
  FieldBinding bind[] = {Bind(small)};
  FormField fields[FormSlots];
  FormInit(fields, desc, 1);
  FormLoad(fields, bind, 1);
  fields[0].MaxLength = 12;  // a caller widened it past the capacity
  script.Text("abcdefghij").Key(kEsc);
  GotoRowCol(4, 1);
  FormEdit(fields);
  FormStore(fields, bind, 1);
  EXPECT_EQ(small.Str(), "abcde");
  // An untouched shorter text keeps the bytes past its length.
  small.Set("ab");
  std::memcpy(small.Chars + 2, "QRS", 3);
  FormLoad(fields, bind, 1);
  script.Key(kEsc);
  GotoRowCol(4, 1);
  FormEdit(fields);
  FormStore(fields, bind, 1);
  EXPECT_EQ(small.Str(), "ab");
  EXPECT_EQ(std::string(small.Chars + 2, 3), "QRS");
}

// Moves between fields, on a form of 23 text fields (the most a form has).
struct MoveCase {
  const char* name;
  std::vector<KeyPair> keys;
  int field;  // the field that gets the typed X
};

class FormMoveTest : public WidgetTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(FormMoveTest, ReachesField) {
  const MoveCase& c = GetParam();
  std::vector<PString<10>> texts(23);
  std::vector<FieldDescriptor> desc;
  std::vector<FieldBinding> bind;
  std::vector<std::string> labels;
  for (int i = 0; i < 23; ++i) labels.push_back("Field " + std::to_string(i + 1));
  for (int i = 0; i < 23; ++i) {
    texts[i].Set("");
    desc.push_back(TextField(labels[i].c_str(), 10, true));
    bind.push_back(Bind(texts[i]));
  }
  FormField fields[FormSlots];
  FormInit(fields, desc.data(), 23);
  FormLoad(fields, bind.data(), 23);
  // A form of 23 lines from row 1 fills a screenful: the paging pause
  // comes after the last line and is answered first.
  script.Key(CharKey('c'));
  for (KeyPair k : c.keys) script.Key(k);
  script.Text("x").Key(kEsc);
  GotoRowCol(1, 1);
  FormEdit(fields);
  FormStore(fields, bind.data(), 23);
  for (int i = 0; i < 23; ++i) EXPECT_EQ(texts[i].Str(), i + 1 == c.field ? "X" : "") << i + 1;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, FormMoveTest,
    ::testing::Values(MoveCase{"StartsOnFirst", {}, 1}, MoveCase{"Down", {kDown}, 2},
                      MoveCase{"UpOnFirstWrapsToLast", {kUp}, 23},
                      MoveCase{"DownOnLastWrapsToFirst", {kUp, kDown}, 1},
                      MoveCase{"PgDnStopsAtLast", {kPgDn, kPgDn, kPgDn, kPgDn, kPgDn, kPgDn}, 23},
                      MoveCase{"PgDnFrom21", {kUp, kUp, kUp, kPgDn}, 23},
                      MoveCase{"PgUpFrom3", {kDown, kDown, kPgUp}, 1},
                      MoveCase{"EnterIsNext", {kEnter}, 2},
                      MoveCase{"LeftAtFirstCharacterIsNext", {kLeft}, 2},
                      MoveCase{"RightAfterLastCharacterIsNext", {kRight}, 2},
                      MoveCase{"EndAndHomeStayInTheField", {kEnd, kHome}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WidgetTest, EnterOnTheLastFieldEndsTheForm) {
  PString<10> a{}, b{};
  a.Set("");
  b.Set("");
  const FieldDescriptor desc[] = {TextField("A", 10, false), TextField("B", 10, false)};
  FieldBinding bind[] = {Bind(a), Bind(b)};
  FormField fields[FormSlots];
  FormInit(fields, desc, 2);
  FormLoad(fields, bind, 2);
  script.Key(kDown).Text("b").Key(kEnter);
  GotoRowCol(1, 1);
  FormEdit(fields);
  FormStore(fields, bind, 2);
  EXPECT_EQ(FormExitCommand(), EditCommand::Esc);
  EXPECT_EQ(b.Str(), "b");
  EXPECT_TRUE(script.Done());
}

}  // namespace

namespace {

// A typed text that is not one number is refused with a beep and read again,
// never taken as 0; blanks around a number are allowed.
TEST_F(FormTest, ATypedTextThatIsNoNumberIsRefusedNeverReadAsZero) {
  struct Case {
    const char* typed;
    uint8_t ratio;  // after the text, Enter, then "7" and Enter
  };
  const Case cases[] = {{"X", 7}, {"1X", 7}, {"-", 7}, {"1-2", 7}, {"4 5", 7}, {"12", 12}};
  for (const Case& c : cases) {
    v.ratio = 3;
    const int bells = screen.Bells();
    GoTo(6);
    script.Text(c.typed).Key(kEnter).Text("7").Key(kEnter).Key(kEsc);
    Run();
    EXPECT_EQ(v.ratio, c.ratio) << c.typed;
    EXPECT_EQ(screen.Bells() > bells, c.ratio == 7) << c.typed;
  }
}

}  // namespace
