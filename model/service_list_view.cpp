/*
 * Turns the current navigator item's service list into the rows, columns, selection and find state
 * of a service list display. SetUpColumns builds the titles from a field table and keeps that
 * table, and FillCells later uses it to read each row's cells. ShowList and RedrawRows walk the
 * item's ServiceList through Visible and FillCells. They keep cells_, row_data_ and selected_ at
 * one entry per row. The list commands hand the rows to the service_database operations and then
 * call Apply, which redraws, trims or re-shows and then selects. Every change ends in an observer
 * call.
 */
#include "model/service_list_view.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace velmora {
namespace {

struct NamedWidth {
  std::string_view name;
  int width;
};
// Matched by exact display name in ListColumnWidth; a name not listed here gets
// kDefaultColumnWidth.
constexpr NamedWidth kColumnWidths[] = {
    {"Service Name", 114}, {"Service Type", 85}, {"Audio Pid1", 73},      {"Audio Pid2", 73},
    {"Audio Pid3", 73},    {"PCR Pid", 58},      {"Favorite Group", 110}, {"Scramble", 60},
    {"Factory", 60},       {"Service ID", 76},
};
constexpr int kDefaultColumnWidth = 70;

struct ShownValue {
  std::string_view stored;
  std::string_view shown;
};
// Display positions whose stored values are shown through a table.
constexpr int kPosServiceType = 2;
constexpr int kPosFavoriteGroup = 9;
constexpr int kPosFirstFlag = 10;
constexpr int kPosSecondFlag = 11;
// Stored texts are compared exactly, so a stored "01" or " 1" finds no entry and shows as an empty
// cell.
constexpr ShownValue kServiceTypes[] = {{"1", "TV"}, {"0", "Radio"}};
// Each listed value is a single bit; a stored combination such as "3" has no entry and shows as an
// empty cell.
constexpr ShownValue kFavoriteGroups[] = {
    {"0", "None"},
    {"1", "Favorite Group 1"},
    {"2", "Favorite Group 2"},
    {"4", "Favorite Group 3"},
    {"8", "Favorite Group 4"},
    {"16", "Favorite Group 5"},
    {"32", "Favorite Group 6"},
    {"64", "Favorite Group 7"},
    {"128", "Favorite Group 8"},
};
constexpr ShownValue kYesNo[] = {{"0", "No"}, {"1", "Yes"}};

// Linear scan where the first equal entry wins; with no match it returns an empty string, never
// the stored text.
template <std::size_t N>
std::string LookUp(const ShownValue (&table)[N], std::string_view stored) {
  for (const auto& entry : table) {
    if (entry.stored == stored) return std::string(entry.shown);
  }
  return {};
}

// The "%3d" row number of display row `row` (0-based).
std::string RowNumber(int row) {
  char text[16];
  // Row 0 gives "  1"; the width pads only up to three digits, so row 999 gives "1000" at full
  // length.
  std::snprintf(text, sizeof text, "%3d", row + 1);
  return text;
}

// Only 'A'..'Z' change; all other bytes, including those of multi-byte UTF-8 letters, pass through
// unchanged.
char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), LowerAscii);
  return out;
}

// Both texts are lowered on every call. A partial search for an empty text matches every row,
// because find("") returns 0.
bool Matches(std::string_view row_text, std::string_view text, bool partial) {
  const std::string row_lower = Lower(row_text);
  const std::string text_lower = Lower(text);
  return partial ? row_lower.find(text_lower) != std::string::npos : row_lower == text_lower;
}

// Only these three kinds list services; nullptr and every other kind give false, which leaves the
// rows empty.
bool ShowsServices(const NavItem* item) {
  return item != nullptr &&
         (item->kind == NAV_ALL_SERVICES || item->kind == NAV_SATELLITE || item->kind == NAV_TP);
}

// Walks parent links upward from `item`, so the result is true for `root` itself and for any
// descendant of it.
bool InSubtree(const NavItem* item, const NavItem* root) {
  for (const NavItem* p = item; p != nullptr; p = p->parent) {
    if (p == root) return true;
  }
  return false;
}

}  // namespace

int ListColumnWidth(std::string_view name) {
  for (const auto& entry : kColumnWidths) {
    if (entry.name == name) return entry.width;
  }
  return kDefaultColumnWidth;
}

