#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <functional>

#include "ui/form_dialog.h"

namespace velmora::ui_test {

// Types `text` into a line edit as a user does after selecting its text
// (an empty text clears it).
inline void Type(QLineEdit* edit, const QString& text) {
  ASSERT_NE(edit, nullptr);
  ASSERT_TRUE(edit->isEnabled());
  edit->selectAll();
  if (text.isEmpty()) QTest::keyClick(edit, Qt::Key_Backspace);
  // Each character as a key carrying its text (QTest's own typing takes
  // ASCII only).
  for (const QChar c : text) {
    QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
}

// Chooses the row labelled `label` of a drop-down list with the keyboard
// (Home, then Down), as a user does without opening the list.
inline void Choose(QComboBox* combo, const QString& label) {
  ASSERT_NE(combo, nullptr);
  ASSERT_TRUE(combo->isEnabled());
  const int row = combo->findText(label);
  ASSERT_GE(row, 0) << label.toStdString();
  QTest::keyClick(combo, Qt::Key_Home);
  for (int i = 0; i < row; ++i) QTest::keyClick(combo, Qt::Key_Down);
  ASSERT_EQ(combo->currentText(), label);
}

// Runs `command`, and `drive` on the edit dialog it opens while the dialog's
// exec() runs. A dialog that `drive` leaves open is cancelled. True when a
// dialog opened.
inline bool DriveNextDialog(const std::function<void()>& command,
                            const std::function<void(ui::FormDialog&)>& drive) {
  bool opened = false;
  QTimer timer;  // gone with this call, so it never fires into a later one
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<ui::FormDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    opened = true;
    drive(*dialog);
    if (dialog->isVisible()) dialog->reject();
  });
  timer.start(0);
  command();
  return opened;
}

}  // namespace velmora::ui_test
