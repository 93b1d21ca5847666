#include "ui/service_cell_delegate.h"

#include <QApplication>
#include <QPainter>

namespace velmora::ui {
namespace {

// Text layouts kept at most; a page of the list needs a few hundred.
constexpr qsizetype kMaxLayouts = 8192;
// Space between a cell's border and its text, in pixels.
constexpr int kTextMargin = 4;

}  // namespace

ServiceCellDelegate::ServiceCellDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

const QStaticText& ServiceCellDelegate::Layout(const QString& text, const QFont& font) const {
  if (font != font_ || layouts_.size() >= kMaxLayouts) {
    layouts_.clear();
    font_ = font;
  }
  auto it = layouts_.find(text);
  if (it == layouts_.end()) {
    QStaticText layout(text);
    layout.setTextFormat(Qt::PlainText);
    layout.setPerformanceHint(QStaticText::AggressiveCaching);
    layout.prepare(QTransform(), font);
    it = layouts_.insert(text, layout);
  }
  return *it;
}

void ServiceCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  const bool selected = option.state.testFlag(QStyle::State_Selected);
  const QPalette::ColorGroup group =
      !option.state.testFlag(QStyle::State_Enabled) ? QPalette::Disabled
      : option.state.testFlag(QStyle::State_Active) ? QPalette::Active
                                                    : QPalette::Inactive;
  if (selected) painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));

  const QString text = index.data(Qt::DisplayRole).toString();
  if (!text.isEmpty()) {
    const QRect area = option.rect.adjusted(kTextMargin, 0, -kTextMargin, 0);
    painter->setPen(
        option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    const QStaticText& layout = Layout(text, option.font);
    const QSizeF size = layout.size();
    if (size.width() <= area.width()) {
      const qreal top = area.top() + (area.height() - size.height()) / 2;
      painter->drawStaticText(QPointF(area.left(), top), layout);
    } else {
      const QString elided = option.fontMetrics.elidedText(text, Qt::ElideRight, area.width());
      painter->setFont(option.font);
      painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, elided);
    }
  }

  if (option.state.testFlag(QStyle::State_HasFocus)) {
    QStyleOptionFocusRect focus;
    focus.QStyleOption::operator=(option);
    focus.backgroundColor =
        option.palette.color(group, selected ? QPalette::Highlight : QPalette::Window);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
  }
}

}  // namespace velmora::ui
