#pragma once

#include <QTableView>

#include "model/service_list_view.h"

namespace velmora::ui {

// The table widget of the service list: grid lines, whole rows selected,
// one row per service. Keys the list acts on and right clicks are passed on
// as the core's keys and rows; the table's own cursor keys come first.
class ServiceListTable : public QTableView {
  Q_OBJECT

 public:
  explicit ServiceListTable(QWidget* parent = nullptr);

 Q_SIGNALS:
  void listKey(velmora::ListKey key);
  // A right click on `row` (-1 beside the rows).
  void contextMenuAt(int row, const QPoint& global);
  void rowActivated(int row);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
};

}  // namespace velmora::ui
