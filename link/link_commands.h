#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/app_context.h"
#include "link/chunk_list.h"
#include "link/line_settings.h"
#include "link/link_errors.h"
#include "link/serial_line.h"

namespace velmora {

// The receiver's command shell, one function per command. Every function runs
// one command from start to end on a line that is already open and returns 0
// or a result code (link_errors.h); none throws, none prints. The protocol
// generation and the packet counters are taken from and kept in `ctx.link`.
//
// Generations: below 0x20 raw text commands with character echo and a byte
// stream dump; 0x20..0x2F raw commands and a block dump fetched with 'H' (from
// 0x21 with CRC-checked block heads); 0x30 and up command packets.
//
// All time-outs below are in milliseconds and are the minimum: every wait is
// lengthened by the time its bytes need on the line at the line's baud
// (11 bits a byte), so that slow rates never time out on bytes still in flight.

// Percent done, 0..100; called on the calling thread.
using LinkProgress = std::function<void(int percent)>;
// True when the user asked to stop.
using LinkCancel = std::function<bool()>;
// Called now and then while a command that cannot be stopped waits (the burn),
// so that the caller can react to its own events on the calling thread.
using LinkPoll = std::function<void()>;

// Bounds the client keeps where the receiver does not answer.
struct LinkLimits {
  // Transfer and dump loops retry failed blocks; when no block has been
  // confirmed for this long the step ends with 8 ("Time out when read data!").
  uint32_t stall_limit_ms = 30000;
  // A packet burn asks "burn" again after five waits without news; when that
  // many such rounds pass without a progress report that moves on, the burn
  // ends with 8.
  uint32_t burn_silent_rounds = 5;
  // Scales the overall limit of a burn (BurnLimitMs); tests shorten it.
  double burn_limit_scale = 1.0;
};

// How long a burn of `flash_size` bytes may run in all before it ends with 8
// ("Time out when read data!"), however busy the receiver says it is: one
// minute plus 200 ms per KiB, several times what the slowest flash needs to
// erase and program that much (about 50 ms per KiB). A size of 0 counts as
// 2 MiB. In milliseconds, scaled by `limits.burn_limit_scale`.
uint32_t BurnLimitMs(uint32_t flash_size, const LinkLimits& limits);

// How often a burn calls its poll while it waits, in milliseconds at most.
inline constexpr uint32_t kBurnPollMs = 20;

inline constexpr uint32_t kGenerationPackets = 0x30;
inline constexpr uint32_t kGenerationBlockDump = 0x20;
inline constexpr uint32_t kGenerationCheckedBlockHead = 0x21;

inline constexpr char kHandshakeBanner[] = "@QEL PROTOCOL 3.0+";
inline constexpr int kHandshakePasses = 200;

// Blocks of transfers and dumps.
inline constexpr std::size_t kLinkBlockSize = 1024;
// The flash size the transfer sessions pass for the burn progress scale.
inline constexpr uint32_t kBurnProgressFlashSize = 0x200000;
inline constexpr uint32_t kDefaultDumpSize = 0x200000;

// Per-character echo time-outs.
inline constexpr uint32_t kEchoCommandMs = 200;
inline constexpr uint32_t kEchoHandshakeMs = 50;

// Packet command time-outs.
inline constexpr uint32_t kCommandWaitMs = 1000;  // address, dump, transfer, reboot, version
inline constexpr uint32_t kMoveWaitMs = 10000;
inline constexpr uint32_t kBurnWaitMs = 2000;
inline constexpr uint32_t kChunkWaitMs = 5000;
inline constexpr int kCommandAttempts = 5;

// Opens the line with the settings: 0, or 2 ("Can not connect serial port!").
[[nodiscard]] int LinkOpen(SerialLine& line, const LineSettings& settings);
// Closes the line; always 0.
int LinkClose(SerialLine& line);

void LinkSetGeneration(AppContext& ctx, uint32_t generation);

// Sends `text` one character at a time and checks each echoed byte within
// `per_char_ms`: 0, 3 (byte not written), 23 (no echo), 4 (wrong echo).
[[nodiscard]] int SendEchoed(SerialLine& line, std::string_view text, uint32_t per_char_ms);

// "comtest 18\r" and the banner, up to 200 passes. On success `generation` is
// 0x20 (banner echoed unchanged) or 0x30 (its bitwise complement); the caller
// sets it. 0, 6 (cancelled) or 7 (no receiver). `hook`, when given, gets the
// pass number on every fifth pass.
[[nodiscard]] int LinkHandshake(SerialLine& line, AppContext& ctx, uint32_t& generation,
                                const LinkProgress& hook, const LinkCancel& cancel);

// Packet commands (0x30 and up). Each starts by discarding the receive queue
// and makes at most five attempts.
//
// ExecuteCommand: success on a status packet of status 0, 2 or 3; a refusal
// with a receiver code (0x10000 and up) ends at once with that code.
[[nodiscard]] int ExecuteCommand(SerialLine& line, AppContext& ctx, std::string_view text,
                                 uint32_t timeout_ms);
// ExecuteForData: success only with a data packet of the current sequence in
// hand; `data` then holds its whole data part (block number first). Otherwise
// the last failure code, never 0.
[[nodiscard]] int ExecuteForData(SerialLine& line, AppContext& ctx, std::string_view text,
                                 uint32_t timeout_ms, std::vector<uint8_t>& data);
// ResendCommand: resends the current command (same sequence number) and awaits
// a status as ExecuteCommand does.
[[nodiscard]] int ResendCommand(SerialLine& line, AppContext& ctx, std::string_view text,
                                uint32_t timeout_ms);

// Version and chunk list. `version` is 0 when an old receiver does not report
// one; the caller then sets the generation to the version, or to its fallback.
[[nodiscard]] int LinkQueryVersion(SerialLine& line, AppContext& ctx, uint32_t& version,
                                   ChunkList& chunks);

[[nodiscard]] int LinkSetAddress(SerialLine& line, AppContext& ctx, uint32_t address);
[[nodiscard]] int LinkMove(SerialLine& line, AppContext& ctx, uint32_t chunk_id, uint32_t length);

// Sends `data` into the receiver's memory at its current address. From 0x30
// on the data is packed (lzma_pack.h) and sent with "transfer -z" when that
// makes it smaller, else as it is with "transfer".
[[nodiscard]] int LinkTransfer(SerialLine& line, AppContext& ctx, std::span<const uint8_t> data,
                               const LinkProgress& progress, const LinkCancel& cancel,
                               const LinkLimits& limits = {});

// Burns what the receiver has assembled. `flash_size` scales its progress
// reports (0x200000 from the transfer sessions) and sets the burn's overall
// limit (BurnLimitMs). A packet burn counts a progress report that repeats the
// last one as a wait without news. A burn is never stopped half-way (the
// receiver would be left without its databases): there is no cancel, but
// `poll` is called at least every kBurnPollMs while the burn waits.
[[nodiscard]] int LinkBurn(SerialLine& line, AppContext& ctx, uint32_t flash_size,
                           const LinkProgress& progress, const LinkLimits& limits = {},
                           const LinkPoll& poll = {});

// Reads `length` bytes of flash from `start` (0: to the end) into `buffer`.
// `size` is the number of bytes delivered; a receiver that announces more than
// `buffer` holds gets 14 ("Error dump len") before a byte is stored.
[[nodiscard]] int LinkDump(SerialLine& line, AppContext& ctx, std::span<uint8_t> buffer,
                           uint32_t& size, const LinkProgress& progress, const LinkCancel& cancel,
                           uint32_t start, uint32_t length, const LinkLimits& limits = {});

[[nodiscard]] int LinkReboot(SerialLine& line, AppContext& ctx);

}  // namespace velmora
