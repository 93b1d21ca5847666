/*
 * Builds the main window around an EditorFrame and keeps the Qt actions in step with it. The
 * constructor makes the panes first, then the actions (which take the panes' Find and Switch
 * actions and hand the edit commands to the panes), then the menus, the transfer commands and the
 * status bar; each step reads what the one before it made. Every command slot calls the frame and
 * then updateActions, which copies the frame's states onto the actions, relabels the recent-files
 * menu and refreshes undo, redo and sort. The layout is loaded from the settings store at
 * construction and saved on close.
 */
#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QUrl>

#include "common/version.h"
#include "link/link_errors.h"
#include "ui/app_icon.h"
#include "ui/duplicates_dialog.h"
#include "ui/edit_commands.h"
#include "ui/lock_indicators.h"
#include "ui/navigator_view.h"
#include "ui/qt_text.h"
#include "ui/service_list_model.h"
#include "ui/service_list_table.h"
#include "ui/service_pane.h"
#include "ui/transfer_commands.h"

namespace velmora::ui {
namespace {

// The navigator's width at start, in pixels, unless its font needs more for a
// transponder label under a satellite.
constexpr int kNavigatorWidth = 200;
// A label of the widest expected form; its pixel width in the navigator's font sets the tree's
// start width in createPanes.
constexpr const char* kWidestLabel = "[ 10 ]  TP_12345_H_30000";
// Window size at start, before the columns are known.
constexpr int kStartWidth = 1000;
constexpr int kStartHeight = 680;

QAction* MakeAction(QObject* owner, const QString& text, const char* name, const QString& tip) {
  auto* action = new QAction(text, owner);
  action->setObjectName(QLatin1String(name));
  action->setStatusTip(tip);
  return action;
}

// A menu entry shows "&" doubled.
QString MenuText(const std::string& text) {
  // Doubling keeps a literal '&' visible: "R&D" shows as R&D instead of underlining the D.
  return Q(text).replace(QLatin1Char('&'), QLatin1String("&&"));
}

// Only URLs that name local files are kept; a drop of web links alone gives an empty list.
QStringList LocalFiles(const QMimeData* data) {
  QStringList paths;
  if (data == nullptr || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) paths << url.toLocalFile();
  }
  return paths;
}

// Each text is converted to UTF-8 in order, for the frame's std::string interface.
std::vector<std::string> U8List(const QStringList& texts) {
  std::vector<std::string> out;
  for (const QString& text : texts) out.push_back(U8(text));
  return out;
}

}  // namespace

MainWindow::MainWindow(AppContext& context, Prompter& prompter, SettingsStore& settings,
                       ConfigLocations location, QWidget* parent)
    : QMainWindow(parent), frame_(context, prompter, std::move(location)), settings_(settings) {
  setObjectName(QStringLiteral("mainWindow"));
  setWindowIcon(AppIcon());
  setAcceptDrops(true);
  // UseSettings runs before createActions, which reads frame_.keep_backups() for the Keep Backups
  // check mark.
  frame_.UseSettings(settings);
  createPanes();
  createActions();
  createMenusAndToolBar();
  // The transfer commands come after the menus because they place their menus before Help, which
  // must already exist; their callback runs updateActions.
  transfers_ = new TransferCommands(*this, frame_, context, frame_.prompter(), settings,
                                    line_settings_, [this] { updateActions(); });
  transfers_->addMenus(menuBar(), help_menu_->menuAction());
  // Keep Backups goes into the transfer commands' Settings menu only when they provide one.
  if (QMenu* settings_menu = transfers_->settingsMenu()) {
    settings_menu->addSeparator();
    settings_menu->addAction(actions_.keep_backups);
  }
  createStatusBar();
  setWindowTitle(Q(frame_.document().title()));
  // The observer id is kept so the destructor can unregister it.
  document_observer_ = frame_.document().AddObserver([this](DocumentEvent event) {
    if (event == DocumentEvent::kTitleChanged) setWindowTitle(Q(frame_.document().title()));
    // A user database whose order the receiver will not keep says so.
    if (event == DocumentEvent::kSaved && !frame_.document().save_notice().empty()) {
      statusBar()->showMessage(Q(frame_.document().save_notice()));
    }
  });
  frame_.document().edits().AddObserver(&edit_watcher_);
  updateActions();
  (void)LoadSerialPort(settings, line_settings_);
  // The start size is set before restoreLayout so that a saved geometry, when there is one,
  // replaces it.
  resize(kStartWidth, kStartHeight);
  restoreLayout();
}

