/*
 * Each test opens a service or navigator edit dialog through the main window's commands and fills
 * it with Type and Choose inside DriveNextDialog, then checks the list's columns, the tree's
 * labels, the selection and the document's modified flag. The fixture opens the demo database and
 * gives the service table focus, so key clicks reach it, and adds helpers that click rows, open a
 * tree item's context menu, and take a Snapshot. Comparing Snapshots before and after shows that a
 * cancelled dialog left no trace. EndToEndTest builds a whole channel that way, then saves, closes
 * and reopens the file to check it again.
 */
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "tests/ui/dialog_driver.h"
#include "tests/ui/ui_fixture.h"
#include "ui/edit_commands.h"
#include "ui/navigator_view.h"
#include "ui/service_list_table.h"
#include "ui/service_pane.h"

// The commands that open the edit dialogs, driven as a user drives them: the
// list's Edit (menu, Enter, double click), Insert (key) and Add, the
// navigator's Add and Edit, what each writes on OK and that Cancel or closing
// the dialog writes nothing; and an end-to-end run that adds a satellite, a
// transponder and a service and finds them again in the saved files.

namespace velmora::ui_test {
namespace {

using Svc = ServiceForm::Box;
using Sat = SatelliteForm::Box;
using Tp = TransponderForm::Box;

// What a command could have changed: the database bytes, the live nodes and
// the tree's labels.
struct Snapshot {
  // A copy of the whole image, so a write anywhere in it, even to a node no view shows, makes two
  // Snapshots differ.
  std::vector<uint8_t> bytes;
  int satellites, transponders, services;
  // Defaulted equality compares the bytes and all three live counts.
  bool operator==(const Snapshot&) const = default;
};

class EditCommandsTest : public UiTest {
 protected:
  // Every test starts from the demo database; focus on the table lets Return and Insert key clicks
  // reach it rather than the tree.
  void SetUp() override {
    UiTest::SetUp();
    ASSERT_TRUE(OpenDemo());
    table()->setFocus();
  }
  // The Add, Edit, Insert and item commands whose enabled state and triggering the tests check.
  const ui::EditCommands::Actions& edits() { return window().editCommands()->actions(); }
  ui::ServicePane* pane() { return window().servicePane(); }
  ui::ServiceListTable* table() { return pane()->table(); }
  ui::NavigatorView* tree() { return window().navigatorView(); }
  // The root item under which satellites are listed; adding one there puts it last among them.
  QModelIndex Satellites() { return TreeChild({}, "Satellite Information"); }
  QModelIndex AstraTp(const char* label) { return TreeChild(Satellite("Astra 19.2E"), label); }
  // Clicks the centre of the row's name cell (column 1), as a user selecting that row would; the
  // row must be visible in the viewport for its visual rect to be hit.
  void ClickRow(int row) {
    const QRect rect = table()->visualRect(listModel()->index(row, 1));
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, rect.center());
  }
  // Double-clicks the row's name cell, which opens the edit dialog for that row whatever was
  // selected before.
  void DoubleClickRow(int row) {
    const QRect rect = table()->visualRect(listModel()->index(row, 1));
    QTest::mouseDClick(table()->viewport(), Qt::LeftButton, {}, rect.center());
  }
  // A right click on a tree item, then `action` from its menu.
  void FromTreeMenu(const QModelIndex& index, QAction* action) {
    // Sets up the menu's actions for this item, as a right click does; checking the action is
    // enabled first makes a failure show here rather than as a dialog that never opens.
    ASSERT_TRUE(tree()->prepareContextMenu(index));
    ASSERT_TRUE(action->isEnabled());
    action->trigger();
  }
  // Counts only live nodes of each kind, so a node added and then dropped still shows in the
  // bytes.
  Snapshot Take() {
    const DatabaseImage& image = doc().database().image();
    return {{image.bytes().begin(), image.bytes().end()},
            image.LiveCount(NODE_SAT),
            image.LiveCount(NODE_TP),
            image.LiveCount(NODE_PROG)};
  }
  // Valid PIDs for a new TV service.
  static void FillPids(ui::FormDialog& dialog) {
    // Video and PCR 160, audio 161: inside the video range 32..8190 that the OK check enforces.
    Type(dialog.lineEdit(Svc::kVideoPid), "160");
    Type(dialog.lineEdit(Svc::kAudioPid1), "161");
    Type(dialog.lineEdit(Svc::kPcrPid), "160");
  }
};

// Three ways to edit: Return on selected row 1 ("Zürich Info"), a double click on row 2, and the
// Edit action on the All Services list. After each, the list shows the new values and the edited
// row stays selected.
TEST_F(EditCommandsTest, EditFromEnterDoubleClickAndTheMenu) {
  SelectTreeItem(AstraTp("[ 2 ]  TP_11836_H_27500"));
  ClickRow(1);
  ASSERT_TRUE(edits().edit_service->isEnabled());
  // Enter: the selected row's service; OK writes it and keeps it selected.
  EXPECT_TRUE(DriveNextDialog([&] { QTest::keyClick(table(), Qt::Key_Return); },
                              [](ui::FormDialog& dialog) {
                                EXPECT_EQ(dialog.windowTitle(), "Edit Service");
                                EXPECT_EQ(dialog.lineEdit(Svc::kName)->text(), "Zürich Info");
                                Type(dialog.lineEdit(Svc::kName), "Zürich News");
                                Choose(dialog.comboBox(Svc::kFavorite), "Favorite Group 4");
                                dialog.okButton()->click();
                              }));
  EXPECT_EQ(ListColumn(1), (QStringList{"Bergblick", "Zürich News", "Radio Alpenrose"}));
  // Column 9 is the favourite group.
  EXPECT_EQ(listModel()->index(1, 9).data().toString(), "Favorite Group 4");
  EXPECT_EQ(SelectedTableRows(), QList<int>{1});
  EXPECT_TRUE(doc().modified());

  // A double click edits the row under the pointer.
  EXPECT_TRUE(DriveNextDialog([&] { DoubleClickRow(2); },
                              [](ui::FormDialog& dialog) {
                                EXPECT_EQ(dialog.lineEdit(Svc::kName)->text(), "Radio Alpenrose");
                                Type(dialog.lineEdit(Svc::kName), "Radio Edelweiss");
                                // Return in a line edit presses the dialog's default button, so
                                // this ends the dialog as OK does.
                                QTest::keyClick(dialog.lineEdit(Svc::kName), Qt::Key_Return);
                              }));
  EXPECT_EQ(ListColumn(1).at(2), "Radio Edelweiss");
  EXPECT_EQ(SelectedTableRows(), QList<int>{2});

  // The Edit menu's entry, on the All Services list.
  SelectTreeItem(TreeChild({}, "All Services"));
  ClickRow(0);
  EXPECT_TRUE(DriveNextDialog([&] { edits().edit_service->trigger(); },
                              [](ui::FormDialog& dialog) {
                                EXPECT_EQ(dialog.lineEdit(Svc::kName)->text(), "Velmora Eins HD");
                                Choose(dialog.comboBox(Svc::kScrambled), "Yes");
                                dialog.okButton()->click();
                              }));
  // Column 10 is the scrambled flag.
  EXPECT_EQ(listModel()->index(0, 10).data().toString(), "Yes");
  EXPECT_EQ(SelectedTableRows(), QList<int>{0});
}

// OK with every value unchanged must not mark the document modified, and the edited row stays
// selected.
TEST_F(EditCommandsTest, EditThatChangesNothingLeavesTheDatabaseUnmodified) {
  ClickRow(3);
  EXPECT_TRUE(DriveNextDialog([&] { edits().edit_service->trigger(); },
                              [](ui::FormDialog& dialog) { dialog.okButton()->click(); }));
  EXPECT_FALSE(doc().modified());
  EXPECT_EQ(SelectedTableRows(), QList<int>{3});
}

// Edit, Insert and Add are each ended once by Cancel and once by closing the window, after typing
// a name and PIDs. Each time the Snapshot, the modified flag and the transponder's list must be as
// before; then the same holds for a new satellite and a new transponder.
TEST_F(EditCommandsTest, CancelAndClosingWriteNothing) {
  const Snapshot before = Take();
  const QStringList names = ListColumn(1);
  struct Case {
    const char* name;
    QAction* action;
    // Add needs no selection, so its case clears it.
    int row;  // selected first; -1 none
  };
  SelectTreeItem(AstraTp("[ 2 ]  TP_11836_H_27500"));
  const Case cases[] = {
      {"edit", edits().edit_service, 0},
      {"insert", edits().insert_service, 1},
      {"add", edits().add_service, -1},
  };
  for (const Case& c : cases) {
    for (const bool close : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (close ? ", window closed" : ", Cancel"));
      if (c.row >= 0) {
        ClickRow(c.row);
      } else {
        table()->clearSelection();
      }
      EXPECT_TRUE(DriveNextDialog([&] { c.action->trigger(); },
                                  [&](ui::FormDialog& dialog) {
                                    Type(dialog.lineEdit(Svc::kName), "Ghost");
                                    // PIDs are filled only where the video box is enabled, so that
                                    // had OK been pressed the entry would have passed its check.
                                    if (dialog.lineEdit(Svc::kVideoPid)->isEnabled()) {
                                      FillPids(dialog);
                                    }
                                    if (close) {
                                      dialog.close();
                                    } else {
                                      dialog.cancelButton()->click();
                                    }
                                    EXPECT_FALSE(dialog.isVisible());
                                  }));
      EXPECT_EQ(Take(), before);
      EXPECT_FALSE(doc().modified());
      EXPECT_EQ(ListColumn(1), (QStringList{"Bergblick", "Zürich Info", "Radio Alpenrose"}));
    }
  }
  // Nor does cancelling a new satellite or a new transponder.
  const QStringList satellites = TreeLabels(Satellites());
  // A new satellite rejected at once, and a new transponder on Thor closed after its values were
  // entered; neither leaves a node, so Thor keeps its two transponders.
  EXPECT_TRUE(DriveNextDialog([&] { FromTreeMenu(Satellites(), edits().add_item); },
                              [](ui::FormDialog& dialog) { dialog.reject(); }));
  EXPECT_TRUE(DriveNextDialog([&] { FromTreeMenu(Satellite("Thor 0.8W"), edits().add_item); },
                              [](ui::FormDialog& dialog) {
                                Type(dialog.lineEdit(Tp::kFrequency), "11000");
                                Type(dialog.lineEdit(Tp::kSymbolRate), "27500");
                                dialog.close();
                              }));
  EXPECT_EQ(TreeLabels(Satellites()), satellites);
  EXPECT_EQ(TreeLabels(Satellite("Thor 0.8W")).size(), 2);
  EXPECT_EQ(Take(), before);
  EXPECT_FALSE(doc().modified());
  // Back on All Services, the list must equal the names read in SetUp's view before any case ran.
  SelectTreeItem(TreeChild({}, "All Services"));
  EXPECT_EQ(ListColumn(1), names);
}

