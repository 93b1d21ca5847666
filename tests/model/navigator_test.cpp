/*
 * Exercises the Navigator, which builds a NavTree of two roots, satellites and their numbered
 * transponders from an open Database. Fill reads the tables, each item owns the nodes and service
 * lists it holds, and deleting or removing items releases those nodes. Selection, Up, Down, Move,
 * adding through PrepareAdd then CommitAdd, and the context menu states act on the current
 * selection. Registered observers hear of selection, deletion and child changes. IdUsage records
 * which satellite and transponder ids the tree uses, hands out the lowest free one and round-trips
 * through Encode and Restore.
 */
#include "model/navigator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model/service_database.h"
#include "tests/support/channel_db_builder.h"
#include "tests/support/scripted_prompter.h"
#include "tests/support/template_builder.h"

namespace velmora {
namespace {

using testing::ChannelPlan;
using testing::ScriptedPrompter;

// Records what the navigator tells its observers.
struct RecordingObserver : NavigatorObserver {
  std::vector<std::pair<std::string, std::string>> selections;  // (item, parent) labels
  // Labels of items reported as being deleted; Clear reports only the roots.
  std::vector<std::string> deleting;
  int children_changes = 0;

  void OnNavSelectionChanged(NavItem* item, NavItem* parent) override {
    selections.emplace_back(item ? item->label : "<none>", parent ? parent->label : "<none>");
  }
  void OnNavItemDeleting(const NavItem& item) override { deleting.push_back(item.label); }
  void OnNavChildrenChanged(NavItem*) override { ++children_changes; }
};

// Two satellites; Astra (7) has three transponders, Hotbird (3) one; a fifth
// transponder belongs to a satellite id nobody has. Services (slot: sat/tp):
// 0: 7/1, 1: 7/2, 2: 3/5, 3: 7/1, 4: 7/3, 5: 99/9.
ChannelPlan TwoSatellites() {
  ChannelPlan plan;
  plan.satellites = {{u"Astra", 7}, {u"Hotbird", 3}};
  // Fields are satellite id, transponder id, frequency, polarisation and symbol rate; the 7/3
  // entry comes last in the table, so it sits in slot 4 but shows third under Astra.
  plan.transponders = {{7, 1, 11778, 1, 27500},
                       {7, 2, 12000, 0, 22000},
                       {3, 5, 10971, 1, 29700},
                       {99, 9, 11000, 0, 27500},
                       {7, 3, 12515, 0, 22000}};
  plan.services = {{u"One", 7, 1},  {u"Two", 7, 2},  {u"Three", 3, 5},
                   {u"Four", 7, 1}, {u"Five", 7, 3}, {u"Lost", 99, 9}};
  return plan;
}

#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 at -O3 reports a bogus overlap in std::string's inlined copy (GCC bug 105329).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
ChannelPlan FiveSatellites() {
  ChannelPlan plan;
  for (int i = 1; i <= 5; ++i) {
    // Labels S1 to S5 with ids 1 to 5, each built from one digit, which holds while i stays below
    // 10; the plan has no transponders or services.
    plan.satellites.push_back({u"S" + std::u16string(1, static_cast<char16_t>(u'0' + i)), i});
  }
  return plan;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

class NavigatorTest : public ::testing::Test {
 protected:
  // Opens the database only, so a test can change layouts or nodes before calling Fill itself.
  void Open(const ChannelPlan& plan) { ASSERT_TRUE(testing::OpenChannels(db_, plan)); }

  // The tree as indented labels, two spaces per level.
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    tree_.ForEach([&](NavItem& item) {
      int depth = 0;
      // Depth counts parents up to a root, so roots print flush left.
      for (const NavItem* p = item.parent; p; p = p->parent) ++depth;
      out.push_back(std::string(static_cast<std::size_t>(depth) * 2, ' ') + item.label);
    });
    return out;
  }
  NavItem* Satellites() const { return tree_.FindRoot(NAV_SATELLITES); }
  NavItem* Sat(int index) const { return Satellites()->Child(index); }
  std::vector<std::string> ChildLabels(const NavItem* parent) const {
    std::vector<std::string> out;
    for (const auto& c : parent->children) out.push_back(c->label);
    return out;
  }
  // Nodes of a kind still present in the image, used to see which nodes a deletion released.
  int Live(int kind) const { return db_.image().LiveCount(kind); }

  NodeTemplate layouts_ = testing::DemoTemplate();
  ScriptedPrompter prompter_;
  Database db_{layouts_, prompter_};
  NavTree tree_;
  Navigator nav_{tree_, db_};
};

// ----------------------------------------------------------------- labels

TEST(TransponderLabelTest, FormatsNumberFrequencyPolarisationAndSymbolRate) {
  struct Case {
    int number;
    int32_t frq, pol, sym;
    const char* label;
  };
  // Polarisation 0 prints H and any other value V; two spaces follow the bracketed number.
  const Case cases[] = {
      {1, 11778, 1, 27500, "[ 1 ]  TP_11778_V_27500"},
      {2, 12000, 0, 22000, "[ 2 ]  TP_12000_H_22000"},
      {12, 3000, 7, 1000, "[ 12 ]  TP_3000_V_1000"},  // any non-zero pol is vertical
      {3, 0, 0, 0, "[ 3 ]  TP_0_H_0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(TransponderLabel(c.number, c.frq, c.pol, c.sym), c.label);
  }
}

// ------------------------------------------------------------------- fill

TEST_F(NavigatorTest, FillBuildsRootsSatellitesAndNumberedTransponders) {
  Open(TwoSatellites());
  nav_.Fill();
  // Roots come first, All Services before Satellite Information; satellites follow table order and
  // each one's transponders are numbered from 1 in table order, while the 99/9 transponder matches
  // no satellite and is left out.
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "All Services",
                         "Satellite Information",
                         "  Astra",
                         "    [ 1 ]  TP_11778_V_27500",
                         "    [ 2 ]  TP_12000_H_22000",
                         "    [ 3 ]  TP_12515_H_22000",
                         "  Hotbird",
                         "    [ 1 ]  TP_10971_V_29700",
                     }));
  EXPECT_EQ(tree_.selected(), nullptr);

