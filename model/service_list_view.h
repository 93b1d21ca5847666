#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/database.h"
#include "model/nav_tree.h"
#include "model/navigator.h"
#include "model/node_template.h"
#include "model/service_database.h"
#include "model/service_list.h"

namespace velmora {

// Type filter values: the TV, Radio and TV/Radio buttons.
inline constexpr int kFilterRadio = 0;
inline constexpr int kFilterTv = 1;
inline constexpr int kFilterAll = 2;

inline constexpr std::string_view kIndexColumnTitle = "Index";
inline constexpr int kIndexColumnWidth = 44;
inline constexpr std::string_view kPosZeroMessage = "pos 0 error!";
inline constexpr std::string_view kNoCurrentItemMessage = "error!";

// Command ids of the list's menu and keys.
enum ListCommand : int {
  kCmdInsertService = 32782,
  kCmdAddService = 32783,
  kCmdEditService = 32784,
  kCmdDeleteService = 32785,
  kCmdServiceUp = 32786,
  kCmdServiceDown = 32787,
  kCmdMoveService = 32788,
  kCmdSwitchService = 32789,
  kCmdFind = 57636,
};

// One list column: its title and width in pixels, left-justified.
struct ListColumn {
  std::string title;
  int width = 0;

  bool operator==(const ListColumn&) const = default;
};

// The width of a field column by display name (70 for names without one).
int ListColumnWidth(std::string_view name);
// The shown text of a stored field text at display position `pos`: the
// service type (2), favourite group (9) and the two yes/no flags (10, 11) are
// looked up, an unknown stored text giving ""; other positions show the text.
std::string ListCellText(int pos, std::string_view stored);

// The context menu of the list: which of its commands are enabled.
struct ListMenuState {
  bool shown = false;
  bool edit = false;
  bool up = false;
  bool down = false;
  bool move = false;
  bool switch_ = false;
  bool insert = false;
  bool remove = false;  // delete
  bool add = false;

  bool operator==(const ListMenuState&) const = default;
};

// Keys the list reacts to (after the list's own cursor handling).
enum class ListKey { kEnter, kUp, kDown, kInsert, kDelete, kPadPlus, kPadMinus, kPadDivide, kF3 };

// What a key asks for.
enum class ListKeyAction {
  kNone,
  kEdit,      // edit the selected service (kCmdEditService)
  kReselect,  // select the row under the cursor again (single selection follows it)
  kInsert,    // insert a service (kCmdInsertService)
  kDelete,    // delete the selected services (kCmdDeleteService)
  kDown,      // kCmdServiceDown
  kUp,        // kCmdServiceUp
  kFind,      // open the find dialog (kCmdFind)
  kFindNext,  // find next with the remembered text and partial option
};

struct ListKeyBinding {
  ListKey key;
  ListKeyAction action;
};
// The key table. Up and Down re-select only away from the first and last row;
// Insert only for a transponder.
inline constexpr ListKeyBinding kListKeyTable[] = {
    {ListKey::kEnter, ListKeyAction::kEdit},    {ListKey::kUp, ListKeyAction::kReselect},
    {ListKey::kDown, ListKeyAction::kReselect}, {ListKey::kInsert, ListKeyAction::kInsert},
    {ListKey::kDelete, ListKeyAction::kDelete}, {ListKey::kPadPlus, ListKeyAction::kDown},
    {ListKey::kPadMinus, ListKeyAction::kUp},   {ListKey::kPadDivide, ListKeyAction::kFind},
    {ListKey::kF3, ListKeyAction::kFindNext},
};

// Told when the rows or the selection change, so a view refreshes.
class ServiceListViewObserver {
 public:
  virtual ~ServiceListViewObserver() = default;
  virtual void OnColumnsReset() {}
  // Rows were removed, appended or refilled from scratch.
  virtual void OnRowsReset() {}
  // The cells of rows first..last (inclusive) changed; rows may have been
  // appended at the end.
  virtual void OnRowsChanged(int /*first*/, int /*last*/) {}
  virtual void OnSelectionChanged() {}
};

// The service list the editor shows on the right: columns from the PROG
// column table, one row per service of the current navigator item that passes
// the type filter, the row selection, the find state and the list commands.
// The rows and the current item live here; the Database owns the data. The
// editor's list widget and the command line only display what this computes.
//
// Observe the Navigator with this object: the selected item becomes the
// current item and is shown, and an item being deleted is dropped first.
class ServiceListView : public NavigatorObserver {
 public:
  explicit ServiceListView(Database& db);
  ServiceListView(const ServiceListView&) = delete;
  ServiceListView& operator=(const ServiceListView&) = delete;

