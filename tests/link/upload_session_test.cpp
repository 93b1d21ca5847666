// The upload session against the simulated receiver over a pseudo-terminal.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "common/file_io.h"
#include "link/upload_session.h"
#include "tests/link/session_fixture.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

using testing::BuildImage;
using testing::SessionRig;
using testing::SimFor;
using testing::StandardLayout;

struct GenerationCase {
  uint32_t generation;
  int format;
  const char* dump_command;  // what the receiver is asked
  const char* version;
};

TEST(UploadSessionTest, FlashArrivesByteForByteInEveryGeneration) {
  const GenerationCase cases[] = {
      {0x10, kFormat1, "dump", "1.0"},
      {0x20, kFormat2, "dump 0 0", "2.0"},
      {0x21, kFormat1, "dump 0 0", "2.1"},
      {0x30, kFormat1, "dump 0 0", "3.0"},
  };
  testing::TempDir dir;
  const std::string path = dir.File("out.bin");
  for (const GenerationCase& c : cases) {
    SCOPED_TRACE(c.generation);
    const auto image = BuildImage(StandardLayout(), 21 + c.generation);
    // A longer file from an earlier upload: nothing of its tail may remain.
    ASSERT_TRUE(WriteFileAtomically(path, std::vector<uint8_t>(image.size() + 5000, 0x5A)));
    SessionRig rig(image, SimFor(c.generation), c.format);
    auto session = rig.Upload(path);
    session->Run();
    ASSERT_EQ(session->result(), TransferResult::kSucceeded) << session->link_code();
    EXPECT_TRUE(rig.observer.messages().empty());
    EXPECT_TRUE(ReadWholeFile(path) == image);
    EXPECT_EQ(session->output_path(), path);
    EXPECT_EQ(session->dump_size(), image.size());
    const auto stats = rig.StatsAfterReboot();
    EXPECT_NE(std::find(stats.commands.begin(), stats.commands.end(), c.dump_command),
              stats.commands.end());
    EXPECT_EQ(stats.reboots, 1);
    const auto events = rig.observer.events();
    EXPECT_NE(std::find(events.begin(), events.end(),
                        std::string("title:T (Transfer protocol version: ") + c.version + ")"),
              events.end());
    EXPECT_FALSE(rig.observer.line_open_at_end());
  }
}

TEST(UploadSessionTest, FormatTwoReachesAReceiverWithoutVersion) {
  // A receiver that reports no version is read with the block dump under
  // "Format 2" and with the byte stream under "Format 1". A 0x20 receiver
  // knows only the block dump, so "Format 1" fails with it, unless it is made
  // to understand every form.
  const auto image = BuildImage(StandardLayout(), 30);
  testing::TempDir dir;
  for (int format : {kFormat1, kFormat2}) {
    for (bool every_form : {false, true}) {
      SCOPED_TRACE(std::to_string(format) + (every_form ? " every form" : " strict"));
      simrx::SimOptions sim = SimFor(0x20);
      sim.lenient.every_form = every_form;
      SessionRig rig(image, sim, format);
      const std::string out = dir.File("out.bin");
      std::filesystem::remove(out);
      auto session = rig.Upload(out);
      session->Run();
      EXPECT_EQ(rig.ctx.link.generation, format == kFormat2 ? 0x20u : 0x10u);
      const auto commands = rig.receiver->Stats().commands;
      EXPECT_NE(
          std::find(commands.begin(), commands.end(), format == kFormat2 ? "dump 0 0" : "dump"),
          commands.end());
      if (format == kFormat2 || every_form) {
        ASSERT_EQ(session->result(), TransferResult::kSucceeded);
        EXPECT_TRUE(ReadWholeFile(out) == image);
      } else {
        EXPECT_EQ(session->result(), TransferResult::kFailed);
        EXPECT_EQ(rig.observer.message_texts(), std::vector<std::string>{kUploadFailText});
        EXPECT_FALSE(std::filesystem::exists(out));
      }
    }
  }
}