std::string ListCellText(int pos, std::string_view stored) {
  switch (pos) {
    case kPosServiceType:
      return LookUp(kServiceTypes, stored);
    case kPosFavoriteGroup:
      return LookUp(kFavoriteGroups, stored);
    case kPosFirstFlag:
    case kPosSecondFlag:
      return LookUp(kYesNo, stored);
    default:
      return std::string(stored);
  }
}

// The Index column exists from construction, so columns_[0] is the number column even before
// SetUpColumns runs.
ServiceListView::ServiceListView(Database& db) : db_(db) {
  columns_.push_back({std::string(kIndexColumnTitle), kIndexColumnWidth});
}

// --- Columns -------------------------------------------------------------------

void ServiceListView::SetUpColumns(int kind) {
  // A kind without a column layout falls back to an empty table, which leaves only the Index
  // column.
  const FieldList* table = db_.layouts().Layout(kind, FieldTable::kColumns);
  SetUpColumns(table ? *table : FieldList{});
}

void ServiceListView::SetUpColumns(const FieldList& columns) {
  // Kept because FillCells reads this table again for every row. Entry k is also the field index
  // passed to GetFieldText.
  column_table_ = columns;
  filled_columns_ = columns.LeadingCount();
  columns_.clear();
  columns_.push_back({std::string(kIndexColumnTitle), kIndexColumnWidth});
  for (std::size_t k = 0; k < columns.size(); ++k) {
    const FieldLayout* field = columns.at(static_cast<int>(k));
    // Masked entries and positions below 1 get no column. Position 0 is reported later, when
    // FillCells reaches it.
    if (field == nullptr || field->masked != 0 || field->pos < 1) continue;
    // The insert index is clamped to the current size, so the order depends on the table order.
    // For example, entries A at pos 3 and then B at pos 1 give [Index, A] and then [Index, B, A].
    const auto at = std::min(static_cast<std::size_t>(field->pos), columns_.size());
    columns_.insert(columns_.begin() + static_cast<std::ptrdiff_t>(at),
                    ListColumn{field->name, ListColumnWidth(field->name)});
  }
  // The columns are announced before ClearRows, which sends OnRowsReset for the now empty rows.
  if (observer_) observer_->OnColumnsReset();
  ClearRows();
}

// --- Rows ------------------------------------------------------------------------

bool ServiceListView::FillCells(int32_t slot, std::vector<std::string>& cells) {
  // Cells are appended in table order, one per usable entry, after the number cell already in
  // `cells`.
  for (int k = 0; k < filled_columns_; ++k) {
    const FieldLayout* field = column_table_.at(k);
    if (field == nullptr || field->masked != 0 || field->pos == -1) continue;
    // Any cells already pushed stay in `cells`; callers keep that row and stop filling further
    // rows.
    if (field->pos == 0) {
      db_.prompter().ShowMessage(kPosZeroMessage);
      return false;
    }
    if (field->pos < 0) continue;
    // A value that cannot be read leaves its cell empty, so the values after
    // it stay under their own titles.
    const auto text = db_.GetFieldText(NODE_PROG, slot, k);
    cells.push_back(text ? ListCellText(field->pos, *text) : std::string());
  }
  return true;
}

// With a TV or Radio filter, the service type number must equal filter_ (0 radio, 1 TV), and a
// service whose type can't be read is hidden. Under any filter, field 0 must also be readable.
bool ServiceListView::Visible(int32_t slot) {
  if (filter_ != kFilterAll) {
    const int type_column = db_.FindField(NODE_PROG, kFieldServiceType, FieldTable::kColumns);
    const auto type = db_.GetFieldNumber(NODE_PROG, slot, type_column);
    if (!type || *type != filter_) return false;
  }
  return db_.GetFieldText(NODE_PROG, slot, 0).has_value();
}