MainWindow::~MainWindow() {
  // Both observers are removed first so no document event can reach a window that is being
  // destroyed.
  frame_.document().edits().RemoveObserver(&edit_watcher_);
  frame_.document().RemoveObserver(document_observer_);
  // The panes observe the frame's document: they go before it does.
  delete takeCentralWidget();
}

void MainWindow::createPanes() {
  Document& doc = frame_.document();
  navigator_ = new NavigatorView(doc.navigator(), doc.edits());
  services_ = new ServicePane(doc.list_view(), doc.edits());
  auto* columns = new QSplitter(Qt::Horizontal);
  columns->setObjectName(QStringLiteral("mainSplitter"));
  columns->addWidget(navigator_);
  columns->addWidget(services_);
  // Only the service pane grows when the window widens, and neither pane can be dragged shut.
  columns->setStretchFactor(1, 1);
  columns->setChildrenCollapsible(false);
  const int label_width = navigator_->fontMetrics().horizontalAdvance(QLatin1String(kWidestLabel));
  // Room for the label three indentation steps in, both frame edges and 12 pixels. Example: a
  // 180-pixel label, 20-pixel indentation and 1-pixel frame give 180 + 60 + 2 + 12 = 254, which
  // beats 200.
  const int tree_width =
      label_width + 3 * navigator_->indentation() + 2 * navigator_->frameWidth() + 12;
  columns->setSizes({std::max(kNavigatorWidth, tree_width), 10000});
  setCentralWidget(columns);
}

