// Transfer into the receiver's memory and burn, in every generation.

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <optional>

#include "common/byte_order.h"
#include "link/command_support.h"
#include "link/link_commands.h"
#include "link/lzma_pack.h"
#include "link/packet.h"

namespace velmora {

using detail::BeginPacketPass;
using detail::Cancelled;
using detail::PacketWireSize;
using detail::Percent;
using detail::ReadByte;
using detail::Report;
using detail::SendRawCommand;

namespace {

constexpr uint8_t kReplyOk = 'O';
constexpr uint8_t kReplyError = 'E';
// Raw burn bytes: 'B' opens a progress report, 'F' ends the burn well and 'E' ends it with 13.
// kBurnFailed has the same byte as kReplyError, but the two are read in different steps.
constexpr uint8_t kBurnReport = 'B';
constexpr uint8_t kBurnFinished = 'F';
constexpr uint8_t kBurnFailed = 'E';
// Counts 'E' answers with no 'O' between them: the fifth refused block in a row ends the raw
// transfer with 12.
constexpr int kRawTransferMaxErrors = 5;
constexpr uint32_t kRawReplyWaitMs = 1000;
constexpr uint32_t kRawBlockReplyWaitMs = 10000;
constexpr uint32_t kRawBurnByteWaitMs = 30000;
// Bytes that follow 'B' and 'E' in a raw burn. BurnReportPercent reads only the first four of the
// six after 'B'. The eight after 'E' are read only so the line is drained, then dropped.
constexpr std::size_t kRawBurnReportRest = 6;
constexpr std::size_t kRawBurnErrorRest = 8;
constexpr uint32_t kTransferReplyWaitMs = 1500;
constexpr uint32_t kBurnPacketWaitMs = 10000;
constexpr int kBurnMisses = 5;
constexpr int kErrorResetThreshold = 3;
constexpr std::size_t kReportDigits = 4;
// Report N stands for N × 1024 bytes burnt: percent = N × 102400 / flash size.
constexpr uint64_t kReportScale = 102400;
// The burn's overall limit: a base plus a time per KiB burnt.
constexpr uint64_t kBurnLimitBaseMs = 60000;
constexpr uint64_t kBurnLimitMsPerKib = 200;

// Percent of a burn progress report: the four decimal digits at `digits`.
std::optional<int> BurnReportPercent(const uint8_t* digits, uint32_t flash_size) {
  // Example: digits "0512" with a flash size of 0x200000 give 512 × 102400 / 2097152 = 25 percent.
  // Any non-digit gives no value, and the caller then skips that report.
  uint64_t n = 0;
  for (std::size_t i = 0; i < kReportDigits; ++i) {
    if (!std::isdigit(digits[i])) return std::nullopt;
    n = n * 10 + (digits[i] - '0');
  }
  // A flash size of 0 reports 0 percent here, while BurnLimitMs counts 0 as 2 MiB.
  if (flash_size == 0) return 0;
  return static_cast<int>(std::min<uint64_t>(n * kReportScale / flash_size, 100));
}

// Raw transfer: the receiver answers the command with 'O', then each block of up to 1024 bytes
// with its big-endian CRC. For example, 2500 bytes go as 1024, 1024 and 452. Empty data ends right
// after the first 'O'.
int TransferRaw(SerialLine& line, AppContext& ctx, std::span<const uint8_t> data,
                const LinkProgress& progress, const LinkCancel& cancel) {
  const std::string text = "transferraw " + std::to_string(data.size()) + "\r";
  if (SendRawCommand(line, text) != kLinkOk) return kLinkSendCommandError;
  uint8_t b = 0;
  if (!ReadByte(line, b, kRawReplyWaitMs)) return kLinkReadTimeout;
  if (b != kReplyOk) return kLinkTargetError;
  std::size_t sent = 0;
  int errors = 0;
  while (sent < data.size()) {
    if (errors >= kRawTransferMaxErrors) return kLinkOverrunRetries;
    if (Cancelled(cancel)) return kLinkUserCanceled;
    std::size_t n = std::min(kLinkBlockSize, data.size() - sent);
    uint8_t crc[4];
    StoreBe32(crc, Crc32(ctx.crc, kCrcStart, data.data() + sent, static_cast<std::ptrdiff_t>(n)));
    if (line.Write(data.data() + sent, n) != n || line.Write(crc, 4) != 4) {
      return kLinkSendDataError;
    }
    // The wait grows by the time the block and its CRC need on the line.
    if (!ReadByte(line, b, ReplyWaitMs(line, n + 4, kRawBlockReplyWaitMs))) {
      return kLinkReadTimeout;
    }
    if (b == kReplyOk) {
      // An 'O' clears the count, so only failures in a row end the transfer. An 'E' sends the same
      // block again.
      errors = 0;
      sent += n;
      Report(progress, Percent(sent, data.size()));
    } else if (b == kReplyError) {
      ++errors;
    } else {
      return kLinkTargetNotRecognised;
    }
  }
  return kLinkOk;
}

int TransferPackets(SerialLine& line, AppContext& ctx, std::span<const uint8_t> data,
                    const LinkProgress& progress, const LinkCancel& cancel,
                    const LinkLimits& limits) {
  // Packed when that makes the data smaller; otherwise sent as it is.
  std::optional<std::vector<uint8_t>> packed;
  // Packing is tried only on non-empty data, and is used only when strictly smaller. Example: 4096
  // bytes that pack to 900 go as "transfer -z 4096 900\r", and 900 bytes are sent.
  if (!data.empty()) packed = PackLzmaAlone(data);
  std::string text;
  std::span<const uint8_t> payload = data;
  if (packed && packed->size() < data.size()) {
    text =
        "transfer -z " + std::to_string(data.size()) + " " + std::to_string(packed->size()) + "\r";
    payload = *packed;
  } else {
    text = "transfer " + std::to_string(data.size()) + "\r";
  }
  int rc = ExecuteCommand(line, ctx, text, kCommandWaitMs);
  if (rc != kLinkOk) return rc;

  const std::size_t total = payload.size();
  std::size_t sent = 0;
  // Transfer blocks are numbered from 1, and a status accepts a block by carrying its number as
  // the code.
  uint32_t block = 1;
  int errors = 0;
  bool resend = false;
  bool purge_input = false;
  uint64_t last_confirmed = line.NowMs();
  while (sent < total) {
    rc = BeginPacketPass(line, ctx, cancel, limits, last_confirmed, errors, purge_input);
    if (rc != kLinkOk) return rc;

    const std::size_t n = std::min(kLinkBlockSize, total - sent);
    // After a failed pass, the next pass sends a request for the block instead of its data, to
    // learn whether the receiver already has it.
    const bool asked = resend;
    rc = asked ? SendRequestPacket(line, ctx, block)
               : SendDataPacket(line, ctx, block, payload.data() + sent, n);
    if (rc != kLinkOk) return kLinkSendPacketError;

    // The wait covers both the outgoing packet and the status packet coming back.
    const std::size_t wire =
        PacketWireSize(asked ? 4 : n + 4) + PacketWireSize(kStatusPacketLength);
    const uint32_t wait = ReplyWaitMs(line, wire, kTransferReplyWaitMs);
    const uint64_t pass_start = line.NowMs();
    bool confirmed = false;
    bool other_block = false;
    bool failed = false;
    while (!confirmed && !failed) {
      uint64_t spent = line.NowMs() - pass_start;
      if (spent >= wait) break;
      Packet reply;
      if (ReceivePacket(line, ctx, reply, static_cast<uint32_t>(wait - spent)) != kLinkOk) {
        // No further packet after an accept for another block is not a failure. The block then
        // goes again as data, and no error is counted.
        failed = !other_block;
        break;
      }
      // Anything but a full-length status packet of the current sequence fails the pass.
      if (reply.type != kPacketStatus || reply.sequence != ctx.link.sequence ||
          reply.data.size() != kStatusPacketLength) {
        failed = true;
        break;
      }
      const uint8_t status = reply.status();
      const uint32_t code = reply.status_code();
      if (status == kStatusAccepted) {
        resend = false;
        if (code == block) {
          confirmed = true;
        } else if (asked) {
          // The answer to our question: the receiver lacks this block.
          other_block = true;
          break;
        } else {
          // Most likely a late duplicate of an earlier answer: the answer to
          // this block may still follow.
          other_block = true;
        }
      } else if (status == kStatusFinished) {
        // The receiver says it has everything, so the transfer ends well even if `sent` is still
        // below `total`.
        Report(progress, 100);
        return kLinkOk;
      } else if (status == kStatusRefused && code >= kReceiverCodeBase) {
        // A refusal below the receiver code base falls through to the failure below, like any
        // other status.
        return static_cast<int>(code);
      } else {
        failed = true;
      }
    }
    if (confirmed) {
      sent += n;
      Report(progress, Percent(sent, total));
      ++block;
      // The count is cleared only once it has reached 3. Example: at 2 a confirmed block leaves it
      // at 2, and the next failure makes 3.
      if (errors >= kErrorResetThreshold) errors = 0;
      last_confirmed = line.NowMs();
    } else if (other_block) {
      // Send the same block again, as data.
      purge_input = true;
    } else {
      // A counted error, and the next pass asks with a request packet.
      ++errors;
      resend = true;
      purge_input = true;
    }
  }
  return kLinkOk;
}

// Reads one byte within `timeout_ms` (plus its line time), polling meanwhile.
bool ReadBytePolled(SerialLine& line, uint8_t& byte, uint32_t timeout_ms, const LinkPoll& poll) {
  return detail::AwaitBytes(line, ReplyWaitMs(line, 1, timeout_ms), poll) &&
         line.Read(&byte, 1) == 1;
}

// What is left of the burn's overall limit at `now`; 0 once it has passed.
uint32_t LeftOfLimit(uint64_t started, uint64_t now, uint32_t limit) {
  const uint64_t spent = now - started;
  // Example: started at 1000 with a limit of 60000, the value at 61000 is 0.
  return spent >= limit ? 0 : static_cast<uint32_t>(limit - spent);
}

int BurnRaw(SerialLine& line, uint32_t flash_size, const LinkProgress& progress,
            const LinkLimits& limits, const LinkPoll& poll) {
  // The poll runs once before the command, so the caller gets a turn even if the send blocks.
  if (poll) poll();
  const uint64_t started = line.NowMs();
  const uint32_t limit = BurnLimitMs(flash_size, limits);
  if (SendRawCommand(line, "burn\r") != kLinkOk) return kLinkSendCommandError;
  uint8_t b = 0;
  if (!ReadBytePolled(line, b, kRawReplyWaitMs, poll)) return kLinkReadTimeout;
  if (b != kReplyOk) return kLinkTargetError;
  for (;;) {
    // Every byte within its wait, and the whole burn within its limit: a
    // receiver that keeps talking without finishing is not waited for
    // without end.
    const uint32_t left = LeftOfLimit(started, line.NowMs(), limit);
    if (left == 0) return kLinkReadTimeout;
    // Each byte waits at most 30 s, and never past what is left of the overall limit.
    if (!ReadBytePolled(line, b, std::min(kRawBurnByteWaitMs, left), poll)) {
      return kLinkReadTimeout;
    }
    if (b == kBurnReport) {
      uint8_t rest[kRawBurnReportRest];
      if (!line.ReadExact(rest, sizeof rest, ReplyWaitMs(line, sizeof rest, kRawReplyWaitMs))) {
        return kLinkReadTimeout;
      }
      if (auto percent = BurnReportPercent(rest, flash_size)) Report(progress, *percent);
    } else if (b == kBurnFinished) {
      Report(progress, 100);
      return kLinkOk;
    } else if (b == kBurnFailed) {
      uint8_t rest[kRawBurnErrorRest];
      if (!line.ReadExact(rest, sizeof rest, ReplyWaitMs(line, sizeof rest, kRawReplyWaitMs))) {
        return kLinkReadTimeout;
      }
      return kLinkBurnError;
    }
  }
}

int BurnPackets(SerialLine& line, AppContext& ctx, uint32_t flash_size,
                const LinkProgress& progress, const LinkLimits& limits, const LinkPoll& poll) {
  const uint64_t started = line.NowMs();
  const uint32_t limit = BurnLimitMs(flash_size, limits);
  uint8_t accepted = 0;
  int rc = detail::AwaitCommandStatus(line, ctx, "burn\r", kBurnWaitMs, true, accepted, poll);
  if (rc != kLinkOk) return rc;
  // One wait is long enough for the largest packet the receiver can send, so a full report is not
  // cut off on a slow line.
  const uint32_t wait = ReplyWaitMs(line, PacketWireSize(kMaxReceivedLength), kBurnPacketWaitMs);
  uint32_t silent_rounds = 0;
  // The digits of the last progress report; a report that repeats them is no
  // news of progress.
  std::optional<std::array<uint8_t, kReportDigits>> last_report;
  for (;;) {
    // Misses count again from zero in each round. Five in a row end the round with a new "burn"
    // query.
    int misses = 0;
    while (misses < kBurnMisses) {
      const uint32_t left = LeftOfLimit(started, line.NowMs(), limit);
      if (left == 0) return kLinkReadTimeout;
      Packet p;
      // A failed receive and a packet of another sequence both count as a miss.
      if (detail::ReceivePolled(line, ctx, p, std::min(wait, left), poll) != kLinkOk ||
          p.sequence != ctx.link.sequence) {
        ++misses;
        continue;
      }
      if (p.type == kPacketStatus && p.data.size() == kStatusPacketLength) {
        if (p.status() == kStatusFinished) {
          Report(progress, 100);
          return kLinkOk;
        }
        if (p.status() == kStatusRefused) {
          // A refusal never reads as success, even without a code.
          return p.status_code() != 0 ? static_cast<int>(p.status_code()) : kLinkBurnError;
        }
        if (p.status() == kStatusWorking) {
          // Still working: the receiver is alive (the overall limit still
          // holds).
          misses = 0;
          continue;
        }
      } else if (p.type == kPacketData && p.data.size() > 4) {
        const uint8_t what = p.data[4];
        if (what == kBurnReport && p.data.size() >= 5 + kReportDigits) {
          if (auto percent = BurnReportPercent(p.data.data() + 5, flash_size)) {
            std::array<uint8_t, kReportDigits> digits{};
            std::copy_n(p.data.begin() + 5, kReportDigits, digits.begin());
            // The first report always differs, since `last_report` starts empty. A report equal to
            // the last one falls through and counts as a miss.
            if (digits != last_report) {
              last_report = digits;
              Report(progress, *percent);
              misses = 0;
              silent_rounds = 0;
              continue;
            }
          }
        } else if (what == kBurnFinished) {
          Report(progress, 100);
          return kLinkOk;
        } else if (what == kBurnFailed) {
          return kLinkBurnError;
        }
      }
      ++misses;
    }
    // Five waits without news: ask again whether the burn runs. A receiver
    // still burning answers "still working" (or accepts); only a finished
    // burn ends it, never the answer alone.
    if (LeftOfLimit(started, line.NowMs(), limit) == 0) return kLinkReadTimeout;
    uint8_t status = 0;
    // The query gives another status for the same burn. Only a finished status ends the burn here,
    // and every other status leads to a further round.
    rc = detail::AwaitCommandStatus(line, ctx, "burn\r", kBurnWaitMs, false, status, poll);
    if (rc != kLinkOk) return rc;
    if (status == kStatusFinished) {
      Report(progress, 100);
      return kLinkOk;
    }
    // `silent_rounds` counts rounds since the last report that moved on. With the default of 5,
    // the fifth such round ends the burn with 8.
    if (++silent_rounds >= limits.burn_silent_rounds) return kLinkReadTimeout;
  }
}

}  // namespace

int LinkTransfer(SerialLine& line, AppContext& ctx, std::span<const uint8_t> data,
                 const LinkProgress& progress, const LinkCancel& cancel, const LinkLimits& limits) {
  // Generations below 0x30, the block-dump ones included, transfer with the raw byte protocol.
  if (ctx.link.generation >= kGenerationPackets) {
    return TransferPackets(line, ctx, data, progress, cancel, limits);
  }
  return TransferRaw(line, ctx, data, progress, cancel);
}

uint32_t BurnLimitMs(uint32_t flash_size, const LinkLimits& limits) {
  // Example: 0x200000 bytes are 2048 KiB, giving 60000 + 2048 × 200 = 469600 ms. A single byte
  // rounds up to 1 KiB, giving 60200 ms.
  const uint64_t size = flash_size != 0 ? flash_size : kBurnProgressFlashSize;
  const uint64_t kib = (size + 1023) / 1024;
  const double ms =
      static_cast<double>(kBurnLimitBaseMs + kib * kBurnLimitMsPerKib) * limits.burn_limit_scale;
  // A scale of 0, a negative scale or a NaN result gives 1 ms. Results beyond the 32-bit range are
  // clamped to UINT32_MAX.
  if (!(ms >= 1.0)) return 1;
  if (ms >= static_cast<double>(UINT32_MAX)) return UINT32_MAX;
  return static_cast<uint32_t>(ms);
}

int LinkBurn(SerialLine& line, AppContext& ctx, uint32_t flash_size, const LinkProgress& progress,
             const LinkLimits& limits, const LinkPoll& poll) {
  // As with transfer, the generation alone picks the packet burn or the raw byte burn.
  if (ctx.link.generation >= kGenerationPackets) {
    return BurnPackets(line, ctx, flash_size, progress, limits, poll);
  }
  return BurnRaw(line, flash_size, progress, limits, poll);
}

}  // namespace velmora
