/*
 * Checks the file helpers. WriteFileAtomically replaces the whole content and leaves no temporary
 * file. It writes through symbolic links to their target and keeps the target's permission bits.
 * It refuses folders, fifos, link loops, missing folders and files the user may not change,
 * reporting "Can't write PATH: reason". ReadWholeFile, FileSize and ReadFileRange give an empty
 * optional on any failure. ReadLimitedFile reports a ReadProblem and a message, and refuses files
 * larger than its FileLimit. Permission checks are skipped for root or run through
 * RunWithoutPrivileges, because root ignores permission bits.
 */
#include "common/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/odd_files.h"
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
  // The arguments are offset and then length: bytes 1 to 3 of "hello". Offset 3 with length 3
  // would need six bytes from a five-byte file, so nothing is returned.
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
  // One entry means the temporary files from both writes were renamed over the target or removed.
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
    // Old content survives because the target is replaced only after a complete new file exists.
    EXPECT_EQ(ReadWholeFile(path).value(), Bytes("old"));
  }
  ::chmod(dir.path().c_str(), 0700);
  // A target in a folder that does not exist fails too.
  EXPECT_FALSE(WriteFileAtomically(dir.File("missing/a.bin"), Bytes("x")));
  // A directory as target is refused and left alone.
  std::filesystem::create_directory(dir.path() / "sub");
  // A folder as the target is refused instead of being renamed over.
  EXPECT_FALSE(WriteFileAtomically(dir.File("sub"), Bytes("x")));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "sub"));
}

TEST(FileIoTest, MissingFileReadsNothing) {
  testing::TempDir dir;
  EXPECT_FALSE(ReadWholeFile(dir.File("none")).has_value());
  EXPECT_FALSE(FileSize(dir.File("none")).has_value());
}

// --- Reading whole files: sizes and odd kinds of file -----------------------

constexpr FileLimit kTestLimit{1000, "test file"};

TEST(FileIoTest, LimitedReadRefusesOddFilesWithTheirReason) {
  testing::TempDir dir;
  ASSERT_TRUE(WriteFileAtomically(dir.File("fits"), std::vector<uint8_t>(1000, 7)));
  ASSERT_TRUE(WriteFileAtomically(dir.File("empty"), {}));
  ASSERT_TRUE(WriteFileAtomically(dir.File("over"), std::vector<uint8_t>(1001, 7)));
  // A sparse file of 200 << 30 = 214748364800 bytes takes almost no disk space but reports that
  // size, which appears in the expected message below.
  ASSERT_TRUE(testing::MakeSparseFile(dir.File("huge"), 200ull << 30));
  ASSERT_TRUE(testing::MakeFifo(dir.File("fifo")));
  std::filesystem::create_directory(dir.path() / "folder");
  // The link is followed, so it reads as the 1000-byte file.
  std::filesystem::create_symlink(dir.File("fits"), dir.File("link"));
  struct Case {
    std::string name;
    ReadProblem problem;
    // The full message is "Can't open PATH: " plus this reason, and it is empty on success.
    std::string reason;  // what follows "Can't open PATH: "
    std::size_t size;    // bytes read when it succeeds
  };
  const Case cases[] = {
      {"fits", ReadProblem::kNone, "", 1000},
      {"link", ReadProblem::kNone, "", 1000},
      {"empty", ReadProblem::kNone, "", 0},
      {"over", ReadProblem::kTooLarge,
       "the file is 1001 bytes, larger than any test file (at most 1000 bytes)", 0},
      {"huge", ReadProblem::kTooLarge,
       "the file is 214748364800 bytes, larger than any test file (at most 1000 bytes)", 0},
      {"fifo", ReadProblem::kNotRegular, "not a regular file", 0},
      {"folder", ReadProblem::kDirectory, "Is a directory", 0},
      {"missing", ReadProblem::kMissing, "No such file or directory", 0},
      {"folder/missing", ReadProblem::kMissing, "No such file or directory", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.name);
    const FileContents file = ReadLimitedFile(path, kTestLimit);
    EXPECT_EQ(file.problem, c.problem);
    EXPECT_EQ(file.message, c.reason.empty() ? "" : "Can't open " + path + ": " + c.reason);
    EXPECT_EQ(file.bytes.size(), c.size);
  }
  // The other readers never wait on the fifo either.
  EXPECT_FALSE(FileSize(dir.File("fifo")).has_value());
  EXPECT_FALSE(ReadFileRange(dir.File("fifo"), 0, 1).has_value());
  EXPECT_FALSE(FileSize(dir.File("folder")).has_value());
  // A range the file cannot hold is refused before anything is allocated.
  EXPECT_FALSE(ReadFileRange(dir.File("huge"), 200ull << 30, 1).has_value());
  // A length of 2^62 from a 1000-byte file is refused without trying to reserve that much memory.
  EXPECT_FALSE(ReadFileRange(dir.File("fits"), 0, std::size_t{1} << 62).has_value());
  // The general read holds no absurd file either.
  EXPECT_FALSE(ReadWholeFile(dir.File("huge")).has_value());
}

