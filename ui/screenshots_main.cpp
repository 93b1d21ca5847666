// velmora-screenshots: renders the editor's main window on the bundled demo
// (each filter, a satellite and a transponder selected) and each of its
// dialogs into PNG files, for the documentation and for looking at the
// program without a display (run it under xvfb-run, or with
// QT_QPA_PLATFORM=offscreen).

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QRadioButton>
#include <QTemporaryDir>
#include <functional>
#include <iostream>
#include <string>

#include "common/app_context.h"
#include "common/program_dir.h"
#include "common/settings_store.h"
#include "files/document.h"
#include "files/project_config.h"
#include "model/service_database.h"
#include "ui/database_choice_dialog.h"
#include "ui/file_dialog.h"
#include "ui/find_dialog.h"
#include "ui/index_dialog.h"
#include "ui/main_window.h"
#include "ui/navigator_model.h"
#include "ui/navigator_view.h"
#include "ui/project_choice_dialog.h"
#include "ui/qt_prompter.h"
#include "ui/qt_text.h"
#include "ui/service_list_table.h"
#include "ui/service_pane.h"
#include "ui/switch_bar.h"

namespace velmora::ui {
namespace {

// Answers what start-up and the open ask without showing anything: project
// kind QEL_DVBS_V4 and the user database. Messages go to stderr.
class QuietPrompter : public Prompter {
 public:
  void ShowMessage(std::string_view text, std::string_view, Icon) override {
    std::cerr << "velmora-screenshots: " << text << '\n';
  }
  bool AskYesNo(std::string_view) override { return false; }
  std::optional<int> ChooseProjectKind() override { return kProjectDvbsV4; }
  std::optional<std::string> ChooseOpenFile(std::string_view) override { return std::nullopt; }
  std::optional<std::string> ChooseSaveFile(std::string_view) override { return std::nullopt; }
  std::optional<DatabaseChoice> ChooseDatabases(std::string_view, DatabaseChoice, bool) override {
    return DatabaseChoice{.default_db = false, .user_db = true};
  }
  std::optional<long long> AskIndex(std::string_view, long long) override { return std::nullopt; }
};

// Lets the window system and the layouts settle.
void Settle() {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 150) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

class Shooter {
 public:
  explicit Shooter(QString folder) : folder_(std::move(folder)) {}

  bool Shoot(QWidget* widget, const QString& name) {
    widget->show();
    Settle();
    const QString path = QDir(folder_).filePath(name + QStringLiteral(".png"));
    const bool written = widget->grab().save(path, "PNG");
    std::cout << (written ? "wrote " : "cannot write ") << U8(path) << '\n';
    ok_ = ok_ && written;
    return written;
  }
  bool ok() const { return ok_; }