// Each list kind replaces item.services through Assign; any other kind leaves the item untouched.
void ServiceListView::RebuildList(NavItem& item) {
  switch (item.kind) {
    case NAV_ALL_SERVICES:
      item.services.Assign(BuildAllServicesList(db_));
      break;
    case NAV_SATELLITE:
      item.services.Assign(BuildSatelliteList(db_, item.sat_id));
      break;
    case NAV_TP: {
      // A transponder item without a node of its own (the navigator's Add
      // when no node could be allocated) carries only its number under the
      // satellite as its id, which may be another transponder's: it owns no
      // services, so it must not list (and later release) that one's.
      if (!OwnsTransponderNode(item)) {
        item.services.Assign(ServiceList{});
        break;
      }
      // The transponder's list is taken from its satellite's list. That list is built and stored
      // in the satellite when it is missing, so later transponders of the same satellite reuse it.
      NavItem* satellite = item.parent;
      if (satellite != nullptr && satellite->kind == NAV_SATELLITE) {
        if (!satellite->services.services) {
          satellite->services.Assign(BuildSatelliteList(db_, satellite->sat_id));
        }
        item.services.Assign(BuildTransponderList(db_, item.tp_id, *satellite->services.services));
      } else {
        // Without a satellite parent, a satellite list is built from the item's own sat_id only
        // for this call and is not stored.
        item.services.Assign(
            BuildTransponderList(db_, item.tp_id, BuildSatelliteList(db_, item.sat_id)));
      }
      break;
    }
    default:
      break;
  }
}

void ServiceListView::ShowList(NavItem* item) {
  // All three row vectors and the focus are reset together, so they stay the same length.
  cells_.clear();
  row_data_.clear();
  selected_.clear();
  focus_ = -1;
  // current_ is set even for an item that lists no services, so SetTypeFilter can still re-show it
  // later.
  current_ = item;
  if (ShowsServices(item)) {
    // A missing list is always built, even while reuse is on, because the dereference below needs
    // one.
    if (!reuse_built_lists_ || !item->services.services) RebuildList(*item);
    const ServiceList& list = *item->services.services;
    // Stops at service_count or at the first kEmpty entry, whichever comes first.
    for (int j = 0; j < item->services.service_count && list.at(j) != ServiceList::kEmpty; ++j) {
      const int32_t slot = list.at(j);
      if (!Visible(slot)) continue;
      // Numbers follow the shown rows, so filtered services leave no gaps. If positions 0, 1 and 2
      // exist and 1 is hidden, the rows read "  1" (pos 0) and "  2" (pos 2).
      std::vector<std::string> cells{RowNumber(row_count())};
      const bool filled = FillCells(slot, cells);
      cells_.push_back(std::move(cells));
      // The list position and owner let a row be mapped back to its slot later. A row whose fill
      // failed carries no data.
      row_data_.emplace_back(filled ? std::optional<ServiceRow>(ServiceRow{j, &item->services})
                                    : std::nullopt);
      selected_.push_back(false);
      // The failing row stays shown with its partial cells; no later service is listed.
      if (!filled) break;
    }
  }
  if (observer_) observer_->OnRowsReset();
}

void ServiceListView::RedrawRows(int from, int to, int first_row, NavItem* item) {
  if (item == nullptr || item != current_ || !item->services.services) return;
  const ServiceList& list = *item->services.services;
  if (from < 0 || to < from || to >= item->services.service_count || first_row < 0) return;
  // Clamping keeps appended rows contiguous: with 5 rows and first_row 9, filling starts at row 5.
  int row = std::min(first_row, row_count());
  const int first = row;
  for (int j = from; j <= to && list.at(j) != ServiceList::kEmpty; ++j) {
    const int32_t slot = list.at(j);
    if (!Visible(slot)) continue;
    if (row == row_count()) {
      cells_.push_back({RowNumber(row)});
      // An appended row keeps its index-based number; its data is set only after FillCells below.
      row_data_.emplace_back();
      selected_.push_back(false);
    }
    auto& cells = cells_[static_cast<std::size_t>(row)];
    cells.resize(1);  // the number stays as it is
    const bool filled = FillCells(slot, cells);
    row_data_[static_cast<std::size_t>(row)] =
        filled ? std::optional<ServiceRow>(ServiceRow{j, &item->services}) : std::nullopt;
    ++row;
    if (!filled) break;
  }
  // Only when at least one row was touched, naming the inclusive range first..row-1.
  if (observer_ && row > first) observer_->OnRowsChanged(first, row - 1);
}

std::vector<std::string> ServiceListView::ServiceCells(int32_t slot) {
  std::vector<std::string> cells;
  (void)FillCells(slot, cells);
  return cells;
}

void ServiceListView::ClearRows() {
  cells_.clear();
  row_data_.clear();
  selected_.clear();
  focus_ = -1;
  if (observer_) observer_->OnRowsReset();
}