TEST(FileIoTest, UnreadableFileGivesTheSystemsReason) {
  testing::TempDir dir;
  const std::string path = dir.File("secret.bin");
  ASSERT_TRUE(WriteFileAtomically(path, Bytes("secret")));
  // Mode 0 takes every permission from the file, while the folder's 0755 leaves only the file's
  // own bits in the way.
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  // RunWithoutPrivileges gives an empty optional when root cannot be given up, and otherwise the
  // lambda's result.
  const auto refused = testing::RunWithoutPrivileges([&] {
    const FileContents file = ReadLimitedFile(path, kTestLimit);
    return file.problem == ReadProblem::kCannotOpen &&
           file.message == "Can't open " + path + ": Permission denied" && file.bytes.empty() &&
           !ReadWholeFile(path) && !ReadFileRange(path, 0, 1);
  });
  ASSERT_TRUE(refused.has_value()) << "could not give up root for the permission check";
  EXPECT_TRUE(*refused);
}

// --- Writing through symbolic links and into files the user may not change --

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  // The mask 07777 drops the file-type bits from st_mode and keeps the permission, setuid, setgid
  // and sticky bits.
  return st.st_mode & 07777;
}

int FilesIn(const std::filesystem::path& dir) {
  int n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

TEST(FileIoTest, WritesThroughSymbolicLinksToTheirTarget) {
  testing::TempDir dir;
  std::filesystem::create_directory(dir.path() / "store");
  const std::string target = dir.File("store/image.bin");
  ASSERT_TRUE(WriteFileAtomically(target, Bytes("old")));
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  // An absolute link, a relative link in another folder, and a link to that link.
  std::filesystem::create_symlink(target, dir.File("absolute.bin"));
  std::filesystem::create_directory(dir.path() / "links");
  // The relative target is resolved from the links folder, so "../store/image.bin" reaches the
  // same file.
  std::filesystem::create_symlink("../store/image.bin", dir.File("links/relative.bin"));
  // chained.bin points to relative.bin, which points on to the target: two levels of links.
  std::filesystem::create_symlink("relative.bin", dir.File("links/chained.bin"));
  const std::string links[] = {dir.File("absolute.bin"), dir.File("links/relative.bin"),
                               dir.File("links/chained.bin")};
  int round = 0;
  for (const std::string& link : links) {
    SCOPED_TRACE(link);
    // Each round writes different bytes, so each check shows the current round's write reached the
    // target.
    const auto content = Bytes("new content " + std::to_string(++round));
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(link, content, &error)) << error;
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadWholeFile(target).value(), content);
    // The target keeps its 0640 mode after each write.
    EXPECT_EQ(ModeOf(target), 0640u);
  }
  // No temporary file left in the target's folder or beside the links.
  EXPECT_EQ(FilesIn(dir.path() / "store"), 1);
  EXPECT_EQ(FilesIn(dir.path() / "links"), 2);
  // The top folder holds absolute.bin, store and links.
  EXPECT_EQ(FilesIn(dir.path()), 3);
}

