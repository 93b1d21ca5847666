/*
 * Computes new entry orders for the service list's multi-row commands and for column sorting, and
 * writes a chosen order back into a list. The Arrange functions use row_positions to map display
 * rows to list positions. They either swap entries in a copy or split the entries into moved and
 * remaining ones, so entries of hidden rows keep their place. ArrangeRowsAt resolves its target
 * and hands over to ArrangeRowsBefore. SortEntries orders entries by CompareCellTexts on their
 * keys. ReorderList checks that an order is a permutation of the list's leading slots, deals their
 * order numbers out again and reports the changed range.
 */
#include "model/list_reorder.h"

#include <algorithm>
#include <numeric>

namespace velmora {
namespace {

std::vector<int32_t> Copy(std::span<const int32_t> entries) {
  return std::vector<int32_t>(entries.begin(), entries.end());
}

// Rows past the end of `selected` count as unselected, so a shorter selection vector is accepted.
bool Selected(const std::vector<bool>& selected, std::size_t row) {
  return row < selected.size() && selected[row];
}

// A single out-of-range position makes every Arrange function return the entries unchanged.
bool ValidRows(std::span<const int32_t> entries, std::span<const int> row_positions) {
  return std::all_of(row_positions.begin(), row_positions.end(),
                     [&](int p) { return p >= 0 && static_cast<std::size_t>(p) < entries.size(); });
}

std::optional<int64_t> WholeNumber(std::string_view text) {
  // At most 18 digits keeps the value below 10^18, so the loop cannot overflow int64_t; longer
  // digit runs, signs and spaces compare as text.
  if (text.empty() || text.size() > 18) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The selected rows' entries taken out, in order, and the rest as a list of
// entries with, for each unselected row, where its entry now stands.
struct Split {
  std::vector<int32_t> moved;
  std::vector<int32_t> rest;
  std::vector<int> rest_index_of_row;  // -1 for selected rows
};

Split SplitRows(std::span<const int32_t> entries, std::span<const int> row_positions,
                const std::vector<bool>& selected) {
  Split s;
  // Maps each list position to its display row; positions of hidden entries stay -1 and always go
  // to rest.
  std::vector<int> row_at(entries.size(), -1);
  for (std::size_t r = 0; r < row_positions.size(); ++r) {
    row_at[static_cast<std::size_t>(row_positions[r])] = static_cast<int>(r);
  }
  s.rest_index_of_row.assign(row_positions.size(), -1);
  // Walking list positions rather than rows keeps hidden entries in order among the unmoved ones.
  // Example: rows at positions 0, 2, 3 with row 1 selected give moved [e2], rest [e0, e1, e3] and
  // rest_index_of_row [0, -1, 2].
  for (std::size_t p = 0; p < entries.size(); ++p) {
    const int row = row_at[p];
    if (row >= 0 && Selected(selected, static_cast<std::size_t>(row))) {
      s.moved.push_back(entries[p]);
      continue;
    }
    if (row >= 0)
      s.rest_index_of_row[static_cast<std::size_t>(row)] = static_cast<int>(s.rest.size());
    s.rest.push_back(entries[p]);
  }
  return s;
}

}  // namespace

std::vector<int32_t> ArrangeRowsUp(std::span<const int32_t> entries,
                                   std::span<const int> row_positions,
                                   const std::vector<bool>& selected) {
  std::vector<int32_t> out = Copy(entries);
  if (!ValidRows(entries, row_positions)) return out;
  // A working copy of the flags, padded to one per row, tracks where selected entries stand after
  // each swap.
  std::vector<bool> sel(selected.begin(), selected.end());
  sel.resize(row_positions.size(), false);
  // Marking the swapped-in place as selected moves a whole block by one. Example: flags [F, T, T]
  // swap rows 0 and 1 to give [T, F, T], then rows 1 and 2 to give [T, T, F]. A block already at
  // the top sees a selected row above each member and stays.
  for (std::size_t r = 1; r < row_positions.size(); ++r) {
    if (!sel[r] || sel[r - 1]) continue;
    std::swap(out[static_cast<std::size_t>(row_positions[r])],
              out[static_cast<std::size_t>(row_positions[r - 1])]);
    sel[r - 1] = true;
    sel[r] = false;
  }
  return out;
}

std::vector<int32_t> ArrangeRowsDown(std::span<const int32_t> entries,
                                     std::span<const int> row_positions,
                                     const std::vector<bool>& selected) {
  std::vector<int32_t> out = Copy(entries);
  if (!ValidRows(entries, row_positions) || row_positions.empty()) return out;
  std::vector<bool> sel(selected.begin(), selected.end());
  sel.resize(row_positions.size(), false);
  // Starts at the second-to-last row; the empty check above keeps size() - 1 from wrapping.
  for (std::size_t r = row_positions.size() - 1; r-- > 0;) {
    if (!sel[r] || sel[r + 1]) continue;
    std::swap(out[static_cast<std::size_t>(row_positions[r])],
              out[static_cast<std::size_t>(row_positions[r + 1])]);
    sel[r + 1] = true;
    sel[r] = false;
  }
  return out;
}

std::vector<int32_t> ArrangeRowsBefore(std::span<const int32_t> entries,
                                       std::span<const int> row_positions,
                                       const std::vector<bool>& selected, int target_row) {
  if (!ValidRows(entries, row_positions)) return Copy(entries);
  const auto rows = static_cast<int>(row_positions.size());
  // A target equal to rows means after the last row.
  target_row = std::clamp(target_row, 0, rows);
  // A target inside the selection moves on to the first unselected row, the one that will follow
  // the block.
  while (target_row < rows && Selected(selected, static_cast<std::size_t>(target_row))) {
    ++target_row;
  }
  Split s = SplitRows(entries, row_positions, selected);
  if (s.moved.empty()) return Copy(entries);
  // Before the target row's entry, or at the very end.
  std::size_t at = s.rest.size();
  if (target_row < rows) {
    // The target row is unselected here, so its rest index is set and not -1.
    at = static_cast<std::size_t>(s.rest_index_of_row[static_cast<std::size_t>(target_row)]);
  }
  // Example: rows at positions 0..3, row 1 selected, target 3: rest is [e0, e2, e3], the target's
  // rest index is 2, and the result is [e0, e2, e1, e3].
  s.rest.insert(s.rest.begin() + static_cast<std::ptrdiff_t>(at), s.moved.begin(), s.moved.end());
  return s.rest;
}

std::vector<int32_t> ArrangeRowsAt(std::span<const int32_t> entries,
                                   std::span<const int> row_positions,
                                   const std::vector<bool>& selected, int first_row) {
  if (!ValidRows(entries, row_positions)) return Copy(entries);
  int moved = 0;
  for (std::size_t r = 0; r < row_positions.size(); ++r) moved += Selected(selected, r) ? 1 : 0;
  const auto rows = static_cast<int>(row_positions.size());
  // Caps the block's first row so that all selected rows fit; with 5 rows and 2 selected,
  // first_row 10 becomes 3.
  first_row = std::clamp(first_row, 0, std::max(0, rows - moved));
  // The unselected row that will follow the block: the first_row-th one.
  int unselected = 0;
  int target = rows;
  // Example: 5 rows, rows 0 and 3 selected, first_row 1: the unselected rows are 1, 2 and 4, so
  // target is row 2 and the block lands on rows 1 and 2. When no such row exists, target stays
  // rows and the block goes to the end.
  for (int r = 0; r < rows; ++r) {
    if (Selected(selected, static_cast<std::size_t>(r))) continue;
    if (unselected == first_row) {
      target = r;
      break;
    }
    ++unselected;
  }
  return ArrangeRowsBefore(entries, row_positions, selected, target);
}

int CompareCellTexts(std::string_view a, std::string_view b) {
  const auto na = WholeNumber(a);
  const auto nb = WholeNumber(b);
  // Both numbers compare by value, so "9" sorts before "10".
  if (na && nb) return *na < *nb ? -1 : (*na > *nb ? 1 : 0);
  if (na || nb) return na ? -1 : 1;
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char x = LowerAscii(a[i]);
    const char y = LowerAscii(b[i]);
    // Compared as unsigned, so UTF-8 bytes sort after ASCII.
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  // Equal ignoring case: the raw bytes break the tie, so "Abc" sorts before "abc", and only
  // byte-equal texts give 0.
  const int raw = a.compare(b);
  return raw < 0 ? -1 : (raw > 0 ? 1 : 0);
}

std::vector<int32_t> SortEntries(std::span<const int32_t> entries,
                                 std::span<const std::string> keys, bool descending) {
  if (keys.size() != entries.size()) return Copy(entries);
  std::vector<std::size_t> index(entries.size());
  std::iota(index.begin(), index.end(), std::size_t{0});
  // Descending uses c > 0 rather than reversing the ascending order, so equal keys stay equal and
  // keep their order.
  std::stable_sort(index.begin(), index.end(), [&](std::size_t x, std::size_t y) {
    const int c = CompareCellTexts(keys[x], keys[y]);
    return descending ? c > 0 : c < 0;
  });
  std::vector<int32_t> out;
  out.reserve(entries.size());
  for (std::size_t i : index) out.push_back(entries[i]);
  return out;
}

std::optional<ListReorder> ReorderList(Database& db, ServiceList& list,
                                       std::span<const int32_t> new_order) {
  std::vector<int32_t>& slots = list.slots();
  if (new_order.size() > slots.size()) return std::nullopt;
  std::vector<int32_t> old(slots.begin(),
                           slots.begin() + static_cast<std::ptrdiff_t>(new_order.size()));
  std::vector<int32_t> a = old;
  std::vector<int32_t> b(new_order.begin(), new_order.end());
  // Sorted copies compare as multisets, so new_order must hold exactly the prefix's slots,
  // duplicates included.
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  if (a != b) return std::nullopt;

  const Database::OrderNumbers orders = db.OrderNumberAccess();
  std::vector<int16_t> numbers;
  numbers.reserve(old.size());
  // Any unreadable number returns before anything is written, leaving list and database as they
  // were.
  for (int32_t slot : old) {
    const auto number = orders.Read(slot);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  std::sort(numbers.begin(), numbers.end());

  ListReorder result;
  for (std::size_t i = 0; i < new_order.size(); ++i) {
    // Example: old prefix [5, 7, 9] with numbers 3, 1, 8 gives sorted [1, 3, 8]; new_order [9, 5,
    // 7] writes 9→1, 5→3, 7→8. Numbers already equal are not rewritten.
    if (orders.Read(new_order[i]) != numbers[i]) (void)orders.Write(new_order[i], numbers[i]);
    if (old[i] != new_order[i]) {
      if (result.first < 0) result.first = static_cast<int>(i);
      result.last = static_cast<int>(i);
    }
    // slots() returns the list's own vector by reference, so this updates the list in place.
    slots[i] = new_order[i];
  }
  return result;
}

}  // namespace velmora
