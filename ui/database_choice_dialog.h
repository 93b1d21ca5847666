#pragma once

#include <QDialog>

#include "common/prompter.h"

class QCheckBox;

namespace velmora::ui {

// Which databases of a flash image a command is about: a caption from the
// caller, the default database box over the user database box, OK and Cancel.
// With `exclusive`, ticking one box clears the other and clicking the ticked
// box clears it, so both may end up clear.
class DatabaseChoiceDialog : public QDialog {
  Q_OBJECT

 public:
  DatabaseChoiceDialog(const QString& caption, Prompter::DatabaseChoice initial, bool exclusive,
                       QWidget* parent = nullptr);

  // What the boxes show.
  Prompter::DatabaseChoice choice() const { return boxes_; }
  QCheckBox* defaultBox() const { return default_box_; }
  QCheckBox* userBox() const { return user_box_; }

 private:
  void showBoxes();

  Prompter::DatabaseChoice boxes_;
  bool exclusive_;
  QCheckBox* default_box_;
  QCheckBox* user_box_;
};

}  // namespace velmora::ui
