/*
 * Builds and reorders the lists of PROG slots behind the service views. ForEachLiveService walks
 * the non-deleted slots in slot order. The build and group functions filter those slots by
 * satellite or transponder id and sort the result by each service's order number. CloseOrderGaps
 * and FirstFreeOrderNumber maintain those numbers. The row operations (delete, move, switch)
 * resolve displayed rows to positions in an owner's built list, change that list and the order
 * numbers together, mark the database modified and report the changed range in a ListChange.
 */
#include "model/service_database.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

#include "common/parse_number.h"

namespace velmora {
namespace {

constexpr long long kIndexDialogInitial = 1;
// Sort key of an entry without a readable order number: after every number.
constexpr int32_t kNoOrderNumber = std::numeric_limits<int32_t>::max();

// The value of a PROG column as a number: number fields and 8/16/32-bit array
// elements directly, anything else through its text.
std::optional<int32_t> ReadServiceNumber(Database& db, int slot, int column) {
  const FieldList* columns = db.layouts().Layout(NODE_PROG, FieldTable::kColumns);
  // at gives nullptr for a column out of range or a hole in the table, so an unknown column reads
  // as nothing.
  const FieldLayout* field = columns ? columns->at(column) : nullptr;
  if (!field) return std::nullopt;
  const bool direct = field->kind == FIELD_NUMBER ||
                      (field->kind == FIELD_ARRAY &&
                       (field->width == 8 || field->width == 16 || field->width == 32));
  // Any other kind, such as text or an array of another width, is read as text and parsed; text
  // that is not a number gives nothing.
  if (direct) return db.GetFieldNumber(NODE_PROG, slot, column);
  auto text = db.GetFieldText(NODE_PROG, slot, column);
  if (!text) return std::nullopt;
  return ParseNumber(*text);
}

template <typename Visit>
void ForEachLiveService(const Database& db, Visit visit) {
  const TableHeader* h = db.image().header(NODE_PROG);
  // Slots are visited in the order of the header's addresses; a slot whose address is kDeletedSlot
  // is skipped.
  for (int slot = 0; slot < h->slot_count(); ++slot) {
    if (h->addresses[static_cast<std::size_t>(slot)] != kDeletedSlot) visit(slot);
  }
}

// Stable sort by order number; true when no two entries share a number.
bool SortSlots(const Database& db, std::vector<int32_t>& slots) {
  const Database::OrderNumbers orders = db.OrderNumberAccess();
  std::vector<std::pair<int32_t, int32_t>> keyed;  // (order number, slot)
  keyed.reserve(slots.size());
  for (int32_t slot : slots) {
    const auto number = orders.Read(slot);
    // A service without a readable order number gets INT32_MAX, so it sorts after every numbered
    // one.
    keyed.emplace_back(number ? int32_t{*number} : kNoOrderNumber, slot);
  }
  auto by_number = [](const auto& a, const auto& b) { return a.first < b.first; };
  // An already sorted list is left alone; the stable sort keeps slot order among equal numbers.
  if (!std::is_sorted(keyed.begin(), keyed.end(), by_number)) {
    std::stable_sort(keyed.begin(), keyed.end(), by_number);
    for (std::size_t i = 0; i < keyed.size(); ++i) slots[i] = keyed[i].second;
  }
  // Example: numbers 3, 1, none, 1 sort to 1, 1, 3, none and report a duplicate. Services without
  // a number never count as duplicates of each other.
  auto duplicate = std::adjacent_find(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    return a.first == b.first && a.first != kNoOrderNumber;
  });
  return duplicate == keyed.end();
}

// A row that names a position of an owner's built list.
struct ResolvedRow {
  int position;
  ServiceListOwner* owner;
  ServiceList* list;
};

std::optional<ResolvedRow> Resolve(ServiceRows rows, long long row) {
  if (row < 0 || row >= static_cast<long long>(rows.size())) return std::nullopt;
  const auto& data = rows[static_cast<std::size_t>(row)];
  // Gives nothing for a row out of range, a row without data or owner, or an owner whose list is
  // not built.
  if (!data || !data->owner || !data->owner->services) return std::nullopt;
  const int position = data->position;
  // The position must lie inside both the owner's service count and its built list.
  if (position < 0 || position >= data->owner->service_count ||
      position >= data->owner->services->count()) {
    return std::nullopt;
  }
  return ResolvedRow{position, data->owner, &*data->owner->services};
}

int32_t& Entry(const ResolvedRow& r) {
  // The returned reference points into the owner's list and stays valid only while that list is
  // not resized.
  return r.list->slots()[static_cast<std::size_t>(r.position)];
}

// Exchanges the services of two rows of the same list with their order numbers.
ListChange SwapRows(Database& db, ServiceRows rows, long long row_a, long long row_b,
                    long long first_row, long long select_row) {
  const auto a = Resolve(rows, row_a);
  const auto b = Resolve(rows, row_b);
  // Rows of different owners are never swapped.
  if (!a || !b || a->owner != b->owner) return {};
  int32_t& slot_a = Entry(*a);
  int32_t& slot_b = Entry(*b);
  // The order numbers are exchanged first, and the list entries follow only when that succeeds.
  // Positions and numbers stay in step, and a failure changes nothing.
  if (!db.SwapOrderNumbers(slot_a, slot_b)) return {};
  std::swap(slot_a, slot_b);
  db.set_modified(true);
  return ListChange{true,
                    a->owner,
                    std::min(a->position, b->position),
                    std::max(a->position, b->position),
                    static_cast<int>(first_row),
                    static_cast<int>(select_row)};
}

// Asks for a 1-based row number and checks it against the rows and the
// selected row; nothing on Cancel or after a message.
std::optional<long long> AskTargetRow(Database& db, const char* title, ServiceRows rows, int row) {
  const auto d = db.prompter().AskIndex(title, kIndexDialogInitial);
  if (!d) return std::nullopt;
  if (*d < 1 || *d > static_cast<long long>(rows.size())) {
    db.prompter().ShowMessage("Invalid index");
    return std::nullopt;
  }
  // The dialog counts rows from 1. With row 3 selected, typing 4 is refused as the same row and
  // typing 1 returns 0.
  if (*d == row + 1LL) {
    db.prompter().ShowMessage("Same to index selected");
    return std::nullopt;
  }
  return *d - 1;
}

}  // namespace

