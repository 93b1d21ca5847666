/*
 * Tests the database operations behind the service lists: closing order-number gaps, finding the
 * first free number, and sorting. It also covers building the all-services, satellite and
 * transponder lists, and the delete, up/down, move-to-index and switch edits. The fixture builds a
 * flash region with one satellite (id 7), one transponder (id 1) and the planned services, then
 * parses and renumbers it. Tests then overwrite the order numbers with WriteOrderNumber. Edits
 * take rows that each point at a ServiceListOwner and a list position, and return counts or a
 * ListChange describing what to redraw and select. The scripted prompter records messages and
 * index-dialog titles and supplies queued index answers.
 */
#include "model/service_database.h"

#include <gtest/gtest.h>

#include "tests/support/region_builder.h"
#include "tests/support/scripted_prompter.h"
#include "tests/support/template_builder.h"

namespace velmora {
namespace {

using testing::RecordBuilder;
using testing::ScriptedPrompter;

// Type filter meaning no filter; service types are 1 for TV and 0 for radio.
constexpr int kAllTypes = 2;

// Chainable plan for one service record; the default satellite 7 and transponder 1 match the
// single satellite and transponder that Open writes.
struct ServicePlan {
  ServicePlan& On(int sat, int tp) {
    sat_id = sat;
    tp_id = tp;
    return *this;
  }
  ServicePlan& Type(int value) {
    type = value;
    return *this;
  }
  ServicePlan& AudioCount(int value) {
    audio_count = value;
    return *this;
  }
  ServicePlan& Factory(int value) {
    factory = value;
    return *this;
  }
  int sat_id = 7;
  int tp_id = 1;
  int type = 1;  // 1 TV, 0 radio
  int audio_count = 3;
  int factory = 0;
};

class ServiceDatabaseTest : public ::testing::Test {
 protected:
  // Opens a database whose "PT01" slots hold `services` (flash image open:
  // parse, then working form with order numbers 0..n-1).
  void Open(const std::vector<ServicePlan>& services) {
    std::vector<std::vector<uint8_t>> records;
    for (const auto& s : services) {
      records.push_back(RecordBuilder(layouts_, NODE_PROG)
                            .Set("sat_id", s.sat_id)
                            .Set("tp_id", s.tp_id)
                            .Set("Service Type", s.type)
                            .Set("audio_count", s.audio_count)
                            .Set("Factory", s.factory)
                            .Set("Audio Pid1", 0x101)
                            .Set("Audio Pid2", 0x102)
                            .Set("Audio Pid3", 0x103)
                            .bytes());
    }
    const auto sat = RecordBuilder(layouts_, NODE_SAT).Set("sat_id", 7).bytes();
    const auto tp = RecordBuilder(layouts_, NODE_TP).Set("tp_id", 1).Set("sat_id", 7).bytes();
    // One satellite and one transponder record, followed by the service records in slot order.
    const auto region = testing::BuildFlashRegion(65536, {sat}, {tp}, records);
    // parserdb reports success as 0, while this Rearrange mode reports it as 1.
    ASSERT_EQ(db_.image().parserdb(region, prompter_), 0);
    ASSERT_EQ(db_.image().Rearrange(RearrangeMode::kWorkingRenumber, layouts_, prompter_), 1);
  }
  // Opens `n` TV services and gives slot i the order number orders[i].
  void OpenWithOrders(const std::vector<int>& orders) {
    // Default plans, all TV on satellite 7, so only the order numbers differ between slots.
    Open(std::vector<ServicePlan>(orders.size()));
    SetOrders(orders);
  }
  void SetOrders(const std::vector<int>& orders) {
    for (std::size_t i = 0; i < orders.size(); ++i) {
      ASSERT_TRUE(
          db_.WriteOrderNumber(NODE_PROG, static_cast<int>(i), static_cast<int16_t>(orders[i])));
    }
  }
  // Slots without a readable order number, such as deleted ones, are skipped, so the result
  // shrinks after a delete.
  std::vector<int> OrdersBySlot() const {
    std::vector<int> out;
    for (int slot = 0; slot < db_.image().SlotCount(NODE_PROG); ++slot) {
      if (auto n = db_.ReadOrderNumber(NODE_PROG, slot)) out.push_back(*n);
    }
    return out;
  }
  std::vector<int> OrdersAlong(const ServiceList& list) const {
    std::vector<int> out;
    // -99 marks a list entry with no order number, for example a kEmpty position.
    for (int32_t slot : list.slots())
      out.push_back(db_.ReadOrderNumber(NODE_PROG, slot).value_or(-99));
    return out;
  }
  int Number(int slot, std::string_view column) {
    return db_
        .GetFieldNumber(NODE_PROG, slot,
                        layouts_.FindField(NODE_PROG, FieldTable::kColumns, column))
        .value_or(-99);
  }
  // The rows a list view shows for `owner` under a type filter.
  std::vector<std::optional<ServiceRow>> Rows(ServiceListOwner& owner, int filter = kAllTypes) {
    std::vector<std::optional<ServiceRow>> rows;
    const int type_column = layouts_.FindField(NODE_PROG, FieldTable::kColumns, "Service Type");
    for (int p = 0; p < owner.services->count(); ++p) {
      const int32_t slot = owner.services->at(p);
      if (slot == ServiceList::kEmpty) break;
      if (filter != kAllTypes && db_.GetFieldNumber(NODE_PROG, slot, type_column) != filter)
        continue;
      rows.push_back(ServiceRow{p, &owner});
    }
    return rows;
  }
  ServiceListOwner AllServices() {
    ServiceListOwner owner;
    owner.Assign(BuildAllServicesList(db_));
    return owner;
  }

