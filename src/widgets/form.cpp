// The form editor.
//
// The editor works on the caller's field array. FormEdit keeps, for one
// call, a copy of the array as it was on entry (the restore source), its own
// copy of the active zone list (the caller's zones plus one zone per field
// row and the two buttons of the bottom row), and the rows the form covers.
// A nested form runs a FormEdit of its own, on top of the outer form's zones.
#include "widgets/form.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "console/line_editor.h"
#include "console/output.h"
#include "console/paging.h"
#include "widgets/widget_input.h"

namespace {

// What the form editor keeps between calls.
struct FormState {
  EditCommand exitCommand = EditCommand::Esc;  // the command that ended the last form
};
FormState g_form;

constexpr int ValueColumn = 36;
constexpr int ChoiceAlternativeMax = 25;
constexpr int16_t ArrowUpZone = 50;
constexpr int16_t ArrowDownZone = 51;

constexpr std::string_view DoneButton = " Press ESC or Right Button when Done ";
constexpr std::string_view RestoreButton = "  Press F2 or ^U to Restore Old Value  ";

// The alternatives of a choice field. Every alternative is held, however
// many the text has: dropping some would show a saved choice beyond them as
// the first alternative and store it back changed.
struct ChoiceTable {
  std::vector<std::string> Alternatives;
  int Width = 0;
  int Last() const { return int(Alternatives.size()) - 1; }
};

ChoiceTable BuildChoiceTable(std::string_view text) {
  ChoiceTable t;
  size_t start = 0;
  for (;;) {
    size_t slash = text.find('/', start);
    std::string_view alt = text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (alt.size() > ChoiceAlternativeMax) alt = alt.substr(0, ChoiceAlternativeMax);
    t.Alternatives.emplace_back(alt);
    t.Width = std::max(t.Width, int(alt.size()));
    // The chosen index is a byte: 256 alternatives are all it can reach.
    if (slash == std::string_view::npos || t.Alternatives.size() == 256) break;
    start = slash + 1;
  }
  return t;
}

std::string_view Alternatives(const FormField& f) { return f.Alternatives ? f.Alternatives : ""; }
std::string_view Label(const FormField& f) { return f.Label ? f.Label : ""; }

bool IsNumber(FieldKind k) { return k >= FieldInteger && k <= FieldHexWord; }
bool IsText(FieldKind k) { return k == FieldText || k == FieldHidden; }

// A stored number as the field's kind reads it: FieldInteger with sign, the
// other 16- and 8-bit kinds without.
int32_t Widen(FieldKind kind, int32_t raw) {
  switch (kind) {
    case FieldInteger: return int16_t(raw);
    case FieldWord:
    case FieldHexWord: return uint16_t(raw);
    case FieldByte: return uint8_t(raw);
    default: return raw;
  }
}

struct Form {
  FormField* Fields = nullptr;
  std::vector<FormField> RestoreSource;
  int Count = 0;
  int Top = 1;
  int Below = 1;
  int Bottom = 24;
  ZoneList Zones;
  ZoneList* CallerZones = nullptr;
  int Current = 1;
  bool Done = false;
  // The last field edit ended on a click. A form that ends on a key clears
  // the last mouse event, so that only a click that ended the form is handed
  // to a menu bar around it.
  bool FromClick = false;
};

int RowOf(const Form& f, int i) { return f.Top + i - 1; }

int DecimalWidth(int32_t v) { return int(std::to_string(v).size()); }

// The columns of a number field's box: six, or as many as the longest number
// of its range takes (ten for a LongInt counter, so that every value of its
// range can be typed), or as its value takes when that lies outside the
// range: a stored value is never cut and never runs into the arrows.
int NumberBoxWidth(const FormField& fld) {
  if (fld.Kind == FieldHexWord) return 6;
  return std::max({6, DecimalWidth(fld.Min), DecimalWidth(fld.Max), DecimalWidth(fld.Value)});
}

// Drawing step 3: the value from the cursor.
void WriteValue(FormField& fld) {
  switch (fld.Kind) {
    case FieldText:
      PutString(std::string_view(fld.Text).substr(0, 40));
      break;
    case FieldInteger:
    case FieldWord:
    case FieldByte:
    case FieldLongInt:
      PutNumber(fld.Value, int16_t(NumberBoxWidth(fld)));
      break;
    case FieldHexWord:
      PutHexRight(uint16_t(fld.Value), 6);
      break;
    case FieldChoice: {
      ChoiceTable t = BuildChoiceTable(Alternatives(fld));
      if (fld.Index > t.Last()) fld.Index = 0;
      PutString(t.Alternatives[fld.Index]);
      break;
    }
    case FieldHidden:
      PutInColour("<not shown>", HighlightClass);
      break;
    case FieldDate:
      PutString(DateText(fld.Date));
      break;
    default:
      break;
  }
}

void WriteLabel(const FormField& fld) {
  if (fld.Kind == FieldSubForm || fld.Kind == FieldAction) {
    PutString(Label(fld));
    PutString(" [...]");
  } else {
    PutPadded(Label(fld), 32, '.');
  }
}

// The numbered field lines from the form's top row, and the row below them.
void DrawFields(Form& f, bool first) {
  BeginPagedOutput();
  for (int i = 1; i <= f.Count && !OutputStopped(); ++i) {
    FormField& fld = f.Fields[i - 1];
    int row = RowOf(f, i);
    GotoRowCol(row, 1);
    PushColour(PromptClass);
    PutNumber(i, 2);
    PutString(". ");
    PopColour();
    WriteLabel(fld);
    if (fld.Kind != FieldSubForm && fld.Kind != FieldAction) {
      GotoRowCol(row, ValueColumn + 1);
      WriteValue(fld);
    }
    if (first) ZoneAdd(f.Zones, int16_t(i), int16_t(row), 1, int16_t(row), 80, "", "");
    NewLine();
  }
  EndPagedOutput();
  NewLine();
  f.Below = CursorRow();
}

void DrawForm(Form& f, bool first) {
  DrawFields(f, first);
  if (LastOutputStopped()) return;
  GotoRowCol(f.Bottom, 1);
  PushColour(BarClass);
  PutString(DoneButton);
  PopColour();
  PutChar(' ');
  int restoreStart = CursorColumn();
  PushColour(BarClass);
  PutString(RestoreButton);
  PopColour();
  if (first) {
    ZoneAdd(f.Zones, ExitZone, int16_t(f.Bottom), 1, int16_t(f.Bottom), int16_t(DoneButton.size()),
            "Press ESC when Done", "Press ESC when Done");
    ZoneAdd(f.Zones, FormRestoreZone, int16_t(f.Bottom), int16_t(restoreStart), int16_t(f.Bottom),
            int16_t(restoreStart + RestoreButton.size() - 1), "Press ^U to Restore Value",
            "Press ^U to Restore Value");
  }
}

// Loop step 5: the value again in the normal colour.
void RewriteValue(Form& f, int i) {
  FormField& fld = f.Fields[i - 1];
  GotoRowCol(RowOf(f, i), ValueColumn);
  ClearToEol();
  PutChar(' ');
  if (fld.Kind != FieldSubForm && fld.Kind != FieldAction) WriteValue(fld);
}

void DrawArrows(int row, int column) {
  GotoRowCol(row, column);
  PushColour(BarClass);
  PutChar(0x18);
  PutChar(0xB3);
  PutChar(0x19);
  PopColour();
}

// The console's last mouse event without disturbing a pending click: used
// to tell a right click that ended the line editor (Esc) from the Esc key.
struct ClickProbe {
  MouseEvent Before{};
  bool Known = false;
  void Start() {
    Known = !MousePoll();
    if (Known) TakeMouseEvent(Before);
  }
  // Whether the editor ended on a click. A right click it took (which it
  // turns into Esc) is kept as the last widget mouse event, so the menu bar
  // around a page can act on it.
  bool Finish(EditCommand cmd) {
    if (cmd == EditCommand::MouseClick) return true;
    if (cmd != EditCommand::Esc) return false;
    MouseEvent after{};
    TakeMouseEvent(after);
    bool changed = !Known || std::memcmp(&after, &Before, sizeof after) != 0;
    if (!changed || after.Button != 2) return false;
    LastMouseEvent() = after;
    return true;
  }
};

EditCommand EditText(Form& f, FormField& fld, int row) {
  int maxLen = std::min<int>(fld.MaxLength, 78);
  int column = ValueColumn;
  bool moved = maxLen + ValueColumn > 79;
  if (moved) {
    column = 79 - maxLen;
    GotoRowCol(row, column);
    ClearToEol();
  }
  GotoRowCol(row, column);
  EditCommand cmd = EditCommand::Esc;
  ClickProbe probe;
  probe.Start();
  InputField(fld.Text, maxLen, fld.UpperCase, true, cmd, fld.Kind == FieldText);
  f.FromClick = probe.Finish(cmd);
  if (fld.Text.size() > FormTextMax) fld.Text.resize(FormTextMax);
  if (moved) {
    GotoRowCol(row, 5);
    PutPadded(Label(fld), 32, '.');
    ClearToEol();
  }
  if (cmd == EditCommand::MouseClick) FetchEditorClick();
  return cmd;
}

// Text of a number as the field shows it in its box: right-aligned.
std::string NumberText(int32_t value, bool hex, int width) {
  std::string digits = hex ? HexText(uint16_t(value)) : std::to_string(value);
  if (int(digits.size()) < width) digits.insert(0, size_t(width) - digits.size(), ' ');
  return digits;
}

// The typed text as a number: blanks around it are allowed, anything else
// that is not part of one number (a letter, a second sign, nothing at all)
// makes it no number, so that a slip of the finger is refused, never read as 0.
bool ReadNumber(const std::string& text, bool hex, int32_t& value) {
  std::string t = text;
  Trim(t);
  if (t.empty()) return false;
  if (hex) {
    if (t.size() > 4 || t.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    value = int32_t(uint16_t(HexValue(t)));
    return true;
  }
  const bool negative = t[0] == '-';
  const size_t first = negative ? 1 : 0;
  if (first == t.size() || t.find_first_not_of("0123456789", first) != std::string::npos) return false;
  long long v = 0;
  for (size_t i = first; i < t.size(); ++i) {
    v = v * 10 + (t[i] - '0');
    if (v > 0x7FFFFFFFLL + 1) return false;
  }
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  value = int32_t(v);
  return true;
}

// The number editor of a form field: a bar of `width` columns at the cursor,
// the current value shown. Empty input keeps the value; input outside the range
// is erased and read again. A value the operator did not touch is kept as it
// is, even outside the range: passing through a form never forces a change.
int32_t EditNumberValue(FormField& fld, int width, EditCommand& cmd, bool& fromClick) {
  bool hex = fld.Kind == FieldHexWord;
  int row = CursorRow();
  int column = CursorColumn();
  for (;;) {
    GotoRowCol(row, column);
    std::string start = NumberText(fld.Value, hex, width);
    std::string text = start;
    cmd = EditCommand::Esc;
    ClickProbe probe;
    probe.Start();
    InputField(text, width, true, true, cmd, true);
    fromClick = probe.Finish(cmd);
    if (text.empty() || text == start) return fld.Value;
    int32_t v = 0;
    if (ReadNumber(text, hex, v) && v >= fld.Min && v <= fld.Max) return v;
    Beep();
    // Erase what was typed; the field is drawn again in the same place.
    GotoRowCol(row, column + 1 + int(text.size()));
    for (size_t i = 0; i < text.size(); ++i) {
      PutChar(8);
      PutChar(' ');
      PutChar(8);
    }
  }
}

EditCommand EditNumber(Form& f, FormField& fld, int row) {
  // The bar takes the box and a blank on each side; the arrows and the range
  // follow it (at 44 and 48 for a six-column box).
  const int width = NumberBoxWidth(fld);
  if (MouseAvailable()) {
    DrawArrows(row, 38 + width);
    ZoneAdd(f.Zones, ArrowUpZone, int16_t(row), 36, int16_t(row), int16_t(39 + width), "", "");
    ZoneAdd(f.Zones, ArrowDownZone, int16_t(row), int16_t(40 + width), int16_t(row), int16_t(41 + width), "", "");
  }
  if (!(fld.Min <= 0 && fld.Max >= 32767)) {
    GotoRowCol(row, 42 + width);
    bool hex = fld.Kind == FieldHexWord;
    std::string range = "(";
    range += hex ? HexText(uint16_t(fld.Min)) : std::to_string(fld.Min);
    range += "-";
    range += hex ? HexText(uint16_t(fld.Max)) : std::to_string(fld.Max);
    range += ")";
    PutString(range);
  }
  EditCommand cmd = EditCommand::Esc;
  for (;;) {
    GotoRowCol(row, ValueColumn);
    PushColour(BarClass);
    fld.Value = EditNumberValue(fld, width, cmd, f.FromClick);
    PopColour();
    if (cmd != EditCommand::MouseClick) break;
    MouseEvent ev = FetchEditorClick();
    int16_t code = ZoneHit(ev.Row, ev.Column, f.Zones);
    if (code == ArrowUpZone) {
      if (fld.Value < fld.Max) fld.Value += 1;
    } else if (code == ArrowDownZone) {
      if (fld.Value > fld.Min) fld.Value -= 1;
    } else if (ev.Row != row) {
      break;
    }
  }
  ZoneRemove(f.Zones, ArrowUpZone);
  ZoneRemove(f.Zones, ArrowDownZone);
  return cmd;
}

// "mm/dd/yyyy" and one column more: a text too long for a date is seen in
// the box and refused, rather than cut to something that reads as a date.
constexpr int DateBoxLength = 11;
constexpr size_t LongestDateText = 10;

int NumberGroups(std::string_view text) {
  int groups = 0;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] >= '0' && text[i] <= '9' && (i == 0 || text[i - 1] < '0' || text[i - 1] > '9')) ++groups;
  return groups;
}

