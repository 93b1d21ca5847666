// Inputs with which the fuzz targets found faults in the model (kept in
// fuzz/regressions/<target>/, where the fuzz smoke run replays them too), each
// with what the core must make of it now.

#include <gtest/gtest.h>

#include <string>

#include "common/file_io.h"
#include "model/database.h"
#include "model/nav_tree.h"
#include "model/navigator.h"
#include "tests/support/scripted_prompter.h"
#include "tests/support/template_builder.h"

namespace velmora {
namespace {

std::string RegressionInput(const std::string& target, const std::string& name) {
  return std::string(VELMORA_SOURCE_DIR) + "/fuzz/regressions/" + target + "/" + name;
}

// database_region: regions read through the demo layouts, opened as an image
// open does (parse, working form) and shown in the navigator.
TEST(DatabaseRegionRegressionTest, TreeStaysInProportionToTheTables) {
  struct Case {
    const char* file;
    int satellite_slots;
    int transponder_slots;
    int tree_items;            // roots, satellites and transponders
    int first_transponders;    // under the first satellite
  };
  const Case cases[] = {
      // 100 "ST01" and 400 "TT01" entries naming one satellite (id 1) and one
      // of its transponders: once 40,000 transponder items (seconds, and
      // hundreds of MB at a few times the size); each transponder is shown
      // once, under the first satellite.
      {"satellite-id-repeated", 100, 400, 2 + 100 + 400, 400},
  };
  const NodeTemplate layouts = testing::DemoTemplate();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto region = ReadWholeFile(RegressionInput("database_region", c.file));
    ASSERT_TRUE(region);
    testing::ScriptedPrompter prompter;
    Database db(layouts, prompter);
    ASSERT_EQ(db.image().parserdb(*region, prompter), 0);
    ASSERT_EQ(db.image().Rearrange(RearrangeMode::kWorkingRenumber, layouts, prompter), 1);
    EXPECT_EQ(db.image().SlotCount(NODE_SAT), c.satellite_slots);
    EXPECT_EQ(db.image().SlotCount(NODE_TP), c.transponder_slots);

    NavTree tree;
    Navigator navigator(tree, db);
    navigator.Fill();
    int items = 0;
    tree.ForEach([&](NavItem&) { ++items; });
    EXPECT_EQ(items, c.tree_items);
    const NavItem* first = tree.FindRoot(NAV_SATELLITES)->Child(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->ChildCount(), c.first_transponders);
    EXPECT_TRUE(prompter.messages.empty());
  }
}

// database_region: regions that open, but whose headers written after the
// nodes in flash form the receiver would not find again. A save refuses them
// (kHeadersNotReadBackMessage, in the document's tests); here the check it
// relies on must say so.
TEST(DatabaseRegionRegressionTest, HeadersThatWouldNotReadBackAreFound) {
  const char* const files[] = {
      // The satellite header's 40 extra bytes hold "DB@TST01"; its end lies
      // past the end of the tables the search finds, so it parses, but
      // written after the nodes its extra bytes come first.
      "satellite-key-in-header-extra",
  };
  const NodeTemplate layouts = testing::DemoTemplate();
  for (const char* file : files) {
    SCOPED_TRACE(file);
    const auto region = ReadWholeFile(RegressionInput("database_region", file));
    ASSERT_TRUE(region);
    testing::ScriptedPrompter prompter;
    Database db(layouts, prompter);
    ASSERT_EQ(db.image().parserdb(*region, prompter), 0);
    ASSERT_EQ(db.image().Rearrange(RearrangeMode::kFlash, layouts, prompter), 1);
    EXPECT_FALSE(db.image().HeadersReadBack(db.image().free_pointer()));
    EXPECT_TRUE(prompter.messages.empty());
  }
}

}  // namespace
}  // namespace velmora
