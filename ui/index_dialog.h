#pragma once

#include <QDialog>
#include <optional>

#include "common/prompter.h"

class QLineEdit;

namespace velmora::ui {

// Asks for a 1-based row or position number ("Move Service Information",
// "Switch Service Information", "Move"). OK checks the entry: a text that is
// not a number of the kind the dialog takes shows its message (through
// `messages`), selects the text and keeps the dialog open.
class IndexDialog : public QDialog {
  Q_OBJECT

 public:
  IndexDialog(const QString& title, long long initial, Prompter& messages,
              QWidget* parent = nullptr);

  std::optional<long long> value() const { return value_; }
  QLineEdit* edit() const { return edit_; }

  void accept() override;

 private:
  QString title_;
  Prompter& messages_;
  QLineEdit* edit_;
  std::optional<long long> value_;
};

}  // namespace velmora::ui