ServiceList BuildAllServicesList(Database& db) {
  // With renumbering on, every live service gets its kFieldFactory declaration field set to 1.
  const int factory =
      db.renumber() ? db.FindField(NODE_PROG, kFieldFactory, FieldTable::kDeclarations) : -1;
  const int audio_count = db.FindField(NODE_PROG, kFieldAudioCount, FieldTable::kColumns);
  const int audio_pid[3] = {db.FindField(NODE_PROG, kFieldAudioPid1, FieldTable::kColumns),
                            db.FindField(NODE_PROG, kFieldAudioPid2, FieldTable::kColumns),
                            db.FindField(NODE_PROG, kFieldAudioPid3, FieldTable::kColumns)};
  std::vector<int32_t> slots;
  slots.reserve(static_cast<std::size_t>(db.image().LiveCount(NODE_PROG)));
  ForEachLiveService(db, [&](int slot) {
    if (factory >= 0) {
      db.SetFieldNumberIfChanged(NODE_PROG, slot, factory, 1, FieldTable::kDeclarations);
    }
    if (audio_count >= 0) {
      if (const auto count = ReadServiceNumber(db, slot, audio_count)) {
        // "Audio PidN" is cleared when the count is below N.
        for (int n = 0; n < static_cast<int>(std::size(audio_pid)); ++n) {
          // Example: a count of 1 clears Pid2 and Pid3 (n = 1, 2), a count of 0 clears all three,
          // and a negative count clears none.
          if (audio_pid[n] >= 0 && *count >= 0 && *count <= n) {
            db.SetFieldNumberIfChanged(NODE_PROG, slot, audio_pid[n], 0, FieldTable::kColumns);
          }
        }
      }
    }
    slots.push_back(slot);
  });
  // Gaps are closed before sorting, so the list sorts by the renumbered values. The duplicate
  // result is dropped, so no message appears here.
  CloseOrderGaps(db);
  (void)SortSlots(db, slots);
  return ServiceList(std::move(slots));
}

ServiceList BuildSatelliteList(Database& db, int32_t sat_id) {
  const int sat_column = db.SatIdInProg();
  // Both the satellite and the transponder id columns must exist; otherwise the list is empty.
  if (sat_column < 0 || db.TpIdInProg() < 0) return {};
  std::vector<int32_t> slots;
  ForEachLiveService(db, [&](int slot) {
    const auto value = ReadServiceNumber(db, slot, sat_column);
    if (value && *value == sat_id) slots.push_back(slot);
  });
  ServiceList list(std::move(slots));
  (void)SortByOrderNumber(db, list);
  return list;
}

ServiceList BuildTransponderList(Database& db, int32_t tp_id, const ServiceList& satellite_list) {
  const int tp_column = db.TpIdInProg();
  if (tp_column < 0 || db.SatIdInProg() < 0) return {};
  std::vector<int32_t> slots;
  for (int32_t slot : satellite_list.slots()) {
    // Skips the kEmpty entries that DeleteServices leaves in a list.
    if (slot == ServiceList::kEmpty) continue;
    const auto value = ReadServiceNumber(db, slot, tp_column);
    if (value && *value == tp_id) slots.push_back(slot);
  }
  ServiceList list(std::move(slots));
  (void)SortByOrderNumber(db, list);
  return list;
}

