/*
 * Drives the link command layer against a scripted receiver, LineScript. Its on_line, on_bytes and
 * on_packet callbacks see what the client sends and queue replies with Reply. The tests cover the
 * handshake that sets the generation and the status and retry rules of ExecuteCommand and
 * ExecuteForData. They also cover the version query in packet form and raw form with chunk-list
 * parsing, raw versus packet forms of address, move and reboot, and the error text table. Each
 * case builds a fresh LineScript so no queued reply or sequence number leaks between cases.
 */
#include "link/link_commands.h"

#include <gtest/gtest.h>

#include "link/packet.h"
#include "tests/link/link_script.h"

namespace velmora {
namespace {

using testing::Be32;
using testing::Bytes;
using testing::Cat;
using testing::DataFrame;
using testing::Frame;
using testing::LineScript;
using testing::SeenPacket;
using testing::StatusFrame;

// The client sends this banner after the comtest line, and the receiver's answer to it decides the
// generation.
const std::string kBanner = "@QEL PROTOCOL 3.0+";

// Replaces each byte with 0xFF minus itself, so '@' (0x40) becomes 0xBF.
std::vector<uint8_t> Complement(const std::string& s) {
  std::vector<uint8_t> out;
  for (char c : s) out.push_back(static_cast<uint8_t>(0xFF - static_cast<uint8_t>(c)));
  return out;
}

// A receiver that echoes "comtest 18\r" and then answers the banner with
// `answer(pass)`.
void ServeHandshake(LineScript& s, std::function<std::vector<uint8_t>(int)> answer) {
  // Echo is off while the banner comes in and is turned back on once the answer is queued.
  s.on_line = [&s, answer](const std::string& line) {
    EXPECT_EQ(line, "comtest 18\r");
    s.echo = false;
  };
  s.on_bytes = [&s, answer](const std::vector<uint8_t>& bytes) {
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), kBanner);
    s.echo = true;
    // The pass is the number of comtest lines received so far, so the first answer is asked for
    // with 1.
    s.Reply(answer(static_cast<int>(s.lines.size())));
  };
}

