// The simulated receiver on hand-built bytes: what it sends is checked against
// frames built by the test's own encoder and by hand, not by the client.

#include "tools/simrx/sim_receiver.h"

#include <gtest/gtest.h>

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

  explicit SimBench(uint32_t generation)
      : receiver(image, [generation] {
          simrx::SimOptions o;
          o.generation = generation;
          o.burn_reports = 2;
          o.burn_report_ms = 5;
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

}  // namespace
}  // namespace velmora
