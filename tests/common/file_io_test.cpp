#include "common/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(FileIoTest, WritesAndReadsBack) {
  testing::TempDir dir;
  const auto path = dir.File("a.bin");
  ASSERT_TRUE(WriteFileAtomically(path, Bytes("hello")));
  EXPECT_EQ(ReadWholeFile(path).value(), Bytes("hello"));
  EXPECT_EQ(FileSize(path).value(), 5u);
  EXPECT_EQ(ReadFileRange(path, 1, 3).value(), Bytes("ell"));
  EXPECT_FALSE(ReadFileRange(path, 3, 3).has_value());
}

TEST(FileIoTest, ReplacesWholeContentAndLeavesNoTemporaryFiles) {
  testing::TempDir dir;
  const auto path = dir.File("a.bin");
  ASSERT_TRUE(WriteFileAtomically(path, Bytes("a much longer old content")));
  ASSERT_TRUE(WriteFileAtomically(path, Bytes("new")));
  EXPECT_EQ(ReadWholeFile(path).value(), Bytes("new"));
  int files = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 1);
}

TEST(FileIoTest, FailedWriteLeavesOldFileUnchanged) {
  testing::TempDir dir;
  const auto path = dir.File("a.bin");
  ASSERT_TRUE(WriteFileAtomically(path, Bytes("old")));
  // The target's folder cannot take a new file: the write must fail cleanly.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0500), 0);
  const bool root = ::geteuid() == 0;  // root ignores the permission bits
  if (!root) {
    EXPECT_FALSE(WriteFileAtomically(path, Bytes("new")));
    EXPECT_EQ(ReadWholeFile(path).value(), Bytes("old"));
  }
  ::chmod(dir.path().c_str(), 0700);
  // A target in a folder that does not exist fails too.
  EXPECT_FALSE(WriteFileAtomically(dir.File("missing/a.bin"), Bytes("x")));
  // A directory as target is refused and left alone.
  std::filesystem::create_directory(dir.path() / "sub");
  EXPECT_FALSE(WriteFileAtomically(dir.File("sub"), Bytes("x")));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "sub"));
}

TEST(FileIoTest, MissingFileReadsNothing) {
  testing::TempDir dir;
  EXPECT_FALSE(ReadWholeFile(dir.File("none")).has_value());
  EXPECT_FALSE(FileSize(dir.File("none")).has_value());
}

}  // namespace
}  // namespace velmora
