// velmora-cli upload and download, run in-process against the simulated
// receiver on a pseudo-terminal.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "common/byte_order.h"
#include "common/file_io.h"
#include "files/flash_image.h"
#include "link/serial_port.h"
#include "link/transfer_session.h"
#include "tests/cli/cli_test_util.h"
#include "tests/link/sim_fixture.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

using testing::BuildImage;
using testing::RunCliForTest;
using testing::SimThread;
using testing::StandardLayout;
using testing::TempDir;

// The receiver's user database slot (0x2000, extent 0x4000, length 0x1000)
// and default database slot (0x6000, extent 0x2000) in StandardLayout.
constexpr std::size_t kUserAt = 0x2000;
// The number of bytes of the file's user slot that a download writes; the rest of the slot's
// extent is expected to read 0xFF afterwards.
constexpr std::size_t kUserBytes = 0x1010;
constexpr std::size_t kUserExtent = 0x4000;
constexpr std::size_t kDefaultAt = 0x6000;
constexpr std::size_t kDefaultExtent = 0x2000;

// A simulated receiver serving one pseudo-terminal. Members are destroyed in reverse order, so the
// thread object goes first, before the simulator and the pty it uses.
struct Receiver {
  simrx::PtyLine pty;
  std::unique_ptr<simrx::SimReceiver> sim;
  std::unique_ptr<SimThread> thread;

  // generation sets the protocol version the receiver reports (0x30 shows as 3.0 and 0x21 as 2.1
  // in these tests); faults inject link errors, a nonzero baud paces the simulated line and
  // burn_report_ms spaces the burn progress reports.
  explicit Receiver(std::vector<uint8_t> image, uint32_t generation = 0x30,
                    simrx::SimFaults faults = {}, uint32_t baud = 0, uint32_t burn_report_ms = 5) {
    EXPECT_TRUE(pty.Create());
    simrx::SimOptions options;
    options.generation = generation;
    options.burn_report_ms = burn_report_ms;
    options.faults = faults;
    options.baud = baud;
    sim = std::make_unique<simrx::SimReceiver>(std::move(image), options);
    thread = std::make_unique<SimThread>(*sim, pty);
  }
  // The pty path the CLI opens as its --port.
  const std::string& port() const { return pty.slave_path(); }
};

