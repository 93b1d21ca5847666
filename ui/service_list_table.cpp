#include "ui/service_list_table.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProxyStyle>
#include <optional>

namespace velmora::ui {
namespace {

// The application's style, except that the row panel the table asks for
// before every cell is not drawn: the cells paint their own selection
// (ServiceCellDelegate), and the panel's colour work is a large part of
// painting a page of the list.
class CellPanelStyle : public QProxyStyle {
 public:
  CellPanelStyle() : QProxyStyle(QApplication::style()->name()) {}
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    if (element == PE_PanelItemViewRow) return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
  }
};

// The list's keys: Enter, Insert, Delete, the keypad's + - / and F3. The
// arrows are the table's own.
std::optional<ListKey> ListKeyOf(const QKeyEvent& event) {
  const bool keypad = event.modifiers().testFlag(Qt::KeypadModifier);
  switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return ListKey::kEnter;
    case Qt::Key_Insert:
      return ListKey::kInsert;
    case Qt::Key_Delete:
      return ListKey::kDelete;
    case Qt::Key_F3:
      return ListKey::kF3;
    case Qt::Key_Plus:
      return keypad ? std::optional(ListKey::kPadPlus) : std::nullopt;
    case Qt::Key_Minus:
      return keypad ? std::optional(ListKey::kPadMinus) : std::nullopt;
    case Qt::Key_Slash:
      return keypad ? std::optional(ListKey::kPadDivide) : std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace

ServiceListTable::ServiceListTable(QWidget* parent) : QTableView(parent) {
  auto* style = new CellPanelStyle;
  style->setParent(this);
  setStyle(style);
  setShowGrid(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setWordWrap(false);
  setTextElideMode(Qt::ElideRight);
  setTabKeyNavigation(false);
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setSectionsClickable(false);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  horizontalHeader()->setStretchLastSection(false);
}

void ServiceListTable::keyPressEvent(QKeyEvent* event) {
  if (const auto key = ListKeyOf(*event)) {
    event->accept();
    Q_EMIT listKey(*key);
    return;
  }
  QTableView::keyPressEvent(event);
}

void ServiceListTable::contextMenuEvent(QContextMenuEvent* event) {
  const int row = rowAt(event->pos().y());
  Q_EMIT contextMenuAt(row, event->globalPos());
}

void ServiceListTable::mouseDoubleClickEvent(QMouseEvent* event) {
  QTableView::mouseDoubleClickEvent(event);
  const int row = rowAt(event->position().toPoint().y());
  if (row >= 0) Q_EMIT rowActivated(row);
}

}  // namespace velmora::ui
