/*
 * Asks for one number and checks it on OK. The text is parsed together with the dialog's title;
 * only a parsed value is stored in value_ and closes the dialog with Accepted. Otherwise the
 * parser's message goes to the prompter, and the field gets the focus with its text selected so
 * the user can retype it.
 */
#include "ui/index_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "model/index_entry.h"
#include "ui/qt_text.h"

namespace velmora::ui {

IndexDialog::IndexDialog(const QString& title, long long initial, Prompter& messages,
                         QWidget* parent)
    : QDialog(parent),
      title_(title),
      messages_(messages),
      edit_(new QLineEdit(QString::number(initial))) {
  setWindowTitle(title);
  edit_->selectAll();
  // The field is at least twelve digits wide; with a 7-pixel '0' that is 84 pixels.
  edit_->setMinimumWidth(edit_->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 12);
  auto* form = new QFormLayout;
  form->addRow(tr("Index:"), edit_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &IndexDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void IndexDialog::accept() {
  const IndexEntry entry = ParseIndexEntry(U8(title_), U8(edit_->text()));
  if (!entry.value) {
    messages_.ShowMessage(entry.message);
    edit_->setFocus();
    edit_->selectAll();
    edit_->setMinimumWidth(edit_->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 12);
    return;
  }
  // value_ stays empty until a parse succeeds, so a cancelled dialog reports no value.
  value_ = entry.value;
  QDialog::accept();
}

}  // namespace velmora::ui
