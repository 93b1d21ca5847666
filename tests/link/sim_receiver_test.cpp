// The simulated receiver on hand-built bytes: what it sends is checked against
// frames built by the test's own encoder and by hand, not by the client.

#include "tools/simrx/sim_receiver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "common/byte_order.h"
#include "tests/link/link_script.h"
#include "tests/link/sim_fixture.h"
#include "tools/simrx/sim_framing.h"

namespace velmora {
namespace {

using testing::Be32;
using testing::Bytes;
using testing::Cat;
using testing::DataFrame;
using testing::Frame;
using testing::StatusFrame;
using testing::TestCrc;

TEST(LinkSimFramingTest, FramesMatchHandComputedBytes) {
  CrcTable crc;
  const std::vector<uint8_t> status = {'H',  'E',  'A',  'D',  0x03, 0x00, 0x00, 0x00, 0x00, 0x07,
                                       0x00, 0x00, 0x00, 0x00, 0x05, 0x90, 0x5B, 0xC2, 0xAF, 0x00,
                                       0x00, 0x00, 0x00, 0x00, 0x47, 0x10, 0xBB, 0x9C};
  EXPECT_EQ(simrx::StatusPacket(crc, 7, 0, 0), status);
  // A blank block: the head says 1028 bytes, the wire carries the block number.
  const std::vector<uint8_t> blank = {'H',  'E',  'A',  'D',  0x01, 0x01, 0x00, 0x00, 0x00,
                                      0x02, 0x00, 0x00, 0x00, 0x04, 0x04, 0xD1, 0x3E, 0x74,
                                      0x25, 0x00, 0x00, 0x00, 0x05, 0xD0, 0xC1, 0xB6, 0x10};
  EXPECT_EQ(simrx::DataPacket(crc, 2, 5, std::vector<uint8_t>(1024, 0xFF), true), blank);
}

// The receiver on one end of an in-memory line, the test on the other.
struct SimBench {
  MemoryLinePair pair;
  std::vector<uint8_t> image = testing::BuildImage(testing::StandardLayout(), 5);
  simrx::SimReceiver receiver;
  std::unique_ptr<testing::SimThread> thread;