const std::vector<std::string>& ServiceListView::Cells(int row) const {
  if (row < 0 || row >= row_count()) return no_cells_;
  return cells_[static_cast<std::size_t>(row)];
}

std::string ServiceListView::CellText(int row, int column) const {
  const auto& cells = Cells(row);
  if (column < 0 || column >= static_cast<int>(cells.size())) return {};
  return cells[static_cast<std::size_t>(column)];
}

std::optional<ServiceRow> ServiceListView::RowData(int row) const {
  if (row < 0 || row >= row_count()) return std::nullopt;
  return row_data_[static_cast<std::size_t>(row)];
}

// --- Selection -----------------------------------------------------------------

void ServiceListView::SelectRow(int row, bool /*keep_focus*/) {
  if (row < 0 || row >= row_count()) return;
  std::fill(selected_.begin(), selected_.end(), false);
  selected_[static_cast<std::size_t>(row)] = true;
  focus_ = row;
  if (observer_) observer_->OnSelectionChanged();
}

void ServiceListView::SetRowSelected(int row, bool selected) {
  if (row < 0 || row >= row_count()) return;
  selected_[static_cast<std::size_t>(row)] = selected;
  // Deselecting leaves focus_ where it was, even when it points at the row just deselected.
  if (selected) focus_ = row;
  if (observer_) observer_->OnSelectionChanged();
}

void ServiceListView::SelectRows(std::span<const int> rows, int focus_row) {
  std::fill(selected_.begin(), selected_.end(), false);
  int last = -1;
  for (int row : rows) {
    if (row < 0 || row >= row_count()) continue;
    selected_[static_cast<std::size_t>(row)] = true;
    last = row;
  }
  // Without a valid focus_row, the focus goes to the last valid row in the given order, not the
  // highest. For example, rows {5, 2} give focus 2.
  focus_ = focus_row >= 0 && focus_row < row_count() ? focus_row : last;
  if (observer_) observer_->OnSelectionChanged();
}

void ServiceListView::ClearSelection() {
  // focus_ is kept; only the selection flags are cleared.
  std::fill(selected_.begin(), selected_.end(), false);
  if (observer_) observer_->OnSelectionChanged();
}

std::vector<int> ServiceListView::SelectedRows() const {
  std::vector<int> rows;
  for (int row = 0; row < row_count(); ++row) {
    if (selected_[static_cast<std::size_t>(row)]) rows.push_back(row);
  }
  return rows;
}

// The lowest selected index, so with several rows selected the commands act on the topmost one.
int ServiceListView::SelectedRow() const {
  for (int row = 0; row < row_count(); ++row) {
    if (selected_[static_cast<std::size_t>(row)]) return row;
  }
  return -1;
}

// --- Type filter -------------------------------------------------------------------

void ServiceListView::SetTypeFilter(int filter) {
  // An unchanged filter does not re-show, so rows built earlier stay as they are.
  if (filter == filter_) return;
  // The new filter is stored even when there is no current item, so the next ShowList uses it.
  filter_ = filter;
  if (current_ == nullptr) {
    db_.prompter().ShowMessage(kNoCurrentItemMessage);
    return;
  }
  ShowList(current_);
}

// --- List commands -------------------------------------------------------------------

DeleteResult ServiceListView::DeleteSelected() {
  const std::vector<int> rows = SelectedRows();
  const DeleteResult result = DeleteServices(db_, row_data(), rows);
  Apply(result);
  return result;
}

ListChange ServiceListView::MoveSelectedUp() {
  // With no selection, -1 is passed through and the operation decides; the index-based commands
  // below return early instead.
  const ListChange change = MoveServiceUp(db_, row_data(), SelectedRow());
  Apply(change);
  return change;
}

ListChange ServiceListView::MoveSelectedDown() {
  const ListChange change = MoveServiceDown(db_, row_data(), SelectedRow());
  Apply(change);
  return change;
}

ListChange ServiceListView::MoveSelectedToIndex() {
  const int row = SelectedRow();
  // Returns the default ListChange without touching the database or calling Apply.
  if (row < 0) return {};
  const ListChange change = MoveServiceToIndex(db_, row_data(), row);
  Apply(change);
  return change;
}