TEST(UploadSessionTest, SuccessfulRunNotifications) {
  const auto image = BuildImage(StandardLayout(), 31);
  testing::TempDir dir;
  SessionRig rig(image, SimFor(0x30));
  auto session = rig.Upload(dir.File("out.bin"));
  session->Start();
  session->Wait();
  ASSERT_EQ(session->result(), TransferResult::kSucceeded);
  const std::vector<std::string> expected = {
      "shown:port",    "done:port",   "title:T (Transfer protocol version: 3.0)",
      "shown:upload",  "done:upload", "shown:analysis",
      "done:analysis", "finished"};
  EXPECT_EQ(rig.observer.events(), expected);
  const auto progress = rig.observer.progress();
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress.front().percent, 0);
  EXPECT_EQ(progress.back().percent, 100);
  EXPECT_TRUE(std::all_of(progress.begin(), progress.end(),
                          [](const auto& p) { return p.bar == TransferBar::kTransfer; }));
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end(),
                             [](const auto& a, const auto& b) { return a.percent < b.percent; }));
  EXPECT_FALSE(rig.observer.line_open_at_end());
}

TEST(UploadSessionTest, UnattendedRunSkipsOnlyTheDialogsPauses) {
  // The oldest generation, whose handshake pauses between its tries: those
  // waits belong to the receiver and must stay.
  const auto image = BuildImage(StandardLayout(), 33);
  testing::TempDir dir;
  auto waits_with = [&](SessionPauses pauses) {
    SessionRig rig(image, SimFor(0x10));
    rig.options.pauses = pauses;
    auto session = rig.Upload(dir.File("out.bin"));
    session->Run();
    EXPECT_EQ(session->result(), TransferResult::kSucceeded);
    EXPECT_TRUE(ReadWholeFile(dir.File("out.bin")) == image);
    std::vector<uint32_t> waits = rig.line.sleeps();
    std::erase(waits, 0u);  // a pause of no length waits for nothing
    return waits;
  };
  // A dialog's pauses, shortened: one before the port opens, one after the
  // analysis.
  const auto dialog = waits_with({37, 0, 41});
  ASSERT_GE(dialog.size(), 3u);
  EXPECT_EQ(dialog.front(), 37u);
  EXPECT_EQ(dialog.back(), 41u);

  const auto unattended = waits_with(UnattendedPauses());
  EXPECT_FALSE(unattended.empty());
  EXPECT_EQ(unattended, std::vector<uint32_t>(dialog.begin() + 1, dialog.end() - 1));
  // The download's pause between the burn and the reboot is the receiver's.
  EXPECT_EQ(UnattendedPauses().before_reboot_ms, SessionPauses{}.before_reboot_ms);
}

