#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/service_list.h"

namespace velmora {

// Kinds of navigator items.
enum NavKind : int32_t {
  NAV_ALL_SERVICES = 0,  // "All Services"
  NAV_SATELLITES = 2,    // "Satellite Information", the root of the satellites
  NAV_SATELLITE = 3,
  NAV_TP = 4,
};

// The record behind one navigator item. A new item starts all zero.
struct NavItem {
  NavKind kind = NAV_ALL_SERVICES;
  int32_t order = 0;     // sort key among siblings; rewritten by the reorder commands
  int32_t sat_id = 0;    // satellite: its "sat_id"; transponder: its satellite's
  int32_t tp_id = 0;     // transponder: its "tp_id" (while being created: its number)
  int32_t record = 0;    // node index of the satellite or transponder in its table
  // Nodes the item owns and releases when it is deleted; -1 ends a list early.
  std::vector<int32_t> tp_nodes;
  std::vector<int32_t> sat_nodes;
  // The services shown when the item is selected, in list order.
  ServiceListOwner services;
  std::string label;
  NavItem* parent = nullptr;  // empty for the roots
  std::vector<std::unique_ptr<NavItem>> children;

  int ChildCount() const { return static_cast<int>(children.size()); }
  // The n-th child, or nullptr.
  NavItem* Child(int index) const;
  // 0-based index among its siblings (roots count among the roots of `tree`
  // only through NavTree::IndexOf); -1 for a root here.
  int IndexInParent() const;
};

// The navigator's tree: two roots ("All Services" and "Satellite
// Information"), satellites under the second, transponders under each
// satellite. Items are owned by the tree; pointers stay valid until the item is
// removed. The tree knows nothing of the database: releasing the nodes of a
// removed item is the navigator's business.
class NavTree {
 public:
  NavTree() = default;
  NavTree(const NavTree&) = delete;
  NavTree& operator=(const NavTree&) = delete;

  const std::vector<std::unique_ptr<NavItem>>& roots() const { return roots_; }
  bool empty() const { return roots_.empty(); }

  // Appends a top-level item of `kind` labelled `label`.
  NavItem* AddRoot(NavKind kind, std::string label);
  // Appends `item` as the last child of `parent` (or as a root when `parent` is
  // nullptr) and sets its parent.
  NavItem* Append(NavItem* parent, std::unique_ptr<NavItem> item);
  // Takes `item` out of the tree with its subtree and hands it back; the
  // selection moves to a neighbour (next sibling, else previous, else parent)
  // when it was inside the subtree.
  std::unique_ptr<NavItem> Detach(NavItem* item);
  // Removes every item.
  void Clear();

  // The first top-level item of `kind`, or nullptr.
  NavItem* FindRoot(NavKind kind) const;
  // Siblings of `item` (the children of its parent, or the roots).
  std::vector<std::unique_ptr<NavItem>>& SiblingsOf(const NavItem* item);
  // 0-based index of `item` among its siblings, -1 when not in the tree.
  int IndexOf(const NavItem* item) const;
  bool Contains(const NavItem* item) const;

  // Visits every item depth first, parents before children, in tree order.
  void ForEach(const std::function<void(NavItem&)>& visit) const;

  NavItem* selected() const { return selected_; }
  // Selects `item` (nullptr clears the selection); it must be in the tree.
  void Select(NavItem* item);

 private:
  std::vector<std::unique_ptr<NavItem>> roots_;
  NavItem* selected_ = nullptr;
};

}  // namespace velmora
