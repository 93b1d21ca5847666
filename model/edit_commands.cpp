/*
 * Turns list and navigator edits into named undo steps and keeps the menus in step with the
 * selection. Each editing command runs its change inside Perform, which captures the selection
 * before and after, records the step in the history under the name the change returns, and tells
 * the observers. Undo and Redo bring a recorded selection back through ShowSelection. Multi-row
 * moves and sorts compute a new entry order for the shown list and hand it to ApplyOrder, which
 * reorders the database list and redraws only the changed rows. history_changes_ counts history
 * changes so that a sort arrow can tell whether it still applies.
 */
#include "model/edit_commands.h"

#include <algorithm>
#include <set>
#include <utility>

#include "model/list_reorder.h"
#include "model/service_database.h"

namespace velmora {
namespace {

// Only these three kinds list services in the view; for any other item the reorder and sort
// commands do nothing.
bool ShowsServices(const NavItem* item) {
  return item != nullptr &&
         (item->kind == NAV_ALL_SERVICES || item->kind == NAV_SATELLITE || item->kind == NAV_TP);
}

// The entries the rows of `item` can show: up to the first empty one and the
// item's count.
std::vector<int32_t> ShownEntries(const NavItem& item) {
  std::vector<int32_t> entries;
  if (!item.services.services) return entries;
  const ServiceList& list = *item.services.services;
  // Stops at whichever comes first, service_count entries or an empty entry; e.g. a count of 5
  // with an empty entry at index 3 gives 3 entries.
  for (int j = 0; j < item.services.service_count && list.at(j) != ServiceList::kEmpty; ++j) {
    entries.push_back(list.at(j));
  }
  return entries;
}

std::string ServiceStepName(ServiceFormMode mode) {
  switch (mode) {
    case ServiceFormMode::kAdd:
      return "Add service";
    case ServiceFormMode::kInsert:
      return "Insert service";
    case ServiceFormMode::kEdit:
      return "Edit service";
  }
  // Reached only for a mode value outside the enum.
  return "Edit service";
}

}  // namespace

std::string ServiceCountText(int count) {
  // Example: 1 gives "1 service"; 0 and 3 give "0 services" and "3 services".
  return std::to_string(count) + (count == 1 ? " service" : " services");
}

std::string SortStepName(std::string_view column_title, SortOrder order) {
  return "Sort by " + std::string(column_title) +
         (order == SortOrder::kAscending ? " (Ascending)" : " (Descending)");
}

std::string SortMenuText(std::string_view column_title, SortOrder order) {
  return "By " + std::string(column_title) +
         (order == SortOrder::kAscending ? " (Ascending)" : " (Descending)");
}

// The row before which dropped rows go: a row outside 0..row_count-1 means the end, and the lower
// half of a row means the row after it; e.g. row 2 lower half gives 3, row -1 with 5 rows gives 5,
// and a negative row_count gives 0.
int DropTargetRow(int row_under, bool lower_half, int row_count) {
  if (row_under < 0 || row_under >= row_count) return std::max(row_count, 0);
  return lower_half ? row_under + 1 : row_under;
}

EditCommands::EditCommands(Database& db, Navigator& navigator, ServiceListView& view)
    : db_(db), navigator_(navigator), view_(view), history_(db, navigator) {}

void EditCommands::AddObserver(EditObserver* observer) {
  // Null and already added observers are ignored, so each observer is told once per change.
  if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) {
    observers_.push_back(observer);
  }
}

void EditCommands::RemoveObserver(EditObserver* observer) {
  std::erase(observers_, observer);
}

void EditCommands::NotifyHistory() {
  // Counted even when no observer is registered; CurrentSortIndicator compares against this count.
  ++history_changes_;
  // Iterates a copy so that an observer may add or remove observers from inside its callback.
  const auto observers = observers_;
  for (EditObserver* o : observers) o->OnHistoryChanged();
}

void EditCommands::NotifyModified() {
  const auto observers = observers_;
  for (EditObserver* o : observers) o->OnModifiedChanged();
}

// --- History -------------------------------------------------------------------