  // All Services holds every service slot, the orphan 5 included; the Satellite Information root
  // carries no list.
  const NavItem* all = tree_.FindRoot(NAV_ALL_SERVICES);
  ASSERT_TRUE(all->services.services);
  EXPECT_EQ(all->services.services->slots(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(all->services.service_count, 6);
  EXPECT_FALSE(Satellites()->services.services);

  // A satellite's record is its slot and its list holds the services with its satellite id; a
  // transponder's list holds those with both its satellite and transponder ids.
  const NavItem* astra = Sat(0);
  EXPECT_EQ(astra->kind, NAV_SATELLITE);
  EXPECT_EQ(astra->sat_id, 7);
  EXPECT_EQ(astra->record, 0);
  EXPECT_EQ(astra->services.services->slots(), (std::vector<int32_t>{0, 1, 3, 4}));
  const NavItem* third = astra->Child(2);
  EXPECT_EQ(third->kind, NAV_TP);
  EXPECT_EQ(third->sat_id, 7);
  EXPECT_EQ(third->tp_id, 3);
  EXPECT_EQ(third->record, 4);
  EXPECT_EQ(third->services.services->slots(), (std::vector<int32_t>{4}));
  EXPECT_EQ(astra->Child(0)->services.services->slots(), (std::vector<int32_t>{0, 3}));
  EXPECT_EQ(Sat(1)->Child(0)->services.services->slots(), (std::vector<int32_t>{2}));

  EXPECT_TRUE(nav_.id_usage().SatelliteIdUsed(7));
  EXPECT_TRUE(nav_.id_usage().TransponderIdUsed(5));
  EXPECT_FALSE(nav_.id_usage().TransponderIdUsed(9));  // not in the tree
  EXPECT_TRUE(prompter_.messages.empty());
}

TEST_F(NavigatorTest, FillLeavesOutUnreadableSlotsAndTheirTransponders) {
  Open(TwoSatellites());
  db_.image().DeleteNode(NODE_SAT, 0, prompter_);  // Astra
  db_.image().DeleteNode(NODE_TP, 2, prompter_);   // Hotbird's only transponder
  // With Astra's node gone neither Astra nor its transponders appear, and the deleted transponder
  // leaves Hotbird childless; Hotbird is now Sat(0) but keeps record 1.
  nav_.Fill();
  EXPECT_EQ(Lines(),
            (std::vector<std::string>{"All Services", "Satellite Information", "  Hotbird"}));
  EXPECT_EQ(Sat(0)->record, 1);
}

// With the tp_id field renamed Fill has no transponder id to match, so satellites show without
// children.
TEST_F(NavigatorTest, FillWithoutTransponderIdMakesNoTransponderItems) {
  auto tp = testing::DemoTpFields();
  for (auto& f : tp) {
    if (f.name == "tp_id") f.name = "other_id";
  }
  testing::SetLayout(layouts_, NODE_TP, tp);
  Open(TwoSatellites());
  nav_.Fill();
  EXPECT_EQ(Lines(), (std::vector<std::string>{"All Services", "Satellite Information", "  Astra",
                                               "  Hotbird"}));
}

// Without a satname field no satellite item is built at all, and so no transponder either.
TEST_F(NavigatorTest, FillWithoutSatelliteNameShowsNoSatellites) {
  auto sat = testing::DemoSatFields();
  for (auto& f : sat) {
    if (f.name == "satname") f.name = "title";
  }
  testing::SetLayout(layouts_, NODE_SAT, sat);
  Open(TwoSatellites());
  nav_.Fill();
  EXPECT_EQ(Lines(), (std::vector<std::string>{"All Services", "Satellite Information"}));
}

// With the renumber flag set, Fill writes 1 into every service's Factory column and the database
// counts as modified.
TEST_F(NavigatorTest, FillWithRenumberFlagMarksEveryServiceFactory) {
  Open(TwoSatellites());
  db_.set_renumber(true);
  nav_.Fill();
  const int factory = layouts_.FindField(NODE_PROG, FieldTable::kColumns, "Factory");
  for (int slot = 0; slot < 6; ++slot) {
    EXPECT_EQ(db_.GetFieldText(NODE_PROG, slot, factory), "1") << slot;
  }
  EXPECT_TRUE(db_.modified());
}

TEST_F(NavigatorTest, FillGivesRepeatedIdsNeitherTranspondersNorServices) {
  // "Copy" repeats Astra's id 7; Astra's second transponder repeats tp_id 1.
  ChannelPlan plan;
  plan.satellites = {{u"Astra", 7}, {u"Copy", 7}, {u"Hotbird", 3}};
  plan.transponders = {{7, 1, 11778, 1, 27500}, {7, 1, 12000, 0, 22000}, {3, 5, 10971, 1, 29700}};
  plan.services = {{u"One", 7, 1}, {u"Two", 7, 1}, {u"Three", 3, 5}};
  Open(plan);
  nav_.Fill();
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "All Services",
                         "Satellite Information",
                         "  Astra",
                         "    [ 1 ]  TP_11778_V_27500",
                         "    [ 2 ]  TP_12000_H_22000",
                         "  Copy",
                         "  Hotbird",
                         "    [ 1 ]  TP_10971_V_29700",
                     }));
  // Only the first satellite with id 7 gets the services and transponders; Copy keeps its own id
  // and record but lists nothing, and of the two transponders with tp_id 1 only the first gets
  // services.
  EXPECT_EQ(Sat(0)->services.services->slots(), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(Sat(0)->Child(0)->services.services->slots(), (std::vector<int32_t>{0, 1}));
  EXPECT_TRUE(Sat(0)->Child(1)->services.services->empty());
  EXPECT_TRUE(Sat(1)->services.services->empty());
  EXPECT_EQ(Sat(1)->sat_id, 7);
  EXPECT_EQ(Sat(1)->record, 1);

  // Each node belongs to one item: removing the copy releases only its own
  // satellite node, removing the second transponder only its own node.
  nav_.Select(Sat(1));
  ASSERT_TRUE(nav_.Remove());
  nav_.Select(Sat(0)->Child(1));
  ASSERT_TRUE(nav_.Remove());
  // Three nodes of each kind before; one satellite and one transponder went, and no service, since
  // both removed items had empty lists.
  EXPECT_EQ(Live(NODE_SAT), 2);
  EXPECT_EQ(Live(NODE_TP), 2);
  EXPECT_EQ(Live(NODE_PROG), 3);
}

