#pragma once

#include <QDialog>
#include <array>
#include <map>
#include <memory>
#include <string>

#include "common/app_context.h"
#include "common/prompter.h"
#include "link/counting_line.h"
#include "link/download_session.h"
#include "link/transfer_presenter.h"
#include "link/upload_session.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace velmora::ui {

// The download and upload dialogs: one row per step with its label and done
// label, a progress bar with its percent text and a line with the speed and
// the time left under the SDRAM, burn and upload steps, and OK and Cancel.
// Rows show as the session reaches them.
//
// The session runs on its worker thread from the moment the dialog is first
// shown. It reaches the dialog only through queued calls (the presenter's
// texts), never touching a widget. OK is enabled once the session succeeds;
// Cancel asks the session to stop and disables itself, and the session's
// failure then ends the dialog with Cancel kFailedCloseDelayMs later, after
// any message box it showed is closed. Closing the window (or Escape) while
// the session runs counts as Cancel; after a success it counts as OK. The
// dialog waits for the worker before it goes away, and the session closes the
// port whatever happens.
class TransferDialog : public QDialog {
  Q_OBJECT

 public:
  // A download of `request` or an upload into `output_path`, on `line` (which
  // the dialog owns) with `options`. Messages go to `prompter`. `context`
  // and `prompter` must outlive the dialog.
  static std::unique_ptr<TransferDialog> ForDownload(std::unique_ptr<SerialLine> line,
                                                     AppContext& context, Prompter& prompter,
                                                     DownloadRequest request,
                                                     TransferOptions options,
                                                     QWidget* parent = nullptr);
  static std::unique_ptr<TransferDialog> ForUpload(std::unique_ptr<SerialLine> line,
                                                   AppContext& context, Prompter& prompter,
                                                   std::string output_path, TransferOptions options,
                                                   QWidget* parent = nullptr);
  ~TransferDialog() override;

  TransferKind kind() const { return kind_; }
  TransferSession& session() { return *session_; }
  // The widgets, for tests and pictures.
  QLabel* stepLabel(TransferStep step) const;
  QLabel* doneLabel(TransferStep step) const;
  QLabel* noteLabel(TransferStep step) const;
  QProgressBar* bar(TransferBar bar) const;
  QLabel* percentLabel(TransferBar bar) const;
  QLabel* meterLabel(TransferBar bar) const;
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }
  // Whether the session has reported its end (success or failure).
  bool sessionEnded() const { return state_ != State::kRunning; }

 public Q_SLOTS:
  // The Cancel button.
  void cancelTransfer();
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  class Display;
  enum class State { kRunning, kSucceeded, kFailed };
  struct StepRow {
    QLabel* label = nullptr;
    QLabel* done = nullptr;
    QLabel* note = nullptr;
  };
  struct BarRow {
    QProgressBar* bar = nullptr;
    QLabel* percent = nullptr;
    QLabel* meter = nullptr;
  };

  TransferDialog(TransferKind kind, std::unique_ptr<SerialLine> line, Prompter& prompter,
                 QWidget* parent);
  void buildRows();
  BarRow& barRow(TransferBar bar) { return bars_[bar == TransferBar::kBurn ? 1 : 0]; }
  const BarRow& barRow(TransferBar bar) const { return bars_[bar == TransferBar::kBurn ? 1 : 0]; }

  // The presenter's calls, on this dialog's thread.
  void showStep(TransferStep step, const QString& label);
  void setStepLabel(TransferStep step, const QString& label);
  void markStepDone(TransferStep step, const QString& done);
  void markStepFailed(TransferStep step, const QString& text);
  void setStepNote(TransferStep step, const QString& note);
  void setBar(TransferBar bar, int percent, const QString& percent_text, const QString& meter);
  void showMessage(const std::string& text, const std::string& caption, Prompter::Icon icon);
  void finished();
  void failed();
  void closeAfterFailure();

  const TransferKind kind_;
  Prompter& prompter_;
  std::unique_ptr<SerialLine> line_;
  CountingLine counting_;
  std::unique_ptr<Display> display_;
  std::unique_ptr<TransferPresenter> presenter_;
  std::unique_ptr<TransferSession> session_;

  std::map<TransferStep, StepRow> steps_;
  std::array<BarRow, 2> bars_{};
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  State state_ = State::kRunning;
  bool started_ = false;
  int open_messages_ = 0;
  bool close_pending_ = false;
};

}  // namespace velmora::ui
