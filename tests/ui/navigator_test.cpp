/*
 * Exercises the navigator tree of the main window against the document core, with the demo image
 * opened by each test's SetUp. Tests pick tree items through fixture helpers, then check that the
 * core's selected navigator item and the service list model follow. They compare the enabled state
 * of the six context menu commands case by case. They trigger remove, up, down and move, and read
 * back labels, selection and expansion. Answers for the move prompt are queued in `prompter_`
 * before the action fires and checked afterwards.
 */
#include <QAction>
#include <QItemSelectionModel>
#include <QTest>

#include "tests/ui/ui_fixture.h"
#include "ui/edit_commands.h"
#include "ui/navigator_model.h"
#include "ui/navigator_view.h"
#include "ui/qt_text.h"

namespace velmora::ui_test {
namespace {

// Enabled states of the navigator's six context menu commands, in the order the menu lists them;
// the defaulted operator== lets one EXPECT_EQ compare all six and print both sides.
struct MenuStates {
  bool edit, add, remove, up, down, move;
  bool operator==(const MenuStates&) const = default;
};

class NavigatorTest : public UiTest {
 protected:
  // Every navigator test starts with the demo open; an ASSERT failing here ends the test before
  // its body runs.
  void SetUp() override {
    UiTest::SetUp();
    ASSERT_TRUE(OpenDemo());
  }
  ui::NavigatorView* view() { return window().navigatorView(); }
  // Edit and add come from the window's edit commands, the other four from the view, gathered in
  // MenuStates field order.
  MenuStates States() {
    const auto& edits = window().editCommands()->actions();
    return {edits.edit_item->isEnabled(),        edits.add_item->isEnabled(),
            view()->removeAction()->isEnabled(), view()->upAction()->isEnabled(),
            view()->downAction()->isEnabled(),   view()->moveAction()->isEnabled()};
  }
  // Looked up by label on each call rather than kept, so tests that edit the tree simply call it
  // again afterwards.
  QModelIndex Satellites() { return TreeChild({}, "Satellite Information"); }
};

// A satellite lists the services of all its transponders, a transponder only its own; the root
// lists none and "All Services" lists every demo service.
TEST_F(NavigatorTest, SelectionDrivesTheList) {
  SelectTreeItem(Satellite("Astra 19.2E"));
  EXPECT_EQ(doc().navigator().selected()->label, "Astra 19.2E");
  EXPECT_EQ(ListColumn(1),
            (QStringList{"Velmora Eins HD", "Nordlicht TV", "Bergblick", "Zürich Info",
                         "Radio Alpenrose", "Kanal Süd", "Kinderstunde", "Wellenreiter FM"}));
  // Transponder labels carry their position in brackets; the list's index column counts from 1
  // within what is shown, padded with spaces.
  SelectTreeItem(TreeChild(Satellite("Hot Bird 13.0E"), "[ 3 ]  TP_12380_V_27500"));
  EXPECT_EQ(ListColumn(1), (QStringList{"Радио Мир", "Звезда Плюс"}));
  EXPECT_EQ(ListColumn(0), (QStringList{"  1", "  2"}));
  // The root of the satellites shows no services.
  SelectTreeItem(Satellites());
  EXPECT_EQ(listModel()->rowCount(), 0);
  SelectTreeItem(TreeChild({}, "All Services"));
  EXPECT_EQ(listModel()->rowCount(), kDemoServices);
}

// Table-driven check of which items open a menu and which commands it enables; Add is on only for
// the root and satellites, Up is off for a first child and Down for a last one.
TEST_F(NavigatorTest, ContextMenuStates) {
  const QModelIndex astra = Satellite("Astra 19.2E");
  struct Case {
    const char* name;
    QModelIndex index;
    bool shown;
    MenuStates states;
  };
  // "All Services" opens no menu, so its states are left value-initialised and never compared.
  const Case cases[] = {
      {"All Services", TreeChild({}, "All Services"), false, {}},
      {"Satellite Information", Satellites(), true, {false, true, false, false, false, false}},
      {"first satellite", astra, true, {true, true, true, false, true, true}},
      {"middle satellite", Satellite("Thor 0.8W"), true, {true, true, true, true, true, true}},
      {"last satellite", Satellite("Türksat 42.0E"), true, {true, true, true, true, false, true}},
      {"first transponder",
       TreeChild(astra, "[ 1 ]  TP_11494_H_22000"),
       true,
       {true, false, true, false, true, true}},
      {"last transponder",
       TreeChild(astra, "[ 4 ]  TP_12552_V_22000"),
       true,
       {true, false, true, true, false, true}},
  };
  // SCOPED_TRACE tags any failure inside the loop with the case name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(view()->prepareContextMenu(c.index), c.shown);
    // With no menu shown there are no states or selection to check.
    if (!c.shown) continue;
    EXPECT_EQ(States(), c.states);
    // The right click selected the item.
    EXPECT_EQ(view()->currentIndex(), c.index);
    const auto& edits = window().editCommands()->actions();
    // The menu holds exactly these six actions, in this order, with no separators between them.
    EXPECT_EQ(view()->contextMenuActions(),
              (QList<QAction*>{edits.edit_item, edits.add_item, view()->removeAction(),
                               view()->upAction(), view()->downAction(), view()->moveAction()}));
  }
  // Beside the items: no menu.
  EXPECT_FALSE(view()->prepareContextMenu({}));

