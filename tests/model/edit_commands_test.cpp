/*
 * Drives EditCommands through the shared EditFixture. Each test opens a channel plan, picks an
 * item with nav_ and rows with view_ or Select, runs a command on edits_, and checks the listed
 * names, the order numbers, the image bytes, the modified flag and the undo and redo texts. The
 * cases cover moves and deletes of several rows, sorting and its header arrow, how the history
 * treats writes made outside its steps, navigator item commands, dialog edits, menu states and the
 * free text and drop helpers. Undo is expected to restore the image byte for byte and to clear
 * modified once it reaches the saved state.
 */
#include "model/edit_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/model/edit_fixture.h"

namespace velmora {
namespace {

using testing::EditFixture;
using testing::OneTransponder;
using Texts = std::vector<std::string>;

class EditCommandsTest : public EditFixture {
 protected:
  // A, B, C, D, E, F on Astra's first transponder, which is shown.
  void OpenSix() {
    // The ASSERT stops a test early if the shown list does not start as A to F.
    Open(OneTransponder({u"A", u"B", u"C", u"D", u"E", u"F"}));
    nav_.Select(Tp(0, 0));
    ASSERT_EQ(Names(), (Texts{"A", "B", "C", "D", "E", "F"}));
  }
  // The order numbers along the rows increase and are exactly 0..5.
  void ExpectOrdersArePermutation() {
    // The rows must carry increasing order numbers that are exactly 0..5, none skipped or
    // repeated. A move that reused or dropped a number would fail here.
    const auto orders = RowOrders();
    EXPECT_TRUE(std::is_sorted(orders.begin(), orders.end()));
    auto sorted = orders;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  }
};

// modified counts flips of the flag rather than writes; history counts recorded steps.
struct CountingObserver : EditObserver {
  int history = 0;
  int modified = 0;
  void OnHistoryChanged() override { ++history; }
  void OnModifiedChanged() override { ++modified; }
};

// --- many rows at once ------------------------------------------------------------

TEST_F(EditCommandsTest, MultiRowCommandsAreOneStepKeepingTheRowsSelected) {
  struct Case {
    const char* name;
    std::vector<int> selected;
    int command;  // 0 up, 1 down, 2 drop before row `target`, 3 move to index `target`
    int target;
    Texts rows;
    Texts selected_after;
    std::string undo_text;
  };
  // For example, "up" on rows 2 and 4 lifts C over B and E over D. With row 0 selected, A stays at
  // the top and only D moves. Dropping rows 0 and 2 at target 6 appends A and C in that order.
  // "Move to index 1" counts from 1, so D and F go to the top.
  const Case cases[] = {
      {"up", {2, 4}, 0, 0, {"A", "C", "B", "E", "D", "F"}, {"C", "E"}, "Undo Move 2 services up"},
      {"up with the top row",
       {0, 3},
       0,
       0,
       {"A", "B", "D", "C", "E", "F"},
       {"A", "D"},
       "Undo Move 2 services up"},
      {"down",
       {0, 1, 2},
       1,
       0,
       {"D", "A", "B", "C", "E", "F"},
       {"A", "B", "C"},
       "Undo Move 3 services down"},
      {"drop at the end",
       {0, 2},
       2,
       6,
       {"B", "D", "E", "F", "A", "C"},
       {"A", "C"},
       "Undo Move 2 services"},
      {"drop between",
       {4, 5},
       2,
       1,
       {"A", "E", "F", "B", "C", "D"},
       {"E", "F"},
       "Undo Move 2 services"},
      {"move to index 1",
       {3, 5},
       3,
       1,
       {"D", "F", "A", "B", "C", "E"},
       {"D", "F"},
       "Undo Move 2 services"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenSix();
    const auto before = ImageBytes();
    Select(c.selected);
    bool done = false;
    switch (c.command) {
      case 0:
        done = edits_.MoveSelectedUp();
        break;
      case 1:
        done = edits_.MoveSelectedDown();
        break;
      case 2:
        done = edits_.MoveRowsTo(c.selected, c.target);
        break;
      case 3:
        // MoveSelectedToIndex asks the prompter for the index, so the answer is queued first.
        prompter_.indexes.push_back(c.target);
        done = edits_.MoveSelectedToIndex();
        break;
    }
    ASSERT_TRUE(done);
    EXPECT_EQ(Names(), c.rows);
    EXPECT_EQ(SelectedNames(), c.selected_after);
    ExpectOrdersArePermutation();
    EXPECT_TRUE(db_.modified());
    // However many rows moved, the history records a single step.
    EXPECT_EQ(edits_.history().step_count(), 1u);
    EXPECT_EQ(edits_.UndoText(), c.undo_text);

    ASSERT_TRUE(edits_.Undo());
    EXPECT_EQ(Names(), (Texts{"A", "B", "C", "D", "E", "F"}));
    EXPECT_EQ(view_.SelectedRows(), c.selected);
    EXPECT_EQ(ImageBytes(), before);
    EXPECT_FALSE(db_.modified());
    // The redo text is the undo text with a different first word: "Undo Move 2 services
    // up".substr(4) gives " Move 2 services up".
    EXPECT_EQ(edits_.RedoText(), "Redo" + c.undo_text.substr(4));

    ASSERT_TRUE(edits_.Redo());
    EXPECT_EQ(Names(), c.rows);
    EXPECT_EQ(SelectedNames(), c.selected_after);
    EXPECT_TRUE(db_.modified());
    // A fresh database for the next case.
    nav_.Clear();
  }
}

TEST_F(EditCommandsTest, MultiRowMoveMessages) {
  OpenSix();
  Select({1, 2});
  // Indexes run from 1 to 6 for six rows, so 0 and 7 are refused. Index 2 is where the selected
  // block (rows 1 and 2) already starts.
  prompter_.indexes = {0, 7, 2};
  EXPECT_FALSE(edits_.MoveSelectedToIndex());  // 0
  EXPECT_FALSE(edits_.MoveSelectedToIndex());  // 7
  EXPECT_FALSE(edits_.MoveSelectedToIndex());  // already at row 2
  EXPECT_EQ(prompter_.messages,
            (std::vector<std::string>{"Invalid index", "Invalid index", "Same to index selected"}));
  EXPECT_EQ(prompter_.index_titles.back(), "Move Service Information");
  EXPECT_FALSE(edits_.CanUndo());
  // None of the refusals leaves a step or sets modified.
  EXPECT_FALSE(db_.modified());
}

TEST_F(EditCommandsTest, OneRowKeepsTheListsOwnBehaviour) {
  OpenSix();
  // With one row selected, the list's own rules apply: row 0 cannot move up.
  view_.SelectRow(0);
  EXPECT_FALSE(edits_.MoveSelectedUp());  // row 0: nothing
  EXPECT_FALSE(edits_.CanUndo());
  view_.SelectRow(3);
  ASSERT_TRUE(edits_.MoveSelectedUp());
  EXPECT_EQ(Names(), (Texts{"A", "B", "D", "C", "E", "F"}));
  EXPECT_EQ(view_.SelectedRows(), std::vector<int>{2});
  EXPECT_EQ(edits_.UndoText(), "Undo Move 1 service up");

  view_.SelectRow(0);
  prompter_.indexes = {1};
  EXPECT_FALSE(edits_.MoveSelectedToIndex());
  EXPECT_EQ(prompter_.messages.back(), "Same to index selected");

  prompter_.indexes = {6};
  // Switching row 0 with index 6 exchanges A and F. The earlier move is a separate step, hence the
  // two undos below.
  ASSERT_TRUE(edits_.SwitchSelectedWithIndex());
  EXPECT_EQ(Names(), (Texts{"F", "B", "D", "C", "E", "A"}));
  EXPECT_EQ(edits_.UndoText(), "Undo Switch 2 services");
  ASSERT_TRUE(edits_.Undo());
  ASSERT_TRUE(edits_.Undo());
  EXPECT_EQ(Names(), (Texts{"A", "B", "C", "D", "E", "F"}));
  EXPECT_FALSE(db_.modified());
}

TEST_F(EditCommandsTest, SwitchNeedsExactlyOneRow) {
  OpenSix();
  Select({1, 2});
  // Switching works on exactly one row; with two rows selected it fails before asking for an
  // index.
  EXPECT_FALSE(edits_.SwitchSelectedWithIndex());
  EXPECT_TRUE(prompter_.index_titles.empty());
}

TEST_F(EditCommandsTest, DeleteOfSeveralRowsIsOneStep) {
  OpenSix();
  const auto before = ImageBytes();
  const int live = db_.image().LiveCount(NODE_PROG);
  Select({1, 3, 4});
  // The three rows go in one step. The selection moves to the row that took B's place, and undo
  // selects B, D and E again.
  ASSERT_TRUE(edits_.DeleteSelected());
  EXPECT_EQ(Names(), (Texts{"A", "C", "F"}));
  EXPECT_EQ(SelectedNames(), Texts{"C"});  // the row now where B was
  EXPECT_EQ(db_.image().LiveCount(NODE_PROG), live - 3);
  EXPECT_EQ(edits_.UndoText(), "Undo Delete 3 services");

  ASSERT_TRUE(edits_.Undo());
  EXPECT_EQ(Names(), (Texts{"A", "B", "C", "D", "E", "F"}));
  EXPECT_EQ(SelectedNames(), (Texts{"B", "D", "E"}));
  EXPECT_EQ(db_.image().LiveCount(NODE_PROG), live);
  EXPECT_EQ(ImageBytes(), before);
  EXPECT_EQ(edits_.RedoText(), "Redo Delete 3 services");

  ASSERT_TRUE(edits_.Redo());
  EXPECT_EQ(Names(), (Texts{"A", "C", "F"}));
  // The other items' lists follow: the satellite lists three services.
  nav_.Select(Sat(0));
  EXPECT_EQ(Names(), (Texts{"A", "C", "F"}));
}

// --- sorting -----------------------------------------------------------------------

TEST_F(EditCommandsTest, SortByColumnAscendingAndDescending) {
  testing::ChannelPlan plan =
      OneTransponder({u"delta", u"Alpha", u"Radio b", u"charlie", u"Bravo"});
  // Two services share id 20, to show that ties keep the order they had before the sort.
  const int ids[] = {300, 20, 1000, 3, 20};
  for (std::size_t i = 0; i < plan.services.size(); ++i) plan.services[i].service_id = ids[i];
  Open(plan);
  nav_.Select(Tp(0, 0));
  // Column 0 is the index column, so the name is column 1. The id column is found by its title.
  const int name_column = 1;
  const auto& columns = view_.columns();
  const int id_column =
      static_cast<int>(std::find_if(columns.begin(), columns.end(),
                                    [](const ListColumn& c) { return c.title == "Service ID"; }) -
                       columns.begin());
  ASSERT_LT(id_column, static_cast<int>(columns.size()));

  struct Case {
    int column;
    SortOrder order;
    Texts rows;
    std::string step;
  };
  // The name order ignores case: Alpha, Bravo, charlie, delta, Radio b. By id descending the list
  // is 1000, 300, the two 20s in their current order, then 3.
  const Case cases[] = {
      {name_column,
       SortOrder::kAscending,
       {"Alpha", "Bravo", "charlie", "delta", "Radio b"},
       "Sort by Service Name (Ascending)"},
      {name_column,
       SortOrder::kDescending,
       {"Radio b", "delta", "charlie", "Bravo", "Alpha"},
       "Sort by Service Name (Descending)"},
      // By value; the two services with id 20 keep the order they had (Bravo
      // before Alpha after the sort above).
      {id_column,
       SortOrder::kAscending,
       {"charlie", "Bravo", "Alpha", "delta", "Radio b"},
       "Sort by Service ID (Ascending)"},
      {id_column,
       SortOrder::kDescending,
       {"Radio b", "delta", "Bravo", "Alpha", "charlie"},
       "Sort by Service ID (Descending)"},
  };
  const auto before = ImageBytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    ASSERT_TRUE(edits_.SortList(c.column, c.order));
    EXPECT_EQ(Names(), c.rows);
    auto orders = RowOrders();
    EXPECT_TRUE(std::is_sorted(orders.begin(), orders.end()));
    std::sort(orders.begin(), orders.end());
    // Each sort rewrites the order numbers as 0..4 along the new row order.
    EXPECT_EQ(orders, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(edits_.UndoText(), "Undo " + c.step);
  }
  // Sorting again the same way moves nothing and records nothing.
  EXPECT_FALSE(edits_.SortList(id_column, SortOrder::kDescending));
  // Four sorts made four steps; the repeated descending sort added none.
  EXPECT_EQ(edits_.history().step_count(), 4u);
  while (edits_.CanUndo()) ASSERT_TRUE(edits_.Undo());
  // Undoing all four steps restores the first order and the bytes, and clears modified.
  EXPECT_EQ(Names(), (Texts{"delta", "Alpha", "Radio b", "charlie", "Bravo"}));
  EXPECT_EQ(ImageBytes(), before);
  EXPECT_FALSE(db_.modified());
}

// A click on a column title sorts ascending; a second click on the same
// title turns the list round; another column starts ascending again.
TEST_F(EditCommandsTest, HeaderClicksSortAscendingThenDescending) {
  Open(OneTransponder({u"delta", u"Alpha", u"charlie", u"Bravo"}));
  nav_.Select(Tp(0, 0));
  struct Case {
    int column;
    std::optional<SortOrder> order;
    Texts rows;
  };
  const Case cases[] = {
      {1, SortOrder::kAscending, {"Alpha", "Bravo", "charlie", "delta"}},
      {1, SortOrder::kDescending, {"delta", "charlie", "Bravo", "Alpha"}},
      {1, SortOrder::kAscending, {"Alpha", "Bravo", "charlie", "delta"}},
      // "Index" is the order the rows have: ascending never moves them, so
      // each click reverses the list.
      {0, SortOrder::kDescending, {"delta", "charlie", "Bravo", "Alpha"}},
      {0, SortOrder::kDescending, {"Alpha", "Bravo", "charlie", "delta"}},
  };
  int steps = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.rows));
    // SortByHeader returns the order it applied, or nullopt when it recorded nothing.
    EXPECT_EQ(edits_.SortByHeader(c.column), c.order);
    EXPECT_EQ(Names(), c.rows);
    // Each click here makes one more step.
    EXPECT_EQ(edits_.history().step_count(), static_cast<std::size_t>(++steps));
  }
  // A column whose texts are all alike moves nothing and records nothing;
  // so does a column the list does not have.
  const auto type_column = 2;
  ASSERT_EQ(view_.columns()[type_column].title, "Service Type");
  EXPECT_EQ(edits_.SortByHeader(type_column), std::nullopt);
  EXPECT_EQ(edits_.SortByHeader(99), std::nullopt);
  EXPECT_EQ(edits_.history().step_count(), static_cast<std::size_t>(steps));
  // Nothing to sort outside a list of services.
  nav_.Select(tree_.FindRoot(NAV_SATELLITES));
  EXPECT_EQ(edits_.SortByHeader(1), std::nullopt);
}