// ------------------------------------------------------- deleting items

TEST_F(NavigatorTest, ClearReleasesEveryNodeOnce) {
  Open(TwoSatellites());
  nav_.Fill();
  RecordingObserver seen;
  nav_.AddObserver(&seen);
  nav_.Select(Sat(0)->Child(1));
  // Clear selects nothing, releases the nodes the items own and empties the tree; only the two
  // roots are reported as deleting, not their descendants.
  nav_.Clear();
  EXPECT_TRUE(tree_.empty());
  EXPECT_EQ(tree_.selected(), nullptr);
  // The transponder of satellite 99 and its service are owned by no item.
  EXPECT_EQ(Live(NODE_SAT), 0);
  EXPECT_EQ(Live(NODE_TP), 1);
  EXPECT_EQ(db_.image().NodeAddress(NODE_TP, 3) >= 0, true);
  EXPECT_EQ(Live(NODE_PROG), 0);            // "All Services" owns them all
  EXPECT_TRUE(prompter_.messages.empty());  // no "Record Num < 0": nothing released twice
  EXPECT_EQ(seen.deleting, (std::vector<std::string>{"All Services", "Satellite Information"}));
  ASSERT_FALSE(seen.selections.empty());
  EXPECT_EQ(seen.selections.back().first, "<none>");
  // Clear also forgets the ids in use, and releasing nodes this way leaves modified unset.
  EXPECT_FALSE(nav_.id_usage().SatelliteIdUsed(7));
  EXPECT_FALSE(db_.modified());
}

TEST_F(NavigatorTest, DeletingReleasesOwnNodeThenListsUpToTheFirstEmptyEntry) {
  Open(TwoSatellites());
  NavItem* root = tree_.AddRoot(NAV_SATELLITES, "Satellite Information");
  auto item = std::make_unique<NavItem>();
  item->kind = NAV_SATELLITE;
  item->record = 1;
  item->sat_nodes = {0, 1, -1, 1};  // 1 again: already released by the record
  item->tp_nodes = {4, -1, 0};      // 0 is never reached
  item->services.Assign(ServiceList({5, 2, 5, -1, 0}));
  NavItem* sat = tree_.Append(root, std::move(item));
  auto child = std::make_unique<NavItem>();
  child->kind = NAV_TP;
  child->record = 4;  // released by the child, again by the parent list
  child->services.Assign(ServiceList({2}));
  tree_.Append(sat, std::move(child));

  // Released: the record (satellite 1), sat_nodes 0 and 1 up to the -1, tp_nodes 4 up to the -1,
  // services 5, 2, 5 up to the -1, and the child's record 4 and list {2}; transponder 0 and
  // service 0, after a -1, survive.
  nav_.DeleteItem(sat);
  EXPECT_EQ(ChildLabels(root).size(), 0u);
  EXPECT_LT(db_.image().NodeAddress(NODE_SAT, 0), 0);
  EXPECT_LT(db_.image().NodeAddress(NODE_SAT, 1), 0);
  EXPECT_LT(db_.image().NodeAddress(NODE_TP, 4), 0);
  EXPECT_GE(db_.image().NodeAddress(NODE_TP, 0), 0);
  EXPECT_LT(db_.image().NodeAddress(NODE_PROG, 2), 0);
  EXPECT_LT(db_.image().NodeAddress(NODE_PROG, 5), 0);
  EXPECT_GE(db_.image().NodeAddress(NODE_PROG, 0), 0);
  // From 2 satellites, 5 transponders and 6 services, satellites 0 and 1, transponder 4 and
  // services 2 and 5 went; repeats within and across the lists leave the prompter silent.
  EXPECT_EQ(Live(NODE_SAT), 0);
  EXPECT_EQ(Live(NODE_TP), 4);
  EXPECT_EQ(Live(NODE_PROG), 4);
  EXPECT_TRUE(prompter_.messages.empty());

  nav_.DeleteItem(nullptr);  // nothing
  NavItem stray;
  stray.kind = NAV_SATELLITE;
  stray.record = 0;
  nav_.DeleteItem(&stray);  // not in the tree: nothing released
  EXPECT_EQ(Live(NODE_TP), 4);
}

