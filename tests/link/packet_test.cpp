/*
 * Tests packet encoding, sending and receiving over a scripted line, LineScript, which records
 * each packet sent and replays reply bytes on its own clock. It checks the exact wire bytes, how
 * the context's sequence and resend counters move, the error code for each short write and each
 * malformed input, and how long a receive waits for a given time-out and line speed.
 */
#include "link/packet.h"

#include <gtest/gtest.h>

#include "link/link_errors.h"
#include "tests/link/link_script.h"

namespace velmora {
namespace {

using testing::Be32;
using testing::Bytes;
using testing::Cat;
using testing::Frame;
using testing::LineScript;

// Hand-computed: head of command packet "version\r", sequence 1, resend 0.
const std::vector<uint8_t> kVersionPacket = {
    'H',  'E',  'A',  'D', 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x08, 0xF5,
    0x52, 0xFE, 0xE9, 'v', 'e',  'r',  's',  'i',  'o',  'n',  '\r', 0xD0, 0xA9, 0x6B, 0xC1};

TEST(LinkPacketTest, CommandPacketBytesOnTheWire) {
  LineScript s;
  // Sending a new command advances the context's sequence before encoding, which is why the
  // hand-built packet below needs sequence 1 to give the same bytes.
  ASSERT_EQ(SendCommandPacket(s.client(), s.ctx, "version\r", false), kLinkOk);
  EXPECT_EQ(s.client().Written(), kVersionPacket);
  AppContext ctx;
  Packet p;
  p.sequence = 1;
  p.data = Bytes("version\r");
  EXPECT_EQ(EncodePacket(ctx.crc, p), kVersionPacket);
}

TEST(LinkPacketTest, EmptyPacketCarriesAllOnesCrc) {
  AppContext ctx;
  Packet p;
  p.type = kPacketStatus;
  auto bytes = EncodePacket(ctx.crc, p);
  // kVersionPacket shows a 19-byte head (4 magic, 11 fields, 4 CRC) and a 4-byte data CRC. With no
  // data that makes 19 + 0 + 4 = 23 bytes.
  ASSERT_EQ(bytes.size(), 23u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 4, bytes.end()),
            (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(LinkPacketTest, CountersOfNewCommandsResendsAndOtherPackets) {
  LineScript s;
  s.ctx.link.sequence = 41;
  s.ctx.link.resend = 3;
  ASSERT_EQ(SendCommandPacket(s.client(), s.ctx, "burn\r", false), kLinkOk);
  EXPECT_EQ(s.ctx.link.sequence, 42u);
  EXPECT_EQ(s.ctx.link.resend, 0);
  // These are resends of the same command, so the sequence stays at 42 and only the resend count
  // grows.
  ASSERT_EQ(SendCommandPacket(s.client(), s.ctx, "burn\r", true), kLinkOk);
  ASSERT_EQ(SendCommandPacket(s.client(), s.ctx, "burn\r", true), kLinkOk);
  EXPECT_EQ(s.ctx.link.sequence, 42u);
  EXPECT_EQ(s.ctx.link.resend, 2);
  ASSERT_EQ(SendDataPacket(s.client(), s.ctx, 7, nullptr, 0), kLinkOk);
  ASSERT_EQ(SendRequestPacket(s.client(), s.ctx, 9), kLinkOk);
  ASSERT_EQ(SendStatusPacket(s.client(), s.ctx, kStatusAbort, 0), kLinkOk);
  ASSERT_EQ(s.packets.size(), 6u);
  // The new command goes out with resend 0 and the two resends with 1 and 2. The data, request and
  // status packets that follow reuse both the last count and sequence 42.
  const uint8_t resends[] = {0, 1, 2, 2, 2, 2};
  for (std::size_t i = 0; i < s.packets.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(s.packets[i].crc_ok);
    EXPECT_EQ(s.packets[i].seq, 42u);
    EXPECT_EQ(s.packets[i].resend, resends[i]);
  }
  EXPECT_EQ(s.packets[3].data, Be32(7));
  EXPECT_EQ(s.packets[4].type, kPacketRequest);
  EXPECT_EQ(s.packets[4].data, Be32(9));
  EXPECT_EQ(s.packets[5].data, (std::vector<uint8_t>{4, 0, 0, 0, 0}));
}

TEST(LinkPacketTest, ShortWritesGiveTheirCodes) {
  struct Case {
    std::size_t budget;
    int code;
  } cases[] = {{10, kLinkSendHeadError},
               {19 + 3, kLinkSendPacketDataError},
               {19 + 8 + 2, kLinkSendDataCrcError}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.budget);
    LineScript s;
    s.client().SetWriteBudget(c.budget);
    EXPECT_EQ(SendCommandPacket(s.client(), s.ctx, "version\r", false), c.code);
  }
}

struct ReceiveCase {
  const char* name;
  std::vector<uint8_t> wire;
  int code;
  uint8_t type = 0;
  std::vector<uint8_t> data;
};

// Flips the lowest bit of one byte in a copy, so the frame keeps its length but no longer matches
// its CRC.
std::vector<uint8_t> Corrupt(std::vector<uint8_t> v, std::size_t at) {
  v[at] ^= 0x01;
  return v;
}

TEST(LinkPacketTest, ReceiveTable) {
  const auto status = Frame(3, 0, 7, 0, {0, 0, 0, 0, 5});
  const std::vector<uint8_t> blank_wire = Be32(5);
  std::vector<uint8_t> blank_data = Be32(5);
  // Only the first four bytes go on the wire. Receive must still hand back the whole 1028-byte
  // block, with the rest filled with 0xFF.
  blank_data.resize(1028, 0xFF);
  const auto blank = Frame(1, 1, 2, 0, blank_data, &blank_wire);
  std::vector<uint8_t> huge = {'H', 'E', 'A', 'D', 1, 0, 0, 0, 0, 1, 0};
  huge = Cat(huge, Be32(2045));
  // The head CRC is made valid, so the rejection can come only from the length 2045, one over the
  // 2044 limit.
  huge = Cat(huge, Be32(testing::TestCrc(huge.data() + 4, 11)));
  // Ten bytes stop partway through the 19-byte head.
  std::vector<uint8_t> truncated_head(status.begin(), status.begin() + 10);

  const ReceiveCase cases[] = {
      {"plain status", status, kLinkOk, 3, {0, 0, 0, 0, 5}},
      {"noise, lone HEA, doubled H", Cat(Bytes("xyHEAzHH"), status), kLinkOk, 3, {0, 0, 0, 0, 5}},
      {"HE then HEAD",
       Cat(Bytes("HEHEAD"), std::vector<uint8_t>(status.begin() + 4, status.end())),
       kLinkOk,
       3,
       {0, 0, 0, 0, 5}},
      {"blank block restored", blank, kLinkOk, 1, blank_data},
      {"empty data", Frame(3, 0, 1, 0, {}), kLinkOk, 3, {}},
      {"nothing", {}, kLinkNoPacket, 0, {}},
      {"noise only", Bytes("HEA HEX H"), kLinkNoPacket, 0, {}},
      {"head cut short", truncated_head, kLinkReceiveHeadError, 0, {}},
      {"head CRC", Corrupt(status, 8), kLinkHeadCrcError, 0, {}},
      {"data byte", Corrupt(status, 20), kLinkDataCrcError, 0, {}},
      {"data CRC", Corrupt(status, status.size() - 1), kLinkDataCrcError, 0, {}},
      {"data cut short",
       std::vector<uint8_t>(status.begin(), status.end() - 2),
       kLinkReceiveDataError,
       0,
       {}},
      {"length over 2044", huge, kLinkReceiveDataError, 0, {}},
  };
  for (const ReceiveCase& c : cases) {
    SCOPED_TRACE(c.name);
    LineScript s;
    s.Reply(c.wire);
    Packet p;
    ASSERT_EQ(ReceivePacket(s.client(), s.ctx, p, 1000), c.code);
    // Only successful receives fill the packet, so type and data are checked just for those.
    if (c.code != kLinkOk) continue;
    EXPECT_EQ(p.type, c.type);
    EXPECT_EQ(p.data, c.data);
  }
}

TEST(LinkPacketTest, ReceiveWaitsOnlyItsTimeout) {
  LineScript s;
  Packet p;
  uint64_t t0 = s.now();
  EXPECT_EQ(ReceivePacket(s.client(), s.ctx, p, 1500), kLinkNoPacket);
  // With no bytes at all, the receive costs exactly its time-out on the script's clock.
  EXPECT_EQ(s.now() - t0, 1500u);
  // A packet that starts after the time-out is not taken.
  s.Reply(Frame(3, 0, 1, 0, {0, 0, 0, 0, 0}), 600);
  EXPECT_EQ(ReceivePacket(s.client(), s.ctx, p, 500), kLinkNoPacket);
  // The first 500 ms wait ends before the reply starts at 600. The second covers 500 to 1000 ms,
  // so it sees the start.
  EXPECT_EQ(ReceivePacket(s.client(), s.ctx, p, 500), kLinkOk);
}

TEST(LinkPacketTest, SlowLineGetsTheBytesTime) {
  // At 1200 baud 1028 data bytes take about 9.4 s on the wire, far over the
  // written wait of length + 104 ms.
  LineScript s(1200);
  std::vector<uint8_t> data(1028, 0x5A);
  s.Reply(Frame(1, 0, 1, 0, data));
  Packet p;
  // The 1000 ms time-out bounds only when the packet starts. The remaining bytes are given the
  // time the line rate needs.
  ASSERT_EQ(ReceivePacket(s.client(), s.ctx, p, 1000), kLinkOk);
  EXPECT_EQ(p.data, data);
}

TEST(LinkPacketTest, FastLineKeepsTheWrittenWaits) {
  // At 115200 baud the waits stay as written: a head that stops for 400 ms
  // after its magic fails with 28.
  LineScript s(115200);
  auto frame = Frame(3, 0, 1, 0, {0, 0, 0, 0, 0});
  s.Reply(std::vector<uint8_t>(frame.begin(), frame.begin() + 6));
  s.Reply(std::vector<uint8_t>(frame.begin() + 6, frame.end()), 400);
  Packet p;
  EXPECT_EQ(ReceivePacket(s.client(), s.ctx, p, 1000), kLinkReceiveHeadError);
}

}  // namespace
}  // namespace velmora
