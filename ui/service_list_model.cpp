/*
 * Exposes a ServiceListView as a flat Qt table. It keeps its own row and column counts, which
 * change only inside a begin/end pair, so views always see counts that match the signals they were
 * sent. Cell text is read from the list for both display and tooltip. The model is the list's
 * observer from construction to destruction, and it turns each callback into the matching Qt
 * reset, insert, data-change or selection signal.
 */
#include "ui/service_list_model.h"

#include "ui/qt_text.h"

namespace velmora::ui {

ServiceListModel::ServiceListModel(ServiceListView& list, QObject* parent)
    : QAbstractTableModel(parent),
      list_(list),
      rows_(list.row_count()),
      columns_(static_cast<int>(list.columns().size())) {
  list_.set_observer(this);
}

ServiceListModel::~ServiceListModel() {
  list_.set_observer(nullptr);
}

int ServiceListModel::rowCount(const QModelIndex& parent) const {
  // A flat table: only the root has children.
  return parent.isValid() ? 0 : rows_;
}

int ServiceListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : columns_;
}

QVariant ServiceListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      return Q(list_.CellText(index.row(), index.column()));
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    default:
      return {};
  }
}

QVariant ServiceListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Only horizontal headers exist, one per column title.
  if (orientation != Qt::Horizontal || section < 0 || section >= columns_) return {};
  if (role == Qt::DisplayRole) return Q(list_.columns()[static_cast<std::size_t>(section)].title);
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
  return {};
}

Qt::ItemFlags ServiceListModel::flags(const QModelIndex& index) const {
  // Cells can be selected but not edited.
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// The core has already changed when it tells us; nothing reads the model
// between the two calls of a pair.
void ServiceListModel::OnColumnsReset() {
  beginResetModel();
  columns_ = static_cast<int>(list_.columns().size());
  rows_ = list_.row_count();
  endResetModel();
  // Sent after the reset ends, so listeners already see the new columns.
  Q_EMIT columnsReset();
}

void ServiceListModel::OnRowsReset() {
  beginResetModel();
  rows_ = list_.row_count();
  endResetModel();
}

// For example, with rows_ at 10, the list now at 12, and a change to rows 8 to 11: rows 10 and 11
// are inserted, last is clamped to 9, and dataChanged covers rows 8 and 9.
void ServiceListModel::OnRowsChanged(int first, int last) {
  const int now = list_.row_count();
  if (now > rows_) {
    beginInsertRows({}, rows_, now - 1);
    const int old_rows = rows_;
    rows_ = now;
    endInsertRows();
    // Rows that were just inserted need no dataChanged.
    last = std::min(last, old_rows - 1);
  }
  // Without columns, columns_ - 1 would be -1 and the indexes would be invalid.
  if (first <= last && columns_ > 0) {
    Q_EMIT dataChanged(index(first, 0), index(last, columns_ - 1));
  }
}

void ServiceListModel::OnSelectionChanged() {
  Q_EMIT coreSelectionChanged();
}

}  // namespace velmora::ui
