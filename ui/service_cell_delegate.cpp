/*
 * Paints each cell of the service list. It first fills the selection highlight and chooses the
 * colour group, then draws the text by the first route that works: a glyph run built from cached
 * digit glyphs, a cached QStaticText that fits the cell, or elided text drawn fresh. UseFont ties
 * the caches to one font: when the font changes it clears the layouts and reloads the digit glyphs
 * and advances. The caches are mutable because paint is const.
 */
#include "ui/service_cell_delegate.h"

#include <QApplication>
#include <QPainter>

namespace velmora::ui {
namespace {

// Text layouts kept at most; a page of the list needs a few hundred.
constexpr qsizetype kMaxLayouts = 8192;
// Space between a cell's border and its text, in pixels.
constexpr int kTextMargin = 4;

// Draws the focus frame only for the focused cell, using the widget's style when there is one and
// the application style otherwise.
void DrawFocus(QPainter* painter, const QStyleOptionViewItem& option, QPalette::ColorGroup group,
               bool selected) {
  if (!option.state.testFlag(QStyle::State_HasFocus)) return;
  QStyleOptionFocusRect focus;
  // Only the QStyleOption base is copied, since a focus-rect option is not a view-item option.
  focus.QStyleOption::operator=(option);
  focus.backgroundColor =
      option.palette.color(group, selected ? QPalette::Highlight : QPalette::Window);
  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
}

}  // namespace

ServiceCellDelegate::ServiceCellDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// A repeat call with the same font keeps every cache. A new font drops the layouts built in the
// old one and rebuilds the digit tables. digits_ok_ is cleared first, so each early return leaves
// the digit route off.
void ServiceCellDelegate::UseFont(const QFont& font) const {
  if (font_set_ && font == font_) return;
  font_set_ = true;
  font_ = font;
  layouts_.clear();
  raw_font_ = QRawFont::fromFont(font);
  digits_ok_ = false;
  if (!raw_font_.isValid()) return;
  const QString digits = QStringLiteral("0123456789 ");
  const QList<quint32> glyphs = raw_font_.glyphIndexesForString(digits);
  // One glyph per character is needed to index the tables by character.
  if (glyphs.size() != digits.size()) return;
  const QList<QPointF> advances = raw_font_.advancesForGlyphIndexes(glyphs);
  // Indexes 0 to 9 hold the digits and index 10 the space.
  for (qsizetype i = 0; i < digits.size(); ++i) {
    // A font without one of the digits falls back to full layouts.
    if (glyphs[i] == 0) return;
    digit_glyphs_[static_cast<std::size_t>(i)] = glyphs[i];
    digit_advances_[static_cast<std::size_t>(i)] = advances[i].x();
  }
  digits_ok_ = true;
}

std::optional<std::pair<QGlyphRun, qreal>> ServiceCellDelegate::DigitRun(
    const QString& text) const {
  // Texts longer than 16 characters take the layout route. For example, "12 5" gives glyphs 1, 2,
  // space, 5 placed at the running sum of their advances, and that sum is the returned width.
  if (!digits_ok_ || text.size() > 16) return std::nullopt;
  QList<quint32> glyphs;
  QList<QPointF> positions;
  glyphs.reserve(text.size());
  positions.reserve(text.size());
  qreal x = 0;
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    std::size_t at = 0;
    if (u >= u'0' && u <= u'9') {
      at = static_cast<std::size_t>(u - u'0');
    } else if (u == u' ') {
      at = 10;
    } else {
      // Any other character, such as '-', rules out the digit route.
      return std::nullopt;
    }
    glyphs.append(digit_glyphs_[at]);
    positions.append(QPointF(x, 0));
    x += digit_advances_[at];
  }
  QGlyphRun run;
  run.setRawFont(raw_font_);
  run.setGlyphIndexes(glyphs);
  run.setPositions(positions);
  return std::pair{run, x};
}

// Keyed by text alone, which is enough because UseFont clears the cache on a font change. At 8192
// entries the whole cache is dropped, not just the oldest entry.
const QStaticText& ServiceCellDelegate::Layout(const QString& text, const QFont& font) const {
  UseFont(font);
  if (layouts_.size() >= kMaxLayouts) layouts_.clear();
  auto it = layouts_.find(text);
  if (it == layouts_.end()) {
    QStaticText layout(text);
    layout.setTextFormat(Qt::PlainText);
    layout.setPerformanceHint(QStaticText::AggressiveCaching);
    // Prepared with the identity transform and the cell font, so drawing it does not lay it out
    // again.
    layout.prepare(QTransform(), font);
    it = layouts_.insert(text, layout);
  }
  // The reference points into the hash, and paint uses it before any later insert or clear.
  return *it;
}

void ServiceCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  const bool selected = option.state.testFlag(QStyle::State_Selected);
  // Disabled takes precedence, then active versus inactive window.
  const QPalette::ColorGroup group =
      !option.state.testFlag(QStyle::State_Enabled) ? QPalette::Disabled
      : option.state.testFlag(QStyle::State_Active) ? QPalette::Active
                                                    : QPalette::Inactive;
  // Unselected cells keep whatever background the view has already painted.
  if (selected) painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));

  const QString text = index.data(Qt::DisplayRole).toString();
  if (!text.isEmpty()) {
    // With a 4 px margin on each side, a 100 px cell leaves 92 px for text.
    const QRect area = option.rect.adjusted(kTextMargin, 0, -kTextMargin, 0);
    painter->setPen(
        option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    UseFont(option.font);
    // The digit run is used only when it fits; a wider number falls through to elision.
    if (const auto digits = DigitRun(text); digits && digits->second <= area.width()) {
      const QFontMetrics& metrics = option.fontMetrics;
      // The font height is centred in the area, then the ascent is added: a top of 0, height 24,
      // font height 16 and ascent 12 give a baseline of 16.
      const qreal baseline =
          area.top() + (area.height() - metrics.height()) / 2.0 + metrics.ascent();
      painter->drawGlyphRun(QPointF(area.left(), baseline), digits->first);
      // Drawn here because the return skips the focus call at the end.
      DrawFocus(painter, option, group, selected);
      return;
    }
    const QStaticText& layout = Layout(text, option.font);
    const QSizeF size = layout.size();
    if (size.width() <= area.width()) {
      const qreal top = area.top() + (area.height() - size.height()) / 2;
      painter->drawStaticText(QPointF(area.left(), top), layout);
    } else {
      // Elided text is computed on every paint and never cached.
      const QString elided = option.fontMetrics.elidedText(text, Qt::ElideRight, area.width());
      painter->setFont(option.font);
      painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, elided);
    }
  }

  DrawFocus(painter, option, group, selected);
}

}  // namespace velmora::ui
