/*
 * Checks that FileBackups copies a file to PATH.bak just before its first overwrite in a run, and
 * leaves that copy alone for later saves in the same run. The fixture's Save runs the same order a
 * real save uses: BeforeOverwrite first, then WriteFileAtomically, and a refused check skips the
 * write. One backups_ object lives for the whole test and stands for one run, so a fresh
 * FileBackups stands for the next run. The tests cover new files, other spellings of a path,
 * symbolic links, the on/off setting and a copy that cannot be written.
 */
#include "common/file_backup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

// Turns text into the byte vector that WriteFileAtomically takes.
std::vector<uint8_t> Bytes(const std::string& s) {
  return {s.begin(), s.end()};
}

class FileBackupTest : public ::testing::Test {
 protected:
  // Writes setup content around backups_, so the file is not marked handled and no copy is made. A
  // failed ASSERT here only leaves Put; the test goes on but is already marked failed.
  void Put(const std::string& path, const std::string& text) {
    ASSERT_TRUE(WriteFileAtomically(path, Bytes(text)));
  }
  // What a save does: the backup check, then the write.
  bool Save(const std::string& path, const std::string& text) {
    std::string error;
    // A refused check keeps its reason in error_ so a test can inspect the message, and returns
    // before anything is written.
    if (!backups_.BeforeOverwrite(path, &error)) {
      error_ = error;
      return false;
    }
    return WriteFileAtomically(path, Bytes(text));
  }
  // Gives "<missing>" for an absent file, so comparing it with any expected content fails.
  std::string Text(const std::string& path) {
    const auto bytes = ReadWholeFile(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : "<missing>";
  }

  testing::TempDir dir_;
  FileBackups backups_;
  // The reason from the last refused Save; it stays empty while every check passes.
  std::string error_;
};

TEST_F(FileBackupTest, TheFirstOverwriteOfARunKeepsTheFileAsItWas) {
  const std::string path = dir_.File("image.bin");
  Put(path, "original");
  ASSERT_TRUE(Save(path, "first save"));
  EXPECT_EQ(Text(path + ".bak"), "original");
  EXPECT_TRUE(backups_.Handled(path));
  // Later saves in the same run leave the copy alone.
  ASSERT_TRUE(Save(path, "second save"));
  EXPECT_EQ(Text(path), "second save");
  EXPECT_EQ(Text(path + ".bak"), "original");
  // A new run (a new FileBackups) keeps the file as that run found it.
  FileBackups next_run;
  // next_run has handled nothing yet, so it copies the file as this run finds it, which is "second
  // save", over the older copy.
  ASSERT_TRUE(next_run.BeforeOverwrite(path));
  EXPECT_EQ(Text(path + ".bak"), "second save");
}

TEST_F(FileBackupTest, ANewFileGetsItsCopyAtItsFirstOverwrite) {
  const std::string path = dir_.File("new.df2");
  ASSERT_TRUE(Save(path, "created"));
  EXPECT_FALSE(std::filesystem::exists(path + ".bak"));
  // Creating the file had nothing to copy and leaves the path unhandled, so the next overwrite
  // still makes the copy.
  EXPECT_FALSE(backups_.Handled(path));
  ASSERT_TRUE(Save(path, "overwritten"));
  EXPECT_EQ(Text(path + ".bak"), "created");
}

TEST_F(FileBackupTest, OncePerFileWhateverThePathLooksLike) {
  const std::string path = dir_.File("image.bin");
  Put(path, "original");
  ASSERT_TRUE(Save(path, "one"));
  // The same file by another spelling counts as handled. If it made a second copy, "one" would
  // replace "original" in the .bak file.
  ASSERT_TRUE(Save(dir_.Dir() + "./image.bin", "two"));
  EXPECT_EQ(Text(path + ".bak"), "original");
  // Each file has its own copy.
  const std::string other = dir_.File("other.bin");
  Put(other, "other original");
  ASSERT_TRUE(Save(other, "x"));
  EXPECT_EQ(Text(other + ".bak"), "other original");
}

TEST_F(FileBackupTest, ASymbolicLinkKeepsItsTargetsBytesBesideTheTarget) {
  std::filesystem::create_directory(dir_.path() / "real");
  const std::string target = dir_.File("real/image.bin");
  const std::string link = dir_.File("link.bin");
  Put(target, "target bytes");
  // A relative link target is resolved from the link's folder, so this points at real/image.bin.
  std::filesystem::create_symlink("real/image.bin", link);
  // BackupPathOf follows the link and puts the copy beside the target, not beside the link.
  EXPECT_EQ(FileBackups::BackupPathOf(link), target + ".bak");
  ASSERT_TRUE(Save(link, "saved through the link"));
  EXPECT_EQ(Text(target + ".bak"), "target bytes");
  EXPECT_FALSE(std::filesystem::exists(link + ".bak"));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  // The link and its target are one file.
  EXPECT_TRUE(backups_.Handled(target));
}

TEST_F(FileBackupTest, TurnedOffByTheSetting) {
  MemorySettingsStore store;
  // An empty store leaves the setting on.
  backups_.LoadSetting(store);
  EXPECT_TRUE(backups_.enabled());  // on without a setting
  ASSERT_TRUE(FileBackups::SaveSetting(store, false));
  // Off is stored as the string "0".
  EXPECT_EQ(store.ReadString(std::string(kKeepBackupsKey)), "0");
  backups_.LoadSetting(store);
  EXPECT_FALSE(backups_.enabled());
  const std::string path = dir_.File("image.bin");
  Put(path, "original");
  ASSERT_TRUE(Save(path, "saved"));
  // With the setting off, BeforeOverwrite lets the save go ahead without making a copy.
  EXPECT_FALSE(std::filesystem::exists(path + ".bak"));
  ASSERT_TRUE(FileBackups::SaveSetting(store, true));
  backups_.LoadSetting(store);
  EXPECT_TRUE(backups_.enabled());
}

TEST_F(FileBackupTest, ACopyThatCannotBeWrittenStopsTheSave) {
  const std::string path = dir_.File("image.bin");
  Put(path, "original");
  // A folder where the copy would go.
  std::filesystem::create_directory(path + ".bak");
  EXPECT_FALSE(Save(path, "saved"));
  EXPECT_EQ(Text(path), "original");
  EXPECT_NE(error_.find(path + ".bak"), std::string::npos) << error_;
  EXPECT_NE(error_.find("Nothing was written."), std::string::npos) << error_;
  // A failed copy does not mark the file handled, so the next save tries the copy again.
  EXPECT_FALSE(backups_.Handled(path));
}

}  // namespace
}  // namespace velmora
