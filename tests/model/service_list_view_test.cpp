/*
 * Exercises ServiceListView, the table that shows the services of the navigator item currently in
 * view. SetUp registers the view as an observer of a Navigator, which fills a NavTree from a
 * Database opened from a ChannelPlan. Selecting, removing or clearing items then makes the view
 * rebuild or reuse that item's stored slot list and render one row per service through columns
 * taken from the node layout. The tests cover column setup, cell mapping, the type filter, move,
 * switch and delete commands that rewrite order numbers, the states of menu entries and keys, text
 * search, and following the navigator when items go away.
 */
#include "model/service_list_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/navigator.h"
#include "tests/support/channel_db_builder.h"
#include "tests/support/scripted_prompter.h"
#include "tests/support/template_builder.h"

namespace velmora {
namespace {

using testing::ChannelPlan;
using testing::Number;
using testing::ScriptedPrompter;
using testing::ServicePlan;
using testing::String;

// One satellite (7) with transponders 1 and 2, and services given by name and
// type on transponder 1 unless placed elsewhere.
ChannelPlan Channels(std::vector<ServicePlan> services) {
  // Every plan has one satellite with id 7 and two transponders with ids 1 and 2.
  ChannelPlan plan;
  plan.satellites = {{u"Astra", 7}};
  plan.transponders = {{7, 1, 11778, 1, 27500}, {7, 2, 12000, 0, 22000}};
  for (auto& s : services) {
    // A zero id means "not given", so services default to satellite 7 and transponder 1. A service
    // placed elsewhere must give non-zero ids.
    if (s.sat_id == 0) s.sat_id = 7;
    if (s.tp_id == 0) s.tp_id = 1;
  }
  plan.services = std::move(services);
  return plan;
}

ServicePlan Tv(std::u16string name) {
  // The fourth value is the service type: 1 shows as TV and 0 as Radio in the type column.
  return ServicePlan{std::move(name), 0, 0, 1};
}
ServicePlan Radio(std::u16string name) {
  return ServicePlan{std::move(name), 0, 0, 0};
}

class ServiceListViewTest : public ::testing::Test {
 protected:
  // The view must observe the navigator before Open fills the tree, so that it hears every later
  // Select, Remove and Clear.
  void SetUp() override { nav_.AddObserver(&view_); }

  // Opens the channels, fills the navigator and sets up the columns.
  void Open(const ChannelPlan& plan) {
    // Order matters: the database is opened first, then the tree is filled from it, then the
    // columns are built from the layout. A test that changes the layout therefore calls SetLayout
    // before Open.
    ASSERT_TRUE(testing::OpenChannels(db_, plan));
    nav_.Fill();
    view_.SetUpColumns();
  }
  // Returns the root that lists every service in the image.
  NavItem* All() const { return tree_.FindRoot(NAV_ALL_SERVICES); }
  NavItem* Sat() const { return tree_.FindRoot(NAV_SATELLITES)->Child(0); }
  // index is the transponder's place under the satellite, not its tp_id.
  NavItem* Tp(int index) const { return Sat()->Child(index); }

  // Column 0 and column 1 of every row, "  1 BBC".
  std::vector<std::string> Rows() const {
    std::vector<std::string> out;
    for (int row = 0; row < view_.row_count(); ++row) {
      out.push_back(view_.CellText(row, 0) + " " + view_.CellText(row, 1));
    }
    return out;
  }
  std::vector<int> Positions() const {
    std::vector<int> out;
    for (int row = 0; row < view_.row_count(); ++row) {
      // -99 marks a row that has no RowData, which happens when a fill stops early.
      out.push_back(view_.RowData(row) ? view_.RowData(row)->position : -99);
    }
    return out;
  }
  // -99 stands for a slot whose order number cannot be read.
  int Order(int slot) const { return db_.ReadOrderNumber(NODE_PROG, slot).value_or(-99); }

