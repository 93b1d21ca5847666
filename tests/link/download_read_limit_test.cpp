// A file chosen for a download is read only when it can be a flash image: a
// huge file is refused with its size before anything is read or sent.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "files/flash_image.h"
#include "link/download_session.h"
#include "tests/link/session_fixture.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

// A sparse file of `size` bytes: costs nothing on disk.
void MakeSparse(const std::string& path, uint64_t size) {
  { std::ofstream touch(path, std::ios::binary); }
  std::filesystem::resize_file(path, size);
}

TEST(DownloadReadLimitTest, AFileLargerThanAnyImageIsRefusedWithItsSize) {
  testing::TempDir dir;
  const std::string huge = dir.File("huge.bin");
  MakeSparse(huge, kFlashImageLimit.max_bytes + 1);
  ChunkList receiver;
  receiver.entries = {{.id = kChunkDefaultDb, .length = 0x800, .offset = 0x2000},
                      {.id = kChunkUserDb, .length = 0x1000, .offset = 0}};
  CrcTable crc;
  std::vector<DownloadChunk> plan;
  std::string problem;
  EXPECT_EQ(ReadDownloadDatabases(huge, receiver, true, false, crc, plan, &problem),
            DatabaseReadStatus::kTooLarge);
  EXPECT_TRUE(plan.empty());
  EXPECT_EQ(problem, "Can't open " + huge + ": the file is " +
                         std::to_string(kFlashImageLimit.max_bytes + 1) +
                         " bytes, larger than any flash image (at most " +
                         std::to_string(kFlashImageLimit.max_bytes) + " bytes)");
  // At the limit the file is read (and then refused for what it holds).
  const std::string limit = dir.File("limit.bin");
  MakeSparse(limit, kFlashImageLimit.max_bytes);
  problem.clear();
  EXPECT_EQ(ReadDownloadDatabases(limit, receiver, true, false, crc, plan, &problem),
            DatabaseReadStatus::kBrokenChain);
  EXPECT_EQ(problem, "");

  EXPECT_EQ(ReadDatabaseFailMessage(""), "Read Database Fail");
  EXPECT_EQ(ReadDatabaseFailMessage("Why."), "Read Database Fail\n\nWhy.");
}

TEST(DownloadReadLimitTest, TheSessionSaysWhyAndSendsNothing) {
  testing::TempDir dir;
  const std::string huge = dir.File("huge.bin");
  MakeSparse(huge, kFlashImageLimit.max_bytes + 1);
  testing::SessionRig rig(testing::BuildImage(testing::StandardLayout(), 5), testing::SimFor(0x30));
  auto session = rig.Download(huge, true, true);
  session->Run();
  EXPECT_EQ(session->result(), TransferResult::kFailed);
  EXPECT_EQ(session->read_status(), DatabaseReadStatus::kTooLarge);
  const auto messages = rig.observer.message_texts();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("Read Database Fail\n\nCan't open " + huge + ": the file is ", 0), 0u)
      << messages[0];
  EXPECT_FALSE(rig.observer.line_open_at_end());
  const simrx::SimStats stats = rig.receiver->Stats();
  EXPECT_TRUE(stats.transfer_sizes.empty());
  EXPECT_EQ(stats.burns, 0);
}

}  // namespace
}  // namespace velmora