void EditCommands::ResetHistory() {
  history_.Reset();
  NotifyHistory();
}

std::string EditCommands::UndoText() const {
  // Plain undo text when nothing can be undone; otherwise the step's name follows it.
  return CanUndo() ? std::string(kUndoText) + " " + history_.UndoName() : std::string(kUndoText);
}

std::string EditCommands::RedoText() const {
  return CanRedo() ? std::string(kRedoText) + " " + history_.RedoName() : std::string(kRedoText);
}

bool EditCommands::Undo() {
  const bool was = db_.modified();
  (void)history_.Absorb();
  const auto selection = history_.Undo();
  if (!selection) return false;
  ShowSelection(*selection);
  // The modified flag follows whether the history is back at its saved point, so undoing to the
  // saved state clears it; observers hear only of a real flip.
  db_.set_modified(!history_.AtSavedState());
  if (db_.modified() != was) NotifyModified();
  NotifyHistory();
  return true;
}

bool EditCommands::Redo() {
  const bool was = db_.modified();
  const auto selection = history_.Redo();
  if (!selection) return false;
  ShowSelection(*selection);
  db_.set_modified(!history_.AtSavedState());
  if (db_.modified() != was) NotifyModified();
  NotifyHistory();
  return true;
}

bool EditCommands::Perform(const std::function<std::optional<std::string>()>& op) {
  // An absorbed change counts as a history change, so a sort arrow recorded before it stops
  // showing.
  if (history_.Absorb()) ++history_changes_;
  // Taken before op runs, so that undoing the step can restore this selection.
  EditSelection before = CurrentSelection();
  const bool was = db_.modified();
  const std::optional<std::string> name = op();
  // A nullopt name means op changed nothing worth a step; a step is recorded only when Record also
  // accepts it.
  const bool recorded = name && history_.Record(*name, std::move(before), CurrentSelection());
  if (db_.modified() != was) NotifyModified();
  if (recorded) NotifyHistory();
  // Reports whether op produced a name, even when Record declined the step.
  return name.has_value();
}

// --- Selection -------------------------------------------------------------------

EditSelection EditCommands::CurrentSelection() const {
  EditSelection s;
  const NavTree& tree = navigator_.tree();
  // Walks from the selected item up to its root collecting each item's index, then reverses so the
  // path runs root first; ShowSelection walks it back down.
  for (const NavItem* item = navigator_.selected(); item != nullptr; item = item->parent) {
    s.nav_path.push_back(tree.IndexOf(item));
  }
  std::reverse(s.nav_path.begin(), s.nav_path.end());
  s.services = SelectedSlots();
  if (const auto row = view_.RowData(view_.focus_row())) {
    // The focus is kept as a slot, not a row, so it still finds its service after rows move.
    if (row->owner && row->owner->services) s.focus = row->owner->services->at(row->position);
  }
  return s;
}

std::vector<int32_t> EditCommands::SelectedSlots() const {
  std::vector<int32_t> slots;
  for (int row : view_.SelectedRows()) {
    const auto data = view_.RowData(row);
    if (!data || !data->owner || !data->owner->services) continue;
    const int32_t slot = data->owner->services->at(data->position);
    // Rows without an owning list, and empty entries, add nothing.
    if (slot != ServiceList::kEmpty) slots.push_back(slot);
  }
  return slots;
}

void EditCommands::SelectSlots(std::span<const int32_t> slots, int32_t focus) {
  const std::set<int32_t> wanted(slots.begin(), slots.end());
  std::vector<int> rows;
  int focus_row = -1;
  for (int row = 0; row < view_.row_count(); ++row) {
    const auto data = view_.RowData(row);
    if (!data || !data->owner || !data->owner->services) continue;
    const int32_t slot = data->owner->services->at(data->position);
    if (wanted.count(slot)) rows.push_back(row);
    // A slot shown in several rows selects all of them; if the focus slot appears more than once,
    // the last such row takes the focus.
    if (slot == focus && focus != ServiceList::kEmpty) focus_row = row;
  }
  view_.SelectRows(rows, focus_row);
}

