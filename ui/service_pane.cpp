/*
 * Builds the service pane: a vertical splitter with the switch bar over a table whose model reads
 * the core's ServiceListView, plus the list's actions, each wired to the core's EditCommands.
 * Selection runs both ways. Qt's selection changes are pushed into the core row by row, and the
 * core's own changes and model resets are drawn back into the table, with syncing_ stopping each
 * direction from echoing into the other. Command states are read again from the core after every
 * selection change, reset or row insert. A context menu sets its own states while it is open, and
 * enableCommands puts the usual ones back afterwards.
 */
#include "ui/service_pane.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QSignalBlocker>
#include <QSplitter>
#include <QVBoxLayout>

#include "ui/find_dialog.h"
#include "ui/qt_text.h"
#include "ui/service_cell_delegate.h"
#include "ui/service_list_model.h"
#include "ui/service_list_table.h"
#include "ui/switch_bar.h"

namespace velmora::ui {
namespace {

// Room for a header's text beside its margins.
constexpr int kHeaderPadding = 16;

}  // namespace

ServicePane::ServicePane(ServiceListView& list, velmora::EditCommands& edits, QWidget* parent)
    : QWidget(parent),
      list_(list),
      edits_(edits),
      switch_bar_(new SwitchBar),
      table_(new ServiceListTable),
      model_(new ServiceListModel(list, this)),
      find_(new QAction(tr("&Find..."), this)),
      switch_(new QAction(tr("S&witch..."), this)),
      up_(new QAction(tr("&Up"), this)),
      down_(new QAction(tr("&Down"), this)),
      move_(new QAction(tr("&Move..."), this)),
      delete_(new QAction(tr("De&lete"), this)) {
  // The model is set before the widths so the header already has one section per core column;
  // applyColumnWidths runs again on each columnsReset.
  table_->setModel(model_);
  // The delegate is parented to the table, which deletes it along with itself.
  table_->setItemDelegate(new ServiceCellDelegate(table_));
  applyColumnWidths();

  // The two rows of the pane: the switch bar (30 pixels at first) over the list.
  auto* rows = new QSplitter(Qt::Vertical);
  rows->setObjectName(QStringLiteral("servicePaneRows"));
  rows->addWidget(switch_bar_);
  rows->addWidget(table_);
  // Stretch factor 1 gives the table any height gained by resizing, and with collapsing off
  // neither row can be dragged down to nothing.
  rows->setStretchFactor(1, 1);
  rows->setChildrenCollapsible(false);
  rows->setSizes({30, 10000});
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(rows);
  // Focus given to the pane goes to the table, so the list keys and arrows work at once.
  setFocusProxy(table_);

  find_->setObjectName(QStringLiteral("find"));
  find_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
  find_->setStatusTip(tr("Find a service by name"));
  switch_->setObjectName(QStringLiteral("switchService"));
  switch_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
  switch_->setStatusTip(tr("Switch the selected service with the one at a row"));
  up_->setObjectName(QStringLiteral("serviceUp"));
  up_->setShortcut(QKeySequence(Q(std::string(kServicesUpShortcut))));
  // With this context the Up and Down keys fire only while focus is in the table, the widget these
  // actions are added to below, so they do not move services while another widget has focus.
  up_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  down_->setObjectName(QStringLiteral("serviceDown"));
  down_->setShortcut(QKeySequence(Q(std::string(kServicesDownShortcut))));
  down_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  // A shortcut needs its action added to a visible widget; the table is that widget for Up and
  // Down.
  table_->addActions({up_, down_});
  move_->setObjectName(QStringLiteral("serviceMove"));
  delete_->setObjectName(QStringLiteral("serviceDelete"));

  connect(find_, &QAction::triggered, this, &ServicePane::find);
  connect(switch_, &QAction::triggered, this, [this] { edits_.SwitchSelectedWithIndex(); });
  connect(up_, &QAction::triggered, this, [this] { edits_.MoveSelectedUp(); });
  connect(down_, &QAction::triggered, this, [this] { edits_.MoveSelectedDown(); });
  connect(move_, &QAction::triggered, this, [this] { edits_.MoveSelectedToIndex(); });
  connect(delete_, &QAction::triggered, this, [this] { edits_.DeleteSelected(); });
  connect(table_, &ServiceListTable::rowsDropped, this,
          [this](const QList<int>& dropped, int target) {
            // Qt's list of dropped rows becomes the vector the core takes.
            const std::vector<int> moved(dropped.begin(), dropped.end());
            edits_.MoveRowsTo(moved, target);
          });
  connect(table_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
    edits_.SortByHeader(column);
    applySortIndicator();
  });
  // The header turns its arrow round by itself on a click; the core decides.
  connect(table_->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
          &ServicePane::applySortIndicator, Qt::QueuedConnection);
  // A reset redraws the arrow from the core. Qt calls slots in the order they were connected, so
  // on a reset the arrow is set first, then the core's selection, then the command states, both
  // connected below.
  connect(model_, &QAbstractItemModel::modelReset, this, &ServicePane::applySortIndicator);

