#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/settings_store.h"

namespace velmora {

// The editor window as the user left it, kept in the settings store between
// runs: the window's geometry (the toolkit's own encoding, as text), the
// sizes of the two splitters and the service list's column widths.
inline constexpr std::string_view kWindowGeometryKey = "Window Geometry";
inline constexpr std::string_view kMainSplitterKey = "Main Splitter";
inline constexpr std::string_view kPaneSplitterKey = "Service Pane Splitter";
inline constexpr std::string_view kColumnWidthsKey = "Column Widths";

// Widths and sizes outside these bounds in the store are not taken.
inline constexpr int kSmallestColumnWidth = 8;
inline constexpr int kLargestSize = 20000;

// "200,800".
std::string FormatSizes(std::span<const int> sizes);
// The numbers of a "200,800" text when there are `count` of them (any count
// for 0), each within [`least`, kLargestSize]; nothing for any other text.
std::optional<std::vector<int>> ParseSizes(std::string_view text, std::size_t count, int least);

struct WindowLayout {
  std::string geometry;            // empty: the window's own start size
  std::vector<int> main_splitter;  // navigator, service pane
  std::vector<int> pane_splitter;  // switch bar, service list
  std::vector<int> column_widths;  // one per list column, "Index" first

  // Takes what the store holds; a value that is missing or does not read
  // stays empty, so the window keeps its start layout for it.
  void Load(const SettingsStore& store);
  // False when the store refused a value.
  bool Save(SettingsStore& store) const;
  // The kept widths when they are for `column_count` columns (a template
  // with other columns starts from the columns' own widths).
  std::optional<std::vector<int>> ColumnWidthsFor(std::size_t column_count) const;
};

}  // namespace velmora