  NodeTemplate layouts_ = testing::DemoTemplate();
  ScriptedPrompter prompter_;
  Database db_{layouts_, prompter_};
};

// ------------------------------------------------------------ order numbers

TEST_F(ServiceDatabaseTest, ClosingGapsKeepsTheSequence) {
  struct Case {
    std::vector<int> before;
    std::vector<int> after;
  };
  // Numbers are replaced by their rank, with equal numbers sharing a rank. For example {9, 3, 6}
  // ranks 3 as 0, 6 as 1 and 9 as 2, giving {2, 0, 1}. Negative numbers and the int16 extremes
  // rank by value.
  const Case cases[] = {
      {{0, 2, 5}, {0, 1, 2}},          {{9, 3, 6}, {2, 0, 1}},
      {{0, 4, 4}, {0, 1, 1}},   // equal numbers stay equal
      {{-3, 0, 7}, {0, 1, 2}},  // negative numbers come first
      {{32767, -32768, 5}, {2, 0, 1}}, {{0, 1, 2}, {0, 1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.before));
    OpenWithOrders(c.before);
    CloseOrderGaps(db_);
    EXPECT_EQ(OrdersBySlot(), c.after);
  }
}

TEST_F(ServiceDatabaseTest, ClosingGapsIgnoresDeletedServices) {
  OpenWithOrders({4, 0, 8, 2});
  // Slot 1 held order 0. The remaining {4, 8, 2} rank to {1, 2, 0}.
  db_.image().DeleteNode(NODE_PROG, 1, prompter_);
  CloseOrderGaps(db_);
  EXPECT_EQ(OrdersBySlot(), (std::vector<int>{1, 2, 0}));
}

TEST_F(ServiceDatabaseTest, FirstFreeOrderNumber) {
  struct Case {
    std::vector<int> orders;
    int first_free;
    int largest;
  };
  // first_free is the smallest non-negative number not in use, or -1 when 0 through the largest
  // are all taken. largest is the maximum, but never below 0. For example {5, -1, 0} has 0 taken,
  // so 1 is free and the largest is 5.
  const Case cases[] = {
      {{0, 1, 3}, 2, 3}, {{0, 1, 2}, -1, 2}, {{}, 0, 0},        {{1, 2}, 0, 2},
      {{-4, -2}, 0, 0},  {{5, -1, 0}, 1, 5}, {{2, 2, 0}, 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.orders));
    OpenWithOrders(c.orders);
    const FreeOrderNumber free = FirstFreeOrderNumber(db_);
    EXPECT_EQ(free.first_free, c.first_free);
    EXPECT_EQ(free.largest, c.largest);
  }
}

TEST_F(ServiceDatabaseTest, SortsByOrderNumberAndReportsDuplicates) {
  // Slot 0 has order 3, slot 1 has 1 and slot 2 has 2, so list {0, 1, 2} sorts to {1, 2, 0}.
  OpenWithOrders({3, 1, 2, 1});
  ServiceList list({0, 1, 2});
  EXPECT_TRUE(SortByOrderNumber(db_, list));
  EXPECT_EQ(list.slots(), (std::vector<int32_t>{1, 2, 0}));
  EXPECT_TRUE(prompter_.messages.empty());

  // Slots 3 and 1 share order 1. The sort still completes and keeps them in list order, but it
  // returns false and prompts once.
  ServiceList with_duplicate({0, 3, 2, 1});
  EXPECT_FALSE(SortByOrderNumber(db_, with_duplicate));
  EXPECT_EQ(prompter_.messages, std::vector<std::string>{"Order Error!"});
  EXPECT_EQ(with_duplicate.slots(), (std::vector<int32_t>{3, 1, 2, 0}));  // stable

  // kEmpty entries move to the end.
  ServiceList with_empty({ServiceList::kEmpty, 2, 1});
  EXPECT_TRUE(SortByOrderNumber(db_, with_empty));
  EXPECT_EQ(with_empty.slots(), (std::vector<int32_t>{1, 2, ServiceList::kEmpty}));
}

// -------------------------------------------------------------------- lists

TEST_F(ServiceDatabaseTest, AllServicesListFollowsTheOrderNumbersAfterClosingGaps) {
  // After slot 3 is deleted, orders 5, 0 and 9 are renumbered 1, 0 and 2 along the built list. The
  // modified flag still stays clear.
  OpenWithOrders({5, 0, 9, 3});
  db_.image().DeleteNode(NODE_PROG, 3, prompter_);
  const ServiceList list = BuildAllServicesList(db_);
  EXPECT_EQ(list.slots(), (std::vector<int32_t>{1, 0, 2}));
  EXPECT_EQ(OrdersAlong(list), (std::vector<int>{0, 1, 2}));
  EXPECT_FALSE(db_.modified());
  EXPECT_TRUE(prompter_.messages.empty());
}

TEST_F(ServiceDatabaseTest, AllServicesListKeepsServicesThatShareANumber) {
  // Unlike the satellite list, the all-services list accepts a shared number without prompting.
  OpenWithOrders({1, 1, 0});
  const ServiceList list = BuildAllServicesList(db_);
  EXPECT_EQ(list.slots(), (std::vector<int32_t>{2, 0, 1}));
  EXPECT_TRUE(prompter_.messages.empty());
}

TEST_F(ServiceDatabaseTest, AllServicesListClearsAudioPidsBeyondTheCount) {
  struct Case {
    int audio_count;
    int pid1, pid2, pid3;
  };
  // Audio pids past audio_count are zeroed. A count above three keeps all three pids.
  const Case cases[] = {{0, 0, 0, 0},
                        {1, 0x101, 0, 0},
                        {2, 0x101, 0x102, 0},
                        {3, 0x101, 0x102, 0x103},
                        {20, 0x101, 0x102, 0x103}};
  std::vector<ServicePlan> services;
  for (const auto& c : cases) services.push_back(ServicePlan().AudioCount(c.audio_count));
  Open(services);
  BuildAllServicesList(db_);
  for (int slot = 0; slot < 5; ++slot) {
    SCOPED_TRACE(cases[slot].audio_count);
    EXPECT_EQ(Number(slot, "Audio Pid1"), cases[slot].pid1);
    EXPECT_EQ(Number(slot, "Audio Pid2"), cases[slot].pid2);
    EXPECT_EQ(Number(slot, "Audio Pid3"), cases[slot].pid3);
  }
  EXPECT_TRUE(db_.modified());

  // Nothing left to clear: the flag stays clear.
  db_.set_modified(false);
  // Nothing is left to clear, so the flag stays clear.
  BuildAllServicesList(db_);
  EXPECT_FALSE(db_.modified());
}

TEST_F(ServiceDatabaseTest, AllServicesListMarksFactoryServicesOnARenumberingOpen) {
  Open({ServicePlan().Factory(0), ServicePlan().Factory(1)});
  BuildAllServicesList(db_);
  EXPECT_EQ(Number(0, "Factory"), 0);
  EXPECT_FALSE(db_.modified());

  // Factory is set on every service only when the database is opened for renumbering.
  db_.set_renumber(true);
  BuildAllServicesList(db_);
  EXPECT_EQ(Number(0, "Factory"), 1);
  EXPECT_EQ(Number(1, "Factory"), 1);
  EXPECT_TRUE(db_.modified());
}

TEST_F(ServiceDatabaseTest, SatelliteAndTransponderListsSelectByIdInOrder) {
  // By slot: satellite/transponder 7/1, 8/1, 7/2, 7/1, 7/2 with orders 40, 10, 20, 30, 0.
  // Satellite 7 therefore sorts to slots 4 (0), 2 (20), 3 (30), 0 (40).
  Open({ServicePlan().On(7, 1), ServicePlan().On(8, 1), ServicePlan().On(7, 2),
        ServicePlan().On(7, 1), ServicePlan().On(7, 2)});
  SetOrders({40, 10, 20, 30, 0});
  const ServiceList sat = BuildSatelliteList(db_, 7);
  EXPECT_EQ(sat.slots(), (std::vector<int32_t>{4, 2, 3, 0}));
  EXPECT_EQ(BuildSatelliteList(db_, 8).slots(), (std::vector<int32_t>{1}));
  EXPECT_TRUE(BuildSatelliteList(db_, 9).empty());

  // A transponder list is picked from the satellite list it is given, skipping kEmpty, and then
  // sorted.
  EXPECT_EQ(BuildTransponderList(db_, 1, sat).slots(), (std::vector<int32_t>{3, 0}));
  EXPECT_EQ(BuildTransponderList(db_, 2, sat).slots(), (std::vector<int32_t>{4, 2}));
  // Taken from the satellite's list, in its order, then sorted.
  EXPECT_EQ(BuildTransponderList(db_, 2, ServiceList({2, ServiceList::kEmpty, 4})).slots(),
            (std::vector<int32_t>{4, 2}));
  EXPECT_TRUE(prompter_.messages.empty());
}

TEST_F(ServiceDatabaseTest, SatelliteListWithSharedNumbersReportsOrderError) {
  // Slots 0 and 2 share 2. The list is still built, stable as {1, 0, 2}, after an "Order Error!"
  // prompt.
  OpenWithOrders({2, 1, 2});
  const ServiceList sat = BuildSatelliteList(db_, 7);
  EXPECT_EQ(prompter_.messages, std::vector<std::string>{"Order Error!"});
  EXPECT_EQ(sat.slots(), (std::vector<int32_t>{1, 0, 2}));
}

TEST_F(ServiceDatabaseTest, ListsNeedTheLinkColumns) {
  Open({ServicePlan(), ServicePlan()});
  const ServiceList sat = BuildSatelliteList(db_, 7);
  ASSERT_EQ(sat.count(), 2);
  auto without = [](std::string_view dropped) {
    std::vector<testing::FieldPlan> fields = testing::DemoProgFields();
    for (auto& f : fields) {
      // A pos of -1 takes the column out of the layout.
      if (f.name == dropped) f.pos = -1;
    }
    return fields;
  };
  for (const char* dropped : {"sat_id", "tp_id"}) {
    SCOPED_TRACE(dropped);
    testing::SetLayout(layouts_, NODE_PROG, without(dropped));
    // Reopening makes the database use the changed layout.
    db_.ResetForOpen();
    EXPECT_TRUE(BuildSatelliteList(db_, 7).empty());
    EXPECT_TRUE(BuildTransponderList(db_, 1, sat).empty());
  }
}

// ------------------------------------------------------------------- delete

TEST_F(ServiceDatabaseTest, DeletesTheSelectedServices) {
  // Deleted positions become -1 in the owner's list, their nodes lose their addresses, and the
  // survivors' orders 1 and 3 close to 0 and 1.
  OpenWithOrders({0, 1, 2, 3});
  ServiceListOwner owner = AllServices();
  const auto rows = Rows(owner);
  const std::vector<int> selected = {0, 2};
  const DeleteResult result = DeleteServices(db_, rows, selected);
  EXPECT_EQ(result.deleted, 2);
  EXPECT_TRUE(result.refresh);
  EXPECT_TRUE(db_.modified());
  EXPECT_EQ(owner.services->slots(), (std::vector<int32_t>{-1, 1, -1, 3}));
  EXPECT_EQ(db_.image().LiveCount(NODE_PROG), 2);
  EXPECT_EQ(db_.image().NodeAddress(NODE_PROG, 2), -1);
  EXPECT_EQ(OrdersBySlot(), (std::vector<int>{0, 1}));  // gaps closed
  EXPECT_TRUE(prompter_.messages.empty());
}

TEST_F(ServiceDatabaseTest, DeleteChecksEachRowInOrder) {
  OpenWithOrders({0, 1, 2});
  ServiceListOwner owner = AllServices();
  ServiceListOwner unbuilt;
  unbuilt.service_count = 3;
  constexpr int kNoSelection = -2;
  struct Case {
    const char* message;
    std::optional<ServiceRow> row;
    int selected;
  };
  // Messages name the first failed check, in this order. 0 means the selected index is outside the
  // rows, and an empty selection also fails here. 1 means the row has no data, and 2 means it has
  // no owner. 3 means its position is outside the list, and 4 means the owner's list was never
  // built.
  const Case cases[] = {
      {"del failed 0", ServiceRow{0, &owner}, 5},
      {"del failed 0", ServiceRow{0, &owner}, -1},
      {"del failed 1", std::nullopt, 0},
      {"del failed 2", ServiceRow{0, nullptr}, 0},
      {"del failed 3", ServiceRow{3, &owner}, 0},
      {"del failed 3", ServiceRow{-1, &owner}, 0},
      {"del failed 4", ServiceRow{1, &unbuilt}, 0},
      {"del failed 0", ServiceRow{0, &owner}, kNoSelection},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    prompter_.messages.clear();
    const std::vector<std::optional<ServiceRow>> rows = {c.row};
    // No selected row at all fails the first check as well.
    std::vector<int> selected;
    if (c.selected != kNoSelection) selected.push_back(c.selected);
    const DeleteResult result = DeleteServices(db_, rows, selected);
    EXPECT_EQ(prompter_.messages, std::vector<std::string>{c.message});
    EXPECT_EQ(result.deleted, 0);
    EXPECT_FALSE(result.refresh);
    EXPECT_FALSE(db_.modified());
    EXPECT_EQ(db_.image().LiveCount(NODE_PROG), 3);
  }
}

// Selection 1 is deleted, then index 7 is out of range and stops the loop, so row 2 survives. The
// one deletion still marks the database, asks for a refresh and closes the gaps.
TEST_F(ServiceDatabaseTest, DeletionsBeforeAFailureStayAndAreMarked) {
  OpenWithOrders({0, 1, 2});
  ServiceListOwner owner = AllServices();
  const auto rows = Rows(owner);
  const std::vector<int> selected = {1, 7, 2};
  const DeleteResult result = DeleteServices(db_, rows, selected);
  EXPECT_EQ(prompter_.messages, std::vector<std::string>{"del failed 0"});
  EXPECT_EQ(result.deleted, 1);
  EXPECT_TRUE(result.refresh);
  EXPECT_TRUE(db_.modified());
  EXPECT_EQ(db_.image().LiveCount(NODE_PROG), 2);
  EXPECT_EQ(OrdersBySlot(), (std::vector<int>{0, 1}));
  EXPECT_EQ(DeleteServices(db_, rows, {}).deleted, 0);  // nothing selected
}

// ------------------------------------------------------------------ up/down

TEST_F(ServiceDatabaseTest, UpAndDownSwapNeighbouringRows) {
  OpenWithOrders({0, 1, 2});
  ServiceListOwner owner = AllServices();
  const auto rows = Rows(owner);

  // Moving row 1 up swaps positions 0 and 1 and their order numbers, so the numbers along the list
  // stay 0, 1, 2 and slot 1 now holds 0. Only those two rows are redrawn, and the selection
  // follows the moved service to row 0.
  const ListChange up = MoveServiceUp(db_, rows, 1);
  EXPECT_TRUE(up.changed);
  EXPECT_EQ(up.owner, &owner);
  EXPECT_EQ(up.redraw_from, 0);
  EXPECT_EQ(up.redraw_to, 1);
  EXPECT_EQ(up.first_row, 0);
  EXPECT_EQ(up.select_row, 0);
  EXPECT_EQ(owner.services->slots(), (std::vector<int32_t>{1, 0, 2}));
  EXPECT_EQ(OrdersAlong(*owner.services), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(db_.ReadOrderNumber(NODE_PROG, 1), 0);
  EXPECT_TRUE(db_.modified());

  // Row 1 now holds slot 0, which moves to position 2, and the selection follows it to row 2.
  const ListChange down = MoveServiceDown(db_, rows, 1);
  EXPECT_TRUE(down.changed);
  EXPECT_EQ(down.first_row, 1);
  EXPECT_EQ(down.select_row, 2);
  EXPECT_EQ(owner.services->slots(), (std::vector<int32_t>{1, 2, 0}));
  EXPECT_EQ(OrdersAlong(*owner.services), (std::vector<int>{0, 1, 2}));

  db_.set_modified(false);
  const auto before = owner.services->slots();
  // Up at the top, down at the bottom and a row of -1 change nothing and leave the flag clear.
  EXPECT_FALSE(MoveServiceUp(db_, rows, 0).changed);
  EXPECT_FALSE(MoveServiceDown(db_, rows, 2).changed);
  EXPECT_FALSE(MoveServiceDown(db_, rows, -1).changed);
  EXPECT_EQ(owner.services->slots(), before);
  EXPECT_FALSE(db_.modified());
  EXPECT_TRUE(prompter_.messages.empty());
}

TEST_F(ServiceDatabaseTest, UpSkipsServicesHiddenByTheFilter) {
  // The radio service at position 1 is hidden by the TV filter.
  Open({ServicePlan().Type(1), ServicePlan().Type(0), ServicePlan().Type(1)});
  ServiceListOwner owner = AllServices();
  const auto tv_rows = Rows(owner, 1);
  ASSERT_EQ(tv_rows.size(), 2u);
  // TV row 1 sits at position 2 and swaps with position 0, passing over the hidden radio service.
  // The redraw range covers positions 0 to 2.
  const ListChange up = MoveServiceUp(db_, tv_rows, 1);
  ASSERT_TRUE(up.changed);
  EXPECT_EQ(owner.services->slots(), (std::vector<int32_t>{2, 1, 0}));
  EXPECT_EQ(up.redraw_from, 0);
  EXPECT_EQ(up.redraw_to, 2);
  EXPECT_EQ(up.first_row, 0);
  EXPECT_EQ(OrdersAlong(*owner.services), (std::vector<int>{0, 1, 2}));
}

// --------------------------------------------------------- move and switch

class MoveTest : public ServiceDatabaseTest {
 protected:
  // Five TV services numbered 10 to 14, listed in slot order at positions 0 to 4.
  void SetUp() override {
    OpenWithOrders({10, 11, 12, 13, 14});
    owner_.Assign(ServiceList({0, 1, 2, 3, 4}));
    rows_ = Rows(owner_);
  }
  ServiceListOwner owner_;
  std::vector<std::optional<ServiceRow>> rows_;
};

TEST_F(MoveTest, MovingTheFifthRowToIndexTwo) {
  // The dialog index is 1-based and starts at 1; the answer 2 means position 1. The services at
  // positions 1 to 3 shift down one place while the numbers stay 10 to 14 along the list, so slot
  // 4 takes 11.
  prompter_.indexes.push_back(2);
  const ListChange change = MoveServiceToIndex(db_, rows_, 4);
  EXPECT_EQ(prompter_.index_titles, std::vector<std::string>{"Move Service Information"});
  EXPECT_EQ(prompter_.index_initials, std::vector<long long>{1});
  ASSERT_TRUE(change.changed);
  EXPECT_EQ(owner_.services->slots(), (std::vector<int32_t>{0, 4, 1, 2, 3}));
  EXPECT_EQ(OrdersAlong(*owner_.services), (std::vector<int>{10, 11, 12, 13, 14}));
  EXPECT_EQ(db_.ReadOrderNumber(NODE_PROG, 4), 11);
  EXPECT_EQ(change.redraw_from, 1);
  EXPECT_EQ(change.redraw_to, 4);
  EXPECT_EQ(change.first_row, 1);
  EXPECT_EQ(change.select_row, 1);
  EXPECT_TRUE(db_.modified());
}

TEST_F(MoveTest, MovingTheSecondRowToIndexFive) {
  // Index 5 is position 4. Positions 2 to 4 shift up, and slot 1 takes the last number, 14.
  prompter_.indexes.push_back(5);
  const ListChange change = MoveServiceToIndex(db_, rows_, 1);
  ASSERT_TRUE(change.changed);
  // The rows now hold the services that carried 10, 12, 13, 14, 11.
  EXPECT_EQ(owner_.services->slots(), (std::vector<int32_t>{0, 2, 3, 4, 1}));
  EXPECT_EQ(OrdersAlong(*owner_.services), (std::vector<int>{10, 11, 12, 13, 14}));
  EXPECT_EQ(db_.ReadOrderNumber(NODE_PROG, 1), 14);
  EXPECT_EQ(change.redraw_from, 1);
  EXPECT_EQ(change.redraw_to, 4);
  EXPECT_EQ(change.first_row, 1);
  EXPECT_EQ(change.select_row, 4);
}

TEST_F(MoveTest, RefusedIndexesChangeNothing) {
  struct Case {
    const char* title;
    std::optional<long long> answer;
    std::vector<std::string> messages;
  };
  // Valid answers are 1 to 5, so 0, 6 and -3 are refused. Index 3 is row 2's own place. A
  // cancelled dialog (nullopt) changes nothing and prompts nothing.
  const Case cases[] = {
      {"Move Service Information", 0, {"Invalid index"}},
      {"Move Service Information", 6, {"Invalid index"}},
      {"Move Service Information", -3, {"Invalid index"}},
      {"Move Service Information", 3, {"Same to index selected"}},
      {"Move Service Information", std::nullopt, {}},
      {"Switch Service Information", 0, {"Invalid index"}},
      {"Switch Service Information", 6, {"Invalid index"}},
      {"Switch Service Information", 3, {"Same to index selected"}},
      {"Switch Service Information", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.title) + " " + ::testing::PrintToString(c.answer));
    prompter_.messages.clear();
    prompter_.index_titles.clear();
    prompter_.indexes.push_back(c.answer);
    const bool move = std::string_view(c.title) == "Move Service Information";
    const ListChange change =
        move ? MoveServiceToIndex(db_, rows_, 2) : SwitchServiceWithIndex(db_, rows_, 2);
    EXPECT_FALSE(change.changed);
    EXPECT_EQ(prompter_.index_titles, std::vector<std::string>{c.title});
    EXPECT_EQ(prompter_.messages, c.messages);
    EXPECT_EQ(owner_.services->slots(), (std::vector<int32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(OrdersBySlot(), (std::vector<int>{10, 11, 12, 13, 14}));
    EXPECT_FALSE(db_.modified());
  }
}

TEST_F(MoveTest, SharedNumbersInTheRangeStopTheMove) {
  // Moving row 0 to index 4 spans positions 0 to 3, which hold two services numbered 11, so the
  // whole move is refused.
  SetOrders({10, 11, 11, 13, 14});
  prompter_.indexes.push_back(4);
  EXPECT_FALSE(MoveServiceToIndex(db_, rows_, 0).changed);
  EXPECT_EQ(prompter_.messages, std::vector<std::string>{"Order Error!"});
  EXPECT_EQ(owner_.services->slots(), (std::vector<int32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(OrdersBySlot(), (std::vector<int>{10, 11, 11, 13, 14}));
  EXPECT_FALSE(db_.modified());

  // Outside the range they do not matter.
  prompter_.messages.clear();
  // Positions 3 and 4 hold 13 and 14, so this move goes through with the 11s outside its range.
  prompter_.indexes.push_back(5);
  EXPECT_TRUE(MoveServiceToIndex(db_, rows_, 3).changed);
  EXPECT_TRUE(prompter_.messages.empty());
  EXPECT_EQ(owner_.services->slots(), (std::vector<int32_t>{0, 1, 2, 4, 3}));
  EXPECT_EQ(OrdersAlong(*owner_.services), (std::vector<int>{10, 11, 11, 13, 14}));
}

TEST_F(MoveTest, NumbersOutOfOrderAreHandedOutSorted) {
  struct Case {
    int row;
    long long index;
    std::vector<int32_t> slots;
  };
  // Within the moved range, the range's numbers are handed out in ascending order along the new
  // positions. Moving row 0 to index 4 gives slots {1, 2, 3, 0} the numbers 10, 11, 12 and 13,
  // whatever each slot held before.
  const Case cases[] = {{0, 4, {1, 2, 3, 0, 4}}, {3, 1, {3, 0, 1, 2, 4}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    SetOrders({10, 13, 11, 12, 14});
    // Restores the order changed by the previous case; SetOrders likewise restores the numbers.
    owner_.Assign(ServiceList({0, 1, 2, 3, 4}));
    prompter_.indexes.push_back(c.index);
    ASSERT_TRUE(MoveServiceToIndex(db_, rows_, c.row).changed);
    EXPECT_EQ(owner_.services->slots(), c.slots);
    EXPECT_EQ(OrdersAlong(*owner_.services), (std::vector<int>{10, 11, 12, 13, 14}));
  }
}

TEST_F(MoveTest, MoveUnderAFilterShiftsTheHiddenServicesToo) {
  // Radio services at positions 1 and 3; the TV rows show positions 0, 2, 4.
  Open({ServicePlan().Type(1), ServicePlan().Type(0), ServicePlan().Type(1), ServicePlan().Type(0),
        ServicePlan().Type(1)});
  SetOrders({10, 11, 12, 13, 14});
  owner_.Assign(ServiceList({0, 1, 2, 3, 4}));
  const auto tv_rows = Rows(owner_, 1);
  ASSERT_EQ(tv_rows.size(), 3u);
  prompter_.indexes.push_back(1);
  // TV row 2 at position 4 goes to TV index 1, position 0. Every service between them, the radio
  // ones included, shifts down one, so the redraw covers positions 0 to 4.
  const ListChange change = MoveServiceToIndex(db_, tv_rows, 2);
  ASSERT_TRUE(change.changed);
  EXPECT_EQ(owner_.services->slots(), (std::vector<int32_t>{4, 0, 1, 2, 3}));
  EXPECT_EQ(OrdersAlong(*owner_.services), (std::vector<int>{10, 11, 12, 13, 14}));
  EXPECT_EQ(change.redraw_from, 0);
  EXPECT_EQ(change.redraw_to, 4);
  EXPECT_EQ(change.first_row, 0);
  EXPECT_EQ(change.select_row, 0);
}

TEST_F(MoveTest, SwitchExchangesTwoRowsAndTheirNumbers) {
  prompter_.indexes.push_back(5);
  // Row 1 and index 5 exchange slots 1 and 4 together with their numbers: slot 1 takes 14 and slot
  // 4 takes 11, so the list still reads 10 to 14.
  const ListChange change = SwitchServiceWithIndex(db_, rows_, 1);
  EXPECT_EQ(prompter_.index_titles, std::vector<std::string>{"Switch Service Information"});
  EXPECT_EQ(prompter_.index_initials, std::vector<long long>{1});
  ASSERT_TRUE(change.changed);
  EXPECT_EQ(owner_.services->slots(), (std::vector<int32_t>{0, 4, 2, 3, 1}));
  EXPECT_EQ(OrdersAlong(*owner_.services), (std::vector<int>{10, 11, 12, 13, 14}));
  EXPECT_EQ(db_.ReadOrderNumber(NODE_PROG, 1), 14);
  EXPECT_EQ(db_.ReadOrderNumber(NODE_PROG, 4), 11);
  EXPECT_EQ(change.redraw_from, 1);
  EXPECT_EQ(change.redraw_to, 4);
  EXPECT_EQ(change.first_row, 1);
  EXPECT_EQ(change.select_row, 4);
  EXPECT_TRUE(db_.modified());

  prompter_.indexes.push_back(1);
  // Row 3 with index 1 exchanges positions 3 and 0.
  const ListChange back = SwitchServiceWithIndex(db_, rows_, 3);
  ASSERT_TRUE(back.changed);
  EXPECT_EQ(back.first_row, 0);
  EXPECT_EQ(back.select_row, 0);
  EXPECT_EQ(owner_.services->slots(), (std::vector<int32_t>{3, 4, 2, 0, 1}));
}

TEST_F(MoveTest, RowsWithoutDataAreNotMoved) {
  std::vector<std::optional<ServiceRow>> rows = rows_;
  // Row 3 loses its data. Moving row 0 to index 4 spans it, and moving row 4 up needs it, so both
  // are refused.
  rows[3].reset();
  prompter_.indexes.push_back(4);
  EXPECT_FALSE(MoveServiceToIndex(db_, rows, 0).changed);
  EXPECT_FALSE(MoveServiceUp(db_, rows, 4).changed);
  EXPECT_FALSE(SwitchServiceWithIndex(db_, rows, 3).changed);  // no dialog for a row without data
  // Rows of two different lists are never exchanged.
  ServiceListOwner other;
  other.Assign(ServiceList({0, 1, 2, 3, 4}));
  // Row 3 now points into another owner's list, so a swap with row 2 would cross lists and is
  // refused; neither list changes.
  rows[3] = ServiceRow{3, &other};
  EXPECT_FALSE(MoveServiceDown(db_, rows, 2).changed);
  EXPECT_EQ(other.services->slots(), (std::vector<int32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(owner_.services->slots(), (std::vector<int32_t>{0, 1, 2, 3, 4}));
  EXPECT_FALSE(db_.modified());
}

}  // namespace
}  // namespace velmora