// Splits on newlines and drops them. A trailing newline adds no empty last entry, so "x\ny\n"
// gives {"x", "y"}, while an empty line inside the text is kept.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// Matches whole lines only, so a text inside a longer line does not count.
bool HasLine(const std::string& text, const std::string& line) {
  const auto lines = Lines(text);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(CliTransferTest, UploadWritesTheFlashAndShowsPercentLines) {
  // Seed 41 fills the image with content of its own, so a byte-for-byte comparison shows the whole
  // flash arrived.
  const auto image = BuildImage(StandardLayout(), 41);
  Receiver rx(image);
  TempDir dir;
  const std::string out = dir.File("out.bin");
  // The whole flash is read into out; every status line goes to stderr and stdout stays empty.
  auto r = RunCliForTest(dir.Dir(), {"upload", "--port", rx.port(), out});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(ReadWholeFile(out) == image);
  EXPECT_EQ(r.out, "");
  const auto lines = Lines(r.err);
  ASSERT_GE(lines.size(), 4u);
  // Generation 0x30 shows as version 3.0, followed by the title line and then progress from 0%.
  EXPECT_EQ(lines[0], "Upload (Transfer protocol version: 3.0)");
  EXPECT_EQ(lines[1], "Upload");
  EXPECT_EQ(lines[2], "0%");
  EXPECT_EQ(lines.back(), "100%");
  // One line per change of the percent.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "100%"), 1);
}

TEST(CliTransferTest, SessionsWaitOnlyForTheReceiver) {
  // The transfer options the CLI builds from a port, a rate, a format and a title.
  const TransferOptions options =
      cli::CommandLineTransferOptions("/dev/ttyS7", 57600, kFormat2, "Upload");
  EXPECT_EQ(options.line.port, "/dev/ttyS7");
  EXPECT_EQ(options.line.baud, 57600u);
  EXPECT_EQ(options.line.format, kFormat2);
  EXPECT_EQ(options.title, "Upload");
  // No pause before the port opens nor after the analysis; the wait between
  // the burn and the reboot is the receiver's and stays.
  EXPECT_EQ(options.pauses.before_open_ms, 0u);
  EXPECT_EQ(options.pauses.after_analysis_ms, 0u);
  EXPECT_EQ(options.pauses.before_reboot_ms, SessionPauses{}.before_reboot_ms);
  EXPECT_GT(options.pauses.before_reboot_ms, 0u);
}

TEST(CliTransferTest, FailedUploadLeavesFilesAlone) {
  // A byte stream receiver that loses a byte: the dump fails.
  simrx::SimFaults faults;
  faults.drop_every = 1;
  TempDir dir;
  const std::string existing = dir.File("existing.bin");
  const std::vector<uint8_t> old_bytes(100000, 0x42);
  ASSERT_TRUE(WriteFileAtomically(existing, old_bytes));
  const std::string fresh = dir.File("fresh.bin");
  // The same failing dump runs once against an existing file and once against a path that does not
  // exist yet.
  for (const std::string& path : {existing, fresh}) {
    SCOPED_TRACE(path);
    // Each run gets a new receiver with generation 0x10 and the same faults.
    Receiver rx(BuildImage(StandardLayout(), 42), 0x10, faults);
    auto r = RunCliForTest(dir.Dir(), {"upload", "--port", rx.port(), path});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(HasLine(r.err, "Upload fail")) << r.err;
  }
  // The failed dump must neither overwrite the existing file nor create the fresh one.
  EXPECT_TRUE(ReadWholeFile(existing) == old_bytes);
  EXPECT_FALSE(std::filesystem::exists(fresh));
  // Only existing.bin is left in the folder, so no temporary file remains either.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(CliTransferTest, UploadIntoAMissingFolder) {
  Receiver rx(BuildImage(StandardLayout(), 43));
  TempDir dir;
  auto r = RunCliForTest(dir.Dir(), {"upload", "--port", rx.port(), dir.File("no/out.bin")});
  EXPECT_EQ(r.code, 1);
  // The missing parent folder is not created; the run fails, and the open warning is the last
  // stderr line.
  EXPECT_EQ(Lines(r.err).back(), "Warning: Can not open file!");
}

TEST(CliTransferTest, CtrlCCancelsTheUpload) {
  // Paced at 115200 baud the 48 KiB take about 4 s.
  Receiver rx(BuildImage(StandardLayout(), 44), 0x30, {}, 115200);
  TempDir dir;
  const std::string out = dir.File("out.bin");
  // done stops the interrupter once the upload has returned, so no SIGINT arrives after the CLI's
  // handler is removed, when the default action would end the test process.
  std::atomic<bool> done{false};
  std::thread interrupter([&] {
    // Once the dump runs, the command's handler is in place.
    while (!done && rx.sim->Stats().requests < 5) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A SIGINT sent to the own process reaches the CLI's handler just as a Ctrl-C would.
    if (!done) kill(getpid(), SIGINT);
  });
  auto r = RunCliForTest(dir.Dir(), {"upload", "--port", rx.port(), out});
  done = true;
  interrupter.join();
  EXPECT_EQ(r.code, 1);
  EXPECT_FALSE(HasLine(r.err, "Upload fail")) << r.err;
  // Progress stopped short of 100%, and the partial output was not kept.
  EXPECT_NE(Lines(r.err).back(), "100%");
  EXPECT_FALSE(std::filesystem::exists(out));
  // The receiver was told to stop (status 4).
  int aborts = 0;
  // The abort may reach the simulator after the CLI has returned, so the test polls for up to 100
  // × 10 ms.
  for (int i = 0; i < 100 && aborts == 0; ++i) {
    aborts = rx.sim->Stats().aborts;
    if (aborts == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(aborts, 1);
  // The handler is gone again: SIGINT is back to what it was.
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  // This expects SIGINT to have had its default disposition before the run.
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

TEST(CliTransferTest, DownloadSendsTheChosenDatabases) {
  const auto rx_image = BuildImage(StandardLayout(), 45);
  const auto file_image = BuildImage(StandardLayout(), 46);
  TempDir dir;
  const std::string file = dir.File("image.bin");
  ASSERT_TRUE(WriteFileAtomically(file, file_image));
  struct Case {
    std::vector<std::string> flags;
    bool user;
    bool def;
  };
  // With no flag only the default database goes; --user alone sends only the user database; both
  // flags send both.
  const Case cases[] = {
      {{}, false, true},
      {{"--user"}, true, false},
      {{"--default", "--user"}, true, true},
  };
  for (const Case& c : cases) {
    // The flag counts 0, 1 and 2 tell the cases apart.
    SCOPED_TRACE(c.flags.size());
    // Generation 0x21 makes the first line read version 2.1.
    Receiver rx(rx_image, 0x21);
    std::vector<std::string> args = {"download", "--port", rx.port(), file};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = RunCliForTest(dir.Dir(), args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(HasLine(r.err, "Download (Transfer protocol version: 2.1)"));
    EXPECT_EQ(HasLine(r.err, "Download to sdram(User Database)"), c.user);
    EXPECT_EQ(HasLine(r.err, "Download to sdram(Default Database)"), c.def);
    EXPECT_TRUE(HasLine(r.err, "Burn flash"));
    std::vector<uint8_t> expected = rx_image;
    if (c.user) {
      // The user slot is erased to 0xFF over its whole 0x4000 extent, and then 0x1010 bytes of the
      // file's slot are written at its start.
      std::fill_n(expected.begin() + kUserAt, kUserExtent, 0xFF);
      std::copy_n(file_image.begin() + kUserAt, kUserBytes, expected.begin() + kUserAt);
    }
    if (c.def) {
      // The default database replaces its whole 0x2000 extent.
      std::copy_n(file_image.begin() + kDefaultAt, kDefaultExtent, expected.begin() + kDefaultAt);
    }
    // Every byte outside the chosen slots keeps the receiver's old content.
    EXPECT_TRUE(rx.sim->Image() == expected);
  }
}

TEST(CliTransferTest, CtrlCDuringTheBurnIsToldAndTheBurnRunsOn) {
  const auto rx_image = BuildImage(StandardLayout(), 49);
  const auto file_image = BuildImage(StandardLayout(), 50);
  TempDir dir;
  const std::string file = dir.File("image.bin");
  ASSERT_TRUE(WriteFileAtomically(file, file_image));
  // Four reports 200 ms apart: the burn runs for about 800 ms.
  Receiver rx(rx_image, 0x30, {}, 0, 200);
  std::atomic<bool> done{false};
  std::thread interrupter([&] {
    while (!done) {
      // Polls the simulator's command log until the burn command appears.
      const auto commands = rx.sim->Stats().commands;
      if (std::find(commands.begin(), commands.end(), "burn") != commands.end()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!done) kill(getpid(), SIGINT);
  });
  auto r = RunCliForTest(dir.Dir(), {"download", "--port", rx.port(), file});
  done = true;
  interrupter.join();
  // A Ctrl-C during the burn does not fail the run: the notice is printed, the burn happens once
  // and the default database lands.
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(HasLine(r.err, kBurnCannotStopText)) << r.err;
  EXPECT_EQ(rx.sim->Stats().burns, 1);
  std::vector<uint8_t> expected = rx_image;
  // No flags were given, so only the default database changes.
  std::copy_n(file_image.begin() + kDefaultAt, kDefaultExtent, expected.begin() + kDefaultAt);
  EXPECT_TRUE(rx.sim->Image() == expected);
}

// Odd numbers for the link options are usage errors whose message says what
// is accepted, on lines of their own; nothing is opened or written.
TEST(CliTransferTest, OddNumbersAreRefusedWithWhatIsAccepted) {
  TempDir dir;
  const std::string out = dir.File("x.bin");
  // StandardBaudList makes up the second line of every rate error.
  const std::string rates = "Accepted rates: " + StandardBaudList();
  struct Case {
    std::vector<std::string> option;
    std::string first_line;
    std::string second_line;
  } cases[] = {
      {{"--baud", "0"}, "--baud: \"0\" is not a rate the serial port runs at.", rates},
      {{"--baud", "-1"}, "--baud: \"-1\" is not a rate the serial port runs at.", rates},
      {{"--baud", "14400"}, "--baud: \"14400\" is not a rate the serial port runs at.", rates},
      {{"--baud", "99999999999"},
       "--baud: \"99999999999\" is not a rate the serial port runs at.",
       rates},
      {{"--baud", "1e5"}, "--baud: \"1e5\" is not a rate the serial port runs at.", rates},
      {{"--baud", "9600.5"}, "--baud: \"9600.5\" is not a rate the serial port runs at.", rates},
      {{"--baud", ""}, "--baud: \"\" is not a rate the serial port runs at.", rates},
      {{"--format", "0"}, "--format: \"0\" is not a format: use 1 (Format 1) or 2 (Format 2)", ""},
      {{"--format", "x"}, "--format: \"x\" is not a format: use 1 (Format 1) or 2 (Format 2)", ""},
      {{"--format", "4294967297"},
       "--format: \"4294967297\" is not a format: use 1 (Format 1) or 2 (Format 2)",
       ""},
  };
  // Each bad value is tried on both commands with a --port path that does not exist; an exact
  // match on stderr shows the option is refused before the port is tried.
  for (const char* command : {"upload", "download"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(command) + " " + c.option[0] + " " + c.option[1]);
      std::vector<std::string> args = {command, "--port", dir.File("tty")};
      args.insert(args.end(), c.option.begin(), c.option.end());
      args.push_back(out);
      auto r = RunCliForTest(dir.Dir(), args);
      EXPECT_EQ(r.code, 2);
      EXPECT_EQ(r.out, "");
      // Format errors have no second line.
      const std::string expected =
          c.first_line + "\n" + (c.second_line.empty() ? "" : c.second_line + "\n");
      EXPECT_EQ(r.err, expected);
    }
  }
  // None of the refused runs created the output file.
  EXPECT_FALSE(std::filesystem::exists(out));
  // The accepted forms still reach the port: decimal (a leading 0 is not
  // octal) and hexadecimal rates.
  for (const char* baud : {"9600", "0x1C200", "09600"}) {
    auto r = RunCliForTest(
        dir.Dir(), {"upload", "--port", dir.File("tty"), "--baud", baud, "--format", "2", out});
    EXPECT_EQ(r.code, 1) << baud;
    EXPECT_EQ(r.err, "can not open port\n");
  }
}

TEST(CliTransferTest, DownloadFailuresAndUsageErrors) {
  TempDir dir;
  const std::string upper = dir.File("image.BIN");
  ASSERT_TRUE(WriteFileAtomically(upper, BuildImage(StandardLayout(), 47)));
  {
    SCOPED_TRACE("refused file");
    const auto rx_image = BuildImage(StandardLayout(), 48);
    Receiver rx(rx_image);
    // --format may come after the file. The file is refused with Read Database Fail, and the
    // receiver's flash stays as it was.
    auto r = RunCliForTest(dir.Dir(), {"download", "--port", rx.port(), upper, "--format", "2"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(Lines(r.err).back(), "Read Database Fail");
    EXPECT_TRUE(rx.sim->Image() == rx_image);
  }
  {
    SCOPED_TRACE("no such port");
    // A port path that does not exist gives code 1 and only that message.
    auto r = RunCliForTest(dir.Dir(), {"download", "--port", dir.File("tty"), upper});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "can not open port\n");
  }
  // Usage errors: no --port, no file, format 3 and baud 0. Each exits with 2 and leaves x.bin
  // uncreated.
  const std::vector<std::vector<std::string>> usage = {
      {"download", upper},
      {"upload", "--port", "/dev/null"},
      {"upload", "--port", "/dev/null", "--format", "3", dir.File("x.bin")},
      {"download", "--port", "/dev/null", "--baud", "0", upper},
  };
  for (const auto& args : usage) {
    SCOPED_TRACE(args.size());
    auto r = RunCliForTest(dir.Dir(), args);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.File("x.bin")));
  }
}

}  // namespace
}  // namespace velmora
