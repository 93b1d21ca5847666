#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace velmora::ui {

// The find dialog of the service list: the text to look for in the first
// field column, a partial-match box, Next and Cancel. Next searches and keeps
// the dialog open; Enter ends it with OK (the list then remembers the text and
// searches from the selected row); Cancel closes it.
class FindDialog : public QDialog {
  Q_OBJECT

 public:
  FindDialog(const QString& text, bool partial, QWidget* parent = nullptr);

  QString text() const;
  bool partial() const;
  QLineEdit* textEdit() const { return text_; }
  QCheckBox* partialBox() const { return partial_; }
  QPushButton* nextButton() const { return next_; }

 Q_SIGNALS:
  void nextRequested(const QString& text, bool partial);

 private:
  QLineEdit* text_;
  QCheckBox* partial_;
  QPushButton* next_;
};

}  // namespace velmora::ui
