// Dump of the receiver's flash, in its three forms.

#include <algorithm>
#include <cstring>

#include "common/byte_order.h"
#include "link/command_support.h"
#include "link/link_commands.h"
#include "link/packet.h"

namespace velmora {

using detail::BeginPacketPass;
using detail::Cancelled;
using detail::DiscardUntilQuiet;
using detail::PacketWireSize;
using detail::Percent;
using detail::ReadBe32;
using detail::Report;
using detail::SendRawCommand;

namespace {

constexpr uint32_t kMaxDumpTotal = 0x7FFFFFFF;
constexpr uint32_t kTotalWaitMs = 1000;
constexpr uint32_t kStreamByteWaitMs = 500;
constexpr uint32_t kStreamCrcWaitMs = 1000;
constexpr uint32_t kBlockHeadWaitMs = 1000;
constexpr uint32_t kLengthCrcWaitMs = 2000;
constexpr uint32_t kBlockStartWaitMs = 1000;
constexpr uint32_t kBlockRestWaitMs = 2000;
constexpr uint32_t kBlockCrcWaitMs = 1000;
constexpr uint32_t kDumpReplyWaitMs = 2000;
constexpr std::size_t kProgressEvery = 1024;
constexpr std::size_t kBlockStart = 12;
constexpr char kBlankMarker[] = "BLANKPCK";
constexpr std::size_t kBlankMarkerSize = 8;
constexpr uint8_t kRequestBlock = 'H';
constexpr uint8_t kHeadGood = 'G';
constexpr uint8_t kReplyOk = 'O';
constexpr uint8_t kReplyError = 'E';
constexpr uint8_t kErased = 0xFF;
constexpr int kErrorResetThreshold = 3;
// A receiver sends a block head or block in one piece: once its first byte is
// in, a pause this long means the piece was cut short (a lost byte) and will
// not complete, so it is refused at once instead of after its full time-out.
constexpr uint32_t kPieceGapMs = 250;
constexpr uint32_t kPieceSliceMs = 10;

bool WriteByte(SerialLine& line, uint8_t b) {
  return line.Write(&b, 1) == 1;
}

// CRC over a number's four bytes taken least significant first, as the 0x21
// block heads carry it.
uint32_t LittleEndianCrc(const CrcTable& crc, uint32_t value) {
  uint8_t b[4];
  StoreLe32(b, value);
  return Crc32(crc, kCrcStart, b, 4);
}

// Reads `count` bytes of one piece of a block dump within `timeout_ms`, but
// gives up early when the line stays quiet for the piece gap while bytes are
// missing. With `started`, the piece is already under way (it follows bytes
// just read), so the gap counts from the call; otherwise from its first byte.
// Nothing is consumed on failure.
bool ReadPiece(SerialLine& line, uint8_t* out, std::size_t count, uint32_t timeout_ms,
               bool started) {
  const uint32_t total = ReplyWaitMs(line, count, timeout_ms);
  const uint32_t gap = ReplyWaitMs(line, 2, kPieceGapMs);
  const uint64_t start = line.NowMs();
  uint64_t last_arrival = start;
  std::size_t seen = line.Available();
  bool arriving = started || seen > 0;
  for (;;) {
    const uint64_t now = line.NowMs();
    const uint64_t spent = now - start;
    if (spent >= total) return false;
    const uint32_t slice = static_cast<uint32_t>(std::min<uint64_t>(kPieceSliceMs, total - spent));
    if (line.ReadExact(out, count, slice)) return true;
    const std::size_t available = line.Available();
    const uint64_t after = line.NowMs();
    if (available != seen) {
      seen = available;
      last_arrival = after;
      arriving = true;
    } else if (arriving && after - last_arrival >= gap) {
      return false;
    }
  }
}

bool ReadPieceBe32(SerialLine& line, uint32_t& value, uint32_t timeout_ms, bool started) {
  uint8_t b[4];
  if (!ReadPiece(line, b, 4, timeout_ms, started)) return false;
  value = LoadBe32(b);
  return true;
}

int DumpStream(SerialLine& line, AppContext& ctx, std::span<uint8_t> buffer, uint32_t& size,
               const LinkProgress& progress, const LinkCancel& cancel) {
  if (SendRawCommand(line, "dump\r") != kLinkOk) return kLinkSendCommandError;
  uint32_t total = 0;
  if (!ReadBe32(line, total, kTotalWaitMs)) return kLinkReadTimeout;
  if (total > kMaxDumpTotal || total > buffer.size()) return kLinkDumpLengthError;
  if (!WriteByte(line, kReplyOk)) return kLinkTargetError;
  const uint32_t byte_wait = ReplyWaitMs(line, 1, kStreamByteWaitMs);
  std::size_t j = 0;
  while (j < total) {
    if (Cancelled(cancel)) return kLinkUserCanceled;
    std::size_t got = line.Read(buffer.data() + j, total - j);
    if (got == 0) {
      if (!line.ReadExact(buffer.data() + j, 1, byte_wait)) return kLinkReadTimeout;
      got = 1;
    }
    for (std::size_t k = j; k < j + got; ++k) {
      if (k % kProgressEvery == 0 || k + 1 == total) Report(progress, Percent(k + 1, total));
    }
    j += got;
  }
  uint32_t crc = 0;
  if (ReadBe32(line, crc, kStreamCrcWaitMs)) {
    if (crc != Crc32(ctx.crc, kCrcStart, buffer.data(), total)) return kLinkReadDataError;
  } else if (line.Available() > 0) {
    // Part of a CRC: bytes were lost and the dump is shifted.
    return kLinkReadDataError;
  }
  // A receiver that sends no CRC at all has its dump taken as it is.
  size = total;
  return kLinkOk;
}

int DumpBlocks(SerialLine& line, AppContext& ctx, std::span<uint8_t> buffer, uint32_t& size,
               const LinkProgress& progress, const LinkCancel& cancel, uint32_t start,
               uint32_t length, const LinkLimits& limits) {
  const uint32_t generation = ctx.link.generation;
  const std::string text = "dump " + std::to_string(start) + " " + std::to_string(length) + "\r";
  if (SendRawCommand(line, text) != kLinkOk) return kLinkSendCommandError;
  uint32_t total = length;
  if (length == 0 || generation == kGenerationBlockDump) {
    if (!ReadBe32(line, total, kTotalWaitMs)) return kLinkReadTimeout;
  }
  if (total > kMaxDumpTotal || total > buffer.size()) return kLinkDumpLengthError;
  if (total == 0) {
    size = 0;
    return kLinkOk;
  }
  const bool checked_head = generation >= kGenerationCheckedBlockHead;
  std::vector<bool> stored((total + kLinkBlockSize - 1) / kLinkBlockSize, false);
  std::vector<uint8_t> block(kLinkBlockSize);
  uint64_t received = 0;
  uint64_t last_stored = line.NowMs();
  const uint32_t discard_max =
      ReplyWaitMs(line, kLinkBlockSize + 8, kBlockRestWaitMs + kBlockCrcWaitMs);
  while (received < total) {
    if (Cancelled(cancel)) return kLinkUserCanceled;
    if (line.NowMs() - last_stored >= limits.stall_limit_ms) return kLinkReadTimeout;
    if (!WriteByte(line, kRequestBlock)) return kLinkSendDataError;
    uint32_t number = 0;
    uint32_t count = 0;
    uint32_t number_crc = 0;
    uint32_t count_crc = 0;
    bool head_read = ReadPieceBe32(line, number, kBlockHeadWaitMs, false) &&
                     ReadPieceBe32(line, count, kBlockHeadWaitMs, true);
    if (head_read && checked_head) {
      head_read = ReadPieceBe32(line, number_crc, kBlockHeadWaitMs, true) &&
                  ReadPieceBe32(line, count_crc, kLengthCrcWaitMs, true);
    }
    if (!head_read) {
      if (!checked_head) return kLinkReadTimeout;
      // A checked head that came incomplete (a byte lost on the line) is
      // refused like one with a wrong CRC, and asked for again.
      DiscardUntilQuiet(line, discard_max);
      if (!WriteByte(line, kRequestBlock)) return kLinkSendDataError;
      continue;
    }
    // A head that does not fit the dump: never stored, never read into the
    // block buffer.
    const bool fits = count > 0 && count <= kLinkBlockSize && number < stored.size() &&
                      uint64_t{number} * kLinkBlockSize + count <= total;
    if (checked_head) {
      if (number_crc != LittleEndianCrc(ctx.crc, number) ||
          count_crc != LittleEndianCrc(ctx.crc, count)) {
        // Noise before the head or a lost byte in it leaves bytes queued that
        // would shift every later head: drop them, then ask for the head
        // again; the next pass starts with another 'H'.
        DiscardUntilQuiet(line, discard_max);
        if (!WriteByte(line, kRequestBlock)) return kLinkSendDataError;
        continue;
      }
      // A checked head the dump cannot hold is the receiver's error.
      if (!fits) return kLinkDumpLengthError;
      if (!WriteByte(line, kHeadGood)) return kLinkSendDataError;
    }

    bool good = false;
    if (fits) {
      const std::size_t first = std::min<std::size_t>(kBlockStart, count);
      if (ReadPiece(line, block.data(), first, kBlockStartWaitMs, false)) {
        if (count >= kBlockStart &&
            std::memcmp(block.data(), kBlankMarker, kBlankMarkerSize) == 0) {
          good = LoadBe32(block.data() + kBlankMarkerSize) ==
                 Crc32(ctx.crc, kCrcStart, kBlankMarker, kBlankMarkerSize);
          if (good) std::fill(block.begin(), block.begin() + count, kErased);
        } else {
          const std::size_t rest = count - first;
          uint32_t crc = 0;
          good = ReadPiece(line, block.data() + first, rest, kBlockRestWaitMs, true) &&
                 ReadPieceBe32(line, crc, kBlockCrcWaitMs, true) &&
                 crc == Crc32(ctx.crc, kCrcStart, block.data(), count);
        }
      }
    }
    if (good) {
      // A block sent again after a lost answer is stored once.
      if (!stored[number]) {
        std::memcpy(buffer.data() + std::size_t{number} * kLinkBlockSize, block.data(), count);
        stored[number] = true;
        received += count;
        Report(progress, Percent(received, total));
      }
      last_stored = line.NowMs();
    } else {
      DiscardUntilQuiet(line, discard_max);
    }
    uint8_t answer[9];
    answer[0] = good ? kReplyOk : kReplyError;
    StoreBe32(answer + 1, number);
    StoreBe32(answer + 5, Crc32(ctx.crc, kCrcStart, answer, 5));
    if (line.Write(answer, sizeof answer) != sizeof answer) return kLinkSendDataError;
  }
  size = static_cast<uint32_t>(received);
  return kLinkOk;
}

int DumpPackets(SerialLine& line, AppContext& ctx, std::span<uint8_t> buffer, uint32_t& size,
                const LinkProgress& progress, const LinkCancel& cancel, uint32_t start,
                uint32_t length, const LinkLimits& limits) {
  const std::string text = "dump " + std::to_string(start) + " " + std::to_string(length) + "\r";
  int rc = ExecuteCommand(line, ctx, text, kCommandWaitMs);
  if (rc != kLinkOk) return rc;
  uint64_t total = kDefaultDumpSize;
  uint64_t received = 0;
  uint32_t next = 0;
  int errors = 0;
  bool purge_input = false;
  uint64_t last_confirmed = line.NowMs();
  const uint32_t wait =
      ReplyWaitMs(line, PacketWireSize(4) + PacketWireSize(kLinkBlockSize + 4), kDumpReplyWaitMs);
  while (received < total) {
    rc = BeginPacketPass(line, ctx, cancel, limits, last_confirmed, errors, purge_input);
    if (rc != kLinkOk) return rc;
    if (SendRequestPacket(line, ctx, next) != kLinkOk) return kLinkSendPacketError;

    const uint64_t pass_start = line.NowMs();
    bool accepted = false;
    for (;;) {
      uint64_t spent = line.NowMs() - pass_start;
      if (spent >= wait) break;
      Packet reply;
      if (ReceivePacket(line, ctx, reply, static_cast<uint32_t>(wait - spent)) != kLinkOk) break;
      if (reply.sequence != ctx.link.sequence) break;
      if (reply.type == kPacketStatus && reply.data.size() == kStatusPacketLength) {
        if (reply.status() == kStatusRefused) {
          return reply.status_code() != 0 ? static_cast<int>(reply.status_code())
                                          : kLinkTargetError;
        }
        if (reply.status() == kStatusFinished) return kReceiverDumpIncomplete;
        break;
      }
      if (reply.type != kPacketData || reply.data.size() < 4) break;
      // A late answer to an earlier request: the one asked for may follow.
      if (reply.block_number() != next) continue;
      if (next == 0) {
        if (reply.data.size() < 8) break;
        uint32_t announced = LoadBe32(reply.data.data() + 4);
        if (announced == 0) return kLinkGenericError;
        if (announced > buffer.size()) return kLinkDumpLengthError;
        total = announced;
      } else {
        const std::size_t n = reply.data.size() - 4;
        if (n == 0) break;
        if (received + n > total) return kLinkDumpLengthError;
        std::memcpy(buffer.data() + received, reply.data.data() + 4, n);
        received += n;
        Report(progress, Percent(received, total));
        if (errors >= kErrorResetThreshold) errors = 0;
      }
      accepted = true;
      break;
    }
    if (accepted) {
      ++next;
      last_confirmed = line.NowMs();
    } else {
      ++errors;
      purge_input = true;
    }
  }
  size = static_cast<uint32_t>(received);
  return kLinkOk;
}

}  // namespace

int LinkDump(SerialLine& line, AppContext& ctx, std::span<uint8_t> buffer, uint32_t& size,
             const LinkProgress& progress, const LinkCancel& cancel, uint32_t start,
             uint32_t length, const LinkLimits& limits) {
  if (ctx.link.generation >= kGenerationPackets) {
    return DumpPackets(line, ctx, buffer, size, progress, cancel, start, length, limits);
  }
  if (ctx.link.generation >= kGenerationBlockDump) {
    return DumpBlocks(line, ctx, buffer, size, progress, cancel, start, length, limits);
  }
  return DumpStream(line, ctx, buffer, size, progress, cancel);
}

}  // namespace velmora
