/*
 * Drives the main window through the fixture and checks list column 1, the table selection and the
 * undo and redo action texts. It selects Astra in the navigator, sets table rows through the
 * selection model, and sends keys, menu actions and built drag events. Drop sends the enter, move
 * and drop events of a drag and reports whether the drop was taken. It is used both for rows
 * carried in the list model's own mime data and for file URLs made by Files. Prompter queues such
 * as database_choices, yes_no and save_files are filled before the action that takes from them.
 * Tests that reopen call MakeWindow beside program_dir_ to see what settings_ kept.
 */
#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>
#include <filesystem>
#include <memory>

#include "common/recent_files.h"
#include "files/document.h"
#include "tests/ui/ui_fixture.h"
#include "ui/duplicates_dialog.h"
#include "ui/navigator_view.h"
#include "ui/qt_text.h"
#include "ui/service_list_model.h"
#include "ui/service_list_table.h"
#include "ui/service_pane.h"
#include "ui/transfer_commands.h"

// Undo and redo from the Edit menu and its keys, many rows at once (keys and
// drag and drop), sorting, duplicates, recent files, files dropped on the
// window, Keep Backups and the window layout kept between runs, driven as a
// user drives them.

namespace velmora::ui_test {
namespace {

class ExtendedEditingTest : public UiTest {
 protected:
  // The service pane's table: keys and row drops are sent to it.
  ui::ServiceListTable* table() { return window().servicePane()->table(); }
  const ui::MainWindow::Actions& actions() { return window().actions(); }

