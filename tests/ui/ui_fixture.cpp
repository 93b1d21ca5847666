/*
 * Sets up each UI test with a throwaway program folder and a live, started main window, and gives
 * tests helpers to read and steer the window's list and tree models. SetUp fills the folder with
 * the demo script and a project-kind file, then MakeWindow builds, shows, activates and starts the
 * window. Dialog answers are queued on the scripted prompter before an action fires, so OpenImage
 * pushes a path and a database choice and then triggers Open. The tree helpers search by label and
 * report a non-fatal failure, returning an invalid index, when no label matches.
 */
#include "tests/ui/ui_fixture.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QItemSelectionModel>
#include <QTest>
#include <filesystem>

#include "ui/navigator_model.h"
#include "ui/navigator_view.h"
#include "ui/qt_text.h"
#include "ui/service_list_table.h"
#include "ui/service_pane.h"

namespace velmora::ui_test {

std::string DemoImagePath() {
  return std::string(VELMORA_BIN_DIR) + "/demo.bin";
}

std::string DemoScriptPath() {
  return std::string(VELMORA_BIN_DIR) + "/script.ini";
}

std::string DemoHeaderPath() {
  return std::string(VELMORA_SOURCE_DIR) + "/data/demo_template.h";
}

void UiTest::SetUp() {
  program_dir_ = dir_.Dir() + "program/";
  std::filesystem::create_directories(program_dir_);
  // copy_file without overwrite options throws if the target exists; the program folder is fresh
  // inside the test's own temporary folder.
  std::filesystem::copy_file(DemoScriptPath(), program_dir_ + kScriptFileName);
  // ASSERT_TRUE inside SetUp returns early on failure, so no window is built over an incomplete
  // folder.
  ASSERT_TRUE(WriteProjectKindFile(program_dir_, kProjectDvbsV4));
  MakeWindow(ConfigLocations::Beside(program_dir_));
}

void UiTest::TearDown() {
  window_.reset();
}

void UiTest::MakeWindow(const ConfigLocations& location) {
  // The old window is destroyed before the new one is constructed, so two windows never coexist.
  window_.reset();
  window_ = std::make_unique<ui::MainWindow>(context_, prompter_, settings_, location);
  // Keeps trace output inside the test's temporary folder.
  window_->frame().document().set_trace_folder(dir_.Dir());
  window_->show();
  // Window shortcuts (Ctrl+W, Ctrl+F) need the window to be the active one.
  window_->activateWindow();
  // EXPECT, not ASSERT: a timeout is recorded but startUp still runs.
  EXPECT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  window_->startUp();
}

std::string UiTest::DemoCopy(const std::string& name) {
  const std::string path = dir_.File(name);
  // overwrite_existing lets a test call DemoCopy twice with one name and get a fresh copy.
  std::filesystem::copy_file(DemoImagePath(), path,
                             std::filesystem::copy_options::overwrite_existing);
  return path;
}

bool UiTest::OpenImage(const std::string& path, bool user_database) {
  prompter_.open_files.push_back(path);
  // Exactly one of the two flags is set, depending on user_database.
  prompter_.database_choices.push_back(Prompter::DatabaseChoice{!user_database, user_database});
  window_->actions().open->trigger();
  // Success means the document now holds this path; a cancelled or failed open leaves a different
  // path.
  return doc().image_path() == path;
}

QAbstractItemModel* UiTest::listModel() {
  return window_->servicePane()->table()->model();
}

QAbstractItemModel* UiTest::treeModel() {
  return window_->navigatorView()->model();
}

QStringList UiTest::TreeLabels(const QModelIndex& parent) {
  QStringList labels;
  for (int row = 0; row < treeModel()->rowCount(parent); ++row) {
    labels << treeModel()->index(row, 0, parent).data().toString();
  }
  return labels;
}

QModelIndex UiTest::TreeChild(const QModelIndex& parent, const QString& label) {
  for (int row = 0; row < treeModel()->rowCount(parent); ++row) {
    const QModelIndex index = treeModel()->index(row, 0, parent);
    if (index.data().toString() == label) return index;
  }
  // Non-fatal; the invalid index returned makes a chained TreeChild search the top level instead.
  ADD_FAILURE() << "no tree item " << ui::U8(label);
  return {};
}

QModelIndex UiTest::Satellite(const QString& name) {
  return TreeChild(TreeChild({}, QStringLiteral("Satellite Information")), name);
}

void UiTest::SelectTreeItem(const QModelIndex& index) {
  window_->navigatorView()->selectionModel()->setCurrentIndex(index,
                                                              QItemSelectionModel::ClearAndSelect);
}

QStringList UiTest::ListColumn(int column) {
  QStringList texts;
  for (int row = 0; row < listModel()->rowCount(); ++row) {
    texts << listModel()->index(row, column).data().toString();
  }
  return texts;
}

QList<int> UiTest::SelectedTableRows() {
  QList<int> rows;
  for (const QModelIndex& index :
       window_->servicePane()->table()->selectionModel()->selectedRows()) {
    rows << index.row();
  }
  // selectedRows follows selection order, so sorting gives tests a stable ascending list.
  std::sort(rows.begin(), rows.end());
  return rows;
}

}  // namespace velmora::ui_test
