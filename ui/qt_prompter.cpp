/*
 * Implements the core's Prompter with Qt message boxes and the editor's dialogs, each run with
 * exec and returning nothing when the user cancels. Messages show over whatever modal dialog is
 * open, while the other prompts use the parent window. The file dialogs share one remembered
 * folder, which is updated after each accepted choice.
 */
#include "ui/qt_prompter.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

#include "files/document.h"
#include "ui/database_choice_dialog.h"
#include "ui/file_dialog.h"
#include "ui/index_dialog.h"
#include "ui/project_choice_dialog.h"
#include "ui/qt_text.h"

namespace velmora::ui {

std::unique_ptr<QMessageBox> QtPrompter::MessageBox(std::string_view text, std::string_view caption,
                                                    Icon icon, QWidget* parent) {
  // An empty caption falls back to kAppTitle; only the exclamation icon maps to a warning, and
  // every other icon shows none.
  return std::make_unique<QMessageBox>(
      icon == Icon::kExclamation ? QMessageBox::Warning : QMessageBox::NoIcon,
      Q(caption.empty() ? kAppTitle : caption), Q(text), QMessageBox::Ok, parent);
}

std::unique_ptr<QMessageBox> QtPrompter::QuestionBox(std::string_view text, QWidget* parent) {
  auto box = std::make_unique<QMessageBox>(QMessageBox::Question, Q(kAppTitle), Q(text),
                                           QMessageBox::Yes | QMessageBox::No, parent);
  // Yes is the default button, so Enter answers yes.
  box->setDefaultButton(QMessageBox::Yes);
  return box;
}

QWidget* QtPrompter::owner() const {
  // A message about a dialog's entry shows over that dialog.
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  return parent_;
}

void QtPrompter::ShowMessage(std::string_view text, std::string_view caption, Icon icon) {
  // exec blocks until the box closes, and the temporary unique_ptr destroys the box at the end of
  // the statement.
  MessageBox(text, caption, icon, owner())->exec();
}

bool QtPrompter::AskYesNo(std::string_view text) {
  // Any answer other than Yes returns false.
  return QuestionBox(text, parent_)->exec() == QMessageBox::Yes;
}

std::optional<int> QtPrompter::ChooseProjectKind() {
  ProjectChoiceDialog dialog(parent_);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // An accepted dialog with no button checked still yields nothing, through choice().
  return dialog.choice();
}

std::optional<std::string> QtPrompter::ChooseFile(bool save, std::string_view filter) {
  FileDialog dialog(save ? FileDialog::Mode::kSave : FileDialog::Mode::kOpen, filter, {}, parent_);
  // Before the first accepted choice the dialog opens in its own default folder.
  if (!last_folder_.isEmpty()) dialog.setDirectory(last_folder_);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  auto path = dialog.chosenPath();
  // Only a chosen path updates the folder, so a cancel keeps the previous one.
  if (path) last_folder_ = QFileInfo(Q(*path)).absolutePath();
  return path;
}

std::optional<std::string> QtPrompter::ChooseOpenFile(std::string_view filter) {
  return ChooseFile(false, filter);
}

std::optional<std::string> QtPrompter::ChooseSaveFile(std::string_view filter) {
  return ChooseFile(true, filter);
}

std::optional<Prompter::DatabaseChoice> QtPrompter::ChooseDatabases(std::string_view caption,
                                                                    DatabaseChoice initial,
                                                                    bool exclusive) {
  DatabaseChoiceDialog dialog(Q(caption), initial, exclusive, parent_);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.choice();
}

std::optional<long long> QtPrompter::AskIndex(std::string_view title, long long initial) {
  // The index dialog gets this prompter, so its messages go through ShowMessage and show over it
  // as the active modal widget.
  IndexDialog dialog(Q(title), initial, *this, parent_);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.value();
}

}  // namespace velmora::ui
