/*
 * Shows a transfer's progress as a grid of step rows and runs the transfer session that a factory
 * builds for it. The session reports through the presenter to Display, which queues each report
 * onto the dialog as a slot call from the worker thread; those slots reveal rows that were laid
 * out hidden but with their room kept. The session starts on the first show, and Cancel or closing
 * asks it to stop. state_ then moves to succeeded, which enables OK, or to failed, after which the
 * dialog closes itself after a delay that first waits for any message still open.
 */
#include "ui/transfer_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/qt_text.h"

namespace velmora::ui {
namespace {

// The dialog's width in average characters, at least: room for the longest
// step label with its done label.
constexpr int kWidthInCharacters = 64;
// Room beside the title for the window's own buttons, in pixels.
constexpr int kTitleButtonsWidth = 140;

// A widget that keeps its place in the layout while hidden, so rows that
// appear later do not make the dialog jump.
void KeepPlace(QWidget* widget) {
  QSizePolicy policy = widget->sizePolicy();
  policy.setRetainSizeWhenHidden(true);
  widget->setSizePolicy(policy);
  widget->hide();
}

}  // namespace

// Forwards the presenter's texts from the worker thread to the dialog's own
// thread; the calls are queued and never wait.
class TransferDialog::Display : public TransferDisplay {
 public:
  explicit Display(TransferDialog* dialog) : dialog_(dialog) {}

  void ShowStep(TransferStep step, std::string label) override {
    // The label becomes a QString here, on the calling thread; the queued call only sets it.
    Post([d = dialog_, step, text = Q(label)] { d->showStep(step, text); });
  }
  void SetStepLabel(TransferStep step, std::string label) override {
    Post([d = dialog_, step, text = Q(label)] { d->setStepLabel(step, text); });
  }
  void MarkStepDone(TransferStep step, std::string done) override {
    Post([d = dialog_, step, text = Q(done)] { d->markStepDone(step, text); });
  }
  void MarkStepFailed(TransferStep step, std::string text) override {
    Post([d = dialog_, step, label = Q(text)] { d->markStepFailed(step, label); });
  }
  void SetStepNote(TransferStep step, std::string note) override {
    Post([d = dialog_, step, text = Q(note)] { d->setStepNote(step, text); });
  }
  void SetBar(TransferBar bar, int percent, std::string percent_text, std::string meter) override {
    Post([d = dialog_, bar, percent, text = Q(percent_text), line = Q(meter)] {
      d->setBar(bar, percent, text, line);
    });
  }
  void SetTitle(std::string title) override {
    Post([d = dialog_, text = Q(title)] { d->setWindowTitle(text); });
  }
  void ShowMessage(std::string text, std::string caption, Prompter::Icon icon) override {
    // The message keeps its std::string form because the prompter takes std::string.
    Post([d = dialog_, text = std::move(text), caption = std::move(caption), icon] {
      d->showMessage(text, caption, icon);
    });
  }
  void Finished() override {
    Post([d = dialog_] { d->finished(); });
  }
  void Failed() override {
    Post([d = dialog_] { d->failed(); });
  }

 private:
  template <typename F>
  void Post(F call) {
    // The dialog is the context object, so the call runs in the dialog's thread from its event
    // loop and is dropped if the dialog is destroyed first.
    QMetaObject::invokeMethod(dialog_, std::move(call), Qt::QueuedConnection);
  }

