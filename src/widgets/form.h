// The form editor. A form is a numbered list of labelled fields, one per
// screen row, each bound to a variable of the program. A form is declared as a
// static table of FieldDescriptors plus a binding table; FormInit and FormLoad
// copy them into a run-time field array, FormEdit lets the operator move
// between the fields and change them, FormStore copies the values back.
//
// Forms have no cancel: ESC ends a form and keeps every change. F2 or ^U sets
// the current field back to the value it had when the form was opened.
//
// A field the operator leaves untouched keeps its stored value exactly: a
// number outside the field's range, or a date that would read differently
// when typed, passes through a form unchanged.
//
// Binding: a number field binds to an aligned variable of its width, or to a
// pair of accessor functions. Never bind a packed record's multi-byte field
// directly: copy it to an aligned work variable, or bind accessors.
// Strings and dates have byte alignment and may be bound in place.
//
// Screen layout of a field row: columns 1-4 the field number ("NN. ", class
// 10), 5-36 the label padded with dots to 32 columns, value from column 37.
// A number's box is as wide as the longest number of its range (six columns
// at least, ten for a LongInt counter); while it is edited the arrows and the
// range follow it.
// Row 24 holds " Press ESC or Right Button when Done " (ExitZone) and
// "  Press F2 or ^U to Restore Old Value  " (FormRestoreZone).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/input.h"
#include "store/dates.h"
#include "store/text.h"

// Zones of the bottom row that a line waiting on its own (choice, nested
// form, action) acts on as their keys. A page that draws buttons for F1, F3
// or F4 registers them with these codes.
constexpr int16_t FormF4Zone = 95;
constexpr int16_t FormF3Zone = 96;
constexpr int16_t FormF1Zone = 97;
constexpr int16_t FormRestoreZone = 98;

enum FieldKind : uint8_t {
  FieldText = 0,
  FieldInteger = 1,   // signed 16-bit
  FieldWord = 2,      // unsigned 16-bit
  FieldByte = 3,      // unsigned 8-bit
  FieldLongInt = 4,   // signed 32-bit
  FieldHexWord = 5,   // unsigned 16-bit, shown and typed in hexadecimal
  FieldChoice = 6,    // byte: index of the alternative, from 0
  FieldHidden = 7,    // text that is never shown
  FieldDate = 8,      // Date3
  FieldSubForm = 9,   // a nested form
  FieldAction = 10,   // a procedure run on Enter
  FieldEnd = 11,      // marker after the last field
};

// One field of a form's static table.
//   FieldText, FieldHidden: A = maximum length | (1 << 16 when typed letters
//                           become upper case); B = 0
//   numbers:                A = minimum, B = maximum
//   FieldChoice:            Alternatives = "Yes/No" style text
struct FieldDescriptor {
  const char* Label;
  FieldKind Kind;
  int32_t A;
  int32_t B;
  const char* Alternatives;
};

constexpr FieldDescriptor TextField(const char* label, int maxLength, bool upperCase) {
  return {label, FieldText, maxLength | (upperCase ? 0x10000 : 0), 0, nullptr};
}
constexpr FieldDescriptor HiddenField(const char* label, int maxLength, bool upperCase) {
  return {label, FieldHidden, maxLength | (upperCase ? 0x10000 : 0), 0, nullptr};
}
constexpr FieldDescriptor NumberField(const char* label, FieldKind kind, int32_t min, int32_t max) {
  return {label, kind, min, max, nullptr};
}
constexpr FieldDescriptor ChoiceField(const char* label, const char* alternatives) {
  return {label, FieldChoice, 0, 0, alternatives};
}
constexpr FieldDescriptor DateField(const char* label) { return {label, FieldDate, 0, 0, nullptr}; }
constexpr FieldDescriptor SubFormField(const char* label) { return {label, FieldSubForm, 0, 0, nullptr}; }
constexpr FieldDescriptor ActionField(const char* label) { return {label, FieldAction, 0, 0, nullptr}; }