EditCommand EditDate(Form& f, FormField& fld, int row) {
  // The box holds "mm/dd/yyyy": a four-digit year is typed whole, never cut
  // to "mm/dd/yy" and read as another year.
  if (MouseAvailable()) {
    DrawArrows(row, DateBoxLength + 38);
    ZoneAdd(f.Zones, ArrowUpZone, int16_t(row), 36, int16_t(row), DateBoxLength + 39, "", "");
    ZoneAdd(f.Zones, ArrowDownZone, int16_t(row), DateBoxLength + 40, int16_t(row), DateBoxLength + 41, "", "");
  }
  EditCommand cmd = EditCommand::Esc;
  for (;;) {
    GotoRowCol(row, ValueColumn);
    std::string start = DateText(fld.Date);
    std::string text = start;
    cmd = EditCommand::Esc;
    ClickProbe probe;
    probe.Start();
    InputField(text, DateBoxLength, true, true, cmd, true);
    f.FromClick = probe.Finish(cmd);
    TrimRight(start);
    // A date whose text the operator left alone keeps its three bytes: the
    // text may not read back as the same date (years past 1999, a month of
    // 0 shown as 1), and passing through must never change or refuse it.
    if (text != start) {
      Date3 d{};
      bool invalid = false;
      ParseDate(text, d, invalid);
      // A fourth number or a longer text would be dropped by the parse:
      // refused instead.
      if (invalid || NumberGroups(text) > 3 || text.size() > LongestDateText) {
        Beep();
        GotoRowCol(row, DateBoxLength + 42);
        ScreenWriteString("Bad Date Format");
        continue;
      }
      fld.Date = d;
    }
    if (cmd != EditCommand::MouseClick) break;
    MouseEvent ev = FetchEditorClick();
    int16_t code = ZoneHit(ev.Row, ev.Column, f.Zones);
    if (code == ArrowUpZone) {
      int n = DayNumber(fld.Date);
      if (n < LastDayNumber) DateOfDay(int16_t(n + 1), fld.Date);
    } else if (code == ArrowDownZone) {
      int old = DayNumber(fld.Date);
      int n = std::max(old - 1, 1);
      DateOfDay(int16_t(n), fld.Date);
      if (DayNumber(fld.Date) == old) DateOfDay(int16_t(std::max(n - 1, 1)), fld.Date);
    } else {
      break;
    }
  }
  ZoneRemove(f.Zones, ArrowUpZone);
  ZoneRemove(f.Zones, ArrowDownZone);
  return cmd;
}

