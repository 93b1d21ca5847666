/*
 * Tests the row-arranging helpers, the cell comparison and stable sort, and ReorderList on an open
 * demo database. The arrange functions take a vector of entry slots plus a row-to-position vector,
 * so entries without a row keep their places while selected rows move; each call returns the new
 * entry order. ReorderList hands the order numbers a service list already holds back out along a
 * new slot order, writes them to the database and reports the span of rows that changed.
 */
#include "model/list_reorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/channel_db_builder.h"
#include "tests/support/scripted_prompter.h"
#include "tests/support/template_builder.h"

namespace velmora {
namespace {

// A list of entries 10, 11, ... (slots) where every row shows one entry, or
// where the entries at `hidden` positions have no row.
struct Rows {
  std::vector<int32_t> entries;
  // For each row, the index in entries that the row shows; with hidden {2} out of five this is {0,
  // 1, 3, 4}.
  std::vector<int> positions;
};
Rows MakeRows(int count, std::vector<int> hidden = {}) {
  Rows r;
  for (int p = 0; p < count; ++p) {
    r.entries.push_back(10 + p);
    if (std::find(hidden.begin(), hidden.end(), p) == hidden.end()) r.positions.push_back(p);
  }
  return r;
}
// One flag per row, true for the rows listed in selected; each listed row must be below rows.
std::vector<bool> Flags(std::size_t rows, std::vector<int> selected) {
  std::vector<bool> flags(rows, false);
  for (int r : selected) flags[static_cast<std::size_t>(r)] = true;
  return flags;
}

TEST(ArrangeRowsTest, UpAndDownMoveEachFreeRowByOne) {
  struct Case {
    const char* name;
    int count;
    std::vector<int> hidden;
    std::vector<int> selected;  // rows
    bool up;
    std::vector<int32_t> expected;
  };
  // A selected row stops when it is at the edge or next to a selected row that cannot move, so a
  // block at the top stays whole; Down mirrors this at the bottom.
  const Case cases[] = {
      {"one row up", 5, {}, {2}, true, {10, 12, 11, 13, 14}},
      {"block up", 5, {}, {2, 3}, true, {10, 12, 13, 11, 14}},
      {"two apart up", 5, {}, {1, 3}, true, {11, 10, 13, 12, 14}},
      {"top row stays, others move", 5, {}, {0, 2}, true, {10, 12, 11, 13, 14}},
      {"top block stays", 5, {}, {0, 1}, true, {10, 11, 12, 13, 14}},
      {"block down", 5, {}, {1, 2}, false, {10, 13, 11, 12, 14}},
      {"bottom row stays", 5, {}, {2, 4}, false, {10, 11, 13, 12, 14}},
      // Position 2 is hidden: row 2 shows entry 13; up swaps it with row 1
      // (entry 11), the hidden entry keeps its place.
      {"over a hidden entry", 5, {2}, {2}, true, {10, 13, 12, 11, 14}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Rows r = MakeRows(c.count, c.hidden);
    const auto flags = Flags(r.positions.size(), c.selected);
    const auto out = c.up ? ArrangeRowsUp(r.entries, r.positions, flags)
                          : ArrangeRowsDown(r.entries, r.positions, flags);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(ArrangeRowsTest, DropBeforeARowKeepsTheMovedRowsInOrder) {
  struct Case {
    const char* name;
    std::vector<int> hidden;
    std::vector<int> selected;
    int target;
    std::vector<int32_t> expected;
  };
  // When the target row is itself selected, the block goes before the first unselected row after
  // it: rows 0 and 2 with target 2 leave 11, 13, 14, and 10, 12 go before 13.
  const Case cases[] = {
      {"to the top", {}, {3, 4}, 0, {13, 14, 10, 11, 12}},
      {"to the end", {}, {0, 2}, 5, {11, 13, 14, 10, 12}},
      {"between", {}, {0, 4}, 2, {11, 10, 14, 12, 13}},
      {"onto itself", {}, {2}, 2, {10, 11, 12, 13, 14}},
      {"inside the selection", {}, {1, 2, 3}, 2, {10, 11, 12, 13, 14}},
      {"inside, spread", {}, {0, 2}, 2, {11, 10, 12, 13, 14}},
      {"target past the end is the end", {}, {0}, 99, {11, 12, 13, 14, 10}},
      // Row 2 shows entry 13 (position 2 is hidden); dropping row 0 before it
      // puts 10 right before 13, after the hidden 12.
      {"before a row after a hidden entry", {2}, {0}, 2, {11, 12, 10, 13, 14}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Rows r = MakeRows(5, c.hidden);
    EXPECT_EQ(
        ArrangeRowsBefore(r.entries, r.positions, Flags(r.positions.size(), c.selected), c.target),
        c.expected);
  }
}

TEST(ArrangeRowsTest, AtPlacesTheBlockStartingAtARow) {
  const Rows r = MakeRows(6);
  const auto flags = Flags(6, {1, 4});
  EXPECT_EQ(ArrangeRowsAt(r.entries, r.positions, flags, 0),
            (std::vector<int32_t>{11, 14, 10, 12, 13, 15}));
  EXPECT_EQ(ArrangeRowsAt(r.entries, r.positions, flags, 3),
            (std::vector<int32_t>{10, 12, 13, 11, 14, 15}));
  // Row 5 would leave no room for the second row: the block ends at the bottom.
  EXPECT_EQ(ArrangeRowsAt(r.entries, r.positions, flags, 5),
            (std::vector<int32_t>{10, 12, 13, 15, 11, 14}));
}

// Texts that are whole numbers compare by value and come before other texts, so 12a, not being a
// number, follows 12; other texts compare ignoring case, uppercase first on a tie, and letters
// outside ASCII by code point, as ü after u shows.
TEST(CompareCellTextsTest, NumbersByValueThenTextsIgnoringCase) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  const Case cases[] = {
      {"9", "10", -1},         {"10", "9", 1},     {"007", "7", 0},    {"5", "abc", -1},
      {"abc", "5", 1},         {"abc", "ABD", -1}, {"BBC", "bbc", -1}, {"bbc", "BBC", 1},
      {"Zürich", "Zurich", 1}, {"", "a", -1},      {"TV", "Radio", 1}, {"Ελληνικά", "Радио", -1},
      {"12a", "12", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(CompareCellTexts(c.a, c.b), c.expected);
  }
}

TEST(SortEntriesTest, StableInBothDirections) {
  const std::vector<int32_t> entries = {1, 2, 3, 4, 5};
  const std::vector<std::string> keys = {"b", "a", "b", "10", "a"};
  // Ascending, the number 10 comes first, then the two a entries (2, 5), then the two b entries
  // (1, 3).
  EXPECT_EQ(SortEntries(entries, keys, false), (std::vector<int32_t>{4, 2, 5, 1, 3}));
  // Equal keys keep their order when descending too.
  EXPECT_EQ(SortEntries(entries, keys, true), (std::vector<int32_t>{1, 3, 2, 5, 4}));
}

// Five services A to E on one transponder, in slots 0 to 4; Order reads a slot's number back, or
// -99 when it cannot be read.
class ReorderListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ChannelPlan plan;
    plan.satellites = {{u"Astra", 7}};
    plan.transponders = {{7, 1, 11778, 0, 27500}};
    for (const char16_t* name : {u"A", u"B", u"C", u"D", u"E"}) {
      plan.services.push_back({.name = name, .sat_id = 7, .tp_id = 1});
    }
    ASSERT_TRUE(testing::OpenChannels(db_, plan));
    // Order numbers 10, 11, 12, 13, 14 in slot order.
    for (int slot = 0; slot < 5; ++slot) db_.WriteOrderNumber(NODE_PROG, slot, int16_t(10 + slot));
  }
  int Order(int slot) { return db_.ReadOrderNumber(NODE_PROG, slot).value_or(-99); }

  NodeTemplate layouts_ = testing::DemoTemplate();
  testing::ScriptedPrompter prompter_;
  Database db_{layouts_, prompter_};
};

// The list's numbers, taken in ascending order, go to the slots along the new order, so slot 3,
// now first, gets 10; the change spans rows 0 to 4.
TEST_F(ReorderListTest, NumbersFollowTheNewOrderAndStayTheSameSet) {
  ServiceList list({0, 1, 2, 3, 4});
  const std::vector<int32_t> order = {3, 0, 1, 4, 2};
  const auto change = ReorderList(db_, list, order);
  ASSERT_TRUE(change);
  EXPECT_EQ(change->first, 0);
  EXPECT_EQ(change->last, 4);
  EXPECT_EQ(list.slots(), order);
  // Along the new order the numbers are 10..14 again.
  EXPECT_EQ(Order(3), 10);
  EXPECT_EQ(Order(0), 11);
  EXPECT_EQ(Order(1), 12);
  EXPECT_EQ(Order(4), 13);
  EXPECT_EQ(Order(2), 14);
}

TEST_F(ReorderListTest, ASubListHandsOutOnlyItsOwnNumbers) {
  // The list of slots 1, 3 and 4 (numbers 11, 13, 14): reversed.
  ServiceList list({1, 3, 4});
  // Its own numbers 11, 13, 14 go out along 4, 3, 1; slots 0 and 2, outside the list, keep theirs,
  // and the change covers the list's rows 0 to 2.
  const auto change = ReorderList(db_, list, std::vector<int32_t>{4, 3, 1});
  ASSERT_TRUE(change);
  EXPECT_EQ(change->first, 0);
  EXPECT_EQ(change->last, 2);
  EXPECT_EQ(Order(4), 11);
  EXPECT_EQ(Order(3), 13);
  EXPECT_EQ(Order(1), 14);
  EXPECT_EQ(Order(0), 10);  // untouched
  EXPECT_EQ(Order(2), 12);
}

// A slot missing from the list, a repeated slot, or a slot whose number cannot be read each make
// ReorderList return nothing, and neither the list nor the stored numbers change.
TEST_F(ReorderListTest, RefusesWhatIsNotAPermutation) {
  ServiceList list({0, 1, 2});
  EXPECT_FALSE(ReorderList(db_, list, std::vector<int32_t>{0, 1, 3}));
  EXPECT_FALSE(ReorderList(db_, list, std::vector<int32_t>{0, 0, 1}));
  db_.image().DeleteNode(NODE_PROG, 2, prompter_);  // no readable number
  EXPECT_FALSE(ReorderList(db_, list, std::vector<int32_t>{2, 1, 0}));
  EXPECT_EQ(list.slots(), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(Order(0), 10);
  EXPECT_EQ(Order(1), 11);
}

// A result still comes back when nothing moves, but changed() is false on it.
TEST_F(ReorderListTest, UnchangedOrderReportsNoChange) {
  ServiceList list({0, 1, 2, 3, 4});
  const auto change = ReorderList(db_, list, std::vector<int32_t>{0, 1, 2, 3, 4});
  ASSERT_TRUE(change);
  EXPECT_FALSE(change->changed());
}

}  // namespace
}  // namespace velmora