void MainWindow::createActions() {
  const QStyle* look = style();
  actions_.open =
      MakeAction(this, tr("&Open..."), "open", tr("Open a flash image or a default database"));
  actions_.open->setShortcut(QKeySequence::Open);
  actions_.open->setIcon(QIcon::fromTheme(QStringLiteral("document-open"),
                                          look->standardIcon(QStyle::SP_DialogOpenButton)));
  actions_.save = MakeAction(this, tr("&Save"), "save", tr("Save the open database"));
  actions_.save->setShortcut(QKeySequence::Save);
  actions_.save->setIcon(QIcon::fromTheme(QStringLiteral("document-save"),
                                          look->standardIcon(QStyle::SP_DialogSaveButton)));
  actions_.save_as =
      MakeAction(this, tr("Save &As..."), "saveAs", tr("Save the open database under a new name"));
  actions_.close = MakeAction(this, tr("&Close"), "close", tr("Close the open database"));
  actions_.load_template = MakeAction(this, tr("&Load Template..."), "loadTemplate",
                                      tr("Take the node layouts from a firmware header"));
  actions_.save_template = MakeAction(this, tr("Save &Template"), "saveTemplate",
                                      tr("Write the node layouts to script.ini"));
  actions_.exit = MakeAction(this, tr("E&xit"), "exit", tr("Quit Velmora"));
  // Find and Switch belong to the service pane, so createPanes must have run before this.
  actions_.find = services_->findAction();
  actions_.switch_service = services_->switchAction();
  actions_.about = MakeAction(this, tr("&About Velmora..."), "about", tr("Program version"));
  // Undo and redo start with fixed texts; updateEditActions then replaces them with the edit
  // stack's own labels.
  actions_.undo = MakeAction(this, Q(kUndoText), "undo", tr("Take back the last change"));
  actions_.undo->setShortcut(QKeySequence(Q(kUndoShortcut)));
  actions_.undo->setIcon(QIcon::fromTheme(QStringLiteral("edit-undo")));
  actions_.redo = MakeAction(this, Q(kRedoText), "redo", tr("Make the change undone again"));
  QList<QKeySequence> redo_keys;
  // Redo takes every shortcut in kRedoShortcuts; Qt treats the first as the primary one.
  for (std::string_view key : kRedoShortcuts) redo_keys << QKeySequence(Q(key));
  actions_.redo->setShortcuts(redo_keys);
  actions_.redo->setIcon(QIcon::fromTheme(QStringLiteral("edit-redo")));
  actions_.find_duplicates =
      MakeAction(this, Q(std::string(kFindDuplicatesText) + "..."), "findDuplicates",
                 tr("List services that may be the same channel twice"));
  actions_.keep_backups = MakeAction(this, tr("Keep &Backups"), "keepBackups",
                                     tr("Keep a file as it was (NAME.bak) before the first save "
                                        "over it in a session"));
  actions_.keep_backups->setCheckable(true);
  // The check mark starts from the frame's setting, and toggling it writes back through
  // SetKeepBackups.
  actions_.keep_backups->setChecked(frame_.keep_backups());

  connect(actions_.open, &QAction::triggered, this, &MainWindow::open);
  connect(actions_.save, &QAction::triggered, this, &MainWindow::save);
  connect(actions_.save_as, &QAction::triggered, this, &MainWindow::saveAs);
  connect(actions_.close, &QAction::triggered, this, &MainWindow::closeDocument);
  connect(actions_.load_template, &QAction::triggered, this, &MainWindow::loadTemplate);
  connect(actions_.save_template, &QAction::triggered, this, &MainWindow::saveTemplate);
  connect(actions_.exit, &QAction::triggered, this, &QWidget::close);
  connect(actions_.about, &QAction::triggered, this, &MainWindow::about);
  connect(actions_.undo, &QAction::triggered, this, &MainWindow::undo);
  connect(actions_.redo, &QAction::triggered, this, &MainWindow::redo);
  connect(actions_.find_duplicates, &QAction::triggered, this, &MainWindow::findDuplicates);
  connect(actions_.keep_backups, &QAction::toggled, this,
          [this](bool keep) { frame_.SetKeepBackups(keep); });
  // Sort follows the item shown; the kept column widths follow the columns.
  connect(services_->model(), &QAbstractItemModel::modelReset, this,
          &MainWindow::updateEditActions);
  connect(services_->model(), &ServiceListModel::columnsReset, this, [this] {
    rebuildSortMenu();
    applyKeptColumnWidths();
  });
  // Queued, so the table's drop handler has returned before the open starts its dialogs.
  connect(services_->table(), &ServiceListTable::filesDropped, this, &MainWindow::openDroppedFiles,
          Qt::QueuedConnection);

  // The edit commands work on the frame's document and navigator_. Their actions go to the panes
  // here and to the Edit menu in createMenusAndToolBar, which is why this must run first.
  edit_commands_ = new EditCommands(frame_.document(), frame_.prompter(), navigator_, this);
  const EditCommands::Actions& edits = edit_commands_->actions();
  services_->setServiceCommands(edits.edit_service, edits.insert_service, edits.add_service);
  navigator_->setItemCommands(edits.edit_item, edits.add_item);
  // A written edit can change what the frame allows, so every action is refreshed.
  connect(edit_commands_, &EditCommands::written, this, &MainWindow::updateActions);
}

