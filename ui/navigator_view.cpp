/*
 * A tree view over NavigatorModel that keeps the core Navigator's selection and Qt's selection in
 * step, in both directions, and offers context-menu actions that run the navigator's commands.
 * Every structural change resets the model, so the view remembers expanded items by NavItem
 * pointer in expanded_. When a reset ends, it restores those expansions, the scroll position and
 * the core's selection. The syncing_ flag marks the stretches where the view changes its own
 * expansion or selection, so that those changes are neither recorded nor sent back to the core.
 */
#include "ui/navigator_view.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>

#include "ui/navigator_model.h"

namespace velmora::ui {

NavigatorView::NavigatorView(Navigator& navigator, QWidget* parent)
    : QTreeView(parent),
      navigator_(navigator),
      model_(new NavigatorModel(navigator, this)),
      remove_(new QAction(tr("&Remove"), this)),
      up_(new QAction(tr("&Up"), this)),
      down_(new QAction(tr("&Down"), this)),
      move_(new QAction(tr("&Move..."), this)) {
  setModel(model_);
  setHeaderHidden(true);
  setRootIsDecorated(true);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setDragEnabled(false);
  // Labels are never cut: a long one makes the tree scroll sideways.
  setTextElideMode(Qt::ElideNone);
  // The single column sizes to its widest label and does not stretch, which is what lets long
  // labels scroll sideways.
  header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  header()->setStretchLastSection(false);

  remove_->setObjectName(QStringLiteral("navRemove"));
  up_->setObjectName(QStringLiteral("navUp"));
  down_->setObjectName(QStringLiteral("navDown"));
  move_->setObjectName(QStringLiteral("navMove"));
  // Each action calls a navigator command without passing an item from the view.
  connect(remove_, &QAction::triggered, this, [this] { navigator_.Remove(); });
  connect(up_, &QAction::triggered, this, [this] { navigator_.Up(); });
  connect(down_, &QAction::triggered, this, [this] { navigator_.Down(); });
  connect(move_, &QAction::triggered, this, [this] { navigator_.Move(); });

  connect(model_, &NavigatorModel::coreSelectionChanged, this, &NavigatorView::showCoreSelection);
  connect(model_, &NavigatorModel::itemDeleting, this, &NavigatorView::forgetSubtree);
  // syncing_ stays set until restoreAfterReset, so re-expansions done there are not recorded
  // again; the scroll value is read while the old rows still exist.
  connect(model_, &NavigatorModel::resetAboutToStart, this, [this] {
    syncing_ = true;
    scroll_before_reset_ = verticalScrollBar()->value();
  });
  connect(model_, &NavigatorModel::resetDone, this, &NavigatorView::restoreAfterReset);
  // Expansion is kept by item pointer, because model indexes do not survive a reset.
  connect(this, &QTreeView::expanded, this,
          [this](const QModelIndex& index) { rememberExpansion(index, true); });
  connect(this, &QTreeView::collapsed, this,
          [this](const QModelIndex& index) { rememberExpansion(index, false); });
}

void NavigatorView::setItemCommands(QAction* edit, QAction* add) {
  edit_ = edit;
  add_ = add;
}

void NavigatorView::reveal(const NavItem* item) {
  const QModelIndex index = model_->indexOf(item);
  if (!index.isValid()) return;
  // Expands every ancestor from the parent up to the root; the item's own expansion is left as it
  // is.
  for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent()) {
    setExpanded(parent, true);
  }
  scrollTo(index);
}

void NavigatorView::rememberExpansion(const QModelIndex& index, bool expanded) {
  // Expansions and collapses the view makes itself, during a reset or a restore, are not stored.
  if (syncing_) return;
  const NavItem* item = model_->itemAt(index);
  if (item == nullptr) return;
  if (expanded) {
    expanded_.insert(item);
  } else {
    expanded_.remove(item);
  }
}

void NavigatorView::forgetSubtree(const NavItem* item) {
  expanded_.remove(item);
  // Recursion clears a removed item's whole subtree, so no pointer to a deleted item stays in the
  // set; it runs before the reset, while the children still exist.
  for (const auto& child : item->children) forgetSubtree(child.get());
}

void NavigatorView::restoreAfterReset() {
  // An empty set is taken as a tree shown for the first time.
  const bool first_fill = expanded_.isEmpty();
  for (const NavItem* item : std::as_const(expanded_)) {
    const QModelIndex index = model_->indexOf(item);
    // indexOf gives an invalid index for an item that is no longer in the tree, and such items are
    // skipped.
    if (index.isValid()) setExpanded(index, true);
  }
  if (first_fill) {
    // A new tree opens with its satellites in view.
    if (const NavItem* satellites = navigator_.tree().FindRoot(NAV_SATELLITES)) {
      // Inserted by hand because syncing_ keeps rememberExpansion from recording it.
      expanded_.insert(satellites);
      setExpanded(model_->indexOf(satellites), true);
    }
  }
  // Set after the re-expansion, so the saved offset is applied to the expanded rows.
  verticalScrollBar()->setValue(scroll_before_reset_);
  // The core's selection is fetched directly, because coreSelectionChanged is not sent during a
  // reset.
  showCoreSelection(model_->indexOf(navigator_.selected()));
  // Cleared last, so the selection set just above does not reach the core through currentChanged.
  syncing_ = false;
}

void NavigatorView::showCoreSelection(const QModelIndex& index) {
  // The previous value is restored rather than cleared, because restoreAfterReset calls this while
  // syncing_ is already set.
  const bool was_syncing = syncing_;
  syncing_ = true;
  if (index.isValid()) {
    // This fires currentChanged, which syncing_ keeps from echoing back to the core.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    scrollTo(index);
  } else {
    selectionModel()->clear();
  }
  syncing_ = was_syncing;
}

void NavigatorView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  // The base class runs first, so the view's current row updates even when the core is not told.
  QTreeView::currentChanged(current, previous);
  if (syncing_ || !current.isValid()) return;
  NavItem* item = model_->itemAt(current);
  // Select is not called again for the item the core already holds.
  if (item != navigator_.selected()) navigator_.Select(item);
}

bool NavigatorView::prepareContextMenu(const QModelIndex& index) {
  NavItem* item = model_->itemAt(index);
  // A click on empty space gives an invalid index and no menu.
  if (item == nullptr) return false;
  // The core decides, for each item, whether a menu shows and which entries are enabled.
  const NavMenuState state = navigator_.ContextMenu(item);
  if (!state.shown) return false;
  // Edit and Add are only set once setItemCommands has supplied them.
  if (edit_) edit_->setEnabled(state.edit);
  if (add_) add_->setEnabled(state.add);
  remove_->setEnabled(state.remove);
  up_->setEnabled(state.up);
  down_->setEnabled(state.down);
  move_->setEnabled(state.move);
  return true;
}

QList<QAction*> NavigatorView::contextMenuActions() const {
  QList<QAction*> actions;
  if (edit_) actions << edit_;
  if (add_) actions << add_;
  // Edit and Add come first when present; the four navigator commands always follow, in this
  // order.
  actions << remove_ << up_ << down_ << move_;
  return actions;
}

void NavigatorView::contextMenuEvent(QContextMenuEvent* event) {
  // The enabled states are set before the menu is built, so it opens with them.
  if (!prepareContextMenu(indexAt(event->pos()))) return;
  QMenu menu(this);
  menu.addActions(contextMenuActions());
  // exec blocks until the menu closes; any action that was chosen has already run its navigator
  // command.
  menu.exec(event->globalPos());
}

}  // namespace velmora::ui
