/*
 * Lays out three radio buttons in a row, each added to one exclusive button group with its filter
 * value as the button id, so a click emits filterChosen with that value and button() finds a
 * button by it.
 */
#include "ui/switch_bar.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QRadioButton>

#include "model/service_list_view.h"

namespace velmora::ui {

SwitchBar::SwitchBar(QWidget* parent) : QWidget(parent), group_(new QButtonGroup(this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 2, 8, 2);
  layout->setSpacing(16);
  const std::pair<const char*, int> buttons[] = {
      {QT_TR_NOOP("TV"), kFilterTv},
      {QT_TR_NOOP("Radio"), kFilterRadio},
      {QT_TR_NOOP("TV/Radio"), kFilterAll},
  };
  for (const auto& [label, filter] : buttons) {
    auto* button = new QRadioButton(tr(label));
    group_->addButton(button, filter);
    layout->addWidget(button);
  }
  layout->addStretch(1);
  // Checking by code emits no idClicked, so the core is not told of this starting choice.
  button(kFilterAll)->setChecked(true);
  connect(group_, &QButtonGroup::idClicked, this, &SwitchBar::filterChosen);
}

QRadioButton* SwitchBar::button(int filter) const {
  return qobject_cast<QRadioButton*>(group_->button(filter));
}

}  // namespace velmora::ui
