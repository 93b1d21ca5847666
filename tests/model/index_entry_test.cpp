/*
 * Checks ParseIndexEntry against a table of dialog titles and typed texts. Under kMoveItemTitle
 * only plain unsigned digits up to 4294967295 are taken, with surrounding spaces allowed. The
 * other titles take an optional sign and any value in the signed 32-bit range. A refused text
 * yields no value and a prompt whose wording depends on the title.
 */
#include "model/index_entry.h"

#include <gtest/gtest.h>

#include "model/navigator.h"
#include "model/service_database.h"

namespace velmora {
namespace {

TEST(IndexEntryTest, Table) {
  struct Case {
    std::string_view title;
    std::string_view text;
    std::optional<long long> value;
  };
  const std::string_view move = kMoveItemTitle;
  const std::string_view list = kMoveDialogTitle;
  const Case cases[] = {
      {move, "3", 3},
      {move, " 12 ", 12},
      {move, "0", 0},
      {move, "4294967295", 4294967295LL},
      {move, "4294967296", std::nullopt},
      {move, "-1", std::nullopt},
      {move, "+1", std::nullopt},
      {move, "", std::nullopt},
      {move, "1x", std::nullopt},
      {move, "0x10", std::nullopt},
      {list, "5", 5},
      {list, "-3", -3},
      {list, "+7", 7},
      {list, "2147483647", 2147483647LL},
      {list, "2147483648", std::nullopt},
      {list, "-2147483648", -2147483648LL},
      {list, "-", std::nullopt},
      {list, "1 2", std::nullopt},
      {kSwitchDialogTitle, "9", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.title) + ": '" + std::string(c.text) + "'");
    const IndexEntry entry = ParseIndexEntry(c.title, c.text);
    EXPECT_EQ(entry.value, c.value);
    if (c.value) {
      EXPECT_TRUE(entry.message.empty());
    } else {
      // Only the move-item title asks for a positive integer; every other title, kMoveDialogTitle
      // included, asks for an integer.
      EXPECT_EQ(entry.message,
                c.title == move ? "Please enter a positive integer." : "Please enter an integer.");
    }
  }
}

}  // namespace
}  // namespace velmora