void EditCommands::ShowSelection(const EditSelection& selection) {
  NavItem* item = nullptr;
  const std::vector<std::unique_ptr<NavItem>>* level = &navigator_.tree().roots();
  for (int index : selection.nav_path) {
    // An index outside its level stops the walk at the deepest item found so far; an empty path
    // leaves item null.
    if (index < 0 || static_cast<std::size_t>(index) >= level->size()) break;
    item = (*level)[static_cast<std::size_t>(index)].get();
    level = &item->children;
  }
  // Reuse of built lists is on only for this rebuild and off again before rows are selected.
  view_.set_reuse_built_lists(true);
  // Select is called only when the item changes; an item already selected is reshown instead.
  if (navigator_.selected() != item) {
    navigator_.Select(item);
  } else {
    view_.ShowList(item);
  }
  view_.set_reuse_built_lists(false);
  SelectSlots(selection.services, selection.focus);
}

// --- Service list ----------------------------------------------------------------

std::optional<std::vector<int>> EditCommands::RowPositions() const {
  const NavItem* item = view_.current_item();
  if (!ShowsServices(item) || !item->services.services) return std::nullopt;
  std::vector<int> positions;
  positions.reserve(static_cast<std::size_t>(view_.row_count()));
  for (int row = 0; row < view_.row_count(); ++row) {
    const auto data = view_.RowData(row);
    // Any row without data, or owned by another list, makes the whole answer nullopt, so multi-row
    // moves run only on a list that shows exactly its own entries.
    if (!data || data->owner != &item->services) return std::nullopt;
    positions.push_back(data->position);
  }
  return positions;
}

std::vector<bool> EditCommands::SelectedFlags() const {
  std::vector<bool> flags(static_cast<std::size_t>(view_.row_count()), false);
  for (int row : view_.SelectedRows()) flags[static_cast<std::size_t>(row)] = true;
  return flags;
}

bool EditCommands::ApplyOrder(std::span<const int32_t> new_order, std::span<const int32_t> select) {
  NavItem* item = view_.current_item();
  if (!ShowsServices(item) || !item->services.services) return false;
  int32_t focus = ServiceList::kEmpty;
  // The focus slot is read before reordering, while the rows still show the old order.
  if (const auto row = view_.RowData(view_.focus_row())) {
    if (row->owner && row->owner->services) focus = row->owner->services->at(row->position);
  }
  const auto change = ReorderList(db_, *item->services.services, new_order);
  // An order that changes nothing returns false and leaves the modified flag alone.
  if (!change || !change->changed()) return false;
  db_.set_modified(true);
  int first_row = -1;
  for (int row = 0; row < view_.row_count() && first_row < 0; ++row) {
    const auto data = view_.RowData(row);
    // The first row whose list position is at or past the first changed position; redrawing starts
    // there.
    if (data && data->position >= change->first) first_row = row;
  }
  if (first_row >= 0) view_.RedrawRows(change->first, change->last, first_row, item);
  // The old focus stays if it is among the slots to select; otherwise the first of them takes it.
  if (std::find(select.begin(), select.end(), focus) == select.end() && !select.empty()) {
    focus = select.front();
  }
  SelectSlots(select, focus);
  return true;
}

bool EditCommands::DeleteSelected() {
  return Perform([this]() -> std::optional<std::string> {
    const std::vector<int> rows = view_.SelectedRows();
    const DeleteResult result = view_.DeleteSelected();
    if (result.deleted == 0) return std::nullopt;
    // Rows were read before deleting; the row at the first old selected index is selected, clamped
    // to the last row; e.g. deleting rows 8 and 9 of 10 leaves 8 rows and selects row 7.
    if (!rows.empty() && view_.row_count() > 0) {
      view_.SelectRow(std::min(rows.front(), view_.row_count() - 1));
    }
    return "Delete " + ServiceCountText(result.deleted);
  });
}

