/*
 * Parses the text of the index dialogs into a value or the message to show, choosing unsigned or
 * signed reading by the dialog's title.
 */
#include "model/index_entry.h"

#include <limits>

#include "model/navigator.h"

namespace velmora {
namespace {

constexpr long long kMaxUnsigned = std::numeric_limits<uint32_t>::max();
constexpr long long kMinSigned = std::numeric_limits<int32_t>::min();
constexpr long long kMaxSigned = std::numeric_limits<int32_t>::max();

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

IndexEntry ParseIndexEntry(std::string_view dialog_title, std::string_view text) {
  // Only the Move dialog's title selects unsigned reading; any other title reads signed.
  const bool unsigned_only = dialog_title == kMoveItemTitle;
  const std::string_view message = unsigned_only ? kPositiveIntegerMessage : kIntegerMessage;
  std::string_view digits = Trim(text);
  bool negative = false;
  // An unsigned entry keeps its sign, so "-5" fails on the '-' in the digit loop.
  if (!unsigned_only && !digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return {std::nullopt, message};
  long long value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return {std::nullopt, message};
    value = value * 10 + (c - '0');
    // Both kinds are capped at UINT32_MAX; signed values are range-checked after, so "-2147483648"
    // passes and "2147483648" fails.
    if (value > kMaxUnsigned) return {std::nullopt, message};
  }
  if (negative) value = -value;
  if (!unsigned_only && (value < kMinSigned || value > kMaxSigned)) return {std::nullopt, message};
  return {value, {}};
}

}  // namespace velmora