  explicit SimBench(uint32_t generation,
                    const std::function<void(simrx::SimOptions&)>& tweak = nullptr)
      : receiver(image, [generation, &tweak] {
          simrx::SimOptions o;
          o.generation = generation;
          o.burn_reports = 2;
          o.burn_report_ms = 5;
          if (tweak) tweak(o);
          return o;
        }()) {
    thread = std::make_unique<testing::SimThread>(receiver, pair.b());
  }
  MemoryLine& me() { return pair.a(); }
  std::vector<uint8_t> Read(std::size_t n, uint32_t timeout_ms = 2000) {
    std::vector<uint8_t> out(n);
    if (!me().ReadExact(out.data(), n, timeout_ms)) return {};
    return out;
  }
  // Sends a raw command one character at a time and checks the echo.
  void Raw(const std::string& text) {
    for (char c : text) {
      me().Write(&c, 1);
      EXPECT_EQ(Read(1), std::vector<uint8_t>{static_cast<uint8_t>(c)}) << text;
    }
  }
  std::vector<uint8_t> ChunkHeaders() const {
    std::vector<uint8_t> out;
    for (std::size_t pos : {0x0, 0x2000, 0x6000, 0x8000}) {
      out.insert(out.end(), image.begin() + static_cast<std::ptrdiff_t>(pos),
                 image.begin() + static_cast<std::ptrdiff_t>(pos + 128));
    }
    return out;
  }
};

TEST(LinkSimReceiverTest, HandshakeAnswerPerGeneration) {
  for (uint32_t gen : {0x10u, 0x21u, 0x30u}) {
    SCOPED_TRACE(gen);
    SimBench b(gen);
    b.Raw("comtest 18\r");
    b.me().Write(Bytes("@QEL PROTOCOL 3.0+"));
    std::vector<uint8_t> expected = Bytes("@QEL PROTOCOL 3.0+");
    if (gen == 0x30) {
      for (auto& c : expected) c = static_cast<uint8_t>(~c);
    }
    EXPECT_EQ(b.Read(18), expected);
  }
}

TEST(LinkSimReceiverTest, PacketVersionChunkAndResentCommand) {
  SimBench b(0x30);
  b.me().Write(Frame(0, 0, 1, 0, Bytes("version\r")));
  auto version = DataFrame(1, 0, Be32(0x30));
  EXPECT_EQ(b.Read(version.size()), version);
  b.me().Write(Frame(0, 0, 2, 0, Bytes("chunk\r")));
  std::vector<uint8_t> list = {1, 0};  // 48 KiB: flash kind 1
  auto chunk = DataFrame(2, 0, Cat(list, b.ChunkHeaders()));
  EXPECT_EQ(b.Read(chunk.size()), chunk);
  // "address 0", then a resend of it: answered again, not executed again, so
  // the first move still names the first chunk.
  b.me().Write(Frame(0, 0, 3, 0, Bytes("address 0\r")));
  EXPECT_EQ(b.Read(28), StatusFrame(3, 0, 0));
  b.me().Write(Frame(0, 0, 3, 1, Bytes("address 0\r")));
  EXPECT_EQ(b.Read(28), StatusFrame(3, 0, 0));
  b.me().Write(Frame(0, 0, 4, 0, Bytes("move 66846976 8192\r")));  // not the first chunk
  EXPECT_EQ(b.Read(28), StatusFrame(4, 1, 0x10003));
  b.me().Write(Frame(0, 0, 5, 0, Bytes("move 3808428048 0\r")));  // 0xE3000010
  EXPECT_EQ(b.Read(28), StatusFrame(5, 0, 0));
  b.me().Write(Frame(0, 0, 6, 0, Bytes("frobnicate\r")));
  EXPECT_EQ(b.Read(28), StatusFrame(6, 1, 0x10000));
  // A packet with a bad head CRC is not answered.
  auto broken = Frame(0, 0, 7, 0, Bytes("version\r"));
  broken[17] ^= 1;
  b.me().Write(broken);
  EXPECT_TRUE(b.Read(1, 300).empty());
}

TEST(LinkSimReceiverTest, PacketDumpBlocks) {
  SimBench b(0x30);
  b.me().Write(Frame(0, 0, 9, 0, Bytes("dump 0 0\r")));
  EXPECT_EQ(b.Read(28), StatusFrame(9, 0, 0));
  b.me().Write(Frame(2, 0, 9, 0, Be32(0)));
  auto total = DataFrame(9, 0, Be32(0xC000));
  EXPECT_EQ(b.Read(total.size()), total);
  b.me().Write(Frame(2, 0, 9, 0, Be32(1)));
  auto first = DataFrame(9, 1, std::vector<uint8_t>(b.image.begin(), b.image.begin() + 1024));
  EXPECT_EQ(b.Read(first.size()), first);
  // Block 33 (0x8000..0x83FF) is the firmware chunk's header: not blank.
  // Block 0xC000 / 1024 + 1 is past the end: "finished".
  b.me().Write(Frame(2, 0, 9, 0, Be32(49)));
  EXPECT_EQ(b.Read(28), StatusFrame(9, 3, 0));
}

TEST(LinkSimReceiverTest, CheckedBlockDumpByHand) {
  SimBench b(0x21);
  b.Raw("dump 0 2048\r");
  const uint8_t h = 'H';
  b.me().Write(&h, 1);
  uint8_t le_one[4] = {1, 0, 0, 0};
  uint8_t le_len[4] = {0, 4, 0, 0};
  uint8_t le_zero[4] = {0, 0, 0, 0};
  auto head0 =
      Cat(Cat(Cat(Be32(0), Be32(1024)), Be32(TestCrc(le_zero, 4))), Be32(TestCrc(le_len, 4)));
  EXPECT_EQ(b.Read(16), head0);
  const uint8_t g = 'G';
  b.me().Write(&g, 1);
  std::vector<uint8_t> block0(b.image.begin(), b.image.begin() + 1024);
  EXPECT_EQ(b.Read(1028), Cat(block0, Be32(TestCrc(block0.data(), 1024))));
  std::vector<uint8_t> answer = {'O', 0, 0, 0, 0};
  b.me().Write(Cat(answer, Be32(TestCrc(answer.data(), 5))));
  b.me().Write(&h, 1);
  auto head1 =
      Cat(Cat(Cat(Be32(1), Be32(1024)), Be32(TestCrc(le_one, 4))), Be32(TestCrc(le_len, 4)));
  EXPECT_EQ(b.Read(16), head1);
}

TEST(LinkSimReceiverTest, RawVersionReply) {
  SimBench b(0x21);
  b.Raw("version -r\r");
  std::vector<uint8_t> list = Cat({1, 0}, b.ChunkHeaders());
  std::vector<uint8_t> expected = {0xB7, 0x21, static_cast<uint8_t>(list.size() >> 8),
                                   static_cast<uint8_t>(list.size())};
  expected = Cat(Cat(expected, list), Be32(TestCrc(list.data(), list.size())));
  EXPECT_EQ(b.Read(expected.size()), expected);
}

// The packet commands of a whole download by hand, up to the default
// database: address, the boot and user database chunks kept, then "transfer"
// of `chunk` in 1 KiB data packets. Returns the answer to the last block.
std::vector<uint8_t> TransferDefaultChunk(SimBench& b, const std::vector<uint8_t>& chunk) {
  b.me().Write(Frame(0, 0, 1, 0, Bytes("address 0\r")));
  EXPECT_EQ(b.Read(28), StatusFrame(1, 0, 0));
  b.me().Write(Frame(0, 0, 2, 0, Bytes("move 3808428048 8192\r")));  // 0xE3000010
  EXPECT_EQ(b.Read(28), StatusFrame(2, 0, 0));
  b.me().Write(Frame(0, 0, 3, 0, Bytes("move 83558656 0\r")));  // 0x04FB0100
  EXPECT_EQ(b.Read(28), StatusFrame(3, 0, 0));
  b.me().Write(Frame(0, 0, 4, 0, Bytes("transfer " + std::to_string(chunk.size()) + "\r")));
  EXPECT_EQ(b.Read(28), StatusFrame(4, 0, 0));
  std::vector<uint8_t> answer;
  for (uint32_t block = 1; (block - 1) * 1024 < chunk.size(); ++block) {
    const auto from = chunk.begin() + (block - 1) * 1024;
    const auto to = chunk.begin() + std::min<std::size_t>(block * 1024, chunk.size());
    b.me().Write(DataFrame(4, block, std::vector<uint8_t>(from, to)));
    answer = b.Read(28);
  }
  return answer;
}

// A transferred chunk must be the one of its slot and intact: its id and its
// CRC are checked, unless the receiver is made lenient.
TEST(LinkSimReceiverTest, TransferredChunkIdAndCrcAreChecked) {
  SimBench plain(0x30);
  std::vector<uint8_t> good(plain.image.begin() + 0x6000, plain.image.begin() + 0x8000);
  const uint32_t length = LoadBe32(good.data() + 4);
  StoreBe32(good.data() + 12, TestCrc(good.data() + 16, length));
  std::vector<uint8_t> bad_crc = good;
  bad_crc[100] ^= 1;
  std::vector<uint8_t> bad_id = good;
  StoreBe32(bad_id.data(), 0x02FD0200);
  struct Case {
    const char* name;
    const std::vector<uint8_t>& chunk;
    bool lenient;
    std::vector<uint8_t> answer;
  } cases[] = {
      {"intact", good, false, StatusFrame(4, 3, 0)},
      {"wrong CRC", bad_crc, false, StatusFrame(4, 1, 0x10000)},
      {"another chunk's id", bad_id, false, StatusFrame(4, 1, 0x10003)},
      {"wrong CRC, lenient", bad_crc, true, StatusFrame(4, 3, 0)},
      {"another chunk's id, lenient", bad_id, true, StatusFrame(4, 3, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimBench b(0x30, [&](simrx::SimOptions& o) { o.lenient.unchecked_chunks = c.lenient; });
    EXPECT_EQ(TransferDefaultChunk(b, c.chunk), c.answer);
  }
}

// "burn" is refused until every chunk of the chain is placed, unless the
// receiver is made lenient.
TEST(LinkSimReceiverTest, BurnWantsEveryChunkPlaced) {
  for (bool lenient : {false, true}) {
    SCOPED_TRACE(lenient);
    SimBench b(0x30, [&](simrx::SimOptions& o) { o.lenient.burn_partial = lenient; });
    b.me().Write(Frame(0, 0, 1, 0, Bytes("address 0\r")));
    EXPECT_EQ(b.Read(28), StatusFrame(1, 0, 0));
    b.me().Write(Frame(0, 0, 2, 0, Bytes("move 3808428048 8192\r")));
    EXPECT_EQ(b.Read(28), StatusFrame(2, 0, 0));
    b.me().Write(Frame(0, 0, 3, 0, Bytes("burn\r")));
    EXPECT_EQ(b.Read(28), StatusFrame(3, lenient ? 0 : 1, lenient ? 0 : 0x10004));
  }
  // The raw form refuses with 'N'.
  SimBench raw(0x10);
  raw.Raw("address 0\r");
  EXPECT_EQ(raw.Read(1), Bytes("O"));
  raw.Raw("burn\r");
  EXPECT_EQ(raw.Read(1), Bytes("N"));
}

// Each generation speaks only its own forms: raw commands below 0x30 (the
// stream dump below 0x20, the block dump from 0x20), packets from 0x30 where
// only the handshake stays raw.
TEST(LinkSimReceiverTest, EachGenerationSpeaksOnlyItsOwnForms) {
  for (bool every_form : {false, true}) {
    SCOPED_TRACE(every_form);
    const auto lenient = [&](simrx::SimOptions& o) { o.lenient.every_form = every_form; };
    {
      SimBench b(0x30, lenient);
      b.Raw("version -r\r");
      EXPECT_EQ(b.Read(2, 300).empty(), !every_form);
    }
    {
      SimBench b(0x10, lenient);
      const auto command = Frame(0, 0, 1, 0, Bytes("version\r"));
      b.me().Write(command);
      // Echoed as raw characters, or answered as a packet.
      const auto reply = b.Read(command.size());
      EXPECT_EQ(reply == command, !every_form);
      EXPECT_EQ(reply == DataFrame(1, 0, Be32(0x10)), every_form);
    }
    {
      SimBench b(0x20, lenient);
      b.Raw("dump\r");
      EXPECT_EQ(b.Read(4, 300).empty(), !every_form);
    }
    {
      SimBench b(0x10, lenient);
      b.Raw("dump 0 0\r");
      EXPECT_EQ(b.Read(4, 300).empty(), !every_form);
    }
  }
}

// The faults that make a packet receiver awkward in its answers.
TEST(LinkSimReceiverTest, AwkwardAnswersOnRequest) {
  {
    SCOPED_TRACE("still working for a plain command");
    SimBench b(0x30, [](simrx::SimOptions& o) { o.faults.working_every = 2; });
    b.me().Write(Frame(0, 0, 1, 0, Bytes("address 0\r")));
    EXPECT_EQ(b.Read(28), StatusFrame(1, 0, 0));
    b.me().Write(Frame(0, 0, 2, 0, Bytes("move 3808428048 8192\r")));
    EXPECT_EQ(b.Read(28), StatusFrame(2, 2, 0));
  }
  {
    SCOPED_TRACE("done for version and chunk");
    SimBench b(0x30, [](simrx::SimOptions& o) { o.faults.done_every = 1; });
    b.me().Write(Frame(0, 0, 1, 0, Bytes("version\r")));
    EXPECT_EQ(b.Read(28), StatusFrame(1, 3, 0));
    b.me().Write(Frame(0, 0, 2, 0, Bytes("chunk\r")));
    EXPECT_EQ(b.Read(28), StatusFrame(2, 3, 0));
  }
  {
    SCOPED_TRACE("dump refused");
    SimBench b(0x30, [](simrx::SimOptions& o) { o.faults.refuse_dump = 0x10005; });
    b.me().Write(Frame(0, 0, 1, 0, Bytes("dump 0 0\r")));
    EXPECT_EQ(b.Read(28), StatusFrame(1, 1, 0x10005));
  }
  {
    SCOPED_TRACE("raw dump refused: nothing to dump");
    SimBench b(0x21, [](simrx::SimOptions& o) { o.faults.refuse_dump = 1; });
    b.Raw("dump 0 0\r");
    EXPECT_EQ(b.Read(4), Be32(0));
  }
}

// A receiver that stops answering when a phase begins, and tells the test
// that it holds back from then on.
TEST(LinkSimReceiverTest, SilentFromAPhase) {
  using simrx::SimPhase;
  for (SimPhase phase : {SimPhase::kHandshake, SimPhase::kChunkList, SimPhase::kTransfer,
                         SimPhase::kBurn, SimPhase::kReboot}) {
    SCOPED_TRACE(static_cast<int>(phase));
    std::atomic<bool> held_back{false};
    SimBench b(0x30, [&](simrx::SimOptions& o) {
      o.faults.silent_from = phase;
      o.on_holding_back = [&] { held_back = true; };
    });
    if (phase == SimPhase::kHandshake) {
      b.me().Write(Bytes("c"));
      EXPECT_TRUE(b.Read(1, 300).empty());
      EXPECT_TRUE(held_back);
      continue;
    }
    b.Raw("comtest 18\r");
    b.me().Write(Bytes("@QEL PROTOCOL 3.0+"));
    EXPECT_EQ(b.Read(18).size(), 18u);
    b.me().Write(Frame(0, 0, 1, 0, Bytes("version\r")));
    EXPECT_EQ(b.Read(31), DataFrame(1, 0, Be32(0x30)));
    b.me().Write(Frame(0, 0, 2, 0, Bytes("chunk\r")));
    if (phase == SimPhase::kChunkList) {
      EXPECT_TRUE(b.Read(1, 300).empty());
      EXPECT_TRUE(held_back);
      continue;
    }
    EXPECT_EQ(b.Read(19 + 4 + 2 + 4 * 128 + 4).size(), 541u);
    if (phase == SimPhase::kReboot) {
      b.me().Write(Frame(0, 0, 3, 0, Bytes("reboot\r")));
      EXPECT_TRUE(b.Read(1, 300).empty());
      EXPECT_TRUE(held_back);
      continue;
    }
    if (phase == SimPhase::kTransfer) {
      b.me().Write(Frame(0, 0, 3, 0, Bytes("dump 0 0\r")));
      EXPECT_EQ(b.Read(28), StatusFrame(3, 0, 0));  // accepted, then nothing
      b.me().Write(Frame(2, 0, 3, 0, Be32(0)));
      EXPECT_TRUE(b.Read(1, 300).empty());
      EXPECT_TRUE(held_back);
      continue;
    }
    // The burn: every chunk placed, "burn" accepted, then nothing.
    b.me().Write(Frame(0, 0, 3, 0, Bytes("address 0\r")));
    EXPECT_EQ(b.Read(28), StatusFrame(3, 0, 0));
    uint32_t seq = 4;
    for (const char* move :
         {"move 3808428048 8192", "move 83558656 0", "move 66846976 8192", "move 50135552 16384"}) {
      b.me().Write(Frame(0, 0, seq, 0, Bytes(std::string(move) + "\r")));
      EXPECT_EQ(b.Read(28), StatusFrame(seq, 0, 0)) << move;
      ++seq;
    }
    EXPECT_FALSE(held_back);
    b.me().Write(Frame(0, 0, seq, 0, Bytes("burn\r")));
    EXPECT_EQ(b.Read(28), StatusFrame(seq, 0, 0));
    EXPECT_TRUE(b.Read(1, 300).empty());
    EXPECT_TRUE(held_back);
    EXPECT_EQ(b.receiver.Stats().burns, 0);
  }
}

// A client that walks away from a raw transfer (a cancel) finds the receiver
// back at its shell at the next handshake; an old receiver that waits out its
// own time-outs does not answer for a while.
TEST(LinkSimReceiverTest, AbandonedRawTransferReturnsToTheShell) {
  for (uint32_t busy_ms : {0u, 3000u}) {
    SCOPED_TRACE(busy_ms);
    SimBench b(0x10, [&](simrx::SimOptions& o) { o.faults.busy_after_abandon_ms = busy_ms; });
    b.Raw("address 0\r");
    EXPECT_EQ(b.Read(1), Bytes("O"));
    b.Raw("move 3808428048 8192\r");
    EXPECT_EQ(b.Read(1), Bytes("O"));
    b.Raw("transferraw 4112\r");
    EXPECT_EQ(b.Read(1), Bytes("O"));
    // Half a block, then the next session's handshake as the client runs it:
    // a pause of 100 ms, a character, 50 ms for its echo and a carriage
    // return when it did not come.
    b.me().Write(std::vector<uint8_t>(500, 0x11));
    int passes = 0;
    bool echoed = false;
    const auto t0 = std::chrono::steady_clock::now();
    while (!echoed && passes < 60) {
      ++passes;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      b.me().PurgeInput();
      b.me().Write(Bytes("c"));
      echoed = b.Read(1, 50) == Bytes("c");
      if (!echoed) b.me().Write(Bytes("\r"));
    }
    const auto spent = std::chrono::steady_clock::now() - t0;
    EXPECT_TRUE(echoed);
    EXPECT_EQ(b.receiver.Stats().abandoned, 1);
    if (busy_ms == 0) {
      EXPECT_LT(spent, std::chrono::milliseconds(2500));
    } else {
      EXPECT_GE(spent, std::chrono::milliseconds(busy_ms));
    }
  }
}

// Bytes the client sends can be lost or flipped too; a packet hit that way is
// not answered.
TEST(LinkSimReceiverTest, InboundFaultsHitWhatTheClientSends) {
  SimBench b(0x30, [](simrx::SimOptions& o) {
    o.faults.inbound_flip_every = 62;
    o.faults.commands_too = true;
  });
  // Three command packets of 31 bytes: the second one's last byte is hit.
  b.me().Write(Frame(0, 0, 1, 0, Bytes("version\r")));
  EXPECT_EQ(b.Read(31), DataFrame(1, 0, Be32(0x30)));
  b.me().Write(Frame(0, 0, 2, 0, Bytes("version\r")));
  EXPECT_TRUE(b.Read(1, 300).empty());
  b.me().Write(Frame(0, 0, 3, 0, Bytes("version\r")));
  EXPECT_EQ(b.Read(31), DataFrame(3, 0, Be32(0x30)));
}

}  // namespace
}  // namespace velmora
