#pragma once

#include <QAbstractItemModel>

#include "model/navigator.h"

namespace velmora::ui {

// The navigator's tree as a Qt item model: one column, the core's labels.
// Each index carries its NavItem. The core tells what changed after the fact,
// so a structural change resets the model: an item about to be deleted starts
// the reset while the tree is still whole, the following children change ends
// it; other changes (fill, reorder, relabel, add) reset at once. Views keep
// their expansion and selection through resetAboutToStart()/resetDone().
class NavigatorModel : public QAbstractItemModel, private NavigatorObserver {
  Q_OBJECT

 public:
  explicit NavigatorModel(Navigator& navigator, QObject* parent = nullptr);
  ~NavigatorModel() override;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  NavItem* itemAt(const QModelIndex& index) const;
  QModelIndex indexOf(const NavItem* item) const;
  Navigator& navigator() const { return navigator_; }

 Q_SIGNALS:
  // The core selected `index` (invalid: nothing); not sent during a reset.
  void coreSelectionChanged(const QModelIndex& index);
  void resetAboutToStart();
  // After a reset; the view restores its expansion and takes the core's
  // selection.
  void resetDone();
  // `item` and its subtree are going away.
  void itemDeleting(const NavItem* item);

 private:
  void OnNavSelectionChanged(NavItem* item, NavItem* parent) override;
  void OnNavItemDeleting(const NavItem& item) override;
  void OnNavChildrenChanged(NavItem* parent) override;

  void startReset();
  void endReset();
  const std::vector<std::unique_ptr<NavItem>>& childrenOf(const NavItem* parent) const;

  Navigator& navigator_;
  bool resetting_ = false;
};

}  // namespace velmora::ui
