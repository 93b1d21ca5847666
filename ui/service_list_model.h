#pragma once

#include <QAbstractTableModel>

#include "model/service_list_view.h"

namespace velmora::ui {

// The service list as a Qt table model. It copies nothing: rowCount, the
// column titles and every cell are asked from the core's ServiceListView when
// the view asks, so a list of 20,000 services costs nothing until shown. The
// core's changes become a reset, row inserts or dataChanged.
class ServiceListModel : public QAbstractTableModel, private ServiceListViewObserver {
  Q_OBJECT

 public:
  explicit ServiceListModel(ServiceListView& list, QObject* parent = nullptr);
  ~ServiceListModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  ServiceListView& list() const { return list_; }

 Q_SIGNALS:
  void columnsReset();
  // The core changed its selection (find, move, switch, a right click).
  void coreSelectionChanged();

 private:
  void OnColumnsReset() override;
  void OnRowsReset() override;
  void OnRowsChanged(int first, int last) override;
  void OnSelectionChanged() override;

  ServiceListView& list_;
  int rows_ = 0;     // the row count Qt has been told
  int columns_ = 0;  // the column count Qt has been told
};

}  // namespace velmora::ui
