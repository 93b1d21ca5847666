/*
 * Turns the core Navigator's tree into a one-column Qt item model, with each index holding its
 * NavItem pointer so that itemAt and indexOf map between Qt and the core without a lookup table.
 * As an observer of the navigator, it turns core notifications into model resets and forwards
 * selection changes as indexes. The resetting_ flag pairs every beginResetModel with exactly one
 * endResetModel, even when a deletion and the children change that follows it both ask for a
 * reset.
 */
#include "ui/navigator_model.h"

#include "ui/qt_text.h"

namespace velmora::ui {

NavigatorModel::NavigatorModel(Navigator& navigator, QObject* parent)
    : QAbstractItemModel(parent), navigator_(navigator) {
  // Registration ties observation to the model's lifetime, and the destructor unregisters, so the
  // navigator must outlive the model.
  navigator_.AddObserver(this);
}

NavigatorModel::~NavigatorModel() {
  navigator_.RemoveObserver(this);
}

const std::vector<std::unique_ptr<NavItem>>& NavigatorModel::childrenOf(
    const NavItem* parent) const {
  // A null parent stands for Qt's invisible root, so the top-level rows are the tree's roots.
  return parent ? parent->children : navigator_.tree().roots();
}

NavItem* NavigatorModel::itemAt(const QModelIndex& index) const {
  return index.isValid() ? static_cast<NavItem*>(index.internalPointer()) : nullptr;
}

QModelIndex NavigatorModel::indexOf(const NavItem* item) const {
  if (item == nullptr) return {};
  const int row = navigator_.tree().IndexOf(item);
  // A negative row from the tree yields the invalid index, the same as for null.
  if (row < 0) return {};
  // createIndex takes a non-const pointer; itemAt hands back this same pointer.
  return createIndex(row, 0, const_cast<NavItem*>(item));
}

QModelIndex NavigatorModel::index(int row, int column, const QModelIndex& parent) const {
  // Column 0 is the only column; a row past the end, such as row 3 under a parent with three
  // children, is also refused below.
  if (column != 0 || row < 0) return {};
  const auto& children = childrenOf(itemAt(parent));
  if (row >= static_cast<int>(children.size())) return {};
  return createIndex(row, 0, children[static_cast<std::size_t>(row)].get());
}

QModelIndex NavigatorModel::parent(const QModelIndex& child) const {
  const NavItem* item = itemAt(child);
  // A top-level item has a null parent, and indexOf(nullptr) gives the invalid root index.
  return item ? indexOf(item->parent) : QModelIndex();
}

int NavigatorModel::rowCount(const QModelIndex& parent) const {
  if (parent.column() > 0) return 0;
  return static_cast<int>(childrenOf(itemAt(parent)).size());
}

int NavigatorModel::columnCount(const QModelIndex&) const {
  return 1;
}

QVariant NavigatorModel::data(const QModelIndex& index, int role) const {
  const NavItem* item = itemAt(index);
  if (item == nullptr) return {};
  // The tooltip shows the same label as the display role.
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return Q(item->label);
  return {};
}

Qt::ItemFlags NavigatorModel::flags(const QModelIndex& index) const {
  // No dragging, no editing in place.
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void NavigatorModel::startReset() {
  // A second start while a reset is open does nothing, so a deletion followed by its children
  // change opens only one reset.
  if (resetting_) return;
  resetting_ = true;
  // Sent before beginResetModel so that listeners still see the old rows.
  Q_EMIT resetAboutToStart();
  beginResetModel();
}

void NavigatorModel::endReset() {
  if (!resetting_) return;
  endResetModel();
  resetting_ = false;
  // Sent after the flag clears, so selection changes made by its handlers are not dropped by
  // OnNavSelectionChanged.
  Q_EMIT resetDone();
}

void NavigatorModel::OnNavSelectionChanged(NavItem* item, NavItem*) {
  if (resetting_) return;  // resetDone() brings the selection along
  Q_EMIT coreSelectionChanged(indexOf(item));
}

void NavigatorModel::OnNavItemDeleting(const NavItem& item) {
  // Sent before the reset starts, so the view can walk the subtree while it still exists.
  Q_EMIT itemDeleting(&item);
  startReset();
}

void NavigatorModel::OnNavChildrenChanged(NavItem*) {
  // After a deletion the start is a no-op and only the end runs; otherwise both run at once.
  startReset();
  endReset();
}

}  // namespace velmora::ui
