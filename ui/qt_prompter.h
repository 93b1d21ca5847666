#pragma once

#include <QPointer>
#include <QString>
#include <memory>

#include "common/prompter.h"

class QMessageBox;
class QWidget;

namespace velmora::ui {

// The prompter of the editor: message boxes with an OK button (the
// exclamation icon where the core asks for it), the Yes/No question, the
// project, database and index dialogs, and the program's file dialogs, all
// modal over the parent window.
class QtPrompter : public Prompter {
 public:
  explicit QtPrompter(QWidget* parent = nullptr) : parent_(parent) {}
  void set_parent(QWidget* parent) { parent_ = parent; }

  void ShowMessage(std::string_view text, std::string_view caption = {},
                   Icon icon = Icon::kNone) override;
  bool AskYesNo(std::string_view text) override;
  std::optional<int> ChooseProjectKind() override;
  std::optional<std::string> ChooseOpenFile(std::string_view filter) override;
  std::optional<std::string> ChooseSaveFile(std::string_view filter) override;
  std::optional<DatabaseChoice> ChooseDatabases(std::string_view caption, DatabaseChoice initial,
                                                bool exclusive) override;
  std::optional<long long> AskIndex(std::string_view title, long long initial) override;

  // The boxes ShowMessage and AskYesNo show.
  static std::unique_ptr<QMessageBox> MessageBox(std::string_view text, std::string_view caption,
                                                 Icon icon, QWidget* parent);
  static std::unique_ptr<QMessageBox> QuestionBox(std::string_view text, QWidget* parent);

 private:
  // The window a message box shows over: the open modal dialog, if any, else
  // the parent.
  QWidget* owner() const;
  std::optional<std::string> ChooseFile(bool save, std::string_view filter);

  QPointer<QWidget> parent_;
  QString last_folder_;  // file dialogs open where the last one was left
};

}  // namespace velmora::ui
