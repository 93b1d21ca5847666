#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/database.h"
#include "model/service_list.h"

namespace velmora {

// New arrangements of a service list for the commands that act on many rows
// at once. Each takes the list's entries (slots, in list order), the list
// position of every display row in row order (rows skip the services the
// type filter hides, so rows and positions differ) and which rows are
// selected, and gives the entries in their new order. Hidden entries keep
// their place among the entries that do not move.

// Up: every selected row with an unselected row right above it changes
// places with that row; selected rows at the top stay. Down: the same
// towards the bottom.
std::vector<int32_t> ArrangeRowsUp(std::span<const int32_t> entries,
                                   std::span<const int> row_positions,
                                   const std::vector<bool>& selected);
std::vector<int32_t> ArrangeRowsDown(std::span<const int32_t> entries,
                                     std::span<const int> row_positions,
                                     const std::vector<bool>& selected);

// Drag and drop: the selected rows, in their order, go before the row
// `target_row` (0 .. row count; the row count puts them after the last
// row). A target inside the selection means the first unselected row after
// it.
std::vector<int32_t> ArrangeRowsBefore(std::span<const int32_t> entries,
                                       std::span<const int> row_positions,
                                       const std::vector<bool>& selected, int target_row);

// The selected rows, in their order, placed so that the first of them is row
// `first_row` (pulled back so that all of them fit).
std::vector<int32_t> ArrangeRowsAt(std::span<const int32_t> entries,
                                   std::span<const int> row_positions,
                                   const std::vector<bool>& selected, int first_row);

// Sorting a column: -1, 0 or 1 as `a` sorts before, with or after `b`. Texts
// that are whole decimal numbers compare by value and come before other
// texts; other texts compare ignoring the case of ASCII letters, then byte
// by byte (so UTF-8 names keep a fixed order).
int CompareCellTexts(std::string_view a, std::string_view b);

// The entries stably sorted by their keys (one per entry), ascending or
// descending; equal keys keep their order either way.
std::vector<int32_t> SortEntries(std::span<const int32_t> entries,
                                 std::span<const std::string> keys, bool descending);

// The positions a reordering changed.
struct ListReorder {
  int first = -1;  // first list position whose entry changed, -1 for none
  int last = -1;   // last one
  bool changed() const { return first >= 0; }
};

// Puts `new_order` (the same entries as the first new_order.size() entries
// of `list`, in another order) into the list and hands the order numbers of
// those entries out again along it, smallest first, so that the numbers stay
// the ones they were and increase along the new order. Nothing changes when
// an entry has no readable order number or `new_order` is not a permutation
// of those entries.
std::optional<ListReorder> ReorderList(Database& db, ServiceList& list,
                                       std::span<const int32_t> new_order);

}  // namespace velmora
