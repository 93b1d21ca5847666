/*
 * Creates the Operation and Settings actions and, on request, their menus, and binds each transfer
 * action to one of the frame's flows. The frame calls back into runUpload or runDownload, each of
 * which makes a fresh line and a modal TransferDialog, announces the dialog and reports whether it
 * ended accepted. After each transfer command the after_command_ callback runs. The serial
 * settings command changes the shared line settings only when its dialog is accepted.
 */
#include "ui/transfer_commands.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "link/serial_port.h"
#include "link/serial_settings_form.h"
#include "ui/qt_text.h"
#include "ui/serial_settings_dialog.h"
#include "ui/transfer_dialog.h"

namespace velmora::ui {
namespace {

// The action is owned by `owner`; the object name lets it be found by name, and the tip shows in
// the status bar.
QAction* MakeAction(QObject* owner, const QString& text, const char* name, const QString& tip) {
  auto* action = new QAction(text, owner);
  action->setObjectName(QLatin1String(name));
  action->setStatusTip(tip);
  return action;
}

}  // namespace

TransferCommands::TransferCommands(QWidget& window, EditorFrame& frame, AppContext& context,
                                   Prompter& prompter, SettingsStore& settings, LineSettings& line,
                                   std::function<void()> after_command)
    : QObject(&window),
      window_(window),
      frame_(frame),
      context_(context),
      prompter_(prompter),
      settings_(settings),
      line_(line),
      after_command_(std::move(after_command)) {
  actions_.upload =
      MakeAction(this, QStringLiteral("&Upload from the receiver (receiver → PC)"), "upload",
                 tr("Read the receiver's whole flash into an image file and open it"));
  actions_.download =
      MakeAction(this, QStringLiteral("&Download to the receiver (PC → receiver)"), "download",
                 tr("Write the databases of the open image into the receiver"));
  actions_.download_file =
      MakeAction(this, QStringLiteral("Download a &file to the receiver (PC → receiver)"),
                 "downloadFile", tr("Write the databases of an image file into the receiver"));
  actions_.serial_settings = MakeAction(this, tr("&Serial port..."), "serialSettings",
                                        tr("The serial port and how the line runs"));
  connect(actions_.upload, &QAction::triggered, this, &TransferCommands::upload);
  connect(actions_.download, &QAction::triggered, this, &TransferCommands::download);
  connect(actions_.download_file, &QAction::triggered, this, &TransferCommands::downloadFile);
  connect(actions_.serial_settings, &QAction::triggered, this, &TransferCommands::serialSettings);
}

void TransferCommands::addMenus(QMenuBar* bar, QAction* before) {
  operation_ = new QMenu(tr("&Operation"), bar);
  operation_->addActions({actions_.upload, actions_.download, actions_.download_file});
  settings_menu_ = new QMenu(tr("Se&ttings"), bar);
  settings_menu_->addAction(actions_.serial_settings);
  // Each menu goes in before `before`, so Operation ends up to the left of Settings.
  bar->insertMenu(before, operation_);
  bar->insertMenu(before, settings_menu_);
}

void TransferCommands::updateActions(const FrameCommandStates& states) {
  actions_.upload->setEnabled(states.upload);
  actions_.download->setEnabled(states.download);
  actions_.download_file->setEnabled(states.download_file);
}

TransferOptions TransferCommands::transferOptions() const {
  TransferOptions options;
  // A copy of the current line settings; later changes to line_ do not reach a transfer already
  // built.
  options.line = line_;
  if (options_hook_) options_hook_(options);
  return options;
}

std::unique_ptr<SerialLine> TransferCommands::makeLine() const {
  // A set factory replaces the real serial port, as tests do.
  if (line_factory_) return line_factory_();
  return std::make_unique<CSerialPort>();
}

bool TransferCommands::runUpload(const std::string& path) {
  // Each transfer gets a new line; the dialog is destroyed when this returns, after exec.
  auto dialog =
      TransferDialog::ForUpload(makeLine(), context_, prompter_, path, transferOptions(), &window_);
  // Emitted before exec so a listener can reach the dialog while it runs.
  Q_EMIT transferDialogOpened(dialog.get());
  return dialog->exec() == QDialog::Accepted;
}

bool TransferCommands::runDownload(const DownloadChoice& choice) {
  auto dialog = TransferDialog::ForDownload(
      makeLine(), context_, prompter_,
      DownloadRequest{choice.path, choice.send_default, choice.send_user}, transferOptions(),
      &window_);
  Q_EMIT transferDialogOpened(dialog.get());
  return dialog->exec() == QDialog::Accepted;
}

void TransferCommands::upload() {
  // after_command_ runs whether or not the frame went on to a transfer.
  frame_.UploadFromReceiver([this](const std::string& path) { return runUpload(path); });
  if (after_command_) after_command_();
}

void TransferCommands::download() {
  frame_.DownloadOpenFile([this](const DownloadChoice& choice) { return runDownload(choice); });
  if (after_command_) after_command_();
}

void TransferCommands::downloadFile() {
  frame_.DownloadChosenFile([this](const DownloadChoice& choice) { return runDownload(choice); });
  if (after_command_) after_command_();
}

void TransferCommands::serialSettings() {
  // The port list is read afresh from port_roots_ each time the dialog opens.
  SerialSettingsDialog dialog(line_, ListSerialPorts(port_roots_), &window_);
  Q_EMIT settingsDialogOpened(&dialog);
  if (dialog.exec() == QDialog::Accepted) {
    // A rejected dialog leaves the line settings and the stored settings untouched.
    ApplySerialSettings(dialog.choice(), line_, context_, settings_);
  }
}

}  // namespace velmora::ui