// Insert puts the new service before selected row 1 and selects it, pushing the others down; the
// number column then ends at "  4". Add, from the menu beside the rows, appends to the transponder
// and selects the new row (4).
TEST_F(EditCommandsTest, InsertKeyAndAddPlaceTheNewService) {
  SelectTreeItem(AstraTp("[ 2 ]  TP_11836_H_27500"));
  ClickRow(1);
  // Insert: before the selected row, then selected.
  EXPECT_TRUE(DriveNextDialog([&] { QTest::keyClick(table(), Qt::Key_Insert); },
                              [](ui::FormDialog& dialog) {
                                EXPECT_EQ(dialog.windowTitle(), "Insert Service");
                                Type(dialog.lineEdit(Svc::kName), "Alpen Eins");
                                FillPids(dialog);
                                dialog.okButton()->click();
                              }));
  EXPECT_EQ(ListColumn(1),
            (QStringList{"Bergblick", "Alpen Eins", "Zürich Info", "Radio Alpenrose"}));
  EXPECT_EQ(SelectedTableRows(), QList<int>{1});
  EXPECT_EQ(ListColumn(0).last(), "  4");
  EXPECT_TRUE(doc().modified());

  // Add: at the end of the transponder's services, from the list's menu
  // beside the rows.
  ASSERT_TRUE(pane()->prepareContextMenu(-1));
  EXPECT_FALSE(edits().edit_service->isEnabled());
  ASSERT_TRUE(edits().add_service->isEnabled());
  EXPECT_TRUE(DriveNextDialog([&] { edits().add_service->trigger(); },
                              [](ui::FormDialog& dialog) {
                                EXPECT_EQ(dialog.windowTitle(), "Add Service");
                                Type(dialog.lineEdit(Svc::kName), "Alpen Zwei");
                                Choose(dialog.comboBox(Svc::kType), "Radio");
                                Type(dialog.lineEdit(Svc::kAudioPid1), "171");
                                Type(dialog.lineEdit(Svc::kPcrPid), "171");
                                dialog.okButton()->click();
                              }));
  pane()->enableCommands();
  EXPECT_EQ(ListColumn(1).last(), "Alpen Zwei");
  EXPECT_EQ(listModel()->index(4, 2).data().toString(), "Radio");
  // Column 3 is the video PID; a Radio service whose video box was left alone shows 8191.
  EXPECT_EQ(listModel()->index(4, 3).data().toString(), "8191");
  EXPECT_EQ(SelectedTableRows(), QList<int>{4});
  // Both belong to the satellite and to all services too.
  SelectTreeItem(Satellite("Astra 19.2E"));
  // Each new service also appears under its satellite (10 rows) and on All Services (demo count
  // plus 2).
  EXPECT_EQ(listModel()->rowCount(), 10);
  SelectTreeItem(TreeChild({}, "All Services"));
  EXPECT_EQ(listModel()->rowCount(), kDemoServices + 2);
  EXPECT_TRUE(ListColumn(1).contains("Alpen Zwei"));
}

