/*
 * Implements the value side of the edit dialogs: row lookups on a box, the user-edit entry points
 * that refuse an edit or apply it and then call the subclass's Changed hook, the form's own fills
 * that skip that hook, the scan for unreadable number boxes, and the number parsers it uses. Set
 * picks between SetText and Select by the box's kind.
 */
#include "model/form.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace velmora {
namespace {

// Only spaces and tabs count as blanks; a newline stays in the text, and the parsers below then
// refuse it.
constexpr std::string_view kBlanks = " \t";

std::string_view TrimBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

// --- FormBox -------------------------------------------------------------------

const ComboEntry* FormBox::selected_row() const {
  // Covers -1 (no selection) and any index past the end of the rows.
  if (selected < 0 || selected >= static_cast<int>(rows.size())) return nullptr;
  return &rows[static_cast<std::size_t>(selected)];
}

std::optional<int32_t> FormBox::value() const {
  const ComboEntry* row = selected_row();
  if (row == nullptr) return std::nullopt;
  return row->value;
}

int FormBox::FindRow(std::string_view label_text) const {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].label == label_text) return static_cast<int>(i);
  }
  return -1;
}

int FormBox::FindValue(int32_t wanted) const {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].value == wanted) return static_cast<int>(i);
  }
  return -1;
}

void ShowFormCheck(const FormCheck& check, Prompter& prompter) {
  for (const auto& notice : check.notices) prompter.ShowMessage(notice);
  if (check.problem) prompter.ShowMessage(check.problem->message);
}

// --- Form ------------------------------------------------------------------------

int Form::FindBox(std::string_view label) const {
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    if (boxes_[i].label == label) return static_cast<int>(i);
  }
  return kNoBox;
}

SetResult Form::SetText(int index, std::string_view text) {
  if (index < 0 || index >= box_count()) return SetResult::kNoSuchBox;
  FormBox& b = mutable_box(index);
  if (b.is_choice()) return SetResult::kNotText;
  // An unchanged text is accepted before the enabled check, so a disabled box still takes the
  // value it holds, and Changed is not called.
  if (b.text == text) return SetResult::kOk;
  if (!b.enabled) return SetResult::kDisabled;
  // Counted in code points, not bytes, so a 17-character name box takes 17 two-byte letters.
  if (b.max_length > 0 && TextLength(text) > static_cast<std::size_t>(b.max_length)) {
    return SetResult::kTooLong;
  }
  b.text = std::string(text);
  Changed(index);
  return SetResult::kOk;
}

SetResult Form::Select(int index, int row) {
  if (index < 0 || index >= box_count()) return SetResult::kNoSuchBox;
  FormBox& b = mutable_box(index);
  if (!b.is_choice()) return SetResult::kNotChoice;
  // The row is checked before the equality test, so an out-of-range row is refused even on a
  // disabled box.
  if (row < 0 || row >= static_cast<int>(b.rows.size())) return SetResult::kNoSuchRow;
  if (b.selected == row) return SetResult::kOk;
  if (!b.enabled) return SetResult::kDisabled;
  b.selected = row;
  Changed(index);
  return SetResult::kOk;
}

SetResult Form::Set(std::string_view box_label, std::string_view value) {
  const int index = FindBox(box_label);
  if (index == kNoBox) return SetResult::kNoSuchBox;
  const FormBox& b = box(index);
  if (!b.is_choice()) return SetText(index, value);
  // A label the list lacks gives FindRow's -1, which Select turns into kNoSuchRow.
  return Select(index, b.FindRow(value));
}

void Form::SelectValue(int index, int32_t value) {
  FormBox& b = mutable_box(index);
  // No enabled check and no Changed call, as these are the form's own fills; a value no row has
  // leaves the selection at -1.
  b.selected = b.FindValue(value);
}

void Form::SelectLabel(int index, std::string_view label) {
  FormBox& b = mutable_box(index);
  b.selected = b.FindRow(label);
}

void Form::SetRows(int index, std::span<const ComboEntry> rows) {
  FormBox& b = mutable_box(index);
  // The span only views the rows, so they must outlive the box; the old index could name another
  // row in the new list, hence the reset.
  b.rows = rows;
  b.selected = -1;
}

std::optional<FormProblem> Form::FirstUnreadableNumber() const {
  // Boxes are scanned in index order and the first unreadable one wins; text and choice boxes are
  // skipped.
  for (int i = 0; i < box_count(); ++i) {
    const FormBox& b = box(i);
    switch (b.kind) {
      case BoxKind::kInteger:
        if (!ParseWholeNumber(b.text)) return FormProblem{i, std::string(kEnterIntegerMessage)};
        break;
      case BoxKind::kUnsigned:
        if (!ParseUnsignedNumber(b.text)) {
          return FormProblem{i, std::string(kEnterPositiveIntegerMessage)};
        }
        break;
      case BoxKind::kDecimal:
        if (!ParseDecimalNumber(b.text)) return FormProblem{i, std::string(kEnterNumberMessage)};
        break;
      default:
        break;
    }
  }
  return std::nullopt;
}

// --- Numbers -----------------------------------------------------------------------

std::optional<int32_t> ParseWholeNumber(std::string_view text) {
  text = TrimBlanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (!AllDigits(text)) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    value = value * 10 + (c - '0');
    // The bound is one above INT32_MAX so that "-2147483648" reads: its digits give 2147483648,
    // which passes here and fits once negated, while "2147483648" passes here and fails the range
    // check below.
    if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<int32_t>(value);
}

std::optional<uint32_t> ParseUnsignedNumber(std::string_view text) {
  text = TrimBlanks(text);
  if (!AllDigits(text)) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Checked after each digit, so "4294967296" fails at its last digit and longer runs never
    // overflow.
    if (value > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

std::optional<double> ParseDecimalNumber(std::string_view text) {
  text = TrimBlanks(text);
  bool negative = false;
  // The sign is taken off by hand; a second sign, as in "--5", then fails the first-character test
  // below.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Only digits, one point and an exponent: no "inf", "nan" or hexadecimal.
  if (text.empty() || !((text.front() >= '0' && text.front() <= '9') || text.front() == '.')) {
    return std::nullopt;
  }
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
  // Characters after the number, or an exponent too large for a double such as "1e400", refuse the
  // text.
  if (error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
  return negative ? -value : value;
}

std::size_t TextLength(std::string_view text) {
  std::size_t n = 0;
  // UTF-8 continuation bytes (10xxxxxx) are skipped, so each code point counts once; a two-byte
  // letter counts 1.
  for (unsigned char c : text) n += (c & 0xC0u) != 0x80u;
  return n;
}

}  // namespace velmora