TEST(UploadSessionTest, FaultyLineGivesTheExactFileOrNone) {
  // A 12 KiB flash keeps the retries (each a full reply wait) few.
  const auto image = BuildImage({{0xE3000010, 0x1000, 0xF00, 0},
                                 {0x04FB0100, 0x1000, 0x800, 0},
                                 {0x03FC0100, 0x800, 0x400, 0},
                                 {0x02FD0200, 0x800, 0x700, 0}},
                                32);
  testing::TempDir dir;
  const std::string existing = dir.File("existing.bin");
  const std::string fresh = dir.File("fresh.bin");
  const std::vector<uint8_t> old_bytes(20000, 0x33);  // longer than the dump
  struct Case {
    const char* name;
    uint32_t generation;
    simrx::SimFaults faults;
    uint32_t stall_limit_ms;  // longer than any held-back reply
    bool succeeds;
  };
  const Case cases[] = {
      {"packets: noise, lost bytes, bad CRCs, a late reply",
       0x30,
       {.noise_every = 2, .drop_every = 6, .corrupt_every = 4, .delay_every = 11, .delay_ms = 2300},
       3000,
       true},
      {"checked blocks: a lost byte, bad CRCs",
       0x21,
       {.drop_every = 13, .corrupt_every = 3},
       3000,
       true},
      {"byte stream: a lost byte", 0x10, {.drop_every = 1}, 3000, false},
      {"packets: receiver goes quiet", 0x30, {.stall_after = 5}, 800, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A success replaces an existing longer file whole; a failure leaves it
    // as it was and creates no file where there was none.
    std::vector<std::string> paths = {existing};
    if (!c.succeeds) paths.push_back(fresh);
    for (const std::string& path : paths) {
      ASSERT_TRUE(WriteFileAtomically(existing, old_bytes));
      simrx::SimOptions sim = SimFor(c.generation);
      sim.faults = c.faults;
      SessionRig rig(image, sim);
      rig.options.limits.stall_limit_ms = c.stall_limit_ms;
      auto session = rig.Upload(path);
      session->Run();
      if (c.succeeds) {
        ASSERT_EQ(session->result(), TransferResult::kSucceeded) << session->link_code();
        EXPECT_TRUE(rig.observer.messages().empty());
        EXPECT_TRUE(ReadWholeFile(path) == image);
      } else {
        EXPECT_EQ(session->result(), TransferResult::kFailed);
        EXPECT_EQ(rig.observer.message_texts(), std::vector<std::string>{"Upload fail"});
        EXPECT_TRUE(ReadWholeFile(existing) == old_bytes);
        EXPECT_FALSE(std::filesystem::exists(fresh));
      }
      EXPECT_FALSE(rig.observer.line_open_at_end());
    }
  }
  // No temporary file is left behind.
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename(), "existing.bin");
    ++files;
  }
  EXPECT_EQ(files, 1u);
}

TEST(UploadSessionTest, CancelDuringTheDumpFromAnotherThread) {
  const auto image = BuildImage(StandardLayout(), 33);
  testing::TempDir dir;
  const std::string existing = dir.File("existing.bin");
  ASSERT_TRUE(WriteFileAtomically(existing, std::vector<uint8_t>(10, 1)));
  for (uint32_t generation : {0x10u, 0x21u, 0x30u}) {
    SCOPED_TRACE(generation);
    simrx::SimOptions sim = SimFor(generation);
    sim.baud = 115200;  // about 4 s for the 48 KiB: time to cancel half-way
    SessionRig rig(image, sim);
    auto session = rig.Upload(existing);
    session->Start();
    ASSERT_TRUE(rig.observer.WaitForProgress(TransferBar::kTransfer, 10000));
    session->Cancel();
    session->Wait();
    EXPECT_TRUE(session->IsCancelled());
    EXPECT_EQ(session->result(), TransferResult::kFailed);
    EXPECT_EQ(session->link_code(), kLinkUserCanceled);
    EXPECT_TRUE(rig.observer.messages().empty());
    EXPECT_EQ(rig.observer.events().back(), "failed");
    EXPECT_TRUE(ReadWholeFile(existing) == std::vector<uint8_t>(10, 1));
    EXPECT_FALSE(rig.observer.line_open_at_end());
    if (generation == 0x30) {
      EXPECT_EQ(rig.Aborts(), 1);
    }
  }
}

TEST(UploadSessionTest, SessionDestroyedWhileRunningStopsCleanly) {
  simrx::SimOptions sim = SimFor(0x30);
  sim.baud = 115200;
  testing::TempDir dir;
  SessionRig rig(BuildImage(StandardLayout(), 34), sim);
  {
    auto session = rig.Upload(dir.File("out.bin"));
    session->Start();
    ASSERT_TRUE(rig.observer.WaitForProgress(TransferBar::kTransfer, 10000));
  }
  EXPECT_EQ(rig.observer.ends(), 1);
  EXPECT_TRUE(rig.observer.messages().empty());
  EXPECT_FALSE(rig.line.IsOpen());
  EXPECT_FALSE(std::filesystem::exists(dir.File("out.bin")));
}