  void set_observer(ServiceListViewObserver* observer) { observer_ = observer; }
  Database& database() { return db_; }

  // --- Columns ---------------------------------------------------------
  // "Index" (44), then one column per column-table entry of `kind` that is not
  // masked and has a position, at index pos, titled by name. Call after every
  // template load or parse. Clears the rows.
  void SetUpColumns(int kind = NODE_PROG);
  // The same from a given column table (entry k describes display column
  // k + 1); rows are filled from its first LeadingCount() entries.
  void SetUpColumns(const FieldList& columns);
  const std::vector<ListColumn>& columns() const { return columns_; }

  // --- Rows ------------------------------------------------------------
  // Makes `item` current, rebuilds its service list (all services, a
  // satellite's, or a transponder's, building the satellite's first when
  // absent; a transponder without a node of its own gets an empty list),
  // stores it in the item and fills the rows: services passing the
  // type filter with a readable first field, numbered "%3d" from 1. A column
  // entry at pos 0 shows "pos 0 error!" and ends the fill. nullptr or a root
  // of satellites clears the rows.
  void ShowList(NavItem* item);
  // Refills the rows of list positions `from`..`to` of `item` (inclusive; up to
  // the first empty entry) starting at display row `first_row`: existing rows
  // keep their numbers, missing rows are appended. Nothing for a bad range.
  void RedrawRows(int from, int to, int first_row, NavItem* item);
  // Removes every row.
  void ClearRows();
  // While set, showing an item whose list is built fills the rows from that
  // list as it stands instead of building it again: undo and redo give the
  // lists back exactly, and building "All Services" anew could renumber.
  void set_reuse_built_lists(bool reuse) { reuse_built_lists_ = reuse; }
  // The cells a row of `slot` shows after its number (display columns 1 on),
  // whether or not the service passes the type filter.
  std::vector<std::string> ServiceCells(int32_t slot);

  NavItem* current_item() const { return current_; }
  int row_count() const { return static_cast<int>(cells_.size()); }
  // Cell texts of a row: column 0 is the number; empty for a bad row.
  const std::vector<std::string>& Cells(int row) const;
  // The text of one cell, "" when absent.
  std::string CellText(int row, int column) const;
  // Row data in display order, for the list operations of service_database.h.
  ServiceRows row_data() const { return row_data_; }
  std::optional<ServiceRow> RowData(int row) const;

  // --- Selection ---------------------------------------------------------
  // Selects `row` alone and gives it the focus (nothing for a bad row).
  // keep_focus only matters to a widget that shows the old focus.
  void SelectRow(int row, bool keep_focus = false);
  // Adds or removes a row from a multiple selection.
  void SetRowSelected(int row, bool selected);
  // Selects exactly `rows` (bad rows are skipped) with the focus on
  // `focus_row` (-1: the last of them), telling the observer once.
  void SelectRows(std::span<const int> rows, int focus_row = -1);
  void ClearSelection();
  // The selected rows in increasing order.
  std::vector<int> SelectedRows() const;
  // The first selected row, or -1.
  int SelectedRow() const;
  int focus_row() const { return focus_; }

  // --- Type filter ---------------------------------------------------------
  int type_filter() const { return filter_; }
  // A new value re-shows the current item; without one "error!" is shown.
  void SetTypeFilter(int filter);

  // --- List commands ---------------------------------------------------------
  // Drive the list operations with the view's rows and apply what they return.
  DeleteResult DeleteSelected();
  ListChange MoveSelectedUp();
  ListChange MoveSelectedDown();
  ListChange MoveSelectedToIndex();
  ListChange SwitchSelectedWithIndex();
  // Redraws and selects as an up, down, move or switch asks.
  void Apply(const ListChange& change);
  // Removes the deleted rows from the end and re-shows the current item.
  void Apply(const DeleteResult& result);