  // The chosen type filter goes straight to the core's list; the bar keeps no state but its
  // checked button.
  connect(switch_bar_, &SwitchBar::filterChosen, this,
          [this](int filter) { list_.SetTypeFilter(filter); });
  connect(table_, &ServiceListTable::listKey, this, &ServicePane::performKey);
  connect(table_, &ServiceListTable::contextMenuAt, this, &ServicePane::showContextMenu);
  // A double click edits only through the Edit action, so it does nothing before
  // setServiceCommands or while Edit is disabled; the clicked row itself is not used.
  connect(table_, &ServiceListTable::rowActivated, this, [this] {
    if (edit_ && edit_->isEnabled()) edit_->trigger();
  });
  // Connected before applyServiceStates on the same signal, so the core already holds the new
  // selection when the states are asked for.
  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &ServicePane::pushSelectionToCore);
  connect(model_, &ServiceListModel::coreSelectionChanged, this, &ServicePane::showCoreSelection);
  connect(model_, &ServiceListModel::columnsReset, this, &ServicePane::applyColumnWidths);
  connect(model_, &QAbstractItemModel::modelReset, this, &ServicePane::showCoreSelection);
  // The service commands follow the selection, the rows and the current item.
  connect(model_, &ServiceListModel::coreSelectionChanged, this, &ServicePane::applyServiceStates);
  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &ServicePane::applyServiceStates);
  connect(model_, &QAbstractItemModel::modelReset, this, &ServicePane::applyServiceStates);
  // States are read again after row inserts as well.
  connect(model_, &QAbstractItemModel::rowsInserted, this, &ServicePane::applyServiceStates);
}

void ServicePane::setServiceCommands(QAction* edit, QAction* insert, QAction* add) {
  edit_ = edit;
  insert_ = insert;
  add_ = add;
  // Applied at once so the new actions start with the core's states rather than their own.
  applyServiceStates();
}

void ServicePane::applyServiceStates() {
  // One call to the core gives every command's state; the three service actions are skipped while
  // unset.
  const ListMenuState state = edits_.CommandStates();
  if (edit_) edit_->setEnabled(state.edit);
  if (insert_) insert_->setEnabled(state.insert);
  if (add_) add_->setEnabled(state.add);
  up_->setEnabled(state.up);
  down_->setEnabled(state.down);
  move_->setEnabled(state.move);
  switch_->setEnabled(state.switch_);
  delete_->setEnabled(state.remove);
}

void ServicePane::applySortIndicator() {
  QHeaderView* header = table_->horizontalHeader();
  const auto arrow = edits_.CurrentSortIndicator();
  // Blocking the header keeps setSortIndicator from emitting sortIndicatorChanged, which is
  // connected back to this method; without the blocker every call would queue another. That
  // connection is queued so the header finishes turning its own arrow on a click before the core's
  // arrow replaces it.
  const QSignalBlocker quiet(header);
  if (!arrow) {
    header->setSortIndicatorShown(false);
    return;
  }
  header->setSortIndicator(arrow->column, arrow->order == velmora::SortOrder::kAscending
                                              ? Qt::AscendingOrder
                                              : Qt::DescendingOrder);
  header->setSortIndicatorShown(true);
}

// Each section gets the core's width or the title's width plus padding, whichever is larger.
// Example: a title 50 pixels wide needs 66, so a core width of 40 becomes 66 and one of 120 stays
// 120.
void ServicePane::applyColumnWidths() {
  const QFontMetrics metrics = table_->horizontalHeader()->fontMetrics();
  const auto& columns = list_.columns();
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const int title = metrics.horizontalAdvance(Q(columns[c].title)) + kHeaderPadding;
    table_->horizontalHeader()->resizeSection(static_cast<int>(c),
                                              std::max(columns[c].width, title));
  }
}

void ServicePane::pushSelectionToCore(const QItemSelection& selected,
                                      const QItemSelection& deselected) {
  // While showCoreSelection writes the table's selection, the selectionChanged it causes arrives
  // here; the flag stops those rows from being written back into the core. Likewise, a core change
  // raised during this loop is ignored by showCoreSelection.
  if (syncing_) return;
  syncing_ = true;
  for (const QItemSelectionRange& range : deselected) {
    // Ranges are read by rows only, as whole rows are selected; each row is set one by one,
    // deselections first.
    for (int row = range.top(); row <= range.bottom(); ++row) list_.SetRowSelected(row, false);
  }
  for (const QItemSelectionRange& range : selected) {
    for (int row = range.top(); row <= range.bottom(); ++row) list_.SetRowSelected(row, true);
  }
  syncing_ = false;
}

