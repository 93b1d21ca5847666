/*
 * Builds the transponder dialog on the shared form dialog, giving it an object name and a
 * mode-based title.
 */
#include "ui/transponder_dialog.h"

namespace velmora::ui {

TransponderDialog::TransponderDialog(TransponderForm& form, Prompter& messages, QWidget* parent)
    : FormDialog(form, messages, parent) {
  setObjectName(QStringLiteral("transponderDialog"));
  // Only the new mode gets the Add title; every other mode falls to Edit.
  setWindowTitle(form.mode() == NavFormMode::kNew ? tr("Add Transponder") : tr("Edit Transponder"));
}

}  // namespace velmora::ui
