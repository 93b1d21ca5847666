#pragma once

#include <QPointer>
#include <QWidget>

#include "model/edit_commands.h"
#include "model/service_list_view.h"

class QAction;
class QItemSelection;

namespace velmora::ui {

class FindDialog;
class ServiceListModel;
class ServiceListTable;
class SwitchBar;

// The right pane: the switch bar over the service list, and the list's
// commands (Up, Down, Move, Switch, Delete, Find, find next) with its keys
// and right-click menu, driven through the core's ServiceListView; every
// change goes through the core's EditCommands as one step that undo takes
// back, and acts on all selected rows. Rows dragged to a new place move
// there; a click on a column title sorts by it. The service dialog adds
// Edit, Insert and Add through setServiceCommands().
class ServicePane : public QWidget {
  Q_OBJECT

 public:
  // `list` and `edits` must outlive the pane.
  ServicePane(ServiceListView& list, velmora::EditCommands& edits, QWidget* parent = nullptr);

  ServiceListView& list() const { return list_; }
  ServiceListTable* table() const { return table_; }
  ServiceListModel* model() const { return model_; }
  SwitchBar* switchBar() const { return switch_bar_; }

  QAction* findAction() const { return find_; }
  QAction* switchAction() const { return switch_; }
  QAction* upAction() const { return up_; }
  QAction* downAction() const { return down_; }
  QAction* moveAction() const { return move_; }
  QAction* deleteAction() const { return delete_; }
  // Edit, Insert and Add of the service dialog; Enter and a double click edit,
  // Insert inserts. Their enabled states follow the core's for the selection
  // (applyServiceStates), except while a context menu shows its own.
  void setServiceCommands(QAction* edit, QAction* insert, QAction* add);

  // Right click on `row` (-1 beside the rows): selects it and sets the menu's
  // entries to the core's states. False when no menu opens.
  bool prepareContextMenu(int row);
  // The entries of the context menu in order; nullptr stands for a separator.
  QList<QAction*> contextMenuActions() const;
  // Gives every command back its usual state after a context menu.
  void enableCommands();
  // Enables the list's commands as the core says for its selection.
  void applyServiceStates();
  // Shows the sort arrow on the column title the core names, or none.
  void applySortIndicator();

  // The open find dialog, if any.
  FindDialog* findDialog() const;

 public Q_SLOTS:
  void find();
  void findNext();
  void performKey(velmora::ListKey key);

 private:
  void showContextMenu(int row, const QPoint& global);
  void applyColumnWidths();
  void pushSelectionToCore(const QItemSelection& selected, const QItemSelection& deselected);
  void showCoreSelection();

  ServiceListView& list_;
  velmora::EditCommands& edits_;
  SwitchBar* switch_bar_;
  ServiceListTable* table_;
  ServiceListModel* model_;
  QAction* find_;
  QAction* switch_;
  QAction* up_;
  QAction* down_;
  QAction* move_;
  QAction* delete_;
  QAction* edit_ = nullptr;
  QAction* insert_ = nullptr;
  QAction* add_ = nullptr;
  QPointer<FindDialog> find_dialog_;
  bool syncing_ = false;
};

}  // namespace velmora::ui
