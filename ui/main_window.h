#pragma once

#include <QMainWindow>
#include <memory>
#include <optional>
#include <string>

#include "common/app_context.h"
#include "common/prompter.h"
#include "common/settings_store.h"
#include "files/editor_frame.h"
#include "link/line_settings.h"

class QAction;
class QLabel;
class QMenu;
class QMessageBox;

namespace velmora::ui {

class EditCommands;
class LockIndicators;
class NavigatorView;
class ServicePane;
class TransferCommands;

// Velmora's main window: menus, toolbar and status bar over the navigator
// tree (left) and the service pane (right), bound to one EditorFrame. Every
// command is one QAction made here or by its pane and shared by menus,
// toolbar and context menus; updateActions() applies the frame's states after
// each command.
class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  struct Actions {
    QAction* open;
    QAction* save;
    QAction* save_as;
    QAction* close;
    QAction* load_template;
    QAction* save_template;
    QAction* exit;
    QAction* find;
    QAction* switch_service;
    QAction* about;
  };

  // `context`, `prompter` and `settings` must outlive the window.
  MainWindow(AppContext& context, Prompter& prompter, SettingsStore& settings,
             ConfigLocations location, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Settles the project kind and loads the start-up template (their dialogs
  // show over this window), then sets the commands' states.
  void startUp();
  // Opens `path` as the Open command does after its file dialog; `database`
  // answers a flash image's database question without the dialog.
  bool openPath(const std::string& path, std::optional<LoadedDatabase> database = std::nullopt);

  EditorFrame& frame() { return frame_; }
  const Actions& actions() const { return actions_; }
  NavigatorView* navigatorView() const { return navigator_; }
  ServicePane* servicePane() const { return services_; }
  const LineSettings& lineSettings() const { return line_settings_; }
  LockIndicators* lockIndicators() const { return locks_; }
  // Edit, Insert and Add of services and Edit and Add of tree items.
  EditCommands* editCommands() const { return edit_commands_; }
  // The Operation and Settings menus' commands.
  TransferCommands* transferCommands() const { return transfers_; }
  // The menus, for commands that arrive with the edit and transfer dialogs
  // (an Operation or Settings menu goes before Help).
  QMenu* fileMenu() const { return file_menu_; }
  QMenu* editMenu() const { return edit_menu_; }
  QMenu* helpMenu() const { return help_menu_; }
  // The window width at which every list column shows.
  int widthForColumns() const;
  // The About box: the program's name and version and the serial library's.
  std::unique_ptr<QMessageBox> aboutBox();

 public Q_SLOTS:
  void open();
  void save();
  void saveAs();
  void closeDocument();
  void loadTemplate();
  void saveTemplate();
  void about();
  void updateActions();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void createActions();
  void createMenusAndToolBar();
  void createStatusBar();
  void createPanes();
  // Widens the window so that every list column shows, as far as the screen
  // allows.
  void fitColumns();

  EditorFrame frame_;
  LineSettings line_settings_;
  Actions actions_{};
  NavigatorView* navigator_ = nullptr;
  ServicePane* services_ = nullptr;
  LockIndicators* locks_ = nullptr;
  EditCommands* edit_commands_ = nullptr;
  TransferCommands* transfers_ = nullptr;
  QMenu* file_menu_ = nullptr;
  QMenu* edit_menu_ = nullptr;
  QMenu* help_menu_ = nullptr;
  int document_observer_ = 0;
};

}  // namespace velmora::ui
