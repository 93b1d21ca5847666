#pragma once

#include <QHash>
#include <QStaticText>
#include <QStyledItemDelegate>

namespace velmora::ui {

// Paints the service list's cells: the selection colour and one line of
// left-aligned text, elided when the column is too narrow. Text layouts are
// kept by their text, so the numbers and yes/no values that fill most cells
// are laid out once; a long scroll through 20,000 rows stays smooth.
class ServiceCellDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit ServiceCellDelegate(QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;

 private:
  const QStaticText& Layout(const QString& text, const QFont& font) const;

  // Bounded: cleared when it grows past its limit or the font changes.
  mutable QHash<QString, QStaticText> layouts_;
  mutable QFont font_;
};

}  // namespace velmora::ui
