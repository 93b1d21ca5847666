#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>

#include "common/version.h"
#include "link/link_errors.h"
#include "ui/app_icon.h"
#include "ui/edit_commands.h"
#include "ui/lock_indicators.h"
#include "ui/navigator_view.h"
#include "ui/qt_text.h"
#include "ui/service_list_table.h"
#include "ui/service_pane.h"
#include "ui/transfer_commands.h"

namespace velmora::ui {
namespace {

// The navigator's width at start, in pixels, unless its font needs more for a
// transponder label under a satellite.
constexpr int kNavigatorWidth = 200;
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

}  // namespace

MainWindow::MainWindow(AppContext& context, Prompter& prompter, SettingsStore& settings,
                       ConfigLocations location, QWidget* parent)
    : QMainWindow(parent), frame_(context, prompter, std::move(location)) {
  setObjectName(QStringLiteral("mainWindow"));
  setWindowIcon(AppIcon());
  createPanes();
  createActions();
  createMenusAndToolBar();
  transfers_ = new TransferCommands(*this, frame_, context, frame_.prompter(), settings,
                                    line_settings_, [this] { updateActions(); });
  transfers_->addMenus(menuBar(), help_menu_->menuAction());
  createStatusBar();
  setWindowTitle(Q(frame_.document().title()));
  document_observer_ = frame_.document().AddObserver([this](DocumentEvent event) {
    if (event == DocumentEvent::kTitleChanged) setWindowTitle(Q(frame_.document().title()));
  });
  updateActions();
  (void)LoadSerialPort(settings, line_settings_);
  resize(kStartWidth, kStartHeight);
}

MainWindow::~MainWindow() {
  frame_.document().RemoveObserver(document_observer_);
  // The panes observe the frame's document: they go before it does.
  delete takeCentralWidget();
}

void MainWindow::createPanes() {
  Document& doc = frame_.document();
  navigator_ = new NavigatorView(doc.navigator());
  services_ = new ServicePane(doc.list_view());
  auto* columns = new QSplitter(Qt::Horizontal);
  columns->setObjectName(QStringLiteral("mainSplitter"));
  columns->addWidget(navigator_);
  columns->addWidget(services_);
  columns->setStretchFactor(1, 1);
  columns->setChildrenCollapsible(false);
  const int label_width = navigator_->fontMetrics().horizontalAdvance(QLatin1String(kWidestLabel));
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
  actions_.find = services_->findAction();
  actions_.switch_service = services_->switchAction();
  actions_.about = MakeAction(this, tr("&About Velmora..."), "about", tr("Program version"));

  connect(actions_.open, &QAction::triggered, this, &MainWindow::open);
  connect(actions_.save, &QAction::triggered, this, &MainWindow::save);
  connect(actions_.save_as, &QAction::triggered, this, &MainWindow::saveAs);
  connect(actions_.close, &QAction::triggered, this, &MainWindow::closeDocument);
  connect(actions_.load_template, &QAction::triggered, this, &MainWindow::loadTemplate);
  connect(actions_.save_template, &QAction::triggered, this, &MainWindow::saveTemplate);
  connect(actions_.exit, &QAction::triggered, this, &QWidget::close);
  connect(actions_.about, &QAction::triggered, this, &MainWindow::about);

  edit_commands_ = new EditCommands(frame_.document(), frame_.prompter(), navigator_, this);
  const EditCommands::Actions& edits = edit_commands_->actions();
  services_->setServiceCommands(edits.edit_service, edits.insert_service, edits.add_service);
  navigator_->setItemCommands(edits.edit_item, edits.add_item);
  connect(edit_commands_, &EditCommands::written, this, &MainWindow::updateActions);
}

void MainWindow::createMenusAndToolBar() {
  QMenu* file = file_menu_ = menuBar()->addMenu(tr("&File"));
  file->addActions({actions_.open, actions_.save, actions_.save_as, actions_.close});
  file->addSeparator();
  file->addActions({actions_.load_template, actions_.save_template});
  file->addSeparator();
  file->addAction(actions_.exit);
  QMenu* edit = edit_menu_ = menuBar()->addMenu(tr("&Edit"));
  const EditCommands::Actions& edits = edit_commands_->actions();
  edit->addActions({edits.edit_service, edits.insert_service, edits.add_service});
  edit->addSeparator();
  edit->addActions({actions_.find, actions_.switch_service});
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
  locks_ = new LockIndicators(statusBar());
}

void MainWindow::startUp() {
  frame_.StartUp();
  updateActions();
  fitColumns();
  services_->table()->setFocus();
}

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
  if (transfers_) transfers_->updateActions(states);
}

bool MainWindow::openPath(const std::string& path, std::optional<LoadedDatabase> database) {
  const bool opened = frame_.OpenPath(path, database);
  updateActions();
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
  box->setText(tr("<b>Velmora</b> Version %1<br>%2")
                   .arg(QString::fromLatin1(kVelmoraVersion),
                        Q(UpgradeLibraryVersionLine(kLinkVersion)).toHtmlEscaped()));
  box->setStandardButtons(QMessageBox::Ok);
  return box;
}

void MainWindow::about() {
  aboutBox()->exec();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // A save the user asked for that could not write keeps the window open.
  if (!frame_.CloseForExit()) {
    event->ignore();
    return;
  }
  updateActions();
  event->accept();
}

bool MainWindow::event(QEvent* event) {
  // The service list is the active view whenever the window is activated.
  if (event->type() == QEvent::WindowActivate) services_->table()->setFocus();
  return QMainWindow::event(event);
}

}  // namespace velmora::ui