// Insert and Add apply only when a transponder is selected. Elsewhere both are disabled and the
// Insert key opens no dialog, so DriveNextDialog returns false and its empty callback never runs.
TEST_F(EditCommandsTest, InsertAndAddOnlyOnATransponder) {
  // All Services and a satellite: no Insert or Add, and the Insert key does nothing.
  for (const QModelIndex& item : {TreeChild({}, "All Services"), Satellite("Astra 19.2E")}) {
    SelectTreeItem(item);
    ClickRow(0);
    EXPECT_FALSE(edits().insert_service->isEnabled());
    EXPECT_FALSE(edits().add_service->isEnabled());
    EXPECT_FALSE(
        DriveNextDialog([&] { QTest::keyClick(table(), Qt::Key_Insert); }, [](ui::FormDialog&) {}));
  }
  // "Satellite Information" lists nothing: no service command applies.
  SelectTreeItem(Satellites());
  // The Satellite Information item shows no services, so Edit is disabled and Return opens
  // nothing.
  EXPECT_FALSE(edits().edit_service->isEnabled());
  EXPECT_FALSE(
      DriveNextDialog([&] { QTest::keyClick(table(), Qt::Key_Return); }, [](ui::FormDialog&) {}));
  EXPECT_FALSE(doc().modified());
}