  // After the service form wrote the service in `slot` at `position` of
  // `item`'s list, editing it or creating it there (add, insert). A created
  // service rebuilds the owning satellite's list (the transponder's list is
  // built from it). When `item` is shown, a created service, or an edited
  // one that no longer passes the type filter, refills the rows; an edited
  // one otherwise has its row redrawn. The service's row is then selected
  // when it is shown.
  void ServiceWritten(NavItem& item, int32_t slot, int position, bool created);
  // The display row showing `slot`, or -1.
  int RowOfSlot(int32_t slot) const;

  // Whether insert and add are available: the target (the selected row's
  // item, else the current item) is a transponder with a node of its own.
  bool CanInsertService() const;
  bool CanAddService() const;
  // Whether `item` is a transponder whose node is live in the "TT01" table.
  // One that is not has no id of its own (only its number under the
  // satellite): it lists no services and takes none.
  bool OwnsTransponderNode(const NavItem& item) const;

  // --- Menu and keys -------------------------------------------------------
  // Right click on `row` (-1: beside the rows). A click on a row that is not
  // selected selects it. `shown` is false without a current item of the
  // kinds all services, satellite or transponder.
  ListMenuState ContextMenu(int row);
  // The same commands as the menu bar and the keys offer them: the states of
  // a right click on the selected row, without touching the selection (with
  // no row selected, those of a click beside the rows).
  ListMenuState CommandStates() const;
  // What `key` does now: kNone when keys are inactive (no current item of
  // those kinds, or no rows) or the key does nothing at this row.
  ListKeyAction KeyAction(ListKey key) const;

  // --- Find ----------------------------------------------------------------
  // Compares the column-1 texts: partial = the lower-cased text occurs in the
  // lower-cased row text; exact = equal ignoring case (ASCII letters). A new
  // text searches from row 0, the same text from after the last hit; the
  // search runs to the last row inclusive. A miss wraps once to row 0; a
  // second miss ends silently. A hit selects the row. Returns the row or -1.
  int FindNext(std::string_view text, bool partial);
  // The find dialog ended with OK: remembers text and option and searches
  // from the selected row (row 0 without one), wrapping as FindNext.
  int FindFromDialog(std::string_view text, bool partial);
  // F3: FindNext with the remembered text and option.
  int FindAgain();
  const std::string& find_text() const { return find_text_; }
  bool find_partial() const { return find_partial_; }
  int find_next_row() const { return find_next_row_; }

  // --- NavigatorObserver ----------------------------------------------------
  void OnNavSelectionChanged(NavItem* item, NavItem* parent) override;
  void OnNavItemDeleting(const NavItem& item) override;

 private:
  // Fills the field cells of `slot` after the number; false on "pos 0 error!".
  bool FillCells(int32_t slot, std::vector<std::string>& cells);
  bool Visible(int32_t slot);
  void RebuildList(NavItem& item);
  int SearchFrom(int start, std::string_view text, bool partial) const;
  int Search(int start, std::string_view text, bool partial);
  NavItem* OwnerItem(const ServiceListOwner* owner) const;
  bool KeysActive() const;
  // The menu's states for a click on a row (`on_row`) or beside the rows.
  ListMenuState MenuStates(bool on_row) const;

  Database& db_;
  ServiceListViewObserver* observer_ = nullptr;
  std::vector<ListColumn> columns_;
  FieldList column_table_;
  int filled_columns_ = 0;

  NavItem* current_ = nullptr;
  std::vector<std::vector<std::string>> cells_;
  const std::vector<std::string> no_cells_;  // what Cells gives for a bad row
  std::vector<std::optional<ServiceRow>> row_data_;
  std::vector<bool> selected_;
  int focus_ = -1;
  int filter_ = kFilterAll;

  std::string find_text_;
  bool find_partial_ = false;
  int find_next_row_ = 0;
  bool reuse_built_lists_ = false;
};

}  // namespace velmora
