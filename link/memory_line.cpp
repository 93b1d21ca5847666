/*
 * Implements the pair as two inboxes of timed Segments. Each write becomes a Segment whose bytes
 * are stamped with arrival times from the line's pacing, and it is appended to the peer's inbox.
 * Reads take from the front only what has arrived by the current time. All End state and the
 * virtual clock are guarded by the pair's mutex, and the methods ending in Locked expect it to be
 * held. Writers notify the condition variable and run the write hook only after releasing the
 * lock, so a hook may write on the other end without locking the mutex twice.
 */
#include "link/memory_line.h"

#include <algorithm>
#include <cstring>

namespace velmora {
namespace {

constexpr uint64_t kUsPerMs = 1000;

uint64_t ByteTimeUs(uint32_t baud) {
  // Microseconds per byte, truncated by integer division. A baud of 0 gives 0, which makes every
  // byte of a segment arrive at its first_us. If kLineBitsPerByte were 10, 9600 baud would give
  // 1041 µs.
  return baud == 0 ? 0 : uint64_t{kLineBitsPerByte} * 1000000u / baud;
}

}  // namespace

// Byte 0 arrives at first_us, hence the +1. For example, with first_us 100, byte_us 10 and now
// 125, three bytes have arrived, capped at the segment size.
std::size_t MemoryLinePair::Segment::ArrivedBy(uint64_t now_us) const {
  if (now_us < first_us) return 0;
  if (byte_us == 0) return bytes.size();
  return static_cast<std::size_t>(
      std::min<uint64_t>(bytes.size(), (now_us - first_us) / byte_us + 1));
}

MemoryLinePair::MemoryLinePair(Options options)
    : options_(options), start_(std::chrono::steady_clock::now()), a_(this, 0), b_(this, 1) {}

uint64_t MemoryLinePair::NowUsLocked() const {
  if (options_.clock == Clock::kVirtual) return virtual_now_us_;
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now() - start_)
                                   .count());
}

uint64_t MemoryLinePair::NowMs() {
  std::lock_guard lock(mutex_);
  return NowUsLocked() / kUsPerMs;
}

// Sums arrived-but-untaken bytes in order and stops at the first segment not fully arrived. A
// later segment starts no earlier than that segment's last byte, so it holds nothing that has
// arrived ahead of it.
std::size_t MemoryLinePair::DueLocked(const End& end, uint64_t now_us) const {
  std::size_t n = 0;
  for (const Segment& s : end.inbox) {
    std::size_t arrived = s.ArrivedBy(now_us);
    n += arrived > s.taken ? arrived - s.taken : 0;
    if (arrived < s.bytes.size()) break;
  }
  return n;
}

// Walks the untaken bytes to the segment holding the count-th one and returns that byte's arrival
// time. For example, with taken 2 and count 3 both in the front segment, the index is 4 and the
// time is first_us + 4 * byte_us. It returns false when the inbox holds fewer untaken bytes.
bool MemoryLinePair::ArrivalLocked(const End& end, std::size_t count, uint64_t* at_us) const {
  std::size_t n = 0;
  for (const Segment& s : end.inbox) {
    std::size_t left = s.bytes.size() - s.taken;
    if (n + left >= count) {
      std::size_t index = s.taken + (count - n) - 1;
      *at_us = s.first_us + index * s.byte_us;
      return true;
    }
    n += left;
  }
  return false;
}

// A null out discards bytes instead of copying them. Finished segments are popped so the front is
// always the oldest unread one.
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
    // The budget caps each write, so once it runs out writes come up short or return 0, and
    // nothing beyond the budget is delivered or recorded.
    n = std::min(count, self.write_budget);
    self.write_budget -= n;
    if (n == 0) return 0;
    const uint64_t byte_us = ByteTimeUs(options_.baud);
    uint64_t now = NowUsLocked();
    // A write waits for the wire to finish the previous one, so back-to-back writes queue instead
    // of overlapping.
    uint64_t start = std::max(now, self.line_free_us);
    // The first byte arrives one byte time after the write starts, plus any delay. For example,
    // with now 0, byte_us 1000, three bytes and no delay, the arrivals are 1000, 2000 and 3000,
    // and the wire is free at 3000.
    Segment segment{start + byte_us + uint64_t{delay_ms} * kUsPerMs, byte_us,
                    std::vector<uint8_t>(bytes, bytes + n)};
    // delay_ms is not added here, so a delayed reply does not push back the start of the next
    // write. The max below still keeps it ordered behind the delayed bytes.
    self.line_free_us = start + n * byte_us;
    // Bytes written later never overtake earlier ones.
    if (!peer.inbox.empty()) {
      segment.first_us = std::max(segment.first_us, peer.inbox.back().LastUs());
    }
    peer.inbox.push_back(std::move(segment));
    self.written.insert(self.written.end(), bytes, bytes + n);
    hook = self.hook;
  }
  arrived_.notify_all();
  if (hook) hook(bytes, n);
  return n;
}