  // Members are constructed in declaration order, and db_, nav_ and view_ keep references to the
  // members declared before them, so this order must be kept.
  NodeTemplate layouts_ = testing::DemoTemplate();
  ScriptedPrompter prompter_;
  Database db_{layouts_, prompter_};
  NavTree tree_;
  Navigator nav_{tree_, db_};
  ServiceListView view_{db_};
};

// ---------------------------------------------------------------- columns

TEST_F(ServiceListViewTest, ColumnsOfASmallLayoutSkipMaskedFields) {
  // sat_id and tp_id have no position and get no column. The extra argument on Video Pid keeps it
  // out of the columns even though its position is 3.
  testing::SetLayout(layouts_, NODE_PROG,
                     {Number("sat_id", 16), Number("tp_id", 16), String("Service Name", 17, 1),
                      Number("Service Type", 1, 2), Number("Video Pid", 15, 3, 1)});
  Open(Channels({Tv(u"BBC One"), Radio(u"Radio 4")}));
  // The Index column always comes first with width 44. The other columns follow by field position,
  // each with its ListColumnWidth.
  EXPECT_EQ(view_.columns(),
            (std::vector<ListColumn>{{"Index", 44}, {"Service Name", 114}, {"Service Type", 85}}));
  nav_.Select(All());
  ASSERT_EQ(view_.row_count(), 2);
  // The index cell is the 1-based row number, right-aligned to three characters.
  EXPECT_EQ(view_.Cells(0), (std::vector<std::string>{"  1", "BBC One", "TV"}));
  EXPECT_EQ(view_.Cells(1), (std::vector<std::string>{"  2", "Radio 4", "Radio"}));
}

TEST_F(ServiceListViewTest, DemoColumnsInPositionOrderWithWidthsByName) {
  // An empty plan is enough, because the columns depend only on the layout.
  Open(Channels({}));
  EXPECT_EQ(view_.columns(), (std::vector<ListColumn>{
                                 {"Index", 44},
                                 {"Service Name", 114},
                                 {"Service Type", 85},
                                 {"Video Pid", 70},
                                 {"Audio Pid1", 73},
                                 {"Audio Pid2", 73},
                                 {"Audio Pid3", 73},
                                 {"PCR Pid", 58},
                                 {"Service ID", 76},
                                 {"Favorite Group", 110},
                                 {"Scramble", 60},
                                 {"Factory", 60},
                                 {"PMT Pid", 70},  // pos 15; 12 to 14 are masked
                             }));
}

// ListCellText maps position 2 to TV or Radio, 9 to the favourite group whose single bit is set,
// 10 and 11 to Yes or No, and passes any other position through. A stored text that matches no
// mapping exactly, such as "01", a two-bit 3 or a type of 2, shows as empty.
TEST(ListCellTextTest, MapsTypeFavouriteAndFlagsByPosition) {
  struct Case {
    int pos;
    const char* stored;
    const char* shown;
  };
  const Case cases[] = {
      {2, "1", "TV"},
      {2, "0", "Radio"},
      {2, "2", ""},
      {9, "0", "None"},
      {9, "1", "Favorite Group 1"},
      {9, "2", "Favorite Group 2"},
      {9, "4", "Favorite Group 3"},
      {9, "8", "Favorite Group 4"},
      {9, "16", "Favorite Group 5"},
      {9, "32", "Favorite Group 6"},
      {9, "64", "Favorite Group 7"},
      {9, "128", "Favorite Group 8"},
      {9, "3", ""},  // two groups
      {9, "01", ""},
      {10, "0", "No"},
      {10, "1", "Yes"},
      {11, "1", "Yes"},
      {11, "0", "No"},
      {11, "2", ""},
      {1, "Euro NEWS", "Euro NEWS"},
      {3, "1", "1"},
      {12, "1", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.pos) + " " + c.stored);
    EXPECT_EQ(ListCellText(c.pos, c.stored), c.shown);
  }
}

TEST(ListColumnWidthTest, WidthsByDisplayName) {
  // Widths are looked up by the exact, case-sensitive display name. Any other name, including an
  // empty one, gets 70.
  const std::pair<const char*, int> cases[] = {
      {"Service Name", 114},
      {"Service Type", 85},
      {"Audio Pid1", 73},
      {"Audio Pid2", 73},
      {"Audio Pid3", 73},
      {"PCR Pid", 58},
      {"Favorite Group", 110},
      {"Scramble", 60},
      {"Factory", 60},
      {"Service ID", 76},
      {"Video Pid", 70},
      {"service name", 70},
      {"", 70},
  };
  for (const auto& [name, width] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ListColumnWidth(name), width);
  }
}

// ------------------------------------------------------------------- rows

TEST_F(ServiceListViewTest, RowCellsShowMappedValues) {
  // These values exercise the Service ID, favourite and flag columns; b's favourite of 3 sets two
  // bits.
  ServicePlan a = Tv(u"Euro NEWS");
  a.favorite = 2;
  a.scramble = 1;
  a.service_id = 1234;
  ServicePlan b = Radio(u"Two Groups");
  b.favorite = 3;
  b.factory = 1;
  Open(Channels({a, b}));
  nav_.Select(All());
  // Cells follow the demo column order; b's two-group favourite shows an empty cell.
  EXPECT_EQ(view_.Cells(0),
            (std::vector<std::string>{"  1", "Euro NEWS", "TV", "0", "0", "0", "0", "0", "1234",
                                      "Favorite Group 2", "Yes", "No", "0"}));
  EXPECT_EQ(view_.Cells(1), (std::vector<std::string>{"  2", "Two Groups", "Radio", "0", "0", "0",
                                                      "0", "0", "0", "", "No", "Yes", "0"}));
  // A row past the end gives no cells, and a column past the end gives empty text.
  EXPECT_EQ(view_.Cells(5), std::vector<std::string>{});
  EXPECT_EQ(view_.CellText(0, 99), "");
}

