// The real client (termios port on a pseudo-terminal) against the simulated
// receiver on its own thread.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "common/file_io.h"
#include "link/link_commands.h"
#include "link/serial_port.h"
#include "tests/link/sim_fixture.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

using testing::BuildImage;
using testing::SimThread;
using testing::StandardLayout;

constexpr uint32_t kUserPos = 0x2000;
constexpr uint32_t kUserExtent = 0x4000;
constexpr uint32_t kDefaultPos = 0x6000;
constexpr uint32_t kDefaultExtent = 0x2000;

struct Rig {
  simrx::PtyLine pty;
  std::unique_ptr<simrx::SimReceiver> receiver;
  std::unique_ptr<SimThread> thread;
  CSerialPort port;
  AppContext ctx;

  Rig(std::vector<uint8_t> image, simrx::SimOptions options, uint32_t client_baud = 115200) {
    EXPECT_TRUE(pty.Create());
    receiver = std::make_unique<simrx::SimReceiver>(std::move(image), std::move(options));
    thread = std::make_unique<SimThread>(*receiver, pty);
    LineSettings settings;
    settings.port = pty.slave_path();
    settings.baud = client_baud;
    EXPECT_EQ(LinkOpen(port, settings), kLinkOk);
  }
  ~Rig() { LinkClose(port); }

  // Handshake and version, then the generation the transfer sessions use.
  ChunkList Connect() {
    uint32_t generation = 0;
    EXPECT_EQ(LinkHandshake(port, ctx, generation, nullptr, nullptr), kLinkOk);
    LinkSetGeneration(ctx, generation);
    uint32_t version = 0;
    ChunkList list;
    EXPECT_EQ(LinkQueryVersion(port, ctx, version, list), kLinkOk);
    LinkSetGeneration(ctx, version != 0 ? version : 0x10);
    return list;
  }

  // The download as the session runs it: address 0, then per chunk of the
  // receiver's list a transfer of the chosen databases or a move.
  int Download(const ChunkList& list, const std::vector<uint8_t>& file) {
    int rc = LinkSetAddress(port, ctx, 0);
    if (rc != kLinkOk) return rc;
    uint32_t pos = 0;
    for (const ChunkInfo& c : list.entries) {
      if (c.id == kChunkUserDb || c.id == kChunkDefaultDb) {
        std::size_t n = c.id == kChunkUserDb ? c.length + 16 : c.offset;
        std::vector<uint8_t> data(file.begin() + pos, file.begin() + pos + n);
        rc = LinkTransfer(port, ctx, data, nullptr, nullptr);
      } else {
        rc = LinkMove(port, ctx, c.id, c.offset);
      }
      if (rc != kLinkOk) return rc;
      pos += c.offset;
    }
    rc = LinkBurn(port, ctx, kBurnProgressFlashSize, nullptr);
    if (rc != kLinkOk) return rc;
    return LinkReboot(port, ctx);
  }

  int Upload(std::vector<uint8_t>& out, uint32_t start = 0, uint32_t length = 0,
             const LinkLimits& limits = {}) {
    std::vector<uint8_t> buffer(kDefaultDumpSize);
    uint32_t size = 0;
    int rc = LinkDump(port, ctx, buffer, size, nullptr, nullptr, start, length, limits);
    buffer.resize(size);
    out = std::move(buffer);
    return rc;
  }
};

simrx::SimOptions Options(uint32_t generation) {
  simrx::SimOptions o;
  o.generation = generation;
  o.burn_reports = 8;
  o.burn_report_ms = 30;
  return o;
}

