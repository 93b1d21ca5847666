/*
 * Checks ParseSizes and FormatSizes, which read and write comma-separated lists of positive sizes.
 * It also checks WindowLayout's Save and Load through a settings store. A value that is missing or
 * fails to parse leaves its field empty, and ColumnWidthsFor returns saved widths only for the
 * column count they were saved with.
 */
#include "common/window_layout.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velmora {
namespace {

using Sizes = std::vector<int>;

TEST(WindowLayoutTest, ParsesOnlyWellFormedSizes) {
  struct Case {
    const char* text;
    std::size_t count;
    std::optional<Sizes> sizes;
    const char* why;
  };
  // A count of 0 accepts any number of sizes; otherwise the count must match exactly. Spaces,
  // empty items, zero, negatives, 20001 and values too big for an int all reject the whole list.
  const Case cases[] = {
      {"200,800", 2, Sizes{200, 800}, "two sizes"},
      {"44,114,85", 0, Sizes{44, 114, 85}, "any count"},
      {"200,800", 3, std::nullopt, "not the count asked for"},
      {"200", 2, std::nullopt, "one of two"},
      {"", 0, std::nullopt, "nothing"},
      {"200,", 2, std::nullopt, "a trailing comma"},
      {",200", 2, std::nullopt, "a leading comma"},
      {"200, 800", 2, std::nullopt, "a space"},
      {"0,800", 2, std::nullopt, "a collapsed pane"},
      {"-5,800", 2, std::nullopt, "a negative size"},
      {"200,x", 2, std::nullopt, "not a number"},
      {"200,20001", 2, std::nullopt, "beyond any screen"},
      {"99999999999,1", 2, std::nullopt, "beyond an int"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(ParseSizes(c.text, c.count, 1), c.sizes);
  }
  EXPECT_EQ(FormatSizes(Sizes{200, 800}), "200,800");
  EXPECT_EQ(FormatSizes(Sizes{}), "");
}

TEST(WindowLayoutTest, KeptInTheStoreAndBack) {
  MemorySettingsStore store;
  WindowLayout layout;
  layout.geometry = "AdnQywADAAA=";
  layout.main_splitter = {230, 770};
  layout.pane_splitter = {30, 600};
  layout.column_widths = {44, 114, 85, 76};
  ASSERT_TRUE(layout.Save(store));
  EXPECT_EQ(store.ReadString("Main Splitter"), "230,770");
  EXPECT_EQ(store.ReadString("Column Widths"), "44,114,85,76");

  WindowLayout loaded;
  loaded.Load(store);
  EXPECT_EQ(loaded.geometry, layout.geometry);
  EXPECT_EQ(loaded.main_splitter, layout.main_splitter);
  EXPECT_EQ(loaded.pane_splitter, layout.pane_splitter);
  // The four saved widths come back only when asked for four columns.
  EXPECT_EQ(loaded.ColumnWidthsFor(4), layout.column_widths);
  // A template with other columns starts from the columns' own widths.
  EXPECT_EQ(loaded.ColumnWidthsFor(5), std::nullopt);
  EXPECT_EQ(loaded.ColumnWidthsFor(0), std::nullopt);
}

TEST(WindowLayoutTest, BadOrMissingValuesLeaveTheStartLayout) {
  MemorySettingsStore store;
  ASSERT_TRUE(store.WriteString("Main Splitter", "0,900"));
  ASSERT_TRUE(store.WriteString("Service Pane Splitter", "30"));
  // Each stored value is refused: a zero pane, one size where two are needed, and a column width
  // of 3.
  ASSERT_TRUE(store.WriteString("Column Widths", "44,3,85"));
  WindowLayout loaded;
  loaded.Load(store);
  // No geometry was stored, so it stays empty.
  EXPECT_TRUE(loaded.geometry.empty());
  EXPECT_TRUE(loaded.main_splitter.empty());
  EXPECT_TRUE(loaded.pane_splitter.empty());
  // Three widths were stored, but the list was refused, so none come back even for three columns.
  EXPECT_EQ(loaded.ColumnWidthsFor(3), std::nullopt);
}

}  // namespace
}  // namespace velmora