TEST_F(EditCommandsTest, SortArrowShowsTheLastSortUntilTheListChanges) {
  using Arrow = std::optional<EditCommands::SortIndicator>;
  const Arrow none;
  // The arrow is the column and order of the last sort. It is kept while that list is shown and
  // dropped by any later change to the history.
  const Arrow name_up = EditCommands::SortIndicator{1, SortOrder::kAscending};
  const Arrow name_down = EditCommands::SortIndicator{1, SortOrder::kDescending};
  struct Observer : EditObserver {
    EditCommands* edits = nullptr;
    Arrow seen;
    // The indicator is read inside the history notice, to show it is already set when observers
    // hear of the sort.
    void OnHistoryChanged() override { seen = edits->CurrentSortIndicator(); }
  };
  Open(OneTransponder({u"delta", u"Alpha", u"charlie", u"Bravo"}));
  nav_.Select(Tp(0, 0));
  Observer observer;
  observer.edits = &edits_;
  edits_.AddObserver(&observer);
  EXPECT_EQ(edits_.CurrentSortIndicator(), none);

  ASSERT_EQ(edits_.SortByHeader(1), SortOrder::kAscending);
  EXPECT_EQ(edits_.CurrentSortIndicator(), name_up);
  EXPECT_EQ(observer.seen, name_up);  // already known when the step is announced
  ASSERT_EQ(edits_.SortByHeader(1), SortOrder::kDescending);
  EXPECT_EQ(edits_.CurrentSortIndicator(), name_down);
  // Another list hides it; back on the sorted list it shows again.
  nav_.Select(tree_.FindRoot(NAV_SATELLITES));
  EXPECT_EQ(edits_.CurrentSortIndicator(), none);
  nav_.Select(Tp(0, 0));
  EXPECT_EQ(edits_.CurrentSortIndicator(), name_down);
  // The type filter leaves the order as it is.
  view_.SetTypeFilter(kFilterTv);
  EXPECT_EQ(edits_.CurrentSortIndicator(), name_down);
  view_.SetTypeFilter(kFilterAll);

  // Any later step, undo or redo, and a fresh history, take it away.
  struct Change {
    const char* name;
    std::function<bool()> run;
  };
  // Each change runs right after a fresh sort, and each must clear the arrow, both for a direct
  // query and for the observer.
  const Change changes[] = {
      {"move down",
       [&] {
         view_.SelectRow(0);
         return edits_.MoveSelectedDown();
       }},
      {"undo", [&] { return edits_.Undo(); }},
      {"undo then redo", [&] { return edits_.Undo() && edits_.Redo(); }},
      {"fresh history",
       [&] {
         edits_.ResetHistory();
         return true;
       }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    // Sorting a list the way it already is records nothing and returns false, so the second order
    // is tried when the first does nothing, which makes sure a step is made.
    ASSERT_TRUE(edits_.SortList(1, SortOrder::kAscending) ||
                edits_.SortList(1, SortOrder::kDescending));
    ASSERT_NE(edits_.CurrentSortIndicator(), none);
    ASSERT_TRUE(change.run());
    EXPECT_EQ(edits_.CurrentSortIndicator(), none);
    EXPECT_EQ(observer.seen, none);
  }
  // Sorting by the number column reverses the list, but its numbers still
  // run upward: no arrow.
  ASSERT_EQ(edits_.SortByHeader(0), SortOrder::kDescending);
  EXPECT_EQ(edits_.CurrentSortIndicator(), none);
  edits_.RemoveObserver(&observer);
}

// SortChoices offers ascending and descending for the name column and for the Service ID column,
// each with its menu text.
TEST_F(EditCommandsTest, SortChoicesByNameAndServiceId) {
  OpenSix();
  const auto& columns = view_.columns();
  const auto id_column =
      static_cast<int>(std::find_if(columns.begin(), columns.end(),
                                    [](const ListColumn& c) { return c.title == "Service ID"; }) -
                       columns.begin());
  const std::vector<SortChoice> expected = {
      {1, SortOrder::kAscending, "By Service Name (Ascending)"},
      {1, SortOrder::kDescending, "By Service Name (Descending)"},
      {id_column, SortOrder::kAscending, "By Service ID (Ascending)"},
      {id_column, SortOrder::kDescending, "By Service ID (Descending)"},
  };
  EXPECT_EQ(edits_.SortChoices(), expected);
  // Each entry sorts the list as its text says.
  ASSERT_TRUE(edits_.SortList(expected[1].column, expected[1].order));
  // Entry 1 is the name in descending order, so A..F becomes F..A.
  EXPECT_EQ(Names(), (Texts{"F", "E", "D", "C", "B", "A"}));
}

TEST_F(EditCommandsTest, SortChoicesWithoutAServiceIdColumn) {
  // The demo's name and type columns only.
  const FieldList& demo = *layouts_.Layout(NODE_PROG, FieldTable::kColumns);
  // With only the name and type fields, the view adds its index column, which makes three columns.
  // With no Service ID column, only the two name entries remain.
  view_.SetUpColumns(FieldList({*demo.at(0), *demo.at(1)}));
  ASSERT_EQ(view_.columns().size(), 3u);
  EXPECT_EQ(edits_.SortChoices(),
            (std::vector<SortChoice>{{1, SortOrder::kAscending, "By Service Name (Ascending)"},
                                     {1, SortOrder::kDescending, "By Service Name (Descending)"}}));
}

TEST_F(EditCommandsTest, SortTakesTheServicesTheFilterHidesAlong) {
  Open(OneTransponder({u"Radio z", u"tv c", u"Radio a", u"tv b"}));
  nav_.Select(Tp(0, 0));
  // With the TV filter on, only the two tv services show, but the sort also orders the hidden
  // radio services, as the full list shows afterwards.
  view_.SetTypeFilter(kFilterTv);
  ASSERT_EQ(Names(), (Texts{"tv c", "tv b"}));
  ASSERT_TRUE(edits_.SortList(1, SortOrder::kAscending));
  EXPECT_EQ(Names(), (Texts{"tv b", "tv c"}));
  view_.SetTypeFilter(kFilterAll);
  EXPECT_EQ(Names(), (Texts{"Radio a", "Radio z", "tv b", "tv c"}));
}

// --- history ------------------------------------------------------------------------

TEST_F(EditCommandsTest, UndoBackToTheSavedStateClearsModified) {
  OpenSix();
  CountingObserver observer;
  edits_.AddObserver(&observer);
  // With an empty history the texts are a bare Undo and Redo, and the undo menu entry is off.
  EXPECT_EQ(edits_.UndoText(), "Undo");
  EXPECT_EQ(edits_.RedoText(), "Redo");
  EXPECT_FALSE(edits_.MenuState().undo);

  Select({2});
  ASSERT_TRUE(edits_.MoveSelectedDown());
  EXPECT_EQ(observer.history, 1);
  EXPECT_EQ(observer.modified, 1);  // false -> true
  Select({0});
  ASSERT_TRUE(edits_.DeleteSelected());
  EXPECT_EQ(observer.modified, 1);  // stays true
  EXPECT_EQ(edits_.MenuState().undo_text, "Undo Delete 1 service");

  // Undoing the delete leaves the move, so the image is still modified. Undoing the move reaches
  // the saved state and flips the flag back, which is the second modified notice.
  ASSERT_TRUE(edits_.Undo());
  EXPECT_TRUE(db_.modified());
  ASSERT_TRUE(edits_.Undo());
  EXPECT_FALSE(db_.modified());
  EXPECT_EQ(observer.modified, 2);
  EXPECT_FALSE(edits_.Undo());  // nothing left

  // A new step after undoing drops what could be redone.
  ASSERT_TRUE(edits_.Redo());
  Select({5});
  ASSERT_TRUE(edits_.MoveSelectedUp());
  EXPECT_FALSE(edits_.CanRedo());
  // Two steps remain: the redone move and the new move. The undone delete is gone.
  EXPECT_EQ(edits_.history().step_count(), 2u);

  // The saved state is now reached only through undo.
  ASSERT_TRUE(edits_.Undo());
  ASSERT_TRUE(edits_.Undo());
  EXPECT_FALSE(db_.modified());

  // A save (a fresh history) makes the present state the saved one.
  ASSERT_TRUE(edits_.Redo());
  // A save is modelled as a fresh history plus a cleared modified flag.
  edits_.ResetHistory();
  db_.set_modified(false);
  EXPECT_FALSE(edits_.CanUndo());
  EXPECT_FALSE(edits_.CanRedo());
  edits_.RemoveObserver(&observer);
}

TEST_F(EditCommandsTest, AnotherRoadBackToTheSavedPositionIsUnmodified) {
  OpenSix();
  Select({1});
  ASSERT_TRUE(edits_.MoveSelectedDown());
  // After the save, the image leaves that point and returns to it twice. modified is false
  // whenever the image is back at the save, whichever way it came.
  edits_.ResetHistory();  // saved here
  db_.set_modified(false);
  Select({4});
  ASSERT_TRUE(edits_.MoveSelectedDown());
  ASSERT_TRUE(edits_.Undo());
  EXPECT_FALSE(db_.modified());
  Select({0});
  ASSERT_TRUE(edits_.MoveSelectedDown());
  ASSERT_TRUE(edits_.Undo());
  // Back at the position of the save, but by another road: the same state.
  EXPECT_FALSE(db_.modified());
  // Redoing the move of row 0 leaves the save again.
  ASSERT_TRUE(edits_.Redo());
  EXPECT_TRUE(db_.modified());
}

TEST_F(EditCommandsTest, WhatChangedAfterTheLastStepGoesWithIt) {
  OpenSix();
  const auto before = ImageBytes();
  Select({0});
  ASSERT_TRUE(edits_.MoveSelectedDown());
  // A field written behind the history's back (as building "All Services"
  // writes the "Factory" flags).
  ASSERT_TRUE(db_.SetFieldText(NODE_PROG, 5, 0, "Stray", 0, FieldTable::kColumns));
  const auto after = ImageBytes();
  // The stray write came after the last step, so undo removes it together with the move, and redo
  // brings it back.
  ASSERT_TRUE(edits_.Undo());
  EXPECT_EQ(ImageBytes(), before);
  ASSERT_TRUE(edits_.Redo());
  EXPECT_EQ(ImageBytes(), after);
  EXPECT_EQ(db_.GetFieldText(NODE_PROG, 5, 0), "Stray");
}

TEST_F(EditCommandsTest, UndoAndRedoInTheMiddleDropWhatChangedOutsideTheSteps) {
  OpenSix();
  Select({0});
  ASSERT_TRUE(edits_.MoveSelectedDown());
  const auto middle = ImageBytes();
  Select({3});
  ASSERT_TRUE(edits_.MoveSelectedDown());
  const auto end = ImageBytes();
  // A write made between undo and redo is lost. Redo returns exactly the bytes from after the
  // second move, and undo the bytes from after the first.
  ASSERT_TRUE(edits_.Undo());
  ASSERT_TRUE(db_.SetFieldText(NODE_PROG, 5, 0, "Stray", 0, FieldTable::kColumns));
  ASSERT_TRUE(edits_.Redo());
  EXPECT_EQ(ImageBytes(), end);
  ASSERT_TRUE(edits_.Undo());
  EXPECT_EQ(ImageBytes(), middle);
}

TEST_F(EditCommandsTest, WhatChangedBeforeTheFirstStepCountsAsSaved) {
  OpenSix();
  // A write made before any step belongs to the starting state. Undo returns to it rather than to
  // the opened image, and the flag stays clear.
  ASSERT_TRUE(db_.SetFieldText(NODE_PROG, 5, 0, "Stray", 0, FieldTable::kColumns));
  const auto stray = ImageBytes();
  Select({0});
  ASSERT_TRUE(edits_.MoveSelectedDown());
  ASSERT_TRUE(edits_.Undo());
  EXPECT_EQ(ImageBytes(), stray);
  EXPECT_FALSE(db_.modified());
}

TEST_F(EditCommandsTest, AMoveStepHoldsOnlyAFewBytes) {
  OpenSix();
  Select({1, 2});
  ASSERT_TRUE(edits_.MoveSelectedDown());
  // A step that moves two rows holds some memory, but less than 1024 bytes.
  EXPECT_GT(edits_.history().StepMemory(), 0u);
  EXPECT_LT(edits_.history().StepMemory(), 1024u);
}

// --- navigator ----------------------------------------------------------------------

TEST_F(EditCommandsTest, NavigatorCommandsAreUndoable) {
  OpenSix();
  const auto before = ImageBytes();
  const auto tree_before = EditHistory::EncodeTree(tree_);
  // Moves Astra below Hotbird, then removes Astra's second transponder, then Astra itself with all
  // six services, each as one step. Undo must restore both the tree, as compared through
  // EncodeTree, and the image bytes.
  nav_.Select(Sat(0));
  ASSERT_TRUE(edits_.ItemDown());
  EXPECT_EQ(SatelliteLabels(), (Texts{"Hotbird", "Astra"}));
  EXPECT_EQ(edits_.UndoText(), "Undo Move satellite down");

  // After the move, Astra is Sat(1).
  nav_.Select(Sat(1)->Child(1));
  ASSERT_TRUE(edits_.RemoveItem());
  EXPECT_EQ(edits_.UndoText(), "Undo Remove transponder");
  EXPECT_EQ(Sat(1)->ChildCount(), 1);

  nav_.Select(Sat(1));
  ASSERT_TRUE(edits_.RemoveItem());
  EXPECT_EQ(SatelliteLabels(), Texts{"Hotbird"});
  EXPECT_EQ(db_.image().LiveCount(NODE_PROG), 0);
  EXPECT_EQ(edits_.UndoText(), "Undo Remove satellite");

  ASSERT_TRUE(edits_.Undo());
  EXPECT_EQ(SatelliteLabels(), (Texts{"Hotbird", "Astra"}));
  // Undo selects the restored satellite, and its six services are listed again.
  EXPECT_EQ(nav_.selected(), Sat(1));
  EXPECT_EQ(Names(), (Texts{"A", "B", "C", "D", "E", "F"}));
  EXPECT_EQ(db_.image().LiveCount(NODE_PROG), 6);
  ASSERT_TRUE(edits_.Undo());
  ASSERT_EQ(Sat(1)->ChildCount(), 2);
  EXPECT_EQ(Sat(1)->Child(1)->label, "[ 2 ]  TP_12000_V_22000");
  ASSERT_TRUE(edits_.Undo());
  EXPECT_EQ(SatelliteLabels(), (Texts{"Astra", "Hotbird"}));
  EXPECT_EQ(ImageBytes(), before);
  EXPECT_EQ(EditHistory::EncodeTree(tree_), tree_before);
  EXPECT_FALSE(db_.modified());

  // And forward again.
  ASSERT_TRUE(edits_.Redo());
  ASSERT_TRUE(edits_.Redo());
  ASSERT_TRUE(edits_.Redo());
  EXPECT_EQ(SatelliteLabels(), Texts{"Hotbird"});
}

TEST_F(EditCommandsTest, MoveItemAsksAndNamesItsStep) {
  OpenSix();
  nav_.Select(Sat(1));
  // Indexes count from 1: with two satellites, 3 names none and is refused with a message, and 1
  // puts Hotbird first.
  prompter_.indexes = {3, 1};
  EXPECT_FALSE(edits_.MoveItem());
  EXPECT_EQ(prompter_.messages.back(), "Target doesn't exist!");
  ASSERT_TRUE(edits_.MoveItem());
  EXPECT_EQ(SatelliteLabels(), (Texts{"Hotbird", "Astra"}));
  EXPECT_EQ(edits_.UndoText(), "Undo Move satellite");
}

// Undo announces a replaced tree and leaves no item pointer dangling in the
// list view or the navigator.
struct TreeWatcher : NavigatorObserver {
  int resets = 0;
  std::vector<const NavItem*> going;
  // A whole-tree reset is announced with a null parent; only those are counted.
  void OnNavChildrenChanged(NavItem* parent) override { resets += parent == nullptr ? 1 : 0; }
  void OnNavItemDeleting(const NavItem& item) override { going.push_back(&item); }
};

TEST_F(EditCommandsTest, UndoOfARemovalAnnouncesTheNewTree) {
  OpenSix();
  TreeWatcher watcher;
  nav_.AddObserver(&watcher);
  nav_.Select(Tp(0, 0));
  ASSERT_TRUE(edits_.RemoveItem());
  watcher.resets = 0;
  watcher.going.clear();
  ASSERT_TRUE(edits_.Undo());
  EXPECT_EQ(watcher.resets, 1);
  // Undo replaces the tree, so both old roots are announced as deleted. The view's current item
  // must then point into the new tree, at the same transponder.
  EXPECT_EQ(watcher.going.size(), 2u);  // both roots
  ASSERT_NE(view_.current_item(), nullptr);
  EXPECT_TRUE(tree_.Contains(view_.current_item()));
  EXPECT_EQ(view_.current_item(), Tp(0, 0));
  EXPECT_EQ(Names(), (Texts{"A", "B", "C", "D", "E", "F"}));
  nav_.RemoveObserver(&watcher);
}

// --- forms ----------------------------------------------------------------------------

TEST_F(EditCommandsTest, ServiceDialogStepsByMode) {
  OpenSix();
  const auto before = ImageBytes();
  // Add appends the new service to the shown list, and Edit changes the selected row. Each is one
  // named step, and two undos restore the bytes.
  auto add = ServiceEdit::Open(view_, ServiceFormMode::kAdd);
  ASSERT_TRUE(add);
  ASSERT_EQ(add->form().Set("Service name", "Neu"), SetResult::kOk);
  ASSERT_TRUE(edits_.AcceptServiceEdit(*add));
  EXPECT_EQ(edits_.UndoText(), "Undo Add service");
  EXPECT_EQ(Names().back(), "Neu");

  view_.SelectRow(0);
  auto edit = ServiceEdit::Open(view_, ServiceFormMode::kEdit);
  ASSERT_TRUE(edit);
  ASSERT_EQ(edit->form().Set("Service name", "Erste"), SetResult::kOk);
  ASSERT_TRUE(edits_.AcceptServiceEdit(*edit));
  EXPECT_EQ(edits_.UndoText(), "Undo Edit service");
  EXPECT_EQ(Names().front(), "Erste");

  ASSERT_TRUE(edits_.Undo());
  EXPECT_EQ(Names().front(), "A");
  ASSERT_TRUE(edits_.Undo());
  EXPECT_EQ(Names(), (Texts{"A", "B", "C", "D", "E", "F"}));
  EXPECT_EQ(ImageBytes(), before);
}

TEST_F(EditCommandsTest, SatelliteDialogSteps) {
  OpenSix();
  nav_.Select(tree_.FindRoot(NAV_SATELLITES));
  // Adding from the satellites root appends Thor after the existing satellites. Undo and redo take
  // it away and bring it back.
  auto add = NavigatorEdit::Add(nav_);
  ASSERT_TRUE(add);
  ASSERT_EQ(add->form().Set("Satellite name", "Thor"), SetResult::kOk);
  ASSERT_NE(edits_.AcceptNavigatorEdit(*add), nullptr);
  EXPECT_EQ(edits_.UndoText(), "Undo Add satellite");
  EXPECT_EQ(SatelliteLabels(), (Texts{"Astra", "Hotbird", "Thor"}));
  ASSERT_TRUE(edits_.Undo());
  EXPECT_EQ(SatelliteLabels(), (Texts{"Astra", "Hotbird"}));
  ASSERT_TRUE(edits_.Redo());
  EXPECT_EQ(SatelliteLabels(), (Texts{"Astra", "Hotbird", "Thor"}));
}

// --- states -----------------------------------------------------------------------------

TEST_F(EditCommandsTest, ContextMenuFollowsTheWholeSelection) {
  OpenSix();
  struct Case {
    std::vector<int> selected;
    bool up, down;
  };
  // With several rows, up is off only when they form a block at the top, and down only when they
  // form a block at the bottom. {0, 2} can move up because row 2 can. Switch and edit need a
  // single row.
  const Case cases[] = {
      {{0, 1}, false, true},          {{4, 5}, true, false}, {{0, 5}, true, true},
      {{0, 1, 2, 3, 4}, false, true}, {{0, 2}, true, true},
  };
  for (const Case& c : cases) {
    Select(c.selected);
    const ListMenuState menu = edits_.ContextMenu(c.selected.front());
    EXPECT_TRUE(menu.shown);
    EXPECT_EQ(menu.up, c.up);
    EXPECT_EQ(menu.down, c.down);
    EXPECT_TRUE(menu.move);
    EXPECT_FALSE(menu.switch_);
    EXPECT_FALSE(menu.edit);
    EXPECT_TRUE(menu.remove);
    EXPECT_EQ(edits_.CanMoveSelectionUp(), c.up);
    EXPECT_EQ(edits_.CanMoveSelectionDown(), c.down);
  }
  Select({0, 1, 2, 3, 4, 5});
  // With every row selected there is nowhere to move them.
  EXPECT_FALSE(edits_.ContextMenu(0).move);
  // One row: the list's own rules.
  view_.SelectRow(0);
  const ListMenuState single = edits_.ContextMenu(0);
  EXPECT_FALSE(single.up);
  EXPECT_TRUE(single.down);
  EXPECT_TRUE(single.switch_);
  EXPECT_TRUE(single.edit);
}

// The menu bar's list commands follow the selection as the context menu
// does, without changing it.
TEST_F(EditCommandsTest, CommandStatesFollowTheWholeSelection) {
  OpenSix();
  struct Case {
    const char* name;
    std::vector<int> selected;
    bool edit, up, down, move, switch_, remove;
  };
  // With nothing selected, every row command is off. The final check shows that reading the states
  // left the selection as it was.
  const Case cases[] = {
      {"nothing", {}, false, false, false, false, false, false},
      {"first row", {0}, true, false, true, true, true, true},
      {"middle row", {3}, true, true, true, true, true, true},
      {"two at the top", {0, 1}, false, false, true, true, false, true},
      {"two at the bottom", {4, 5}, false, true, false, true, false, true},
      {"apart", {1, 4}, false, true, true, true, false, true},
      {"all", {0, 1, 2, 3, 4, 5}, false, false, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.selected.empty()) {
      view_.ClearSelection();
    } else {
      Select(c.selected);
    }
    const ListMenuState state = edits_.CommandStates();
    EXPECT_TRUE(state.shown);
    EXPECT_EQ(state.edit, c.edit);
    EXPECT_EQ(state.up, c.up);
    EXPECT_EQ(state.down, c.down);
    EXPECT_EQ(state.move, c.move);
    EXPECT_EQ(state.switch_, c.switch_);
    EXPECT_EQ(state.remove, c.remove);
    // Insert and Add follow the transponder, not the rows.
    EXPECT_TRUE(state.insert);
    EXPECT_TRUE(state.add);
    EXPECT_EQ(view_.SelectedRows(), c.selected);
  }
}

TEST_F(EditCommandsTest, MenuStateEnablesSortAndFindDuplicates) {
  OpenSix();
  EditMenuState state = edits_.MenuState();
  // Sort and Find Duplicates are offered on a list of services; sort is off on the satellites
  // root.
  EXPECT_TRUE(state.sort);
  EXPECT_TRUE(state.find_duplicates);
  nav_.Select(tree_.FindRoot(NAV_SATELLITES));
  state = edits_.MenuState();
  EXPECT_FALSE(state.sort);
}

TEST(DropTargetRowTest, BeforeOrAfterTheRowUnderThePointer) {
  struct Case {
    int row_under;
    bool lower_half;
    int rows;
    int target;
  };
  // The target is the row to insert before: the row under the pointer for its upper half, the next
  // row for its lower half, and the end when no listed row is under the pointer.
  const Case cases[] = {
      {0, false, 6, 0},   // upper half of the first row: to the top
      {0, true, 6, 1},    // lower half: after it
      {5, true, 6, 6},    // lower half of the last row: to the end
      {-1, false, 6, 6},  // beside the rows: to the end
      {9, false, 6, 6},   // a row that is gone: to the end
      {-1, false, 0, 0},  // an empty list
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.row_under << (c.lower_half ? " lower" : " upper"));
    EXPECT_EQ(DropTargetRow(c.row_under, c.lower_half, c.rows), c.target);
  }
}