// What the receiver holds after a download of both databases from `file`.
std::vector<uint8_t> Expected(const std::vector<uint8_t>& receiver,
                              const std::vector<uint8_t>& file) {
  std::vector<uint8_t> out = receiver;
  const uint32_t user_bytes = 0x1000 + 16;
  std::copy(file.begin() + kUserPos, file.begin() + kUserPos + user_bytes, out.begin() + kUserPos);
  std::fill(out.begin() + kUserPos + user_bytes, out.begin() + kUserPos + kUserExtent, 0xFF);
  std::copy(file.begin() + kDefaultPos, file.begin() + kDefaultPos + kDefaultExtent,
            out.begin() + kDefaultPos);
  return out;
}

TEST(SimLinkTest, DownloadThenUploadInEachGeneration) {
  for (uint32_t gen : {0x10u, 0x21u, 0x30u}) {
    SCOPED_TRACE(gen);
    const auto old_image = BuildImage(StandardLayout(), 1);
    const auto file = BuildImage(StandardLayout(), 2);
    testing::TempDir dir;
    simrx::SimOptions options = Options(gen);
    options.image_path = dir.File("burnt.bin");
    Rig rig(old_image, options);
    ChunkList list = rig.Connect();
    EXPECT_EQ(rig.ctx.link.generation, gen == 0x21 ? 0x21u : gen);
    ASSERT_EQ(list.entries.size(), 4u);
    ASSERT_EQ(rig.Download(list, file), kLinkOk);
    const auto expected = Expected(old_image, file);
    EXPECT_TRUE(rig.receiver->Image() == expected);
    EXPECT_TRUE(ReadWholeFile(options.image_path) == expected);
    // A raw "reboot" is taken after its echo: give the receiver a moment.
    simrx::SimStats stats = rig.receiver->Stats();
    for (int i = 0; i < 100 && stats.reboots == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      stats = rig.receiver->Stats();
    }
    EXPECT_EQ(stats.burns, 1);
    EXPECT_EQ(stats.reboots, 1);
    EXPECT_EQ(stats.reboots_while_burning, 0);
    // Eight progress reports, and never a "burn" sent again.
    EXPECT_EQ(stats.duplicates, 0);
    std::vector<uint8_t> dumped;
    ASSERT_EQ(rig.Upload(dumped), kLinkOk);
    EXPECT_TRUE(dumped == expected);
  }
}

TEST(SimLinkTest, UnprotectedBlockDump) {
  const auto image = BuildImage(StandardLayout(), 3);
  Rig rig(image, Options(0x20));
  rig.Connect();
  LinkSetGeneration(rig.ctx, 0x20);
  std::vector<uint8_t> dumped;
  ASSERT_EQ(rig.Upload(dumped), kLinkOk);
  EXPECT_TRUE(dumped == image);
}

TEST(SimLinkTest, PacketLinkRidesOutLineFaults) {
  const auto old_image = BuildImage(StandardLayout(), 4);
  const auto file = BuildImage(StandardLayout(), 5);
  simrx::SimOptions o = Options(0x30);
  o.faults.noise_every = 3;
  o.faults.corrupt_every = 11;
  o.faults.drop_every = 13;
  o.faults.delay_every = 17;
  o.faults.delay_ms = 1800;
  Rig rig(old_image, o);
  ChunkList list = rig.Connect();
  ASSERT_EQ(rig.Download(list, file), kLinkOk);
  const auto expected = Expected(old_image, file);
  EXPECT_TRUE(rig.receiver->Image() == expected);
  std::vector<uint8_t> dumped;
  ASSERT_EQ(rig.Upload(dumped, 0, 0x2400), kLinkOk);
  EXPECT_TRUE(dumped == std::vector<uint8_t>(expected.begin(), expected.begin() + 0x2400));
  // Each block went out about once: a client one reply behind would send the
  // rest of them twice.
  EXPECT_LE(rig.receiver->Stats().data_packets, 12 + 4);
}

