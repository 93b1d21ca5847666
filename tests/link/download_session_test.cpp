// The download session against the simulated receiver over a pseudo-terminal,
// and the reading of the databases from the file.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "common/byte_order.h"
#include "common/file_io.h"
#include "files/flash_image.h"
#include "link/download_session.h"
#include "tests/link/link_script.h"
#include "tests/link/session_fixture.h"
#include "tests/support/image_builder.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

using testing::BuildImage;
using testing::ImageBuilder;
using testing::PatternBytes;
using testing::SessionRig;
using testing::SimFor;
using testing::StandardLayout;

// The receiver's chunks (StandardLayout): boot at 0, user database at 0x2000
// (extent 0x4000, length 0x1000), default database at 0x6000 (extent 0x2000),
// firmware at 0x8000 (last).
constexpr uint32_t kBoot = 0xE3000010;
// These constants mirror the receiver layout that StandardLayout builds. Assemble and the expected
// commands depend on them, so a change to StandardLayout needs the same change here.
constexpr uint32_t kFirmware = 0x02FD0200;
constexpr std::size_t kRxUser = 0x2000;
constexpr uint32_t kRxUserExtent = 0x4000;
constexpr uint32_t kRxUserLength = 0x1000;
constexpr std::size_t kRxDefault = 0x6000;
constexpr uint32_t kRxDefaultExtent = 0x2000;

// The file's chunks, laid out differently and with real CRCs: boot at 0
// (extent 0x100), user database at 0x100 (length 0xF70, extent 0x1100),
// default database at 0x1200 (extent 0xA00, shorter than the receiver's slot),
// firmware at 0x1C00 (last).
constexpr std::size_t kFileUser = 0x100;
// 0xF80 is the user chunk's length, 0xF70, plus 16. Only these bytes go into the receiver's slot.
// The file's 0x180 bytes of slack are not carried over.
constexpr std::size_t kFileUserSize = 0xF80;  // length + 16
// The default chunk is taken whole: body 0x700 gives length 0x770, plus 16 is 0x780, plus slack
// 0x280 is the extent 0xA00.
constexpr std::size_t kFileDefault = 0x1200;
constexpr std::size_t kFileDefaultExtent = 0xA00;

// Builds the file that the sessions download. As the numbers in these tests show, a chunk's length
// is its body plus 0x70 and its extent is length plus 16 plus slack. For example, the boot body
// 0x80 gives extent 0x100, and the user body 0xF00 gives 0xF80 + 0x180 = 0x1100, matching the
// offsets above.
ImageBuilder FileBuilder() {
  ImageBuilder b;
  b.Add({.id = kBoot, .body = PatternBytes(0x80, 1)});
  b.Add({.id = kChunkUserDb, .body = PatternBytes(0xF00, 2), .slack = 0x180});
  b.Add({.id = kChunkDefaultDb, .body = PatternBytes(0x700, 3), .slack = 0x280});
  b.Add({.id = kFirmware, .body = PatternBytes(0x100, 4)});
  return b;
}

// What the receiver's flash holds after the download, built apart from the
// session: each chosen slot erased, the file's chunk at its start, the
// receiver's own offset field in its header.
std::vector<uint8_t> Assemble(std::vector<uint8_t> rx, const std::vector<uint8_t>& file,
                              bool send_default, bool send_user) {
  // The user database is laid over a 0x4000-byte slot that is first erased to 0xFF. Only length
  // plus 16 bytes come from the file, so the slot from 0x2F80 up stays erased.
  if (send_user) {
    std::fill_n(rx.begin() + kRxUser, kRxUserExtent, 0xFF);
    std::copy_n(file.begin() + kFileUser, kFileUserSize, rx.begin() + kRxUser);
    // The offset field, at header byte 8, big-endian, gets the receiver's extent so the chain
    // still steps from 0x2000 to 0x6000. With the file's 0x1100 it would land at 0x3100, inside
    // the erased slot.
    StoreBe32(rx.data() + kRxUser + 8, kRxUserExtent);
  }
  if (send_default) {
    // Here the whole 0xA00-byte file extent is copied, so slot bytes 0xA00 to 0x1FFF remain 0xFF.
    std::fill_n(rx.begin() + kRxDefault, kRxDefaultExtent, 0xFF);
    std::copy_n(file.begin() + kFileDefault, kFileDefaultExtent, rx.begin() + kRxDefault);
    // Writing 0x2000 keeps the step from 0x6000 to the firmware at 0x8000.
    StoreBe32(rx.data() + kRxDefault + 8, kRxDefaultExtent);
  }
  // rx arrives by value, so the caller's starting image is unchanged and can be reused for every
  // choice.
  return rx;
}

// The receiver's commands from "address" on.
std::vector<std::string> FromAddress(const std::vector<std::string>& commands) {
  // The commands before "address 0" differ by generation, so comparisons start there. If "address
  // 0" was never sent, the result is empty and the size assertion fails.
  auto it = std::find(commands.begin(), commands.end(), "address 0");
  return {it, commands.end()};
}

// The expected command for a chunk the session leaves in place, with both numbers printed in
// decimal by std::to_string.
std::string Move(uint32_t id, uint32_t length) {
  return "move " + std::to_string(id) + " " + std::to_string(length);
}

// One receiver generation, the transfer format its rig is built with, and the version text that
// must appear in the title event.
struct GenerationCase {
  uint32_t generation;
  int format;
  const char* version;  // as the title shows it
};