bool EditCommands::MoveSelectedUp() {
  return Perform([this]() -> std::optional<std::string> {
    const std::vector<int> rows = view_.SelectedRows();
    // With one row selected, or none, the view moves it itself; more rows get a new order from
    // ArrangeRowsUp over their list positions and flags.
    if (rows.size() <= 1) {
      if (!view_.MoveSelectedUp().changed) return std::nullopt;
      return "Move " + ServiceCountText(1) + " up";
    }
    const auto positions = RowPositions();
    if (!positions) return std::nullopt;
    const std::vector<int32_t> entries = ShownEntries(*view_.current_item());
    const auto order = ArrangeRowsUp(entries, *positions, SelectedFlags());
    // An unchanged order records no step.
    if (order == entries || !ApplyOrder(order, SelectedSlots())) return std::nullopt;
    return "Move " + ServiceCountText(static_cast<int>(rows.size())) + " up";
  });
}

bool EditCommands::MoveSelectedDown() {
  return Perform([this]() -> std::optional<std::string> {
    const std::vector<int> rows = view_.SelectedRows();
    if (rows.size() <= 1) {
      if (!view_.MoveSelectedDown().changed) return std::nullopt;
      return "Move " + ServiceCountText(1) + " down";
    }
    const auto positions = RowPositions();
    if (!positions) return std::nullopt;
    const std::vector<int32_t> entries = ShownEntries(*view_.current_item());
    const auto order = ArrangeRowsDown(entries, *positions, SelectedFlags());
    if (order == entries || !ApplyOrder(order, SelectedSlots())) return std::nullopt;
    return "Move " + ServiceCountText(static_cast<int>(rows.size())) + " down";
  });
}

bool EditCommands::MoveSelectedToIndex() {
  return Perform([this]() -> std::optional<std::string> {
    const std::vector<int> rows = view_.SelectedRows();
    if (rows.size() <= 1) {
      if (!view_.MoveSelectedToIndex().changed) return std::nullopt;
      return "Move " + ServiceCountText(1);
    }
    const auto positions = RowPositions();
    if (!positions) return std::nullopt;
    Prompter& prompter = db_.prompter();
    // The index asked for is 1-based and starts at 1.
    const auto d = prompter.AskIndex(kMoveDialogTitle, 1);
    if (!d) return std::nullopt;
    // Example: with 10 rows, 1..10 are accepted and 4 becomes 0-based position 3.
    if (*d < 1 || *d > view_.row_count()) {
      prompter.ShowMessage("Invalid index");
      return std::nullopt;
    }
    const std::vector<int32_t> entries = ShownEntries(*view_.current_item());
    const auto order =
        ArrangeRowsAt(entries, *positions, SelectedFlags(), static_cast<int>(*d - 1));
    if (order == entries) {
      prompter.ShowMessage("Same to index selected");
      return std::nullopt;
    }
    if (!ApplyOrder(order, SelectedSlots())) return std::nullopt;
    return "Move " + ServiceCountText(static_cast<int>(rows.size()));
  });
}

bool EditCommands::MoveRowsTo(std::span<const int> rows, int target_row) {
  return Perform([this, rows, target_row]() -> std::optional<std::string> {
    const auto positions = RowPositions();
    if (!positions || rows.empty()) return std::nullopt;
    std::vector<bool> flags(positions->size(), false);
    int count = 0;
    std::vector<int32_t> moved;
    for (int row : rows) {
      // Rows out of range or given twice are skipped, so count is the number of distinct valid
      // rows.
      if (row < 0 || row >= static_cast<int>(flags.size()) ||
          flags[static_cast<std::size_t>(row)]) {
        continue;
      }
      flags[static_cast<std::size_t>(row)] = true;
      ++count;
    }
    const std::vector<int32_t> entries = ShownEntries(*view_.current_item());
    for (std::size_t row = 0; row < flags.size(); ++row) {
      // The moved slots, in row order, are the ones selected after the move.
      if (flags[row]) moved.push_back(entries[static_cast<std::size_t>((*positions)[row])]);
    }
    if (count == 0) return std::nullopt;
    const auto order = ArrangeRowsBefore(entries, *positions, flags, target_row);
    if (order == entries || !ApplyOrder(order, moved)) return std::nullopt;
    return "Move " + ServiceCountText(count);
  });
}

