#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

namespace velmora {

// Bits one byte takes on an asynchronous line: start, eight data bits, parity,
// stop. Used to size every wait so that it is never shorter than the bytes'
// own time on the wire at slow rates.
inline constexpr uint32_t kLineBitsPerByte = 11;

// Milliseconds `bytes` take on a line running at `baud` (rounded up); 0 when
// the rate is unknown (0), as for an unpaced in-memory line.
inline uint32_t LineTimeMs(uint32_t baud, std::size_t bytes) {
  if (baud == 0 || bytes == 0) return 0;
  uint64_t bits = uint64_t{bytes} * kLineBitsPerByte * 1000u;
  return static_cast<uint32_t>((bits + baud - 1) / baud);
}

// The narrow view of a serial line that framing and commands work through. The
// termios port (CSerialPort) implements it for real lines and pseudo-terminals;
// MemoryLine implements it for tests. All counts are bytes, all time-outs
// milliseconds. Nothing here throws.
//
// The line also carries the clock the protocol measures its time-outs and
// pauses with, so that a test line can run on virtual time.
class SerialLine {
 public:
  virtual ~SerialLine() = default;

  // Opens `port` with 8 data bits, the given baud, the Win32 DCB parity code
  // (0 none, 1 odd, 2 even, 3 mark, 4 space) and the stop selector (1 = one
  // stop bit, anything else two). An open line is closed first. True on success;
  // on failure nothing is left open.
  virtual bool Open(const std::string& port, uint32_t baud, int parity, int stop_selector) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // Why the last Open failed, in the user's words (what to do about a
  // device that is missing, forbidden or held by another program); empty when
  // the line has nothing to add or the last Open worked.
  virtual std::string OpenProblem() const { return {}; }

  // Writes `count` bytes; returns how many were written (0 on any failure or
  // when the line is closed). A write that cannot be completed within its
  // time-out counts as 0 bytes.
  virtual std::size_t Write(const void* bytes, std::size_t count) = 0;

  // Bytes waiting to be read; 0 when closed.
  virtual std::size_t Available() = 0;

  // Takes up to `max` bytes that are already queued; never waits. Returns the
  // count taken (0 when nothing is queued, on failure or when closed).
  virtual std::size_t Read(void* bytes, std::size_t max) = 0;

  // Waits up to `timeout_ms` until `count` bytes are queued and takes exactly
  // those. On a time-out nothing is consumed: the bytes that did arrive stay
  // queued for the next read. A request for 0 bytes succeeds at once.
  virtual bool ReadExact(void* bytes, std::size_t count, uint32_t timeout_ms) = 0;

  // Discard the receive queue / the transmit queue. True on success.
  virtual bool PurgeInput() = 0;
  virtual bool PurgeOutput() = 0;

  // The configured rate in bits per second; 0 when unknown or unpaced.
  virtual uint32_t Baud() const = 0;

  // Monotonic milliseconds and a pause, both on the line's clock.
  virtual uint64_t NowMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
  }
  virtual void SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

// A wait of `written_ms` for `bytes` to travel, made long enough for the line:
// at least the bytes' time at the line's baud plus `margin_ms`.
inline uint32_t LineWaitMs(const SerialLine& line, std::size_t bytes, uint32_t written_ms,
                           uint32_t margin_ms) {
  uint32_t needed = LineTimeMs(line.Baud(), bytes) + margin_ms;
  return needed > written_ms ? needed : written_ms;
}

// A fixed wait of `written_ms` for a reply that first needs `bytes` on the line
// (what was just written plus the reply itself): the written wait plus their
// time on the line.
inline uint32_t ReplyWaitMs(const SerialLine& line, std::size_t bytes, uint32_t written_ms) {
  return written_ms + LineTimeMs(line.Baud(), bytes);
}

}  // namespace velmora
