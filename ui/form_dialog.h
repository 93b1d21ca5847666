#pragma once

#include <QDialog>
#include <span>
#include <vector>

#include "common/prompter.h"
#include "model/form.h"

class QComboBox;
class QDialogButtonBox;
class QFormLayout;
class QLineEdit;
class QPushButton;

namespace velmora::ui {

// The face of an edit form: one row per box, in the form's order (which is
// also the tab order), a line edit for text and number boxes and a drop-down
// list for choice boxes, and OK, Cancel and Reset. Every change the user makes
// goes to the form, and the dialog then shows the form again: its texts, its
// lists with their rows and selection, and which boxes are enabled. OK runs
// the form's check: its notices and its problem go to `messages`; on a problem
// the box it names gets the focus with its whole text selected and the dialog
// stays open. The dialog writes nothing: its caller writes the form back when
// exec() returned Accepted.
class FormDialog : public QDialog {
  Q_OBJECT

 public:
  // `form` and `messages` must outlive the dialog.
  FormDialog(Form& form, Prompter& messages, QWidget* parent = nullptr);

  Form& form() const { return form_; }
  // The widget of a box: a QLineEdit or a QComboBox.
  QWidget* boxWidget(int box) const;
  // The line edit of a text or number box, or nullptr.
  QLineEdit* lineEdit(int box) const;
  // The drop-down list of a choice box, or nullptr.
  QComboBox* comboBox(int box) const;
  QPushButton* okButton() const;
  QPushButton* cancelButton() const;
  QPushButton* resetButton() const;

  // OK: the form's check; closes with Accepted only when it passed.
  void accept() override;
  // Reset: the form's initial contents again.
  void reset();

 protected:
  QFormLayout* formLayout() const { return layout_; }

 private:
  struct BoxView {
    QLineEdit* edit = nullptr;
    QComboBox* combo = nullptr;
    std::span<const ComboEntry> rows;  // the rows the list shows
  };

  void textEdited(int box, const QString& text);
  void rowChosen(int box, int row);
  // Shows the form's boxes: texts that differ, lists whose rows changed,
  // selections and enabled states.
  void showForm();

  Form& form_;
  Prompter& messages_;
  QFormLayout* layout_;
  QDialogButtonBox* buttons_;
  std::vector<BoxView> views_;
};

}  // namespace velmora::ui
