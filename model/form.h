#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/prompter.h"

namespace velmora {

// The edit dialogs as plain values. A form holds its boxes (texts as the user
// types them, choice lists with their rows, enabled states), fills them from
// the database when it opens and on Reset, reacts to a change of a box as the
// dialog does, checks the boxes on OK and writes them back. A dialog only
// shows the boxes, hands the user's edits to the form and, on a failed check,
// shows the message and moves the focus; the command line sets boxes by label.

// A row of a built-in choice table: the label is shown, the value stored.
struct ComboEntry {
  int32_t value = 0;
  std::string_view label;
};

// Messages of the checks every dialog shares.
inline constexpr std::string_view kEnterIntegerMessage = "Please enter an integer.";
inline constexpr std::string_view kEnterPositiveIntegerMessage = "Please enter a positive integer.";
inline constexpr std::string_view kEnterNumberMessage = "Please enter a number.";
// Shown by the satellite and transponder checks for an item without a parent;
// it only informs, the checks go on.
inline constexpr std::string_view kNoParentMessage = "nItemFather = NULL";

// Names take at most this many characters.
inline constexpr int kNameBoxLength = 17;

enum class BoxKind {
  kText,      // any text (at most max_length characters when that is set)
  kInteger,   // a whole number; otherwise "Please enter an integer."
  kUnsigned,  // a whole number without sign; otherwise "Please enter a positive integer."
  kDecimal,   // a number, decimals allowed; otherwise "Please enter a number."
  kChoice,    // a drop-down list of rows
};

struct FormBox {
  std::string_view label;  // as the dialog names the box
  BoxKind kind = BoxKind::kText;
  int max_length = 0;  // characters a text box takes; 0: no limit
  bool enabled = true;
  std::string text;                  // text and number boxes
  std::span<const ComboEntry> rows;  // what a choice box offers (may be empty)
  int selected = -1;                 // row shown by a choice box; -1: none

  bool is_choice() const { return kind == BoxKind::kChoice; }
  // The selected row, or nullptr.
  const ComboEntry* selected_row() const;
  // The selected row's value, or nothing without a selection.
  std::optional<int32_t> value() const;
  // Index of the first row labelled `label` (exact), or -1.
  int FindRow(std::string_view label) const;
  // Index of the first row whose value is `value`, or -1.
  int FindValue(int32_t value) const;
};

// No box: the focus stays where it is.
inline constexpr int kNoBox = -1;

// The first rule a form's boxes fail: the message to show and the box that
// gets the focus with its whole text selected.
struct FormProblem {
  int box = kNoBox;
  std::string message;

  bool operator==(const FormProblem&) const = default;
};

struct FormCheck {
  // Informing messages, shown in order before the problem; they do not keep
  // the dialog open.
  std::vector<std::string> notices;
  // The first failing rule; the dialog stays open with all input kept.
  std::optional<FormProblem> problem;

  bool passed() const { return !problem.has_value(); }
};

// Shows the notices and then the problem's message, each in a message box.
void ShowFormCheck(const FormCheck& check, Prompter& prompter);

// What became of a user's edit handed to a form.
enum class SetResult {
  kOk,
  kNoSuchBox,
  kDisabled,   // a disabled box keeps its value (setting the same value is fine)
  kTooLong,    // more characters than the box takes
  kNotText,    // a text for a choice box
  kNotChoice,  // a row for a text or number box
  kNoSuchRow,  // a row the list does not offer
};

// The boxes of a dialog and the edits a user makes to them. Subclasses fill
// the boxes, react to changes and check and write them.
class Form {
 public:
  virtual ~Form() = default;

  std::span<const FormBox> boxes() const { return boxes_; }
  int box_count() const { return static_cast<int>(boxes_.size()); }
  // The box at `index`; indexes come from the subclass's Box enum.
  const FormBox& box(int index) const { return boxes_.at(static_cast<std::size_t>(index)); }
  // Index of the box named `label` (exact, case-sensitive), or kNoBox.
  int FindBox(std::string_view label) const;

  // A user's edit: puts `text` into a text or number box, or selects `row` of
  // a choice box. When that changes the box's value the form reacts as the
  // dialog does (e.g. another LNB type refills the frequency lists). A
  // disabled box only takes the value it has; a text longer than the box
  // takes is refused.
  SetResult SetText(int box, std::string_view text);
  SetResult Select(int box, int row);
  // By label: a text or number box takes `value` as its text, a choice box
  // the row labelled `value`.
  SetResult Set(std::string_view box_label, std::string_view value);

  // Fills the boxes again as the dialog did when it opened.
  virtual void Reset() = 0;
  // The checks of OK, in the dialog's order: the boxes are read first, then
  // the first failing rule is the problem.
  virtual FormCheck Check() const = 0;

 protected:
  Form() = default;
  Form(const Form&) = default;
  Form& operator=(const Form&) = default;

  // A box's value was changed by the user.
  virtual void Changed(int /*box*/) {}
  FormBox& mutable_box(int index) { return boxes_.at(static_cast<std::size_t>(index)); }
  // Puts `text` into a box without reacting (the form's own fills).
  void Put(int index, std::string text) { mutable_box(index).text = std::move(text); }
  // Selects the first row whose value is `value`, or none when no row has it.
  void SelectValue(int index, int32_t value);
  // Selects the row labelled `label` (it must exist).
  void SelectLabel(int index, std::string_view label);
  void Enable(int index, bool enabled) { mutable_box(index).enabled = enabled; }
  // Gives a choice box other rows, with no selection.
  void SetRows(int index, std::span<const ComboEntry> rows);
  // The first number box, in box order, whose text is not a number of its
  // kind, with its message; nothing when all read.
  std::optional<FormProblem> FirstUnreadableNumber() const;

  std::vector<FormBox> boxes_;
};

// The dialogs' number reading. A whole number: optional blanks, an optional
// sign, decimal digits, optional blanks, within 32-bit signed range. An
// unsigned one: the same without a sign, within 32-bit unsigned range. A
// decimal number: optional blanks, an optional sign, digits with an optional
// point and fraction and an optional exponent, optional blanks; finite.
std::optional<int32_t> ParseWholeNumber(std::string_view text);
std::optional<uint32_t> ParseUnsignedNumber(std::string_view text);
std::optional<double> ParseDecimalNumber(std::string_view text);

// Characters (code points) of UTF-8 text.
std::size_t TextLength(std::string_view text);

}  // namespace velmora
