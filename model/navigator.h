#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/database.h"
#include "model/nav_tree.h"

namespace velmora {

// Labels of the two roots.
inline constexpr std::string_view kAllServicesLabel = "All Services";
inline constexpr std::string_view kSatellitesLabel = "Satellite Information";

// Messages of the navigator commands.
inline constexpr std::string_view kParentlessTransponderMessage = "Sat item : 0x0";
inline constexpr std::string_view kMoveTargetMissingMessage = "Target doesn't exist!";
// Title of the position question of Move (a 1-based position among the siblings).
inline constexpr std::string_view kMoveItemTitle = "Move";

// "[ %d ]  TP_%d_V_%d" when `pol` is non-zero, "[ %d ]  TP_%d_H_%d" when it is
// zero, of the 1-based number under the satellite, the frequency and the
// symbol rate. The number part ends in two spaces.
std::string TransponderLabel(int number, int32_t frq, int32_t pol, int32_t sym);

// Which entries of the navigator's context menu (Edit, Add, Remove, Up, Down,
// Move) are enabled; `shown` is false when no menu opens at all.
struct NavMenuState {
  bool shown = false;
  bool edit = false;
  bool add = false;
  bool remove = false;
  bool up = false;
  bool down = false;
  bool move = false;

  bool operator==(const NavMenuState&) const = default;
};

// Told about what the navigator does to its tree. Every callback has an empty
// default so that observers pick what they need.
class NavigatorObserver {
 public:
  virtual ~NavigatorObserver() = default;
  // The selection changed to `item` (nullptr: nothing selected); `parent` is
  // its parent (nullptr for a root). The service list shows `item`'s services.
  virtual void OnNavSelectionChanged(NavItem* /*item*/, NavItem* /*parent*/) {}
  // `item` and its subtree are about to be freed; their nodes have been
  // released. Nothing may keep a pointer into the subtree after this.
  virtual void OnNavItemDeleting(const NavItem& /*item*/) {}
  // The children of `parent` (nullptr: the roots) were added, removed,
  // reordered or relabelled; after Fill and Clear, `parent` is nullptr.
  virtual void OnNavChildrenChanged(NavItem* /*parent*/) {}
};

// The lowest free satellite and transponder ids, taken from the ids the tree
// uses. Ids are 0..65535; anything outside is ignored.
class IdUsage {
 public:
  static constexpr int kIdCount = 65536;
  // Returned by NewSatelliteId/NewTransponderId when every id is used.
  static constexpr int kNoFreeId = kIdCount;

  void Clear();
  // Marks the satellite id of every NAV_SATELLITE item and the transponder id
  // of every NAV_TP item, after clearing.
  void Rebuild(const NavTree& tree);
  // The lowest unused id, now marked used; kNoFreeId (nothing marked) when all
  // are used.
  int NewSatelliteId();
  int NewTransponderId();

  bool SatelliteIdUsed(int id) const;
  bool TransponderIdUsed(int id) const;

  // The marked ids as bytes, for the edit history, and back. Restore takes
  // only what Encode gave (false, nothing changed, for anything else).
  std::vector<uint8_t> Encode() const;
  bool Restore(std::span<const uint8_t> bytes);

 private:
  static constexpr std::size_t kMapBytes = kIdCount / 8;
  // Ids are only ever marked between two Clears, so every id below `lowest`
  // is known to be used. Id n is bit n % 8 of byte n / 8: the form Encode
  // gives, so that the history copies a map in one go.
  struct Map {
    std::array<uint8_t, kMapBytes> used{};
    int lowest = 0;
  };
  static int TakeLowest(Map& map);
  static bool Used(const Map& map, int id);
  static void Mark(Map& map, int32_t id);

  Map satellites_;
  Map transponders_;
};

// The satellite and transponder tree over the open database: builds it from
// the "ST01" and "TT01" tables, deletes items (releasing the nodes they own),
// removes, reorders and relabels them, and tells its observers.
//
// Commands (Remove, Up, Down, Move, PrepareAdd) work on the selected item and
// do nothing without one. Messages and the Move question go to the database's
// Prompter. The tree and the database must outlive the navigator.
class Navigator {
 public:
  Navigator(NavTree& tree, Database& db);
  Navigator(const Navigator&) = delete;
  Navigator& operator=(const Navigator&) = delete;

  NavTree& tree() { return tree_; }
  const NavTree& tree() const { return tree_; }
  Database& database() { return db_; }

  // Observers are not owned; remove one before it is destroyed.
  void AddObserver(NavigatorObserver* observer);
  void RemoveObserver(NavigatorObserver* observer);