void ServicePane::showCoreSelection() {
  if (syncing_) return;
  syncing_ = true;
  // Consecutive selected rows are merged so a long block becomes one range rather than one per
  // row.
  QItemSelection selection;
  int first = -1;
  int last = -1;
  const auto flush = [&] {
    if (first >= 0) selection.select(model_->index(first, 0), model_->index(last, 0));
  };
  for (const int row : list_.SelectedRows()) {
    // The very first row, or one that does not follow the last, closes the pending range and
    // starts a new one. Example: rows 0, 1, 2, 5 give ranges 0–2 and 5–5; for row 0 the test last
    // + 1 == 0 holds, so the first < 0 check is what starts the range. Rows out of order still
    // select correctly, only in more ranges.
    if (row != last + 1 || first < 0) {
      flush();
      first = row;
    }
    last = row;
  }
  flush();
  QItemSelectionModel* model = table_->selectionModel();
  // ClearAndSelect replaces everything the table had, so an empty core selection clears it; Rows
  // widens the column-0 indexes to whole rows.
  model->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  const int focus = list_.focus_row();
  // A focus row of -1, or one past the rows the model reports, leaves the current item and the
  // scroll position as they are.
  if (focus >= 0 && focus < model_->rowCount()) {
    const QModelIndex current = model_->index(focus, 0);
    // NoUpdate moves the current item without touching the selection just set.
    model->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    table_->scrollTo(current);
  }
  syncing_ = false;
}

bool ServicePane::prepareContextMenu(int row) {
  const ListMenuState state = edits_.ContextMenu(row);
  // The core decides whether a menu opens for this row; its states go onto the shared actions and
  // stay there until enableCommands.
  if (!state.shown) return false;
  if (edit_) edit_->setEnabled(state.edit);
  up_->setEnabled(state.up);
  down_->setEnabled(state.down);
  move_->setEnabled(state.move);
  switch_->setEnabled(state.switch_);
  if (insert_) insert_->setEnabled(state.insert);
  if (add_) add_->setEnabled(state.add);
  delete_->setEnabled(state.remove);
  return true;
}

QList<QAction*> ServicePane::contextMenuActions() const {
  QList<QAction*> actions;
  // Entries: Edit and a separator when set, then Up, Down, Move, Switch and a separator, then
  // Insert and Add when set, then Delete.
  if (edit_) actions << edit_ << nullptr;
  actions << up_ << down_ << move_ << switch_ << nullptr;
  if (insert_) actions << insert_;
  if (add_) actions << add_;
  actions << delete_;
  return actions;
}

void ServicePane::enableCommands() {
  applyServiceStates();
}

void ServicePane::showContextMenu(int row, const QPoint& global) {
  if (!prepareContextMenu(row)) return;
  QMenu menu(this);
  for (QAction* action : contextMenuActions()) {
    if (action) {
      menu.addAction(action);
    } else {
      menu.addSeparator();
    }
  }
  // exec blocks until the menu closes and any chosen action has been triggered; the states are
  // then put back to the selection's, since the menu's may differ.
  menu.exec(global);
  enableCommands();
}

void ServicePane::performKey(ListKey key) {
  // The core maps each key to an action, so which key does what is decided there; Reselect and
  // None do nothing in the pane.
  switch (list_.KeyAction(key)) {
    case ListKeyAction::kEdit:
      if (edit_) edit_->trigger();
      break;
    case ListKeyAction::kInsert:
      if (insert_) insert_->trigger();
      break;
    case ListKeyAction::kDelete:
      // Delete, Down and Up go to the core directly rather than through the actions, so the
      // actions' enabled states do not gate them.
      edits_.DeleteSelected();
      break;
    case ListKeyAction::kDown:
      edits_.MoveSelectedDown();
      break;
    case ListKeyAction::kUp:
      edits_.MoveSelectedUp();
      break;
    case ListKeyAction::kFind:
      find();
      break;
    case ListKeyAction::kFindNext:
      findNext();
      break;
    case ListKeyAction::kReselect:
    case ListKeyAction::kNone:
      break;
  }
}

void ServicePane::find() {
  // Only one find dialog exists at a time; a second Find brings it to the front. The QPointer
  // turns null once the dialog deletes itself on close.
  if (find_dialog_) {
    find_dialog_->raise();
    find_dialog_->activateWindow();
    return;
  }
  // The dialog starts with the core's last search text and its partial-match choice.
  find_dialog_ = new FindDialog(Q(list_.find_text()), list_.find_partial(), this);
  find_dialog_->setAttribute(Qt::WA_DeleteOnClose);
  connect(find_dialog_, &FindDialog::nextRequested, this,
          [this](const QString& text, bool partial) { list_.FindNext(U8(text), partial); });
  connect(find_dialog_, &QDialog::finished, this, [this](int result) {
    // Cancel searches nothing; OK runs the dialog's search through the core. The null check covers
    // a dialog already gone.
    if (result == QDialog::Rejected || !find_dialog_) return;
    list_.FindFromDialog(U8(find_dialog_->text()), find_dialog_->partial());
  });
  // open() shows the dialog window-modal and returns at once; its results arrive through the
  // connections above.
  find_dialog_->open();
}

FindDialog* ServicePane::findDialog() const {
  return find_dialog_;
}

void ServicePane::findNext() {
  // Repeats the core's last search without a dialog.
  list_.FindAgain();
}

}  // namespace velmora::ui