// An echoed banner must give generation 0x20 and a complemented one 0x30, each after a single
// comtest line.
TEST(LinkHandshakeTest, BannerEchoedOrComplemented) {
  struct Case {
    const char* name;
    std::vector<uint8_t> reply;
    uint32_t generation;
  } cases[] = {{"echoed", Bytes(kBanner), 0x20}, {"complement", Complement(kBanner), 0x30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineScript s;
    ServeHandshake(s, [&](int) { return c.reply; });
    uint32_t generation = 0;
    EXPECT_EQ(LinkHandshake(s.client(), s.ctx, generation, nullptr, nullptr), kLinkOk);
    EXPECT_EQ(generation, c.generation);
    EXPECT_EQ(s.lines.size(), 1u);
  }
}

// Passes 1 and 2 answer with a different banner text and are rejected. Pass 3 answers with the
// complement, so exactly three comtest lines go out and the generation ends at 0x30.
TEST(LinkHandshakeTest, WrongRepliesAreRetriedUntilARightOne) {
  LineScript s;
  ServeHandshake(
      s, [](int pass) { return pass < 3 ? Bytes("@QEL PROTOCOL 2.0+") : Complement(kBanner); });
  uint32_t generation = 0;
  EXPECT_EQ(LinkHandshake(s.client(), s.ctx, generation, nullptr, nullptr), kLinkOk);
  EXPECT_EQ(generation, 0x30u);
  EXPECT_EQ(s.lines.size(), 3u);
}

// With echo off and no answer, the client sends a lone carriage return on each of 200 passes
// before giving up. The pass hook fires every fifth pass, 0, 5, …, 195, which makes 40 calls.
TEST(LinkHandshakeTest, SilentReceiverGivesUpAfter200Passes) {
  LineScript s;
  s.echo = false;
  int carriage_returns = 0;
  s.on_bytes = [&](const std::vector<uint8_t>& b) {
    if (b == std::vector<uint8_t>{'\r'}) ++carriage_returns;
  };
  std::vector<int> hooks;
  uint32_t generation = 0;
  EXPECT_EQ(LinkHandshake(
                s.client(), s.ctx, generation, [&](int pass) { hooks.push_back(pass); }, nullptr),
            kLinkTargetNotConnected);
  EXPECT_EQ(carriage_returns, 200);
  ASSERT_EQ(hooks.size(), 40u);
  EXPECT_EQ(hooks.front(), 0);
  EXPECT_EQ(hooks.back(), 195);
}

TEST(LinkHandshakeTest, CancelStopsIt) {
  LineScript s;
  s.echo = false;
  int asked = 0;
  uint32_t generation = 0;
  // The cancel callback is polled during the handshake, and true on its fourth call ends it with
  // kLinkUserCanceled.
  EXPECT_EQ(LinkHandshake(s.client(), s.ctx, generation, nullptr, [&] { return ++asked == 4; }),
            kLinkUserCanceled);
}

// Answers every command packet with `answer(packet, index)`.
void ServePackets(LineScript& s,
                  std::function<std::vector<uint8_t>(const SeenPacket&, int)> answer) {
  s.on_packet = [&s, answer](const SeenPacket& p) {
    // The index is zero-based over all packets seen so far, so a first send gets 0 and its resends
    // get 1, 2, and so on.
    s.Reply(answer(p, static_cast<int>(s.packets.size()) - 1));
  };
}

// Statuses 0, 2 and 3 succeed on the first send. Status 1 with 0x10003 is returned at once, while
// status 1 with code 5 or code 0 is retried up to five sends. A wrong sequence, a wrong length or
// silence also use up all five sends.
TEST(LinkExecuteCommandTest, StatusTable) {
  struct Case {
    const char* name;
    std::function<std::vector<uint8_t>(const SeenPacket&, int)> answer;
    int result;
    std::size_t sends;
  } cases[] = {
      {"accepted", [](const SeenPacket& p, int) { return StatusFrame(p.seq, 0, 0); }, kLinkOk, 1},
      {"working", [](const SeenPacket& p, int) { return StatusFrame(p.seq, 2, 0); }, kLinkOk, 1},
      {"finished", [](const SeenPacket& p, int) { return StatusFrame(p.seq, 3, 0); }, kLinkOk, 1},
      {"receiver code ends at once",
       [](const SeenPacket& p, int) { return StatusFrame(p.seq, 1, 0x10003); }, 0x10003, 1},
      {"small code retried", [](const SeenPacket& p, int) { return StatusFrame(p.seq, 1, 5); }, 5,
       5},
      {"refusal without code is no success",
       [](const SeenPacket& p, int) { return StatusFrame(p.seq, 1, 0); }, kLinkTargetError, 5},
      {"wrong sequence", [](const SeenPacket& p, int) { return StatusFrame(p.seq - 1, 0, 0); },
       kLinkPacketNotRecognised, 5},
      {"wrong length",
       [](const SeenPacket& p, int) {
         // Shaped like a status reply but with a six-byte body, which the client does not accept.
         return Frame(3, 0, p.seq, 0, {0, 0, 0, 0, 0, 0});
       },
       kLinkPacketNotRecognised, 5},
      {"silence", [](const SeenPacket&, int) { return std::vector<uint8_t>{}; }, kLinkNoPacket, 5},
      {"third attempt answered",
       [](const SeenPacket& p, int i) {
         // Indices 0 and 1 get silence and index 2 gets status 0, so three sends in all.
         return i < 2 ? std::vector<uint8_t>{} : StatusFrame(p.seq, 0, 0);
       },
       kLinkOk, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineScript s;
    // The sequence starts at 10, so the command goes out as 11 and every resend keeps 11 while its
    // resend counter counts 0, 1, 2….
    s.ctx.link.sequence = 10;
    ServePackets(s, c.answer);
    EXPECT_EQ(ExecuteCommand(s.client(), s.ctx, "address 0\r", 1000), c.result);
    ASSERT_EQ(s.packets.size(), c.sends);
    for (std::size_t i = 0; i < s.packets.size(); ++i) {
      EXPECT_EQ(s.packets[i].text(), "address 0\r");
      EXPECT_EQ(s.packets[i].seq, 11u);
      EXPECT_EQ(s.packets[i].resend, i);
    }
  }
}

TEST(LinkExecuteCommandTest, StaleQueuedReplyIsDiscardedFirst) {
  LineScript s;
  // If this queued status were read as the answer, the result would be 0x10003. kLinkOk shows the
  // client drops it before sending.
  s.Reply(StatusFrame(1, 1, 0x10003));  // left over, same sequence as the next command
  ServePackets(s, [](const SeenPacket& p, int) { return StatusFrame(p.seq, 0, 0); });
  EXPECT_EQ(ExecuteCommand(s.client(), s.ctx, "reboot\r", 1000), kLinkOk);
}

TEST(LinkExecuteForDataTest, DataPacketEndsIt) {
  LineScript s;
  ServePackets(s, [](const SeenPacket& p, int) { return DataFrame(p.seq, 0, Be32(0x30)); });
  std::vector<uint8_t> data;
  EXPECT_EQ(ExecuteForData(s.client(), s.ctx, "version\r", 1000, data), kLinkOk);
  // The frame's second field, 0 here, comes out as four big-endian bytes ahead of the payload.
  EXPECT_EQ(data, Cat(Be32(0), Be32(0x30)));
}

// The first answer carries sequence+1 and is ignored. The client resends with the same sequence
// and resend 1, and keeps only the second payload.
TEST(LinkExecuteForDataTest, WrongSequenceIsIgnoredAndResent) {
  LineScript s;
  ServePackets(s, [](const SeenPacket& p, int i) {
    return DataFrame(i == 0 ? p.seq + 1 : p.seq, 0, Bytes(i == 0 ? "old" : "new"));
  });
  std::vector<uint8_t> data;
  EXPECT_EQ(ExecuteForData(s.client(), s.ctx, "chunk\r", 5000, data), kLinkOk);
  EXPECT_EQ(data, Cat(Be32(0), Bytes("new")));
  ASSERT_EQ(s.packets.size(), 2u);
  EXPECT_EQ(s.packets[1].seq, s.packets[0].seq);
  EXPECT_EQ(s.packets[1].resend, 1);
}

// A finished status (3) makes the client issue the command again as a new one, with the next
// sequence and resend 0.
TEST(LinkExecuteForDataTest, FinishedStatusAsksAnewAsNewCommand) {
  LineScript s;
  ServePackets(s, [](const SeenPacket& p, int i) {
    return i == 0 ? StatusFrame(p.seq, 3, 0) : DataFrame(p.seq, 0, Bytes("x"));
  });
  std::vector<uint8_t> data;
  EXPECT_EQ(ExecuteForData(s.client(), s.ctx, "version\r", 1000, data), kLinkOk);
  ASSERT_EQ(s.packets.size(), 2u);
  EXPECT_EQ(s.packets[1].seq, s.packets[0].seq + 1);
  EXPECT_EQ(s.packets[1].resend, 0);
}

// On each of these endings the caller's vector must keep its old contents {1, 2, 3}. A lone status
// 0 gives not-recognised, finished gives kLinkCommandExecuted and a receiver code is passed
// through.
TEST(LinkExecuteForDataTest, NeverSucceedsWithoutData) {
  struct Case {
    const char* name;
    std::function<std::vector<uint8_t>(const SeenPacket&, int)> answer;
    int result;
  } cases[] = {
      {"only status 0", [](const SeenPacket& p, int) { return StatusFrame(p.seq, 0, 0); },
       kLinkPacketNotRecognised},
      {"only finished", [](const SeenPacket& p, int) { return StatusFrame(p.seq, 3, 0); },
       kLinkCommandExecuted},
      {"receiver code", [](const SeenPacket& p, int) { return StatusFrame(p.seq, 1, 0x10000); },
       0x10000},
      {"silence", [](const SeenPacket&, int) { return std::vector<uint8_t>{}; }, kLinkNoPacket},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineScript s;
    ServePackets(s, c.answer);
    std::vector<uint8_t> data = {1, 2, 3};
    EXPECT_EQ(ExecuteForData(s.client(), s.ctx, "version\r", 1000, data), c.result);
    EXPECT_EQ(data, (std::vector<uint8_t>{1, 2, 3}));
  }
}

// A 128-byte chunk record: id, length, offset and CRC as big-endian words, then 48 text bytes. The
// name sits at 0, a version '1' at 16 and a time 'T' at 32, and the rest of the record is padded
// with 0xAB.
std::vector<uint8_t> ChunkHeader(uint32_t id, uint32_t length, uint32_t offset, uint32_t crc,
                                 const std::string& name) {
  std::vector<uint8_t> h = Cat(Cat(Cat(Be32(id), Be32(length)), Be32(offset)), Be32(crc));
  std::vector<uint8_t> text(48, 0);
  std::copy(name.begin(), name.end(), text.begin());
  text[16] = '1';
  text[32] = 'T';
  h = Cat(h, text);
  h.resize(128, 0xAB);
  return h;
}

std::vector<uint8_t> ThreeChunks(uint8_t flash_kind) {
  // The first byte is the flash kind and the second is read back as second_byte, followed by three
  // chunk records.
  std::vector<uint8_t> list = {flash_kind, 7};
  list = Cat(list, ChunkHeader(0xE3000010, 0x100, 0x10000, 0x11111111, "boot"));
  list = Cat(list, ChunkHeader(0x04FB0100, 0x2000, 0x20000, 0x22222222, "userdb"));
  // The 18-character name runs into the version field, and text[16] then overwrites its 17th
  // character. The parsed name must stop at 16 characters.
  list = Cat(list, ChunkHeader(0x03FC0100, 0x300, 0, 0x33333333, "0123456789abcdefXX"));
  return list;
}

// Kind 9 must map to 0x100000 bytes. The first two entries come back with kChunkNoCrc instead of
// their header CRCs, while the third keeps 0x33333333.
void ExpectThreeChunks(const ChunkList& list) {
  EXPECT_EQ(list.flash_size, 0x100000u);
  EXPECT_EQ(list.second_byte, 7u);
  ASSERT_EQ(list.entries.size(), 3u);
  EXPECT_EQ(list.entries[0].id, 0xE3000010u);
  EXPECT_EQ(list.entries[0].crc, kChunkNoCrc);  // kind 1
  EXPECT_EQ(list.entries[0].name, "boot");
  EXPECT_EQ(list.entries[0].version, "1");
  EXPECT_EQ(list.entries[0].time, "T");
  EXPECT_EQ(list.entries[1].length, 0x2000u);
  EXPECT_EQ(list.entries[1].offset, 0x20000u);
  EXPECT_EQ(list.entries[1].crc, kChunkNoCrc);  // kind 4
  EXPECT_EQ(list.entries[2].crc, 0x33333333u);
  EXPECT_EQ(list.entries[2].name, "0123456789abcdef");
}

TEST(LinkQueryVersionTest, PacketGeneration) {
  LineScript s;
  // At generation 0x30 the query goes as packets: "version" answered with a data word, then
  // "chunk" answered with the chunk list.
  s.ctx.link.generation = 0x30;
  ServePackets(s, [](const SeenPacket& p, int i) {
    if (i == 0) {
      EXPECT_EQ(p.text(), "version\r");
      return DataFrame(p.seq, 0, Be32(0x31));
    }
    EXPECT_EQ(p.text(), "chunk\r");
    return DataFrame(p.seq, 0, ThreeChunks(9));
  });
  uint32_t version = 0;
  ChunkList list;
  ASSERT_EQ(LinkQueryVersion(s.client(), s.ctx, version, list), kLinkOk);
  EXPECT_EQ(version, 0x31u);
  ExpectThreeChunks(list);
}

// A raw reply is an optional 0xB7 plus version byte, a 16-bit big-endian list length, the list,
// and the CRC of the list. Three chunks give 2+3*128 = 386 bytes, sent as 0x01 0x82.
std::vector<uint8_t> RawVersionReply(const std::vector<uint8_t>& list, int version) {
  std::vector<uint8_t> out;
  if (version != 0) out = {static_cast<uint8_t>(0xB7), static_cast<uint8_t>(version)};
  out.push_back(static_cast<uint8_t>(list.size() >> 8));
  out.push_back(static_cast<uint8_t>(list.size()));
  out = Cat(out, list);
  return Cat(out, Be32(testing::TestCrc(list.data(), list.size())));
}

TEST(LinkQueryVersionTest, RawGenerationsWithAndWithoutVersion) {
  for (int version : {0, 0x30}) {
    SCOPED_TRACE(version);
    LineScript s;
    auto reply = RawVersionReply(ThreeChunks(9), version);
    s.on_line = [&](const std::string& line) {
      EXPECT_EQ(line, "version -r\r");
      s.Reply(reply);
    };
    // Starts at 99 so a reply without a version must visibly set it to 0.
    uint32_t got = 99;
    ChunkList list;
    ASSERT_EQ(LinkQueryVersion(s.client(), s.ctx, got, list), kLinkOk);
    EXPECT_EQ(got, static_cast<uint32_t>(version));
    ExpectThreeChunks(list);
  }
}

// A flipped CRC bit gives a data error, and an announced length, a one-byte list or seventeen
// records give not-recognised. A reply missing its CRC or missing entirely times out.
TEST(LinkQueryVersionTest, BrokenOrOutOfBoundsRepliesFail) {
  std::vector<uint8_t> bad_crc = RawVersionReply(ThreeChunks(9), 0);
  bad_crc.back() ^= 1;
  // No body follows, yet the result is not a timeout, so the refusal comes from the announced
  // length alone.
  std::vector<uint8_t> too_long = {0x08, 0x01};  // 2049 bytes announced
  std::vector<uint8_t> one_byte = RawVersionReply({5}, 0);
  std::vector<uint8_t> seventeen = {5, 0};
  for (int i = 0; i < 17; ++i) seventeen = Cat(seventeen, ChunkHeader(0x02FD0200, 0, 128, 0, "c"));
  std::vector<uint8_t> no_crc = RawVersionReply(ThreeChunks(9), 0);
  no_crc.resize(no_crc.size() - 4);
  struct Case {
    const char* name;
    std::vector<uint8_t> reply;
    int code;
  } cases[] = {{"CRC mismatch", bad_crc, kLinkReadDataError},
               {"over the buffer", too_long, kLinkTargetNotRecognised},
               {"under two bytes", one_byte, kLinkTargetNotRecognised},
               {"seventeen chunks", RawVersionReply(seventeen, 0), kLinkTargetNotRecognised},
               {"CRC missing", no_crc, kLinkReadTimeout},
               {"nothing", {}, kLinkReadTimeout}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineScript s;
    s.on_line = [&](const std::string&) { s.Reply(c.reply); };
    uint32_t version = 0;
    ChunkList list;
    EXPECT_EQ(LinkQueryVersion(s.client(), s.ctx, version, list), c.code);
  }
}

TEST(LinkQueryVersionTest, PacketChunkListUnderTwoBytesFails) {
  LineScript s;
  s.ctx.link.generation = 0x30;
  ServePackets(s, [](const SeenPacket& p, int i) {
    // The chunk list answer is a single byte, one short of the kind and second byte.
    return DataFrame(p.seq, 0, i == 0 ? Be32(0x30) : std::vector<uint8_t>{9});
  });
  uint32_t version = 0;
  ChunkList list;
  EXPECT_EQ(LinkQueryVersion(s.client(), s.ctx, version, list), kLinkTargetNotRecognised);
}

TEST(LinkChunkListTest, FlashKinds) {
  // Kinds 17 and 255 map to 0, like kind 0.
  const std::pair<uint8_t, uint32_t> kinds[] = {
      {0, 0},         {1, 0x80000},   {2, 0x80000},  {7, 0x80000},   {10, 0x80000},
      {3, 0x100000},  {4, 0x100000},  {8, 0x100000}, {9, 0x100000},  {11, 0x100000},
      {13, 0x100000}, {5, 0x200000},  {6, 0x200000}, {12, 0x200000}, {14, 0x200000},
      {15, 0x200000}, {16, 0x200000}, {17, 0},       {255, 0}};
  for (auto [kind, size] : kinds) EXPECT_EQ(FlashSizeForKind(kind), size) << int{kind};
}

TEST(LinkChunkListTest, ShortTailIsIgnored) {
  std::vector<uint8_t> bytes = ThreeChunks(14);
  // Keeps one whole record and 100 bytes of the next. The partial record is dropped without error,
  // and a list of only the two leading bytes parses to no entries.
  bytes.resize(2 + 128 + 100);
  ChunkList list;
  ASSERT_EQ(ParseChunkList(bytes, list), kLinkOk);
  EXPECT_EQ(list.entries.size(), 1u);
  ASSERT_EQ(ParseChunkList(std::vector<uint8_t>{14, 0}, list), kLinkOk);
  EXPECT_TRUE(list.entries.empty());
}

// A raw address or move is answered by one byte: 'O' succeeds, 'E' is a target error, nothing
// times out. A move may take up to 10 s, so a 9000 ms delay passes and 10500 ms does not.
TEST(LinkRawCommandTest, AddressAndMoveReplies) {
  struct Case {
    const char* name;
    bool move;
    std::vector<uint8_t> reply;
    uint32_t delay;
    int code;
  } cases[] = {
      {"address ok", false, {'O'}, 0, kLinkOk},
      {"address refused", false, {'E'}, 0, kLinkTargetError},
      {"address silent", false, {}, 0, kLinkReadTimeout},
      {"move late but within 10 s", true, {'O'}, 9000, kLinkOk},
      {"move too late", true, {'O'}, 10500, kLinkReadTimeout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineScript s;
    s.on_line = [&](const std::string& line) {
      // 0x03FC0100 is written in decimal, 66846976.
      EXPECT_EQ(line, c.move ? "move 66846976 0\r" : "address 0\r");
      s.Reply(c.reply, c.delay);
    };
    int rc =
        c.move ? LinkMove(s.client(), s.ctx, 0x03FC0100, 0) : LinkSetAddress(s.client(), s.ctx, 0);
    EXPECT_EQ(rc, c.code);
  }
}

TEST(LinkRawCommandTest, BadEchoFailsWithFive) {
  LineScript s;
  s.echo = false;
  // Each byte comes back with bit 0x20 flipped, so the echo never matches and sending the command
  // fails.
  s.on_bytes = [&](const std::vector<uint8_t>& b) { s.Reply({static_cast<uint8_t>(b[0] ^ 0x20)}); };
  EXPECT_EQ(LinkSetAddress(s.client(), s.ctx, 0), kLinkSendCommandError);
  LineScript silent;
  silent.echo = false;
  // A receiver that echoes nothing fails the same way for reboot.
  EXPECT_EQ(LinkReboot(silent.client(), silent.ctx), kLinkSendCommandError);
}

TEST(LinkPacketCommandTest, AddressMoveRebootTexts) {
  LineScript s;
  // Generation 0x30 makes these three commands go out as packets answered by status 0.
  s.ctx.link.generation = 0x30;
  ServePackets(s, [](const SeenPacket& p, int) { return StatusFrame(p.seq, 0, 0); });
  EXPECT_EQ(LinkSetAddress(s.client(), s.ctx, 4096), kLinkOk);
  EXPECT_EQ(LinkMove(s.client(), s.ctx, 0x04FB0100, 0), kLinkOk);
  EXPECT_EQ(LinkReboot(s.client(), s.ctx), kLinkOk);
  ASSERT_EQ(s.packets.size(), 3u);
  EXPECT_EQ(s.packets[0].text(), "address 4096\r");
  // 0x04FB0100 in decimal is 83558656.
  EXPECT_EQ(s.packets[1].text(), "move 83558656 0\r");
  EXPECT_EQ(s.packets[2].text(), "reboot\r");
}

TEST(LinkErrorTextTest, TableTexts) {
  EXPECT_EQ(LinkErrorText(0), "Success!\r\n");
  EXPECT_EQ(LinkErrorText(10), "Target return error when oprate!\r\n");
  EXPECT_EQ(LinkErrorText(17), "User canceled the operate\r\n");
  EXPECT_EQ(LinkErrorText(0x10001), "STB set address  overflow!\r\n");
  EXPECT_EQ(LinkErrorText(40), "Send Packet Error!Please Check serial port device\r\n");
  EXPECT_EQ(LinkErrorText(42), "Command Executed\r\n");
  EXPECT_FALSE(LinkErrorText(41).has_value());
  EXPECT_FALSE(LinkErrorText(43).has_value());
  EXPECT_FALSE(LinkErrorText(0x10007).has_value());
  EXPECT_FALSE(LinkErrorText(-1).has_value());
  int known = 0;
  // Counts how many codes from -5 up to 0x1000F have a text.
  for (int code = -5; code < 0x10010; ++code) known += LinkErrorText(code).has_value();
  EXPECT_EQ(known, 49);
  EXPECT_STREQ(kLinkVersion, "3.0.0d");
}

}  // namespace
}  // namespace velmora
