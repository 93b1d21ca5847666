#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/database.h"
#include "model/duplicates.h"
#include "model/edit_history.h"
#include "model/form_commands.h"
#include "model/navigator.h"
#include "model/service_list_view.h"

namespace velmora {

// Menu texts of the history commands; "Undo " / "Redo " precede a step's name.
inline constexpr std::string_view kUndoText = "Undo";
inline constexpr std::string_view kRedoText = "Redo";
// Keys of the commands the editor adds beyond the list's own (Qt's names).
inline constexpr std::string_view kUndoShortcut = "Ctrl+Z";
inline constexpr std::string_view kRedoShortcuts[] = {"Ctrl+Shift+Z", "Ctrl+Y"};
inline constexpr std::string_view kServicesUpShortcut = "Ctrl+Up";
inline constexpr std::string_view kServicesDownShortcut = "Ctrl+Down";
inline constexpr std::string_view kFindDuplicatesText = "Find Duplicates";

enum class SortOrder { kAscending, kDescending };

// "1 service", "3 services".
std::string ServiceCountText(int count);
// Step names, as the Edit menu shows them after "Undo " or "Redo ".
std::string SortStepName(std::string_view column_title, SortOrder order);
// The Edit menu's sort entries under "Sort": "By Service Name (Ascending)".
std::string SortMenuText(std::string_view column_title, SortOrder order);

// Where rows dropped on the list go (the `target_row` of MoveRowsTo): before
// the row under the pointer, or after it when the pointer is in its lower
// half; after the last row when dropped beside the rows (`row_under` -1).
int DropTargetRow(int row_under, bool lower_half, int row_count);

// One entry of the Edit menu's "Sort": the display column and the order.
struct SortChoice {
  int column = 0;
  SortOrder order = SortOrder::kAscending;
  std::string text;  // SortMenuText

  bool operator==(const SortChoice&) const = default;
};

// Told about the history and the modified flag. Every callback has an empty
// default so that observers pick what they need.
class EditObserver {
 public:
  virtual ~EditObserver() = default;
  // A step was recorded, undone or redone, or the history began afresh: the
  // undo and redo texts and states may have changed.
  virtual void OnHistoryChanged() {}
  // An edit, an undo or a redo changed the modified flag.
  virtual void OnModifiedChanged() {}
};

// What the Edit menu enables and shows.
struct EditMenuState {
  bool undo = false;
  bool redo = false;
  std::string undo_text{kUndoText};  // "Undo Move 3 services"
  std::string redo_text{kRedoText};
  bool sort = false;             // the shown item's list can be sorted
  bool find_duplicates = false;  // a database with services is open

  bool operator==(const EditMenuState&) const = default;
};

// Every change the user makes to the open database, as one named step that
// undo can take back: the service list's add, insert, edit, delete, up, down,
// move, drag and drop, switch and sort; the navigator's add, edit, remove,
// up, down and move of satellites and transponders; and deleting duplicates.
// The editor and the command line call these; each records its step, keeps
// the modified flag and tells the observers and the views. The list commands
// act on every selected row of the view at once and keep those services
// selected; with one row selected they behave exactly as the list's own
// commands.
//
// Undo and redo restore the database, its tables, the tree and the lists
// byte for byte, show the navigator item and select the services as they
// were, and clear the modified flag when they arrive back at the state last
// saved or opened. Tree items may be replaced by undo and redo (the
// navigator announces it: OnNavItemDeleting, OnNavChildrenChanged(nullptr)
// and the selection), so views must not keep item pointers across them.
//
// The database, navigator and view must outlive this object.
class EditCommands {
 public:
  EditCommands(Database& db, Navigator& navigator, ServiceListView& view);
  EditCommands(const EditCommands&) = delete;
  EditCommands& operator=(const EditCommands&) = delete;

  // Observers are not owned; remove one before it is destroyed.
  void AddObserver(EditObserver* observer);
  void RemoveObserver(EditObserver* observer);

  // --- History ---------------------------------------------------------------
  // A fresh history on the database as it is now (after an open, a save or a
  // close), which counts as saved.
  void ResetHistory();
  bool CanUndo() const { return history_.CanUndo(); }
  bool CanRedo() const { return history_.CanRedo(); }
  // "Undo Move 3 services", or "Undo" when there is nothing to undo.
  std::string UndoText() const;
  std::string RedoText() const;
  bool Undo();
  bool Redo();
  const EditHistory& history() const { return history_; }