// 0x20 is the only generation paired with kFormat2. 0x10 and 0x30 are the ones the cancel and burn
// cases reuse.
constexpr GenerationCase kGenerations[] = {
    {0x10, kFormat1, "1.0"},
    {0x20, kFormat2, "2.0"},
    {0x21, kFormat1, "2.1"},
    {0x30, kFormat1, "3.0"},
};

// Twelve sessions run: four generations times three choices. Each gets a fresh rig from the same
// starting image, so no run sees another's burn.
TEST(DownloadSessionTest, ChosenDatabasesReachTheReceiverInEveryGeneration) {
  testing::TempDir dir;
  const std::string path = dir.File("image.bin");
  ASSERT_TRUE(FileBuilder().WriteTo(path));
  // The file is read back from disk so the comparison uses exactly the bytes the session reads.
  const std::vector<uint8_t> file = *ReadWholeFile(path);
  const std::vector<uint8_t> rx = BuildImage(StandardLayout(), 11);
  struct Choice {
    bool send_default;
    bool send_user;
  };
  for (const GenerationCase& g : kGenerations) {
    for (Choice choice : {Choice{true, false}, Choice{false, true}, Choice{true, true}}) {
      SCOPED_TRACE(::testing::Message()
                   << "generation 0x" << std::hex << g.generation << " default "
                   << choice.send_default << " user " << choice.send_user);
      SessionRig rig(rx, SimFor(g.generation), g.format);
      auto session = rig.Download(path, choice.send_default, choice.send_user);
      session->Run();
      // link_code is streamed so a failure shows which link error stopped the run.
      ASSERT_EQ(session->result(), TransferResult::kSucceeded) << session->link_code();
      EXPECT_TRUE(rig.observer.messages().empty());

      // The expected flash is built by Assemble rather than by the session's own planning, so an
      // error there cannot appear on both sides and cancel out.
      const auto expected = Assemble(rx, file, choice.send_default, choice.send_user);
      const auto burnt = rig.receiver->Image();
      EXPECT_TRUE(burnt == expected);
      // The receiver's chain, CRCs included, is whole after the burn.
      CrcTable crc;
      // A count of 4 means the scan walked boot, user, default and firmware, with every offset and
      // CRC valid after the rewrite.
      EXPECT_EQ(ScanChunks(burnt, crc).count, 4);

      const auto stats = rig.StatsAfterReboot();
      EXPECT_EQ(stats.burns, 1);
      EXPECT_EQ(stats.reboots, 1);
      const auto commands = FromAddress(stats.commands);
      // Seven commands: address, one per chunk in chain order, burn, reboot.
      ASSERT_EQ(commands.size(), 7u);
      // Boot is never sent. Its move carries 0x2000, where the user database begins in
      // StandardLayout.
      EXPECT_EQ(commands[1], Move(kBoot, 0x2000));
      if (choice.send_user) {
        EXPECT_EQ(commands[2].rfind("transfer", 0), 0u) << commands[2];
      } else {
        // An unchosen database gets a move, not a transfer, so its slot is kept.
        EXPECT_EQ(commands[2], Move(kChunkUserDb, 0));
      }
      if (choice.send_default) {
        EXPECT_EQ(commands[3].rfind("transfer", 0), 0u) << commands[3];
      } else {
        EXPECT_EQ(commands[3], Move(kChunkDefaultDb, kRxDefaultExtent));
      }
      EXPECT_EQ(commands[4], Move(kFirmware, 0));
      EXPECT_EQ(commands[5], "burn");
      EXPECT_EQ(commands[6], "reboot");
      // Sizes are checked only for generation 0x30. The user database goes as receiver length plus
      // 16, 0x1010 bytes, and the default as its full 0x2000 extent, user first.
      if (g.generation == 0x30) {
        std::vector<uint32_t> sizes;
        if (choice.send_user) sizes.push_back(kRxUserLength + 16);
        if (choice.send_default) sizes.push_back(kRxDefaultExtent);
        EXPECT_EQ(stats.transfer_sizes, sizes);
      }
      const auto events = rig.observer.events();
      // For generation 0x21, for example, the event looked for is "title:T (Transfer protocol
      // version: 2.1)".
      EXPECT_NE(std::find(events.begin(), events.end(),
                          std::string("title:T (Transfer protocol version: ") + g.version + ")"),
                events.end());
      EXPECT_FALSE(rig.observer.line_open_at_end());
      // The line is closed exactly once per session, whichever databases were chosen.
      EXPECT_EQ(rig.line.closes.load(), 1);
    }
  }
}

