/*
 * Carries receiver commands over a serial line in two forms, chosen by ctx.link.generation. Below
 * kGenerationPackets a command is typed character by character with each echo checked, and the
 * reply is read raw. From kGenerationPackets on, commands and replies travel as sequenced packets
 * with retries. The detail helpers supply the shared timing, retry, progress and cancel steps.
 * LinkSetGeneration stores the generation that LinkHandshake reports, and LinkQueryVersion,
 * LinkSetAddress, LinkMove and LinkReboot read it from ctx to pick the form.
 */
#include "link/link_commands.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/byte_order.h"
#include "link/command_support.h"
#include "link/packet.h"

namespace velmora {
namespace detail {
namespace {

constexpr uint32_t kQuietMs = 50;

}  // namespace

int SendRawCommand(SerialLine& line, std::string_view text) {
  // The pause and the purge come first so that leftover input is not taken for the echo of the
  // first character.
  line.SleepMs(kRawCommandPauseMs);
  line.PurgeInput();
  return SendEchoed(line, text, kEchoCommandMs) == kLinkOk ? kLinkOk : kLinkSendCommandError;
}

bool ReadByte(SerialLine& line, uint8_t& byte, uint32_t timeout_ms) {
  return line.ReadExact(&byte, 1, ReplyWaitMs(line, 1, timeout_ms));
}

bool ReadBe32(SerialLine& line, uint32_t& value, uint32_t timeout_ms) {
  uint8_t b[4];
  if (!line.ReadExact(b, 4, ReplyWaitMs(line, 4, timeout_ms))) return false;
  value = LoadBe32(b);
  return true;
}

void DiscardUntilQuiet(SerialLine& line, uint32_t max_ms) {
  const uint64_t start = line.NowMs();
  const uint32_t quiet = ReplyWaitMs(line, 2, kQuietMs);
  uint8_t sink[256];
  // Drains in 256-byte reads while data is there. When none is, it waits up to `quiet` for one
  // more byte, stops at the first silence or once max_ms has passed, and then purges what remains.
  while (line.NowMs() - start < max_ms) {
    if (line.Read(sink, sizeof sink) > 0) continue;
    if (!line.ReadExact(sink, 1, quiet)) break;
  }
  line.PurgeInput();
}

bool AwaitBytes(SerialLine& line, uint32_t timeout_ms, const LinkPoll& poll) {
  const uint64_t start = line.NowMs();
  for (;;) {
    // poll runs on every round before the deadline check, so it runs at least once even with a
    // zero timeout. Each sleep is at most kBurnPollMs and never reaches past the deadline.
    if (line.Available() > 0) return true;
    if (poll) poll();
    const uint64_t spent = line.NowMs() - start;
    if (spent >= timeout_ms) return false;
    line.SleepMs(static_cast<uint32_t>(std::min<uint64_t>(kBurnPollMs, timeout_ms - spent)));
  }
}

int ReceivePolled(SerialLine& line, AppContext& ctx, Packet& packet, uint32_t timeout_ms,
                  const LinkPoll& poll) {
  if (!poll) return ReceivePacket(line, ctx, packet, timeout_ms);
  const uint64_t start = line.NowMs();
  // With a poll, it waits for the first byte while polling, then gives the packet read what is
  // left of the timeout, at least 1 ms. For example, a 500 ms timeout with 480 ms spent leaves 20
  // ms.
  if (!AwaitBytes(line, timeout_ms, poll)) return kLinkNoPacket;
  const uint64_t spent = line.NowMs() - start;
  return ReceivePacket(line, ctx, packet,
                       spent < timeout_ms ? static_cast<uint32_t>(timeout_ms - spent) : 1);
}

int AwaitCommandStatus(SerialLine& line, AppContext& ctx, std::string_view text,
                       uint32_t timeout_ms, bool first_is_new, uint8_t& status,
                       const LinkPoll& poll) {
  line.PurgeInput();
  // One wait, sized for the command packet plus a status packet on the wire, is reused by every
  // attempt.
  const uint32_t wait = ReplyWaitMs(
      line, PacketWireSize(text.size()) + PacketWireSize(kStatusPacketLength), timeout_ms);
  int last = kLinkPacketNotRecognised;
  for (int attempt = 0; attempt < kCommandAttempts; ++attempt) {
    // The last argument is false only on the first attempt, and only when first_is_new is set;
    // every retry passes true. ExecuteCommand sets first_is_new and ResendCommand does not.
    int rc = SendCommandPacket(line, ctx, text, !(attempt == 0 && first_is_new));
    if (rc != kLinkOk) {
      last = rc;
      continue;
    }
    Packet reply;
    rc = ReceivePolled(line, ctx, reply, wait, poll);
    if (rc != kLinkOk) {
      last = rc;
      continue;
    }
    // A reply of another type, another sequence or another length is rejected, and the command
    // goes again.
    if (reply.type != kPacketStatus || reply.sequence != ctx.link.sequence ||
        reply.data.size() != kStatusPacketLength) {
      last = kLinkPacketNotRecognised;
      continue;
    }
    uint8_t s = reply.status();
    if (s == kStatusAccepted || s == kStatusWorking || s == kStatusFinished) {
      status = s;
      return kLinkOk;
    }
    uint32_t code = reply.status_code();
    // A code at or above kReceiverCodeBase ends the attempts at once and becomes the result.
    // Smaller refusals are retried, and after the last attempt the last error is returned.
    if (code >= kReceiverCodeBase) return static_cast<int>(code);
    // A refusal without a code must not read as success.
    last = code != 0 ? static_cast<int>(code) : kLinkTargetError;
  }
  return last;
}

int Percent(uint64_t done, uint64_t total) {
  if (total == 0) return 100;
  // A total of 0 reads as finished; 50 of 200 gives 25.
  return static_cast<int>(done * 100 / total);
}

void Report(const LinkProgress& progress, int percent) {
  if (progress) progress(percent);
}

bool Cancelled(const LinkCancel& cancel) {
  return cancel && cancel();
}

int BeginPacketPass(SerialLine& line, AppContext& ctx, const LinkCancel& cancel,
                    const LinkLimits& limits, uint64_t last_confirmed, int errors,
                    bool& purge_input) {
  if (Cancelled(cancel)) {
    (void)SendStatusPacket(line, ctx, kStatusAbort, 0);
    return kLinkUserCanceled;
  }
  // Fails once nothing has been confirmed for stall_limit_ms. Output is purged after any error,
  // while input is purged only once per request because purge_input is reset below.
  if (line.NowMs() - last_confirmed >= limits.stall_limit_ms) return kLinkReadTimeout;
  if (errors > 0) line.PurgeOutput();
  if (purge_input) line.PurgeInput();
  purge_input = false;
  return kLinkOk;
}

}  // namespace detail

using detail::ReadBe32;
using detail::ReadByte;
using detail::SendRawCommand;

namespace {

constexpr uint8_t kReplyOk = 'O';
constexpr uint16_t kVersionedLengthBase = 0xB700;
constexpr uint16_t kVersionedLengthMin = 0xB721;
constexpr uint32_t kVersionLengthWaitMs = 1000;
constexpr uint32_t kSecondLengthWaitMs = 100;
constexpr uint32_t kChunkBytesWaitMs = 5000;
constexpr uint32_t kChunkCrcWaitMs = 100;
constexpr uint32_t kRawReplyWaitMs = 1000;
constexpr uint32_t kHandshakePauseMs = 100;
constexpr uint32_t kHandshakeReplyMs = 200;
constexpr uint8_t kCarriageReturn = 0x0D;

// One reply byte of an old-generation command: 'O' → 0, another byte → 10,
// nothing in time → 8.
int AwaitRawOk(SerialLine& line, uint32_t timeout_ms) {
  uint8_t b = 0;
  if (!ReadByte(line, b, timeout_ms)) return kLinkReadTimeout;
  return b == kReplyOk ? kLinkOk : kLinkTargetError;
}

int QueryVersionRaw(SerialLine& line, AppContext& ctx, uint32_t& version, ChunkList& chunks) {
  if (SendRawCommand(line, "version -r\r") != kLinkOk) return kLinkSendCommandError;
  uint8_t b[2];
  // The first two bytes are a big-endian length. A value at or above kVersionedLengthMin carries
  // the version instead, as its distance from kVersionedLengthBase (0xB721 gives 0x21), and the
  // real length follows in two more bytes.
  if (!line.ReadExact(b, 2, ReplyWaitMs(line, 2, kVersionLengthWaitMs))) return kLinkReadTimeout;
  uint32_t length = LoadBe16(b);
  uint32_t reported = 0;
  if (length >= kVersionedLengthMin) {
    reported = length - kVersionedLengthBase;
    if (!line.ReadExact(b, 2, ReplyWaitMs(line, 2, kSecondLengthWaitMs))) return kLinkReadTimeout;
    length = LoadBe16(b);
  }
  // The reply must fit the chunk-list buffer and hold at least its two bytes.
  if (length < kChunkListPrefix || length > kChunkListBufferSize) return kLinkTargetNotRecognised;
  std::vector<uint8_t> bytes(length);
  if (!line.ReadExact(bytes.data(), length, ReplyWaitMs(line, length, kChunkBytesWaitMs))) {
    return kLinkReadTimeout;
  }
  uint32_t crc = 0;
  if (!ReadBe32(line, crc, kChunkCrcWaitMs)) return kLinkReadTimeout;
  // The crc covers only the list bytes, starting from kCrcStart. version and chunks are written
  // only after the list has parsed, and a reply without the versioned length gives version 0.
  if (Crc32(ctx.crc, kCrcStart, bytes.data(), length) != crc) return kLinkReadDataError;
  ChunkList list;
  int rc = ParseChunkList(bytes, list);
  if (rc != kLinkOk) return rc;
  version = reported;
  chunks = std::move(list);
  return kLinkOk;
}

int QueryVersionPackets(SerialLine& line, AppContext& ctx, uint32_t& version, ChunkList& chunks) {
  std::vector<uint8_t> data;
  int rc = ExecuteForData(line, ctx, "version\r", kCommandWaitMs, data);
  if (rc != kLinkOk) return rc;
  // The version is the second big-endian word of a reply of at least eight bytes. The chunk
  // reply's first four bytes are skipped before its list is parsed.
  if (data.size() < 8) return kLinkTargetNotRecognised;
  uint32_t reported = LoadBe32(data.data() + 4);
  rc = ExecuteForData(line, ctx, "chunk\r", kChunkWaitMs, data);
  if (rc != kLinkOk) return rc;
  if (data.size() < 4) return kLinkTargetNotRecognised;
  ChunkList list;
  rc = ParseChunkList(std::span<const uint8_t>(data).subspan(4), list);
  if (rc != kLinkOk) return rc;
  version = reported;
  chunks = std::move(list);
  return kLinkOk;
}

}  // namespace

int LinkOpen(SerialLine& line, const LineSettings& settings) {
  return OpenLine(line, settings) ? kLinkOk : kLinkCannotConnect;
}

int LinkClose(SerialLine& line) {
  line.Close();
  return kLinkOk;
}

void LinkSetGeneration(AppContext& ctx, uint32_t generation) {
  ctx.link.generation = generation;
}

int SendEchoed(SerialLine& line, std::string_view text, uint32_t per_char_ms) {
  const uint32_t wait = ReplyWaitMs(line, 2, per_char_ms);
  for (char c : text) {
    uint8_t sent = static_cast<uint8_t>(c);
    // Each character waits for its own echo before the next is written; the first short write,
    // missing echo or wrong echo ends the command.
    if (line.Write(&sent, 1) != 1) return kLinkSendDataError;
    uint8_t echo = 0;
    if (!line.ReadExact(&echo, 1, wait)) return kLinkReadDataError;
    if (echo != sent) return kLinkEchoMismatch;
  }
  return kLinkOk;
}

int LinkHandshake(SerialLine& line, AppContext& /*ctx*/, uint32_t& generation,
                  const LinkProgress& hook, const LinkCancel& cancel) {
  const std::string_view banner = kHandshakeBanner;
  // The command announces the banner's byte count, which the receiver's reply must match in
  // length.
  const std::string command = "comtest " + std::to_string(banner.size()) + "\r";
  line.PurgeInput();
  for (int pass = 0; pass < kHandshakePasses; ++pass) {
    if (cancel && cancel()) return kLinkUserCanceled;
    // The hook gets the pass number on passes 0, 5, 10 and so on.
    if (hook && pass % 5 == 0) hook(pass);
    line.SleepMs(kHandshakePauseMs);
    line.PurgeInput();
    if (SendEchoed(line, command, kEchoHandshakeMs) != kLinkOk) {
      // After a failed command a lone carriage return is written and the pass ends; the next pass
      // pauses and purges before trying again.
      uint8_t cr = kCarriageReturn;
      line.Write(&cr, 1);
      continue;
    }
    if (line.Write(banner.data(), banner.size()) != banner.size()) continue;
    std::array<uint8_t, sizeof kHandshakeBanner - 1> reply{};
    if (!line.ReadExact(reply.data(), reply.size(),
                        ReplyWaitMs(line, 2 * reply.size(), kHandshakeReplyMs))) {
      continue;
    }
    // An exact echo of the banner means kGenerationBlockDump, and a reply of each byte as 0xFF
    // minus the sent byte means kGenerationPackets. Any other reply moves on to the next pass, up
    // to kHandshakePasses.
    if (std::memcmp(reply.data(), banner.data(), banner.size()) == 0) {
      generation = kGenerationBlockDump;
      return kLinkOk;
    }
    bool complement = true;
    for (std::size_t i = 0; i < banner.size(); ++i) {
      if (reply[i] != static_cast<uint8_t>(0xFF - static_cast<uint8_t>(banner[i]))) {
        complement = false;
      }
    }
    if (complement) {
      generation = kGenerationPackets;
      return kLinkOk;
    }
  }
  return kLinkTargetNotConnected;
}

int ExecuteCommand(SerialLine& line, AppContext& ctx, std::string_view text, uint32_t timeout_ms) {
  uint8_t status = 0;
  return detail::AwaitCommandStatus(line, ctx, text, timeout_ms, true, status);
}

int ResendCommand(SerialLine& line, AppContext& ctx, std::string_view text, uint32_t timeout_ms) {
  uint8_t status = 0;
  return detail::AwaitCommandStatus(line, ctx, text, timeout_ms, false, status);
}

int ExecuteForData(SerialLine& line, AppContext& ctx, std::string_view text, uint32_t timeout_ms,
                   std::vector<uint8_t>& data) {
  line.PurgeInput();
  const uint32_t wait = ReplyWaitMs(
      line, detail::PacketWireSize(text.size()) + detail::PacketWireSize(kMaxReceivedLength),
      timeout_ms);
  int last = kLinkPacketNotRecognised;
  // After a kStatusFinished reply the next attempt sends the command as new; otherwise retries
  // resend it.
  bool send_new = true;
  for (int attempt = 0; attempt < kCommandAttempts; ++attempt) {
    int rc = SendCommandPacket(line, ctx, text, !send_new);
    send_new = false;
    if (rc != kLinkOk) {
      last = rc;
      continue;
    }
    Packet reply;
    rc = ReceivePacket(line, ctx, reply, wait);
    if (rc != kLinkOk) {
      last = rc;
      continue;
    }
    if (reply.sequence != ctx.link.sequence) {
      last = kLinkPacketNotRecognised;
      continue;
    }
    // Any data packet with the right sequence is the answer, whatever its length; a status reply
    // counts only at kStatusPacketLength.
    if (reply.type == kPacketData) {
      data = std::move(reply.data);
      return kLinkOk;
    }
    if (reply.type == kPacketStatus && reply.data.size() == kStatusPacketLength) {
      uint32_t code = reply.status_code();
      if (reply.status() == kStatusRefused && code >= kReceiverCodeBase) {
        return static_cast<int>(code);
      }
      if (reply.status() == kStatusFinished) {
        // The receiver had finished this command already: ask anew.
        last = kLinkCommandExecuted;
        send_new = true;
        continue;
      }
    }
    last = kLinkPacketNotRecognised;
  }
  return last;
}

int LinkQueryVersion(SerialLine& line, AppContext& ctx, uint32_t& version, ChunkList& chunks) {
  if (ctx.link.generation >= kGenerationPackets) {
    return QueryVersionPackets(line, ctx, version, chunks);
  }
  return QueryVersionRaw(line, ctx, version, chunks);
}

int LinkSetAddress(SerialLine& line, AppContext& ctx, uint32_t address) {
  const std::string text = "address " + std::to_string(address) + "\r";
  if (ctx.link.generation >= kGenerationPackets) {
    return ExecuteCommand(line, ctx, text, kCommandWaitMs);
  }
  // In the raw form the command is echoed and then one reply byte decides the result, with 'O'
  // meaning success.
  if (SendRawCommand(line, text) != kLinkOk) return kLinkSendCommandError;
  return AwaitRawOk(line, kRawReplyWaitMs);
}

int LinkMove(SerialLine& line, AppContext& ctx, uint32_t chunk_id, uint32_t length) {
  const std::string text = "move " + std::to_string(chunk_id) + " " + std::to_string(length) + "\r";
  if (ctx.link.generation >= kGenerationPackets) {
    return ExecuteCommand(line, ctx, text, kMoveWaitMs);
  }
  if (SendRawCommand(line, text) != kLinkOk) return kLinkSendCommandError;
  return AwaitRawOk(line, kMoveWaitMs);
}

int LinkReboot(SerialLine& line, AppContext& ctx) {
  if (ctx.link.generation >= kGenerationPackets) {
    return ExecuteCommand(line, ctx, "reboot\r", kCommandWaitMs);
  }
  line.PurgeInput();
  // In the raw form reboot waits only for the echo of each character, with no reply byte after it.
  return SendEchoed(line, "reboot\r", kEchoCommandMs) == kLinkOk ? kLinkOk : kLinkSendCommandError;
}

}  // namespace velmora