TEST_F(NavigatorTest, DeletingTheSelectedItemSelectsANeighbourAndTellsObservers) {
  Open(TwoSatellites());
  nav_.Fill();
  RecordingObserver seen;
  nav_.AddObserver(&seen);
  NavItem* astra = Sat(0);
  nav_.Select(astra->Child(2));
  nav_.DeleteItem(astra->Child(2));  // last child: the previous one follows
  EXPECT_EQ(tree_.selected(), astra->Child(1));
  nav_.DeleteItem(astra->Child(0));  // not selected: no selection change
  using Sel = std::pair<std::string, std::string>;
  // The first entry comes from Select, the second from the deletion handing the selection to the
  // previous sibling.
  EXPECT_EQ(seen.selections, (std::vector<Sel>{{"[ 3 ]  TP_12515_H_22000", "Astra"},
                                               {"[ 2 ]  TP_12000_H_22000", "Astra"}}));
  EXPECT_EQ(seen.deleting,
            (std::vector<std::string>{"[ 3 ]  TP_12515_H_22000", "[ 1 ]  TP_11778_V_27500"}));
  EXPECT_EQ(seen.children_changes, 2);  // one per deletion
  // TreeChanged sends one children-changed notice by itself; after RemoveObserver the observer
  // hears neither selections nor tree changes.
  nav_.TreeChanged();
  EXPECT_EQ(seen.children_changes, 3);
  nav_.RemoveObserver(&seen);
  nav_.Select(astra);
  nav_.TreeChanged();
  EXPECT_EQ(seen.selections.size(), 2u);
  EXPECT_EQ(seen.children_changes, 3);
}

// ----------------------------------------------------------------- remove

TEST_F(NavigatorTest, RemovingATransponderRenumbersTheRest) {
  Open(TwoSatellites());
  nav_.Fill();
  NavItem* astra = Sat(0);
  NavItem* last = astra->Child(2);
  nav_.Select(astra->Child(1));
  // Removing the middle transponder releases its node and its one service, renumbers the remaining
  // labels and moves the selection to the sibling that followed it.
  EXPECT_TRUE(nav_.Remove());
  EXPECT_EQ(ChildLabels(astra),
            (std::vector<std::string>{"[ 1 ]  TP_11778_V_27500", "[ 2 ]  TP_12515_H_22000"}));
  EXPECT_EQ(tree_.selected(), last);
  EXPECT_TRUE(db_.modified());
  EXPECT_EQ(Live(NODE_TP), 4);
  EXPECT_LT(db_.image().NodeAddress(NODE_TP, 1), 0);
  EXPECT_LT(db_.image().NodeAddress(NODE_PROG, 1), 0);  // its one service
  EXPECT_EQ(Live(NODE_PROG), 5);
  EXPECT_TRUE(prompter_.messages.empty());
}

TEST_F(NavigatorTest, RemovingASatelliteReleasesItsTranspondersAndServices) {
  Open(TwoSatellites());
  nav_.Fill();
  nav_.Select(Sat(0));
  // The satellite's three transponders (slots 0, 1, 4) and four services (0, 1, 3, 4) go with it,
  // and the selection passes to Hotbird, now first.
  EXPECT_TRUE(nav_.Remove());
  EXPECT_EQ(Lines(), (std::vector<std::string>{"All Services", "Satellite Information", "  Hotbird",
                                               "    [ 1 ]  TP_10971_V_29700"}));
  EXPECT_EQ(tree_.selected(), Sat(0));
  EXPECT_EQ(Live(NODE_SAT), 1);
  EXPECT_EQ(Live(NODE_TP), 2);    // Hotbird's and the orphan
  EXPECT_EQ(Live(NODE_PROG), 2);  // slots 2 and 5
  EXPECT_TRUE(db_.modified());
  EXPECT_TRUE(prompter_.messages.empty());
}

TEST_F(NavigatorTest, RemovingATransponderWithoutParentShowsMessageAndLeavesModifiedClear) {
  Open(TwoSatellites());
  auto tp = std::make_unique<NavItem>();
  tp->kind = NAV_TP;
  tp->record = 3;
  tp->label = "[ 1 ]  TP_11000_H_27500";
  NavItem* item = tree_.Append(nullptr, std::move(tp));
  nav_.Select(item);
  // A transponder at top level has no satellite: Remove still deletes the item and its node and
  // returns true, but shows this message and leaves modified unset.
  EXPECT_TRUE(nav_.Remove());
  EXPECT_EQ(prompter_.messages, (std::vector<std::string>{"Sat item : 0x0"}));
  EXPECT_FALSE(db_.modified());
  EXPECT_TRUE(tree_.empty());
  EXPECT_LT(db_.image().NodeAddress(NODE_TP, 3), 0);
}

TEST_F(NavigatorTest, RemoveRefusesRootsAndNothingSelected) {
  Open(TwoSatellites());
  nav_.Fill();
  // Nothing is selected right after Fill, so Remove has nothing to act on.
  EXPECT_FALSE(nav_.Remove());
  for (NavKind kind : {NAV_ALL_SERVICES, NAV_SATELLITES}) {
    nav_.Select(tree_.FindRoot(kind));
    EXPECT_FALSE(nav_.Remove());
  }
  EXPECT_EQ(Live(NODE_PROG), 6);
  EXPECT_EQ(Lines().size(), 8u);
  EXPECT_FALSE(db_.modified());
}

// ------------------------------------------------------ up, down, move