TEST(DownloadSessionTest, ShorterDefaultDatabaseKeepsTheReceiversChainByteForByte) {
  // Pinned against hand-computed bytes: the default database slot at 0x6000
  // gets the file's 0xA00-byte chunk, its header's offset becomes 0x2000, and
  // the rest of the slot is erased.
  testing::TempDir dir;
  const std::string path = dir.File("image.bin");
  ASSERT_TRUE(FileBuilder().WriteTo(path));
  const std::vector<uint8_t> file = *ReadWholeFile(path);
  // The file's default chunk holds its own extent 0xA00 at byte 8. A 0x2000 in the flash therefore
  // proves the session rewrote the field.
  ASSERT_EQ(LoadBe32(file.data() + kFileDefault + 8), 0xA00u);
  SessionRig rig(BuildImage(StandardLayout(), 12), SimFor(0x30));
  auto session = rig.Download(path, true, false);
  session->Run();
  ASSERT_EQ(session->result(), TransferResult::kSucceeded);
  const auto burnt = rig.receiver->Image();
  // The first eight bytes are the file chunk's header as it stands. The last four are 0x2000, the
  // receiver's extent, stored big-endian at byte 8 as in Assemble.
  const uint8_t header[12] = {0x03, 0xFC, 0x01, 0x00, 0x00, 0x00,
                              0x07, 0x70, 0x00, 0x00, 0x20, 0x00};
  EXPECT_TRUE(std::equal(header, header + 12, burnt.begin() + kRxDefault));
  // From byte 12 up to 0xA00, body and slack are the file's.
  EXPECT_TRUE(std::equal(file.begin() + kFileDefault + 12,
                         file.begin() + kFileDefault + kFileDefaultExtent,
                         burnt.begin() + kRxDefault + 12));
  // The remaining 0x1600 bytes of the slot, 0xA00 to 0x2000, must read as erased.
  EXPECT_TRUE(std::all_of(burnt.begin() + kRxDefault + kFileDefaultExtent,
                          burnt.begin() + kRxDefault + kRxDefaultExtent,
                          [](uint8_t b) { return b == 0xFF; }));
  CrcTable crc;
  const ChunkScan scan = ScanChunks(burnt, crc);
  EXPECT_EQ(scan.count, 4);
  // The scan sees the default database where the receiver had it and with the receiver's slot
  // size, not the file's 0xA00.
  EXPECT_EQ(scan.layout.default_db_offset, static_cast<int64_t>(kRxDefault));
  EXPECT_EQ(scan.layout.default_db_size, kRxDefaultExtent);
}

TEST(DownloadSessionTest, SuccessfulRunNotifications) {
  testing::TempDir dir;
  const std::string path = dir.File("image.bin");
  ASSERT_TRUE(FileBuilder().WriteTo(path));
  SessionRig rig(BuildImage(StandardLayout(), 13), SimFor(0x30));
  auto session = rig.Download(path, true, true);
  // Start and Wait run the session on its own thread. After Wait the observer's lists are complete
  // and can be compared whole.
  session->Start();
  session->Wait();
  ASSERT_EQ(session->result(), TransferResult::kSucceeded);
  // Each step is shown and done before the next is shown. The user database label precedes the
  // default one, in the receiver's chain order.
  const std::vector<std::string> expected = {"shown:port",
                                             "done:port",
                                             "shown:info",
                                             "title:T (Transfer protocol version: 3.0)",
                                             "done:info",
                                             "shown:sdram",
                                             "label:Download to sdram(User Database)",
                                             "label:Download to sdram(Default Database)",
                                             "done:sdram",
                                             "shown:burn",
                                             "done:burn",
                                             "finished"};
  EXPECT_EQ(rig.observer.events(), expected);
  EXPECT_EQ(rig.observer.ends(), 1);
  // Each bar starts at 0 and ends at 100; the transfer bar runs once per
  // database.
  std::vector<int> transfer, burn;
  // Each progress report is sorted into the transfer list or the burn list by its bar.
  for (const auto& p : rig.observer.progress()) {
    (p.bar == TransferBar::kTransfer ? transfer : burn).push_back(p.percent);
  }
  ASSERT_FALSE(transfer.empty());
  ASSERT_FALSE(burn.empty());
  EXPECT_EQ(transfer.front(), 0);
  // Exactly two 100s on the transfer bar, one for each chosen database.
  EXPECT_EQ(std::count(transfer.begin(), transfer.end(), 100), 2);
  EXPECT_EQ(transfer.back(), 100);
  EXPECT_EQ(burn.front(), 0);
  EXPECT_EQ(burn.back(), 100);
  // Only the burn bar must never go back. The transfer bar restarts at 0 for the second database.
  EXPECT_TRUE(std::is_sorted(burn.begin(), burn.end()));
  EXPECT_FALSE(rig.observer.line_open_at_end());
}

TEST(DownloadSessionTest, FaultyLineGivesTheExactImageOrACleanFailure) {
  testing::TempDir dir;
  const std::string path = dir.File("image.bin");
  ASSERT_TRUE(FileBuilder().WriteTo(path));
  const std::vector<uint8_t> file = *ReadWholeFile(path);
  const std::vector<uint8_t> rx = BuildImage(StandardLayout(), 14);
  const auto expected = Assemble(rx, file, true, true);
  {
    SCOPED_TRACE("noise, lost bytes, corrupt CRCs and late replies");
    simrx::SimOptions sim = SimFor(0x30);
    // Each fault kind recurs at its own interval: 3, 7, 5 and 11, with late replies delayed 1700
    // ms. The session must recover to the very flash Assemble builds.
    sim.faults.noise_every = 3;
    sim.faults.drop_every = 7;
    sim.faults.corrupt_every = 5;
    sim.faults.delay_every = 11;
    sim.faults.delay_ms = 1700;
    SessionRig rig(rx, sim);
    auto session = rig.Download(path, true, true);
    session->Run();
    ASSERT_EQ(session->result(), TransferResult::kSucceeded) << session->link_code();
    EXPECT_TRUE(rig.receiver->Image() == expected);
  }
  {
    SCOPED_TRACE("a receiver that stops answering during the transfer");
    simrx::SimOptions sim = SimFor(0x30);
    // The receiver goes silent early in the transfer. With a 1000 ms stall limit, the session
    // gives up with a read timeout.
    sim.faults.stall_after = 2;
    SessionRig rig(rx, sim);
    rig.options.limits.stall_limit_ms = 1000;
    auto session = rig.Download(path, true, true);
    session->Run();
    EXPECT_EQ(session->result(), TransferResult::kFailed);
    EXPECT_EQ(session->link_code(), kLinkReadTimeout);
    // A stall during the transfer is reported as the sdram step's failure, once.
    EXPECT_EQ(rig.observer.message_texts(), std::vector<std::string>{"Download sdram fail."});
    EXPECT_EQ(rig.receiver->Stats().burns, 0);
    // With no burn, the flash matches the starting image byte for byte.
    EXPECT_TRUE(rig.receiver->Image() == rx);
    EXPECT_FALSE(rig.observer.line_open_at_end());
  }
}