// A receiver that refuses the dump: with a code from 0x30 on, by announcing
// an empty flash before that (a block dump of 0 bytes ends "well" at once).
// Either way nothing is written and the upload fails.
TEST(UploadSessionTest, RefusedDumpWritesNothing) {
  const auto image = BuildImage(StandardLayout(), 36);
  testing::TempDir dir;
  for (uint32_t generation : {0x10u, 0x20u, 0x21u, 0x30u}) {
    SCOPED_TRACE(generation);
    simrx::SimOptions sim = SimFor(generation);
    sim.faults.refuse_dump = 0x10005;
    SessionRig rig(image, sim, generation == 0x20 ? kFormat2 : kFormat1);
    const std::string path = dir.File("out.bin");
    auto session = rig.Upload(path);
    session->Run();
    EXPECT_EQ(session->result(), TransferResult::kFailed);
    EXPECT_EQ(rig.observer.message_texts(), std::vector<std::string>{kUploadFailText});
    EXPECT_EQ(session->link_code(), generation == 0x30 ? 0x10005 : kLinkDumpLengthError);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(rig.observer.line_open_at_end());
  }
}

TEST(UploadSessionTest, FolderThatDoesNotExist) {
  const auto image = BuildImage(StandardLayout(), 35);
  testing::TempDir dir;
  const std::string path = dir.File("missing/out.bin");
  SessionRig rig(image, SimFor(0x30));
  auto session = rig.Upload(path);
  // A cancel after the dump does not silence the file's message.
  rig.observer.on_progress = [&](TransferBar, int percent) {
    if (percent == 100) session->Cancel();
  };
  session->Run();
  EXPECT_EQ(session->result(), TransferResult::kFailed);
  const auto messages = rig.observer.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "Can not open file!");
  EXPECT_EQ(messages[0].caption, "Warning");
  EXPECT_EQ(messages[0].icon, Prompter::Icon::kExclamation);
  EXPECT_EQ(session->output_path(), "");
  EXPECT_EQ(rig.observer.events().back(), "failed");
  EXPECT_FALSE(rig.observer.line_open_at_end());
  // The dump was complete: the receiver was rebooted.
  EXPECT_EQ(rig.StatsAfterReboot().reboots, 1);
}

TEST(UploadSessionTest, PortThatCannotOpenAndCancelBeforeThePortTest) {
  {
    SCOPED_TRACE("no such port");
    AppContext ctx;
    CSerialPort port;
    testing::RecordingObserver observer(&port);
    testing::TempDir dir;
    UploadSession session(port, ctx, observer, dir.File("out.bin"),
                          testing::QuickOptions("/nonexistent/tty", "T"));
    session.Cancel();  // shown even after a cancel
    session.Run();
    EXPECT_EQ(session.result(), TransferResult::kFailed);
    EXPECT_EQ(observer.message_texts(), std::vector<std::string>{"can not open port"});
    EXPECT_EQ(observer.events(), std::vector<std::string>{"failed"});
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.bin")));
  }
  {
    SCOPED_TRACE("cancelled before the port test");
    testing::TempDir dir;
    SessionRig rig(BuildImage(StandardLayout(), 36), SimFor(0x30));
    auto session = rig.Upload(dir.File("out.bin"));
    session->Cancel();
    session->Run();
    EXPECT_EQ(session->result(), TransferResult::kFailed);
    EXPECT_TRUE(rig.observer.messages().empty());
    EXPECT_FALSE(rig.observer.line_open_at_end());
    EXPECT_EQ(rig.line.opens.load(), 1);
    EXPECT_EQ(rig.line.closes.load(), 1);
  }
}

TEST(UploadSessionTest, VersionFailureAfterTheHandshake) {
  // The line goes dead right after the port test: "version" never gets out.
  SessionRig rig(BuildImage(StandardLayout(), 37), SimFor(0x30));
  testing::TempDir dir;
  auto session = rig.Upload(dir.File("out.bin"));
  rig.observer.on_step_done = [&](TransferStep step) {
    if (step == TransferStep::kPortTest) rig.line.dead = true;
  };
  session->Run();
  EXPECT_EQ(session->result(), TransferResult::kFailed);
  EXPECT_EQ(rig.observer.message_texts(), std::vector<std::string>{"Fail to get version."});
  EXPECT_FALSE(rig.observer.line_open_at_end());
}

}  // namespace
}  // namespace velmora