bool EditCommands::SwitchSelectedWithIndex() {
  return Perform([this]() -> std::optional<std::string> {
    // Switching needs exactly one selected row.
    if (view_.SelectedRows().size() != 1) return std::nullopt;
    if (!view_.SwitchSelectedWithIndex().changed) return std::nullopt;
    return "Switch " + ServiceCountText(2);
  });
}

bool EditCommands::SortList(int column, SortOrder order) {
  return Perform([this, column, order]() -> std::optional<std::string> {
    NavItem* item = view_.current_item();
    const auto& columns = view_.columns();
    if (!ShowsServices(item) || column < 0 || column >= static_cast<int>(columns.size())) {
      return std::nullopt;
    }
    const std::vector<int32_t> entries = ShownEntries(*item);
    std::vector<std::string> keys;
    keys.reserve(entries.size());
    for (std::size_t j = 0; j < entries.size(); ++j) {
      // The number column sorts by current index; ServiceCells lacks that column, so column c
      // reads cells[c - 1], and a missing cell sorts as "".
      if (column == 0) {
        keys.push_back(std::to_string(j));
        continue;
      }
      std::vector<std::string> cells = view_.ServiceCells(entries[j]);
      const auto at = static_cast<std::size_t>(column - 1);
      keys.push_back(at < cells.size() ? std::move(cells[at]) : std::string());
    }
    const auto sorted = SortEntries(entries, keys, order == SortOrder::kDescending);
    if (sorted == entries || !ApplyOrder(sorted, SelectedSlots())) return std::nullopt;
    // Known before the step is recorded, so that observers told of it see
    // the arrow: the record is the history's next change. The number column
    // runs upward whatever the order, so it never shows an arrow.
    last_sort_.reset();
    if (column > 0) {
      // If Record declines the step, the count never reaches this value and no arrow shows.
      last_sort_ = LastSort{{column, order}, CurrentSelection().nav_path, history_changes_ + 1};
    }
    return SortStepName(columns[static_cast<std::size_t>(column)].title, order);
  });
}

std::optional<EditCommands::SortIndicator> EditCommands::CurrentSortIndicator() const {
  // The arrow shows only while no history change has happened since the sort, the current item
  // lists services and the navigator path is unchanged.
  if (!last_sort_ || last_sort_->history_changes != history_changes_) return std::nullopt;
  if (!ShowsServices(view_.current_item())) return std::nullopt;
  if (CurrentSelection().nav_path != last_sort_->nav_path) return std::nullopt;
  return last_sort_->indicator;
}

std::optional<SortOrder> EditCommands::SortByHeader(int column) {
  // Ascending is tried first; when that changes nothing, as on a list already ascending,
  // descending is tried, so repeated header clicks alternate with one step each.
  if (SortList(column, SortOrder::kAscending)) return SortOrder::kAscending;
  if (SortList(column, SortOrder::kDescending)) return SortOrder::kDescending;
  return std::nullopt;
}

std::vector<SortChoice> EditCommands::SortChoices() const {
  const auto& columns = view_.columns();
  std::vector<int> sorted_by;
  // Example: columns "#", "Name", "Freq", "Service ID" give four choices, ascending and descending
  // for columns 1 and 3.
  if (columns.size() > 1) sorted_by.push_back(1);
  for (std::size_t c = 2; c < columns.size(); ++c) {
    if (columns[c].title == kServiceIdField) {
      sorted_by.push_back(static_cast<int>(c));
      break;
    }
  }
  std::vector<SortChoice> choices;
  for (int column : sorted_by) {
    const std::string& title = columns[static_cast<std::size_t>(column)].title;
    for (SortOrder order : {SortOrder::kAscending, SortOrder::kDescending}) {
      choices.push_back({column, order, SortMenuText(title, order)});
    }
  }
  return choices;
}

bool EditCommands::AcceptServiceEdit(ServiceEdit& edit) {
  return Perform([&edit]() -> std::optional<std::string> {
    // The step is named by the mode read before Accept runs.
    const ServiceFormMode mode = edit.form().mode();
    if (!edit.Accept()) return std::nullopt;
    return ServiceStepName(mode);
  });
}

