/*
 * Encodes and decodes link packets. A head carries the magic, type, flag, big-endian sequence,
 * resend and length, with a CRC over bytes 4..14 stored at byte 15. The data follows, then a CRC
 * over the wire data. Sending writes head, data and tail CRC as three writes. Receiving hunts for
 * the magic, then checks both CRCs before handing back a packet. Every packet carries the sequence
 * and resend counters from ctx.link, and only SendCommandPacket advances them.
 */
#include "link/packet.h"

#include <algorithm>
#include <cstring>

#include "common/byte_order.h"
#include "link/link_errors.h"

namespace velmora {
namespace {

constexpr std::size_t kHeadCrcStart = 4;
constexpr std::size_t kHeadCrcCount = 11;
constexpr std::size_t kHeadCrcOffset = 15;
constexpr std::size_t kMagicSize = 4;
constexpr uint8_t kBlankFill = 0xFF;

uint32_t DataCrc(const CrcTable& crc, const uint8_t* bytes, std::size_t count) {
  return Crc32(crc, kCrcStart, bytes, static_cast<std::ptrdiff_t>(count));
}

Packet MakePacket(const AppContext& ctx, uint8_t type) {
  Packet p;
  p.type = type;
  p.sequence = ctx.link.sequence;
  p.resend = ctx.link.resend;
  return p;
}

}  // namespace

uint32_t Packet::status_code() const {
  // The status packet puts a status byte first, then the big-endian code at bytes 1..4. It returns
  // 0 when the data is too short.
  return data.size() >= kStatusPacketLength ? LoadBe32(data.data() + 1) : 0;
}

uint32_t Packet::block_number() const {
  // The block number is the first four bytes, as SendDataPacket and SendRequestPacket write it. It
  // returns 0 for shorter data.
  return data.size() >= 4 ? LoadBe32(data.data()) : 0;
}

std::array<uint8_t, kPacketHeadSize> EncodePacketHead(const CrcTable& crc, const Packet& packet) {
  std::array<uint8_t, kPacketHeadSize> head{};
  std::memcpy(head.data(), kPacketMagic, kMagicSize);
  head[4] = packet.type;
  head[5] = packet.flag;
  StoreBe32(head.data() + 6, packet.sequence);
  head[10] = packet.resend;
  // The length field is the data size truncated to 32 bits.
  StoreBe32(head.data() + 11, static_cast<uint32_t>(packet.data.size()));
  StoreBe32(head.data() + kHeadCrcOffset,
            Crc32(crc, kCrcStart, head.data() + kHeadCrcStart, kHeadCrcCount));
  return head;
}

std::vector<uint8_t> EncodePacket(const CrcTable& crc, const Packet& packet) {
  const auto head = EncodePacketHead(crc, packet);
  const std::size_t n = packet.data.size();
  std::vector<uint8_t> out(kPacketHeadSize + n + kPacketCrcSize);
  std::memcpy(out.data(), head.data(), kPacketHeadSize);
  if (n > 0) std::memcpy(out.data() + kPacketHeadSize, packet.data.data(), n);
  // With empty data the CRC covers zero bytes and is still appended.
  StoreBe32(out.data() + kPacketHeadSize + n, DataCrc(crc, packet.data.data(), n));
  return out;
}

int SendPacket(SerialLine& line, const AppContext& ctx, const Packet& packet) {
  auto head = EncodePacketHead(ctx.crc, packet);
  // Each part reports its own error code when the line takes fewer bytes than given.
  if (line.Write(head.data(), head.size()) != head.size()) return kLinkSendHeadError;
  if (line.Write(packet.data.data(), packet.data.size()) != packet.data.size()) {
    return kLinkSendPacketDataError;
  }
  uint8_t tail[kPacketCrcSize];
  StoreBe32(tail, DataCrc(ctx.crc, packet.data.data(), packet.data.size()));
  if (line.Write(tail, kPacketCrcSize) != kPacketCrcSize) return kLinkSendDataCrcError;
  return kLinkOk;
}

int ReceivePacket(SerialLine& line, const AppContext& ctx, Packet& out, uint32_t timeout_ms) {
  const uint64_t start = line.NowMs();
  const uint32_t byte_wait = LineWaitMs(line, 1, kMagicByteWaitMs, kMagicByteWaitMs);
  uint8_t last = 0;
  bool found = false;
  // Reads byte by byte until kPacketMagic[0] appears, then expects the remaining magic bytes
  // within byte_wait each. A mismatching byte is kept in last so it can begin a new match. The
  // overall time-out is checked on each pass, including time spent on failed attempts.
  while (!found) {
    uint64_t elapsed = line.NowMs() - start;
    if (elapsed >= timeout_ms) return kLinkNoPacket;
    if (last == kPacketMagic[0]) {
      last = 0;
      found = true;
      for (std::size_t i = 1; i < kMagicSize; ++i) {
        uint8_t b = 0;
        if (!line.ReadExact(&b, 1, byte_wait)) {
          found = false;
          break;
        }
        if (b != static_cast<uint8_t>(kPacketMagic[i])) {
          // A second 'H' may start the real magic.
          last = b;
          found = false;
          break;
        }
      }
    } else {
      uint8_t b = 0;
      // A failed read leaves last unchanged, and the loop then rechecks elapsed time.
      if (line.ReadExact(&b, 1, static_cast<uint32_t>(timeout_ms - elapsed))) last = b;
    }
  }

  uint8_t head[kPacketHeadSize];
  std::memcpy(head, kPacketMagic, kMagicSize);
  const std::size_t rest = kPacketHeadSize - kMagicSize;
  if (!line.ReadExact(head + kMagicSize, rest,
                      LineWaitMs(line, rest, kHeadRestWaitMs, kHeadRestWaitMs))) {
    return kLinkReceiveHeadError;
  }
  if (Crc32(ctx.crc, kCrcStart, head + kHeadCrcStart, kHeadCrcCount) !=
      LoadBe32(head + kHeadCrcOffset)) {
    return kLinkHeadCrcError;
  }
  Packet p;
  p.type = head[4];
  p.flag = head[5];
  p.sequence = LoadBe32(head + 6);
  p.resend = head[10];
  const uint32_t length = LoadBe32(head + 11);
  // The receive area holds the data and its CRC; a longer packet is refused
  // before a byte of it is read.
  if (length > kMaxReceivedLength) return kLinkReceiveDataError;
  // A data packet with a non-zero flag sends at most kBlankWireLength bytes, and the CRC covers
  // only those.
  const bool blank = p.type == kPacketData && p.flag != 0;
  const std::size_t wire = blank ? std::min<std::size_t>(length, kBlankWireLength) : length;

  std::vector<uint8_t> area(wire + kPacketCrcSize);
  // The wait is scaled to the bytes still expected, data and CRC together.
  uint32_t wait = LineWaitMs(line, area.size(), static_cast<uint32_t>(wire) + kDataWaitMarginMs,
                             kDataWaitMarginMs);
  if (!line.ReadExact(area.data(), area.size(), wait)) return kLinkReceiveDataError;
  if (DataCrc(ctx.crc, area.data(), wire) != LoadBe32(area.data() + wire)) {
    return kLinkDataCrcError;
  }
  area.resize(wire);
  // The first resize drops the CRC. The second restores the declared length, filling the bytes not
  // sent with 0xFF, and has no effect when wire equals length.
  area.resize(length, kBlankFill);
  p.data = std::move(area);
  // out is assigned only on success; every error return leaves it as it was.
  out = std::move(p);
  return kLinkOk;
}

int SendCommandPacket(SerialLine& line, AppContext& ctx, std::string_view text, bool resend) {
  // A resend bumps only resend, so retries share the sequence. A new command starts a new sequence
  // with resend 0.
  if (resend) {
    ++ctx.link.resend;
  } else {
    ++ctx.link.sequence;
    ctx.link.resend = 0;
  }
  Packet p = MakePacket(ctx, kPacketCommand);
  p.data.assign(text.begin(), text.end());
  return SendPacket(line, ctx, p);
}

int SendDataPacket(SerialLine& line, const AppContext& ctx, uint32_t block, const uint8_t* payload,
                   std::size_t count) {
  Packet p = MakePacket(ctx, kPacketData);
  // The data is a 4-byte big-endian block number followed by the payload.
  p.data.resize(4 + count);
  StoreBe32(p.data.data(), block);
  if (count > 0) std::memcpy(p.data.data() + 4, payload, count);
  return SendPacket(line, ctx, p);
}

int SendRequestPacket(SerialLine& line, const AppContext& ctx, uint32_t block) {
  Packet p = MakePacket(ctx, kPacketRequest);
  p.data.resize(4);
  StoreBe32(p.data.data(), block);
  return SendPacket(line, ctx, p);
}

int SendStatusPacket(SerialLine& line, const AppContext& ctx, uint8_t status, uint32_t code) {
  Packet p = MakePacket(ctx, kPacketStatus);
  // One status byte, then the big-endian code; any bytes past the code stay zero.
  p.data.resize(kStatusPacketLength);
  p.data[0] = status;
  StoreBe32(p.data.data() + 1, code);
  return SendPacket(line, ctx, p);
}

}  // namespace velmora
