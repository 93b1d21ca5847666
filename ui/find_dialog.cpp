/*
 * Builds the find dialog's field, check box and buttons. Next emits nextRequested with the current
 * text and box state and leaves the dialog open, Return in the field accepts, and Cancel rejects.
 * text and partial read the widgets directly.
 */
#include "ui/find_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora::ui {

FindDialog::FindDialog(const QString& text, bool partial, QWidget* parent)
    : QDialog(parent),
      text_(new QLineEdit(text)),
      partial_(new QCheckBox(tr("Partial match"))),
      next_(new QPushButton(tr("Next"))) {
  setWindowTitle(tr("Find"));
  partial_->setChecked(partial);
  // Selected so that typing replaces the previous search text.
  text_->selectAll();
  text_->setMinimumWidth(220);
  auto* form = new QFormLayout;
  form->addRow(tr("Service name:"), text_);
  form->addRow(QString(), partial_);
  auto* buttons = new QDialogButtonBox;
  // Enter ends the dialog with OK; Next is only a click (or Alt+N) away.
  next_->setAutoDefault(false);
  buttons->addButton(next_, QDialogButtonBox::ActionRole);
  QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
  // Cancel is also kept from acting as default, so Return in the field reaches returnPressed and
  // not a button.
  cancel->setAutoDefault(false);
  connect(next_, &QPushButton::clicked, this,
          [this] { Q_EMIT nextRequested(this->text(), this->partial()); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // There is no OK button, so this connection is the only path that ends the dialog as Accepted.
  connect(text_, &QLineEdit::returnPressed, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

QString FindDialog::text() const {
  return text_->text();
}

bool FindDialog::partial() const {
  return partial_->isChecked();
}

}  // namespace velmora::ui