void DrawChoiceBar(const FormField& fld, const ChoiceTable& t, int row) {
  GotoRowCol(row, ValueColumn);
  PushColour(BarClass);
  PutChar(' ');
  PutString(t.Alternatives[fld.Index]);
  while (CursorColumn() <= 37 + t.Width) PutChar(' ');
  PopColour();
  GotoRowCol(row, ValueColumn + 1);
}

// One key or click of a line that waits on its own (choice, nested form,
// action). The zones of the bottom row act as their keys.
struct LineEvent {
  EditCommand Command;
  uint8_t Char;
  bool OwnRow;     // a left click on the field's own row
  bool Ignore;     // a click outside every zone
};

LineEvent WaitLineEvent(Form& f, int row) {
  WidgetEvent ev = WaitWidgetEvent();
  f.FromClick = !ev.IsKey;
  LineEvent le{ev.Command, ev.Char, false, false};
  if (ev.IsKey) return le;
  le.Char = 0;
  if (ev.Mouse.Button == 2) {
    le.Command = EditCommand::Esc;
    return le;
  }
  int16_t code = ZoneHit(ev.Mouse.Row, ev.Mouse.Column, f.Zones);
  if (code == ArrowUpZone) {
    le.Command = EditCommand::Char;
    le.Char = ' ';
  } else if (code == ArrowDownZone) {
    le.Command = EditCommand::Backspace;
  } else if (ev.Mouse.Row == row) {
    le.OwnRow = true;
  } else if (code == 0) {
    le.Ignore = true;
  } else if (code == FormF4Zone) {
    le.Command = EditCommand::F4;
  } else if (code == FormF3Zone) {
    le.Command = EditCommand::F3;
  } else if (code == FormF1Zone) {
    le.Command = EditCommand::F1;
  } else if (code == FormRestoreZone) {
    le.Command = EditCommand::Restore;
  } else if (code == ExitZone) {
    le.Command = EditCommand::Esc;
  } else {
    le.Command = EditCommand::MouseClick;
  }
  return le;
}