TEST(DownloadSessionTest, CancelDuringSdramEndsWithoutItsMessage) {
  testing::TempDir dir;
  const std::string path = dir.File("image.bin");
  ASSERT_TRUE(FileBuilder().WriteTo(path));
  const std::vector<uint8_t> rx = BuildImage(StandardLayout(), 15);
  for (uint32_t generation : {0x10u, 0x30u}) {
    SCOPED_TRACE(generation);
    SessionRig rig(rx, SimFor(generation));
    auto session = rig.Download(path, false, true);
    // Progress comes from the running session, so Cancel is called mid-transfer, as soon as the
    // transfer bar passes 0%.
    rig.observer.on_progress = [&](TransferBar bar, int percent) {
      if (bar == TransferBar::kTransfer && percent > 0) session->Cancel();
    };
    session->Run();
    EXPECT_EQ(session->result(), TransferResult::kFailed);
    EXPECT_EQ(session->link_code(), kLinkUserCanceled);
    // A user's cancel shows no message. The run ends with "failed" and never reaches done:sdram.
    EXPECT_TRUE(rig.observer.messages().empty());
    const auto events = rig.observer.events();
    EXPECT_EQ(events.back(), "failed");
    EXPECT_EQ(std::count(events.begin(), events.end(), "done:sdram"), 0);
    EXPECT_FALSE(rig.observer.line_open_at_end());
    // Nothing was burnt; the packet receiver was told to stop.
    EXPECT_EQ(rig.receiver->Stats().burns, 0);
    EXPECT_TRUE(rig.receiver->Image() == rx);
    if (generation == 0x30) {
      EXPECT_EQ(rig.Aborts(), 1);
    }
  }
}

// Cancel while the flash is written: the burn goes on and the session says so
// at once; a burn that then fails still shows its message.
TEST(DownloadSessionTest, CancelDuringTheBurnIsToldAndTheBurnRunsOn) {
  testing::TempDir dir;
  const std::string path = dir.File("image.bin");
  const std::vector<uint8_t> file = FileBuilder().Build();
  ASSERT_TRUE(WriteFileAtomically(path, file));
  const std::vector<uint8_t> rx = BuildImage(StandardLayout(), 16);
  // The observer records notes as "note:burn:" followed by the text, so this is the one event that
  // says the burn cannot stop.
  const std::string note = std::string("note:burn:") + kBurnCannotStopText;
  for (uint32_t generation : {0x10u, 0x30u}) {
    for (bool fails : {false, true}) {
      SCOPED_TRACE(std::to_string(generation) + (fails ? " failing burn" : " good burn"));
      simrx::SimOptions sim = SimFor(generation);
      sim.burn_reports = 6;
      sim.burn_report_ms = 150;
      if (fails) sim.faults.burn = simrx::SimBurnFault::kError;
      SessionRig rig(rx, sim);
      auto session = rig.Download(path, true, true);
      session->Start();
      // Cancel from this thread, as the dialog's button does, once the burn
      // has reported progress; about 750 ms of burning are still to come.
      ASSERT_TRUE(rig.observer.WaitForProgress(TransferBar::kBurn, 10000));
      session->Cancel();
      session->Wait();
      const auto events = rig.observer.events();
      const auto noted = std::find(events.begin(), events.end(), note);
      ASSERT_NE(noted, events.end());
      // The note appears once, although burn reports keep coming after the cancel.
      EXPECT_EQ(std::count(events.begin(), events.end(), note), 1);
      EXPECT_FALSE(rig.observer.line_open_at_end());
      if (!fails) {
        // The note came while the burn still ran, and the burn finished.
        EXPECT_LT(noted, std::find(events.begin(), events.end(), "done:burn"));
        EXPECT_EQ(session->result(), TransferResult::kSucceeded);
        EXPECT_TRUE(rig.observer.messages().empty());
        // A burn that ran on after the cancel leaves the same flash as an uncancelled run, and the
        // receiver still reboots.
        EXPECT_TRUE(rig.receiver->Image() == Assemble(rx, file, true, true));
        EXPECT_EQ(rig.StatsAfterReboot().reboots, 1);
      } else {
        EXPECT_EQ(session->result(), TransferResult::kFailed);
        EXPECT_EQ(session->link_code(), kLinkBurnError);
        // The failing burn reports kBurnFailText even though the user had cancelled.
        EXPECT_EQ(rig.observer.message_texts(), std::vector<std::string>{kBurnFailText});
        // The failed burn left nothing written, so the starting image is intact.
        EXPECT_TRUE(rig.receiver->Image() == rx);
      }
    }
  }
}

