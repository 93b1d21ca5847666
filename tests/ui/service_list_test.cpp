/*
 * Exercises the service list table in the main window's service pane against the document's list
 * view core, with the demo open and the table focused by SetUp. Tests click rows and send keys
 * through QTest, then compare the core's selected rows, the table's selection and the names in
 * column 1. They check the command states that preparing the context menu sets and that
 * enableCommands derives again from the selection. Move, switch and the find dialog are driven
 * through answers queued in `prompter_` beforehand.
 */
#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "tests/ui/ui_fixture.h"
#include "ui/edit_commands.h"
#include "ui/find_dialog.h"
#include "ui/navigator_view.h"
#include "ui/service_list_table.h"
#include "ui/service_pane.h"

namespace velmora::ui_test {
namespace {

// Enabled states of the eight service commands, in the context menu's order without its
// separators; `switch_` carries an underscore because `switch` is a keyword.
struct ListStates {
  bool edit, up, down, move, switch_, insert, add, remove;
  bool operator==(const ListStates&) const = default;
};

class ServiceListTest : public UiTest {
 protected:
  // The table takes focus so tests begin with keyboard input going to the list.
  void SetUp() override {
    UiTest::SetUp();
    ASSERT_TRUE(OpenDemo());
    table()->setFocus();
  }
  ui::ServicePane* pane() { return window().servicePane(); }
  ui::ServiceListTable* table() { return pane()->table(); }
  // Clicks the centre of a row's name cell; visualRect is in viewport coordinates, so the click
  // goes to the viewport. Shift extends a range and Control toggles one row.
  void ClickRow(int row, Qt::KeyboardModifiers modifiers = {}) {
    const QRect rect = table()->visualRect(listModel()->index(row, 1));
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, modifiers, rect.center());
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyClick(table(), key, modifiers);
  }
  // Column 1 holds the service name.
  QString Name(int row) { return listModel()->index(row, 1).data().toString(); }
  // Edit, insert and add come from the window's edit commands, the rest from the pane, gathered in
  // ListStates field order.
  ListStates States() {
    const auto& edits = window().editCommands()->actions();
    return {edits.edit_service->isEnabled(),     pane()->upAction()->isEnabled(),
            pane()->downAction()->isEnabled(),   pane()->moveAction()->isEnabled(),
            pane()->switchAction()->isEnabled(), edits.insert_service->isEnabled(),
            edits.add_service->isEnabled(),      pane()->deleteAction()->isEnabled()};
  }
};

// The thirteen column titles come from the loaded template, in template order.
TEST_F(ServiceListTest, ColumnsFromTheTemplate) {
  QStringList titles;
  for (int c = 0; c < listModel()->columnCount(); ++c) {
    titles << listModel()->headerData(c, Qt::Horizontal).toString();
  }
  EXPECT_EQ(titles, (QStringList{"Index", "Service Name", "Service Type", "Video Pid", "Audio Pid1",
                                 "Audio Pid2", "Audio Pid3", "PCR Pid", "Service ID",
                                 "Favorite Group", "Scramble", "Factory", "PMT Pid"}));
  // Never narrower than the core's widths, and wide enough for the titles.
  const QHeaderView* header = table()->horizontalHeader();
  const auto& columns = doc().list_view().columns();
  for (int c = 0; c < listModel()->columnCount(); ++c) {
    SCOPED_TRACE(c);
    // Each section is at least the core's width for the column and at least as wide as its title
    // text in the header's font.
    EXPECT_GE(header->sectionSize(c), columns[static_cast<std::size_t>(c)].width);
    EXPECT_GE(header->sectionSize(c), header->fontMetrics().horizontalAdvance(titles[c]));
  }
  EXPECT_TRUE(table()->showGrid());
  EXPECT_EQ(table()->selectionBehavior(), QAbstractItemView::SelectRows);
}

// Shift extends the selection from row 2 to rows 2 to 4; Control toggles row 3 out again, leaving
// {2, 4}.
TEST_F(ServiceListTest, SelectionReachesTheCore) {
  ClickRow(2);
  EXPECT_EQ(doc().list_view().SelectedRows(), std::vector<int>{2});
  ClickRow(4, Qt::ShiftModifier);
  EXPECT_EQ(doc().list_view().SelectedRows(), (std::vector<int>{2, 3, 4}));
  ClickRow(3, Qt::ControlModifier);
  EXPECT_EQ(doc().list_view().SelectedRows(), (std::vector<int>{2, 4}));
  // The cursor keys move the one selected row.
  ClickRow(5);
  // From row 5, Down selects 6 alone, and two Ups then select 4.
  Key(Qt::Key_Down);
  EXPECT_EQ(doc().list_view().SelectedRows(), std::vector<int>{6});
  Key(Qt::Key_Up);
  Key(Qt::Key_Up);
  EXPECT_EQ(doc().list_view().SelectedRows(), std::vector<int>{4});
}

TEST_F(ServiceListTest, KeypadMovesAndDeleteRemoves) {
  ClickRow(2);
  // Keypad + moves the selected service one row down, from 2 to 3, and the selection moves with
  // it; two keypad − presses then bring it to row 1.
  Key(Qt::Key_Plus, Qt::KeypadModifier);
  EXPECT_EQ(Name(3), "Bergblick");
  EXPECT_EQ(SelectedTableRows(), QList<int>{3});
  EXPECT_TRUE(doc().modified());
  Key(Qt::Key_Minus, Qt::KeypadModifier);
  Key(Qt::Key_Minus, Qt::KeypadModifier);
  EXPECT_EQ(Name(1), "Bergblick");
  EXPECT_EQ(SelectedTableRows(), QList<int>{1});
  // The main keyboard's + and - are not the list's commands.
  Key(Qt::Key_Plus);
  EXPECT_EQ(Name(1), "Bergblick");

  // Rows 0 and 1 are selected together, so Delete removes both and the index column renumbers from
  // 1.
  ClickRow(0);
  ClickRow(1, Qt::ControlModifier);
  Key(Qt::Key_Delete);
  EXPECT_EQ(listModel()->rowCount(), kDemoServices - 2);
  EXPECT_FALSE(ListColumn(1).contains("Velmora Eins HD"));
  EXPECT_FALSE(ListColumn(1).contains("Bergblick"));
  EXPECT_EQ(ListColumn(0).first(), "  1");
  // The other items' lists follow the image.
  SelectTreeItem(Satellite("Astra 19.2E"));
  // Astra listed 8 services; both deleted services were among them, leaving 6.
  EXPECT_EQ(listModel()->rowCount(), 6);
}

// With an empty list, Delete, keypad / and Return change nothing, open no find dialog and show no
// message.
TEST_F(ServiceListTest, KeysNeedRows) {
  SelectTreeItem(TreeChild({}, "Satellite Information"));
  ASSERT_EQ(listModel()->rowCount(), 0);
  Key(Qt::Key_Delete);
  Key(Qt::Key_Slash, Qt::KeypadModifier);
  Key(Qt::Key_Return);
  EXPECT_EQ(pane()->findDialog(), nullptr);
  EXPECT_FALSE(doc().modified());
  EXPECT_TRUE(prompter_.messages.empty());
}

TEST_F(ServiceListTest, ContextMenuStates) {
  struct Case {
    const char* name;
    int row;
    ListStates states;
  };
  // Rows are 0-based, so the last row is one below the demo's service count.
  const int last = kDemoServices - 1;
  // A row of −1 stands for a click beside the rows, which still opens the menu but enables
  // nothing; insert and add stay off in this list.
  const Case cases[] = {
      {"first row", 0, {true, false, true, true, true, false, false, true}},
      {"middle row", 5, {true, true, true, true, true, false, false, true}},
      {"last row", last, {true, true, false, true, true, false, false, true}},
      {"beside the rows", -1, {false, false, false, false, false, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Preparing the menu on a row also selects that row alone.
    ASSERT_TRUE(pane()->prepareContextMenu(c.row));
    EXPECT_EQ(States(), c.states);
    if (c.row >= 0) {
      EXPECT_EQ(SelectedTableRows(), QList<int>{c.row});
    }
    // enableCommands sets the states from the selection again, so each case begins from the same
    // footing.
    pane()->enableCommands();
  }
  const auto& edits = window().editCommands()->actions();
  // A null entry in the menu's list is a separator.
  EXPECT_EQ(pane()->contextMenuActions(),
            (QList<QAction*>{edits.edit_service, nullptr, pane()->upAction(), pane()->downAction(),
                             pane()->moveAction(), pane()->switchAction(), nullptr,
                             edits.insert_service, edits.add_service, pane()->deleteAction()}));
  // A transponder with one service: nothing to move or switch with; a
  // service can be inserted and added.
  SelectTreeItem(TreeChild(Satellite("Astra 19.2E"), "[ 4 ]  TP_12552_V_22000"));
  ASSERT_TRUE(pane()->prepareContextMenu(0));
  EXPECT_EQ(States(), (ListStates{true, false, false, false, false, true, true, true}));
  // After the menu the service commands follow the selection again.
  pane()->enableCommands();
  // Once enableCommands runs, all eight commands are enabled again.
  EXPECT_EQ(States(), (ListStates{true, true, true, true, true, true, true, true}));
  ASSERT_TRUE(pane()->prepareContextMenu(-1));
  pane()->enableCommands();
  table()->clearSelection();
  // With no row selected, edit goes off while add stays on.
  EXPECT_FALSE(edits.edit_service->isEnabled());
  EXPECT_TRUE(edits.add_service->isEnabled());
  // "Satellite Information" shows no services and opens no menu.
  SelectTreeItem(TreeChild({}, "Satellite Information"));
  EXPECT_FALSE(pane()->prepareContextMenu(-1));
}

// Row 0 is selected; the prompt answers 3, then 0, then 1. Answers count from 1: 3 puts the
// service at 0-based row 2, 0 is refused, and 1 returns it to row 0.
TEST_F(ServiceListTest, MoveAndSwitchAskForARow) {
  ClickRow(0);
  prompter_.indexes = {3, 0, 1};
  pane()->moveAction()->trigger();
  EXPECT_EQ(prompter_.index_titles.back(), "Move Service Information");
  // The prompt opens on the selected row counted from 1.
  EXPECT_EQ(prompter_.index_initials.back(), 1);
  EXPECT_EQ(ListColumn(1).mid(0, 3), (QStringList{"Nordlicht TV", "Bergblick", "Velmora Eins HD"}));
  EXPECT_EQ(SelectedTableRows(), QList<int>{2});
  pane()->moveAction()->trigger();
  EXPECT_EQ(prompter_.messages.back(), "Invalid index");
  pane()->moveAction()->trigger();  // the selected row (2) back to row 1
  EXPECT_EQ(ListColumn(1).mid(0, 3), (QStringList{"Velmora Eins HD", "Nordlicht TV", "Bergblick"}));

  // Switch from the Edit menu's shortcut.
  ClickRow(1);
  // From row 1, the answer 5 swaps it with 0-based row 4, and the selection follows to row 4. The
  // later answer 2 names row 1 itself, which is refused.
  prompter_.indexes = {5, 2};
  // Control+W reaches the switch command through its shortcut.
  QTest::keyClick(table(), Qt::Key_W, Qt::ControlModifier);
  EXPECT_EQ(prompter_.index_titles.back(), "Switch Service Information");
  EXPECT_EQ(Name(1), "Radio Alpenrose");
  EXPECT_EQ(Name(4), "Nordlicht TV");
  EXPECT_EQ(SelectedTableRows(), QList<int>{4});
  ClickRow(1);
  window().actions().switch_service->trigger();
  EXPECT_EQ(prompter_.messages.back(), "Same to index selected");
}

// Partial "radio" searches from the top even though row 6 is selected, first finding row 4 and
// then row 11.
TEST_F(ServiceListTest, FindDialogAndF3) {
  ClickRow(6);
  window().actions().find->trigger();
  ui::FindDialog* dialog = pane()->findDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  dialog->textEdit()->setText("radio");
  dialog->partialBox()->setChecked(true);
  dialog->nextButton()->click();
  EXPECT_EQ(SelectedTableRows(), QList<int>{4});  // Radio Alpenrose, searched from the top
  dialog->nextButton()->click();
  EXPECT_EQ(SelectedTableRows(), QList<int>{11});  // Radio Laguna
  EXPECT_TRUE(dialog->isVisible());
  // Enter ends the dialog and searches from the selected row.
  QTest::keyClick(dialog->textEdit(), Qt::Key_Return);
  // The dialog may be gone or only hidden; either way it is no longer visible.
  EXPECT_FALSE(pane()->findDialog() && pane()->findDialog()->isVisible());
  EXPECT_EQ(SelectedTableRows(), QList<int>{11});
  EXPECT_EQ(doc().list_view().find_text(), "radio");
  EXPECT_TRUE(doc().list_view().find_partial());
  // F3 goes on, wrapping to the top after the last hit.
  Key(Qt::Key_F3);
  // Only ASCII letters fold, so "Радио Мир" is passed over for "Nordlys Radio".
  EXPECT_EQ(SelectedTableRows(), QList<int>{16});
  // After row 16, the next F3 wraps round to row 4.
  Key(Qt::Key_F3);
  EXPECT_EQ(SelectedTableRows(), QList<int>{4});

  // Exact matching ignores case; the keypad's / opens the dialog again with
  // the remembered text.
  Key(Qt::Key_Slash, Qt::KeypadModifier);
  dialog = pane()->findDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->textEdit()->text(), "radio");
  EXPECT_TRUE(dialog->partialBox()->isChecked());
  dialog->textEdit()->setText("nordlicht tv");
  dialog->partialBox()->setChecked(false);
  dialog->nextButton()->click();
  // Exact matching ignores case: "nordlicht tv" finds "Nordlicht TV" at row 1.
  EXPECT_EQ(SelectedTableRows(), QList<int>{1});
  dialog->reject();
  // Rejecting the dialog still leaves the last searched text stored in the core.
  EXPECT_EQ(doc().list_view().find_text(), "nordlicht tv");
}

}  // namespace
}  // namespace velmora::ui_test