bool IsLetterOrDigit(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

EditCommand EditChoice(Form& f, FormField& fld, int row) {
  ChoiceTable t = BuildChoiceTable(Alternatives(fld));
  if (fld.Index > t.Last()) fld.Index = 0;
  if (MouseAvailable()) {
    DrawArrows(row, 38 + t.Width);
    ZoneAdd(f.Zones, ArrowUpZone, int16_t(row), 36, int16_t(row), int16_t(39 + t.Width), "", "");
    ZoneAdd(f.Zones, ArrowDownZone, int16_t(row), int16_t(40 + t.Width), int16_t(row), int16_t(41 + t.Width), "",
            "");
  }
  int count = t.Last() + 1;
  EditCommand cmd;
  for (;;) {
    DrawChoiceBar(fld, t, row);
    LineEvent le = WaitLineEvent(f, row);
    if (le.OwnRow || le.Ignore) continue;
    cmd = le.Command;
    if (cmd == EditCommand::Backspace) {
      fld.Index = uint8_t(fld.Index == 0 ? count - 1 : fld.Index - 1);
      continue;
    }
    if (cmd != EditCommand::Char) break;
    uint8_t c = le.Char;
    int next = (fld.Index + 1) % count;
    if (IsLetterOrDigit(c)) {
      c = UpperKey(c);
      // The next alternative after the current one that starts with the key,
      // the current one last.
      for (int step = 1; step <= count; ++step) {
        int k = (fld.Index + step) % count;
        const std::string& alt = t.Alternatives[k];
        if (!alt.empty() && uint8_t(alt[0]) == c) {
          next = k;
          break;
        }
      }
    }
    fld.Index = uint8_t(next);
  }
  ZoneRemove(f.Zones, ArrowUpZone);
  ZoneRemove(f.Zones, ArrowDownZone);
  return cmd;
}

void WriteLineLabel(const FormField& fld, int row, bool highlighted) {
  GotoRowCol(row, 4);
  if (highlighted) PushColour(BarClass);
  PutChar(' ');
  PutString(Label(fld));
  PutString(highlighted ? " [...] " : " [...]");
  if (highlighted) {
    PopColour();
  } else {
    ClearToEol();
  }
}

void ClearFormRows(const Form& f) {
  for (int r = f.Top; r < f.Bottom; ++r) {
    GotoRowCol(r, 1);
    ClearToEol();
  }
}

EditCommand EditLineField(Form& f, FormField& fld, int row) {
  WriteLineLabel(fld, row, true);
  for (;;) {
    LineEvent le = WaitLineEvent(f, row);
    if (le.Ignore) continue;
    EditCommand cmd = le.OwnRow ? EditCommand::Enter : le.Command;
    if (cmd != EditCommand::Enter) {
      WriteLineLabel(fld, row, false);
      return cmd;
    }
    ClearFormRows(f);
    EditCommand result = EditCommand::Char;
    if (fld.Kind == FieldSubForm) {
      if (fld.SubForm != nullptr) {
        GotoRowCol(f.Top, 1);
        FormEdit(fld.SubForm);
        EditCommand inner = FormExitCommand();
        if (inner == EditCommand::F1 || inner == EditCommand::F3 || inner == EditCommand::F4 ||
            inner == EditCommand::F5 || inner == EditCommand::F6) {
          result = inner;
        }
      }
    } else if (fld.Run != nullptr) {
      fld.Run(fld.RunContext);
    }
    ClearFormRows(f);
    GotoRowCol(f.Top, 1);
    DrawForm(f, false);
    return result;
  }
}

EditCommand EditField(Form& f, int i) {
  FormField& fld = f.Fields[i - 1];
  int row = RowOf(f, i);
  switch (fld.Kind) {
    case FieldText:
    case FieldHidden: return EditText(f, fld, row);
    case FieldInteger:
    case FieldWord:
    case FieldByte:
    case FieldLongInt:
    case FieldHexWord: return EditNumber(f, fld, row);
    case FieldChoice: return EditChoice(f, fld, row);
    case FieldDate: return EditDate(f, fld, row);
    case FieldSubForm:
    case FieldAction: return EditLineField(f, fld, row);
    default: return EditCommand::Down;
  }
}

void Finish(Form& f, EditCommand exit) {
  f.Done = true;
  g_form.exitCommand = exit;
}

void Dispatch(Form& f, EditCommand cmd) {
  switch (cmd) {
    case EditCommand::Char:
      return;
    case EditCommand::Esc:
    case EditCommand::F1:
    case EditCommand::F3:
    case EditCommand::F4:
    case EditCommand::F5:
    case EditCommand::F6:
      Finish(f, cmd);
      return;
    case EditCommand::Up:
      f.Current -= 1;
      break;
    case EditCommand::Enter:
      if (f.Current == f.Count) {
        Finish(f, EditCommand::Esc);
        return;
      }
      f.Current += 1;
      break;
    case EditCommand::PgDn:
      f.Current = std::min(f.Current + 4, f.Count);
      break;
    case EditCommand::PgUp:
      f.Current = std::max(f.Current - 4, 1);
      break;
    case EditCommand::Restore:
      f.Fields[f.Current - 1] = f.RestoreSource[f.Current - 1];
      return;
    case EditCommand::MouseClick: {
      const MouseEvent& ev = LastMouseEvent();
      int16_t code = ZoneHit(ev.Row, ev.Column, f.Zones);
      switch (code) {
        case ExitZone: Finish(f, EditCommand::Esc); return;
        case FormRestoreZone: f.Fields[f.Current - 1] = f.RestoreSource[f.Current - 1]; return;
        case 97: Finish(f, EditCommand::F1); return;
        case 96: Finish(f, EditCommand::F3); return;
        case 95: Finish(f, EditCommand::F4); return;
        default: f.Current = code; break;
      }
      break;
    }
    default:  // Down, and every other command that ends a field
      f.Current += 1;
      break;
  }
  if (f.Current < 1) f.Current = f.Count;
  if (f.Current > f.Count) f.Current = 1;
}

int CountFields(const FormField* fields) {
  int n = 0;
  while (n < FormSlots && fields[n].Kind != FieldEnd) ++n;
  return n;
}

}  // namespace