 private:
  QString folder_;
  bool ok_ = true;
};

QModelIndex Child(const QAbstractItemModel* model, const QModelIndex& parent,
                  const QString& label) {
  for (int row = 0; row < model->rowCount(parent); ++row) {
    const QModelIndex index = model->index(row, 0, parent);
    if (index.data().toString() == label) return index;
  }
  return {};
}

int Run(const QString& folder, const std::string& image) {
  QTemporaryDir config_folder;
  const std::string program = ProgramDirectory();
  const std::string config = U8(config_folder.path()) + "/";
  if (!config_folder.isValid() ||
      !QFile::copy(Q(program + kScriptFileName), Q(config + kScriptFileName)) ||
      !WriteProjectKindFile(config, kProjectDvbsV4)) {
    std::cerr << "velmora-screenshots: no " << program << kScriptFileName << '\n';
    return 1;
  }
  if (!QDir().mkpath(folder)) {
    std::cerr << "velmora-screenshots: cannot make " << U8(folder) << '\n';
    return 1;
  }

  AppContext context;
  QuietPrompter prompter;
  MemorySettingsStore settings;
  MainWindow window(context, prompter, settings, ConfigLocations::Beside(config));
  window.frame().document().set_trace_folder(config);
  window.show();
  window.startUp();
  if (!window.openPath(image, LoadedDatabase::kUser)) {
    std::cerr << "velmora-screenshots: cannot open " << image << '\n';
    return 1;
  }
  // The whole list shows, whatever the size of the (virtual) screen.
  window.resize(std::max(window.width(), window.widthForColumns()), window.height());
  Shooter shooter(folder);

  // The main window: all services under each filter.
  SwitchBar* bar = window.servicePane()->switchBar();
  shooter.Shoot(&window, QStringLiteral("main-window"));
  bar->button(kFilterTv)->click();
  shooter.Shoot(&window, QStringLiteral("main-window-tv"));
  bar->button(kFilterRadio)->click();
  shooter.Shoot(&window, QStringLiteral("main-window-radio"));
  bar->button(kFilterAll)->click();

  // A satellite, then a transponder, selected.
  NavigatorView* tree = window.navigatorView();
  const QAbstractItemModel* model = tree->model();
  const QModelIndex satellites = Child(model, {}, QStringLiteral("Satellite Information"));
  const QModelIndex hotbird = Child(model, satellites, QStringLiteral("Hot Bird 13.0E"));
  tree->setExpanded(hotbird, true);
  tree->setCurrentIndex(hotbird);
  shooter.Shoot(&window, QStringLiteral("main-window-satellite"));
  const QModelIndex turksat = Child(model, satellites, QStringLiteral("Türksat 42.0E"));
  tree->setExpanded(turksat, true);
  tree->setCurrentIndex(Child(model, turksat, QStringLiteral("[ 2 ]  TP_12015_H_27500")));
  shooter.Shoot(&window, QStringLiteral("main-window-transponder"));

  // The two right-click menus.
  tree->setCurrentIndex(hotbird);
  if (tree->prepareContextMenu(hotbird)) {
    QMenu menu(&window);
    menu.addActions(tree->contextMenuActions());
    menu.popup(window.mapToGlobal(QPoint(120, 160)));
    shooter.Shoot(&menu, QStringLiteral("menu-navigator"));
    menu.hide();
  }
  ServicePane* pane = window.servicePane();
  if (pane->prepareContextMenu(1)) {
    QMenu menu(&window);
    for (QAction* action : pane->contextMenuActions()) {
      if (action) {
        menu.addAction(action);
      } else {
        menu.addSeparator();
      }
    }
    menu.popup(window.mapToGlobal(QPoint(400, 200)));
    shooter.Shoot(&menu, QStringLiteral("menu-service-list"));
    menu.hide();
    pane->enableCommands();
  }

  // The dialogs.
  DatabaseChoiceDialog load(Q(kLoadDatabaseCaption), {true, false}, true, &window);
  shooter.Shoot(&load, QStringLiteral("dialog-load-database"));
  load.hide();
  DatabaseChoiceDialog save(Q(kSaveDatabaseCaption), {true, false}, false, &window);
  shooter.Shoot(&save, QStringLiteral("dialog-save-database"));
  save.hide();
  ProjectChoiceDialog project(&window);
  shooter.Shoot(&project, QStringLiteral("dialog-project"));
  project.hide();
  IndexDialog move_service(Q(kMoveDialogTitle), 1, prompter, &window);
  shooter.Shoot(&move_service, QStringLiteral("dialog-move-service"));
  move_service.hide();
  IndexDialog move_item(Q(kMoveItemTitle), 0, prompter, &window);
  shooter.Shoot(&move_item, QStringLiteral("dialog-move-item"));
  move_item.hide();
  FindDialog find(QStringLiteral("radio"), true, &window);
  shooter.Shoot(&find, QStringLiteral("dialog-find"));
  find.hide();
  FileDialog open(FileDialog::Mode::kOpen, kOpenFilter, {}, &window);
  open.setDirectory(QFileInfo(Q(image)).absolutePath());
  shooter.Shoot(&open, QStringLiteral("dialog-open"));
  open.hide();
  FileDialog save_as(FileDialog::Mode::kSave, kSaveAsFilter, {}, &window);
  save_as.setDirectory(QFileInfo(Q(image)).absolutePath());
  shooter.Shoot(&save_as, QStringLiteral("dialog-save-as"));
  save_as.hide();
  FileDialog header(FileDialog::Mode::kOpen, kTemplateFilter, {}, &window);
  header.setDirectory(QFileInfo(Q(image)).absolutePath());
  shooter.Shoot(&header, QStringLiteral("dialog-template"));
  header.hide();
  auto question = QtPrompter::QuestionBox(kSaveQuestion, &window);
  shooter.Shoot(question.get(), QStringLiteral("message-save-question"));
  question->hide();
  auto missing = QtPrompter::MessageBox("\"" + program + kScriptFileName + "\" not exist", {},
                                        Prompter::Icon::kNone, &window);
  shooter.Shoot(missing.get(), QStringLiteral("message-script-missing"));
  missing->hide();
  auto load_template = QtPrompter::QuestionBox(kLoadTemplateQuestion, &window);
  shooter.Shoot(load_template.get(), QStringLiteral("message-load-template"));
  load_template->hide();
  auto target =
      QtPrompter::MessageBox(kMoveTargetMissingMessage, {}, Prompter::Icon::kNone, &window);
  shooter.Shoot(target.get(), QStringLiteral("message-target-missing"));
  target->hide();
  auto about = window.aboutBox();
  shooter.Shoot(about.get(), QStringLiteral("about"));
  about->hide();
  return shooter.ok() ? 0 : 1;
}

}  // namespace
}  // namespace velmora::ui

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = QApplication::arguments();
  if (args.size() < 2 || args.size() > 3 || args[1].startsWith(QLatin1Char('-'))) {
    std::cerr << "Usage: velmora-screenshots OUTDIR [IMAGE.bin]\n"
                 "Writes PNG pictures of the editor on IMAGE.bin (default: demo.bin beside the "
                 "program) into OUTDIR.\n";
    return 2;
  }
  const std::string image =
      args.size() == 3 ? velmora::ui::U8(args[2]) : velmora::ProgramDirectory() + "demo.bin";
  return velmora::ui::Run(args[1], image);
}