void MainWindow::createMenusAndToolBar() {
  QMenu* file = file_menu_ = menuBar()->addMenu(tr("&File"));
  file->addAction(actions_.open);
  // Recent Files starts empty; rebuildRecentMenu fills it on the first updateActions.
  recent_menu_ = file->addMenu(tr("Recent &Files"));
  recent_menu_->setObjectName(QStringLiteral("recentFiles"));
  file->addActions({actions_.save, actions_.save_as, actions_.close});
  file->addSeparator();
  file->addActions({actions_.load_template, actions_.save_template});
  file->addSeparator();
  file->addAction(actions_.exit);
  QMenu* edit = edit_menu_ = menuBar()->addMenu(tr("&Edit"));
  const EditCommands::Actions& edits = edit_commands_->actions();
  edit->addActions({actions_.undo, actions_.redo});
  edit->addSeparator();
  edit->addActions({edits.edit_service, edits.insert_service, edits.add_service});
  edit->addSeparator();
  edit->addActions({actions_.find, actions_.switch_service});
  edit->addSeparator();
  edit->addAction(actions_.find_duplicates);
  sort_menu_ = edit->addMenu(tr("S&ort"));
  sort_menu_->setObjectName(QStringLiteral("sortMenu"));
  // The sort menu is built here from the current columns and again on each columnsReset.
  rebuildSortMenu();
  QMenu* help = help_menu_ = menuBar()->addMenu(tr("&Help"));
  help->addAction(actions_.about);

  QToolBar* tools = addToolBar(tr("Standard"));
  tools->setObjectName(QStringLiteral("standardToolBar"));
  tools->setMovable(true);
  tools->setAllowedAreas(Qt::AllToolBarAreas);
  tools->addActions({actions_.open, actions_.save});
}

void MainWindow::createStatusBar() {
  statusBar()->showMessage(tr("Ready"));
  // The status bar owns the indicators; their panes appear only when the lock states can be read.
  locks_ = new LockIndicators(statusBar());
}

void MainWindow::startUp() {
  frame_.StartUp();
  updateActions();
  // A window the user sized keeps its size.
  if (layout_.geometry.empty()) fitColumns();
  services_->table()->setFocus();
}

// Sums every header section, then adds the navigator's current width and splitter handle, the
// vertical scroll bar, both table frame edges and 4 pixels. Example: columns of 600, navigator 254
// with a 5-pixel handle, a 16-pixel scroll bar and a 1-pixel frame give 259 + 600 + 16 + 2 + 4 =
// 881.
int MainWindow::widthForColumns() const {
  const ServiceListTable* table = services_->table();
  int columns = 0;
  for (int c = 0; c < table->horizontalHeader()->count(); ++c) {
    columns += table->horizontalHeader()->sectionSize(c);
  }
  const auto* splitter = qobject_cast<QSplitter*>(centralWidget());
  const int navigator = splitter ? splitter->sizes().value(0) + splitter->handleWidth() : 0;
  const int list =
      columns + table->verticalScrollBar()->sizeHint().width() + 2 * table->frameWidth() + 4;
  return navigator + list;
}

void MainWindow::fitColumns() {
  // The window only grows: wanted is at least the current width and at most the screen's available
  // width. Example: width 1000, columns needing 1200 and a 1100-pixel screen give 1100.
  int wanted = std::max(width(), widthForColumns());
  if (const QScreen* where = screen())
    wanted = std::min(wanted, where->availableGeometry().width());
  if (wanted > width()) resize(wanted, height());
}

void MainWindow::updateActions() {
  const FrameCommandStates& states = frame_.states();
  actions_.save->setEnabled(states.save);
  actions_.save_as->setEnabled(states.save_as);
  actions_.close->setEnabled(states.close);
  // The check lets updateActions run whether or not the transfer commands exist.
  if (transfers_) transfers_->updateActions(states);
  rebuildRecentMenu();
  updateEditActions();
}

void MainWindow::updateEditActions() {
  velmora::EditCommands& edits = frame_.document().edits();
  const EditMenuState state = edits.MenuState();
  actions_.undo->setText(MenuText(state.undo_text));
  actions_.undo->setEnabled(state.undo);
  actions_.redo->setText(MenuText(state.redo_text));
  actions_.redo->setEnabled(state.redo);
  actions_.find_duplicates->setEnabled(state.find_duplicates);
  // An empty sort menu stays disabled even when sorting is allowed, as it offers nothing to pick.
  if (sort_menu_) sort_menu_->setEnabled(state.sort && !sort_menu_->isEmpty());
  if (services_) services_->applySortIndicator();
}

