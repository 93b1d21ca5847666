#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

inline constexpr std::string_view kPositiveIntegerMessage = "Please enter a positive integer.";
inline constexpr std::string_view kIntegerMessage = "Please enter an integer.";

// What the index dialogs accept when OK is pressed: the navigator's Move
// dialog (kMoveItemTitle) an unsigned whole number up to 4294967295, the
// list's move and switch dialogs a signed 32-bit whole number. Spaces around
// the digits are allowed. Either the value or the message to show (the
// dialog then stays open).
struct IndexEntry {
  std::optional<long long> value;
  std::string_view message;
};
IndexEntry ParseIndexEntry(std::string_view dialog_title, std::string_view text);

}  // namespace velmora
