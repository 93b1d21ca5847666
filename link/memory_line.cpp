#include "link/memory_line.h"

#include <algorithm>
#include <cstring>

namespace velmora {

MemoryLinePair::MemoryLinePair(Options options)
    : options_(options), start_(std::chrono::steady_clock::now()), a_(this, 0), b_(this, 1) {}

uint64_t MemoryLinePair::NowLocked() const {
  if (options_.clock == Clock::kVirtual) return virtual_now_ms_;
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - start_)
                                   .count());
}

uint64_t MemoryLinePair::NowMs() {
  std::lock_guard lock(mutex_);
  return NowLocked();
}

std::size_t MemoryLinePair::DueLocked(const End& end, uint64_t now) const {
  std::size_t n = 0;
  for (const Segment& s : end.inbox) {
    if (s.due_ms > now) break;
    n += s.bytes.size() - s.taken;
  }
  return n;
}

bool MemoryLinePair::ArrivalLocked(const End& end, std::size_t count, uint64_t* at) const {
  std::size_t n = 0;
  uint64_t due = 0;
  for (const Segment& s : end.inbox) {
    if (n >= count) break;
    n += s.bytes.size() - s.taken;
    due = std::max(due, s.due_ms);
  }
  if (n < count) return false;
  *at = due;
  return true;
}

void MemoryLinePair::TakeLocked(End& end, uint8_t* out, std::size_t count) {
  while (count > 0 && !end.inbox.empty()) {
    Segment& s = end.inbox.front();
    std::size_t n = std::min(count, s.bytes.size() - s.taken);
    if (out != nullptr) {
      std::memcpy(out, s.bytes.data() + s.taken, n);
      out += n;
    }
    s.taken += n;
    count -= n;
    if (s.taken == s.bytes.size()) end.inbox.pop_front();
  }
}

std::size_t MemoryLinePair::WriteFrom(int side, const uint8_t* bytes, std::size_t count,
                                      uint32_t delay_ms) {
  MemoryLine::WriteHook hook;
  std::size_t n = 0;
  {
    std::lock_guard lock(mutex_);
    End& self = ends_[side];
    End& peer = ends_[1 - side];
    if (self.closed) return 0;
    n = std::min(count, self.write_budget);
    self.write_budget -= n;
    if (n == 0) return 0;
    uint64_t now = NowLocked();
    uint64_t start = std::max(now, self.line_free_ms);
    uint64_t done = start + LineTimeMs(options_.baud, n);
    self.line_free_ms = done;
    Segment segment{done + delay_ms, std::vector<uint8_t>(bytes, bytes + n)};
    // Bytes written later never overtake earlier ones.
    if (!peer.inbox.empty()) segment.due_ms = std::max(segment.due_ms, peer.inbox.back().due_ms);
    peer.inbox.push_back(std::move(segment));
    self.written.insert(self.written.end(), bytes, bytes + n);
    hook = self.hook;
  }
  arrived_.notify_all();
  if (hook) hook(bytes, n);
  return n;
}

bool MemoryLine::Open(const std::string& port, uint32_t baud, int parity, int stop_selector) {
  std::lock_guard lock(pair_->mutex_);
  auto& end = pair_->ends_[side_];
  end.closed = false;
  end.port = port;
  end.baud = baud;
  end.parity = parity;
  end.stop_selector = stop_selector;
  ++end.open_count;
  return true;
}

void MemoryLine::Close() {
  std::lock_guard lock(pair_->mutex_);
  pair_->ends_[side_].closed = true;
}

bool MemoryLine::IsOpen() const {
  std::lock_guard lock(pair_->mutex_);
  return !pair_->ends_[side_].closed;
}

std::size_t MemoryLine::Write(const void* bytes, std::size_t count) {
  return pair_->WriteFrom(side_, static_cast<const uint8_t*>(bytes), count, 0);
}

void MemoryLine::WriteAfter(uint32_t delay_ms, const void* bytes, std::size_t count) {
  pair_->WriteFrom(side_, static_cast<const uint8_t*>(bytes), count, delay_ms);
}

std::size_t MemoryLine::Available() {
  std::lock_guard lock(pair_->mutex_);
  const auto& end = pair_->ends_[side_];
  if (end.closed) return 0;
  return pair_->DueLocked(end, pair_->NowLocked());
}