TEST(FileIoTest, DanglingLinkCreatesItsTargetAndLoopsAreRefused) {
  testing::TempDir dir;
  std::filesystem::create_symlink("made.bin", dir.File("dangling.bin"));
  // The dangling link's missing target made.bin is created, and the link itself stays a link.
  ASSERT_TRUE(WriteFileAtomically(dir.File("dangling.bin"), Bytes("x")));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("dangling.bin")));
  EXPECT_EQ(ReadWholeFile(dir.File("made.bin")).value(), Bytes("x"));

  std::filesystem::create_symlink("b.bin", dir.File("a.bin"));
  std::filesystem::create_symlink("a.bin", dir.File("b.bin"));
  std::string error;
  EXPECT_FALSE(WriteFileAtomically(dir.File("a.bin"), Bytes("y"), &error));
  // The loop is reported with the system's reason for too many link levels.
  EXPECT_EQ(error, "Can't write " + dir.File("a.bin") + ": Too many levels of symbolic links");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("a.bin")));
  // The four entries are dangling.bin, made.bin, a.bin and b.bin; the loop left no temporary file.
  EXPECT_EQ(FilesIn(dir.path()), 4);
}

TEST(FileIoTest, RefusesTargetsThatAreNotFilesWithTheReason) {
  testing::TempDir dir;
  std::filesystem::create_directory(dir.path() / "sub");
  ASSERT_TRUE(testing::MakeFifo(dir.File("fifo")));
  std::filesystem::create_symlink("sub", dir.File("to-sub"));
  struct Case {
    std::string name;
    std::string reason;
  };
  // A link to a folder is reported as a folder too.
  const Case cases[] = {{"sub", "Is a directory"},
                        {"to-sub", "Is a directory"},
                        {"fifo", "not a regular file"},
                        {"missing/a.bin", "No such file or directory"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(dir.File(c.name), Bytes("x"), &error));
    EXPECT_EQ(error, "Can't write " + dir.File(c.name) + ": " + c.reason);
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "sub"));
  EXPECT_TRUE(std::filesystem::is_fifo(dir.File("fifo")));
  // Only sub, fifo and to-sub remain, so nothing was created.
  EXPECT_EQ(FilesIn(dir.path()), 3);
}

// A file the user may not change is refused even though its folder would let
// a new file be renamed over it; nothing is created or touched.
TEST(FileIoTest, RefusesAFileTheUserMayNotWrite) {
  testing::TempDir dir;
  const std::string path = dir.File("locked.bin");
  ASSERT_TRUE(WriteFileAtomically(path, Bytes("old")));
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  std::filesystem::create_symlink("locked.bin", dir.File("link.bin"));
  // Anyone may create files in the folder.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  const bool root = ::geteuid() == 0;
  if (!root) {
    // For a normal user the file becomes read-only. Under root it stays 0644 and owned by root,
    // which already keeps the unprivileged user from writing it.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  }
  const auto refused = testing::RunWithoutPrivileges([&] {
    bool ok = true;
    // The file and a link to it must both be refused with the same reason.
    for (const std::string& target : {path, dir.File("link.bin")}) {
      std::string error;
      ok = ok && !WriteFileAtomically(target, Bytes("new"), &error) &&
           error == "Can't write " + target + ": Permission denied";
    }
    return ok;
  });
  ASSERT_TRUE(refused.has_value()) << "could not give up root for the permission check";
  EXPECT_TRUE(*refused);
  EXPECT_EQ(ReadWholeFile(path).value(), Bytes("old"));
  // Only locked.bin and link.bin remain: no temporary file was left.
  EXPECT_EQ(FilesIn(dir.path()), 2);
}

}  // namespace
}  // namespace velmora
