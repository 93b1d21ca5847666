#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/serial_line.h"

namespace velmora {

class MemoryLinePair;

// One end of an in-memory serial line (see MemoryLinePair). What one end writes
// the other end reads. Opening only records the settings; an end works whether
// or not it was opened, except that a closed end reads and writes nothing once
// Close was called.
class MemoryLine : public SerialLine {
 public:
  // Called on the writer's thread after each Write with the bytes written, so a
  // test can answer synchronously (typically by writing on the other end).
  using WriteHook = std::function<void(const uint8_t* bytes, std::size_t count)>;

  bool Open(const std::string& port, uint32_t baud, int parity, int stop_selector) override;
  void Close() override;
  bool IsOpen() const override;
  std::size_t Write(const void* bytes, std::size_t count) override;
  std::size_t Available() override;
  std::size_t Read(void* bytes, std::size_t max) override;
  bool ReadExact(void* bytes, std::size_t count, uint32_t timeout_ms) override;
  bool PurgeInput() override;
  bool PurgeOutput() override;
  uint32_t Baud() const override;
  uint64_t NowMs() override;
  void SleepMs(uint32_t ms) override;

  // Writes bytes that the other end can read only `delay_ms` from now (on top
  // of the pacing of the line), e.g. a late reply.
  void WriteAfter(uint32_t delay_ms, const void* bytes, std::size_t count);
  void WriteAfter(uint32_t delay_ms, const std::vector<uint8_t>& bytes) {
    WriteAfter(delay_ms, bytes.data(), bytes.size());
  }
  std::size_t Write(const std::vector<uint8_t>& bytes) { return Write(bytes.data(), bytes.size()); }

  void SetWriteHook(WriteHook hook);
  // From now on at most `bytes` more bytes are written; later writes come up
  // short, as on a line whose driver stopped taking data.
  void SetWriteBudget(std::size_t bytes);

  // Everything this end has written (the bytes that reached the line), in order.
  std::vector<uint8_t> Written() const;
  void ClearWritten();
  // Settings of the last Open.
  std::string port() const;
  int parity() const;
  int stop_selector() const;
  int open_count() const;

 private:
  friend class MemoryLinePair;
  MemoryLine(MemoryLinePair* pair, int side) : pair_(pair), side_(side) {}

  MemoryLinePair* pair_;
  int side_;
};

// Two connected in-memory line ends, a() and b().
//
// Time: with Clock::kReal the ends use the steady clock and may be used from
// two threads (a reader waits on a condition variable). With Clock::kVirtual
// the pair keeps its own millisecond counter, which only SleepMs and waiting
// reads advance (a ReadExact that has to wait jumps to the moment its bytes are
// there, or to its time-out): for single-threaded tests that answer through a
// write hook, so that long protocol time-outs cost no real time.
//
// Pacing: with a non-zero baud each written byte reaches the other end
// kLineBitsPerByte bits later than the previous one, as on a real line.
class MemoryLinePair {
 public:
  enum class Clock { kReal, kVirtual };
  struct Options {
    Clock clock = Clock::kReal;
    uint32_t baud = 0;  // 0: bytes arrive at once
  };

  MemoryLinePair() : MemoryLinePair(Options{}) {}
  explicit MemoryLinePair(Options options);
  MemoryLinePair(const MemoryLinePair&) = delete;
  MemoryLinePair& operator=(const MemoryLinePair&) = delete;

  MemoryLine& a() { return a_; }
  MemoryLine& b() { return b_; }
  uint64_t NowMs();

 private:
  friend class MemoryLine;

  // Bytes written in one go. Byte i arrives at first_us + i * byte_us.
  struct Segment {
    uint64_t first_us;
    uint64_t byte_us;
    std::vector<uint8_t> bytes;
    std::size_t taken = 0;
    uint64_t LastUs() const { return first_us + (bytes.size() - 1) * byte_us; }
    // Bytes of the segment that have arrived by `now_us`.
    std::size_t ArrivedBy(uint64_t now_us) const;
  };
  struct End {
    std::deque<Segment> inbox;  // what this end reads
    uint64_t line_free_us = 0;  // when the wire towards the other end is free
    std::vector<uint8_t> written;
    MemoryLine::WriteHook hook;
    std::size_t write_budget = std::numeric_limits<std::size_t>::max();
    bool closed = false;
    std::string port;
    uint32_t baud = 0;
    int parity = 0;
    int stop_selector = 1;
    int open_count = 0;
  };

  uint64_t NowUsLocked() const;
  std::size_t DueLocked(const End& end, uint64_t now_us) const;
  // Time at which `count` bytes will have arrived in `end`'s inbox, or false.
  bool ArrivalLocked(const End& end, std::size_t count, uint64_t* at_us) const;
  void TakeLocked(End& end, uint8_t* out, std::size_t count);
  std::size_t WriteFrom(int side, const uint8_t* bytes, std::size_t count, uint32_t delay_ms);

  Options options_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  uint64_t virtual_now_us_ = 0;
  std::chrono::steady_clock::time_point start_;
  End ends_[2];
  MemoryLine a_;
  MemoryLine b_;
};

}  // namespace velmora