EditCommand FormExitCommand() { return g_form.exitCommand; }

void FormShow(FormField* fields) {
  Form f;
  f.Fields = fields;
  f.Count = CountFields(fields);
  f.Top = CursorRow();
  DrawFields(f, false);
  GotoRowCol(f.Below, 1);
}

int ChoiceCount(std::string_view alternatives) { return BuildChoiceTable(alternatives).Last() + 1; }

std::string ChoiceText(std::string_view alternatives, int index) {
  ChoiceTable t = BuildChoiceTable(alternatives);
  if (index < 0 || index > t.Last()) return "";
  return t.Alternatives[index];
}

FieldBinding Bind(int8_t& v) { FieldBinding b; b.Kind = FieldBinding::Int8; b.Target = &v; return b; }
FieldBinding Bind(uint8_t& v) { FieldBinding b; b.Kind = FieldBinding::UInt8; b.Target = &v; return b; }
FieldBinding Bind(int16_t& v) { FieldBinding b; b.Kind = FieldBinding::Int16; b.Target = &v; return b; }
FieldBinding Bind(uint16_t& v) { FieldBinding b; b.Kind = FieldBinding::UInt16; b.Target = &v; return b; }
FieldBinding Bind(int32_t& v) { FieldBinding b; b.Kind = FieldBinding::Int32; b.Target = &v; return b; }
FieldBinding Bind(Date3& d) { FieldBinding b; b.Kind = FieldBinding::Date; b.Target = &d; return b; }

