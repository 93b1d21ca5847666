/*
 * Tests drive the main window through the UiTest fixture: its start state, opening the demo image,
 * switch-bar filtering, Save As, template commands, prompting on close and exit, the About box,
 * and several layout and settings checks. Each test queues the prompter's answers (yes_no,
 * open_files, save_files, database_choices) before triggering an action, because every prompt
 * takes the next queued answer. Afterwards the test reads the questions, filters and messages the
 * prompter recorded. FileStates and MenuEntries turn actions and menus into plain values that
 * EXPECT_EQ can compare and print.
 */
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QRadioButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <filesystem>

#include "common/file_io.h"
#include "common/version.h"
#include "tests/ui/ui_fixture.h"
#include "ui/lock_indicators.h"
#include "ui/navigator_view.h"
#include "ui/qt_text.h"
#include "ui/service_list_table.h"
#include "ui/service_pane.h"
#include "ui/switch_bar.h"

namespace velmora::ui_test {
namespace {

// The defaulted operator== lets one EXPECT_EQ compare all three flags at once. Member order must
// match the brace order used in FileStates and in the expected values.
struct Enabled {
  bool save, save_as, close;
  bool operator==(const Enabled&) const = default;
};

// Reads the enabled state of Save, Save As and Close. The tests expect all three off with no
// document and all on once one is open.
Enabled FileStates(const ui::MainWindow& window) {
  const auto& a = window.actions();
  return {a.save->isEnabled(), a.save_as->isEnabled(), a.close->isEnabled()};
}

// "text [shortcut]" of each entry of a menu, "-" for a separator.
QStringList MenuEntries(const QMenu* menu) {
  QStringList entries;
  for (const QAction* action : menu->actions()) {
    if (action->isSeparator()) {
      entries << QStringLiteral("-");
      continue;
    }
    // Removing '&' drops mnemonic markers, so "&Save" compares as "Save"; menu titles are checked
    // through text() and keep theirs, as in "Se&ttings".
    QString entry = action->text().remove(QLatin1Char('&'));
    // The shortcut is added in its portable text form, so Open becomes "Open... [Ctrl+O]"; entries
    // without a shortcut get no brackets.
    if (!action->shortcut().isEmpty()) entry += " [" + action->shortcut().toString() + "]";
    entries << entry;
  }
  return entries;
}

using MainWindowTest = UiTest;

// Checks the window before any file is opened: plain title, disabled file actions, default project
// kind and no messages shown.
TEST_F(MainWindowTest, StartsEmptyWithItsMenusAndPanes) {
  EXPECT_EQ(window().windowTitle(), "Velmora");
  EXPECT_EQ(FileStates(window()), (Enabled{false, false, false}));
  EXPECT_EQ(context_.project_kind, kProjectDvbsV4);
  EXPECT_TRUE(prompter_.messages.empty());

  const QList<QAction*> menus = window().menuBar()->actions();
  // The ASSERT stops the test before menus[4] is indexed if the bar has fewer menus.
  ASSERT_EQ(menus.size(), 5);
  EXPECT_EQ(menus[0]->text(), "&File");
  EXPECT_EQ(MenuEntries(menus[0]->menu()),
            (QStringList{"Open... [Ctrl+O]", "Save [Ctrl+S]", "Save As...", "Close", "-",
                         "Load Template...", "Save Template", "-", "Exit"}));
  EXPECT_EQ(menus[1]->text(), "&Edit");
  EXPECT_EQ(MenuEntries(menus[1]->menu()),
            (QStringList{"Edit Service...", "Insert Service...", "Add Service...", "-",
                         "Find... [Ctrl+F]", "Switch... [Ctrl+W]"}));
  EXPECT_EQ(menus[2]->text(), "&Operation");
  EXPECT_EQ(MenuEntries(menus[2]->menu()),
            (QStringList{"Upload from the receiver (receiver → PC)",
                         "Download to the receiver (PC → receiver)",
                         "Download a file to the receiver (PC → receiver)"}));
  EXPECT_EQ(menus[3]->text(), "Se&ttings");
  EXPECT_EQ(MenuEntries(menus[3]->menu()), (QStringList{"Serial port..."}));
  EXPECT_EQ(menus[4]->text(), "&Help");
  EXPECT_EQ(MenuEntries(menus[4]->menu()), (QStringList{"About Velmora..."}));
  // The accessors must return the same QMenu objects the menu bar holds, not copies built
  // elsewhere.
  EXPECT_EQ(window().fileMenu(), menus[0]->menu());
  EXPECT_EQ(window().editMenu(), menus[1]->menu());
  EXPECT_EQ(window().helpMenu(), menus[4]->menu());

  const auto* toolbar = window().findChild<QToolBar*>("standardToolBar");
  ASSERT_NE(toolbar, nullptr);
  // The toolbar holds exactly Open then Save, in that order.
  EXPECT_EQ(toolbar->actions(),
            (QList<QAction*>{window().actions().open, window().actions().save}));
  EXPECT_TRUE(toolbar->isMovable());
  EXPECT_FALSE(window().actions().open->icon().isNull());
  EXPECT_FALSE(window().actions().save->icon().isNull());
  EXPECT_EQ(window().statusBar()->currentMessage(), "Ready");

  // The navigator starts 200 pixels wide, or wide enough for a transponder
  // label under a satellite; the switch bar 30 high over the list.
  const auto* columns = window().findChild<QSplitter*>("mainSplitter");
  ASSERT_NE(columns, nullptr);
  const ui::NavigatorView* tree = window().navigatorView();
  // Both lower bounds must hold: 200 pixels, and the width of the sample label plus three
  // indentation steps of the tree.
  EXPECT_GE(columns->sizes().first(), 200);
  EXPECT_GE(
      columns->sizes().first(),
      tree->fontMetrics().horizontalAdvance("[ 10 ]  TP_12345_H_30000") + 3 * tree->indentation());
  const auto* rows = window().findChild<QSplitter*>("servicePaneRows");
  ASSERT_NE(rows, nullptr);
  // The switch bar row must be exactly 30 pixels, not merely at least 30.
  EXPECT_EQ(rows->sizes().first(), 30);
  // Keyboard focus starts in the service table.
  EXPECT_EQ(window().focusWidget(), window().servicePane()->table());
  // The columns come from the PROG layout before anything is open.
  EXPECT_EQ(listModel()->headerData(1, Qt::Horizontal).toString(), "Service Name");
  EXPECT_EQ(listModel()->rowCount(), 0);
  EXPECT_EQ(treeModel()->rowCount(), 0);
}

TEST_F(MainWindowTest, OpensTheDemoUserDatabase) {
  const std::string path = DemoCopy();
  // Opening as a user database records the open-file filter and asks one exclusive database
  // question.
  ASSERT_TRUE(OpenImage(path, /*user_database=*/true));
  EXPECT_EQ(prompter_.filters.back(),
            "Open Bin File(*.bin)|Default DB File With Order(*.df2)|Default DB File(*.ddf)");
  ASSERT_EQ(prompter_.database_questions.size(), 1u);
  EXPECT_EQ(prompter_.database_questions[0].caption, "Load database config");
  EXPECT_TRUE(prompter_.database_questions[0].exclusive);
  EXPECT_EQ(window().windowTitle(), "Velmora - demo.bin");
  EXPECT_EQ(FileStates(window()), (Enabled{true, true, true}));

  EXPECT_EQ(TreeLabels(), (QStringList{"All Services", "Satellite Information"}));
  const QModelIndex satellites = TreeChild({}, "Satellite Information");
  EXPECT_EQ(TreeLabels(satellites),
            (QStringList{"Astra 19.2E", "Hot Bird 13.0E", "Thor 0.8W", "Türksat 42.0E"}));
  // Each transponder label starts with its position under the satellite in brackets, counting from
  // 1.
  EXPECT_EQ(TreeLabels(Satellite("Astra 19.2E")),
            (QStringList{"[ 1 ]  TP_11494_H_22000", "[ 2 ]  TP_11836_H_27500",
                         "[ 3 ]  TP_12188_H_27500", "[ 4 ]  TP_12552_V_22000"}));
  // "All Services" is selected and listed.
  EXPECT_EQ(window().navigatorView()->currentIndex(), TreeChild({}, "All Services"));
  ASSERT_EQ(listModel()->rowCount(), kDemoServices);
  // Numbers are right-aligned to three characters, so 1 shows as "  1" and 21 as " 21".
  EXPECT_EQ(ListColumn(0).first(), "  1");
  EXPECT_EQ(ListColumn(0).last(), " 21");
  const QStringList names = ListColumn(1);
  EXPECT_EQ(names.first(), "Velmora Eins HD");
  // Greek, Cyrillic and Japanese names must come through the load unchanged.
  EXPECT_TRUE(names.contains("Ελληνικά Νέα"));
  EXPECT_TRUE(names.contains("Звезда Плюс"));
  EXPECT_TRUE(names.contains("日本語チャンネル"));
  EXPECT_EQ(ListColumn(2).first(), "TV");
  // Column 9 of the first row names its favorite group.
  EXPECT_EQ(listModel()->index(0, 9).data().toString(), "Favorite Group 1");
}

TEST_F(MainWindowTest, OpensTheDemoDefaultDatabase) {
  ASSERT_TRUE(OpenDemo(/*user_database=*/false));
  // Opening with user_database false must record the default database as the one loaded.
  EXPECT_EQ(doc().loaded_database(), LoadedDatabase::kDefault);
  EXPECT_EQ(FileStates(window()), (Enabled{true, true, true}));
  EXPECT_EQ(TreeLabels(TreeChild({}, "Satellite Information")).size(), 4);
  EXPECT_EQ(listModel()->rowCount(), kDemoServices);
  EXPECT_TRUE(ListColumn(1).contains("Boğaz TV"));
}

TEST_F(MainWindowTest, FiltersFromTheSwitchBar) {
  ASSERT_TRUE(OpenDemo());
  // Each case gives the switch-bar button id, the rows it should leave and the type expected in
  // column 2. An empty type skips the type check, because the All filter shows both TV and Radio.
  struct Case {
    int filter;
    int rows;
    QString type;
  };
  const Case cases[] = {{kFilterTv, kDemoTvServices, "TV"},
                        {kFilterRadio, kDemoRadioServices, "Radio"},
                        {kFilterAll, kDemoServices, ""}};
  for (const Case& c : cases) {
    // Failures are tagged with the filter id, so a failing case can be told apart.
    SCOPED_TRACE(c.filter);
    window().servicePane()->switchBar()->button(c.filter)->click();
    ASSERT_EQ(listModel()->rowCount(), c.rows);
    if (!c.type.isEmpty()) {
      EXPECT_EQ(ListColumn(2), QStringList(c.rows, c.type));
    }
    // Numbered from 1 without gaps.
    EXPECT_EQ(listModel()->index(c.rows - 1, 0).data().toString(),
              QString::asprintf("%3d", c.rows));
  }
}

// With no document open, choosing the TV filter reports "error!" through the prompter.
TEST_F(MainWindowTest, FilterWithNothingShownSaysError) {
  window().servicePane()->switchBar()->button(kFilterTv)->click();
  EXPECT_EQ(prompter_.messages, std::vector<std::string>{"error!"});
}

TEST_F(MainWindowTest, SaveAsByExtension) {
  ASSERT_TRUE(OpenDemo());
  const std::string txt = dir_.File("list.txt");
  const std::string df2 = dir_.File("list.df2");
  const std::string bin = dir_.File("copy.bin");
  // The three Save As triggers take these paths in order, so the format is chosen by extension:
  // text listing, default database, then image.
  prompter_.save_files = {txt, df2, bin};
  window().actions().save_as->trigger();
  window().actions().save_as->trigger();
  // The database choice is queued only before the third trigger, the .bin save, which is the one
  // that asks for it.
  prompter_.database_choices.push_back(Prompter::DatabaseChoice{true, true});
  window().actions().save_as->trigger();
  EXPECT_EQ(prompter_.filters.back(),
            "Save Bin File(*.bin)|Default DB File With Order(*.df2)|Default DB File(*.ddf)|TXT "
            "File(*.txt)|CSV File(*.csv)");
  const auto listing = ReadWholeFile(txt);
  ASSERT_TRUE(listing);
  // The text listing must contain a service name from the demo.
  EXPECT_NE(std::string(listing->begin(), listing->end()).find("Velmora Eins HD"),
            std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(df2));
  EXPECT_TRUE(std::filesystem::exists(bin));
  // Saving as an image moves the document to the new file.
  EXPECT_EQ(window().windowTitle(), "Velmora - copy.bin");
  EXPECT_EQ(doc().image_path(), bin);
  EXPECT_EQ(FileStates(window()), (Enabled{true, true, true}));

  // The .df2 opens as a stand-alone default database (and is saved back at once).
  prompter_.open_files.push_back(df2);
  window().actions().open->trigger();
  EXPECT_EQ(window().windowTitle(), "Velmora - list.df2");
  EXPECT_EQ(doc().default_db_path(), df2);
  EXPECT_EQ(FileStates(window()), (Enabled{true, true, true}));
  EXPECT_EQ(listModel()->rowCount(), kDemoServices);
  // The empty queue shows the .bin save took the queued choice and that opening the .df2 asked for
  // none.
  EXPECT_TRUE(prompter_.database_choices.empty());
}

TEST_F(MainWindowTest, CloseClearsTheWindow) {
  ASSERT_TRUE(OpenDemo());
  window().actions().close->trigger();
  EXPECT_EQ(window().windowTitle(), "Velmora");
  EXPECT_EQ(FileStates(window()), (Enabled{false, false, false}));
  EXPECT_EQ(treeModel()->rowCount(), 0);
  EXPECT_EQ(listModel()->rowCount(), 0);
  // Closing an unmodified document asks no question.
  EXPECT_TRUE(prompter_.questions.empty());
}

TEST_F(MainWindowTest, OpenAskToSaveFirst) {
  ASSERT_TRUE(OpenDemo());
  // Marking the document modified forces the save question. The queued No skips saving, and the
  // nullopt file cancels the open dialog.
  doc().SetModified(true);
  prompter_.yes_no.push_back(false);
  prompter_.open_files.push_back(std::nullopt);
  window().actions().open->trigger();
  EXPECT_EQ(prompter_.questions, std::vector<std::string>{"Do you save file?"});
  // The dialog was cancelled: the demo stays open, no longer counted as modified.
  EXPECT_EQ(window().windowTitle(), "Velmora - demo.bin");
  EXPECT_FALSE(doc().modified());
}

TEST_F(MainWindowTest, ClosingTheWindowAsksOnce) {
  ASSERT_TRUE(OpenDemo());
  const std::string path = doc().image_path();
  // The file is read before Exit, so the later comparison proves that answering No left it
  // byte-for-byte unchanged.
  const auto before = ReadWholeFile(path);
  doc().SetModified(true);
  prompter_.yes_no.push_back(false);
  window().actions().exit->trigger();
  EXPECT_EQ(prompter_.questions, std::vector<std::string>{"Do you save file?"});
  EXPECT_FALSE(window().isVisible());
  EXPECT_EQ(ReadWholeFile(path), before);
}

TEST_F(MainWindowTest, FailedSaveKeepsTheWindowOpen) {
  ASSERT_TRUE(OpenDemo());
  // The writer always fails, so answering Yes to save makes close() return false. The window stays
  // visible and the document stays modified.
  doc().set_file_writer(
      [](const std::string&, std::span<const uint8_t>, std::string&) { return false; });
  doc().SetModified(true);
  prompter_.yes_no.push_back(true);
  prompter_.database_choices.push_back(Prompter::DatabaseChoice{false, true});
  EXPECT_FALSE(window().close());
  EXPECT_TRUE(window().isVisible());
  EXPECT_TRUE(doc().modified());
  EXPECT_EQ(window().windowTitle(), "Velmora - demo.bin");
  // The Close command stops the same way.
  prompter_.yes_no.push_back(true);
  prompter_.database_choices.push_back(Prompter::DatabaseChoice{false, true});
  window().actions().close->trigger();
  // The failed save keeps the document loaded: the file actions stay enabled and every row stays
  // listed.
  EXPECT_EQ(FileStates(window()), (Enabled{true, true, true}));
  EXPECT_EQ(listModel()->rowCount(), kDemoServices);
}

TEST_F(MainWindowTest, TemplateCommands) {
  ASSERT_TRUE(OpenDemo());
  // Load Template: a header, then the image is opened again.
  prompter_.open_files.push_back(DemoHeaderPath());
  window().actions().load_template->trigger();
  EXPECT_EQ(prompter_.filters.back(), "Template File(*.h)");
  EXPECT_EQ(listModel()->rowCount(), kDemoServices);
  EXPECT_EQ(FileStates(window()), (Enabled{true, true, true}));
  // Save Template writes script.ini beside the program.
  std::filesystem::remove(program_dir_ + kScriptFileName);
  window().actions().save_template->trigger();
  EXPECT_EQ(prompter_.messages.back(), "Save template ok.");
  EXPECT_TRUE(std::filesystem::exists(program_dir_ + kScriptFileName));
}

TEST_F(MainWindowTest, AboutNamesTheProgramAndTheLibrary) {
  QString text;
  // A zero-delay timer runs inside the modal dialog's event loop. It reads the box text and
  // accepts the box so that trigger() returns. The ASSERT there only leaves the lambda.
  QTimer::singleShot(0, [&text] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    text = box->text();
    box->accept();
  });
  window().actions().about->trigger();
  // U8 converts the text so a failure prints it.
  EXPECT_TRUE(text.contains("Velmora")) << ui::U8(text);
  EXPECT_TRUE(text.contains(QString::fromLatin1(kVelmoraVersion))) << ui::U8(text);
  EXPECT_TRUE(text.contains("Upgrade Library Version: 3.0.0d")) << ui::U8(text);
}

TEST_F(MainWindowTest, CommandLineOpenWithoutTheDatabaseQuestion) {
  const std::string path = DemoCopy("cmd.bin");
  // Passing kUser directly skips the database question that the Open command asks.
  EXPECT_TRUE(window().openPath(path, LoadedDatabase::kUser));
  EXPECT_TRUE(prompter_.database_questions.empty());
  EXPECT_EQ(window().windowTitle(), "Velmora - cmd.bin");
  EXPECT_EQ(FileStates(window()), (Enabled{true, true, true}));
  EXPECT_EQ(listModel()->rowCount(), kDemoServices);
}

// Every list column shows in the window at start, unless the screen is too
// narrow for that (the offscreen screen is 800 pixels wide).
TEST_F(MainWindowTest, WindowFitsTheColumns) {
  ASSERT_TRUE(OpenDemo());
  const ui::ServiceListTable* table = window().servicePane()->table();
  // The right edge of the last column decides whether every column is visible.
  const int last = listModel()->columnCount() - 1;
  const QHeaderView* header = table->horizontalHeader();
  // Fits when the last section ends within the viewport. Otherwise the window must at least be as
  // wide as the screen's available area.
  const bool fits = header->sectionViewportPosition(last) + header->sectionSize(last) <=
                    table->viewport()->width();
  EXPECT_TRUE(fits || window().width() >= window().screen()->availableGeometry().width());
}

// The lock-key panes exist where the platform reports the keyboard's state
// (X11), and are left out elsewhere (offscreen).
TEST_F(MainWindowTest, LockIndicatorsWhereThePlatformTellsTheState) {
  // "xcb" is Qt's platform plugin name for X11.
  const bool x11 = QGuiApplication::platformName() == "xcb";
  EXPECT_EQ(window().lockIndicators()->available(), x11);
  const auto panes = window().statusBar()->findChildren<QLabel*>();
  // There are three status-bar labels on X11 and none elsewhere.
  EXPECT_EQ(panes.size(), x11 ? 3 : 0);
}

TEST_F(MainWindowTest, ReadsTheSerialPortSetting) {
  // The setting is written before MakeWindow rebuilds the window, so the new window reads it from
  // the configuration beside program_dir_.
  settings_.WriteString("Serial Port", "/dev/ttyUSB3");
  MakeWindow(ConfigLocations::Beside(program_dir_));
  EXPECT_EQ(window().lineSettings().port, "/dev/ttyUSB3");
}

}  // namespace
}  // namespace velmora::ui_test