  // An only child cannot move at all.
  SelectTreeItem(TreeChild(Satellite("Thor 0.8W"), "[ 1 ]  TP_10872_V_25000"));
  // Removing one of Thor's two transponders leaves a single child, which is then found under "[ 1
  // ]".
  view()->removeAction()->trigger();
  ASSERT_TRUE(
      view()->prepareContextMenu(TreeChild(Satellite("Thor 0.8W"), "[ 1 ]  TP_11216_V_24500")));
  // Remove and edit stay on, add stays off as for any transponder, and up, down and move all go
  // off.
  EXPECT_EQ(States(), (MenuStates{true, false, true, false, false, false}));
}

// Astra has four transponders; removing "[ 2 ]" shifts the third and fourth into places 2 and 3,
// and their labels are renumbered to match.
TEST_F(NavigatorTest, RemovingATransponderRenumbersAndNeverLeavesAStaleList) {
  const QModelIndex astra = Satellite("Astra 19.2E");
  // Expanded first so the end of the test can show the expansion survives the removal.
  view()->setExpanded(astra, true);
  SelectTreeItem(TreeChild(astra, "[ 2 ]  TP_11836_H_27500"));
  ASSERT_EQ(listModel()->rowCount(), 3);
  // Preparing the menu on the current item sets the command states, which enables remove for it.
  ASSERT_TRUE(view()->prepareContextMenu(view()->currentIndex()));
  view()->removeAction()->trigger();
  // Looked up again after the edit instead of reusing the index taken before it.
  const QModelIndex astra_now = Satellite("Astra 19.2E");
  EXPECT_EQ(TreeLabels(astra_now),
            (QStringList{"[ 1 ]  TP_11494_H_22000", "[ 2 ]  TP_12188_H_27500",
                         "[ 3 ]  TP_12552_V_22000"}));
  EXPECT_TRUE(doc().modified());
  // The neighbour is selected in the core and in the view, and the list shows it.
  const NavItem* selected = doc().navigator().selected();
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(selected->label, "[ 2 ]  TP_12188_H_27500");
  EXPECT_EQ(view()->currentIndex().data().toString(), "[ 2 ]  TP_12188_H_27500");
  // The transponder that moved into place 2 shows its own two services.
  EXPECT_EQ(ListColumn(1), (QStringList{"Kanal Süd", "Kinderstunde"}));
  // The satellite stays expanded.
  EXPECT_TRUE(view()->isExpanded(astra_now));
}

TEST_F(NavigatorTest, RemovingASatelliteShowsItsNeighbour) {
  SelectTreeItem(TreeChild(Satellite("Thor 0.8W"), "[ 1 ]  TP_10872_V_25000"));
  SelectTreeItem(Satellite("Thor 0.8W"));
  view()->removeAction()->trigger();
  EXPECT_EQ(TreeLabels(Satellites()),
            (QStringList{"Astra 19.2E", "Hot Bird 13.0E", "Türksat 42.0E"}));
  // Thor was third of four; the satellite that took its place, "Türksat 42.0E", becomes selected
  // and its services fill the list.
  EXPECT_EQ(doc().navigator().selected()->label, "Türksat 42.0E");
  EXPECT_EQ(ListColumn(1), (QStringList{"Boğaz TV", "Anadolu Müzik", "日本語チャンネル"}));
}

// Thor starts third: up makes it second, and two downs make it last, with the current index
// following it each time.
TEST_F(NavigatorTest, UpDownAndMove) {
  SelectTreeItem(Satellite("Thor 0.8W"));
  view()->upAction()->trigger();
  EXPECT_EQ(TreeLabels(Satellites()),
            (QStringList{"Astra 19.2E", "Thor 0.8W", "Hot Bird 13.0E", "Türksat 42.0E"}));
  EXPECT_EQ(view()->currentIndex().data().toString(), "Thor 0.8W");
  view()->downAction()->trigger();
  view()->downAction()->trigger();
  EXPECT_EQ(TreeLabels(Satellites()),
            (QStringList{"Astra 19.2E", "Hot Bird 13.0E", "Türksat 42.0E", "Thor 0.8W"}));
  EXPECT_EQ(view()->currentIndex().data().toString(), "Thor 0.8W");
  EXPECT_TRUE(doc().modified());

  // The prompt answers 1 for the first move, putting Thor first, and 9 for the second, a place
  // that does not exist among four satellites.
  prompter_.indexes = {1, 9};
  view()->moveAction()->trigger();
  EXPECT_EQ(prompter_.index_titles, std::vector<std::string>{"Move"});
  // The prompt opens with an initial value of 0.
  EXPECT_EQ(prompter_.index_initials, std::vector<long long>{0});
  EXPECT_EQ(TreeLabels(Satellites()),
            (QStringList{"Thor 0.8W", "Astra 19.2E", "Hot Bird 13.0E", "Türksat 42.0E"}));
  view()->moveAction()->trigger();
  EXPECT_EQ(prompter_.messages, std::vector<std::string>{"Target doesn't exist!"});
  EXPECT_EQ(TreeLabels(Satellites()).first(), "Thor 0.8W");
  // The list still shows the moved satellite.
  EXPECT_EQ(ListColumn(1).first(), "Fjordkanalen");
}

// Moving transponder "[ 3 ]" to place 1 renumbers all three labels, and the list keeps showing the
// moved transponder's two services.
TEST_F(NavigatorTest, MovingTranspondersRenumbersTheirLabels) {
  const QModelIndex hotbird = Satellite("Hot Bird 13.0E");
  SelectTreeItem(TreeChild(hotbird, "[ 3 ]  TP_12380_V_27500"));
  prompter_.indexes = {1};
  view()->moveAction()->trigger();
  EXPECT_EQ(TreeLabels(Satellite("Hot Bird 13.0E")),
            (QStringList{"[ 1 ]  TP_12380_V_27500", "[ 2 ]  TP_10992_V_27500",
                         "[ 3 ]  TP_11766_H_27500"}));
  EXPECT_EQ(ListColumn(1), (QStringList{"Радио Мир", "Звезда Плюс"}));
}

// Arrow keys change the current tree item, and the core's selection follows them just as it
// follows clicks; Astra again lists 8 services.
TEST_F(NavigatorTest, KeyboardSelectionFollowsInTheCore) {
  view()->setFocus();
  SelectTreeItem(TreeChild({}, "All Services"));
  QTest::keyClick(view(), Qt::Key_Down);
  EXPECT_EQ(doc().navigator().selected()->label, "Satellite Information");
  QTest::keyClick(view(), Qt::Key_Down);
  EXPECT_EQ(doc().navigator().selected()->label, "Astra 19.2E");
  EXPECT_EQ(listModel()->rowCount(), 8);
}

// Closing empties the tree model and leaves no current index; opening again refills four
// satellites, expands the root and selects "All Services".
TEST_F(NavigatorTest, CloseEmptiesTheTreeAndANewOpenFillsIt) {
  window().actions().close->trigger();
  EXPECT_EQ(treeModel()->rowCount(), 0);
  EXPECT_FALSE(view()->currentIndex().isValid());
  ASSERT_TRUE(OpenDemo(/*user_database=*/false));
  EXPECT_EQ(TreeLabels(Satellites()).size(), 4);
  EXPECT_TRUE(view()->isExpanded(Satellites()));
  EXPECT_EQ(view()->currentIndex().data().toString(), "All Services");
}

}  // namespace
}  // namespace velmora::ui_test