TEST_F(NavigatorTest, MoveTakesTheItemToThePositionAsked) {
  struct Case {
    std::optional<long long> answer;
    std::vector<std::string> order;
    bool modified;
    std::vector<std::string> messages;
  };
  const std::vector<std::string> unchanged = {"S1", "S2", "S3", "S4", "S5"};
  // Answers are 1-based places among the siblings: S3 to place 1 goes first, to 5 goes last; 0,
  // negatives and places past the five siblings are refused with a message, and a cancelled prompt
  // changes nothing without one.
  const Case cases[] = {
      {1, {"S3", "S1", "S2", "S4", "S5"}, true, {}},
      {2, {"S1", "S3", "S2", "S4", "S5"}, true, {}},
      {5, {"S1", "S2", "S4", "S5", "S3"}, true, {}},
      {3, unchanged, true, {}},  // its own place still counts as a change
      {6, unchanged, false, {"Target doesn't exist!"}},
      {0, unchanged, false, {"Target doesn't exist!"}},
      {-1, unchanged, false, {"Target doesn't exist!"}},
      {std::nullopt, unchanged, false, {}},  // Cancel
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer ? std::to_string(*c.answer) : "cancel");
    // Each case opens and fills afresh and clears the prompter's records, so the expectations see
    // only this case's prompt.
    Open(FiveSatellites());
    nav_.Fill();
    db_.set_modified(false);
    prompter_.messages.clear();
    prompter_.index_titles.clear();
    prompter_.index_initials.clear();
    NavItem* third = Sat(2);
    nav_.Select(third);
    prompter_.indexes.push_back(c.answer);
    EXPECT_EQ(nav_.Move(), c.modified);
    EXPECT_EQ(ChildLabels(Satellites()), c.order);
    EXPECT_EQ(db_.modified(), c.modified);
    EXPECT_EQ(prompter_.messages, c.messages);
    // The prompt is titled Move and offered 0 as its initial value, whatever the answer.
    EXPECT_EQ(prompter_.index_titles, (std::vector<std::string>{"Move"}));
    EXPECT_EQ(prompter_.index_initials, (std::vector<long long>{0}));
    EXPECT_EQ(tree_.selected(), third);
    nav_.Clear();
  }
}