void MainWindow::rebuildSortMenu() {
  // clear() deletes the old entries, which the menu owns; each new entry keeps its own copy of its
  // SortChoice, so the lambda does not depend on the list SortChoices returned.
  sort_menu_->clear();
  for (const SortChoice& choice : frame_.document().edits().SortChoices()) {
    QAction* entry = sort_menu_->addAction(MenuText(choice.text));
    connect(entry, &QAction::triggered, this,
            [this, choice] { frame_.document().edits().SortList(choice.column, choice.order); });
  }
  updateEditActions();
}

void MainWindow::rebuildRecentMenu() {
  if (!recent_menu_) return;
  // The entries are made once and only relabelled: one may be the action
  // whose trigger is running this.
  if (recent_menu_->isEmpty()) {
    // kRecentFileCount slots are made, then a separator and the Clear entry; slot i always opens
    // path i, so relabelling is enough.
    for (int i = 0; i < kRecentFileCount; ++i) {
      QAction* entry = recent_menu_->addAction(QString());
      connect(entry, &QAction::triggered, this, [this, i] { openRecent(i); });
    }
    recent_menu_->addSeparator();
    QAction* clear = recent_menu_->addAction(MenuText(std::string(kClearRecentFilesText)));
    clear->setObjectName(QStringLiteral("clearRecentFiles"));
    connect(clear, &QAction::triggered, this, [this] {
      frame_.ClearRecentFiles();
      rebuildRecentMenu();
    });
    recent_menu_->setToolTipsVisible(true);
  }
  const RecentFiles& recent = frame_.recent_files();
  // The first kRecentFileCount actions are the path slots. Slots past the listed paths are hidden:
  // with 2 paths, slot 2 and above vanish.
  const QList<QAction*> entries = recent_menu_->actions().mid(0, kRecentFileCount);
  for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
    QAction* entry = entries[i];
    const bool listed = static_cast<std::size_t>(i) < recent.paths().size();
    const QString path = listed ? Q(recent.paths()[static_cast<std::size_t>(i)]) : QString();
    entry->setText(listed ? Q(recent.MenuText(i)) : QString());
    entry->setStatusTip(path);
    entry->setToolTip(path);
    entry->setVisible(listed);
  }
  // With no paths the whole submenu is greyed out.
  recent_menu_->setEnabled(!recent.paths().empty());
}

void MainWindow::undo() {
  frame_.document().edits().Undo();
  updateActions();
}

void MainWindow::redo() {
  frame_.document().edits().Redo();
  updateActions();
}

void MainWindow::findDuplicates() {
  DuplicatesDialog dialog(frame_.document().edits(), this);
  dialog.exec();
  // The dialog edits through the edit commands, so the actions are refreshed after it closes.
  updateActions();
}

void MainWindow::openRecent(int index) {
  frame_.OpenRecentFile(index);
  updateActions();
}

void MainWindow::openDroppedFiles(const QStringList& paths) {
  const std::vector<std::string> files = U8List(paths);
  // DroppedFileToOpen picks the path to open from the dropped files; when it picks none, the drop
  // does nothing.
  if (const auto path = DroppedFileToOpen(files)) {
    frame_.OpenChosenPath(*path);
    updateActions();
  }
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  // Accepting at drag entry only when the drop would open something lets Qt show the refusal
  // cursor otherwise.
  const std::vector<std::string> files = U8List(LocalFiles(event->mimeData()));
  if (DroppedFileToOpen(files)) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void MainWindow::dropEvent(QDropEvent* event) {
  // The paths are taken now and copied into the queued lambda, as the event is gone by the time it
  // runs.
  const QStringList files = LocalFiles(event->mimeData());
  if (!DroppedFileToOpen(U8List(files))) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  // The open asks its questions once the drop is over, so the program the
  // file came from is not kept waiting.
  QMetaObject::invokeMethod(
      this, [this, files] { openDroppedFiles(files); }, Qt::QueuedConnection);
}

void MainWindow::restoreLayout() {
  layout_.Load(settings_);
  // An empty string means nothing was saved; the saved geometry is base64 text of Qt's
  // saveGeometry bytes.
  if (!layout_.geometry.empty()) {
    restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(layout_.geometry)));
  }
  if (auto* columns = qobject_cast<QSplitter*>(centralWidget());
      columns && !layout_.main_splitter.empty()) {
    columns->setSizes(QList<int>(layout_.main_splitter.begin(), layout_.main_splitter.end()));
  }
  // The service pane's row splitter is found by object name; if it is missing or nothing was
  // saved, its sizes stay as built.
  if (auto* rows = services_->findChild<QSplitter*>(QStringLiteral("servicePaneRows"));
      rows && !layout_.pane_splitter.empty()) {
    rows->setSizes(QList<int>(layout_.pane_splitter.begin(), layout_.pane_splitter.end()));
  }
  applyKeptColumnWidths();
}

