/*
 * Tests ClickDatabaseBox, which returns the new ticks of the default and user database boxes after
 * one of them is clicked. In exclusive mode at most one box stays ticked; otherwise the click
 * toggles only the clicked box.
 */
#include "common/database_choice.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(DatabaseChoiceTest, Clicks) {
  using Choice = Prompter::DatabaseChoice;
  struct Case {
    Choice before;
    DatabaseBox box;
    bool exclusive;
    Choice after;
  };
  // Each row holds the state before, the clicked box, the mode and the expected state.
  const Case cases[] = {
      // Exclusive: ticking one clears the other; clicking the ticked one clears it.
      {{true, false}, DatabaseBox::kUser, true, {false, true}},
      {{false, true}, DatabaseBox::kDefault, true, {true, false}},
      {{true, false}, DatabaseBox::kDefault, true, {false, false}},
      {{false, false}, DatabaseBox::kUser, true, {false, true}},
      // Independent boxes.
      {{true, false}, DatabaseBox::kUser, false, {true, true}},
      {{true, true}, DatabaseBox::kDefault, false, {false, true}},
      {{false, false}, DatabaseBox::kDefault, false, {true, false}},
  };
  for (const Case& c : cases) {
    // The trace prints both ticks, the box number and the mode, so a failing row can be
    // identified.
    SCOPED_TRACE(::testing::Message() << c.before.default_db << c.before.user_db
                                      << static_cast<int>(c.box) << c.exclusive);
    const Choice after = ClickDatabaseBox(c.before, c.box, c.exclusive);
    EXPECT_EQ(after.default_db, c.after.default_db);
    EXPECT_EQ(after.user_db, c.after.user_db);
  }
}

}  // namespace
}  // namespace velmora