ListChange ServiceListView::SwitchSelectedWithIndex() {
  const int row = SelectedRow();
  if (row < 0) return {};
  const ListChange change = SwitchServiceWithIndex(db_, row_data(), row);
  Apply(change);
  return change;
}

NavItem* ServiceListView::OwnerItem(const ServiceListOwner* owner) const {
  // Only the current item's own list matches; a change reported for another item's list redraws
  // nothing.
  return current_ != nullptr && owner == &current_->services ? current_ : nullptr;
}

void ServiceListView::Apply(const ListChange& change) {
  if (!change.changed) return;
  if (NavItem* item = OwnerItem(change.owner)) {
    RedrawRows(change.redraw_from, change.redraw_to, change.first_row, item);
  }
  // Runs even when no rows were redrawn; a select_row outside the rows is ignored by SelectRow.
  SelectRow(change.select_row);
}

void ServiceListView::Apply(const DeleteResult& result) {
  if (result.deleted > 0) {
    // Rows are trimmed from the end so the three vectors stay aligned until any refill: 10 rows
    // with 3 deleted keep 7. The max guards against more deletions than rows.
    const int keep = std::max(0, row_count() - result.deleted);
    cells_.resize(static_cast<std::size_t>(keep));
    row_data_.resize(static_cast<std::size_t>(keep));
    selected_.resize(static_cast<std::size_t>(keep));
    if (focus_ >= keep) focus_ = -1;
  }
  // A refresh rebuilds every row from the current item; otherwise the observer only hears about
  // the trimmed rows.
  if (result.refresh && current_ != nullptr) {
    ShowList(current_);
  } else if (result.deleted > 0 && observer_) {
    observer_->OnRowsReset();
  }
}

void ServiceListView::ServiceWritten(NavItem& item, int32_t slot, int position, bool created) {
  if (created) {
    // Only a transponder under a satellite triggers the rebuild; the transponder's own list is
    // rebuilt when ShowList runs RebuildList.
    NavItem* satellite = item.kind == NAV_TP ? item.parent : nullptr;
    if (satellite != nullptr && satellite->kind == NAV_SATELLITE) {
      satellite->services.Assign(BuildSatelliteList(db_, satellite->sat_id));
    }
  }
  // For an item that isn't shown, only the satellite list above is refreshed.
  if (&item != current_) return;
  int row = -1;
  // The loop is skipped for a created service, so row stays -1 and the whole list is re-shown.
  // When several rows match, the last one wins.
  for (int r = 0; r < row_count() && !created; ++r) {
    const auto& data = row_data_[static_cast<std::size_t>(r)];
    if (data && data->owner == &item.services && data->position == position) row = r;
  }
  if (row >= 0 && Visible(slot)) {
    RedrawRows(position, position, row, current_);
  } else {
    ShowList(current_);
  }
  // The row is looked up by slot after the redraw, because a full re-show may have moved it.
  row = RowOfSlot(slot);
  if (row >= 0) SelectRow(row);
}

int ServiceListView::RowOfSlot(int32_t slot) const {
  // kEmpty is never matched. Each row's slot is read from its owner's list as that list is now,
  // not as it was when the row was filled.
  if (slot == ServiceList::kEmpty) return -1;
  for (int r = 0; r < row_count(); ++r) {
    const auto& data = row_data_[static_cast<std::size_t>(r)];
    if (!data || !data->owner || !data->owner->services) continue;
    if (data->owner->services->at(data->position) == slot) return r;
  }
  return -1;
}

bool ServiceListView::OwnsTransponderNode(const NavItem& item) const {
  // Both the record index and the node's address in the image must be non-negative.
  return item.kind == NAV_TP && item.record >= 0 &&
         db_.image().NodeAddress(NODE_TP, item.record) >= 0;
}

bool ServiceListView::CanInsertService() const {
  return current_ != nullptr && OwnsTransponderNode(*current_);
}

bool ServiceListView::CanAddService() const {
  return CanInsertService();
}

// --- Menu and keys -------------------------------------------------------------------

ListMenuState ServiceListView::MenuStates(bool on_row) const {
  // Only the topmost selected row is considered. Up is off on row 0, down is off on the last row,
  // and move and switch need at least two rows.
  ListMenuState menu;
  if (!ShowsServices(current_)) return menu;
  menu.shown = true;
  const int selected = SelectedRow();
  if (on_row && selected >= 0) {
    menu.edit = true;
    menu.remove = true;
    menu.up = selected != 0;
    menu.down = selected != row_count() - 1;
    menu.move = row_count() > 1;
    menu.switch_ = row_count() > 1;
  }
  menu.insert = CanInsertService();
  menu.add = CanAddService();
  return menu;
}

