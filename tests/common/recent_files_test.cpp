/*
 * Checks RecentFiles, a list of at most eight paths, newest first, made absolute and normalized so
 * one file has one entry. Add moves a repeat to the front. Save and Load use the store keys
 * "Recent File 1", "Recent File 2" and so on. DropMissing removes paths that are no longer regular
 * files, and MenuText gives the numbered label for a menu.
 */
#include "common/recent_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

using Paths = std::vector<std::string>;

TEST(RecentFilesTest, NewestFirstWithoutRepeatsAtMostEight) {
  RecentFiles recent;
  for (int i = 1; i <= 10; ++i) recent.Add("/data/f" + std::to_string(i) + ".bin");
  // After ten adds only f10 back to f3 are kept; the two oldest fell off the end.
  EXPECT_EQ(recent.paths(),
            (Paths{"/data/f10.bin", "/data/f9.bin", "/data/f8.bin", "/data/f7.bin", "/data/f6.bin",
                   "/data/f5.bin", "/data/f4.bin", "/data/f3.bin"}));
  // Opening one again moves it to the front; the same file by another
  // spelling is the same entry.
  recent.Add("/data/./f5.bin");
  EXPECT_EQ(recent.paths().front(), "/data/f5.bin");
  EXPECT_EQ(recent.paths().size(), 8u);
  EXPECT_EQ(std::count(recent.paths().begin(), recent.paths().end(), "/data/f5.bin"), 1);
  // Remove reports whether the path was in the list, so removing it a second time gives false.
  EXPECT_TRUE(recent.Remove("/data/f5.bin"));
  EXPECT_FALSE(recent.Remove("/data/f5.bin"));
  EXPECT_EQ(recent.paths().size(), 7u);
}

TEST(RecentFilesTest, RelativePathsAreMadeAbsolute) {
  RecentFiles recent;
  recent.Add("image.bin");
  ASSERT_EQ(recent.paths().size(), 1u);
  EXPECT_EQ(recent.paths()[0],
            (std::filesystem::current_path() / "image.bin").lexically_normal().string());
}

TEST(RecentFilesTest, KeptInTheSettingsStore) {
  MemorySettingsStore store;
  RecentFiles recent;
  recent.Add("/a/one.bin");
  recent.Add("/a/two.df2");
  ASSERT_TRUE(recent.Save(store));
  EXPECT_EQ(store.ReadString("Recent File 1"), "/a/two.df2");
  EXPECT_EQ(store.ReadString("Recent File 2"), "/a/one.bin");
  // Keys past the end of the list read as empty.
  EXPECT_EQ(store.ReadString("Recent File 3"), "");

  RecentFiles loaded;
  loaded.Load(store);
  EXPECT_EQ(loaded.paths(), (Paths{"/a/two.df2", "/a/one.bin"}));

  // A shorter list empties the keys it no longer uses.
  loaded.Remove("/a/two.df2");
  ASSERT_TRUE(loaded.Save(store));
  // Saving the shorter list cleared "Recent File 2"; otherwise Load would bring back the removed
  // path.
  EXPECT_EQ(store.ReadString("Recent File 2"), "");
  RecentFiles again;
  again.Load(store);
  EXPECT_EQ(again.paths(), Paths{"/a/one.bin"});
}

TEST(RecentFilesTest, LoadStopsAtAGapAndDropsRepeats) {
  MemorySettingsStore store;
  store.WriteString("Recent File 1", "/x/a.bin");
  store.WriteString("Recent File 2", "/x/a.bin");
  store.WriteString("Recent File 3", "/x/b.bin");
  store.WriteString("Recent File 5", "/x/after-gap.bin");
  RecentFiles recent;
  recent.Load(store);
  // The repeat at key 2 is dropped, and the empty key 4 ends loading, so key 5 is never read.
  EXPECT_EQ(recent.paths(), (Paths{"/x/a.bin", "/x/b.bin"}));
}

TEST(RecentFilesTest, DropsMissingFiles) {
  testing::TempDir dir;
  const std::string kept = dir.File("kept.bin");
  ASSERT_TRUE(WriteFileAtomically(kept, std::vector<uint8_t>{1, 2, 3}));
  std::filesystem::create_directory(dir.path() / "folder.bin");
  RecentFiles recent;
  recent.Add(dir.File("gone.bin"));
  recent.Add(kept);
  recent.Add(dir.File("folder.bin"));
  // The count is what was removed: gone.bin does not exist, and folder.bin is a folder.
  EXPECT_EQ(recent.DropMissing(), 2);
  EXPECT_EQ(recent.paths(), Paths{kept});
}

TEST(RecentFilesTest, MenuTextsNumberTheFileNames) {
  RecentFiles recent;
  recent.Add("/a/first.bin");
  recent.Add("/a/R&D list.df2");
  // Labels number from 1 after an "&" and show only the file name. The file name's own "&" is
  // doubled so the menu shows it as text; an index past the end gives "".
  EXPECT_EQ(recent.MenuText(0), "&1 R&&D list.df2");
  EXPECT_EQ(recent.MenuText(1), "&2 first.bin");
  EXPECT_EQ(recent.MenuText(2), "");
}

}  // namespace
}  // namespace velmora
