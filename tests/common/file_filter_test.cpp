/*
 * Checks FileFilter, which splits a bar-separated list of "Label(pattern)" entries into types.
 * Each type holds the whole label, the pattern inside the parentheses and the extension, which
 * runs from the pattern's first dot. The same types then drive the helpers: picking the first name
 * and type for a dialog, renaming a typed name when the type changes, and adding an extension to a
 * chosen save name.
 */
#include "common/file_filter.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

// Three types, whose indexes 0, 1 and 2 are used by the tests below.
constexpr std::string_view kOpen =
    "Open Bin File(*.bin)|Default DB File With Order(*.df2)|Default DB File(*.ddf)";

TEST(FileFilterTest, ParsesLabelsPatternsAndExtensions) {
  const FileFilter filter(kOpen);
  ASSERT_EQ(filter.types().size(), 3u);
  EXPECT_EQ(filter.types()[0], (FileFilter::Type{"Open Bin File(*.bin)", "*.bin", ".bin"}));
  EXPECT_EQ(filter.types()[1],
            (FileFilter::Type{"Default DB File With Order(*.df2)", "*.df2", ".df2"}));
  EXPECT_EQ(filter.types()[2], (FileFilter::Type{"Default DB File(*.ddf)", "*.ddf", ".ddf"}));
}

// Each case is the filter text and the exact list of types expected from it; empty entries are
// skipped rather than kept as blank types.
TEST(FileFilterTest, OddEntries) {
  struct Case {
    std::string_view filter;
    std::vector<FileFilter::Type> types;
  };
  const Case cases[] = {
      // A trailing bar gives no empty type.
      {"Default DB File with order(*.df2)|Default DB File(*.ddf)|",
       {{"Default DB File with order(*.df2)", "*.df2", ".df2"},
        {"Default DB File(*.ddf)", "*.ddf", ".ddf"}}},
      {"", {}},
      {"||", {}},
      // No parentheses: no pattern and no extension.
      {"Anything", {{"Anything", "", ""}}},
      // An unclosed parenthesis takes the rest.
      {"Half(*.h", {{"Half(*.h", "*.h", ".h"}}},
      // The extension runs from the first dot.
      {"Archive(*.tar.gz)", {{"Archive(*.tar.gz)", "*.tar.gz", ".tar.gz"}}},
      {"All(*.*)", {{"All(*.*)", "*.*", ".*"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.filter));
    EXPECT_EQ(FileFilter(c.filter).types(), c.types);
  }
}

TEST(FileFilterTest, TakesAtMostTwentyTypes) {
  std::string text;
  // Builds "T0(*.e0)|T1(*.e1)|…|T24(*.e24)|", which is 25 entries. Only kMaxTypes are kept, and
  // since the last one ends in ".e19", those are the first twenty in order.
  for (int i = 0; i < 25; ++i) text += "T" + std::to_string(i) + "(*.e" + std::to_string(i) + ")|";
  const FileFilter filter(text);
  ASSERT_EQ(filter.types().size(), FileFilter::kMaxTypes);
  EXPECT_EQ(filter.types().back().extension, ".e19");
}

TEST(FileFilterTest, InitialNameAndType) {
  const FileFilter filter(kOpen);
  struct Case {
    std::string_view default_name;
    std::string name;
    int type;
  };
  // An empty default name gives the first type's pattern. A name whose extension equals some
  // type's extension selects that type, and every other name falls back to type 0.
  const Case cases[] = {
      {"", "*.bin", 0},
      {"list.df2", "list.df2", 1},
      {"list.ddf", "list.ddf", 2},
      {"list.DDF", "list.DDF", 0},  // the extension is compared exactly
      {"a.b.ddf", "a.b.ddf", 0},    // from the first dot: ".b.ddf" names no type
      {"noext", "noext", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.default_name));
    EXPECT_EQ(filter.InitialName(c.default_name), c.name);
    EXPECT_EQ(filter.InitialType(c.default_name), c.type);
  }
  // With no types the name is the bare wildcard "*".
  EXPECT_EQ(FileFilter("").InitialName(), "*");
  EXPECT_EQ(FileFilter("Template File(*.h)").InitialName(), "*.h");
}

TEST(FileFilterTest, NameBufferHoldsTwoHundredFiftyFiveCharacters) {
  const FileFilter filter(kOpen);
  const std::string long_name(300, 'n');
  // A 300-character name is cut to kMaxNameLength both when the dialog opens and when the type
  // changes.
  EXPECT_EQ(filter.InitialName(long_name).size(), FileFilter::kMaxNameLength);
  EXPECT_EQ(filter.NameForType(long_name, 1).size(), FileFilter::kMaxNameLength);
}

TEST(FileFilterTest, ChangingTheTypeRenamesTheTypedName) {
  const FileFilter filter(
      "Save Bin File(*.bin)|Default DB File With Order(*.df2)|Default DB File(*.ddf)|TXT "
      "File(*.txt)");
  struct Case {
    std::string_view typed;
    int type;
    std::string name;
  };
  // NameForType swaps everything from the first dot of the file name, not of the folders, for the
  // new extension. A name that is empty or starts with a dot becomes the new type's pattern, and
  // an index with no type leaves the name unchanged.
  const Case cases[] = {
      {"channels.bin", 3, "channels.txt"},
      {"channels", 1, "channels.df2"},
      {"my.list.bin", 2, "my.ddf"},  // everything from the first dot goes
      {"", 0, "*.bin"},
      {"*.bin", 2, "*.ddf"},
      {".hidden", 3, "*.txt"},
      {"/home/u/v1.2/box.bin", 3, "/home/u/v1.2/box.txt"},  // dots of folders stay
      {"box.bin", 7, "box.bin"},                            // no such type: unchanged
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed));
    EXPECT_EQ(filter.NameForType(c.typed, c.type), c.name);
  }
}

TEST(FileFilterTest, SaveNameWithoutExtensionTakesTheTypes) {
  const FileFilter filter("Save Bin File(*.bin)|All(*.*)|Plain(*)");
  struct Case {
    std::string_view chosen;
    int type;
    std::string name;
  };
  // CompleteSaveName adds the type's extension only when the file name has none; ".BIN" counts as
  // one even though its case differs. "Plain(*)" has no dot and so an empty extension. A path
  // ending in a slash names no file and stays as it is.
  const Case cases[] = {
      {"/tmp/box", 0, "/tmp/box.bin"},
      {"/tmp/box.BIN", 0, "/tmp/box.BIN"},
      {"/tmp/v1.2/box", 0, "/tmp/v1.2/box.bin"},
      {"/tmp/box", 1, "/tmp/box"},  // a wildcard extension adds nothing
      {"/tmp/box", 2, "/tmp/box"},
      {"/tmp/", 0, "/tmp/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.chosen));
    EXPECT_EQ(filter.CompleteSaveName(c.chosen, c.type), c.name);
  }
}

}  // namespace
}  // namespace velmora
