#pragma once

#include <QList>
#include <QStringList>
#include <QTableView>
#include <optional>

#include "model/service_list_view.h"

namespace velmora::ui {

// The table widget of the service list: grid lines, whole rows selected,
// one row per service. Keys the list acts on and right clicks are passed on
// as the core's keys and rows; the table's own cursor keys come first. The
// selected rows can be dragged to a new place in the list (rowsDropped), and
// files dropped on it are handed on (filesDropped).
class ServiceListTable : public QTableView {
  Q_OBJECT

 public:
  explicit ServiceListTable(QWidget* parent = nullptr);

 Q_SIGNALS:
  void listKey(velmora::ListKey key);
  // A right click on `row` (-1 beside the rows).
  void contextMenuAt(int row, const QPoint& global);
  void rowActivated(int row);
  // Rows of this list dropped so that they go before `target_row` (the row
  // count: after the last row).
  void rowsDropped(const QList<int>& rows, int target_row);
  // Local files dropped on the list.
  void filesDropped(const QStringList& paths);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // The rows of a drag from this list, if it is one.
  std::optional<QList<int>> draggedRows(const QDropEvent* event) const;
};

}  // namespace velmora::ui
