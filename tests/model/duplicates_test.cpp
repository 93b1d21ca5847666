#include "model/duplicates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/model/edit_fixture.h"

namespace velmora {
namespace {

using testing::ChannelPlan;
using testing::EditFixture;
using Texts = std::vector<std::string>;

// Astra (7): tp 1 and tp 2; Hotbird (3): tp 5. Service slots in plan order.
ChannelPlan Plan(std::vector<testing::ServicePlan> services) {
  ChannelPlan plan;
  plan.satellites = {{u"Astra", 7}, {u"Hotbird", 3}};
  plan.transponders = {{7, 1, 11778, 0, 27500}, {7, 2, 12000, 1, 22000}, {3, 5, 10971, 1, 29700}};
  plan.services = std::move(services);
  return plan;
}
testing::ServicePlan Service(std::u16string name, int sat, int tp, int id) {
  return {.name = std::move(name), .sat_id = sat, .tp_id = tp, .service_id = id};
}

class DuplicatesTest : public EditFixture {
 protected:
  // "slot name" of every member, one text per group with its description.
  std::vector<std::string> Describe(const std::vector<DuplicateGroup>& groups) {
    std::vector<std::string> out;
    for (const auto& g : groups) {
      std::string text = g.Description() + ":";
      for (const auto& e : g.services)
        text += " " + std::to_string(e.slot) + "@" + std::to_string(e.position);
      out.push_back(text);
    }
    return out;
  }
};

TEST_F(DuplicatesTest, FindsSameIdOnATransponderAndSameNameOnASatellite) {
  Open(Plan({
      Service(u"Das Erste", 7, 1, 10),  // 0
      Service(u"ZDF", 7, 1, 10),        // 1: same id as 0 on tp 1
      Service(u"Das Erste", 7, 2, 11),  // 2: same name as 0 on Astra
      Service(u"ZDF", 3, 5, 10),        // 3: other satellite: no group with 1
      Service(u"Arte", 7, 2, 10),       // 4: id 10 on tp 2: no group with 0
      Service(u"Arte", 3, 5, 12),       // 5: name on Hotbird, not Astra's
      Service(u"Rai", 3, 5, 12),        // 6: same id as 5 on tp 5
      Service(u"Das Erste", 7, 1, 10),  // 7: same id and name as 0
  }));
  const auto groups = FindDuplicates(db_, tree_);
  EXPECT_EQ(Describe(groups), (Texts{
                                  "Same service ID 10: 0@1 1@2 7@5",
                                  "Same name \"Das Erste\": 0@1 2@3 7@5",
                                  "Same service ID 12: 5@2 6@3",
                              }));
  ASSERT_EQ(groups.size(), 3u);
  const DuplicateEntry& e = groups[1].services[1];
  EXPECT_EQ(e.name, "Das Erste");
  EXPECT_EQ(e.satellite, "Astra");
  EXPECT_EQ(e.transponder, "[ 2 ]  TP_12000_V_22000");
  EXPECT_EQ(groups[2].services[0].satellite, "Hotbird");
  EXPECT_EQ(groups[2].services[0].transponder, "[ 1 ]  TP_10971_V_29700");
  // All but the first of each group; slot 0 leads two groups and stays.
  EXPECT_EQ(ExtraCopies(groups), (std::vector<int32_t>{1, 2, 6, 7}));
}

TEST_F(DuplicatesTest, PositionsFollowTheOrderNumbers) {
  Open(Plan({Service(u"A", 7, 1, 1), Service(u"B", 7, 1, 2), Service(u"A", 7, 1, 3)}));
  // Slot 2 first in Astra's list.
  db_.WriteOrderNumber(NODE_PROG, 2, -1);
  const auto groups = FindDuplicates(db_, tree_);
  EXPECT_EQ(Describe(groups), Texts{"Same name \"A\": 2@1 0@2"});
}

TEST_F(DuplicatesTest, NoneInADistinctListAndNoIdsWithoutTheField) {
  Open(Plan({Service(u"A", 7, 1, 1), Service(u"B", 7, 1, 2), Service(u"C", 3, 5, 1)}));
  EXPECT_TRUE(FindDuplicates(db_, tree_).empty());

  // A layout without "Service ID": equal ids are no longer seen.
  testing::SetLayout(layouts_, NODE_PROG,
                     {testing::Number("sat_id", 16, 4, 1), testing::Number("tp_id", 16, 5, 1),
                      testing::String("Service Name", 17, 1), testing::Number("Service Type", 1, 2),
                      testing::Number("Video Pid", 15, 3)});
  db_.ResetForOpen();
  nav_.Clear();
  Open(Plan({Service(u"A", 7, 1, 1), Service(u"B", 7, 1, 1), Service(u"B", 7, 1, 1)}));
  EXPECT_EQ(Describe(FindDuplicates(db_, tree_)), Texts{"Same name \"B\": 1@2 2@3"});
}

TEST_F(DuplicatesTest, DeletingThemIsOneStepThatUndoTakesBack) {
  Open(Plan({Service(u"A", 7, 1, 1), Service(u"B", 7, 1, 1), Service(u"C", 7, 1, 3),
             Service(u"A", 7, 2, 4)}));
  nav_.Select(All());
  const auto before = ImageBytes();
  const auto groups = edits_.FindDuplicates();
  const auto extra = ExtraCopies(groups);
  ASSERT_EQ(extra, (std::vector<int32_t>{1, 3}));
  ASSERT_TRUE(edits_.DeleteDuplicates(extra));
  EXPECT_EQ(edits_.UndoText(), "Undo Delete 2 duplicates");
  EXPECT_EQ(Names(), (Texts{"A", "C"}));
  EXPECT_TRUE(edits_.FindDuplicates().empty());
  // Every item's list lost them: the transponders list what is left.
  nav_.Select(Tp(0, 1));
  EXPECT_TRUE(Names().empty());
  nav_.Select(Tp(0, 0));
  EXPECT_EQ(Names(), (Texts{"A", "C"}));
  EXPECT_EQ(RowOrders(), (std::vector<int>{0, 1}));

  ASSERT_TRUE(edits_.Undo());
  EXPECT_EQ(ImageBytes(), before);
  EXPECT_EQ(Names(), (Texts{"A", "B", "C", "A"}));  // back on "All Services"
  EXPECT_EQ(edits_.FindDuplicates().size(), 2u);
  EXPECT_FALSE(db_.modified());
  // Deleting what is already gone does nothing.
  ASSERT_TRUE(edits_.Redo());
  EXPECT_FALSE(edits_.DeleteDuplicates(extra));
  EXPECT_EQ(edits_.history().step_count(), 1u);
}

TEST_F(DuplicatesTest, SelectShowsTheSmallestItemListingThemAll) {
  Open(Plan({Service(u"A", 7, 1, 1), Service(u"B", 7, 1, 1), Service(u"A", 7, 2, 4),
             Service(u"X", 3, 5, 9)}));
  struct Case {
    std::vector<int32_t> slots;
    const NavItem* item;
    Texts selected;
  };
  const Case cases[] = {
      {{0, 1}, Tp(0, 0), {"A", "B"}},
      {{0, 2}, Sat(0), {"A", "A"}},
      {{0, 3}, All(), {"A", "X"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(edits_.SelectServices(c.slots), static_cast<int>(c.slots.size()));
    EXPECT_EQ(view_.current_item(), c.item);
    EXPECT_EQ(SelectedNames(), c.selected);
  }
  EXPECT_FALSE(edits_.CanUndo());  // selecting is no edit
}

}  // namespace
}  // namespace velmora
