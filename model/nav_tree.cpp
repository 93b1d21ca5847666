/*
 * Implements the navigator tree. Items own their children through unique_ptr, the tree owns the
 * roots, and each item keeps a raw parent pointer. Lookups walk parent links and match pointers
 * against the owning vectors. Detach moves ownership of a subtree out of the tree and moves the
 * selection, a raw pointer into the tree, off the removed items.
 */
#include "model/nav_tree.h"

#include <algorithm>

namespace velmora {
namespace {

// True when `root` is `item` itself or one of its ancestors.
bool InSubtree(const NavItem* item, const NavItem* root) {
  for (const NavItem* p = item; p != nullptr; p = p->parent) {
    if (p == root) return true;
  }
  return false;
}

// Pre-order: each item before its children, recursively.
void Visit(const std::vector<std::unique_ptr<NavItem>>& items,
           const std::function<void(NavItem&)>& visit) {
  for (const auto& item : items) {
    visit(*item);
    Visit(item->children, visit);
  }
}

int IndexIn(const std::vector<std::unique_ptr<NavItem>>& items, const NavItem* item) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].get() == item) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

NavItem* NavItem::Child(int index) const {
  if (index < 0 || index >= ChildCount()) return nullptr;
  return children[static_cast<std::size_t>(index)].get();
}

// Roots have no parent and give -1; NavTree::IndexOf finds them among roots_.
int NavItem::IndexInParent() const { return parent ? IndexIn(parent->children, this) : -1; }

NavItem* NavTree::AddRoot(NavKind kind, std::string label) {
  auto item = std::make_unique<NavItem>();
  item->kind = kind;
  item->label = std::move(label);
  return Append(nullptr, std::move(item));
}

NavItem* NavTree::Append(NavItem* parent, std::unique_ptr<NavItem> item) {
  item->parent = parent;
  auto& list = parent ? parent->children : roots_;
  list.push_back(std::move(item));
  return list.back().get();
}

std::vector<std::unique_ptr<NavItem>>& NavTree::SiblingsOf(const NavItem* item) {
  return item->parent ? item->parent->children : roots_;
}

int NavTree::IndexOf(const NavItem* item) const {
  if (item == nullptr) return -1;
  return IndexIn(item->parent ? item->parent->children : roots_, item);
}

bool NavTree::Contains(const NavItem* item) const {
  if (item == nullptr) return false;
  const NavItem* top = item;
  while (top->parent) top = top->parent;
  if (IndexIn(roots_, top) < 0) return false;
  for (const NavItem* p = item; p->parent != nullptr; p = p->parent) {
    if (IndexIn(p->parent->children, p) < 0) return false;
  }
  return true;
}

std::unique_ptr<NavItem> NavTree::Detach(NavItem* item) {
  auto& siblings = SiblingsOf(item);
  const int index = IndexIn(siblings, item);
  if (index < 0) return nullptr;
  // Decided before erasing; the neighbour picked is outside the removed subtree.
  if (selected_ && InSubtree(selected_, item)) {
    NavItem* next = nullptr;
    if (static_cast<std::size_t>(index) + 1 < siblings.size()) {
      next = siblings[static_cast<std::size_t>(index) + 1].get();
    } else if (index > 0) {
      next = siblings[static_cast<std::size_t>(index) - 1].get();
    } else {
      next = item->parent;
    }
    selected_ = next;
  }
  // Ownership leaves the sibling vector before erase, so the subtree survives and the caller
  // decides its fate.
  std::unique_ptr<NavItem> owned = std::move(siblings[static_cast<std::size_t>(index)]);
  siblings.erase(siblings.begin() + index);
  owned->parent = nullptr;
  return owned;
}

void NavTree::Clear() {
  roots_.clear();
  // Destroying the roots destroys every item, so the selection pointer is cleared with them.
  selected_ = nullptr;
}

NavItem* NavTree::FindRoot(NavKind kind) const {
  for (const auto& r : roots_) {
    if (r->kind == kind) return r.get();
  }
  return nullptr;
}

void NavTree::ForEach(const std::function<void(NavItem&)>& visit) const { Visit(roots_, visit); }

void NavTree::Select(NavItem* item) { selected_ = item; }

}  // namespace velmora