TEST_F(ServiceListViewTest, TypeFilterShowsMatchingServicesNumberedWithoutGaps) {
  Open(Channels({Tv(u"T1"), Radio(u"R1"), Tv(u"T2"), Radio(u"R2"), Radio(u"R3")}));
  struct Case {
    int filter;
    std::vector<std::string> rows;
    std::vector<int> positions;
  };
  // Rows are renumbered 1..n without gaps, while positions still index the full list of the All
  // item.
  const Case cases[] = {
      {kFilterRadio, {"  1 R1", "  2 R2", "  3 R3"}, {1, 3, 4}},
      {kFilterTv, {"  1 T1", "  2 T2"}, {0, 2}},
      {kFilterAll, {"  1 T1", "  2 R1", "  3 T2", "  4 R2", "  5 R3"}, {0, 1, 2, 3, 4}},
  };
  nav_.Select(All());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    // Each SetTypeFilter rebuilds the rows of the current item from its stored list.
    view_.SetTypeFilter(c.filter);
    EXPECT_EQ(Rows(), c.rows);
    EXPECT_EQ(Positions(), c.positions);
    for (int row = 0; row < view_.row_count(); ++row) {
      // Filtered rows still point into the All item's list, so commands act on the full list and
      // not on a filtered copy.
      EXPECT_EQ(view_.RowData(row)->owner, &All()->services);
    }
  }
  EXPECT_TRUE(prompter_.messages.empty());
}

TEST_F(ServiceListViewTest, WithoutReadableTypeOnlyTheAllFilterShowsServices) {
  // No Service Type field exists, so no service can be shown as TV or Radio.
  testing::SetLayout(layouts_, NODE_PROG,
                     {Number("sat_id", 16), Number("tp_id", 16), String("Service Name", 17, 1)});
  Open(Channels({Tv(u"A"), Radio(u"B")}));
  nav_.Select(All());
  EXPECT_EQ(view_.row_count(), 2);
  view_.SetTypeFilter(kFilterTv);
  // The TV and Radio filters match nothing here; only the all filter lists services.
  EXPECT_EQ(view_.row_count(), 0);
  view_.SetTypeFilter(kFilterRadio);
  EXPECT_EQ(view_.row_count(), 0);
}

TEST_F(ServiceListViewTest, ServicesWithoutAFirstColumnAreNotShown) {
  // Service Name sits at position 2 and no field takes position 1.
  testing::SetLayout(layouts_, NODE_PROG,
                     {Number("sat_id", 16), Number("tp_id", 16), String("Service Name", 17, 2),
                      Number("Service Type", 8, 3)});
  Open(Channels({Tv(u"A"), Radio(u"B")}));
  nav_.Select(All());
  // Without a column at position 1 no service is listed, yet the Index column and both positioned
  // fields still make three columns.
  EXPECT_EQ(view_.row_count(), 0);
  EXPECT_EQ(view_.columns().size(), 3u);
}

TEST_F(ServiceListViewTest, AnUnreadableValueLeavesItsCellEmpty) {
  // This is the layout used to write the services; the layout used to read them is changed below.
  const std::vector<testing::FieldPlan> stored = {
      Number("sat_id", 16),          Number("tp_id", 16),         String("Service Name", 17, 1),
      Number("Service Type", 16, 2), Number("Service ID", 16, 4), Number("pad", 16)};
  testing::SetLayout(layouts_, NODE_PROG, stored);
  ServicePlan a = Tv(u"A");
  a.service_id = 1234;
  Open(Channels({a}));
  // A template whose "Provider" lies beyond the end of the image.
  auto reread = stored;
  // A much larger pad pushes the new Provider field past the end of the image.
  reread.back() = testing::Array("pad", 32, 20000);
  reread.push_back(String("Provider", 4, 3));
  testing::SetLayout(layouts_, NODE_PROG, reread);
  // Columns must be rebuilt after a layout change, otherwise Provider would not be read.
  view_.SetUpColumns();
  view_.ShowList(All());
  ASSERT_EQ(view_.row_count(), 1);
  EXPECT_EQ(view_.Cells(0), (std::vector<std::string>{"  1", "A", "TV", "", "1234"}));
  // The failed read shows one message and leaves only its own cell empty; the Service ID after it
  // is still read.
  EXPECT_EQ(prompter_.messages, (std::vector<std::string>{"Out of Range"}));
}

TEST_F(ServiceListViewTest, PositionZeroStopsTheFill) {
  Open(Channels({Tv(u"A"), Tv(u"B"), Tv(u"C")}));
  const FieldList& demo = *layouts_.Layout(NODE_PROG, FieldTable::kColumns);
  // A copy, so that the shared layout keeps its real position.
  FieldLayout broken = *demo.at(2);  // "Video Pid"
  broken.pos = 0;
  // The position-0 field gets no column, but the fill still meets it.
  view_.SetUpColumns(FieldList({*demo.at(0), *demo.at(1), broken, *demo.at(3)}));
  EXPECT_EQ(view_.columns(),
            (std::vector<ListColumn>{
                {"Index", 44}, {"Service Name", 114}, {"Service Type", 85}, {"Audio Pid1", 73}}));
  nav_.Select(All());
  // The fill stops at the first row that meets the position-0 field, after its first three cells,
  // and shows a message.
  EXPECT_EQ(prompter_.messages, (std::vector<std::string>{"pos 0 error!"}));
  ASSERT_EQ(view_.row_count(), 1);
  EXPECT_EQ(view_.Cells(0), (std::vector<std::string>{"  1", "A", "TV"}));
  // The partial row has no RowData, and the rows after it are never added.
  EXPECT_FALSE(view_.RowData(0).has_value());
}

