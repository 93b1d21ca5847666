#pragma once

// Helpers shared by the command functions; not part of the link interface.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/app_context.h"
#include "link/link_commands.h"
#include "link/packet.h"
#include "link/serial_line.h"

namespace velmora::detail {

// Pause before each raw command, in milliseconds.
inline constexpr uint32_t kRawCommandPauseMs = 100;

// Raw command of the old generations: pause, discard the receive queue, send
// with a 200 ms echo per character. 0, or 5 when the echo failed.
int SendRawCommand(SerialLine& line, std::string_view text);

// Reads one byte within `timeout_ms` (plus its line time).
bool ReadByte(SerialLine& line, uint8_t& byte, uint32_t timeout_ms);
// Reads a big-endian u32 within `timeout_ms` (plus its line time).
bool ReadBe32(SerialLine& line, uint32_t& value, uint32_t timeout_ms);

// Reads whatever keeps arriving until the line has been quiet for a moment (or
// `max_ms` passed), then discards the receive queue: after a failed block, so
// that the rest of a broken reply cannot be taken for the next one.
void DiscardUntilQuiet(SerialLine& line, uint32_t max_ms);

// One packet command exchange with up to five attempts. The first attempt sends
// a new command when `first_is_new`, every other attempt a resend. On success
// `status` is the accepting status (0, 2 or 3). `poll`, when given, is called
// every kBurnPollMs while an answer is awaited.
int AwaitCommandStatus(SerialLine& line, AppContext& ctx, std::string_view text,
                       uint32_t timeout_ms, bool first_is_new, uint8_t& status,
                       const LinkPoll& poll = {});

// Waits up to `timeout_ms` until a byte is queued, calling `poll` (when given)
// every kBurnPollMs meanwhile. Consumes nothing; true when a byte is there.
bool AwaitBytes(SerialLine& line, uint32_t timeout_ms, const LinkPoll& poll);

// ReceivePacket that, with a `poll`, waits for the packet's first byte in
// AwaitBytes and then takes the packet within what is left of `timeout_ms`.
int ReceivePolled(SerialLine& line, AppContext& ctx, Packet& packet, uint32_t timeout_ms,
                  const LinkPoll& poll);

// Wire size of a packet carrying `length` data bytes.
inline std::size_t PacketWireSize(std::size_t length) {
  return kPacketHeadSize + length + kPacketCrcSize;
}

// Progress percent of `done` out of `total` (100 when total is 0).
int Percent(uint64_t done, uint64_t total);

void Report(const LinkProgress& progress, int percent);
bool Cancelled(const LinkCancel& cancel);

// The checks that open every pass of the packet transfer and dump loops. A
// cancel sends the abort status and gives 6; no block confirmed for the stall
// limit gives 8. After a failed pass the transmit queue is purged, and the
// receive queue too when `purge_input` is set (a late or broken reply may still
// be queued); `purge_input` is cleared. 0 to go on.
int BeginPacketPass(SerialLine& line, AppContext& ctx, const LinkCancel& cancel,
                    const LinkLimits& limits, uint64_t last_confirmed, int errors,
                    bool& purge_input);

}  // namespace velmora::detail