// Video PID 8191 is outside 32..8190: OK shows one range message through the fixture's prompter,
// keeps the dialog open and writes nothing. Changing it to 8190 and pressing OK again adds the
// service after the transponder's only one.
TEST_F(EditCommandsTest, AFailedCheckKeepsTheDialogUntilTheEntryIsFixed) {
  SelectTreeItem(AstraTp("[ 4 ]  TP_12552_V_22000"));
  table()->clearSelection();
  EXPECT_TRUE(DriveNextDialog([&] { edits().add_service->trigger(); },
                              [&](ui::FormDialog& dialog) {
                                Type(dialog.lineEdit(Svc::kName), "Neu");
                                FillPids(dialog);
                                Type(dialog.lineEdit(Svc::kVideoPid), "8191");
                                dialog.okButton()->click();
                                EXPECT_TRUE(dialog.isVisible());
                                EXPECT_EQ(prompter_.messages,
                                          std::vector<std::string>{"Video Pid: [32,  8190]"});
                                EXPECT_FALSE(doc().modified());
                                Type(dialog.lineEdit(Svc::kVideoPid), "8190");
                                dialog.okButton()->click();
                              }));
  EXPECT_EQ(ListColumn(1), (QStringList{"Wellenreiter FM", "Neu"}));
  EXPECT_EQ(listModel()->index(1, 3).data().toString(), "8190");
  EXPECT_TRUE(doc().modified());
}