// Receivers whose burn never ends: the session gives up with "Burn flash
// fail" within the burn's overall limit (scaled down here to under a second).
TEST(DownloadSessionTest, BurnThatNeverEndsFails) {
  testing::TempDir dir;
  const std::string path = dir.File("image.bin");
  ASSERT_TRUE(FileBuilder().WriteTo(path));
  const std::vector<uint8_t> rx = BuildImage(StandardLayout(), 17);
  for (uint32_t generation : {0x10u, 0x30u}) {
    for (simrx::SimBurnFault fault :
         {simrx::SimBurnFault::kRepeatReport, simrx::SimBurnFault::kStillWorking}) {
      SCOPED_TRACE(std::to_string(generation) + " fault " +
                   std::to_string(static_cast<int>(fault)));
      simrx::SimOptions sim = SimFor(generation);
      // Reports every 20 ms keep the line busy. The session must stop on the burn's overall limit,
      // not on silence.
      sim.burn_report_ms = 20;
      sim.faults.burn = fault;
      SessionRig rig(rx, sim);
      rig.options.limits.burn_limit_scale = 0.002;  // 2 MiB: 0.94 s
      auto session = rig.Download(path, true, false);
      const auto t0 = std::chrono::steady_clock::now();
      session->Run();
      // The 20 s bound only guards against an unscaled limit. The scaled one ends well inside it.
      EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
      EXPECT_EQ(session->result(), TransferResult::kFailed);
      // Running out the burn limit is reported as a read timeout, with kBurnFailText as the only
      // message.
      EXPECT_EQ(session->link_code(), kLinkReadTimeout);
      EXPECT_EQ(rig.observer.message_texts(), std::vector<std::string>{kBurnFailText});
      EXPECT_FALSE(rig.observer.line_open_at_end());
      EXPECT_EQ(rig.receiver->Stats().burns, 0);
    }
  }
}

// A raw receiver has no word for "stop": after a cancel it must notice by
// itself that the client walked away, so that the next transfer works.
TEST(DownloadSessionTest, NextTransferAfterACancelledRawTransferWorks) {
  testing::TempDir dir;
  const std::string path = dir.File("image.bin");
  const std::vector<uint8_t> file = FileBuilder().Build();
  ASSERT_TRUE(WriteFileAtomically(path, file));
  const std::vector<uint8_t> rx = BuildImage(StandardLayout(), 18);
  // Generations 0x10 and 0x21 are used here. Both sessions share one rig, so the second meets the
  // same receiver the first walked away from.
  for (uint32_t generation : {0x10u, 0x21u}) {
    SCOPED_TRACE(generation);
    SessionRig rig(rx, SimFor(generation));
    {
      auto session = rig.Download(path, true, true);
      rig.observer.on_progress = [&](TransferBar bar, int percent) {
        if (bar == TransferBar::kTransfer && percent > 0) session->Cancel();
      };
      session->Run();
      ASSERT_EQ(session->link_code(), kLinkUserCanceled);
      // The callback captures the first session. Clearing it keeps the second run from being
      // cancelled too.
      rig.observer.on_progress = nullptr;
    }
    auto again = rig.Download(path, true, true);
    again->Run();
    EXPECT_EQ(again->result(), TransferResult::kSucceeded);
    EXPECT_TRUE(rig.receiver->Image() == Assemble(rx, file, true, true));
    // abandoned is 1: the receiver dropped the cancelled transfer on its own and still took the
    // next one whole.
    EXPECT_EQ(rig.receiver->Stats().abandoned, 1);
  }
}