FieldBinding BindText(uint8_t* pstring, uint16_t capacity) {
  FieldBinding b;
  b.Kind = FieldBinding::Text;
  b.Target = pstring;
  b.Capacity = capacity;
  return b;
}

FieldBinding BindNumber(int32_t (*get)(void*), void (*set)(void*, int32_t), void* context) {
  FieldBinding b;
  b.Kind = FieldBinding::Number;
  b.Get = get;
  b.Set = set;
  b.Context = context;
  return b;
}

FieldBinding BindSubForm(FormField* nested) {
  FieldBinding b;
  b.Kind = FieldBinding::SubForm;
  b.Target = nested;
  return b;
}

FieldBinding BindAction(void (*run)(void*), void* context) {
  FieldBinding b;
  b.Kind = FieldBinding::Action;
  b.Run = run;
  b.Context = context;
  return b;
}

void FormInit(FormField* fields, const FieldDescriptor* descriptors, int count) {
  count = std::clamp(count, 0, FormMaxFields);
  for (int i = 0; i < count; ++i) {
    const FieldDescriptor& d = descriptors[i];
    FormField f;
    f.Label = d.Label ? d.Label : "";
    f.Kind = d.Kind;
    if (IsNumber(d.Kind)) {
      f.Min = d.A;
      f.Max = d.B;
    } else if (IsText(d.Kind)) {
      f.MaxLength = uint16_t(std::min(d.A & 0xFFFF, FormTextMax));
      f.UpperCase = ((d.A >> 16) & 0xFF) == 1;
    } else if (d.Kind == FieldChoice) {
      f.Alternatives = d.Alternatives ? d.Alternatives : "";
    }
    fields[i] = f;
  }
  fields[count] = FormField{};
  fields[count].Kind = FieldEnd;
}