// Reopening clears closed. The settings are only recorded; pacing always uses the pair's Options
// baud.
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
  {
    std::lock_guard lock(pair_->mutex_);
    pair_->ends_[side_].closed = true;
  }
  pair_->arrived_.notify_all();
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
  return pair_->DueLocked(end, pair_->NowUsLocked());
}

std::size_t MemoryLine::Read(void* bytes, std::size_t max) {
  std::lock_guard lock(pair_->mutex_);
  auto& end = pair_->ends_[side_];
  if (end.closed) return 0;
  std::size_t n = std::min(max, pair_->DueLocked(end, pair_->NowUsLocked()));
  pair_->TakeLocked(end, static_cast<uint8_t*>(bytes), n);
  return n;
}

// The virtual clock never blocks. It jumps to the arrival of the count-th byte, or to the deadline
// when the bytes arrive late or never, and on failure nothing is consumed.
bool MemoryLine::ReadExact(void* bytes, std::size_t count, uint32_t timeout_ms) {
  if (count == 0) return true;
  std::unique_lock lock(pair_->mutex_);
  auto& end = pair_->ends_[side_];
  if (end.closed) return false;
  const uint64_t deadline = pair_->NowUsLocked() + uint64_t{timeout_ms} * kUsPerMs;
  if (pair_->options_.clock == MemoryLinePair::Clock::kVirtual) {
    uint64_t at = 0;
    if (!pair_->ArrivalLocked(end, count, &at) || at > deadline) {
      pair_->virtual_now_us_ = std::max(pair_->virtual_now_us_, deadline);
      return false;
    }
    pair_->virtual_now_us_ = std::max(pair_->virtual_now_us_, at);
    pair_->TakeLocked(end, static_cast<uint8_t*>(bytes), count);
    return true;
  }
  for (;;) {
    uint64_t now = pair_->NowUsLocked();
    if (pair_->DueLocked(end, now) >= count) {
      pair_->TakeLocked(end, static_cast<uint8_t*>(bytes), count);
      return true;
    }
    // Close notifies the condition variable, so a waiting reader sees closed here and gives up
    // before its deadline.
    if (now >= deadline || end.closed) return false;
    uint64_t wake = deadline;
    uint64_t at = 0;
    if (pair_->ArrivalLocked(end, count, &at)) wake = std::min(wake, at);
    // Sleeps until the count-th byte is due or the deadline, whichever comes first. A write or
    // Close wakes it early to recompute, since the inbox may have changed.
    pair_->arrived_.wait_until(lock, pair_->start_ + std::chrono::microseconds(wake));
  }
}

// Drops fully arrived segments. In the first partly arrived one, the bytes already arrived are
// marked taken, and its later bytes and all later segments stay.
bool MemoryLine::PurgeInput() {
  std::lock_guard lock(pair_->mutex_);
  auto& end = pair_->ends_[side_];
  const uint64_t now = pair_->NowUsLocked();
  // Bytes still on the wire arrive after the purge, as on a real line.
  while (!end.inbox.empty()) {
    auto& s = end.inbox.front();
    std::size_t arrived = s.ArrivedBy(now);
    if (arrived == s.bytes.size()) {
      end.inbox.pop_front();
      continue;
    }
    s.taken = std::max(s.taken, arrived);
    break;
  }
  return true;
}

// Cancels what the peer has not yet received. Trailing segments with nothing new arrived are
// dropped, and the newest one with arrived untaken bytes is cut to what has arrived. Written()
// still lists the purged bytes.
bool MemoryLine::PurgeOutput() {
  std::lock_guard lock(pair_->mutex_);
  auto& peer = pair_->ends_[1 - side_];
  const uint64_t now = pair_->NowUsLocked();
  while (!peer.inbox.empty()) {
    auto& s = peer.inbox.back();
    std::size_t arrived = s.ArrivedBy(now);
    if (arrived <= s.taken) {
      peer.inbox.pop_back();
      continue;
    }
    s.bytes.resize(arrived);
    break;
  }
  auto& self = pair_->ends_[side_];
  // Frees the wire at once, so the next write does not wait behind purged bytes.
  self.line_free_us = std::min(self.line_free_us, now);
  return true;
}

uint32_t MemoryLine::Baud() const {
  // Pacing baud from Options, not the one recorded by Open.
  return pair_->options_.baud;
}

uint64_t MemoryLine::NowMs() {
  return pair_->NowMs();
}

void MemoryLine::SleepMs(uint32_t ms) {
  // Advances the virtual clock without waiting. With the real clock the base class sleeps.
  if (pair_->options_.clock == MemoryLinePair::Clock::kVirtual) {
    std::lock_guard lock(pair_->mutex_);
    pair_->virtual_now_us_ += uint64_t{ms} * kUsPerMs;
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