TEST_F(NavigatorTest, UpAndDownExchangeNeighboursAndAlwaysMarkModified) {
  struct Case {
    const char* name;
    int selected;
    bool up;
    std::vector<std::string> order;
  };
  // At the first or last place Up or Down still returns true and marks modified, though the order
  // stays.
  const Case cases[] = {
      {"up on the second", 1, true, {"S2", "S1", "S3", "S4", "S5"}},
      {"up on the first", 0, true, {"S1", "S2", "S3", "S4", "S5"}},
      {"down on the fourth", 3, false, {"S1", "S2", "S3", "S5", "S4"}},
      {"down on the last", 4, false, {"S1", "S2", "S3", "S4", "S5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Open(FiveSatellites());
    nav_.Fill();
    db_.set_modified(false);
    NavItem* item = Sat(c.selected);
    nav_.Select(item);
    EXPECT_TRUE(c.up ? nav_.Up() : nav_.Down());
    EXPECT_EQ(ChildLabels(Satellites()), c.order);
    EXPECT_TRUE(db_.modified());
    EXPECT_EQ(tree_.selected(), item);
    // A swap gives the siblings orders 0..4 along the new sequence.
    if (c.order.front() != "S1" || c.order.back() != "S5") {
      for (int i = 0; i < 5; ++i) EXPECT_EQ(Sat(i)->order, i);
    }
    nav_.Clear();
  }
}

TEST_F(NavigatorTest, ReorderingTranspondersRenumbersTheirLabels) {
  Open(TwoSatellites());
  nav_.Fill();
  NavItem* astra = Sat(0);
  nav_.Select(astra->Child(2));
  // Up on the third moves TP_12515 to place 2 and the labels are renumbered from their new places;
  // Move to 1 and then Down follow the same rule.
  EXPECT_TRUE(nav_.Up());
  EXPECT_EQ(ChildLabels(astra),
            (std::vector<std::string>{"[ 1 ]  TP_11778_V_27500", "[ 2 ]  TP_12515_H_22000",
                                      "[ 3 ]  TP_12000_H_22000"}));
  prompter_.indexes.push_back(1);
  EXPECT_TRUE(nav_.Move());
  EXPECT_EQ(ChildLabels(astra),
            (std::vector<std::string>{"[ 1 ]  TP_12515_H_22000", "[ 2 ]  TP_11778_V_27500",
                                      "[ 3 ]  TP_12000_H_22000"}));
  nav_.Select(astra->Child(0));
  EXPECT_TRUE(nav_.Down());
  EXPECT_EQ(ChildLabels(astra),
            (std::vector<std::string>{"[ 1 ]  TP_11778_V_27500", "[ 2 ]  TP_12515_H_22000",
                                      "[ 3 ]  TP_12000_H_22000"}));
  // Slots keep their table order; only the tree moved.
  EXPECT_EQ(astra->Child(0)->record, 0);
  EXPECT_EQ(astra->Child(1)->record, 4);
}

TEST_F(NavigatorTest, ReorderCommandsIgnoreRootsAndNoSelection) {
  Open(FiveSatellites());
  nav_.Fill();
  // Nothing is selected yet, so Up has nothing to move.
  EXPECT_FALSE(nav_.Up());
  // With a root selected all three commands refuse, Move without prompting, and the roots stay in
  // place.
  nav_.Select(Satellites());
  EXPECT_FALSE(nav_.Up());
  EXPECT_FALSE(nav_.Down());
  EXPECT_FALSE(nav_.Move());
  EXPECT_TRUE(prompter_.index_titles.empty());
  EXPECT_EQ(tree_.roots()[0]->label, "All Services");
  EXPECT_FALSE(db_.modified());
}

// --------------------------------------------------------- labels

TEST_F(NavigatorTest, RenumberingRewritesOnlyLabelsWithTransponderMark) {
  NavItem* root = tree_.AddRoot(NAV_SATELLITES, "Satellite Information");
  auto sat = std::make_unique<NavItem>();
  sat->kind = NAV_SATELLITE;
  NavItem* s = tree_.Append(root, std::move(sat));
  for (const char* label :
       {"[ 7 ]  TP_1_H_2", "TP_at_start", "no mark", "x TP_3_V_4", "[ 9 ] TPX"}) {
    auto tp = std::make_unique<NavItem>();
    tp->kind = NAV_TP;
    tp->label = label;
    tree_.Append(s, std::move(tp));
  }
  // A label is renumbered only when TP appears after its first character: the text before TP
  // becomes [ n ] and two spaces, n being the child's 1-based place among all children, so x
  // TP_3_V_4, the fourth child, becomes [ 4 ]  TP_3_V_4.
  Navigator::RenumberTransponderLabels(*s);
  EXPECT_EQ(ChildLabels(s), (std::vector<std::string>{"[ 1 ]  TP_1_H_2", "TP_at_start", "no mark",
                                                      "[ 4 ]  TP_3_V_4", "[ 5 ]  TPX"}));
  // Only a satellite's children are renumbered.
  auto tp = std::make_unique<NavItem>();
  tp->kind = NAV_TP;
  tp->label = "[ 8 ]  TP_1_H_2";
  tree_.Append(root, std::move(tp));
  Navigator::RenumberTransponderLabels(*root);
  EXPECT_EQ(root->Child(1)->label, "[ 8 ]  TP_1_H_2");
}

TEST_F(NavigatorTest, HasSiblingLabelComparesTrimmedLabels) {
  NavItem* root = tree_.AddRoot(NAV_SATELLITES, "Satellite Information");
  std::vector<NavItem*> sats;
  for (const char* label : {"Astra", "", "Hot Bird"}) {
    auto item = std::make_unique<NavItem>();
    item->kind = NAV_SATELLITE;
    item->label = label;
    sats.push_back(tree_.Append(root, std::move(item)));
  }
  NavItem* astra = sats[0];
  auto tp1 = std::make_unique<NavItem>();
  tp1->label = "[ 1 ]  TP_11778_V_27500";
  NavItem* first_tp = tree_.Append(astra, std::move(tp1));
  auto tp2 = std::make_unique<NavItem>();
  tp2->label = "[ 2 ]  TP_12000_H_22000";
  tree_.Append(astra, std::move(tp2));
  NavItem* lonely = sats[2];
  auto unlabelled = std::make_unique<NavItem>();
  tree_.Append(lonely, std::move(unlabelled));

  struct Case {
    const char* name;
    const NavItem* parent;
    const char* candidate;
    bool transponder_mode;
    const NavItem* skip;
    bool expected;
  };
  // The candidate loses spaces and tabs at both ends and must then equal a sibling's label
  // exactly, case and inner spaces included, so a blank candidate matches the satellite labelled
  // with the empty string; in transponder mode labels compare from TP onward, ignoring the
  // bracketed number.
  const Case cases[] = {
      {"same name", root, "Astra", false, nullptr, true},
      {"spaces and tabs around", root, " \tAstra  ", false, nullptr, true},
      {"case differs", root, "astra", false, nullptr, false},
      {"other name", root, "Eutelsat", false, nullptr, false},
      {"only spaces", root, "   ", false, nullptr, true},
      {"empty", root, "", false, nullptr, true},
      {"the item itself is skipped", root, "Astra", false, astra, false},
      {"blank with the item skipped", root, " ", false, astra, true},
      {"inner space counts", root, "HotBird", false, nullptr, false},
      {"no parent", nullptr, "Astra", false, nullptr, false},
      {"no children", sats[1], " ", false, nullptr, false},
      {"only an unlabelled child", lonely, " ", false, nullptr, false},
      {"transponder, other number", astra, "[ 9 ]  TP_11778_V_27500", true, nullptr, true},
      {"transponder, bare", astra, "TP_12000_H_22000", true, nullptr, true},
      {"transponder, other polarisation", astra, "[ 1 ]  TP_11778_H_27500", true, nullptr, false},
      {"transponder, itself skipped", astra, "[ 1 ]  TP_11778_V_27500", true, first_tp, false},
      {"numbers count outside transponder mode", astra, "[ 9 ]  TP_11778_V_27500", false, nullptr,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Navigator::HasSiblingLabel(c.parent, c.candidate, c.transponder_mode, c.skip),
              c.expected);
  }
}

// ------------------------------------------------------------ menu

TEST_F(NavigatorTest, MenuStatesFollowKindAndPlace) {
  Open(TwoSatellites());
  nav_.Fill();
  // Fields in order: shown, edit, add, remove, up, down, move; a default NavMenuState is all
  // false, as for no item and for All Services.
  auto menu = [](bool edit, bool add, bool remove, bool up, bool down, bool move) {
    return NavMenuState{true, edit, add, remove, up, down, move};
  };
  NavItem* astra = Sat(0);
  NavItem* hotbird = Sat(1);
  struct Case {
    const char* name;
    const NavItem* item;
    NavMenuState state;
  };
  // Satellite Information only adds; below it satellites and transponders edit and remove, only
  // satellites add, Up is off for the first sibling, Down for the last, and Move needs a sibling,
  // so a lone transponder gets none of the three.
  const Case cases[] = {
      {"nothing", nullptr, NavMenuState{}},
      {"All Services", tree_.FindRoot(NAV_ALL_SERVICES), NavMenuState{}},
      {"Satellite Information", Satellites(), menu(false, true, false, false, false, false)},
      {"first satellite", astra, menu(true, true, true, false, true, true)},
      {"last satellite", hotbird, menu(true, true, true, true, false, true)},
      {"first transponder", astra->Child(0), menu(true, false, true, false, true, true)},
      {"middle transponder", astra->Child(1), menu(true, false, true, true, true, true)},
      {"last transponder", astra->Child(2), menu(true, false, true, true, false, true)},
      {"only transponder", hotbird->Child(0), menu(true, false, true, false, false, false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Navigator::MenuState(c.item), c.state);
  }
  nav_.Select(Satellites());
  // Emptying both satellites and detaching Hotbird leaves Astra the only satellite, which turns
  // up, down and move off while add stays on.
  hotbird->children.clear();
  astra->children.clear();
  tree_.Detach(hotbird);
  EXPECT_EQ(Navigator::MenuState(astra), menu(true, true, true, false, false, false));
}

TEST_F(NavigatorTest, ContextMenuSelectsTheItemUnderThePointer) {
  Open(TwoSatellites());
  nav_.Fill();
  RecordingObserver seen;
  nav_.AddObserver(&seen);
  NavItem* tp = Sat(1)->Child(0);
  // ContextMenu selects the item and returns its menu state; for All Services the menu is not
  // shown, yet the item is still selected, as the recorded selections show.
  EXPECT_EQ(nav_.ContextMenu(tp), (NavMenuState{true, true, false, true, false, false, false}));
  EXPECT_EQ(tree_.selected(), tp);
  EXPECT_FALSE(nav_.ContextMenu(tree_.FindRoot(NAV_ALL_SERVICES)).shown);
  using Sel = std::pair<std::string, std::string>;
  EXPECT_EQ(seen.selections,
            (std::vector<Sel>{{"[ 1 ]  TP_10971_V_29700", "Hotbird"}, {"All Services", "<none>"}}));
}

// ------------------------------------------------------------- add

TEST_F(NavigatorTest, AddPreparesARecordAndInsertsItLastWithoutSelecting) {
  Open(TwoSatellites());
  nav_.Fill();
  EXPECT_EQ(nav_.PrepareAdd(), nullptr);  // nothing selected

  // With Satellite Information selected PrepareAdd returns a detached satellite item: its parent
  // is set, its record is -1, and the tree stays unchanged until CommitAdd appends it last.
  nav_.Select(Satellites());
  auto sat = nav_.PrepareAdd();
  ASSERT_TRUE(sat);
  EXPECT_EQ(sat->kind, NAV_SATELLITE);
  EXPECT_EQ(sat->parent, Satellites());
  EXPECT_EQ(sat->record, -1);
  EXPECT_TRUE(Lines().size() == 8u);  // not in the tree yet
  sat->label = "New Satellite";
  NavItem* added = nav_.CommitAdd(std::move(sat));
  EXPECT_EQ(Satellites()->Child(2), added);
  // CommitAdd leaves the selection where it was and marks the database modified.
  EXPECT_EQ(tree_.selected(), Satellites());
  EXPECT_TRUE(db_.modified());

  nav_.Select(Sat(0));
  // Under a satellite the new item is a transponder that takes the satellite's id.
  auto tp = nav_.PrepareAdd();
  ASSERT_TRUE(tp);
  EXPECT_EQ(tp->kind, NAV_TP);
  EXPECT_EQ(tp->sat_id, 7);
  EXPECT_EQ(tp->tp_id, 4);
  EXPECT_EQ(tp->parent, Sat(0));

  // All Services and a transponder take no new child.
  for (NavItem* other : {tree_.FindRoot(NAV_ALL_SERVICES), Sat(0)->Child(0)}) {
    nav_.Select(other);
    EXPECT_EQ(nav_.PrepareAdd(), nullptr);
  }
  // A record left without a node releases nothing when deleted.
  const int live = Live(NODE_SAT);
  nav_.DeleteItem(added);
  EXPECT_EQ(Live(NODE_SAT), live);
}

// -------------------------------------------------------------- id usage

TEST(IdUsageTest, HandsOutTheLowestFreeIds) {
  NavTree tree;
  NavItem* root = tree.AddRoot(NAV_SATELLITES, "Satellite Information");
  // Ids outside 0 to 65535 leave no mark, as SatelliteIdUsed shows for -5 and 70000.
  const int32_t sat_ids[] = {0, 1, 3, 70000, -5};
  const int32_t tp_ids[] = {65536, -1, 0, 70000, 2};
  for (int i = 0; i < 5; ++i) {
    auto sat = std::make_unique<NavItem>();
    sat->kind = NAV_SATELLITE;
    sat->sat_id = sat_ids[i];
    sat->tp_id = 1;  // not a transponder: does not count
    NavItem* s = tree.Append(root, std::move(sat));
    auto tp = std::make_unique<NavItem>();
    tp->kind = NAV_TP;
    tp->sat_id = 2;  // a transponder's satellite id does not count
    tp->tp_id = tp_ids[i];
    tree.Append(s, std::move(tp));
  }
  IdUsage ids;
  ids.Rebuild(tree);
  // Used satellite ids are 0, 1 and 3, so 2 comes first and, being now marked, 4 next; the
  // transponder ids 0 and 2 give 1, then 3.
  EXPECT_EQ(ids.NewSatelliteId(), 2);
  EXPECT_EQ(ids.NewSatelliteId(), 4);
  EXPECT_EQ(ids.NewTransponderId(), 1);
  EXPECT_EQ(ids.NewTransponderId(), 3);
  EXPECT_TRUE(ids.SatelliteIdUsed(4));
  EXPECT_FALSE(ids.SatelliteIdUsed(-5));
  EXPECT_FALSE(ids.SatelliteIdUsed(70000));
  // Rebuild recounts from the tree, forgetting ids handed out since, and Clear empties both maps.
  ids.Rebuild(tree);
  EXPECT_EQ(ids.NewSatelliteId(), 2);
  ids.Clear();
  EXPECT_EQ(ids.NewSatelliteId(), 0);
  EXPECT_EQ(ids.NewTransponderId(), 0);
}

TEST(IdUsageTest, GivesNoFreeIdWhenAllAreUsed) {
  IdUsage ids;
  // Ids 0 to 65535 get handed out; after that 65536 comes back to mean none is free, and keeps
  // coming back.
  for (int expected = 0; expected < IdUsage::kIdCount; ++expected) {
    ASSERT_EQ(ids.NewTransponderId(), expected);
  }
  EXPECT_EQ(ids.NewTransponderId(), 65536);
  EXPECT_EQ(ids.NewTransponderId(), 65536);
  EXPECT_EQ(ids.NewSatelliteId(), 0);  // the other map is independent

  NavTree tree;
  NavItem* root = tree.AddRoot(NAV_SATELLITES, "Satellite Information");
  // Satellite ids 65535 down to 0 fill the satellite map through Rebuild.
  for (int32_t id = 65535; id >= 0; --id) {
    auto sat = std::make_unique<NavItem>();
    sat->kind = NAV_SATELLITE;
    sat->sat_id = id;
    tree.Append(root, std::move(sat));
  }
  ids.Rebuild(tree);
  EXPECT_EQ(ids.NewSatelliteId(), 65536);
  EXPECT_EQ(ids.NewTransponderId(), 0);  // Rebuild cleared the transponder map
}

// The history keeps the maps as Encode gives them: id n is bit n % 8 of byte
// n / 8 (satellites, then their lowest free id as 4 little-endian bytes, then
// the same for transponders), and Restore takes back exactly that.
TEST(IdUsageTest, EncodesEachIdAsItsBitAndRestoresIt) {
  constexpr std::size_t kMapBytes = IdUsage::kIdCount / 8;
  IdUsage ids;
  NavTree tree;
  NavItem* root = tree.AddRoot(NAV_SATELLITES, "Satellite Information");
  const int32_t sat_ids[] = {0, 1, 7, 8, 65535};
  for (int32_t id : sat_ids) {
    auto sat = std::make_unique<NavItem>();
    sat->kind = NAV_SATELLITE;
    sat->sat_id = id;
    NavItem* s = tree.Append(root, std::move(sat));
    auto tp = std::make_unique<NavItem>();
    tp->kind = NAV_TP;
    // Transponder ids are 65535, 65534, 65528 and 65527 for satellites 0, 1, 7 and 8, and 9 for
    // satellite 65535.
    tp->tp_id = id == 65535 ? 9 : 65535 - id;
    tree.Append(s, std::move(tp));
  }
  ids.Rebuild(tree);
  EXPECT_EQ(ids.NewSatelliteId(), 2);  // lowest now 3

  const std::vector<uint8_t> encoded = ids.Encode();
  // Two maps of kIdCount / 8 = 8192 bytes, each followed by a 4-byte lowest free id: 16392 bytes.
  ASSERT_EQ(encoded.size(), 2 * (kMapBytes + 4));
  std::vector<uint8_t> expected(encoded.size(), 0);
  expected[0] = 0x87;                  // ids 0, 1, 2 and 7
  expected[1] = 0x01;                  // id 8
  expected[kMapBytes - 1] = 0x80;      // id 65535
  expected[kMapBytes] = 3;             // lowest free satellite id, little-endian
  const std::size_t tp = kMapBytes + 4;
  // Id 9 is byte 1, bit 1 (0x02); 65527 is byte 8190, bit 7.
  expected[tp + 1] = 0x02;             // id 9
  expected[tp + kMapBytes - 2] = 0x80; // id 65527
  expected[tp + kMapBytes - 1] = 0xC1; // ids 65528, 65534, 65535
  EXPECT_EQ(encoded, expected);

  IdUsage restored;
  ASSERT_TRUE(restored.Restore(encoded));
  EXPECT_EQ(restored.Encode(), encoded);
  for (int id : {0, 1, 2, 7, 8, 65535}) EXPECT_TRUE(restored.SatelliteIdUsed(id)) << id;
  for (int id : {3, 6, 9, 65534}) EXPECT_FALSE(restored.SatelliteIdUsed(id)) << id;
  EXPECT_TRUE(restored.TransponderIdUsed(65528));
  EXPECT_FALSE(restored.TransponderIdUsed(65529));
  // Restore also brings back the lowest free ids, so 3 comes next for satellites and 0 for
  // transponders.
  EXPECT_EQ(restored.NewSatelliteId(), 3);
  EXPECT_EQ(restored.NewTransponderId(), 0);

  // Anything but what Encode gives is refused and changes nothing.
  std::vector<uint8_t> short_by_one(encoded.begin(), encoded.end() - 1);
  EXPECT_FALSE(restored.Restore(short_by_one));
  EXPECT_TRUE(restored.SatelliteIdUsed(65535));
  // 3 was handed out above and the refused Restore kept that, so 4 is next.
  EXPECT_EQ(restored.NewSatelliteId(), 4);
}

}  // namespace
}  // namespace velmora
