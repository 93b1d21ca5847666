#pragma once

#include <atomic>
#include <cstdint>

#include "link/serial_line.h"

namespace velmora {

// A serial line that counts the bytes it moves (written and read) on their
// way to and from another line, for the transfer speed a dialog shows. Every
// call goes through to the inner line unchanged. bytes_moved() may be read on
// any thread.
class CountingLine : public SerialLine {
 public:
  // `inner` must outlive this line.
  explicit CountingLine(SerialLine& inner) : inner_(inner) {}

  uint64_t bytes_moved() const { return moved_.load(std::memory_order_relaxed); }
  SerialLine& inner() { return inner_; }

  bool Open(const std::string& port, uint32_t baud, int parity, int stop_selector) override {
    return inner_.Open(port, baud, parity, stop_selector);
  }
  void Close() override { inner_.Close(); }
  bool IsOpen() const override { return inner_.IsOpen(); }
  std::string OpenProblem() const override { return inner_.OpenProblem(); }
  std::size_t Write(const void* bytes, std::size_t count) override {
    return Count(inner_.Write(bytes, count));
  }
  std::size_t Available() override { return inner_.Available(); }
  std::size_t Read(void* bytes, std::size_t max) override { return Count(inner_.Read(bytes, max)); }
  bool ReadExact(void* bytes, std::size_t count, uint32_t timeout_ms) override {
    const bool got = inner_.ReadExact(bytes, count, timeout_ms);
    if (got) Count(count);
    return got;
  }
  bool PurgeInput() override { return inner_.PurgeInput(); }
  bool PurgeOutput() override { return inner_.PurgeOutput(); }
  uint32_t Baud() const override { return inner_.Baud(); }
  uint64_t NowMs() override { return inner_.NowMs(); }
  void SleepMs(uint32_t ms) override { inner_.SleepMs(ms); }

 private:
  std::size_t Count(std::size_t n) {
    moved_.fetch_add(n, std::memory_order_relaxed);
    return n;
  }

  SerialLine& inner_;
  std::atomic<uint64_t> moved_{0};
};

}  // namespace velmora