ServiceGroups GroupServicesBySatellite(Database& db) {
  ServiceGroups groups;
  const int sat_column = db.SatIdInProg();
  if (sat_column < 0 || db.TpIdInProg() < 0) return groups;
  ForEachLiveService(db, [&](int slot) {
    // Each group keeps its slots in slot order; a service whose satellite id cannot be read joins
    // no group.
    if (const auto value = ReadServiceNumber(db, slot, sat_column)) groups[*value].push_back(slot);
  });
  return groups;
}

ServiceGroups GroupServicesByTransponder(Database& db, const ServiceList& satellite_list) {
  ServiceGroups groups;
  const int tp_column = db.TpIdInProg();
  if (tp_column < 0 || db.SatIdInProg() < 0) return groups;
  for (int32_t slot : satellite_list.slots()) {
    if (slot == ServiceList::kEmpty) continue;
    if (const auto value = ReadServiceNumber(db, slot, tp_column)) groups[*value].push_back(slot);
  }
  return groups;
}

bool SortByOrderNumber(Database& db, ServiceList& list) {
  // When two services share an order number, shows kOrderErrorMessage and returns false; the list
  // is sorted either way.
  if (SortSlots(db, list.slots())) return true;
  db.prompter().ShowMessage(kOrderErrorMessage);
  return false;
}

void CloseOrderGaps(Database& db) {
  const Database::OrderNumbers orders = db.OrderNumberAccess();
  std::vector<std::pair<int16_t, int32_t>> numbered;  // (order number, slot)
  numbered.reserve(static_cast<std::size_t>(db.image().LiveCount(NODE_PROG)));
  ForEachLiveService(db, [&](int slot) {
    if (const auto number = orders.Read(slot)) numbered.emplace_back(*number, slot);
  });
  // Sorting the (number, slot) pairs puts equal numbers next to each other, with the slot breaking
  // ties.
  std::sort(numbered.begin(), numbered.end());
  int rank = -1;
  for (std::size_t i = 0; i < numbered.size(); ++i) {
    // Dense ranking from 0: numbers 2, 5, 5, 9 become 0, 1, 1, 2, so duplicates stay equal and
    // negative numbers are lifted to start at 0.
    if (i == 0 || numbered[i].first != numbered[i - 1].first) ++rank;
    // Fewer than 32768 slots, so a rank always fits.
    if (numbered[i].first != rank) {
      // Only changed numbers are written; a service without a readable number is not touched.
      orders.Write(numbered[i].second, static_cast<int16_t>(rank));
    }
  }
}

FreeOrderNumber FirstFreeOrderNumber(const Database& db) {
  const Database::OrderNumbers orders = db.OrderNumberAccess();
  std::vector<int16_t> numbers;
  // largest starts at 0, so with no numbered service the result is 0.
  int largest = 0;
  ForEachLiveService(db, [&](int slot) {
    if (const auto number = orders.Read(slot)) {
      numbers.push_back(*number);
      largest = std::max<int>(largest, *number);
    }
  });
  std::vector<bool> held(static_cast<std::size_t>(largest) + 1, false);
  for (int16_t n : numbers) {
    if (n >= 0) held[static_cast<std::size_t>(n)] = true;
  }
  // Gives the lowest non-negative number up to largest that no service holds: numbers 0, 1, 3 give
  // 2, while 0, 1, 2 give -1 with largest 2.
  const auto free = std::find(held.begin(), held.end(), false);
  return {free == held.end() ? -1 : static_cast<int>(free - held.begin()), largest};
}

DeleteResult DeleteServices(Database& db, ServiceRows rows, std::span<const int> selected_rows) {
  DeleteResult result;
  Prompter& prompter = db.prompter();
  // Delete with no row selected (the Delete key) names the first check too.
  if (selected_rows.empty()) prompter.ShowMessage("del failed 0");
  for (int row : selected_rows) {
    // The first bad row shows its coded message and ends the loop; rows deleted before it stay
    // deleted.
    if (row < 0 || static_cast<std::size_t>(row) >= rows.size()) {
      prompter.ShowMessage("del failed 0");
      break;
    }
    const auto& data = rows[static_cast<std::size_t>(row)];
    if (!data) {
      prompter.ShowMessage("del failed 1");
      break;
    }
    ServiceListOwner* owner = data->owner;
    if (!owner) {
      prompter.ShowMessage("del failed 2");
      break;
    }
    const int position = data->position;
    if (position < 0 || position >= owner->service_count ||
        (owner->services && position >= owner->services->count())) {
      prompter.ShowMessage("del failed 3");
      break;
    }
    if (!owner->services) {
      prompter.ShowMessage("del failed 4");
      break;
    }
    int32_t& entry = owner->services->slots()[static_cast<std::size_t>(position)];
    db.image().DeleteNode(NODE_PROG, entry, prompter);
    // The entry is set to kEmpty instead of being erased, so the positions other rows hold stay
    // valid.
    entry = ServiceList::kEmpty;
    ++result.deleted;
  }
  // Order numbers are closed up once after all deletions, and the caller is asked to refresh.
  if (result.deleted > 0) {
    CloseOrderGaps(db);
    db.set_modified(true);
    result.refresh = true;
  }
  return result;
}