// A form holds at most 23 fields; the slot after the last holds FieldEnd.
constexpr int FormSlots = 24;
constexpr int FormMaxFields = 23;
constexpr int FormTextMax = 80;

struct FormField;

// Where a field's value lives. Build one with the Bind... functions below.
struct FieldBinding {
  enum Type : uint8_t { Unbound, Int8, UInt8, Int16, UInt16, Int32, Number, Date, Text, SubForm, Action };
  Type Kind = Unbound;
  void* Target = nullptr;      // the variable; for Text the PString's bytes
  uint16_t Capacity = 0;       // Text: the most characters the variable holds
  int32_t (*Get)(void* context) = nullptr;            // Number
  void (*Set)(void* context, int32_t value) = nullptr; // Number
  void (*Run)(void* context) = nullptr;               // Action
  void* Context = nullptr;     // Number, Action
};

FieldBinding Bind(int8_t& v);
FieldBinding Bind(uint8_t& v);
FieldBinding Bind(int16_t& v);
FieldBinding Bind(uint16_t& v);
FieldBinding Bind(int32_t& v);
FieldBinding Bind(Date3& d);
// A length-prefixed string of `capacity` characters (capacity + 1 bytes).
FieldBinding BindText(uint8_t* pstring, uint16_t capacity);
template <std::size_t N>
FieldBinding Bind(PString<N>& s) {
  return BindText(reinterpret_cast<uint8_t*>(&s), uint16_t(N));
}
// A number reached through accessors (for fields of packed records).
FieldBinding BindNumber(int32_t (*get)(void* context), void (*set)(void* context, int32_t value),
                        void* context);
// The field array of a nested form, prepared by the caller (FormInit, FormLoad).
FieldBinding BindSubForm(FormField* nested);
FieldBinding BindAction(void (*run)(void* context), void* context);

// The run-time record of one slot of the field array.
struct FormField {
  const char* Label = "";
  FieldKind Kind = FieldEnd;
  // numbers
  int32_t Min = 0;
  int32_t Max = 0;
  int32_t Value = 0;
  // text and hidden text
  uint16_t MaxLength = 0;
  bool UpperCase = false;
  std::string Text;  // at most 80 characters
  // choice
  const char* Alternatives = "";
  uint8_t Index = 0;
  // date
  Date3 Date = {};
  // nested form and action
  FormField* SubForm = nullptr;
  void (*Run)(void* context) = nullptr;
  void* RunContext = nullptr;
};

// Copies `count` descriptors into slots 1..count (fields[0..count-1]) and
// writes FieldEnd after them. A count above 23 is cut to 23; a text field's
// maximum length to 80 (the editor's box holds at most 78).
void FormInit(FormField* fields, const FieldDescriptor* descriptors, int count);
// Copies each bound variable into its field: numbers widened (FieldInteger
// with sign), the choice index, the date, text (at most 80 characters), and
// the nested form or action.
void FormLoad(FormField* fields, const FieldBinding* bindings, int count);
// Draws the form at the cursor row and edits it until ESC, Enter on the last
// field, a function key F1/F3-F6, or a click on the done zone.
void FormEdit(FormField* fields);
// Draws the field lines at the cursor row as FormEdit shows them, without its
// buttons and without editing; the cursor ends on the row below them. For a
// page that shows what was stored after its form has ended.
void FormShow(FormField* fields);
// Writes each field back to its variable: a number as the bound variable's
// width, the choice index, the date, the whole text (cut to the variable's
// capacity). Nested forms and actions store nothing.
void FormStore(FormField* fields, const FieldBinding* bindings, int count);

// The command that ended the most recent form: Esc, F1, F3, F4, F5 or F6.
EditCommand FormExitCommand();

// Choice text helpers: the alternatives of a "A/B/C" text (every one, however
// many; each cut to 25 characters) and the width of the longest.
int ChoiceCount(std::string_view alternatives);
std::string ChoiceText(std::string_view alternatives, int index);