  TransferDialog* dialog_;
};

std::unique_ptr<TransferDialog> TransferDialog::ForDownload(std::unique_ptr<SerialLine> line,
                                                            AppContext& context, Prompter& prompter,
                                                            DownloadRequest request,
                                                            TransferOptions options,
                                                            QWidget* parent) {
  std::unique_ptr<TransferDialog> dialog(
      new TransferDialog(TransferKind::kDownload, std::move(line), prompter, parent));
  // The title is set here whatever the caller's options held.
  options.title = std::string(TransferDialogTitle(TransferKind::kDownload));
  // The session is built after the dialog because it takes the dialog's counting line and
  // presenter; it does not start until the dialog is shown.
  dialog->session_ = std::make_unique<DownloadSession>(
      dialog->counting_, context, *dialog->presenter_, std::move(request), std::move(options));
  return dialog;
}

std::unique_ptr<TransferDialog> TransferDialog::ForUpload(std::unique_ptr<SerialLine> line,
                                                          AppContext& context, Prompter& prompter,
                                                          std::string output_path,
                                                          TransferOptions options,
                                                          QWidget* parent) {
  std::unique_ptr<TransferDialog> dialog(
      new TransferDialog(TransferKind::kUpload, std::move(line), prompter, parent));
  options.title = std::string(TransferDialogTitle(TransferKind::kUpload));
  dialog->session_ = std::make_unique<UploadSession>(
      dialog->counting_, context, *dialog->presenter_, std::move(output_path), std::move(options));
  return dialog;
}

TransferDialog::TransferDialog(TransferKind kind, std::unique_ptr<SerialLine> line,
                               Prompter& prompter, QWidget* parent)
    : QDialog(parent),
      kind_(kind),
      prompter_(prompter),
      line_(std::move(line)),
      counting_(*line_),
      display_(std::make_unique<Display>(this)),
      presenter_(std::make_unique<TransferPresenter>(*display_, counting_)) {
  setObjectName(kind == TransferKind::kDownload ? QStringLiteral("downloadDialog")
                                                : QStringLiteral("uploadDialog"));
  setWindowTitle(Q(TransferDialogTitle(kind)));
  setModal(true);
  buildRows();
}

TransferDialog::~TransferDialog() {
  // The worker goes first: it still talks to the presenter and the line.
  session_.reset();
}

void TransferDialog::buildRows() {
  auto* grid = new QGridLayout;
  grid->setColumnStretch(0, 1);
  grid->setHorizontalSpacing(12);
  // The percent column is as wide as "100%" plus a small margin, so it does not change width as
  // the value grows.
  const int percent_width = fontMetrics().horizontalAdvance(QStringLiteral("100%")) + 4;
  int row = 0;
  // Each step gets a label/done row, then, for a step with a bar, a bar/percent row and a meter
  // row, then a note row: four grid rows for a step with a bar, two for one without.
  for (const TransferStep step : TransferDialogSteps(kind_)) {
    StepRow& r = steps_[step];
    r.label = new QLabel(Q(StepLabel(step)));
    r.done = new QLabel;
    r.done->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont bold = r.done->font();
    bold.setBold(true);
    r.done->setFont(bold);
    // Label and done start hidden but keep their room, so showStep and markStepDone reveal them
    // without moving the rows below.
    KeepPlace(r.label);
    KeepPlace(r.done);
    grid->addWidget(r.label, row, 0);
    grid->addWidget(r.done, row, 1);
    ++row;
    if (const auto which = BarOfStep(step)) {
      BarRow& b = barRow(*which);
      b.bar = new QProgressBar;
      b.bar->setRange(0, 100);
      b.bar->setTextVisible(false);
      b.percent = new QLabel(Q(PercentText(0)));
      b.percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      b.percent->setMinimumWidth(percent_width);
      b.meter = new QLabel;
      QPalette quiet = b.meter->palette();
      quiet.setColor(QPalette::WindowText, quiet.color(QPalette::PlaceholderText));
      b.meter->setPalette(quiet);
      // The line keeps its height while empty.
      b.meter->setMinimumHeight(b.meter->fontMetrics().height());
      KeepPlace(b.bar);
      KeepPlace(b.percent);
      KeepPlace(b.meter);
      grid->addWidget(b.bar, row, 0);
      grid->addWidget(b.percent, row, 1);
      ++row;
      grid->addWidget(b.meter, row, 0, 1, 2);
      ++row;
    }
    r.note = new QLabel;
    r.note->setWordWrap(true);
    QFont italic = r.note->font();
    italic.setItalic(true);
    r.note->setFont(italic);
    // The note is hidden plainly and takes no room until setStepNote shows it.
    r.note->hide();
    grid->addWidget(r.note, row, 0, 1, 2);
    ++row;
  }

  auto* buttons = new QDialogButtonBox;
  ok_ = buttons->addButton(QDialogButtonBox::Ok);
  cancel_ = buttons->addButton(QDialogButtonBox::Cancel);
  // OK stays disabled until finished(); while the transfer runs Cancel is the default button, so
  // Enter cancels.
  ok_->setEnabled(false);
  ok_->setAutoDefault(false);
  cancel_->setDefault(true);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  // Cancel goes to cancelTransfer instead of reject, so the dialog stays open until the session
  // reports its end.
  connect(cancel_, &QPushButton::clicked, this, &TransferDialog::cancelTransfer);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addStretch(1);
  layout->addSpacing(8);
  layout->addWidget(buttons);
  // The title with the protocol version fits the window's title bar (whose
  // font is usually bold).
  QFont title_font = font();
  title_font.setBold(true);
  // Measured with the transfer title that includes the protocol version, in a bold font, plus room
  // for the title bar's buttons.
  const int title_width =
      QFontMetrics(title_font)
          .horizontalAdvance(Q(TransferTitle(TransferDialogTitle(kind_), kGenerationPackets))) +
      kTitleButtonsWidth;
  // The wider of the two wins. Example: with an average character width of 7 pixels the text needs
  // 448; a title measuring 400 needs 540, which becomes the minimum.
  setMinimumWidth(std::max(fontMetrics().averageCharWidth() * kWidthInCharacters, title_width));
}

QLabel* TransferDialog::stepLabel(TransferStep step) const {
  const auto it = steps_.find(step);
  // Null for a step this kind of transfer does not show.
  return it == steps_.end() ? nullptr : it->second.label;
}

QLabel* TransferDialog::doneLabel(TransferStep step) const {
  const auto it = steps_.find(step);
  return it == steps_.end() ? nullptr : it->second.done;
}

QLabel* TransferDialog::noteLabel(TransferStep step) const {
  const auto it = steps_.find(step);
  return it == steps_.end() ? nullptr : it->second.note;
}

QProgressBar* TransferDialog::bar(TransferBar which) const {
  return barRow(which).bar;
}

QLabel* TransferDialog::percentLabel(TransferBar which) const {
  return barRow(which).percent;
}

QLabel* TransferDialog::meterLabel(TransferBar which) const {
  return barRow(which).meter;
}

void TransferDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The session starts only on the first show; exec shows the dialog, so the transfer begins
  // inside exec, and showing the dialog again does not restart it.
  if (!started_ && session_) {
    started_ = true;
    session_->Start();
  }
}