// Add Satellite from the root's menu appends the satellite and leaves the current item on
// "Satellite Information". Add Transponder appends under its satellite, numbered after the
// existing ones ([ 4 ] on Hot Bird), and expands that satellite. A transponder has no Add, and
// Edit relabels the item in place.
TEST_F(EditCommandsTest, NavigatorAddAndEdit) {
  // A new satellite goes last under the root, unselected.
  SelectTreeItem(Satellite("Astra 19.2E"));
  EXPECT_TRUE(DriveNextDialog([&] { FromTreeMenu(Satellites(), edits().add_item); },
                              [](ui::FormDialog& dialog) {
                                EXPECT_EQ(dialog.windowTitle(), "Add Satellite");
                                Type(dialog.lineEdit(Sat::kName), "Eutelsat 7E");
                                Type(dialog.lineEdit(Sat::kLongitude), "7");
                                dialog.okButton()->click();
                              }));
  EXPECT_EQ(TreeLabels(Satellites()), (QStringList{"Astra 19.2E", "Hot Bird 13.0E", "Thor 0.8W",
                                                   "Türksat 42.0E", "Eutelsat 7E"}));
  EXPECT_EQ(tree()->currentIndex().data().toString(), "Satellite Information");
  EXPECT_TRUE(doc().modified());

  // A new transponder goes last under its satellite, which opens to show it.
  const QModelIndex hotbird = Satellite("Hot Bird 13.0E");
  // Collapsed first, so the expectation below shows that adding a transponder expands its
  // satellite.
  tree()->collapse(hotbird);
  EXPECT_TRUE(DriveNextDialog([&] { FromTreeMenu(hotbird, edits().add_item); },
                              [](ui::FormDialog& dialog) {
                                EXPECT_EQ(dialog.windowTitle(), "Add Transponder");
                                Type(dialog.lineEdit(Tp::kFrequency), "11013");
                                Choose(dialog.comboBox(Tp::kPolarisation), "Vertical");
                                Type(dialog.lineEdit(Tp::kSymbolRate), "27500");
                                dialog.okButton()->click();
                              }));
  // The label reads number, then TP_ followed by frequency, polarisation letter and symbol rate.
  EXPECT_EQ(TreeLabels(Satellite("Hot Bird 13.0E")).last(), "[ 4 ]  TP_11013_V_27500");
  EXPECT_TRUE(tree()->isExpanded(Satellite("Hot Bird 13.0E")));
  EXPECT_EQ(tree()->currentIndex().data().toString(), "Hot Bird 13.0E");
  // No Add on a transponder.
  ASSERT_TRUE(tree()->prepareContextMenu(
      TreeChild(Satellite("Hot Bird 13.0E"), "[ 4 ]  TP_11013_V_27500")));
  EXPECT_FALSE(edits().add_item->isEnabled());
  // A disabled Add opens no dialog even when triggered.
  EXPECT_FALSE(DriveNextDialog([&] { edits().add_item->trigger(); }, [](ui::FormDialog&) {}));

  // Edit relabels: H to V keeps the number; a satellite takes its new name.
  const QModelIndex tp2 = AstraTp("[ 2 ]  TP_11836_H_27500");
  EXPECT_TRUE(DriveNextDialog([&] { FromTreeMenu(tp2, edits().edit_item); },
                              [](ui::FormDialog& dialog) {
                                EXPECT_EQ(dialog.windowTitle(), "Edit Transponder");
                                Choose(dialog.comboBox(Tp::kPolarisation), "Vertical");
                                dialog.okButton()->click();
                              }));
  // The new polarisation letter replaces H with V, and the number [ 2 ] is kept.
  EXPECT_EQ(TreeLabels(Satellite("Astra 19.2E")).at(1), "[ 2 ]  TP_11836_V_27500");
  // The list follows the selection: the edited transponder's services.
  EXPECT_EQ(tree()->currentIndex().data().toString(), "[ 2 ]  TP_11836_V_27500");
  EXPECT_EQ(ListColumn(1), (QStringList{"Bergblick", "Zürich Info", "Radio Alpenrose"}));
  EXPECT_TRUE(DriveNextDialog([&] { FromTreeMenu(Satellite("Thor 0.8W"), edits().edit_item); },
                              [](ui::FormDialog& dialog) {
                                EXPECT_EQ(dialog.windowTitle(), "Edit Satellite");
                                Type(dialog.lineEdit(Sat::kName), "Thor 1.0W");
                                Type(dialog.lineEdit(Sat::kLongitude), "1");
                                dialog.okButton()->click();
                              }));
  // Renaming Thor changes its label in place, third under the root, and the list then shows Thor's
  // three services.
  EXPECT_EQ(TreeLabels(Satellites()).at(2), "Thor 1.0W");
  EXPECT_EQ(ListColumn(1), (QStringList{"Fjordkanalen", "Nordlys Radio", "Vinterhavn TV"}));
}

