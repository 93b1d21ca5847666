#pragma once

#include <cstdint>
#include <optional>

namespace velmora {

// Line rates outside the standard termios table (the Win32 rates 14400 and
// 56000, say) through Linux's arbitrary-rate interface: termios2 with BOTHER,
// set and read with the TCSETS2 and TCGETS2 ioctls. This lives in its own file
// because <asm/termbits.h> and <termios.h> cannot share one translation unit.

// A rate the driver sets within this many per mille of the one asked for
// still runs the line: a UART's divisor rarely hits a rate exactly, and
// asynchronous lines tolerate a few percent.
inline constexpr uint32_t kRateTolerancePerMille = 30;

// Whether `actual` is close enough to `wanted` (see kRateTolerancePerMille).
bool RateWithinTolerance(uint32_t wanted, uint32_t actual);

// Sets `baud` as the input and output rate of the open terminal `fd`, keeping
// every other setting, and reads it back. True when the terminal now runs
// within tolerance of `baud`; false (errno set when a call failed) otherwise
// or where the platform has no such interface.
bool SetArbitraryRate(int fd, uint32_t baud);

// The output rate the terminal `fd` reports through TCGETS2, in bits per
// second; nothing when it cannot be read.
std::optional<uint32_t> ReadLineRate(int fd);

}  // namespace velmora