namespace {

bool ReadRaw(const FieldBinding& b, int32_t& raw) {
  switch (b.Kind) {
    case FieldBinding::Int8: raw = *static_cast<int8_t*>(b.Target); return true;
    case FieldBinding::UInt8: raw = *static_cast<uint8_t*>(b.Target); return true;
    case FieldBinding::Int16: raw = *static_cast<int16_t*>(b.Target); return true;
    case FieldBinding::UInt16: raw = *static_cast<uint16_t*>(b.Target); return true;
    case FieldBinding::Int32: raw = *static_cast<int32_t*>(b.Target); return true;
    case FieldBinding::Number:
      if (b.Get == nullptr) return false;
      raw = b.Get(b.Context);
      return true;
    default: return false;
  }
}

void WriteRaw(const FieldBinding& b, int32_t v) {
  switch (b.Kind) {
    case FieldBinding::Int8: *static_cast<int8_t*>(b.Target) = int8_t(v); break;
    case FieldBinding::UInt8: *static_cast<uint8_t*>(b.Target) = uint8_t(v); break;
    case FieldBinding::Int16: *static_cast<int16_t*>(b.Target) = int16_t(v); break;
    case FieldBinding::UInt16: *static_cast<uint16_t*>(b.Target) = uint16_t(v); break;
    case FieldBinding::Int32: *static_cast<int32_t*>(b.Target) = v; break;
    case FieldBinding::Number:
      if (b.Set != nullptr) b.Set(b.Context, v);
      break;
    default: break;
  }
}

}  // namespace