// Rows dropped onto themselves, or just beside themselves, move nothing and
// leave no step to undo.
TEST_F(EditCommandsTest, DropOnTheSelectionItselfRecordsNothing) {
  OpenSix();
  Select({1, 2});
  const auto before = ImageBytes();
  // For rows 1 and 2, targets 1 and 3 are just before and just after the block, and 2 is inside
  // it. None of them changes the order, so none is recorded.
  for (const int target : {1, 2, 3}) {
    SCOPED_TRACE(target);
    EXPECT_FALSE(edits_.MoveRowsTo(std::vector<int>{1, 2}, target));
  }
  EXPECT_EQ(Names(), (Texts{"A", "B", "C", "D", "E", "F"}));
  EXPECT_EQ(ImageBytes(), before);
  EXPECT_EQ(edits_.history().step_count(), 0u);
  EXPECT_FALSE(db_.modified());
  EXPECT_EQ(edits_.UndoText(), "Undo");
}

TEST(EditStepNamesTest, CountsAndSortNames) {
  // The count text is singular for one service and plural otherwise. The sort step and menu texts
  // carry the column title and the order.
  EXPECT_EQ(ServiceCountText(1), "1 service");
  EXPECT_EQ(ServiceCountText(3), "3 services");
  EXPECT_EQ(SortStepName("Service ID", SortOrder::kDescending), "Sort by Service ID (Descending)");
  EXPECT_EQ(SortMenuText("Service Name", SortOrder::kAscending), "By Service Name (Ascending)");
}

}  // namespace
}  // namespace velmora