ListChange MoveServiceUp(Database& db, ServiceRows rows, int row) {
  // Moving up swaps with the row above and selects it. Moving down starts the view at the current
  // row and selects the row beneath.
  if (row < 1 || rows.size() < 2) return {};
  return SwapRows(db, rows, row, row - 1LL, row - 1LL, row - 1LL);
}

ListChange MoveServiceDown(Database& db, ServiceRows rows, int row) {
  if (row < 0 || row + 1LL >= static_cast<long long>(rows.size())) return {};
  return SwapRows(db, rows, row, row + 1LL, row, row + 1LL);
}

ListChange MoveServiceToIndex(Database& db, ServiceRows rows, int row) {
  const auto selected = Resolve(rows, row);
  if (!selected) return {};
  const auto target_row = AskTargetRow(db, kMoveDialogTitle, rows, row);
  if (!target_row) return {};
  const auto target = Resolve(rows, *target_row);
  if (!target || target->owner != selected->owner) return {};

  std::vector<int32_t>& slots = selected->list->slots();
  const int e = selected->position;
  const int t = target->position;
  const int lo = std::min(e, t);
  const int hi = std::max(e, t);
  // The range's order numbers, handed out again along the new order.
  const Database::OrderNumbers orders = db.OrderNumberAccess();
  // The range covers every position from the moved entry to the target, both ends included.
  const auto count = static_cast<std::size_t>(hi - lo + 1);
  std::vector<int64_t> where(count);  // image offset of each entry's number, old order
  std::vector<int16_t> numbers(count);
  bool increasing = true;
  for (std::size_t i = 0; i < count; ++i) {
    // where holds the address of each slot's own number, so a number written there belongs to that
    // slot. A slot without an address aborts before anything changes.
    const int64_t at = orders.Address(slots[static_cast<std::size_t>(lo) + i]);
    if (at < 0) return {};
    where[i] = at;
    numbers[i] = orders.ReadAt(at);
    increasing = increasing && (i == 0 || numbers[i - 1] < numbers[i]);
  }
  // Numbers that do not rise strictly along the range are sorted first; equal numbers abort with
  // kOrderErrorMessage.
  if (!increasing) {
    std::sort(numbers.begin(), numbers.end());
    if (std::adjacent_find(numbers.begin(), numbers.end()) != numbers.end()) {
      db.prompter().ShowMessage(kOrderErrorMessage);
      return {};
    }
  }
  const auto first = slots.begin() + lo;
  const auto last = first + static_cast<std::ptrdiff_t>(count);
  // New position i holds the old entry i + 1 (moving down) or i - 1 (moving
  // up); the moved entry wraps around to the other end.
  const std::size_t end = count - 1;
  // Example: positions 2..5 hold A, B, C, D numbered 10..13. Moving A to position 5 gives B, C, D,
  // A numbered 10, 11, 12, 13, so numbers still rise along the positions.
  if (e < t) {
    std::rotate(first, first + 1, last);
    for (std::size_t i = 0; i < end; ++i) orders.WriteAt(where[i + 1], numbers[i]);
    orders.WriteAt(where[0], numbers[end]);
  } else {
    std::rotate(first, last - 1, last);
    for (std::size_t i = 1; i < count; ++i) orders.WriteAt(where[i - 1], numbers[i]);
    orders.WriteAt(where[end], numbers[0]);
  }
  db.set_modified(true);
  const int d_row = static_cast<int>(*target_row);
  // Asks for a refresh of positions lo..hi; the view starts at the earlier of the two rows, and
  // the target row is selected.
  return ListChange{true, selected->owner, lo, hi, std::min(d_row, row), d_row};
}

ListChange SwitchServiceWithIndex(Database& db, ServiceRows rows, int row) {
  // A bad selected row returns before the dialog opens. SwapRows then refuses a target that
  // belongs to another owner.
  if (!Resolve(rows, row)) return {};
  const auto target_row = AskTargetRow(db, kSwitchDialogTitle, rows, row);
  if (!target_row) return {};
  return SwapRows(db, rows, row, *target_row, std::min<long long>(*target_row, row), *target_row);
}

}  // namespace velmora
