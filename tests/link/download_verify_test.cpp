// Verified downloads: the comparison and its messages, and the read-back
// after the burn against the simulated receiver, with a flash that burns true
// and one that burns a byte wrong.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "common/settings_store.h"
#include "link/download_session.h"
#include "link/download_verify.h"
#include "tests/link/session_fixture.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

using testing::BuildImage;
using testing::SessionRig;
using testing::SimFor;
using testing::StandardLayout;

// StandardLayout: boot at 0, user database at 0x2000 (extent 0x4000, length
// 0x1000: 0x1010 bytes are sent), default database at 0x6000 (extent 0x2000,
// all of it sent), firmware at 0x8000 (last).
constexpr uint32_t kUserAt = 0x2000;
// The user database's length of 0x1000 plus 0x10 more, so 0x1010 bytes are sent and are all the
// read-back compares.
constexpr uint32_t kUserSent = 0x1010;
constexpr uint32_t kDefaultAt = 0x6000;
// The whole extent is sent, so the last byte compared is at 0x6000 + 0x2000 - 1 = 0x7FFF.
constexpr uint32_t kDefaultSent = 0x2000;

// ---- The comparison ----

TEST(DownloadVerifyTest, ComparisonCountsAndListsTheFirstDifferences) {
  // Every byte is 0x5A, so flipping its low bit gives 0x5B, and each flipped offset differs
  // exactly once.
  const std::vector<uint8_t> sent(40, 0x5A);
  // Addresses in `first` are the base 0x1000 plus the offset, so offset 7 is expected at 0x1007.
  struct Case {
    const char* name;
    std::vector<std::size_t> flipped;  // offsets changed in the read-back
    std::size_t read_back_size;
    uint64_t differing;
    std::vector<uint32_t> first;
  };
  // Only the first eight differing addresses are listed, while `differing` counts them all. Bytes
  // missing from a short read-back count as differing: a 37-byte read-back of 40 adds offsets 37
  // to 39, at 0x1025 to 0x1027.
  const Case cases[] = {
      {"equal", {}, 40, 0, {}},
      {"one byte", {7}, 40, 1, {0x1007}},
      {"first and last", {0, 39}, 40, 2, {0x1000, 0x1027}},
      {"ten bytes: eight listed",
       {1, 2, 3, 4, 5, 6, 8, 9, 10, 30},
       40,
       10,
       {0x1001, 0x1002, 0x1003, 0x1004, 0x1005, 0x1006, 0x1008, 0x1009}},
      {"short read-back", {}, 37, 3, {0x1025, 0x1026, 0x1027}},
      {"nothing read back",
       {},
       0,
       40,
       {0x1000, 0x1001, 0x1002, 0x1003, 0x1004, 0x1005, 0x1006, 0x1007}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The read-back is a prefix of what was sent, so only the flipped offsets and the missing tail
    // can differ.
    std::vector<uint8_t> read_back(sent.begin(), sent.begin() + c.read_back_size);
    // Each flipped offset lies below its case's `read_back_size`, so indexing stays in range.
    for (const std::size_t at : c.flipped) read_back[at] ^= 0x01;
    const RegionCheck check = CompareRegion(kChunkUserDb, 0x1000, sent, read_back);
    EXPECT_EQ(check.chunk_id, kChunkUserDb);
    EXPECT_EQ(check.address, 0x1000u);
    // `size` is the length sent, 40, even when fewer bytes came back.
    EXPECT_EQ(check.size, 40u);
    EXPECT_EQ(check.differing, c.differing);
    EXPECT_EQ(check.first, c.first);
    EXPECT_EQ(check.matches(), c.differing == 0);
  }
}

TEST(DownloadVerifyTest, ComparisonNearTheTopOfTheAddressSpaceDoesNotWrap) {
  const std::vector<uint8_t> sent = {1, 2, 3, 4};
  const std::vector<uint8_t> read_back = {1, 2, 0, 0};
  // Offsets 0 and 1 sit at 0xFFFFFFFE and 0xFFFFFFFF and match. Offsets 2 and 3 differ and would
  // lie past the 32-bit range.
  const RegionCheck check = CompareRegion(kChunkDefaultDb, 0xFFFFFFFE, sent, read_back);
  EXPECT_EQ(check.differing, 2u);
  // 0x1'0000'0000 and 0x1'0000'0001 have no 32-bit address: counted, not listed.
  EXPECT_TRUE(check.first.empty());
}

TEST(DownloadVerifyTest, MismatchMessageNamesEachDatabaseAndItsAddresses) {
  // The aggregate order is chunk id, address, size, differing count and the first addresses. A
  // region with no differences adds no line to the message.
  RegionCheck user{kChunkUserDb, 0x2000, 0x1010, 1, {0x2345}};
  RegionCheck good{kChunkDefaultDb, 0x6000, 0x2000, 0, {}};
  EXPECT_EQ(VerifyMismatchMessage({user, good}),
            "Verify flash fail: the receiver's flash differs from what was sent.\n"
            "User Database at 0x00002000: 1 byte differs, at 0x00002345.\n"
            "The receiver was not restarted: download again.");

  // Two addresses are joined with "and", and the count switches from "byte differs" to "bytes
  // differ".
  RegionCheck def{kChunkDefaultDb, 0x6000, 0x2000, 2, {0x6010, 0x7FFF}};
  EXPECT_EQ(VerifyMismatchMessage({good, def}),
            "Verify flash fail: the receiver's flash differs from what was sent.\n"
            "Default Database at 0x00006000: 2 bytes differ, at 0x00006010 and 0x00007FFF.\n"
            "The receiver was not restarted: download again.");

  // With 11 differing and eight listed, the message ends with "and 3 more" (11 - 8). The listed
  // addresses are printed as given, even though they lie outside the region.
  RegionCheck many{kChunkUserDb, 0x2000, 0x1010, 11, {1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_EQ(VerifyMismatchMessage({many}),
            "Verify flash fail: the receiver's flash differs from what was sent.\n"
            "User Database at 0x00002000: 11 bytes differ, at 0x00000001, 0x00000002, "
            "0x00000003, 0x00000004, 0x00000005, 0x00000006, 0x00000007, 0x00000008 and 3 "
            "more.\n"
            "The receiver was not restarted: download again.");

  EXPECT_EQ(VerifyReadFailMessage(kChunkDefaultDb),
            "Verify flash fail: the receiver did not send back its Default Database.\n"
            "The receiver was not restarted: download again.");
}

TEST(DownloadVerifyTest, OnlyGenerationsWithTheRangedDumpCanVerify) {
  struct Case {
    uint32_t generation;
    bool can;
  };
  // The cut lies between 0x1F and 0x20: every generation from 0x20 up can verify.
  for (const Case c : {Case{0x00, false}, Case{0x10, false}, Case{0x1F, false}, Case{0x20, true},
                       Case{0x21, true}, Case{0x30, true}}) {
    EXPECT_EQ(GenerationCanVerify(c.generation), c.can) << c.generation;
  }
  // Generation 0x10 appears in the note as protocol version 1.0.
  EXPECT_EQ(CannotVerifyNote(0x10),
            "This receiver (transfer protocol version 1.0) cannot send back part of its flash: "
            "the download was not verified.");
}

TEST(DownloadVerifyTest, ChunkAddressesFollowTheOffsetChain) {
  ChunkList list;
  // Each entry's offset is the distance to the next chunk, and addresses are running sums from 0:
  // 0, 0x2000, 0x2000 + 0x4000 = 0x6000, then 0x6000 + 0x2000 = 0x8000.
  for (const uint32_t offset : {0x2000u, 0x4000u, 0x2000u, 0u}) {
    ChunkInfo info;
    info.offset = offset;
    list.entries.push_back(info);
  }
  const std::vector<std::optional<uint32_t>> expected = {0u, 0x2000u, 0x6000u, 0x8000u};
  EXPECT_EQ(ChunkAddresses(list), expected);

  // A chain that runs past 4 GiB: the chunk out there has no address.
  ChunkList far;
  // 0xFFFFFF00 + 0x200 = 0x1'0000'0100 does not fit in 32 bits, so the third chunk gets
  // std::nullopt instead of a wrapped address.
  for (const uint32_t offset : {0xFFFFFF00u, 0x200u, 0u}) {
    ChunkInfo info;
    info.offset = offset;
    far.entries.push_back(info);
  }
  const std::vector<std::optional<uint32_t>> far_expected = {0u, 0xFFFFFF00u, std::nullopt};
  EXPECT_EQ(ChunkAddresses(far), far_expected);
}

TEST(DownloadVerifyTest, TheCheckBoxStateIsKept) {
  MemorySettingsStore store;
  // An empty store reads as not verifying.
  EXPECT_FALSE(LoadVerifySetting(store));
  ASSERT_TRUE(SaveVerifySetting(store, true));
  // A yes is stored as the string "1".
  EXPECT_EQ(store.ReadString(kVerifyDownloadKey), std::optional<std::string>("1"));
  EXPECT_TRUE(LoadVerifySetting(store));
  ASSERT_TRUE(SaveVerifySetting(store, false));
  EXPECT_FALSE(LoadVerifySetting(store));
  // Anything else stored there is not a yes.
  ASSERT_TRUE(store.WriteString(kVerifyDownloadKey, "yes"));
  EXPECT_FALSE(LoadVerifySetting(store));
}

// ---- Against the simulated receiver ----

struct Download {
  // The temporary directory comes first and owns the file that `path` names.
  testing::TempDir dir;
  std::string path;
  std::vector<uint8_t> rx_image;
  std::vector<uint8_t> file_image;

  explicit Download(uint32_t seed) {
    path = dir.File("image.bin");
    rx_image = BuildImage(StandardLayout(), seed);
    // The file's seed is one above the receiver's, so the images differ and a download really
    // changes the flash.
    file_image = BuildImage(StandardLayout(), seed + 1);
    EXPECT_TRUE(WriteFileAtomically(path, file_image));
  }
};

// Takes the list by value and keeps only the entries that start with `prefix`: `rfind(prefix, 0)`
// can only match at position 0.
std::vector<std::string> Only(std::vector<std::string> commands, const std::string& prefix) {
  commands.erase(std::remove_if(commands.begin(), commands.end(),
                                [&](const std::string& c) { return c.rfind(prefix, 0) != 0; }),
                 commands.end());
  return commands;
}

bool Has(const std::vector<std::string>& events, const std::string& event) {
  return std::find(events.begin(), events.end(), event) != events.end();
}

std::string Dump(uint32_t start, uint32_t length) {
  // Numbers are written in decimal, so Dump(0x2000, 0x1010) gives "dump 8192 4112".
  return "dump " + std::to_string(start) + " " + std::to_string(length);
}

// Every generation with the ranged dump reads both databases back after the
// burn and before the reboot, and finds a byte burnt wrong in either of them,
// naming its flash address.
TEST(DownloadVerifySessionTest, ReadBackFindsAByteBurntWrongInEveryGeneration) {
  struct Fault {
    const char* name;
    // These are flash addresses that the simulated receiver burns wrong, here as absolute
    // addresses rather than offsets into a database.
    std::vector<uint32_t> wrong_at;
    std::string detail;  // the message's line for the database that differs
  };
  const Fault faults[] = {
      {"none", {}, ""},
      {"user database",
       {kUserAt + 0x345},
       "User Database at 0x00002000: 1 byte differs, at 0x00002345."},
      {"default database, two bytes",
       {kDefaultAt + 0x10, kDefaultAt + kDefaultSent - 1},
       "Default Database at 0x00006000: 2 bytes differ, at 0x00006010 and 0x00007FFF."},
      // Outside what was sent (the erased rest of the user database slot):
      // not the download's business.
      {"beyond the user database", {kUserAt + kUserSent + 4}, ""},
  };
  // These are the three generations with the ranged dump. 0x20 talks in kFormat2, the others in
  // kFormat1.
  for (const uint32_t generation : {0x20u, 0x21u, 0x30u}) {
    for (const Fault& fault : faults) {
      SCOPED_TRACE(::testing::Message()
                   << "generation 0x" << std::hex << generation << ", " << fault.name);
      // The seed depends on the generation, so each generation burns different bytes.
      Download d(70 + generation);
      simrx::SimOptions sim = SimFor(generation);
      sim.faults.burn_wrong_at = fault.wrong_at;
      SessionRig rig(d.rx_image, sim, generation == 0x20 ? kFormat2 : kFormat1);
      auto session = rig.Download(d.path, true, true, true);
      session->Run();
      // A clean run is awaited until the receiver has rebooted, since the reboot follows the
      // verification. A failing run never reboots, so its stats are taken at once.
      const auto commands = rig.StatsWhen([&](const simrx::SimStats& s) {
                                 return fault.detail.empty() ? s.reboots > 0 : true;
                               })
                                .commands;
      const auto burn = std::find(commands.begin(), commands.end(), "burn");
      ASSERT_NE(burn, commands.end());
      // The user database (header and data) and the default database's whole
      // extent, in chain order, right after the burn.
      const std::vector<std::string> read_back(burn + 1, std::min(burn + 3, commands.end()));
      EXPECT_EQ(read_back, (std::vector<std::string>{Dump(kUserAt, kUserSent),
                                                     Dump(kDefaultAt, kDefaultSent)}));
      const auto events = rig.observer.events();
      EXPECT_TRUE(Has(events, "shown:verify"));
      EXPECT_TRUE(Has(events, std::string("label:") + kVerifyUserLabel));
      EXPECT_TRUE(Has(events, std::string("label:") + kVerifyDefaultLabel));
      // The port must be closed when the session ends, whether it succeeded or failed.
      EXPECT_FALSE(rig.observer.line_open_at_end());
      if (fault.detail.empty()) {
        EXPECT_EQ(session->result(), TransferResult::kSucceeded) << session->link_code();
        EXPECT_TRUE(rig.observer.messages().empty());
        EXPECT_TRUE(Has(events, "done:verify"));
        // The reboot is the last command, so the receiver is restarted only after the read-back
        // matched.
        EXPECT_EQ(commands.back(), "reboot");
      } else {
        EXPECT_EQ(session->result(), TransferResult::kFailed);
        ASSERT_EQ(rig.observer.message_texts().size(), 1u);
        const std::string message = rig.observer.message_texts().front();
        EXPECT_EQ(message, std::string(kVerifyFailText) +
                               ": the receiver's flash differs from what was sent.\n" +
                               fault.detail + "\nThe receiver was not restarted: download again.");
        EXPECT_FALSE(Has(events, "done:verify"));
        EXPECT_EQ(events.back(), "failed");
        // Left in its shell for another download, not restarted.
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "reboot"), 0);
      }
      // The burn happened either way: verification reads, it never writes.
      EXPECT_EQ(rig.receiver->Stats().burns, 1);
    }
  }
}

TEST(DownloadVerifySessionTest, AnOldReceiverSaysItCannotVerifyAndTheDownloadSucceeds) {
  // Generation 0x10 has no ranged dump. The byte burnt wrong at 0x2020 goes unnoticed, and the
  // download still succeeds.
  Download d(81);
  simrx::SimOptions sim = SimFor(0x10);
  sim.faults.burn_wrong_at = {kUserAt + 0x20};
  SessionRig rig(d.rx_image, sim);
  auto session = rig.Download(d.path, false, true, true);
  session->Run();
  ASSERT_EQ(session->result(), TransferResult::kSucceeded) << session->link_code();
  EXPECT_TRUE(rig.observer.messages().empty());
  const auto events = rig.observer.events();
  // The note arrives as an event "note:verify:" followed by the note's text, and it is not shown
  // as a message.
  EXPECT_TRUE(Has(events, std::string("note:verify:") + CannotVerifyNote(0x10)));
  EXPECT_FALSE(Has(events, "shown:verify"));
  const auto stats = rig.StatsAfterReboot();
  // No read-back was asked for, so no command starts with "dump".
  EXPECT_TRUE(Only(stats.commands, "dump").empty());
  EXPECT_EQ(stats.reboots, 1);
}

TEST(DownloadVerifySessionTest, WithoutVerificationNothingIsReadBack) {
  Download d(83);
  simrx::SimOptions sim = SimFor(0x30);
  sim.faults.burn_wrong_at = {kUserAt + 0x20};
  SessionRig rig(d.rx_image, sim);
  // With verification off, the same wrong byte goes unnoticed and the download succeeds.
  auto session = rig.Download(d.path, true, true, false);
  session->Run();
  ASSERT_EQ(session->result(), TransferResult::kSucceeded);
  EXPECT_EQ(session->verify_decision(), std::optional<bool>(false));
  const auto stats = rig.StatsAfterReboot();
  EXPECT_TRUE(Only(stats.commands, "dump").empty());
  const auto events = rig.observer.events();
  EXPECT_FALSE(Has(events, "shown:verify"));
  // With verification off there is not even a note: no event may start with "note:verify".
  for (const std::string& e : events) EXPECT_EQ(e.rfind("note:verify", 0), std::string::npos);
}

// The dialog's check box can change its mind until the burn is done; after
// that the choice stands.
TEST(DownloadVerifySessionTest, TheChoiceCanChangeUntilTheBurnIsDone) {
  Download d(85);
  SessionRig rig(d.rx_image, SimFor(0x30));
  auto session = rig.Download(d.path, true, false, false);
  // Before the run, the choice is still open.
  EXPECT_EQ(session->verify_decision(), std::nullopt);
  // The flag is atomic because it is written from the observer's callback and read after `Run`.
  std::atomic<int> late_change{-1};
  rig.observer.on_step_done = [&](TransferStep step) {
    // Once the SDRAM step is done, the burn has not happened yet, so turning verification on is
    // still accepted.
    if (step == TransferStep::kSdram) {
      EXPECT_TRUE(session->SetVerify(true));
    }
    // After the verification step the choice stands, so `SetVerify(false)` must return false and
    // leave 0 here.
    if (step == TransferStep::kVerify) late_change = session->SetVerify(false) ? 1 : 0;
  };
  session->Run();
  ASSERT_EQ(session->result(), TransferResult::kSucceeded) << session->link_code();
  EXPECT_EQ(session->verify_decision(), std::optional<bool>(true));
  EXPECT_EQ(late_change.load(), 0);
  const auto stats = rig.StatsAfterReboot();
  // With this request only the default database is read back, over its whole extent.
  EXPECT_EQ(Only(stats.commands, "dump"), std::vector<std::string>{Dump(kDefaultAt, kDefaultSent)});
  EXPECT_TRUE(Has(rig.observer.events(), "done:verify"));
}

// Cancel during the read-back cannot undo the burn: the verification stops
// with its note, the download counts as done and the receiver restarts.
TEST(DownloadVerifySessionTest, CancelDuringTheReadBackEndsItWithANoteAndRestarts) {
  // Both generations here use kFormat1 and the ranged dump.
  for (const uint32_t generation : {0x21u, 0x30u}) {
    SCOPED_TRACE(generation);
    Download d(87);
    SessionRig rig(d.rx_image, SimFor(generation));
    auto session = rig.Download(d.path, true, true, true);
    rig.observer.on_progress = [&](TransferBar bar, int percent) {
      // The cancel comes at the first verify progress above zero, while the first database is
      // still being read.
      if (bar == TransferBar::kVerify && percent > 0) session->Cancel();
    };
    session->Run();
    ASSERT_EQ(session->result(), TransferResult::kSucceeded) << session->link_code();
    EXPECT_TRUE(rig.observer.messages().empty());
    const auto events = rig.observer.events();
    EXPECT_TRUE(Has(events, std::string("note:verify:") + kVerifyCancelledText));
    EXPECT_FALSE(Has(events, "done:verify"));
    const auto stats = rig.StatsAfterReboot();
    EXPECT_EQ(stats.reboots, 1);
    // The second database was never asked for.
    EXPECT_EQ(Only(stats.commands, "dump"), std::vector<std::string>{Dump(kUserAt, kUserSent)});
  }
}

// A receiver that refuses the read-back fails the download with the
// database's name, and is not restarted.
TEST(DownloadVerifySessionTest, ARefusedReadBackFailsTheDownload) {
  Download d(89);
  simrx::SimOptions sim = SimFor(0x30);
  // The simulated receiver refuses every dump with this code, and the session reports it as its
  // link code.
  sim.faults.refuse_dump = 0x10005;
  SessionRig rig(d.rx_image, sim);
  auto session = rig.Download(d.path, false, true, true);
  session->Run();
  ASSERT_EQ(session->result(), TransferResult::kFailed);
  EXPECT_EQ(session->link_code(), 0x10005);
  EXPECT_EQ(rig.observer.message_texts(),
            std::vector<std::string>{VerifyReadFailMessage(kChunkUserDb)});
  // The burn happened once and the read-back failed after it, so the receiver is left without a
  // restart.
  EXPECT_EQ(rig.receiver->Stats().burns, 1);
  EXPECT_EQ(rig.receiver->Stats().reboots, 0);
}

}  // namespace
}  // namespace velmora
