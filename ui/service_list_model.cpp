#include "ui/service_list_model.h"

#include <QMimeData>
#include <algorithm>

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
  if (orientation != Qt::Horizontal || section < 0 || section >= columns_) return {};
  if (role == Qt::DisplayRole) return Q(list_.columns()[static_cast<std::size_t>(section)].title);
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
  return {};
}

namespace {

constexpr const char* kRowsMimeType = "application/x-velmora-service-rows";

}  // namespace

Qt::ItemFlags ServiceListModel::flags(const QModelIndex& index) const {
  // Rows drop between rows, never onto one: only the list as a whole takes
  // drops.
  if (!index.isValid()) return Qt::ItemIsDropEnabled;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList ServiceListModel::mimeTypes() const {
  return {QLatin1String(kRowsMimeType)};
}

QMimeData* ServiceListModel::mimeData(const QModelIndexList& indexes) const {
  QList<int> rows;
  for (const QModelIndex& index : indexes) {
    if (index.isValid() && index.model() == this) rows << index.row();
  }
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  if (rows.isEmpty()) return nullptr;
  QStringList words{QString::number(reinterpret_cast<quintptr>(this))};
  for (int row : rows) words << QString::number(row);
  auto* data = new QMimeData;
  data->setData(QLatin1String(kRowsMimeType), words.join(QLatin1Char(' ')).toLatin1());
  return data;
}

std::optional<QList<int>> ServiceListModel::draggedRows(const QMimeData* data) const {
  if (data == nullptr || !data->hasFormat(QLatin1String(kRowsMimeType))) return std::nullopt;
  const QList<QByteArray> words = data->data(QLatin1String(kRowsMimeType)).split(' ');
  bool ok = false;
  if (words.size() < 2 || words.front().toULongLong(&ok) != reinterpret_cast<quintptr>(this) ||
      !ok) {
    return std::nullopt;
  }
  QList<int> rows;
  for (qsizetype i = 1; i < words.size(); ++i) {
    const int row = words[i].toInt(&ok);
    if (!ok || row < 0 || row >= rows_) return std::nullopt;
    rows << row;
  }
  return rows;
}

bool ServiceListModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int, int,
                                       const QModelIndex&) const {
  return action == Qt::MoveAction && draggedRows(data).has_value();
}

// The core has already changed when it tells us; nothing reads the model
// between the two calls of a pair.
void ServiceListModel::OnColumnsReset() {
  beginResetModel();
  columns_ = static_cast<int>(list_.columns().size());
  rows_ = list_.row_count();
  endResetModel();
  Q_EMIT columnsReset();
}

void ServiceListModel::OnRowsReset() {
  beginResetModel();
  rows_ = list_.row_count();
  endResetModel();
}

void ServiceListModel::OnRowsChanged(int first, int last) {
  const int now = list_.row_count();
  if (now > rows_) {
    beginInsertRows({}, rows_, now - 1);
    const int old_rows = rows_;
    rows_ = now;
    endInsertRows();
    last = std::min(last, old_rows - 1);
  }
  if (first <= last && columns_ > 0) {
    Q_EMIT dataChanged(index(first, 0), index(last, columns_ - 1));
  }
}

void ServiceListModel::OnSelectionChanged() {
  Q_EMIT coreSelectionChanged();
}

}  // namespace velmora::ui
