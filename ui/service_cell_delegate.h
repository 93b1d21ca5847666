#pragma once

#include <QGlyphRun>
#include <QHash>
#include <QRawFont>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <array>
#include <optional>

namespace velmora::ui {

// Paints the service list's cells: the selection colour and one line of
// left-aligned text, elided when the column is too narrow. Most cells are
// numbers: they are set from the font's digit glyphs without shaping. Other
// text layouts are kept by their text, so the yes/no and type values are laid
// out once; a long scroll through 20,000 rows stays smooth.
class ServiceCellDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit ServiceCellDelegate(QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;

 private:
  const QStaticText& Layout(const QString& text, const QFont& font) const;
  // The glyphs of a text made of digits and spaces, with its width; nothing
  // for any other text.
  std::optional<std::pair<QGlyphRun, qreal>> DigitRun(const QString& text) const;
  void UseFont(const QFont& font) const;

  // Bounded: cleared when it grows past its limit or the font changes.
  mutable QHash<QString, QStaticText> layouts_;
  mutable QFont font_;
  mutable bool font_set_ = false;
  // The font's glyphs and advances of "0123456789 ".
  mutable QRawFont raw_font_;
  mutable std::array<quint32, 11> digit_glyphs_{};
  mutable std::array<qreal, 11> digit_advances_{};
  mutable bool digits_ok_ = false;
};

}  // namespace velmora::ui