TEST_F(ServiceListViewTest, ShowingAnItemRebuildsAndStoresItsList) {
  // Services B and D are placed on transponder 2.
  Open(Channels({Tv(u"A"), {u"B", 7, 2}, Tv(u"C"), {u"D", 7, 2}}));
  NavItem* tp2 = Tp(1);
  // Discarding both lists forces the next Select to rebuild them from the image.
  Sat()->services.Discard();
  tp2->services.Discard();
  nav_.Select(tp2);
  EXPECT_EQ(view_.current_item(), tp2);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"  1 B", "  2 D"}));
  ASSERT_TRUE(Sat()->services.services);  // the satellite's list came first
  EXPECT_EQ(Sat()->services.services->slots(), (std::vector<int32_t>{0, 1, 2, 3}));
  ASSERT_TRUE(tp2->services.services);
  // The transponder's list is taken from the satellite's list: slots 1 and 3.
  EXPECT_EQ(tp2->services.services->slots(), (std::vector<int32_t>{1, 3}));

  nav_.Select(Sat());
  EXPECT_EQ(Rows(), (std::vector<std::string>{"  1 A", "  2 B", "  3 C", "  4 D"}));
  // A root that lists no services shows no rows.
  nav_.Select(tree_.FindRoot(NAV_SATELLITES));
  EXPECT_EQ(view_.row_count(), 0);
  // ShowList(nullptr) also clears the current item.
  view_.ShowList(nullptr);
  EXPECT_EQ(view_.current_item(), nullptr);
  EXPECT_TRUE(prompter_.messages.empty());
}

TEST_F(ServiceListViewTest, TypeFilterWithoutCurrentItemSaysError) {
  Open(Channels({Tv(u"A")}));
  view_.SetTypeFilter(kFilterAll);  // no change: nothing
  EXPECT_TRUE(prompter_.messages.empty());
  // With no current item, a change of filter shows "error!" but still stores the new filter.
  view_.SetTypeFilter(kFilterTv);
  EXPECT_EQ(prompter_.messages, (std::vector<std::string>{"error!"}));
  EXPECT_EQ(view_.type_filter(), kFilterTv);
  nav_.Select(All());
  view_.SetTypeFilter(kFilterRadio);
  // A filter that matches nothing on a real item gives zero rows and no message.
  EXPECT_EQ(view_.row_count(), 0);
  EXPECT_EQ(prompter_.messages.size(), 1u);
}

// --------------------------------------------------------- list commands

TEST_F(ServiceListViewTest, UpAndDownThroughFilteredRowsRedrawKeepingNumbers) {
  // Within the radio filter, rows 0, 1 and 2 sit at list positions 0, 2 and 3, with the TV service
  // T1 between the first two.
  Open(Channels({Radio(u"R1"), Tv(u"T1"), Radio(u"R2"), Radio(u"R3")}));
  nav_.Select(All());
  view_.SetTypeFilter(kFilterRadio);
  ASSERT_EQ(Positions(), (std::vector<int>{0, 2, 3}));

  // Selects R2, which sits at list position 2.
  view_.SelectRow(1);
  const ListChange up = view_.MoveSelectedUp();
  EXPECT_TRUE(up.changed);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"  1 R2", "  2 R1", "  3 R3"}));
  EXPECT_EQ(Positions(), (std::vector<int>{0, 2, 3}));
  EXPECT_EQ(view_.SelectedRows(), (std::vector<int>{0}));
  // The move swaps R2 with R1, the previous row in the filter, skipping T1. The slots swap in the
  // full list and T1 stays where it was.
  EXPECT_EQ(All()->services.services->slots(), (std::vector<int32_t>{2, 1, 0, 3}));
  EXPECT_EQ(Order(2), 0);
  // The order numbers swap along with the slots, and the database is marked as changed.
  EXPECT_EQ(Order(0), 2);
  EXPECT_TRUE(db_.modified());

  view_.SelectRow(1);
  EXPECT_TRUE(view_.MoveSelectedDown().changed);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"  1 R2", "  2 R3", "  3 R1"}));
  // The selection follows the moved service to its new row.
  EXPECT_EQ(view_.SelectedRows(), (std::vector<int>{2}));

  EXPECT_FALSE(view_.MoveSelectedDown().changed);  // last row
  view_.SelectRow(0);
  EXPECT_FALSE(view_.MoveSelectedUp().changed);  // first row
  EXPECT_EQ(Rows(), (std::vector<std::string>{"  1 R2", "  2 R3", "  3 R1"}));
}