ListMenuState ServiceListView::ContextMenu(int row) {
  if (!ShowsServices(current_)) return {};
  const bool on_row = row >= 0 && row < row_count();
  // A right click on an unselected row collapses to a single selection; one on a selected row
  // keeps a multiple selection.
  if (on_row && !selected_[static_cast<std::size_t>(row)]) SelectRow(row);
  return MenuStates(on_row);
}

ListMenuState ServiceListView::CommandStates() const {
  // With no selected row, the row-specific flags stay false, because MenuStates requires a
  // selection as well.
  return MenuStates(/*on_row=*/true);
}

bool ServiceListView::KeysActive() const {
  return ShowsServices(current_) && row_count() > 0;
}

ListKeyAction ServiceListView::KeyAction(ListKey key) const {
  if (!KeysActive()) return ListKeyAction::kNone;
  const int selected = SelectedRow();
  // Up, Down and Insert are decided here from the selection and item kind; every other key comes
  // from kListKeyTable.
  switch (key) {
    case ListKey::kUp:
      return selected > 0 ? ListKeyAction::kReselect : ListKeyAction::kNone;
    case ListKey::kDown:
      return selected >= 0 && selected < row_count() - 1 ? ListKeyAction::kReselect
                                                         : ListKeyAction::kNone;
    case ListKey::kInsert:
      // current_ is non-null here, because KeysActive required ShowsServices(current_).
      return current_->kind == NAV_TP ? ListKeyAction::kInsert : ListKeyAction::kNone;
    default:
      break;
  }
  for (const auto& binding : kListKeyTable) {
    if (binding.key == key) return binding.action;
  }
  return ListKeyAction::kNone;
}

// --- Find ------------------------------------------------------------------------------

int ServiceListView::SearchFrom(int start, std::string_view text, bool partial) const {
  // Only column 1, the first field column, is searched. A negative start begins at row 0, and a
  // start past the last row finds nothing.
  for (int row = std::max(start, 0); row < row_count(); ++row) {
    if (Matches(CellText(row, 1), text, partial)) return row;
  }
  return -1;
}

// A miss resets find_next_row_ to 0 and retries once from row 0. For example, with 5 rows, start 3
// and the only hit at row 1, the wrap finds row 1 and find_next_row_ becomes 2.
int ServiceListView::Search(int start, std::string_view text, bool partial) {
  int row = SearchFrom(start, text, partial);
  if (row < 0) {
    find_next_row_ = 0;
    row = SearchFrom(0, text, partial);
  }
  if (row >= 0) {
    SelectRow(row);
    find_next_row_ = row + 1;
  }
  return row;
}

int ServiceListView::FindNext(std::string_view text, bool partial) {
  int start = find_next_row_;
  // Only the text is compared; a changed `partial` alone keeps the old start row.
  if (text != find_text_) {
    find_text_ = std::string(text);
    start = 0;
  }
  return Search(start, text, partial);
}

int ServiceListView::FindFromDialog(std::string_view text, bool partial) {
  find_text_ = std::string(text);
  find_partial_ = partial;
  find_next_row_ = 0;
  const int selected = SelectedRow();
  // The search starts at the selected row itself, so that row can be found again.
  return Search(selected >= 0 ? selected : 0, find_text_, find_partial_);
}

int ServiceListView::FindAgain() {
  // FindNext gets a local copy, so the view it receives never refers to find_text_, which FindNext
  // may reassign.
  const std::string text = find_text_;
  return FindNext(text, find_partial_);
}

// --- Navigator -------------------------------------------------------------------------

void ServiceListView::OnNavSelectionChanged(NavItem* item, NavItem* /*parent*/) {
  ShowList(item);
}

void ServiceListView::OnNavItemDeleting(const NavItem& item) {
  // The rows are dropped only when the current item is the one being deleted or lies below it, so
  // current_ is cleared before that item goes away.
  if (current_ == nullptr || !InSubtree(current_, &item)) return;
  current_ = nullptr;
  ClearRows();
}

}  // namespace velmora