// --- Duplicates ------------------------------------------------------------------

std::vector<DuplicateGroup> EditCommands::FindDuplicates() {
  return velmora::FindDuplicates(db_, navigator_.tree());
}

int EditCommands::SelectServices(std::span<const int32_t> slots) {
  // No slots leave the navigator and selection alone; the selection is not an undo step, so
  // Perform is not used.
  if (slots.empty()) return 0;
  const int sat_column = db_.SatIdInProg();
  const int tp_column = db_.TpIdInProg();
  std::set<int32_t> sats;
  std::set<int32_t> tps;
  for (int32_t slot : slots) {
    // An unreadable satellite or transponder counts as -1, one value of its own.
    sats.insert(db_.GetFieldNumber(NODE_PROG, slot, sat_column).value_or(-1));
    tps.insert(db_.GetFieldNumber(NODE_PROG, slot, tp_column).value_or(-1));
  }
  NavTree& tree = navigator_.tree();
  NavItem* target = nullptr;
  // One satellite narrows the target to its tree item, and one transponder that the view owns
  // narrows it further; otherwise "All services" is shown.
  if (sats.size() == 1) {
    const NavItem* root = tree.FindRoot(NAV_SATELLITES);
    for (int i = 0; root && i < root->ChildCount() && !target; ++i) {
      NavItem* satellite = root->Child(i);
      if (satellite->sat_id != *sats.begin()) continue;
      target = satellite;
      for (int t = 0; tps.size() == 1 && t < satellite->ChildCount(); ++t) {
        NavItem* tp = satellite->Child(t);
        if (tp->tp_id == *tps.begin() && view_.OwnsTransponderNode(*tp)) {
          target = tp;
          break;
        }
      }
    }
  }
  if (target == nullptr) target = tree.FindRoot(NAV_ALL_SERVICES);
  if (target == nullptr) return 0;
  if (navigator_.selected() != target) {
    navigator_.Select(target);
  } else {
    view_.ShowList(target);
  }
  SelectSlots(slots, slots.front());
  // Counts the rows actually selected, which can be fewer than the slots when some are not shown.
  return static_cast<int>(view_.SelectedRows().size());
}

bool EditCommands::DeleteDuplicates(std::span<const int32_t> slots) {
  return Perform([this, slots]() -> std::optional<std::string> {
    std::set<int32_t> gone;
    for (int32_t slot : slots) {
      // Slots already deleted or outside the table are skipped, so gone holds only slots deleted
      // here.
      if (db_.image().NodeAddress(NODE_PROG, slot) < 0) continue;
      db_.image().DeleteNode(NODE_PROG, slot, db_.prompter());
      gone.insert(slot);
    }
    if (gone.empty()) return std::nullopt;
    navigator_.tree().ForEach([&](NavItem& item) {
      if (!item.services.services) return;
      std::vector<int32_t>& entries = item.services.services->slots();
      int removed_in_count = 0;
      for (std::size_t j = 0; j < entries.size(); ++j) {
        // Only entries inside the counted prefix lower service_count, while the erase removes them
        // anywhere; e.g. entries [3, 8, 5, 9, 6] with count 3, deleting 8 and 6, give [3, 5, 9]
        // with count 2.
        if (gone.count(entries[j]) && static_cast<int>(j) < item.services.service_count) {
          ++removed_in_count;
        }
      }
      std::erase_if(entries, [&](int32_t slot) { return gone.count(slot) != 0; });
      item.services.service_count -= removed_in_count;
    });
    // Order gaps are closed only after the nodes are deleted and every list is updated.
    CloseOrderGaps(db_);
    db_.set_modified(true);
    view_.ShowList(view_.current_item());
    const auto count = static_cast<int>(gone.size());
    return "Delete " + std::to_string(count) + (count == 1 ? " duplicate" : " duplicates");
  });
}

// --- Navigator -------------------------------------------------------------------

std::string EditCommands::ItemKindName(const NavItem& item) {
  // Every kind but NAV_TP is named satellite.
  return item.kind == NAV_TP ? "transponder" : "satellite";
}