TEST_F(ServiceListViewTest, MoveAndSwitchAskForARowAndRedraw) {
  Open(Channels({Tv(u"A"), Tv(u"B"), Tv(u"C"), Tv(u"D"), Tv(u"E")}));
  nav_.Select(Sat());
  view_.SelectRow(4);
  // The scripted prompter answers the index dialog with the 1-based row number 2.
  prompter_.indexes.push_back(2);
  EXPECT_TRUE(view_.MoveSelectedToIndex().changed);
  EXPECT_EQ(prompter_.index_titles.back(), "Move Service Information");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"  1 A", "  2 E", "  3 B", "  4 C", "  5 D"}));
  // E is moved to row 2, B, C and D shift down one row, and the selection follows E.
  EXPECT_EQ(view_.SelectedRows(), (std::vector<int>{1}));

  prompter_.indexes.push_back(5);
  // Switch exchanges E at row 2 with D at row 5, and no other row moves.
  EXPECT_TRUE(view_.SwitchSelectedWithIndex().changed);
  EXPECT_EQ(prompter_.index_titles.back(), "Switch Service Information");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"  1 A", "  2 D", "  3 B", "  4 C", "  5 E"}));
  EXPECT_EQ(view_.SelectedRows(), (std::vector<int>{4}));

  prompter_.indexes.push_back(5);
  // Answering with the selected row's own number changes nothing and shows a message.
  EXPECT_FALSE(view_.SwitchSelectedWithIndex().changed);
  EXPECT_EQ(prompter_.messages, (std::vector<std::string>{"Same to index selected"}));

  // The all-services list built from the image follows the new order.
  nav_.Select(All());
  // The All item, rebuilt from the image order numbers, shows the same order as the satellite
  // list.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"  1 A", "  2 D", "  3 B", "  4 C", "  5 E"}));
}

TEST_F(ServiceListViewTest, DeleteRemovesTheSelectedServicesAndReshows) {
  Open(Channels({Tv(u"A"), Tv(u"B"), Tv(u"C"), Tv(u"D")}));
  nav_.Select(Tp(0));
  // SelectRow replaces the selection, while SetRowSelected adds row 2; together they select A and
  // C.
  view_.SelectRow(0);
  view_.SetRowSelected(2, true);
  const DeleteResult result = view_.DeleteSelected();
  EXPECT_EQ(result.deleted, 2);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"  1 B", "  2 D"}));
  EXPECT_EQ(db_.image().LiveCount(NODE_PROG), 2);
  // The order numbers of the remaining services are renumbered from 0 without gaps.
  EXPECT_EQ(Order(1), 0);
  EXPECT_EQ(Order(3), 1);
  EXPECT_TRUE(db_.modified());
  EXPECT_TRUE(prompter_.messages.empty());
  // Other items rebuild from the image when shown.
  nav_.Select(Sat());
  // The satellite and All lists are rebuilt from the image when they are shown next.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"  1 B", "  2 D"}));
  nav_.Select(All());
  EXPECT_EQ(Rows(), (std::vector<std::string>{"  1 B", "  2 D"}));

  // Delete with nothing selected (the Delete key) deletes nothing and says
  // the first check failed.
  view_.ClearSelection();
  // The Delete key maps to kDelete even when no row is selected.
  EXPECT_EQ(view_.KeyAction(ListKey::kDelete), ListKeyAction::kDelete);
  EXPECT_EQ(view_.DeleteSelected().deleted, 0);
  // The message names the count that failed the first check, 0.
  EXPECT_EQ(prompter_.messages, std::vector<std::string>{"del failed 0"});
  EXPECT_EQ(view_.row_count(), 2);
  EXPECT_EQ(db_.image().LiveCount(NODE_PROG), 2);
}

