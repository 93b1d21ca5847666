#pragma once

#include <gtest/gtest.h>

#include <QModelIndex>
#include <QStringList>
#include <memory>
#include <ostream>
#include <string>

#include "common/app_context.h"
#include "common/settings_store.h"
#include "files/project_config.h"
#include "tests/support/scripted_prompter.h"
#include "tests/support/temp_dir.h"
#include "ui/main_window.h"

class QAbstractItemModel;

// Readable failure messages for Qt's strings.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace velmora::ui_test {

// The demo image the build writes, and the compiled demo template beside it.
std::string DemoImagePath();
std::string DemoScriptPath();
std::string DemoHeaderPath();

// The bundled demo's services: 21 in all, 15 TV and 6 radio; Astra 19.2E
// carries 8 on four transponders.
inline constexpr int kDemoServices = 21;
inline constexpr int kDemoTvServices = 15;
inline constexpr int kDemoRadioServices = 6;

// A main window over a program folder holding the demo's script.ini and a
// config.ini for QEL_DVBS_V4, with a scripted prompter, started up. Tests
// drive it through its actions, keys and models.
class UiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new window over `location` (the previous one is dropped), started up.
  void MakeWindow(const ConfigLocations& location);
  // A copy of the demo image in the test folder.
  std::string DemoCopy(const std::string& name = "demo.bin");
  // Open through the File menu's action with the file dialog and the database
  // question answered.
  bool OpenImage(const std::string& path, bool user_database = true);
  bool OpenDemo(bool user_database = true) { return OpenImage(DemoCopy(), user_database); }

  ui::MainWindow& window() { return *window_; }
  Document& doc() { return window_->frame().document(); }
  QAbstractItemModel* listModel();
  QAbstractItemModel* treeModel();
  // The labels of the children of `parent` in the tree model.
  QStringList TreeLabels(const QModelIndex& parent = {});
  // The tree index whose label is `label` under `parent`.
  QModelIndex TreeChild(const QModelIndex& parent, const QString& label);
  QModelIndex Satellite(const QString& name);
  // Selects a tree item as a click would.
  void SelectTreeItem(const QModelIndex& index);
  // The texts of one list column, top to bottom.
  QStringList ListColumn(int column);
  // The list rows selected in the table widget.
  QList<int> SelectedTableRows();

  testing::TempDir dir_;
  std::string program_dir_;
  AppContext context_;
  testing::ScriptedPrompter prompter_;
  MemorySettingsStore settings_;
  std::unique_ptr<ui::MainWindow> window_;
};

}  // namespace velmora::ui_test