void TransferDialog::cancelTransfer() {
  // Does nothing once the transfer has succeeded or failed.
  if (state_ != State::kRunning) return;
  presenter_->UserCancelled();
  session_->Cancel();
  // Disabled so a second click cannot cancel again; the dialog stays open until the session
  // reports failed or finished.
  cancel_->setEnabled(false);
}

void TransferDialog::reject() {
  switch (state_) {
    case State::kRunning:
      // Closing the window while the transfer runs is Cancel; the session
      // ends the dialog once it has stopped.
      cancelTransfer();
      return;
    case State::kSucceeded:
      // After success, closing counts as OK, so exec returns Accepted.
      accept();
      return;
    case State::kFailed:
      return;  // the dialog ends itself in a moment
  }
}

void TransferDialog::showStep(TransferStep step, const QString& label) {
  const auto it = steps_.find(step);
  // Steps not built for this kind are ignored.
  if (it == steps_.end()) return;
  it->second.label->setText(label);
  it->second.label->show();
  if (const auto which = BarOfStep(step)) {
    BarRow& b = barRow(*which);
    // Showing a step resets its bar to zero, so a step shown again starts from empty.
    b.bar->setValue(0);
    b.percent->setText(Q(PercentText(0)));
    b.meter->clear();
    b.bar->show();
    b.percent->show();
    b.meter->show();
  }
}

void TransferDialog::setStepLabel(TransferStep step, const QString& label) {
  if (QLabel* l = stepLabel(step)) l->setText(label);
}

void TransferDialog::markStepDone(TransferStep step, const QString& done) {
  const auto it = steps_.find(step);
  if (it == steps_.end()) return;
  it->second.done->setText(done);
  it->second.done->show();
  // A done step loses its note; a failed step keeps it.
  it->second.note->hide();
}

void TransferDialog::markStepFailed(TransferStep step, const QString& text) {
  const auto it = steps_.find(step);
  if (it == steps_.end()) return;
  QPalette alarm = it->second.done->palette();
  // The failure text is drawn in a fixed alarm colour set on the done label's palette.
  alarm.setColor(QPalette::WindowText, QColor(0xB0, 0x20, 0x20));
  it->second.done->setPalette(alarm);
  it->second.done->setText(text);
  it->second.done->show();
}

void TransferDialog::setStepNote(TransferStep step, const QString& note) {
  if (QLabel* l = noteLabel(step)) {
    l->setText(note);
    l->show();
  }
}

void TransferDialog::setBar(TransferBar which, int percent, const QString& percent_text,
                            const QString& meter) {
  BarRow& b = barRow(which);
  b.bar->setValue(percent);
  b.percent->setText(percent_text);
  b.meter->setText(meter);
}

void TransferDialog::showMessage(const std::string& text, const std::string& caption,
                                 Prompter::Icon icon) {
  // The counter stays raised while the prompter's message is shown; a failed() that arrives during
  // that time finds it above zero and leaves the closing to this method.
  ++open_messages_;
  prompter_.ShowMessage(text, caption, icon);
  --open_messages_;
  // A pending close starts only once the last open message is closed.
  if (open_messages_ == 0 && close_pending_) {
    close_pending_ = false;
    closeAfterFailure();
  }
}

void TransferDialog::finished() {
  state_ = State::kSucceeded;
  cancel_->setEnabled(false);
  ok_->setEnabled(true);
  // OK becomes the default and takes focus, so Enter accepts.
  ok_->setDefault(true);
  ok_->setFocus();
}

void TransferDialog::failed() {
  state_ = State::kFailed;
  cancel_->setEnabled(false);
  // A message still open is read first; the wait starts once it is closed.
  if (open_messages_ > 0) {
    close_pending_ = true;
    return;
  }
  closeAfterFailure();
}

void TransferDialog::closeAfterFailure() {
  // QDialog::reject is called directly, passing over this class's reject, which ignores closing in
  // the failed state; exec then returns Rejected.
  QTimer::singleShot(static_cast<int>(kFailedCloseDelayMs), this, [this] { QDialog::reject(); });
}

}  // namespace velmora::ui
