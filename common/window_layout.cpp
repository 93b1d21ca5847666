/*
 * Keeps the window layout in the settings store as four text values and reads them back, turning
 * integer lists into comma-separated text and back again. Load reads each key, treats a missing
 * key as empty text and parses the sizes. Text that does not parse leaves that member empty. Save
 * tries all four writes even after one is refused.
 */
#include "common/window_layout.h"

#include <charconv>

namespace velmora {

std::string FormatSizes(std::span<const int> sizes) {
  std::string text;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    if (i > 0) text += ',';
    text += std::to_string(sizes[i]);
  }
  return text;
}

// For "200,800" with count 2 and least 1 the loop takes 200, then 800, finds no further comma and
// returns {200, 800}. "200,", " 200", "200x", "0,800" and empty text each return nothing.
std::optional<std::vector<int>> ParseSizes(std::string_view text, std::size_t count, int least) {
  std::vector<int> sizes;
  while (!text.empty()) {
    const auto comma = text.find(',');
    const std::string_view part = text.substr(0, comma);
    int value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (error != std::errc() || end != part.data() + part.size() || part.empty()) {
      return std::nullopt;
    }
    if (value < least || value > kLargestSize) return std::nullopt;
    sizes.push_back(value);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
    if (text.empty()) return std::nullopt;  // a trailing comma
  }
  if (sizes.empty() || (count != 0 && sizes.size() != count)) return std::nullopt;
  return sizes;
}

void WindowLayout::Load(const SettingsStore& store) {
  const auto read = [&store](std::string_view key) {
    return store.ReadString(std::string(key)).value_or(std::string());
  };
  geometry = read(kWindowGeometryKey);
  // A splitter keeps both panes visible: neither is taken at 0.
  main_splitter = ParseSizes(read(kMainSplitterKey), 2, 1).value_or(std::vector<int>{});
  pane_splitter = ParseSizes(read(kPaneSplitterKey), 2, 1).value_or(std::vector<int>{});
  column_widths =
      ParseSizes(read(kColumnWidthsKey), 0, kSmallestColumnWidth).value_or(std::vector<int>{});
}

bool WindowLayout::Save(SettingsStore& store) const {
  bool stored = store.WriteString(std::string(kWindowGeometryKey), geometry);
  // The write comes before && so that a refused earlier value does not skip the later writes.
  stored = store.WriteString(std::string(kMainSplitterKey), FormatSizes(main_splitter)) && stored;
  stored = store.WriteString(std::string(kPaneSplitterKey), FormatSizes(pane_splitter)) && stored;
  stored = store.WriteString(std::string(kColumnWidthsKey), FormatSizes(column_widths)) && stored;
  return stored;
}

std::optional<std::vector<int>> WindowLayout::ColumnWidthsFor(std::size_t column_count) const {
  // A zero count never matches, so an empty widths list is never handed out.
  if (column_count == 0 || column_widths.size() != column_count) return std::nullopt;
  return column_widths;
}

}  // namespace velmora