TEST(SimLinkTest, CheckedBlockDumpRetriesCorruptBlocks) {
  const auto image = BuildImage(StandardLayout(), 6);
  simrx::SimOptions o = Options(0x21);
  o.faults.corrupt_every = 3;
  o.faults.drop_every = 8;
  Rig rig(image, o);
  rig.Connect();
  std::vector<uint8_t> dumped;
  ASSERT_EQ(rig.Upload(dumped, 0, 0x1800), kLinkOk);
  EXPECT_TRUE(dumped == std::vector<uint8_t>(image.begin(), image.begin() + 0x1800));
}

TEST(SimLinkTest, CheckedBlockDumpRidesOutNoiseBursts) {
  // 512 blocks, nearly all erased (short "BLANKPCK" answers), with a burst of
  // line noise every 25 blocks, before a head or before a block in turn. Each
  // burst must cost one discard and one head or block asked for again, not
  // shift every later head or wait out a block that will never be complete.
  const auto image = BuildImage({{0xE3000010, 0x80000, 0x100, 0}}, 11);
  simrx::SimOptions o = Options(0x21);
  o.faults.noise_every = 51;
  o.faults.noise_bytes = 37;
  Rig rig(image, o);
  rig.Connect();
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<uint8_t> dumped;
  ASSERT_EQ(rig.Upload(dumped), kLinkOk);
  const auto spent = std::chrono::steady_clock::now() - t0;
  EXPECT_TRUE(dumped == image);
  // About 20 bursts, each asking for one head again at most.
  EXPECT_LE(rig.receiver->Stats().requests, 512 + 2 * 25);
  // A clean run takes well under a second; each burst costs a pause of
  // quiet, not the block's two-second time-out.
  EXPECT_LT(spent, std::chrono::seconds(20));
}

TEST(SimLinkTest, StreamDumpWithALostByteFails) {
  simrx::SimOptions o = Options(0x10);
  o.faults.drop_every = 1;
  Rig rig(BuildImage(StandardLayout(), 7), o);
  rig.Connect();
  std::vector<uint8_t> dumped;
  EXPECT_EQ(rig.Upload(dumped), kLinkReadDataError);
}

TEST(SimLinkTest, SlowLineDump) {
  // At 9600 baud a block packet needs about 1.2 s on the wire, more than the
  // written (length + 104) ms.
  const auto image = BuildImage(StandardLayout(), 8);
  simrx::SimOptions o = Options(0x30);
  o.baud = 9600;
  Rig rig(image, o, 9600);
  rig.ctx.link.generation = 0x30;
  std::vector<uint8_t> dumped;
  ASSERT_EQ(rig.Upload(dumped, 0, 0x800), kLinkOk);
  EXPECT_TRUE(dumped == std::vector<uint8_t>(image.begin(), image.begin() + 0x800));
}

TEST(SimLinkTest, ReceiverThatStopsAnsweringEndsTheDump) {
  simrx::SimOptions o = Options(0x30);
  o.faults.stall_after = 3;
  Rig rig(BuildImage(StandardLayout(), 9), o);
  rig.Connect();
  LinkLimits limits;
  limits.stall_limit_ms = 1500;
  auto t0 = std::chrono::steady_clock::now();
  std::vector<uint8_t> dumped;
  EXPECT_EQ(rig.Upload(dumped, 0, 0, limits), kLinkReadTimeout);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(6));
}

// velmora-simrx started with `args` after the image; its pseudo-terminal's
// path, read from its first output line. SIGTERM ends it when destroyed.
class SimProgram {
 public:
  SimProgram(const std::string& image_path, std::vector<std::string> args) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      const std::string program = std::string(VELMORA_BIN_DIR) + "/velmora-simrx";
      std::vector<char*> argv = {const_cast<char*>(program.c_str()),
                                 const_cast<char*>(image_path.c_str())};
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(out[1]);
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') path_.push_back(c);
    close(out[0]);
  }
  ~SimProgram() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
  }
  const std::string& path() const { return path_; }

 private:
  pid_t pid_ = -1;
  std::string path_;
};

