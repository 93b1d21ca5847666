/*
 * Implements the database choice dialog. The state lives in boxes_: each click hands the box and
 * the exclusive flag to ClickDatabaseBox, and showBoxes then copies the result onto both check
 * boxes, so the widgets never keep a state of their own.
 */
#include "ui/database_choice_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QVBoxLayout>

#include "common/database_choice.h"

namespace velmora::ui {

DatabaseChoiceDialog::DatabaseChoiceDialog(const QString& caption, Prompter::DatabaseChoice initial,
                                           bool exclusive, QWidget* parent)
    : QDialog(parent),
      boxes_(initial),
      exclusive_(exclusive),
      default_box_(new QCheckBox(tr("Default database"))),
      user_box_(new QCheckBox(tr("User database"))) {
  setWindowTitle(caption);
  auto* group = new QGroupBox(tr("Databases"));
  auto* group_layout = new QVBoxLayout(group);
  group_layout->addWidget(default_box_);
  group_layout->addWidget(user_box_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // The boxes show the state the rules give; a click only asks for a change.
  for (auto [box, which] :
       {std::pair{default_box_, DatabaseBox::kDefault}, std::pair{user_box_, DatabaseBox::kUser}}) {
    // `which` is copied into its own capture because C++17 does not allow a structured binding to
    // be captured directly.
    connect(box, &QCheckBox::clicked, this, [this, which = which] {
      boxes_ = ClickDatabaseBox(boxes_, which, exclusive_);
      showBoxes();
    });
  }
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Without this call both boxes would start unchecked, whatever `initial` holds.
  showBoxes();
}

void DatabaseChoiceDialog::showBoxes() {
  default_box_->setChecked(boxes_.default_db);
  user_box_->setChecked(boxes_.user_db);
}

}  // namespace velmora::ui