  // Astra's eight services in the list.
  void ShowAstra() {
    SelectTreeItem(Satellite("Astra 19.2E"));
    // The demo lists eight services under Astra, and every row index below relies on it.
    ASSERT_EQ(listModel()->rowCount(), 8);
    // The table takes the focus so the key-driven steps act on it as a user's keys would.
    table()->setFocus();
  }
  void SelectRows(const QList<int>& rows) {
    // One selection of whole rows, which replaces any earlier one.
    QItemSelection selection;
    for (int row : rows) {
      selection.select(listModel()->index(row, 0), listModel()->index(row, 0));
    }
    table()->selectionModel()->select(
        selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The current index moves to the last given row with NoUpdate, which leaves the selection made
    // above untouched. rows must not be empty, since back() is taken.
    table()->selectionModel()->setCurrentIndex(listModel()->index(rows.back(), 0),
                                               QItemSelectionModel::NoUpdate);
  }
  // `names` with the rows in `order`.
  static QStringList Reordered(const QStringList& names, const QList<int>& order) {
    QStringList out;
    for (int row : order) out << names[row];
    return out;
  }
  // Drags `rows` of the list and drops them at `at` in the table.
  bool DropRows(const QList<int>& rows, QPoint at) {
    QModelIndexList indexes;
    for (int row : rows) indexes << listModel()->index(row, 0);
    // The model's own mime data for the rows, as a drag out of the table carries. It is owned here
    // and freed after the drop.
    std::unique_ptr<QMimeData> data(listModel()->mimeData(indexes));
    return Drop(table()->viewport(), data.get(), at);
  }
  // The enter, move and drop of a drag over `target`; true when the drop was
  // taken.
  static bool Drop(QWidget* target, const QMimeData* data, QPoint at) {
    QDragEnterEvent enter(at, Qt::MoveAction | Qt::CopyAction, data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    // A refused enter ends the drag, and no move or drop is sent.
    if (!enter.isAccepted()) return false;
    QDragMoveEvent move(at, Qt::MoveAction | Qt::CopyAction, data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(at), Qt::MoveAction | Qt::CopyAction, data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &drop);
    // The result is whether the drop event itself was accepted, not the enter.
    return drop.isAccepted();
  }
  static std::unique_ptr<QMimeData> Files(const QStringList& paths) {
    // One local-file URL per path, the form a file drag from outside carries.
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    data->setUrls(urls);
    return data;
  }
  QStringList RecentEntries() {
    QStringList entries;
    for (const QAction* action : window().recentMenu()->actions()) {
      // Only file entries count. Separators, hidden actions and the Clear Recent Files action are
      // left out, so the count equals the number of remembered files.
      if (action->isVisible() && !action->isSeparator() &&
          action->objectName() != QStringLiteral("clearRecentFiles")) {
        entries << action->text();
      }
    }
    return entries;
  }
  QAction* SortEntry(const QString& text) {
    for (QAction* action : window().sortMenu()->actions()) {
      if (action->text() == text) return action;
    }
    // Records a failure but returns null, so the caller's ASSERT_TRUE stops the test.
    ADD_FAILURE() << "no sort entry " << ui::U8(text);
    return nullptr;
  }
};

TEST_F(ExtendedEditingTest, UndoAndRedoNameTheStepAndUndoBackToTheSavedStateAsksNothing) {
  ASSERT_TRUE(OpenDemo());
  ShowAstra();
  const QStringList names = ListColumn(1);
  EXPECT_EQ(actions().undo->text(), "Undo");
  EXPECT_FALSE(actions().undo->isEnabled());
  EXPECT_FALSE(actions().redo->isEnabled());
  EXPECT_EQ(actions().undo->shortcuts(), QList<QKeySequence>{QKeySequence("Ctrl+Z")});
  EXPECT_EQ(actions().redo->shortcuts(),
            (QList<QKeySequence>{QKeySequence("Ctrl+Shift+Z"), QKeySequence("Ctrl+Y")}));

  // Three rows down by one with Ctrl+Down: one step, still selected.
  SelectRows({0, 1, 2});
  QTest::keyClick(table(), Qt::Key_Down, Qt::ControlModifier);
  // Ctrl+Down on rows 0 to 2 moves row 3 above them, so the order becomes 3, 0, 1, 2, 4, 5, 6, 7.
  const QStringList moved = Reordered(names, {3, 0, 1, 2, 4, 5, 6, 7});
  EXPECT_EQ(ListColumn(1), moved);
  EXPECT_EQ(SelectedTableRows(), (QList<int>{1, 2, 3}));
  EXPECT_TRUE(doc().modified());
  // The undo text names the step with its count and direction.
  EXPECT_EQ(actions().undo->text(), "Undo Move 3 services down");
  EXPECT_TRUE(actions().undo->isEnabled());
  EXPECT_EQ(actions().redo->text(), "Redo");

  // Ctrl+Z takes it back, selection and all; the database is as opened.
  QTest::keyClick(table(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(ListColumn(1), names);
  EXPECT_EQ(SelectedTableRows(), (QList<int>{0, 1, 2}));
  // Undoing back to the opened state clears modified.
  EXPECT_FALSE(doc().modified());
  EXPECT_EQ(actions().undo->text(), "Undo");
  EXPECT_FALSE(actions().undo->isEnabled());
  EXPECT_EQ(actions().redo->text(), "Redo Move 3 services down");

  // Ctrl+Y and Ctrl+Shift+Z both redo; the menu's Undo takes it back again.
  QTest::keyClick(table(), Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(ListColumn(1), moved);
  EXPECT_TRUE(doc().modified());
  actions().undo->trigger();
  EXPECT_EQ(ListColumn(1), names);
  QTest::keyClick(table(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(ListColumn(1), moved);
  actions().undo->trigger();
  EXPECT_FALSE(doc().modified());

  // Back at the saved state: closing asks nothing.
  prompter_.questions.clear();
  // Close with nothing modified asks no question. It also empties the history: undo is disabled
  // and redo names no step.
  actions().close->trigger();
  EXPECT_TRUE(prompter_.questions.empty());
  EXPECT_FALSE(doc().HasOpenFile());
  EXPECT_FALSE(actions().undo->isEnabled());
  EXPECT_EQ(actions().redo->text(), "Redo");
}

TEST_F(ExtendedEditingTest, ListAndTreeCommandsAreStepsToo) {
  ASSERT_TRUE(OpenDemo());
  ShowAstra();
  const QStringList names = ListColumn(1);
  // Delete on two rows: one step.
  SelectRows({1, 4});
  QTest::keyClick(table(), Qt::Key_Delete);
  // Rows 1 and 4 go; the others keep their order.
  EXPECT_EQ(ListColumn(1), Reordered(names, {0, 2, 3, 5, 6, 7}));
  EXPECT_EQ(actions().undo->text(), "Undo Delete 2 services");
  actions().undo->trigger();
  EXPECT_EQ(ListColumn(1), names);
  // Undo also restores the selection of the deleted rows.
  EXPECT_EQ(SelectedTableRows(), (QList<int>{1, 4}));

  // Removing a transponder in the tree.
  const QModelIndex astra = Satellite("Astra 19.2E");
  const QStringList transponders = TreeLabels(astra);
  ASSERT_GE(transponders.size(), 2);
  SelectTreeItem(TreeChild(astra, transponders[0]));
  ui::NavigatorView* tree = window().navigatorView();
  // The context menu is prepared for the current item before its remove action is triggered, as a
  // right click would do.
  ASSERT_TRUE(tree->prepareContextMenu(tree->currentIndex()));
  tree->removeAction()->trigger();
  EXPECT_EQ(TreeLabels(Satellite("Astra 19.2E")).size(), transponders.size() - 1);
  EXPECT_EQ(actions().undo->text(), "Undo Remove transponder");
  actions().undo->trigger();
  EXPECT_EQ(TreeLabels(Satellite("Astra 19.2E")), transponders);
  // The delete was undone earlier and the removal now too, so the document is unmodified.
  EXPECT_FALSE(doc().modified());
}

TEST_F(ExtendedEditingTest, DraggedRowsMoveToWhereTheyAreDropped) {
  ASSERT_TRUE(OpenDemo());
  ShowAstra();
  const QStringList names = ListColumn(1);
  SelectRows({0, 1});
  // Upper half of row 5: before it.
  const QRect row5 = table()->visualRect(listModel()->index(5, 1));
  // Rows 0 and 1 dropped before row 5 give 2, 3, 4, 0, 1, 5, 6, 7 and stay selected at rows 3 and
  // 4.
  ASSERT_TRUE(DropRows({0, 1}, QPoint(row5.center().x(), row5.top() + 2)));
  EXPECT_EQ(ListColumn(1), Reordered(names, {2, 3, 4, 0, 1, 5, 6, 7}));
  EXPECT_EQ(SelectedTableRows(), (QList<int>{3, 4}));
  EXPECT_EQ(actions().undo->text(), "Undo Move 2 services");

  // Lower half of the first row: after it.
  const QRect row0 = table()->visualRect(listModel()->index(0, 1));
  // After the first move the dragged pair is at rows 3 and 4. Dropped on the lower half of row 0,
  // it goes after row 0, giving 2, 0, 1, 3, 4, 5, 6, 7.
  ASSERT_TRUE(DropRows({3, 4}, QPoint(row0.center().x(), row0.bottom() - 2)));
  EXPECT_EQ(ListColumn(1), Reordered(names, {2, 0, 1, 3, 4, 5, 6, 7}));
  EXPECT_EQ(SelectedTableRows(), (QList<int>{1, 2}));

  // Below the rows: to the end.
  const QRect last = table()->visualRect(listModel()->index(7, 1));
  // 20 pixels under the last row, asserted to be inside the viewport so the drop lands on empty
  // table space.
  const QPoint below(last.center().x(), last.bottom() + 20);
  ASSERT_LT(below.y(), table()->viewport()->height());
  ASSERT_TRUE(DropRows({1, 2}, below));
  EXPECT_EQ(ListColumn(1), Reordered(names, {2, 3, 4, 5, 6, 7, 0, 1}));
  EXPECT_EQ(SelectedTableRows(), (QList<int>{6, 7}));

  // Rows of another list's drag, and plain text, are refused.
  QMimeData text;
  text.setText(QStringLiteral("1 2"));
  EXPECT_FALSE(Drop(table()->viewport(), &text, row0.center()));
  // A second model over the same list view: its mime data is refused, so the table takes rows only
  // from its own model.
  ui::ServiceListModel other(doc().list_view());
  std::unique_ptr<QMimeData> foreign(other.mimeData({other.index(0, 0)}));
  ASSERT_TRUE(foreign);
  EXPECT_FALSE(Drop(table()->viewport(), foreign.get(), row0.center()));
  EXPECT_EQ(ListColumn(1), Reordered(names, {2, 3, 4, 5, 6, 7, 0, 1}));

  // Three steps, undone one by one.
  for (int step = 0; step < 3; ++step) actions().undo->trigger();
  EXPECT_EQ(ListColumn(1), names);
  EXPECT_FALSE(doc().modified());
}

TEST_F(ExtendedEditingTest, SortFromTheEditMenuAndTheColumnTitles) {
  ASSERT_TRUE(OpenDemo());
  ShowAstra();
  const QStringList names = ListColumn(1);
  QStringList entries;
  for (const QAction* action : window().sortMenu()->actions()) entries << action->text();
  EXPECT_EQ(entries, (QStringList{"By Service Name (Ascending)", "By Service Name (Descending)",
                                  "By Service ID (Ascending)", "By Service ID (Descending)"}));
  EXPECT_TRUE(window().sortMenu()->isEnabled());

  QStringList descending = names;
  // Case-insensitive, descending: the order the menu entry must produce for the demo's names.
  std::sort(descending.begin(), descending.end(), [](const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive) > 0;
  });
  // The names must not already be in that order, or the sort would change nothing the test could
  // see.
  ASSERT_NE(descending, names);
  QAction* entry = SortEntry("By Service Name (Descending)");
  ASSERT_TRUE(entry);
  entry->trigger();
  EXPECT_EQ(ListColumn(1), descending);
  EXPECT_EQ(actions().undo->text(), "Undo Sort by Service Name (Descending)");
  QHeaderView* header = table()->horizontalHeader();
  // The menu sort also shows the arrow, on the name column, section 1.
  EXPECT_TRUE(header->isSortIndicatorShown());
  EXPECT_EQ(header->sortIndicatorSection(), 1);
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);

  // A click on the name column's title sorts ascending, and the arrow turns
  // round (after the header's own flip, which the core overrules).
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                    QPoint(header->sectionViewportPosition(1) + 10, header->height() / 2));
  // Lets the header's click and the sort it starts finish before the list is read.
  QCoreApplication::processEvents();
  QStringList ascending = descending;
  std::reverse(ascending.begin(), ascending.end());
  EXPECT_EQ(ListColumn(1), ascending);
  EXPECT_EQ(actions().undo->text(), "Undo Sort by Service Name (Ascending)");
  EXPECT_TRUE(header->isSortIndicatorShown());
  EXPECT_EQ(header->sortIndicatorSection(), 1);
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
  // Another list has no arrow; back on this one it shows again.
  SelectTreeItem(TreeChild({}, "Satellite Information"));
  EXPECT_FALSE(header->isSortIndicatorShown());
  ShowAstra();
  EXPECT_TRUE(header->isSortIndicatorShown());
  // The first undo takes back the ascending sort and the arrow goes with it. The second undo takes
  // back the descending sort.
  actions().undo->trigger();
  EXPECT_FALSE(header->isSortIndicatorShown());
  actions().undo->trigger();
  EXPECT_EQ(ListColumn(1), names);

  // Nothing to sort on the satellites' root.
  SelectTreeItem(TreeChild({}, "Satellite Information"));
  EXPECT_FALSE(window().sortMenu()->isEnabled());
}

TEST_F(ExtendedEditingTest, DuplicatesAreListedSelectedAndDeletedInOneStep) {
  ASSERT_TRUE(OpenDemo());
  ShowAstra();
  // Astra's third service takes the first one's name.
  const QStringList names = ListColumn(1);
  const auto first = doc().list_view().RowData(0);
  const auto third = doc().list_view().RowData(2);
  ASSERT_TRUE(first && third);
  // copy_slot is the database slot of the third row, which the owner's services list gives for the
  // row's position.
  const int32_t copy_slot = first->owner->services->at(third->position);
  Database& db = doc().database();
  const int name_field = db.FindField(NODE_PROG, "Service Name", FieldTable::kColumns);
  ASSERT_GE(name_field, 0);
  // The rename goes straight to the database, outside the undo steps, so the duplicate exists
  // before the dialog opens. updateEditActions then refreshes whether Find Duplicates is enabled.
  ASSERT_TRUE(
      db.SetFieldText(NODE_PROG, copy_slot, name_field, ui::U8(names[0]), 0, FieldTable::kColumns));
  window().updateEditActions();
  ASSERT_TRUE(actions().find_duplicates->isEnabled());

  ui::DuplicatesDialog dialog(doc().edits(), &window());
  QTreeWidget* groups = dialog.groupTree();
  // One group: the two services that now share the first row's name.
  ASSERT_EQ(groups->topLevelItemCount(), 1);
  const QTreeWidgetItem* group = groups->topLevelItem(0);
  EXPECT_EQ(group->text(0), ui::Q("Same name \"" + ui::U8(names[0]) + "\""));
  ASSERT_EQ(group->childCount(), 2);
  EXPECT_EQ(group->child(1)->text(0), names[0]);
  EXPECT_EQ(group->child(1)->text(1), "Astra 19.2E");
  // The copy's row shows 3 in column 3, its place as Astra's third service.
  EXPECT_EQ(group->child(1)->text(3), "3");
  // Select stays off until a group is current, while Delete Extra works without one.
  EXPECT_FALSE(dialog.selectButton()->isEnabled());
  EXPECT_TRUE(dialog.deleteExtraButton()->isEnabled());

  // The whole group, selected in the list.
  SelectTreeItem(TreeChild({}, "All Services"));
  groups->setCurrentItem(groups->topLevelItem(0));
  ASSERT_TRUE(dialog.selectButton()->isEnabled());
  dialog.selectButton()->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(window().navigatorView()->currentIndex().data().toString(), "Astra 19.2E");
  EXPECT_EQ(SelectedTableRows(), (QList<int>{0, 2}));

  // Delete the extra copy: one step, and the dialog has nothing left.
  dialog.deleteExtraButton()->click();
  EXPECT_EQ(groups->topLevelItemCount(), 0);
  EXPECT_FALSE(dialog.deleteExtraButton()->isEnabled());
  EXPECT_EQ(ListColumn(1), Reordered(names, {0, 1, 3, 4, 5, 6, 7}));
  EXPECT_EQ(actions().undo->text(), "Undo Delete 1 duplicate");
  actions().undo->trigger();
  EXPECT_EQ(listModel()->rowCount(), 8);
  // refresh() rebuilds the groups and finds the restored copy again.
  dialog.refresh();
  EXPECT_EQ(groups->topLevelItemCount(), 1);
}

TEST_F(ExtendedEditingTest, RecentFilesMenu) {
  EXPECT_FALSE(window().recentMenu()->isEnabled());
  const std::string a = DemoCopy("a.bin");
  const std::string b = DemoCopy("b.bin");
  ASSERT_TRUE(OpenImage(a));
  ASSERT_TRUE(OpenImage(b));
  EXPECT_TRUE(window().recentMenu()->isEnabled());
  // Newest first, with & accelerators: b was opened last.
  EXPECT_EQ(RecentEntries(), (QStringList{"&1 b.bin", "&2 a.bin"}));
  // actions()[1] is the second entry, a.bin, and its tooltip holds the full path.
  EXPECT_EQ(window().recentMenu()->actions()[1]->toolTip(), ui::Q(a));

  // Choosing one opens it as Open does.
  prompter_.database_choices.push_back(Prompter::DatabaseChoice{false, true});
  window().recentMenu()->actions()[1]->trigger();
  EXPECT_EQ(doc().image_path(), a);
  // Reopened, a moves to the top.
  EXPECT_EQ(RecentEntries(), (QStringList{"&1 a.bin", "&2 b.bin"}));

  // A file that is gone: the message, and off the menu and the store.
  ASSERT_TRUE(std::filesystem::remove(b));
  prompter_.messages.clear();
  window().recentMenu()->actions()[1]->trigger();
  EXPECT_EQ(prompter_.messages, std::vector<std::string>{MissingRecentFileMessage(b)});
  EXPECT_EQ(RecentEntries(), QStringList{"&1 a.bin"});
  EXPECT_EQ(doc().image_path(), a);
  // The gone file's store slot is cleared. With one entry left, slot 2 reads empty.
  EXPECT_EQ(settings_.ReadString("Recent File 2").value_or(""), "");

  // The next run's menu.
  MakeWindow(ConfigLocations::Beside(program_dir_));
  EXPECT_EQ(RecentEntries(), QStringList{"&1 a.bin"});

  // Clear Recent Files, the menu's last entry, empties it for good.
  QAction* clear = window().recentMenu()->actions().last();
  ASSERT_EQ(clear->objectName(), QStringLiteral("clearRecentFiles"));
  EXPECT_EQ(clear->text(), "Clear Recent Files");
  clear->trigger();
  EXPECT_TRUE(RecentEntries().isEmpty());
  EXPECT_FALSE(window().recentMenu()->isEnabled());
  EXPECT_EQ(settings_.ReadString("Recent File 1").value_or(""), "");
  // Clearing empties the store but leaves the file itself on disk.
  EXPECT_TRUE(std::filesystem::exists(a));
}

TEST_F(ExtendedEditingTest, AFileDroppedOnTheWindowOpensAfterTheSavePrompt) {
  ASSERT_TRUE(OpenDemo());
  const std::string other = DemoCopy("other.bin");
  const std::string notes = dir_.File("notes.txt");
  // The content is the demo image, but the name ends in .txt. The refusal below therefore comes
  // from the name.
  ASSERT_TRUE(std::filesystem::copy_file(DemoImagePath(), notes));

  // Nothing Open takes: the drop is refused.
  auto refused = Files({ui::Q(notes)});
  EXPECT_FALSE(Drop(&window(), refused.get(), QPoint(20, 100)));

  doc().SetModified(true);
  prompter_.questions.clear();
  // Modified, so the drop goes through the save question; false answers it with no.
  prompter_.yes_no.push_back(false);
  prompter_.database_choices.push_back(Prompter::DatabaseChoice{false, true});
  auto dropped = Files({ui::Q(notes), ui::Q(other)});
  // Of the two files the .txt is passed over and other.bin is opened.
  ASSERT_TRUE(Drop(&window(), dropped.get(), QPoint(20, 100)));
  // The open waits until the drop is over.
  EXPECT_NE(doc().image_path(), other);
  // Polls while processing events until the deferred open has run, or times out.
  QTRY_COMPARE(ui::Q(doc().image_path()), ui::Q(other));
  EXPECT_EQ(prompter_.questions, std::vector<std::string>{"Do you save file?"});
  EXPECT_TRUE(actions().save->isEnabled());

  // Dropped on the list, too.
  const std::string third = DemoCopy("third.bin");
  prompter_.database_choices.push_back(Prompter::DatabaseChoice{false, true});
  auto on_list = Files({ui::Q(third)});
  // A file dropped on the table opens too. Nothing is modified now, so no yes or no answer is
  // queued.
  ASSERT_TRUE(Drop(table()->viewport(), on_list.get(), QPoint(10, 10)));
  QTRY_COMPARE(ui::Q(doc().image_path()), ui::Q(third));
}

TEST_F(ExtendedEditingTest, KeepBackupsIsACheckableSetting) {
  QAction* keep = actions().keep_backups;
  ASSERT_TRUE(keep->isCheckable());
  // On by default.
  EXPECT_TRUE(keep->isChecked());
  EXPECT_TRUE(window().transferCommands()->settingsMenu()->actions().contains(keep));
  keep->trigger();
  EXPECT_FALSE(context_.backups.enabled());
  // Stored as the text 0 once turned off.
  EXPECT_EQ(settings_.ReadString("Keep Backups"), "0");

  // Off: saving over the image keeps no copy.
  const std::string image = DemoCopy("nocopy.bin");
  ASSERT_TRUE(OpenImage(image));
  doc().SetModified(true);
  prompter_.database_choices.push_back(Prompter::DatabaseChoice{false, true});
  actions().save->trigger();
  EXPECT_FALSE(doc().modified());
  // With backups off, no .bak copy lies beside the saved image.
  EXPECT_FALSE(std::filesystem::exists(image + ".bak"));

  MakeWindow(ConfigLocations::Beside(program_dir_));
  // The unchecked state carries into a new window.
  EXPECT_FALSE(window().actions().keep_backups->isChecked());
}

TEST_F(ExtendedEditingTest, AReorderedUserDatabaseSaysSoInTheStatusBar) {
  ASSERT_TRUE(OpenDemo());
  ShowAstra();
  SelectRows({0});
  // A single Ctrl+Down on row 0 makes the order differ from the stored one.
  QTest::keyClick(table(), Qt::Key_Down, Qt::ControlModifier);
  ASSERT_TRUE(doc().modified());
  prompter_.database_choices.push_back(Prompter::DatabaseChoice{false, true});
  // The save takes the queued database choice; the notice then stays in the status bar.
  actions().save->trigger();
  EXPECT_EQ(window().statusBar()->currentMessage(), ui::Q(kUserOrderNotSavedNotice));
}

// Save As with a .csv name writes the rows the list shows, in their order;
// the document stays on its image.
TEST_F(ExtendedEditingTest, SaveAsWritesTheShownListAsCsv) {
  const std::string image = DemoCopy();
  ASSERT_TRUE(OpenImage(image));
  ShowAstra();
  SelectRows({7});
  // Row 7 moves up one, so the order shown differs from the stored order, and the CSV must follow
  // what is shown.
  QTest::keyClick(table(), Qt::Key_Up, Qt::ControlModifier);
  const QStringList names = ListColumn(1);
  const std::string csv = dir_.File("astra.csv");
  // Save As takes its file name from the queued save path and records the filter it offered.
  prompter_.save_files.push_back(csv);
  actions().save_as->trigger();
  EXPECT_EQ(prompter_.filters.back(), kSaveAsFilter);
  QFile file(ui::Q(csv));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
  ASSERT_EQ(lines.size(), 10);  // the titles, eight rows and the end of the last line
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Index,Service Name,")));
  EXPECT_TRUE(lines[0].endsWith(QStringLiteral(",Satellite,Transponder")));
  for (int row = 0; row < 8; ++row) {
    SCOPED_TRACE(row);
    // Each row starts with its 1-based index and the name as shown: row 0 begins "1,<name>,".
    EXPECT_TRUE(lines[row + 1].startsWith(QString::number(row + 1) + "," + names[row] + ","));
  }
  EXPECT_EQ(doc().image_path(), image);
  // Still modified: writing the CSV does not count as saving the image.
  EXPECT_TRUE(doc().modified());
}

TEST_F(ExtendedEditingTest, WindowLayoutIsKeptBetweenRuns) {
  ASSERT_TRUE(OpenDemo());
  window().resize(1100, 640);
  auto* columns = qobject_cast<QSplitter*>(window().centralWidget());
  ASSERT_TRUE(columns);
  // The splitter may adjust the sizes it is given, so the sizes read back after processEvents are
  // the ones compared.
  columns->setSizes({300, 790});
  QHeaderView* header = table()->horizontalHeader();
  header->resizeSection(1, 177);
  QApplication::processEvents();
  const QList<int> sizes = columns->sizes();
  // Closing writes the layout to settings; column 1's width is the second comma-separated value.
  window().close();
  EXPECT_EQ(ui::Q(settings_.ReadString("Column Widths").value_or("")).split(',').value(1), "177");

  MakeWindow(ConfigLocations::Beside(program_dir_));
  QApplication::processEvents();
  // The new window takes back its size, splitter sizes and column width.
  EXPECT_EQ(window().size(), QSize(1100, 640));
  EXPECT_EQ(qobject_cast<QSplitter*>(window().centralWidget())->sizes(), sizes);
  EXPECT_EQ(table()->horizontalHeader()->sectionSize(1), 177);
}

}  // namespace
}  // namespace velmora::ui_test
