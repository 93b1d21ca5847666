#pragma once

#include <QMainWindow>
#include <memory>
#include <optional>
#include <string>

#include "common/app_context.h"
#include "common/prompter.h"
#include "common/settings_store.h"
#include "common/window_layout.h"
#include "files/editor_frame.h"
#include "link/line_settings.h"
#include "model/edit_commands.h"

class QAction;
class QDragEnterEvent;
class QDropEvent;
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
    QAction* undo;
    QAction* redo;
    QAction* find_duplicates;
    QAction* keep_backups;  // Settings menu, checkable
  };

  // `context`, `prompter` and `settings` must outlive the window.
  // The recent files, "Keep Backups" and the window's layout are kept in
  // `settings`.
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
  // File -> Recent Files and Edit -> Sort.
  QMenu* recentMenu() const { return recent_menu_; }
  QMenu* sortMenu() const { return sort_menu_; }
  // Keeps the window's geometry, its splitters' sizes and the list's column
  // widths in the settings store (done when the window closes).
  void saveLayout();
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
  // Undo and Redo with their step names, Sort and Find Duplicates.
  void updateEditActions();
  void undo();
  void redo();
  void findDuplicates();
  // Opens recent file `index` of the File menu.
  void openRecent(int index);
  // Files dropped on the window: the first the Open command takes opens as
  // if chosen in its dialog (with the save prompt first).
  void openDroppedFiles(const QStringList& paths);

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void createActions();
  void createMenusAndToolBar();
  void createStatusBar();
  void createPanes();
  // Widens the window so that every list column shows, as far as the screen
  // allows.
  void fitColumns();
  void rebuildRecentMenu();
  void rebuildSortMenu();
  void restoreLayout();
  void applyKeptColumnWidths();

  // Hands the edit history's news to the Edit menu.
  struct EditWatcher : EditObserver {
    explicit EditWatcher(MainWindow& w) : window(w) {}
    void OnHistoryChanged() override { window.updateEditActions(); }
    void OnModifiedChanged() override { window.updateEditActions(); }
    MainWindow& window;
  };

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
  QMenu* recent_menu_ = nullptr;
  QMenu* sort_menu_ = nullptr;
  SettingsStore& settings_;
  WindowLayout layout_;
  EditWatcher edit_watcher_{*this};
  int document_observer_ = 0;
};

}  // namespace velmora::ui