// Adds a satellite, a transponder under it and a service on that, with the
// values of every box set, through the editor's commands.
class EndToEndTest : public EditCommandsTest {
 protected:
  // Fills every box of the new satellite except the one left at "9750 MHz", then one transponder
  // and one service on it; the fresh transponder must list nothing before the service is added.
  // Audio PID 3 is left empty.
  void AddChannel() {
    ASSERT_TRUE(DriveNextDialog([&] { FromTreeMenu(Satellites(), edits().add_item); },
                                [](ui::FormDialog& dialog) {
                                  Type(dialog.lineEdit(Sat::kName), "Hispasat 30.0W");
                                  Choose(dialog.comboBox(Sat::kLnbType), "Universal");
                                  Choose(dialog.comboBox(Sat::kHighFrequency), "10750 MHz");
                                  Type(dialog.lineEdit(Sat::kPosition), "7");
                                  Type(dialog.lineEdit(Sat::kLongitude), "30.0");
                                  Choose(dialog.comboBox(Sat::kEastWest), "West");
                                  Choose(dialog.comboBox(Sat::kDiseqc), "3/4");
                                  Choose(dialog.comboBox(Sat::k22k), "ON");
                                  Choose(dialog.comboBox(Sat::k12Volt), "12 V");
                                  Choose(dialog.comboBox(Sat::kToneBurst), "B");
                                  dialog.okButton()->click();
                                }));
    ASSERT_TRUE(
        DriveNextDialog([&] { FromTreeMenu(Satellite("Hispasat 30.0W"), edits().add_item); },
                        [](ui::FormDialog& dialog) {
                          Type(dialog.lineEdit(Tp::kFrequency), "12172");
                          Choose(dialog.comboBox(Tp::kPolarisation), "Vertical");
                          Type(dialog.lineEdit(Tp::kSymbolRate), "27500");
                          dialog.okButton()->click();
                        }));
    SelectTreeItem(TreeChild(Satellite("Hispasat 30.0W"), "[ 1 ]  TP_12172_V_27500"));
    ASSERT_EQ(listModel()->rowCount(), 0);
    ASSERT_TRUE(DriveNextDialog([&] { edits().add_service->trigger(); },
                                [](ui::FormDialog& dialog) {
                                  Type(dialog.lineEdit(Svc::kName), "Canal Sur");
                                  Type(dialog.lineEdit(Svc::kVideoPid), "160");
                                  Type(dialog.lineEdit(Svc::kAudioPid1), "161");
                                  Type(dialog.lineEdit(Svc::kAudioPid2), "162");
                                  Type(dialog.lineEdit(Svc::kPcrPid), "163");
                                  Choose(dialog.comboBox(Svc::kFavorite), "Favorite Group 2");
                                  Choose(dialog.comboBox(Svc::kScrambled), "Yes");
                                  Type(dialog.lineEdit(Svc::kServiceId), "4711");
                                  dialog.okButton()->click();
                                }));
    ASSERT_EQ(ListColumn(1), QStringList{"Canal Sur"});
  }

