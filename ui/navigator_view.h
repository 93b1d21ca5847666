#pragma once

#include <QSet>
#include <QTreeView>

#include "model/navigator.h"

class QAction;

namespace velmora::ui {

class NavigatorModel;

// The satellite and transponder tree on the left. It mirrors the core's
// Navigator: selecting an item selects it in the core (which shows its
// services in the list), and the core's selection, labels and order show
// here. The right-click menu holds Remove, Up, Down and Move with the enabled
// states the core computes; the satellite and transponder dialogs add Edit
// and Add through setItemCommands().
class NavigatorView : public QTreeView {
  Q_OBJECT

 public:
  NavigatorView(Navigator& navigator, QWidget* parent = nullptr);

  NavigatorModel* navigatorModel() const { return model_; }
  Navigator& navigator() const { return navigator_; }

  QAction* removeAction() const { return remove_; }
  QAction* upAction() const { return up_; }
  QAction* downAction() const { return down_; }
  QAction* moveAction() const { return move_; }
  // Edit and Add of the item dialogs; they open on the selected item.
  void setItemCommands(QAction* edit, QAction* add);
  // Opens the parents of `item` and scrolls it into view, leaving the
  // selection alone.
  void reveal(const NavItem* item);

  // Right click on `index`: selects its item and sets the menu's entries to
  // the core's states. False when no menu opens there.
  bool prepareContextMenu(const QModelIndex& index);
  // The entries of the context menu, in order (nullptr: a separator).
  QList<QAction*> contextMenuActions() const;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

 private:
  void showCoreSelection(const QModelIndex& index);
  void rememberExpansion(const QModelIndex& index, bool expanded);
  void forgetSubtree(const NavItem* item);
  void restoreAfterReset();

  Navigator& navigator_;
  NavigatorModel* model_;
  QAction* edit_ = nullptr;
  QAction* add_ = nullptr;
  QAction* remove_;
  QAction* up_;
  QAction* down_;
  QAction* move_;
  QSet<const NavItem*> expanded_;
  bool syncing_ = false;
  int scroll_before_reset_ = 0;
};

}  // namespace velmora::ui