// A transponder item the navigator's Add could not give a node (its dialog
// found no room) carries its number under the satellite as its id. Here that
// number, 3, is the id of the satellite's second transponder: the new item
// must neither list that one's services, nor take new ones, nor release them
// when it is removed.
TEST_F(ServiceListViewTest, TransponderWithoutANodeOwnsNoServices) {
  // The transponder ids 5 and 3 are chosen so that the number the new item gets under the
  // satellite, 3, clashes with a real tp_id.
  ChannelPlan plan;
  plan.satellites = {{u"Astra", 7}};
  plan.transponders = {{7, 5, 11778, 1, 27500}, {7, 3, 12000, 0, 22000}};
  plan.services = {{.name = u"X", .sat_id = 7, .tp_id = 3},
                   {.name = u"Y", .sat_id = 7, .tp_id = 3},
                   {.name = u"Z", .sat_id = 7, .tp_id = 5}};
  Open(plan);
  nav_.Select(Sat());
  // PrepareAdd on the satellite prepares a new transponder item.
  auto prepared = nav_.PrepareAdd();
  ASSERT_NE(prepared, nullptr);
  ASSERT_EQ(prepared->tp_id, 3);
  // record -1 means the prepared item has no node.
  ASSERT_EQ(prepared->record, -1);
  prepared->label = "[ 3 ]  TP_0_H_0";
  NavItem* added = nav_.CommitAdd(std::move(prepared));
  ASSERT_NE(added, nullptr);

  nav_.Select(added);
  EXPECT_EQ(view_.row_count(), 0);
  // The item gets an empty list rather than the services of the real transponder 3.
  ASSERT_TRUE(added->services.services.has_value());
  EXPECT_TRUE(added->services.services->empty());
  // Without a node there is nothing to add services to, so add and insert stay off in every form.
  EXPECT_FALSE(view_.CanAddService());
  EXPECT_FALSE(view_.CanInsertService());
  EXPECT_FALSE(view_.ContextMenu(-1).add);
  EXPECT_FALSE(view_.ContextMenu(-1).insert);

  // The real transponder 3 keeps its services and takes new ones.
  nav_.Select(Tp(1));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"  1 X", "  2 Y"}));
  EXPECT_TRUE(view_.CanAddService());

  // Removing the node-less item releases nothing.
  nav_.Select(added);
  // Removing the node-less item must not release the services of the transponder whose id it
  // shares.
  ASSERT_TRUE(nav_.Remove());
  // All three services remain live.
  EXPECT_EQ(db_.image().LiveCount(NODE_PROG), 3);
  nav_.Select(Tp(1));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"  1 X", "  2 Y"}));
}

TEST_F(ServiceListViewTest, RedrawReusesRowsAndAppendsMissingOnes) {
  Open(Channels({Tv(u"A"), Tv(u"B"), Tv(u"C")}));
  nav_.Select(All());
  view_.RedrawRows(1, 2, 0, All());  // B and C over rows 0 and 1, numbers kept
  // Row 2 is not overwritten and keeps C.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"  1 B", "  2 C", "  3 C"}));
  // Positions follow the slots that were drawn, so row 1 and row 2 both point at position 2.
  EXPECT_EQ(Positions(), (std::vector<int>{1, 2, 2}));
  view_.RedrawRows(0, 1, 3, All());  // beyond the rows: appended, numbered
  EXPECT_EQ(Rows(), (std::vector<std::string>{"  1 B", "  2 C", "  3 C", "  4 A", "  5 B"}));
  // A negative from, from greater than to, to beyond the three slots, or a negative first row are
  // each ignored, and the rows stay as they were.
  for (auto [from, to, first] : {std::tuple{-1, 1, 0}, {1, 0, 0}, {0, 3, 0}, {0, 1, -1}}) {
    view_.RedrawRows(from, to, first, All());
    EXPECT_EQ(view_.row_count(), 5);
    EXPECT_EQ(view_.CellText(0, 1), "B");
  }
  view_.RedrawRows(0, 0, 0, Sat());  // not the current item
  EXPECT_EQ(view_.CellText(0, 1), "B");
}

TEST_F(ServiceListViewTest, InsertAndAddOnlyForATransponder) {
  Open(Channels({Tv(u"A")}));
  // With no current item, insert is off.
  EXPECT_FALSE(view_.CanInsertService());
  for (NavItem* item : {All(), Sat(), Tp(0)}) {
    nav_.Select(item);
    // Only a transponder offers insert and add.
    const bool tp = item->kind == NAV_TP;
    EXPECT_EQ(view_.CanInsertService(), tp);
    EXPECT_EQ(view_.CanAddService(), tp);
  }
}

// ------------------------------------------------------------- menu, keys