  // The channel is in the open database with the values entered.
  void ExpectChannel() {
    // Checked in the open document and again after each reopen: the satellite is last under the
    // root and holds only the new transponder.
    ASSERT_EQ(TreeLabels(Satellites()).last(), "Hispasat 30.0W");
    ASSERT_EQ(TreeLabels(Satellite("Hispasat 30.0W")), QStringList{"[ 1 ]  TP_12172_V_27500"});
    SelectTreeItem(TreeChild(Satellite("Hispasat 30.0W"), "[ 1 ]  TP_12172_V_27500"));
    ASSERT_EQ(listModel()->rowCount(), 1);
    QStringList row;
    // Columns 1 to 10 of the only row, in the order the next comment names.
    for (int column = 1; column <= 10; ++column)
      row << listModel()->index(0, column).data().toString();
    // Name, type, video, audio 1-3, PCR, service id, favourite, scrambled.
    EXPECT_EQ(row, (QStringList{"Canal Sur", "TV", "160", "161", "162", "0", "163", "4711",
                                "Favorite Group 2", "Yes"}));
    // The satellite's boxes show what was entered.
    EXPECT_TRUE(DriveNextDialog(
        [&] { FromTreeMenu(Satellite("Hispasat 30.0W"), edits().edit_item); },
        [](ui::FormDialog& dialog) {
          QStringList shown;
          // Each box is either a line edit or a drop-down list; lineEdit() is null for a drop-down
          // box, so its current text is read instead.
          for (int box = 0; box < Sat::kBoxCount; ++box) {
            shown << (dialog.lineEdit(box) ? dialog.lineEdit(box)->text()
                                           : dialog.comboBox(box)->currentText());
          }
          // "9750 MHz" is the box AddChannel left alone, and the longitude typed as "30.0" is
          // shown as "30".
          EXPECT_EQ(shown, (QStringList{"Hispasat 30.0W", "Universal", "9750 MHz", "10750 MHz", "7",
                                        "30", "West", "3/4", "ON", "12 V", "B"}));
          // Rejected, so reading the boxes writes nothing back.
          dialog.reject();
        }));
  }
};

// Save As with both databases chosen writes the channel into both parts of the image; the document
// then takes the new path and is no longer modified. Closing and reopening once with each database
// must show the channel.
TEST_F(EndToEndTest, ChannelAddedInTheEditorIsInTheSavedImage) {
  AddChannel();
  ExpectChannel();
  const std::string saved = dir_.File("with-hispasat.bin");
  prompter_.save_files.push_back(saved);
  prompter_.database_choices.push_back(Prompter::DatabaseChoice{true, true});
  window().actions().save_as->trigger();
  ASSERT_EQ(doc().image_path(), saved);
  ASSERT_FALSE(doc().modified());
  // Both databases of the image hold it.
  for (const bool user : {true, false}) {
    SCOPED_TRACE(user ? "user database" : "default database");
    window().actions().close->trigger();
    ASSERT_TRUE(OpenImage(saved, user));
    ExpectChannel();
  }
}

// Saving as .df2 consumes no queued database choice; reopening that file through Open makes it the
// default database path, and the channel must be there.
TEST_F(EndToEndTest, ChannelAddedInTheEditorIsInTheSavedDefaultDatabase) {
  AddChannel();
  const std::string saved = dir_.File("with-hispasat.df2");
  prompter_.save_files.push_back(saved);
  window().actions().save_as->trigger();
  ASSERT_TRUE(std::filesystem::exists(saved));
  window().actions().close->trigger();
  prompter_.open_files.push_back(saved);
  window().actions().open->trigger();
  ASSERT_EQ(doc().default_db_path(), saved);
  ExpectChannel();
}

}  // namespace
}  // namespace velmora::ui_test