TEST(DownloadSessionTest, MessagesAfterACancelBeforeTheSdramStep) {
  testing::TempDir dir;
  const std::string good = dir.File("image.bin");
  // The same bytes as the good file under an upper-case extension, which the reader refuses.
  const std::string upper = dir.File("image.BIN");
  ASSERT_TRUE(FileBuilder().WriteTo(good));
  ASSERT_TRUE(FileBuilder().WriteTo(upper));
  const std::vector<uint8_t> rx = BuildImage(StandardLayout(), 16);
  struct Case {
    const char* name;
    // Holding a reference is sound here because good and upper outlive the loop.
    const std::string& path;
    bool dead_line;  // the line stops taking bytes once the information is read
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"good file: silent", good, false, {}},
      {"refused file", upper, false, {"Read Database Fail"}},
      {"address refused", good, true, {"Set address fail"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionRig rig(rx, SimFor(0x30));
    auto session = rig.Download(c.path, true, false);
    // The cancel lands when the receiver-information step is done, before the file is read and the
    // address is set.
    rig.observer.on_step_done = [&](TransferStep step) {
      if (step != TransferStep::kReceiverInfo) return;
      session->Cancel();
      if (c.dead_line) rig.line.dead = true;
    };
    session->Run();
    EXPECT_EQ(session->result(), TransferResult::kFailed);
    // After this cancel the good file ends silently, yet a refused file and a refused address
    // still show their messages.
    EXPECT_EQ(rig.observer.message_texts(), c.messages);
    EXPECT_FALSE(rig.observer.line_open_at_end());
    EXPECT_EQ(rig.receiver->Stats().burns, 0);
    EXPECT_TRUE(rig.receiver->Image() == rx);
  }
}

TEST(DownloadSessionTest, CancelBeforeThePortTestIsSilent) {
  testing::TempDir dir;
  const std::string path = dir.File("image.bin");
  ASSERT_TRUE(FileBuilder().WriteTo(path));
  SessionRig rig(BuildImage(StandardLayout(), 17), SimFor(0x30));
  auto session = rig.Download(path, true, false);
  // A cancel before Run lets the session show the port step and stop there, before testing the
  // port.
  session->Cancel();
  session->Run();
  EXPECT_EQ(session->result(), TransferResult::kFailed);
  EXPECT_EQ(session->link_code(), kLinkUserCanceled);
  EXPECT_TRUE(rig.observer.messages().empty());
  EXPECT_EQ(rig.observer.events(), (std::vector<std::string>{"shown:port", "failed"}));
  EXPECT_FALSE(rig.observer.line_open_at_end());
  // The line is still opened once, and line_open_at_end confirms it was closed again.
  EXPECT_EQ(rig.line.opens.load(), 1);
}

TEST(DownloadSessionTest, ReceiverThatNeverAnswersFailsThePortTest) {
  // A line with no receiver at all: 200 handshake passes.
  testing::LineScript script;
  // With no echo and no replies, every handshake attempt goes unanswered.
  script.echo = false;
  AppContext ctx;
  testing::RecordingObserver observer(&script.client());
  testing::TempDir dir;
  DownloadSession session(script.client(), ctx, observer, {dir.File("x.bin"), true, false},
                          testing::QuickOptions("COM3", "T"));
  session.Run();
  EXPECT_EQ(session.result(), TransferResult::kFailed);
  // An unanswered handshake gives kLinkTargetNotConnected and the single message "Fail to test
  // port.".
  EXPECT_EQ(session.link_code(), kLinkTargetNotConnected);
  EXPECT_EQ(observer.message_texts(), std::vector<std::string>{"Fail to test port."});
  EXPECT_FALSE(observer.line_open_at_end());
}

TEST(DownloadSessionTest, PortThatCannotOpen) {
  AppContext ctx;
  // A real CSerialPort on a path that does not exist. Opening fails before any step is shown, so
  // the only event is "failed" and the message has an empty caption.
  CSerialPort port;
  testing::RecordingObserver observer(&port);
  DownloadSession session(port, ctx, observer, {"/nonexistent/image.bin", true, false},
                          testing::QuickOptions("/nonexistent/tty", "T"));
  session.Run();
  EXPECT_EQ(session.result(), TransferResult::kFailed);
  ASSERT_EQ(observer.messages().size(), 1u);
  EXPECT_EQ(observer.messages()[0].text, "can not open port");
  EXPECT_EQ(observer.messages()[0].caption, "");
  EXPECT_EQ(observer.events(), std::vector<std::string>{"failed"});
  EXPECT_FALSE(observer.line_open_at_end());
}

TEST(DownloadSessionTest, LongChunkListIsRefusedAsAVersionFailure) {
  // An old receiver (it echoes everything, so the handshake reads generation
  // 0x20) that lists 17 chunks after "version -r".
  testing::LineScript script;
  // The list body is the two bytes 5, 0, followed by seventeen 128-byte chunk headers.
  std::vector<uint8_t> list = {5, 0};
  for (int i = 0; i < 17; ++i) {
    std::vector<uint8_t> header(128, 0);
    // Only the first header is boot. The other sixteen share one id.
    StoreBe32(header.data(), i == 0 ? kBoot : 0x10EF0000u);
    // The offset field at byte 8 is 0x1000 for every header but the last, whose 0 ends the chain.
    // The list is well formed and only its length is wrong.
    StoreBe32(header.data() + 8, i == 16 ? 0 : 0x1000);
    list.insert(list.end(), header.begin(), header.end());
  }
  script.on_line = [&](const std::string& line) {
    // The echoed banner of the handshake runs into the next command's line.
    const std::string command = "version -r\r";
    // The match is on the suffix "version -r\r", because the line can begin with echoed banner
    // text.
    if (line.size() < command.size() ||
        line.compare(line.size() - command.size(), command.size(), command) != 0) {
      return;
    }
    // The reply frame holds the list size as two big-endian bytes (2 + 17 × 128 = 2178, 0x0882),
    // then the list, then its CRC as four big-endian bytes.
    std::vector<uint8_t> reply = {static_cast<uint8_t>(list.size() >> 8),
                                  static_cast<uint8_t>(list.size())};
    reply = testing::Cat(testing::Cat(reply, list),
                         testing::Be32(testing::TestCrc(list.data(), list.size())));
    script.Reply(reply);
  };
  testing::RecordingObserver observer(&script.client());
  testing::TempDir dir;
  DownloadSession session(script.client(), script.ctx, observer, {dir.File("x.bin"), true, false},
                          testing::QuickOptions("COM3", "T"));
  session.Run();
  EXPECT_EQ(session.result(), TransferResult::kFailed);
  // The seventeen-entry list ends the run as a version failure, with that single message.
  EXPECT_EQ(observer.message_texts(), std::vector<std::string>{"Fail to get version."});
  // The line was opened with the settings: even parity, one stop bit.
  EXPECT_EQ(script.client().port(), "COM3");
  EXPECT_EQ(script.client().parity(), kParityEven);
  EXPECT_EQ(script.client().stop_selector(), kOneStopBit);
  EXPECT_FALSE(observer.line_open_at_end());
}

TEST(DownloadSessionTest, RefusedFilesSendNothing) {
  testing::TempDir dir;
  const std::vector<uint8_t> rx = BuildImage(StandardLayout(), 18);
  // A default database chunk longer than the receiver's 0x2000-byte slot.
  ImageBuilder too_long = FileBuilder();
  // Slack 0x2000 makes the default extent 0x780 + 0x2000 = 0x2780, past the receiver's 0x2000
  // slot.
  too_long.chunk(2).slack = 0x2000;
  // The last chunk points on to a chunk that is not there.
  ImageBuilder open_chain = FileBuilder();
  // The firmware chunk, last in the file, gets offset 0x200 instead of 0, so the chain points past
  // the end of the file.
  open_chain.chunk(3).offset_override = 0x200;
  struct Case {
    const char* name;
    std::string file;
    ImageBuilder image;
    DatabaseReadStatus status;
  };
  // Three distinct read statuses, all shown to the user as the same "Read Database Fail".
  const Case cases[] = {
      {"upper-case BIN", "a.BIN", FileBuilder(), DatabaseReadStatus::kWrongExtension},
      {"default database longer than the slot", "b.bin", too_long,
       DatabaseReadStatus::kSlotTooSmall},
      {"chain without a zero offset", "c.bin", open_chain, DatabaseReadStatus::kBrokenChain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.file);
    ASSERT_TRUE(c.image.WriteTo(path));
    SessionRig rig(rx, SimFor(0x30));
    auto session = rig.Download(path, true, true);
    session->Run();
    EXPECT_EQ(session->result(), TransferResult::kFailed);
    EXPECT_EQ(session->read_status(), c.status);
    EXPECT_EQ(rig.observer.message_texts(), std::vector<std::string>{"Read Database Fail"});
    const auto commands = rig.receiver->Stats().commands;
    // No "address 0" means each refusal came before the session began addressing the receiver's
    // flash.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "address 0"), 0);
    EXPECT_TRUE(rig.receiver->Image() == rx);
    EXPECT_FALSE(rig.observer.line_open_at_end());
  }
}

TEST(DownloadSessionTest, ReceiverWithoutTheChosenDatabase) {
  testing::TempDir dir;
  const std::string path = dir.File("image.bin");
  ASSERT_TRUE(FileBuilder().WriteTo(path));
  // A receiver without a user database chunk.
  const std::vector<uint8_t> rx = BuildImage({{kBoot, 0x2000, 0x1F00, 0},
                                              {kChunkDefaultDb, 0x2000, 0x800, 0},
                                              {kFirmware, 0x4000, 0x3000, 0}},
                                             19);
  {
    SCOPED_TRACE("user database chosen");
    SessionRig rig(rx, SimFor(0x30));
    auto session = rig.Download(path, true, true);
    session->Run();
    // The user database is chosen but the receiver has no slot for it, so nothing is sent.
    EXPECT_EQ(session->read_status(), DatabaseReadStatus::kMissingChunk);
    EXPECT_EQ(rig.observer.message_texts(), std::vector<std::string>{"Read Database Fail"});
  }
  {
    SCOPED_TRACE("only the default database chosen");
    SessionRig rig(rx, SimFor(0x30));
    auto session = rig.Download(path, true, false);
    session->Run();
    EXPECT_EQ(session->result(), TransferResult::kSucceeded);
    const auto burnt = rig.receiver->Image();
    CrcTable crc;
    // With only the default database chosen, the three-chunk chain is whole after the burn.
    EXPECT_EQ(ScanChunks(burnt, crc).count, 3);
    EXPECT_TRUE(std::equal(burnt.begin() + 0x2000 + 12, burnt.begin() + 0x2000 + 0xA00,
                           FileBuilder().Build().begin() + kFileDefault + 12));
  }
}

// ---- Reading the databases from the file, without a receiver ----

ChunkList ReceiverList() {
  // flash_size is 0x200000, the 2 MiB bound named in the huge-slot case. Each entry holds id,
  // length, offset to the next chunk, then a field that is kChunkNoCrc only for the user database.
  // The firmware's offset 0 ends the chain.
  ChunkList list;
  list.flash_size = 0x200000;
  list.entries = {{kBoot, 0x1F00, 0x2000, 0, "a", "", ""},
                  {kChunkUserDb, kRxUserLength, kRxUserExtent, kChunkNoCrc, "b", "", ""},
                  {kChunkDefaultDb, 0x800, kRxDefaultExtent, 0, "c", "", ""},
                  {kFirmware, 0x3000, 0, 0, "d", "", ""}};
  return list;
}

TEST(ReadDownloadDatabasesTest, BuffersHaveTheReceiversSizesAndOffsets) {
  testing::TempDir dir;
  const std::string path = dir.File("x.bin");
  ASSERT_TRUE(FileBuilder().WriteTo(path));
  const auto file = *ReadWholeFile(path);
  CrcTable crc;
  std::vector<DownloadChunk> plan;
  // Both databases are chosen. The plan lists all four receiver chunks in chain order, and only
  // the two databases are marked to send.
  ASSERT_EQ(ReadDownloadDatabases(path, ReceiverList(), true, true, crc, plan),
            DatabaseReadStatus::kOk);
  ASSERT_EQ(plan.size(), 4u);
  EXPECT_FALSE(plan[0].send);
  EXPECT_FALSE(plan[3].send);
  EXPECT_TRUE(plan[0].data.empty());
  // User database: the receiver's length + 16 bytes; the file's 0xF80 bytes,
  // then erased; offset field 0x4000 instead of the file's 0x1100.
  ASSERT_TRUE(plan[1].send);
  // The user buffer is 0x1000 + 16 = 0x1010 bytes, not the 0x4000 extent.
  ASSERT_EQ(plan[1].data.size(), kRxUserLength + 16);
  const uint8_t user_head[12] = {0x04, 0xFB, 0x01, 0x00, 0x00, 0x00,
                                 0x0F, 0x70, 0x00, 0x00, 0x40, 0x00};
  // Only the last four header bytes differ from the file's, holding 0x4000 big-endian.
  EXPECT_TRUE(std::equal(user_head, user_head + 12, plan[1].data.begin()));
  EXPECT_TRUE(std::equal(file.begin() + kFileUser + 12, file.begin() + kFileUser + kFileUserSize,
                         plan[1].data.begin() + 12));
  // From 0xF80 to 0x1010 the user buffer is filled with 0xFF.
  EXPECT_TRUE(std::all_of(plan[1].data.begin() + kFileUserSize, plan[1].data.end(),
                          [](uint8_t b) { return b == 0xFF; }));
  // Default database: the receiver's extent.
  ASSERT_TRUE(plan[2].send);
  // The default buffer spans the receiver's whole 0x2000 extent, and its own offset field says so.
  ASSERT_EQ(plan[2].data.size(), kRxDefaultExtent);
  EXPECT_EQ(LoadBe32(plan[2].data.data() + 8), kRxDefaultExtent);
  // The file's last byte sits at 0x9FF. From 0xA00 on, the buffer is erased.
  EXPECT_EQ(plan[2].data[kFileDefaultExtent - 1], file[kFileDefault + kFileDefaultExtent - 1]);
  EXPECT_EQ(plan[2].data[kFileDefaultExtent], 0xFF);
}

TEST(ReadDownloadDatabasesTest, RefusalsAndTheirReasons) {
  testing::TempDir dir;
  CrcTable crc;
  ImageBuilder no_default;
  no_default.Add({.id = kBoot, .body = PatternBytes(0x80, 1)});
  no_default.Add({.id = kChunkUserDb, .body = PatternBytes(0xF00, 2)});
  no_default.Add({.id = kFirmware, .body = PatternBytes(0x100, 4)});
  ImageBuilder default_last;
  default_last.Add({.id = kBoot, .body = PatternBytes(0x80, 1)});
  default_last.Add({.id = kChunkDefaultDb, .body = PatternBytes(0x700, 3)});
  ImageBuilder user_too_long = FileBuilder();
  user_too_long.chunk(1).body = PatternBytes(0x1000, 2);  // length 0x1070 > 0x1000
  ImageBuilder bad_crc = FileBuilder();
  // The wrong CRC is on the default chunk, which the bad-CRC case does not choose.
  bad_crc.chunk(2).crc = ImageBuilder::Chunk::Crc::kWrong;
  ChunkList rx_default_last = ReceiverList();
  // Dropping the firmware and zeroing the default's offset makes the default the receiver's last
  // chunk, with no known room for it.
  rx_default_last.entries.pop_back();
  rx_default_last.entries.back().offset = 0;
  ChunkList rx_huge_user = ReceiverList();
  // A 32-bit sum of this length plus 16 would wrap to 8. The case expects kReceiverSlotBad, not a
  // tiny slot.
  rx_huge_user.entries[1].length = 0xFFFFFFF8;
  rx_huge_user.entries[1].offset = 0;

  struct Case {
    const char* name;
    std::string file;
    ImageBuilder image;
    ChunkList receiver;
    bool send_default;
    bool send_user;
    DatabaseReadStatus status;
  };
  // ".abs" is read like ".bin", but ".BIN" is refused, so the extension match is case-sensitive. A
  // bad CRC on the unchosen default still breaks the chain. A user database is judged by its
  // length, 0x1070, against the receiver's length 0x1000, not its 0x4000 extent.
  const Case cases[] = {
      {"abs is an image too", "x.abs", FileBuilder(), ReceiverList(), true, true,
       DatabaseReadStatus::kOk},
      {"upper-case BIN", "x.BIN", FileBuilder(), ReceiverList(), true, false,
       DatabaseReadStatus::kWrongExtension},
      {"bad CRC breaks the chain", "x.bin", bad_crc, ReceiverList(), false, true,
       DatabaseReadStatus::kBrokenChain},
      {"chosen default missing in the file", "x.bin", no_default, ReceiverList(), true, false,
       DatabaseReadStatus::kMissingChunk},
      {"unchosen default missing in the file", "x.bin", no_default, ReceiverList(), false, true,
       DatabaseReadStatus::kOk},
      {"file user database longer than the receiver's", "x.bin", user_too_long, ReceiverList(),
       false, true, DatabaseReadStatus::kSlotTooSmall},
      {"default database last in the file", "x.bin", default_last, ReceiverList(), true, false,
       DatabaseReadStatus::kNoExtent},
      {"default database last on the receiver: no room", "x.bin", FileBuilder(), rx_default_last,
       true, false, DatabaseReadStatus::kSlotTooSmall},
      {"receiver's user slot beyond 2 MiB", "x.bin", FileBuilder(), rx_huge_user, false, true,
       DatabaseReadStatus::kReceiverSlotBad},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.file);
    ASSERT_TRUE(c.image.WriteTo(path));
    std::vector<DownloadChunk> plan;
    EXPECT_EQ(ReadDownloadDatabases(path, c.receiver, c.send_default, c.send_user, crc, plan),
              c.status);
    // The plan is filled only on kOk. Every refusal leaves it empty.
    EXPECT_EQ(plan.empty(), c.status != DatabaseReadStatus::kOk);
  }
  std::vector<DownloadChunk> plan;
  // A path with no file behind it gives kUnreadable.
  EXPECT_EQ(ReadDownloadDatabases(dir.File("missing.bin"), ReceiverList(), true, false, crc, plan),
            DatabaseReadStatus::kUnreadable);
}

}  // namespace
}  // namespace velmora
