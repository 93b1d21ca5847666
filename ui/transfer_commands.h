#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>

#include "common/app_context.h"
#include "common/prompter.h"
#include "common/settings_store.h"
#include "files/editor_frame.h"
#include "link/line_settings.h"
#include "link/serial_line.h"
#include "link/serial_ports.h"
#include "link/transfer_session.h"

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace velmora::ui {

class SerialSettingsDialog;
class TransferDialog;

// The editor's transfer commands: the Operation menu (upload from the
// receiver, download of the open image, download of a chosen file) and the
// Settings menu's serial port dialog, bound to the frame's flows. The line
// settings are the main window's; the transfer dialogs open the line with
// them.
class TransferCommands : public QObject {
  Q_OBJECT

 public:
  struct Actions {
    QAction* upload;
    QAction* download;
    QAction* download_file;
    QAction* serial_settings;
  };
  // Makes the line a transfer runs on; a termios serial port unless set.
  using LineFactory = std::function<std::unique_ptr<SerialLine>()>;
  // Adjusts a transfer's options before its dialog runs (tests shorten the
  // pauses and limits).
  using OptionsHook = std::function<void(TransferOptions&)>;

  // Everything given must outlive the commands. `window` parents the dialogs;
  // `after_command` runs after each command (the window's state update).
  TransferCommands(QWidget& window, EditorFrame& frame, AppContext& context, Prompter& prompter,
                   SettingsStore& settings, LineSettings& line,
                   std::function<void()> after_command);

  const Actions& actions() const { return actions_; }
  // The Operation and Settings menus, put into `bar` before `before`.
  void addMenus(QMenuBar* bar, QAction* before);
  QMenu* operationMenu() const { return operation_; }
  QMenu* settingsMenu() const { return settings_menu_; }
  // Applies the frame's states: Download to the receiver follows the open
  // image; the others are always available.
  void updateActions(const FrameCommandStates& states);

  void setLineFactory(LineFactory factory) { line_factory_ = std::move(factory); }
  void setOptionsHook(OptionsHook hook) { options_hook_ = std::move(hook); }
  void setPortRoots(SerialPortRoots roots) { port_roots_ = std::move(roots); }

  // The options a transfer starts with: the line settings, the dialog's
  // pauses, then the hook.
  TransferOptions transferOptions() const;

 public Q_SLOTS:
  void upload();
  void download();
  void downloadFile();
  void serialSettings();

 Q_SIGNALS:
  // Each dialog, just before it runs modally (tests and pictures drive it).
  void transferDialogOpened(velmora::ui::TransferDialog* dialog);
  void settingsDialogOpened(velmora::ui::SerialSettingsDialog* dialog);

 private:
  bool runUpload(const std::string& path);
  bool runDownload(const DownloadChoice& choice);
  std::unique_ptr<SerialLine> makeLine() const;

  QWidget& window_;
  EditorFrame& frame_;
  AppContext& context_;
  Prompter& prompter_;
  SettingsStore& settings_;
  LineSettings& line_;
  std::function<void()> after_command_;
  LineFactory line_factory_;
  OptionsHook options_hook_;
  SerialPortRoots port_roots_;
  Actions actions_{};
  QMenu* operation_ = nullptr;
  QMenu* settings_menu_ = nullptr;
};

}  // namespace velmora::ui
