/*
 * Sets the service dialog's object name and titles it Add, Insert or Edit by the form's mode; the
 * form and messages are passed on to FormDialog.
 */
#include "ui/service_dialog.h"

namespace velmora::ui {

ServiceDialog::ServiceDialog(ServiceForm& form, Prompter& messages, QWidget* parent)
    : FormDialog(form, messages, parent) {
  setObjectName(QStringLiteral("serviceDialog"));
  switch (form.mode()) {
    case ServiceFormMode::kAdd:
      setWindowTitle(tr("Add Service"));
      break;
    case ServiceFormMode::kInsert:
      setWindowTitle(tr("Insert Service"));
      break;
    case ServiceFormMode::kEdit:
      setWindowTitle(tr("Edit Service"));
      break;
  }
}

}  // namespace velmora::ui