  // Appends "All Services" (every live service) and "Satellite Information"
  // with a satellite item per readable "ST01" slot (its services) and, when
  // the TP layout has "tp_id", a transponder item per readable "TT01" slot of
  // that satellite (its services taken from the satellite's). Slots whose
  // name or id cannot be read are left out. A satellite whose "sat_id" an
  // earlier satellite has, and a transponder whose "tp_id" an earlier
  // transponder of its satellite has, get no transponders and no services:
  // those belong to the first, so the tree grows with the tables, never with
  // their product. Rebuilds the id usage. Selects nothing. With the renumber
  // flag set, listing all services marks every service "Factory".
  void Fill();
  // Deletes every item, releasing the nodes they own; empties the id usage.
  void Clear();
  // Deletes `item` with its subtree: children first (depth first, in sibling
  // order), then per item its own SAT or TP node, then the nodes of its
  // satellite-node, transponder-node and service arrays (each up to the first
  // -1). Releasing a node twice does nothing. When the selection was inside
  // the subtree a neighbour is selected. Nothing for nullptr or an item not in
  // the tree.
  void DeleteItem(NavItem* item);

  // Selects `item` (nullptr: nothing) and tells the observers when the
  // selection changes. `item` must be in the tree.
  void Select(NavItem* item);
  NavItem* selected() const { return tree_.selected(); }
  // Selects the "All Services" root, if any.
  void SelectAllServices();

  // The menu for `item`, all entries disabled when nullptr.
  static NavMenuState MenuState(const NavItem* item);
  // Right click on `item`: selects it and gives its menu.
  NavMenuState ContextMenu(NavItem* item);

  // Remove: deletes the selected satellite or transponder with its subtree.
  // A transponder without a parent shows "Sat item : 0x0" and leaves the
  // modified flag alone; otherwise the remaining transponder labels are
  // renumbered and the database marked modified. True when an item was
  // deleted.
  bool Remove();
  // Up/Down: exchanges the selected satellite or transponder with its previous
  // (next) sibling, renumbers the transponder labels and marks the database
  // modified, also at the first (last) place where nothing moves. False only
  // without a selected satellite or transponder.
  bool Up();
  bool Down();
  // Move: asks for a 1-based position among the siblings (kMoveItemTitle,
  // initial 0). Cancel: nothing. A position outside 1..child count shows
  // "Target doesn't exist!" and changes nothing. Otherwise the item goes to
  // that place, the ones between shift by one, transponder labels are
  // renumbered and the database is marked modified (also when the position is
  // the item's own). True when the item was placed.
  bool Move();
  // Moves `item` to the 0-based sibling index `target` as Move does, without
  // asking; false (nothing changed) when there is no such sibling.
  bool MoveTo(NavItem* item, int target);

  // Add, in two halves around the satellite or transponder dialog. PrepareAdd
  // gives the new record for the selected item: on "Satellite Information" a
  // satellite; on a satellite a transponder whose tp_id is its number under
  // the satellite (child count + 1); nullptr on other kinds. The record is not
  // in the tree; dropping it is Cancel.
  std::unique_ptr<NavItem> PrepareAdd() const;
  // After OK: inserts the record as the last child of its parent (not
  // selected) and marks the database modified. Returns the inserted item.
  NavItem* CommitAdd(std::unique_ptr<NavItem> item);
  // After an edit dialog closed with OK: the item's label may have changed.
  // The modified flag is the field writes' business.
  void ItemEdited(NavItem* item);
  // After items were built straight into the tree (a default database load):
  // tells the observers that the whole tree changed.
  void TreeChanged();
  // Undo and redo give the tree back the items it had: every item now in the
  // tree is announced as going (OnNavItemDeleting of each root) without
  // releasing any node, `roots` take their place with nothing selected, and
  // the observers hear OnNavChildrenChanged(nullptr).
  void ReplaceTree(std::vector<std::unique_ptr<NavItem>> roots);

  // Renumbers the "[ n ]  " prefixes of the children of a satellite item from
  // 1 in tree order: a child whose label holds "TP" after its first character
  // gets "[ n ]  " followed by the label from "TP" on; n counts every child.
  // Other items are left alone.
  static void RenumberTransponderLabels(NavItem& satellite);
  // Whether a child of `parent` other than `skip` carries `candidate`: labels
  // and candidate are compared after cutting (transponder mode) the text
  // before the first "TP" found after the first character and trimming spaces
  // and tabs; a blank candidate matches any labelled child. False without a
  // parent or children.
  static bool HasSiblingLabel(const NavItem* parent, std::string_view candidate,
                              bool transponder_mode, const NavItem* skip);
  // Exchanges the places of two children of `parent`: the children are given
  // orders 0, 1, 2, ... in tree order, the two exchange theirs, and the
  // children are sorted by order.
  static void SwapSiblings(NavItem& parent, NavItem* a, NavItem* b);

  IdUsage& id_usage() { return ids_; }
  const IdUsage& id_usage() const { return ids_; }

 private:
  void ReleaseNodes(NavItem& item);
  // Tells the observers the tree's selection when it differs from the last one
  // told, or always when `force`.
  void NotifySelection(bool force = false);
  void NotifyChildren(NavItem* parent);
  // Swaps `item` with its sibling at `offset` (-1, +1) among the roots or its
  // parent's children; nothing when there is none.
  void StepSibling(NavItem* item, int offset);
  // The selected satellite or transponder, or nullptr.
  NavItem* SelectedMovable() const;

  NavTree& tree_;
  Database& db_;
  IdUsage ids_;
  std::vector<NavigatorObserver*> observers_;
  NavItem* notified_selection_ = nullptr;
};

}  // namespace velmora