TEST_F(ServiceListViewTest, ContextMenuStates) {
  Open(Channels({Tv(u"A"), Tv(u"B"), Tv(u"C"), {u"Solo", 7, 2}}));
  // Builds the expected menu state. Some entries always share a state: edit with remove, move with
  // switch, and insert with add.
  auto state = [](bool edit, bool up, bool down, bool move, bool insert) {
    ListMenuState s;
    s.shown = true;
    s.edit = s.remove = edit;
    s.up = up;
    s.down = down;
    s.move = s.switch_ = move;
    s.insert = s.add = insert;
    return s;
  };
  struct Case {
    const char* name;
    NavItem* item;
    int row;
    ListMenuState menu;
  };
  // Up is off on the first row and down on the last. Move and switch need more than one row.
  // Insert and add appear only for a transponder. A click off the rows clears every row command,
  // and a root without services gives the default state, which is not shown.
  const Case cases[] = {
      {"first row", All(), 0, state(true, false, true, true, false)},
      {"middle row", All(), 1, state(true, true, true, true, false)},
      {"last row", All(), 3, state(true, true, false, true, false)},
      {"empty space", All(), -1, state(false, false, false, false, false)},
      {"below the rows", All(), 4, state(false, false, false, false, false)},
      {"satellite", Sat(), 2, state(true, true, true, true, false)},
      {"transponder row", Tp(0), 0, state(true, false, true, true, true)},
      {"transponder empty space", Tp(0), -1, state(false, false, false, false, true)},
      {"only row", Tp(1), 0, state(true, false, false, false, true)},
      {"satellite root", tree_.FindRoot(NAV_SATELLITES), -1, ListMenuState{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    nav_.Select(c.item);
    EXPECT_EQ(view_.ContextMenu(c.row), c.menu);
    // A right click on a row that is not yet selected selects only that row.
    if (c.row >= 0 && c.row < view_.row_count()) {
      EXPECT_EQ(view_.SelectedRows(), (std::vector<int>{c.row}));
    }
  }
  // Without a current item the menu has its default, unshown state.
  nav_.Select(nullptr);
  EXPECT_EQ(view_.ContextMenu(0), ListMenuState{});
  // Right-clicking on one of several selected rows keeps the selection.
  nav_.Select(All());
  view_.SelectRow(1);
  // A second selected row is added, so the click lands on a row that is already selected.
  view_.SetRowSelected(3, true);
  EXPECT_TRUE(view_.ContextMenu(3).edit);
  EXPECT_EQ(view_.SelectedRows(), (std::vector<int>{1, 3}));
}

TEST_F(ServiceListViewTest, CommandStatesFollowTheSelectionWithoutChangingIt) {
  Open(Channels({Tv(u"A"), Tv(u"B"), Tv(u"C"), {u"Solo", 7, 2}}));
  EXPECT_EQ(view_.CommandStates(), ListMenuState{});  // no current item
  struct Case {
    const char* name;
    NavItem* item;
    std::vector<int> selected;
  };
  const Case cases[] = {
      {"nothing selected", All(), {}},
      {"first row", All(), {0}},
      {"last row", All(), {3}},
      {"two rows", All(), {1, 3}},
      {"transponder, nothing selected", Tp(0), {}},
      {"transponder row", Tp(0), {1}},
      {"satellite root", tree_.FindRoot(NAV_SATELLITES), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    nav_.Select(c.item);
    view_.ClearSelection();
    for (int row : c.selected) view_.SetRowSelected(row, true);
    // CommandStates only reads the selection and leaves it as it is.
    const ListMenuState states = view_.CommandStates();
    EXPECT_EQ(view_.SelectedRows(), c.selected);
    // As a right click on the first selected row, or beside the rows.
    EXPECT_EQ(states, view_.ContextMenu(c.selected.empty() ? -1 : c.selected.front()));
    EXPECT_EQ(states.edit, !c.selected.empty());
    // Edit needs a selection, while add depends only on the item being a transponder.
    EXPECT_EQ(states.add, c.item->kind == NAV_TP);
  }
}

TEST_F(ServiceListViewTest, KeysMapToCommandsWhileActive) {
  Open(Channels({Tv(u"A"), Tv(u"B"), Tv(u"C")}));
  EXPECT_EQ(view_.KeyAction(ListKey::kEnter), ListKeyAction::kNone);  // no current item
  nav_.Select(tree_.FindRoot(NAV_SATELLITES));
  EXPECT_EQ(view_.KeyAction(ListKey::kEnter), ListKeyAction::kNone);
  nav_.Select(Tp(1));  // no rows
  EXPECT_EQ(view_.KeyAction(ListKey::kDelete), ListKeyAction::kNone);

  struct Case {
    NavItem* item;
    int selected;
    ListKey key;
    ListKeyAction action;
  };
  // Up on the first row and Down on the last row give kNone, because there is nowhere to reselect.
  // Insert maps to an action only on a transponder.
  const Case cases[] = {
      {All(), 1, ListKey::kEnter, ListKeyAction::kEdit},
      {All(), 1, ListKey::kDelete, ListKeyAction::kDelete},
      {All(), 1, ListKey::kPadPlus, ListKeyAction::kDown},
      {All(), 1, ListKey::kPadMinus, ListKeyAction::kUp},
      {All(), 1, ListKey::kPadDivide, ListKeyAction::kFind},
      {All(), 1, ListKey::kF3, ListKeyAction::kFindNext},
      {All(), 1, ListKey::kUp, ListKeyAction::kReselect},
      {All(), 0, ListKey::kUp, ListKeyAction::kNone},
      {All(), 1, ListKey::kDown, ListKeyAction::kReselect},
      {All(), 2, ListKey::kDown, ListKeyAction::kNone},
      {All(), 1, ListKey::kInsert, ListKeyAction::kNone},
      {Sat(), 1, ListKey::kInsert, ListKeyAction::kNone},
      {Tp(0), 1, ListKey::kInsert, ListKeyAction::kInsert},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.key));
    nav_.Select(c.item);
    // SelectRow replaces the selection, so each case sees exactly one selected row.
    view_.SelectRow(c.selected);
    EXPECT_EQ(view_.KeyAction(c.key), c.action);
  }
}

// ------------------------------------------------------------------ find

TEST_F(ServiceListViewTest, FindMatchesColumnOneByPartOrWholeIgnoringCase) {
  Open(Channels({Tv(u"BBC One"), Tv(u"Euro NEWS"), Tv(u"Arte")}));
  nav_.Select(All());
  struct Case {
    const char* text;
    bool partial;
    int row;
  };
  // A partial search looks for a substring of column 1, ignoring case. A whole search needs the
  // entire text, ignoring case. Blanks are compared as they are, so doubled blanks find nothing.
  const Case cases[] = {
      {"news", true, 1}, {"NEWS", true, 1},  {"euro news", false, 1}, {"news", false, -1},
      {"bbc", true, 0},  {"Arte", false, 2}, {"CNN", true, -1},       {"euro  news", false, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The selection is cleared so that each case starts with nothing selected.
    view_.ClearSelection();
    // FindNext returns the row it found and selects it, or returns -1.
    EXPECT_EQ(view_.FindNext(c.text, c.partial), c.row);
    EXPECT_EQ(view_.SelectedRow(), c.row);
  }
  EXPECT_TRUE(prompter_.messages.empty());
}

TEST_F(ServiceListViewTest, FindNextContinuesAfterTheHitAndWrapsOnce) {
  Open(Channels({Tv(u"Alpha News"), Tv(u"Beta"), Tv(u"Gamma News"), Tv(u"Delta"), Tv(u"News 24")}));
  nav_.Select(All());
  // With nothing selected the dialog search starts at row 0 and finds the hit at row 0, then
  // remembers row 1 as the next start.
  EXPECT_EQ(view_.FindFromDialog("news", true), 0);
  EXPECT_EQ(view_.find_next_row(), 1);
  // FindAgain resumes at the remembered row and skips Beta.
  EXPECT_EQ(view_.FindAgain(), 2);
  EXPECT_EQ(view_.FindAgain(), 4);  // the last row takes part
  EXPECT_EQ(view_.find_next_row(), 5);
  EXPECT_EQ(view_.FindAgain(), 0);  // nothing after it: wraps to the top
  EXPECT_EQ(view_.FindAgain(), 2);

  // A new text starts at row 0, whatever the remembered row.
  EXPECT_EQ(view_.FindNext("delta", false), 3);
  // The new text is remembered for FindAgain.
  EXPECT_EQ(view_.find_text(), "delta");
  EXPECT_TRUE(view_.find_partial());  // only the dialog's OK changes the option

  // No match at all: two passes, no message, selection kept.
  view_.SelectRow(1);
  // No match anywhere returns -1 and leaves the selection alone.
  EXPECT_EQ(view_.FindNext("omega", true), -1);
  EXPECT_EQ(view_.SelectedRows(), (std::vector<int>{1}));
  // After a miss the next search starts at row 0.
  EXPECT_EQ(view_.find_next_row(), 0);
  EXPECT_TRUE(prompter_.messages.empty());

  // The dialog's OK searches from the selected row itself.
  view_.SelectRow(2);
  // The dialog starts at the selected row itself, so row 2 is found again.
  EXPECT_EQ(view_.FindFromDialog("NEWS", true), 2);
  view_.SelectRow(3);
  // A whole match from row 3 wraps around to row 0.
  EXPECT_EQ(view_.FindFromDialog("alpha news", false), 0);
  // The dialog's OK also stores the whole-match option.
  EXPECT_FALSE(view_.find_partial());
}

// ------------------------------------------------------------- navigator

TEST_F(ServiceListViewTest, FollowsTheNavigatorAndNeverKeepsADeletedItem) {
  Open(Channels({Tv(u"A"), {u"B", 7, 2}}));
  nav_.Select(Tp(1));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"  1 B"}));
  NavItem* first = Tp(0);
  EXPECT_TRUE(nav_.Remove());  // the selected transponder and its service
  // The neighbouring transponder becomes selected, and the view follows it.
  EXPECT_EQ(tree_.selected(), first);
  EXPECT_EQ(view_.current_item(), first);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"  1 A"}));

  nav_.Select(Sat());
  EXPECT_EQ(Rows(), (std::vector<std::string>{"  1 A"}));
  // The satellites root is deleted together with everything below it.
  nav_.DeleteItem(tree_.FindRoot(NAV_SATELLITES));
  EXPECT_EQ(view_.current_item(), All());  // the neighbour root
  EXPECT_EQ(view_.row_count(), 0);         // its services were released with the satellite

  // Clearing the navigator leaves the view with no item and no rows.
  nav_.Clear();
  EXPECT_EQ(view_.current_item(), nullptr);
  EXPECT_EQ(view_.row_count(), 0);
}

TEST_F(ServiceListViewTest, DeletingTheShownItemWithoutSelectionClearsTheRows) {
  Open(Channels({Tv(u"A")}));
  view_.ShowList(Sat());  // shown, not selected
  EXPECT_EQ(view_.row_count(), 1);
  // The shown item is deleted without ever having been selected, and the view still drops it.
  nav_.DeleteItem(Sat());
  EXPECT_EQ(view_.current_item(), nullptr);
  EXPECT_EQ(view_.row_count(), 0);
}

}  // namespace
}  // namespace velmora