TEST(SimLinkTest, SimulatorProgramServesAPseudoTerminal) {
  testing::TempDir dir;
  const std::string image_path = dir.File("flash.bin");
  ASSERT_TRUE(WriteFileAtomically(image_path, BuildImage(StandardLayout(), 10)));
  {
    SimProgram sim(image_path, {"-g", "48"});
    ASSERT_FALSE(sim.path().empty());
    CSerialPort port;
    LineSettings settings;
    settings.port = sim.path();
    ASSERT_EQ(LinkOpen(port, settings), kLinkOk);
    AppContext ctx;
    uint32_t generation = 0;
    EXPECT_EQ(LinkHandshake(port, ctx, generation, nullptr, nullptr), kLinkOk);
    EXPECT_EQ(generation, 0x30u);
    LinkSetGeneration(ctx, generation);
    uint32_t version = 0;
    ChunkList list;
    EXPECT_EQ(LinkQueryVersion(port, ctx, version, list), kLinkOk);
    EXPECT_EQ(version, 0x30u);
    EXPECT_EQ(list.entries.size(), 4u);
  }
  {
    // Named faults reach the receiver: a raw one that falls silent at
    // "reboot" does not even echo it.
    SimProgram sim(image_path, {"-g", "0x10", "--silent-from", "reboot"});
    ASSERT_FALSE(sim.path().empty());
    CSerialPort port;
    LineSettings settings;
    settings.port = sim.path();
    ASSERT_EQ(LinkOpen(port, settings), kLinkOk);
    AppContext ctx;
    uint32_t generation = 0;
    EXPECT_EQ(LinkHandshake(port, ctx, generation, nullptr, nullptr), kLinkOk);
    LinkSetGeneration(ctx, 0x10);
    EXPECT_EQ(LinkReboot(port, ctx), kLinkSendCommandError);
  }
}

// Odd numbers for the simulator's options are refused with what is accepted;
// it never starts serving with them.
TEST(SimLinkTest, SimulatorProgramRefusesOddNumbers) {
  testing::TempDir dir;
  const std::string image_path = dir.File("flash.bin");
  ASSERT_TRUE(WriteFileAtomically(image_path, BuildImage(StandardLayout(), 12)));
  const std::string program = std::string(VELMORA_BIN_DIR) + "/velmora-simrx";
  struct Case {
    const char* options;
    const char* first_line;
  } cases[] = {
      {"-g 5",
       "--generation: \"5\" is not a generation: use 16 (0x10), 32 (0x20), 33 (0x21) or 48 (0x30)"},
      {"-b 1", "--baud: \"1\" is not a rate to pace the output to."},
      {"-b 14400", "--baud: \"14400\" is not a rate to pace the output to."},
      {"--flash-kind 256", "--flash-kind: \"256\" is not a number from 0 to 255"},
      {"--burn-report-ms 600001", "--burn-report-ms: \"600001\" is not a number from 0 to 600000"},
      {"--seed 4294967296", "--seed: \"4294967296\" is not a number from 0 to 4294967295"},
      {"--drop-every -1", "--drop-every: \"-1\" is not a number from 0 to 4294967295"},
      {"--delay-ms 1e3", "--delay-ms: \"1e3\" is not a number from 0 to 600000"},
      {"--silent-from dump",
       "--silent-from: \"dump\" is not a phase: use handshake, chunk-list, transfer, burn or "
       "reboot"},
      {"--burn-fault slow",
       "--burn-fault: \"slow\" is not a burn fault: use repeat-report, still-working or error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const std::string command = program + " " + image_path + " " + c.options + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    const int status = pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
    EXPECT_EQ(output.substr(0, output.find('\n')), c.first_line) << output;
    if (c.options[1] == 'b') {
      EXPECT_NE(output.find("\nAccepted rates: 0 (no pacing), 50, 75, 110,"), std::string::npos)
          << output;
    }
    EXPECT_EQ(output.find("/dev/pts"), std::string::npos) << output;
  }
}

}  // namespace
}  // namespace velmora