bool EditCommands::RemoveItem() {
  return Perform([this]() -> std::optional<std::string> {
    const NavItem* item = navigator_.selected();
    if (item == nullptr) return std::nullopt;
    // The name is built while the selected item is still read, before Remove runs.
    const std::string name = "Remove " + ItemKindName(*item);
    if (!navigator_.Remove()) return std::nullopt;
    return name;
  });
}

bool EditCommands::ItemUp() {
  return Perform([this]() -> std::optional<std::string> {
    const NavItem* item = navigator_.selected();
    if (item == nullptr || !navigator_.Up()) return std::nullopt;
    return "Move " + ItemKindName(*item) + " up";
  });
}

bool EditCommands::ItemDown() {
  return Perform([this]() -> std::optional<std::string> {
    const NavItem* item = navigator_.selected();
    if (item == nullptr || !navigator_.Down()) return std::nullopt;
    return "Move " + ItemKindName(*item) + " down";
  });
}

bool EditCommands::MoveItem() {
  return Perform([this]() -> std::optional<std::string> {
    const NavItem* item = navigator_.selected();
    if (item == nullptr || !navigator_.Move()) return std::nullopt;
    return "Move " + ItemKindName(*item);
  });
}

bool EditCommands::MoveItemTo(NavItem* item, int target) {
  return Perform([this, item, target]() -> std::optional<std::string> {
    if (item == nullptr || !navigator_.MoveTo(item, target)) return std::nullopt;
    return "Move " + ItemKindName(*item);
  });
}

NavItem* EditCommands::AcceptNavigatorEdit(NavigatorEdit& edit) {
  NavItem* result = nullptr;
  Perform([&]() -> std::optional<std::string> {
    const std::string name =
        std::string(edit.adding() ? "Add " : "Edit ") + ItemKindName(edit.item());
    result = edit.Accept();
    if (result == nullptr) return std::nullopt;
    return name;
  });
  return result;
}

// --- States ------------------------------------------------------------------------

bool EditCommands::CanMoveSelectionUp() const {
  const std::vector<bool> flags = SelectedFlags();
  // Up is possible when some selected row has an unselected row directly above it; e.g. flags [T,
  // T, F, T] allow it at row 3, while [T, T, F] do not.
  for (std::size_t r = 1; r < flags.size(); ++r) {
    if (flags[r] && !flags[r - 1]) return true;
  }
  return false;
}

bool EditCommands::CanMoveSelectionDown() const {
  const std::vector<bool> flags = SelectedFlags();
  // Down mirrors this: a selected row with an unselected row below it; [T, T, F] allow it at row
  // 1.
  for (std::size_t r = 0; r + 1 < flags.size(); ++r) {
    if (flags[r] && !flags[r + 1]) return true;
  }
  return false;
}

ListMenuState EditCommands::ContextMenu(int row) {
  return FollowSelection(view_.ContextMenu(row));
}

ListMenuState EditCommands::CommandStates() const {
  return FollowSelection(view_.CommandStates());
}

ListMenuState EditCommands::FollowSelection(ListMenuState menu) const {
  const auto selected = view_.SelectedRows();
  // Hidden menus and single-row selections keep the states the view gave them.
  if (!menu.shown || selected.size() < 2) return menu;
  menu.edit = false;
  menu.up = CanMoveSelectionUp();
  menu.down = CanMoveSelectionDown();
  // Move is offered only while at least one row is left unselected.
  menu.move = static_cast<std::size_t>(view_.row_count()) > selected.size();
  menu.switch_ = false;
  return menu;
}

EditMenuState EditCommands::MenuState() const {
  EditMenuState state;
  state.undo = CanUndo();
  state.redo = CanRedo();
  state.undo_text = UndoText();
  state.redo_text = RedoText();
  // Sorting needs a service list with at least two rows; finding duplicates needs at least two
  // live services.
  state.sort = ShowsServices(view_.current_item()) && view_.row_count() > 1;
  state.find_duplicates = db_.image().LiveCount(NODE_PROG) > 1;
  return state;
}

}  // namespace velmora