  // --- Service list --------------------------------------------------------------
  // Delete: the services of every selected row ("Delete N services"); the
  // list's messages ("del failed 0" ...) as before. The row that takes the
  // place of the first deleted one is selected.
  bool DeleteSelected();
  // Up and down: every selected row with an unselected row above (below) it
  // moves by one ("Move N services up"/"down").
  bool MoveSelectedUp();
  bool MoveSelectedDown();
  // Move: asks "Move Service Information" for a 1-based row number; several
  // selected rows go there as a block, the first of them at that row
  // ("Invalid index" outside 1..rows, "Same to index selected" when nothing
  // would move). "Move N services".
  bool MoveSelectedToIndex();
  // Drag and drop: the services of `rows` go before display row
  // `target_row` (the row count: after the last row), keeping their order,
  // as an order-number move ("Move N services"); the moved rows are selected
  // afterwards.
  bool MoveRowsTo(std::span<const int> rows, int target_row);
  // Switch: one selected row only, as the list's own command.
  bool SwitchSelectedWithIndex();
  // Sorts the whole list of the shown item (also the services the type
  // filter hides) by the texts of display column `column` (0 sorts by the
  // present order), stably, ascending or descending. The order numbers stay
  // the ones the list had. False when nothing moved.
  bool SortList(int column, SortOrder order);
  // A click on the title of display column `column`: sorts ascending, or
  // descending when the list already runs ascending by that column (so a
  // second click turns it round). The order applied; nothing when neither
  // order moves a service.
  std::optional<SortOrder> SortByHeader(int column);
  // The sort arrow of the list's column titles: the column and order of the
  // last sort of the shown item's list, as long as nothing has changed since
  // (no other step, undo, redo or fresh history; another item shown hides it
  // until that list is shown again). Nothing when the list is not known to
  // run in a column's order.
  struct SortIndicator {
    int column = 0;
    SortOrder order = SortOrder::kAscending;

    bool operator==(const SortIndicator&) const = default;
  };
  std::optional<SortIndicator> CurrentSortIndicator() const;
  // The sort entries of the Edit menu: by name (the first field column) and
  // by "Service ID" when the list has that column, each ascending and
  // descending. Empty before the columns are set up.
  std::vector<SortChoice> SortChoices() const;
  // The service dialog closed with OK: writes it back ("Add service",
  // "Insert service", "Edit service").
  bool AcceptServiceEdit(ServiceEdit& edit);

  // --- Duplicates --------------------------------------------------------------
  std::vector<DuplicateGroup> FindDuplicates();
  // Shows the smallest item listing all of `slots` (their transponder, their
  // satellite, else all services) and selects their rows. The number of rows
  // selected.
  int SelectServices(std::span<const int32_t> slots);
  // Deletes the given services in one step ("Delete N duplicates"), takes
  // them out of every item's list and closes the order-number gaps.
  bool DeleteDuplicates(std::span<const int32_t> slots);

  // --- Navigator ------------------------------------------------------------------
  // The navigator's commands on its selected item ("Remove satellite",
  // "Move transponder up", "Move satellite" ...), with their messages.
  bool RemoveItem();
  bool ItemUp();
  bool ItemDown();
  bool MoveItem();
  bool MoveItemTo(NavItem* item, int target);
  // The satellite or transponder dialog closed with OK ("Add satellite",
  // "Edit transponder" ...). Returns the item in the tree, as Accept does.
  NavItem* AcceptNavigatorEdit(NavigatorEdit& edit);

  // --- States ----------------------------------------------------------------------
  // The list's context menu as the list computes it, with up, down, move,
  // switch and edit following the whole selection when several rows are
  // selected.
  ListMenuState ContextMenu(int row);
  // The same commands as the menu bar and the keys offer them
  // (ServiceListView::CommandStates), following the whole selection as
  // ContextMenu does.
  ListMenuState CommandStates() const;
  // Whether up (down) would move any selected row.
  bool CanMoveSelectionUp() const;
  bool CanMoveSelectionDown() const;
  EditMenuState MenuState() const;

  // Where the user is now, as a step records it.
  EditSelection CurrentSelection() const;

 private:
  // Runs `op`, which returns the step's name when it did its command, and
  // records the step.
  bool Perform(const std::function<std::optional<std::string>()>& op);
  void ShowSelection(const EditSelection& selection);
  void NotifyHistory();
  void NotifyModified();
  // The current item's rows as list positions, or nothing when a row does
  // not name the current item's list.
  std::optional<std::vector<int>> RowPositions() const;
  std::vector<bool> SelectedFlags() const;
  // Puts `new_order` into the current item's list as an order-number move,
  // redraws and selects `select`.
  bool ApplyOrder(std::span<const int32_t> new_order, std::span<const int32_t> select);
  std::vector<int32_t> SelectedSlots() const;
  void SelectSlots(std::span<const int32_t> slots, int32_t focus);
  static std::string ItemKindName(const NavItem& item);
  // Up, down, move, switch and edit for a selection of several rows.
  ListMenuState FollowSelection(ListMenuState menu) const;

  Database& db_;
  Navigator& navigator_;
  ServiceListView& view_;
  EditHistory history_;
  std::vector<EditObserver*> observers_;
  // Counts the history's changes, so that a sort knows whether anything came
  // after it.
  uint64_t history_changes_ = 0;
  struct LastSort {
    SortIndicator indicator;
    std::vector<int> nav_path;  // the item whose list was sorted
    uint64_t history_changes = 0;
  };
  std::optional<LastSort> last_sort_;
};

}  // namespace velmora