void FormLoad(FormField* fields, const FieldBinding* bindings, int count) {
  count = std::clamp(count, 0, FormMaxFields);
  for (int i = 0; i < count; ++i) {
    FormField& f = fields[i];
    const FieldBinding& b = bindings[i];
    if (IsNumber(f.Kind)) {
      int32_t raw = 0;
      if (ReadRaw(b, raw)) f.Value = Widen(f.Kind, raw);
    } else if (f.Kind == FieldChoice) {
      int32_t raw = 0;
      if (ReadRaw(b, raw)) f.Index = uint8_t(raw);
    } else if (f.Kind == FieldDate) {
      if (b.Kind == FieldBinding::Date) std::memcpy(&f.Date, b.Target, sizeof(Date3));
    } else if (IsText(f.Kind)) {
      if (b.Kind == FieldBinding::Text) {
        const uint8_t* p = static_cast<const uint8_t*>(b.Target);
        size_t len = std::min<size_t>(p[0], b.Capacity);
        len = std::min<size_t>(len, FormTextMax);
        f.Text.assign(reinterpret_cast<const char*>(p + 1), len);
      }
    } else if (f.Kind == FieldSubForm) {
      if (b.Kind == FieldBinding::SubForm) f.SubForm = static_cast<FormField*>(b.Target);
    } else if (f.Kind == FieldAction) {
      if (b.Kind == FieldBinding::Action) {
        f.Run = b.Run;
        f.RunContext = b.Context;
      }
    }
  }
}

void FormStore(FormField* fields, const FieldBinding* bindings, int count) {
  count = std::clamp(count, 0, FormMaxFields);
  for (int i = 0; i < count; ++i) {
    const FormField& f = fields[i];
    const FieldBinding& b = bindings[i];
    if (IsNumber(f.Kind)) {
      WriteRaw(b, f.Value);
    } else if (f.Kind == FieldChoice) {
      WriteRaw(b, f.Index);
    } else if (f.Kind == FieldDate) {
      if (b.Kind == FieldBinding::Date) std::memcpy(b.Target, &f.Date, sizeof(Date3));
    } else if (IsText(f.Kind)) {
      if (b.Kind == FieldBinding::Text) {
        // Only the length and the characters: bytes past the length are the
        // record's own and stay as they are.
        uint8_t* p = static_cast<uint8_t*>(b.Target);
        size_t len = std::min<size_t>(f.Text.size(), b.Capacity);
        if (len > 0) std::memcpy(p + 1, f.Text.data(), len);
        p[0] = uint8_t(len);
      }
    }
  }
}

void FormEdit(FormField* fields) {
  Form f;
  f.Fields = fields;
  f.CallerZones = ActiveZones();
  if (f.CallerZones != nullptr) f.Zones = *f.CallerZones;
  SetActiveZones(&f.Zones);
  f.Count = CountFields(fields);
  f.Top = CursorRow();
  f.RestoreSource.assign(fields, fields + f.Count);
  f.Current = 1;
  g_form.exitCommand = EditCommand::Esc;

  DrawForm(f, true);
  if (LastOutputStopped() || f.Count == 0) f.Done = true;
  while (!f.Done) {
    int i = f.Current;
    EditCommand cmd = EditField(f, i);
    RewriteValue(f, i);
    Dispatch(f, cmd);
  }
  if (!f.FromClick) LastMouseEvent().Row = 1;
  SetActiveZones(f.CallerZones);
  GotoRowCol(f.Bottom, 1);
  ClearToEol();
  GotoRowCol(f.Below, 1);
}
