/*
 * A modal dialog with one radio button for each project kind, labelled by ProjectIdentifier, that
 * reports the checked kind.
 */
#include "ui/project_choice_dialog.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

#include "files/project_config.h"
#include "ui/qt_text.h"

namespace velmora::ui {

ProjectChoiceDialog::ProjectChoiceDialog(QWidget* parent)
    : QDialog(parent), group_(new QButtonGroup(this)) {
  setWindowTitle(tr("Project"));
  auto* box = new QGroupBox(tr("Receiver project"));
  auto* box_layout = new QVBoxLayout(box);
  // Each kind is its button's id in the group, so checkedId maps straight back to a kind; the loop
  // covers kProjectDvbsV1 through kProjectDvbsV4 inclusive.
  for (int kind = kProjectDvbsV1; kind <= kProjectDvbsV4; ++kind) {
    auto* button = new QRadioButton(Q(ProjectIdentifier(kind)));
    group_->addButton(button, kind);
    box_layout->addWidget(button);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(box);
  layout->addWidget(buttons);
  // The dialog takes the size of its layout and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

std::optional<int> ProjectChoiceDialog::choice() const {
  const int id = group_->checkedId();
  // QButtonGroup::checkedId returns -1 when no button is checked, which becomes no choice.
  if (id < 0) return std::nullopt;
  return id;
}

}  // namespace velmora::ui
