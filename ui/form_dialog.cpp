#include "ui/form_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/qt_text.h"

namespace velmora::ui {
namespace {

// Room in a box for this many average characters, so that a 17-character name
// and the longest list row show whole.
constexpr int kBoxChars = 24;
// Room around a line edit's text (frame and margins).
constexpr int kTextPadding = 16;
// QLineEdit's own limit, for boxes the form does not limit.
constexpr int kUnlimited = 32767;

}  // namespace

FormDialog::FormDialog(Form& form, Prompter& messages, QWidget* parent)
    : QDialog(parent),
      form_(form),
      messages_(messages),
      layout_(new QFormLayout),
      buttons_(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                                    QDialogButtonBox::Reset)) {
  layout_->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  layout_->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Every box is as wide as the widest text the form starts with needs (a
  // transponder's label), and never narrower than kBoxChars characters.
  int box_width = fontMetrics().averageCharWidth() * kBoxChars;
  for (const FormBox& box : form_.boxes()) {
    if (!box.is_choice()) {
      box_width = std::max(box_width, fontMetrics().horizontalAdvance(Q(box.text)) + kTextPadding);
    }
  }
  views_.resize(static_cast<std::size_t>(form_.box_count()));
  for (int i = 0; i < form_.box_count(); ++i) {
    const FormBox& box = form_.box(i);
    BoxView& view = views_[static_cast<std::size_t>(i)];
    QWidget* widget = nullptr;
    if (box.is_choice()) {
      view.combo = new QComboBox;
      view.combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
      connect(view.combo, &QComboBox::activated, this, [this, i](int row) { rowChosen(i, row); });
      widget = view.combo;
    } else {
      view.edit = new QLineEdit;
      connect(view.edit, &QLineEdit::textEdited, this,
              [this, i](const QString& text) { textEdited(i, text); });
      widget = view.edit;
    }
    widget->setObjectName(QStringLiteral("box%1").arg(i));
    widget->setMinimumWidth(box_width);
    layout_->addRow(tr("%1:").arg(Q(box.label)), widget);
  }

  okButton()->setDefault(true);
  connect(buttons_, &QDialogButtonBox::accepted, this, &FormDialog::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(resetButton(), &QPushButton::clicked, this, &FormDialog::reset);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(layout_);
  layout->addSpacing(layout->spacing());
  layout->addWidget(buttons_);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  showForm();
  // The first box is ready to be typed over.
  for (const BoxView& view : views_) {
    if (view.edit && view.edit->isEnabled()) {
      view.edit->setFocus();
      view.edit->selectAll();
      break;
    }
  }
}

QWidget* FormDialog::boxWidget(int box) const {
  if (box < 0 || box >= static_cast<int>(views_.size())) return nullptr;
  const BoxView& view = views_[static_cast<std::size_t>(box)];
  return view.edit ? static_cast<QWidget*>(view.edit) : view.combo;
}

QLineEdit* FormDialog::lineEdit(int box) const {
  return qobject_cast<QLineEdit*>(boxWidget(box));
}

QComboBox* FormDialog::comboBox(int box) const {
  return qobject_cast<QComboBox*>(boxWidget(box));
}

QPushButton* FormDialog::okButton() const {
  return buttons_->button(QDialogButtonBox::Ok);
}

QPushButton* FormDialog::cancelButton() const {
  return buttons_->button(QDialogButtonBox::Cancel);
}

QPushButton* FormDialog::resetButton() const {
  return buttons_->button(QDialogButtonBox::Reset);
}

void FormDialog::textEdited(int box, const QString& text) {
  // A text the form refuses (longer than the box takes) is shown as the
  // form keeps it.
  (void)form_.SetText(box, U8(text));
  showForm();
}

void FormDialog::rowChosen(int box, int row) {
  (void)form_.Select(box, row);
  showForm();
}

void FormDialog::showForm() {
  for (int i = 0; i < form_.box_count(); ++i) {
    const FormBox& box = form_.box(i);
    BoxView& view = views_[static_cast<std::size_t>(i)];
    if (view.edit) {
      const QString text = Q(box.text);
      // A stored text longer than the box takes still shows whole; it can
      // only be shortened.
      const int limit =
          box.max_length > 0 ? std::max<int>(box.max_length, text.size()) : kUnlimited;
      if (view.edit->maxLength() != limit) view.edit->setMaxLength(limit);
      if (view.edit->text() != text) view.edit->setText(text);
      view.edit->setEnabled(box.enabled);
    } else {
      if (view.rows.data() != box.rows.data() || view.rows.size() != box.rows.size()) {
        view.rows = box.rows;
        view.combo->clear();
        for (const ComboEntry& row : box.rows) view.combo->addItem(Q(row.label));
      }
      if (view.combo->currentIndex() != box.selected) view.combo->setCurrentIndex(box.selected);
      view.combo->setEnabled(box.enabled);
    }
  }
}

void FormDialog::accept() {
  const FormCheck check = form_.Check();
  ShowFormCheck(check, messages_);
  if (check.problem) {
    if (QWidget* widget = boxWidget(check.problem->box)) {
      widget->setFocus(Qt::OtherFocusReason);
      if (QLineEdit* edit = lineEdit(check.problem->box)) edit->selectAll();
    }
    return;
  }
  QDialog::accept();
}

void FormDialog::reset() {
  form_.Reset();
  showForm();
}

}  // namespace velmora::ui