std::size_t MemoryLine::Read(void* bytes, std::size_t max) {
  std::lock_guard lock(pair_->mutex_);
  auto& end = pair_->ends_[side_];
  if (end.closed) return 0;
  std::size_t n = std::min(max, pair_->DueLocked(end, pair_->NowLocked()));
  pair_->TakeLocked(end, static_cast<uint8_t*>(bytes), n);
  return n;
}

bool MemoryLine::ReadExact(void* bytes, std::size_t count, uint32_t timeout_ms) {
  if (count == 0) return true;
  std::unique_lock lock(pair_->mutex_);
  auto& end = pair_->ends_[side_];
  if (end.closed) return false;
  uint64_t deadline = pair_->NowLocked() + timeout_ms;
  if (pair_->options_.clock == MemoryLinePair::Clock::kVirtual) {
    uint64_t at = 0;
    if (!pair_->ArrivalLocked(end, count, &at) || at > deadline) {
      pair_->virtual_now_ms_ = std::max(pair_->virtual_now_ms_, deadline);
      return false;
    }
    pair_->virtual_now_ms_ = std::max(pair_->virtual_now_ms_, at);
    pair_->TakeLocked(end, static_cast<uint8_t*>(bytes), count);
    return true;
  }
  for (;;) {
    uint64_t now = pair_->NowLocked();
    if (pair_->DueLocked(end, now) >= count) {
      pair_->TakeLocked(end, static_cast<uint8_t*>(bytes), count);
      return true;
    }
    if (now >= deadline || end.closed) return false;
    uint64_t wake = deadline;
    uint64_t at = 0;
    if (pair_->ArrivalLocked(end, count, &at)) wake = std::min(wake, at);
    pair_->arrived_.wait_until(lock, pair_->start_ + std::chrono::milliseconds(wake));
  }
}

bool MemoryLine::PurgeInput() {
  std::lock_guard lock(pair_->mutex_);
  auto& end = pair_->ends_[side_];
  uint64_t now = pair_->NowLocked();
  // Bytes still on the wire arrive after the purge, as on a real line.
  while (!end.inbox.empty() && end.inbox.front().due_ms <= now) end.inbox.pop_front();
  return true;
}

bool MemoryLine::PurgeOutput() {
  std::lock_guard lock(pair_->mutex_);
  auto& peer = pair_->ends_[1 - side_];
  uint64_t now = pair_->NowLocked();
  while (!peer.inbox.empty() && peer.inbox.back().due_ms > now) peer.inbox.pop_back();
  pair_->ends_[side_].line_free_ms = std::min(pair_->ends_[side_].line_free_ms, now);
  return true;
}

uint32_t MemoryLine::Baud() const { return pair_->options_.baud; }

uint64_t MemoryLine::NowMs() { return pair_->NowMs(); }

void MemoryLine::SleepMs(uint32_t ms) {
  if (pair_->options_.clock == MemoryLinePair::Clock::kVirtual) {
    std::lock_guard lock(pair_->mutex_);
    pair_->virtual_now_ms_ += ms;
    return;
  }
  SerialLine::SleepMs(ms);
}

void MemoryLine::SetWriteHook(WriteHook hook) {
  std::lock_guard lock(pair_->mutex_);
  pair_->ends_[side_].hook = std::move(hook);
}

void MemoryLine::SetWriteBudget(std::size_t bytes) {
  std::lock_guard lock(pair_->mutex_);
  pair_->ends_[side_].write_budget = bytes;
}

std::vector<uint8_t> MemoryLine::Written() const {
  std::lock_guard lock(pair_->mutex_);
  return pair_->ends_[side_].written;
}

void MemoryLine::ClearWritten() {
  std::lock_guard lock(pair_->mutex_);
  pair_->ends_[side_].written.clear();
}

std::string MemoryLine::port() const {
  std::lock_guard lock(pair_->mutex_);
  return pair_->ends_[side_].port;
}

int MemoryLine::parity() const {
  std::lock_guard lock(pair_->mutex_);
  return pair_->ends_[side_].parity;
}

int MemoryLine::stop_selector() const {
  std::lock_guard lock(pair_->mutex_);
  return pair_->ends_[side_].stop_selector;
}

int MemoryLine::open_count() const {
  std::lock_guard lock(pair_->mutex_);
  return pair_->ends_[side_].open_count;
}

}  // namespace velmora