void MainWindow::applyKeptColumnWidths() {
  QHeaderView* header = services_->table()->horizontalHeader();
  // Nothing is applied when ColumnWidthsFor gives no widths for this many columns.
  const auto widths = layout_.ColumnWidthsFor(static_cast<std::size_t>(header->count()));
  if (!widths) return;
  for (int c = 0; c < header->count(); ++c) {
    header->resizeSection(c, (*widths)[static_cast<std::size_t>(c)]);
  }
}

void MainWindow::saveLayout() {
  // Mirrors restoreLayout: geometry as base64, both splitters and every section width; a failed
  // save is ignored.
  layout_.geometry = saveGeometry().toBase64().toStdString();
  if (const auto* columns = qobject_cast<QSplitter*>(centralWidget())) {
    const QList<int> sizes = columns->sizes();
    layout_.main_splitter.assign(sizes.begin(), sizes.end());
  }
  if (const auto* rows = services_->findChild<QSplitter*>(QStringLiteral("servicePaneRows"))) {
    const QList<int> sizes = rows->sizes();
    layout_.pane_splitter.assign(sizes.begin(), sizes.end());
  }
  const QHeaderView* header = services_->table()->horizontalHeader();
  layout_.column_widths.clear();
  for (int c = 0; c < header->count(); ++c) layout_.column_widths.push_back(header->sectionSize(c));
  (void)layout_.Save(settings_);
}

bool MainWindow::openPath(const std::string& path, std::optional<LoadedDatabase> database) {
  const bool opened = frame_.OpenPath(path, database);
  updateActions();
  // The result is the frame's, so a caller can tell whether the path opened; the actions are
  // refreshed either way.
  return opened;
}

void MainWindow::open() {
  frame_.Open();
  updateActions();
}

void MainWindow::save() {
  frame_.Save();
  updateActions();
}

void MainWindow::saveAs() {
  frame_.SaveAs();
  updateActions();
}

void MainWindow::closeDocument() {
  frame_.Close();
  updateActions();
}

void MainWindow::loadTemplate() {
  frame_.LoadTemplate();
  updateActions();
}

void MainWindow::saveTemplate() {
  frame_.SaveTemplate();
  updateActions();
}

std::unique_ptr<QMessageBox> MainWindow::aboutBox() {
  auto box = std::make_unique<QMessageBox>(this);
  box->setWindowTitle(tr("About Velmora"));
  box->setIconPixmap(windowIcon().pixmap(48, 48));
  box->setTextFormat(Qt::RichText);
  // The library line is HTML-escaped because the box shows rich text.
  box->setText(tr("<b>Velmora</b> Version %1<br>%2")
                   .arg(QString::fromLatin1(kVelmoraVersion),
                        Q(UpgradeLibraryVersionLine(kLinkVersion)).toHtmlEscaped()));
  box->setStandardButtons(QMessageBox::Ok);
  return box;
}

void MainWindow::about() {
  // The box is modal and is destroyed when exec returns.
  aboutBox()->exec();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // A save the user asked for that could not write keeps the window open.
  if (!frame_.CloseForExit()) {
    event->ignore();
    return;
  }
  updateActions();
  // The layout is saved only on a close that goes through, so a cancelled exit stores nothing.
  saveLayout();
  event->accept();
}

bool MainWindow::event(QEvent* event) {
  // The service list is the active view whenever the window is activated.
  if (event->type() == QEvent::WindowActivate) services_->table()->setFocus();
  return QMainWindow::event(event);
}

}  // namespace velmora::ui
