/*
 * Builds and applies ByteDelta differences. Between trims the common prefix and suffix. It then
 * splits an equal-length middle into ranges, or pairs a same-length part with one range that holds
 * the length change, lined up at whichever end differs less. AddRange writes each range as three
 * variable-length numbers into index_ and its before and after bytes into data_. Ranges reads them
 * back in that order for Apply.
 */
#include "model/byte_delta.h"

#include <algorithm>
#include <cstring>

namespace velmora {
namespace {

// Equal blocks are skipped this many bytes at a time before the bytes of a
// differing block are looked at one by one.
constexpr std::size_t kScanBlock = 64;

std::size_t CommonPrefix(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  // Whole 64-byte blocks are compared with memcmp first; the byte loop then finds the exact first
  // difference inside the block that failed.
  while (i + kScanBlock <= n && std::memcmp(a.data() + i, b.data() + i, kScanBlock) == 0) {
    i += kScanBlock;
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// Common end of the two, not reaching into their first `prefix` bytes.
std::size_t CommonSuffix(std::span<const uint8_t> a, std::span<const uint8_t> b,
                         std::size_t prefix) {
  // Subtracting the prefix keeps prefix and suffix from claiming the same bytes: "aa" against
  // "aaa" gives prefix 2 and suffix 0, leaving one inserted byte.
  const std::size_t n = std::min(a.size(), b.size()) - prefix;
  std::size_t i = 0;
  while (i + kScanBlock <= n &&
         std::memcmp(a.data() + a.size() - i - kScanBlock, b.data() + b.size() - i - kScanBlock,
                     kScanBlock) == 0) {
    i += kScanBlock;
  }
  while (i < n && a[a.size() - 1 - i] == b[b.size() - 1 - i]) ++i;
  return i;
}

std::size_t DifferingBytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i] ? 1 : 0;
  return n;
}

void PutNumber(std::vector<uint8_t>& out, std::size_t value) {
  // Seven bits per byte, low bits first, with the high bit set on every byte but the last: 300
  // becomes 0xAC 0x02.
  while (value >= 0x80) {
    out.push_back(static_cast<uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<uint8_t>(value));
}

std::size_t GetNumber(const uint8_t*& p) {
  std::size_t value = 0;
  int shift = 0;
  // Reads back PutNumber's form and advances p past it: 0xAC 0x02 gives 44 + (2 << 7) = 300.
  while (*p & 0x80) {
    value |= std::size_t{*p++ & 0x7Fu} << shift;
    shift += 7;
  }
  value |= std::size_t{*p++} << shift;
  return value;
}

}  // namespace

// Walks the ranges of a delta in order.
class ByteDelta::Ranges {
 public:
  explicit Ranges(const ByteDelta& delta) : delta_(delta), p_(delta.index_.data()) {}
  Range Next() {
    Range r;
    // The index stores each offset as the gap after the previous range's end in the before
    // version, so adding end_ rebuilds it.
    r.offset = end_ + GetNumber(p_);
    r.before_length = GetNumber(p_);
    r.after_length = GetNumber(p_);
    r.data = data_;
    end_ = r.offset + r.before_length;
    data_ += r.before_length + r.after_length;
    return r;
  }
  const uint8_t* Data(const Range& r, bool after) const {
    return delta_.data_.data() + r.data + (after ? r.before_length : 0);
  }

 private:
  const ByteDelta& delta_;
  const uint8_t* p_;
  std::size_t end_ = 0;
  std::size_t data_ = 0;
};

void ByteDelta::AddRange(std::size_t offset, std::span<const uint8_t> before,
                         std::span<const uint8_t> after) {
  // Ranges must come in increasing offset order without overlap, because the gap from last_end_ is
  // stored unsigned.
  PutNumber(index_, offset - last_end_);
  PutNumber(index_, before.size());
  PutNumber(index_, after.size());
  data_.insert(data_.end(), before.begin(), before.end());
  data_.insert(data_.end(), after.begin(), after.end());
  last_end_ = offset + before.size();
  ++range_count_;
}

void ByteDelta::AddSameLengthRanges(std::size_t offset, std::span<const uint8_t> before,
                                    std::span<const uint8_t> after) {
  const std::size_t n = before.size();
  std::size_t i = 0;
  while (i < n) {
    i += CommonPrefix(before.subspan(i), after.subspan(i));
    if (i >= n) break;
    const std::size_t start = i;
    std::size_t end = i + 1;  // one past the last differing byte so far
    // After a difference, end moves to any further differing byte found within kMergeGap equal
    // bytes. Differences at 0 and 5 give one six-byte range. A next difference at 15 lies beyond
    // the window and starts a new range.
    for (std::size_t j = end; j < n && j - end < kMergeGap; ++j) {
      if (before[j] != after[j]) end = j + 1;
    }
    AddRange(offset + start, before.subspan(start, end - start), after.subspan(start, end - start));
    i = end;
  }
}

ByteDelta ByteDelta::Between(std::span<const uint8_t> before, std::span<const uint8_t> after) {
  ByteDelta delta;
  delta.before_size_ = before.size();
  delta.after_size_ = after.size();
  const std::size_t prefix = CommonPrefix(before, after);
  if (prefix == before.size() && prefix == after.size()) return delta;
  const std::size_t suffix = CommonSuffix(before, after, prefix);
  const auto b = before.subspan(prefix, before.size() - suffix - prefix);
  const auto a = after.subspan(prefix, after.size() - suffix - prefix);
  // Equal total sizes always take this branch, since prefix and suffix are common to both, so
  // every range of such a delta has equal before and after lengths.
  if (b.size() == a.size()) {
    delta.AddSameLengthRanges(prefix, b, a);
  } else {
    // Line the two up at their start (the extra bytes at the end) or at their
    // end (the extra bytes at the start), whichever differs less.
    const std::size_t common = std::min(b.size(), a.size());
    const std::size_t at_start = DifferingBytes(b.first(common), a.first(common));
    const std::size_t at_end = DifferingBytes(b.last(common), a.last(common));
    // Example: before "abcXdef", after "abcdef": prefix 3, suffix 3, middle "X" against nothing,
    // common 0, so one range at offset 3 removes one byte.
    if (at_start <= at_end) {
      delta.AddSameLengthRanges(prefix, b.first(common), a.first(common));
      delta.AddRange(prefix + common, b.subspan(common), a.subspan(common));
    } else {
      delta.AddRange(prefix, b.first(b.size() - common), a.first(a.size() - common));
      delta.AddSameLengthRanges(prefix + b.size() - common, b.last(common), a.last(common));
    }
  }
  delta.index_.shrink_to_fit();
  delta.data_.shrink_to_fit();
  return delta;
}

bool ByteDelta::Apply(std::vector<uint8_t>& bytes, bool forward) const {
  if (bytes.size() != (forward ? before_size_ : after_size_)) return false;
  // With equal sizes every range keeps its length, so the bytes are overwritten in place.
  if (before_size_ == after_size_) return Apply(std::span<uint8_t>(bytes), forward);
  Ranges ranges(*this);
  // Where range i starts in the buffer: going forward the ranges before it
  // already have their after lengths; going back they have their before
  // lengths again.
  std::ptrdiff_t shift = 0;
  for (std::size_t i = 0; i < range_count_; ++i) {
    const Range r = ranges.Next();
    const std::size_t old_length = forward ? r.before_length : r.after_length;
    const std::size_t new_length = forward ? r.after_length : r.before_length;
    const uint8_t* source = ranges.Data(r, forward);
    const auto at = static_cast<std::ptrdiff_t>(r.offset) + (forward ? shift : 0);
    // A range whose length does not change is copied over; any other is erased and reinserted,
    // which moves the rest of the buffer.
    if (old_length == new_length) {
      std::memcpy(bytes.data() + at, source, new_length);
    } else {
      bytes.erase(bytes.begin() + at, bytes.begin() + at + static_cast<std::ptrdiff_t>(old_length));
      bytes.insert(bytes.begin() + at, source, source + new_length);
    }
    shift +=
        static_cast<std::ptrdiff_t>(r.after_length) - static_cast<std::ptrdiff_t>(r.before_length);
  }
  return true;
}

bool ByteDelta::Apply(std::span<uint8_t> bytes, bool forward) const {
  if (before_size_ != after_size_ || bytes.size() != before_size_) return false;
  Ranges ranges(*this);
  for (std::size_t i = 0; i < range_count_; ++i) {
    const Range r = ranges.Next();
    // Copies the after bytes going forward and the before bytes going back; the two lengths are
    // equal here.
    std::memcpy(bytes.data() + r.offset, ranges.Data(r, forward), r.after_length);
  }
  return true;
}

bool ByteDelta::Forward(std::vector<uint8_t>& bytes) const {
  return Apply(bytes, true);
}
bool ByteDelta::Backward(std::vector<uint8_t>& bytes) const {
  return Apply(bytes, false);
}
bool ByteDelta::Forward(std::span<uint8_t> bytes) const {
  return Apply(bytes, true);
}
bool ByteDelta::Backward(std::span<uint8_t> bytes) const {
  return Apply(bytes, false);
}

std::size_t ByteDelta::MemoryUsed() const {
  // Counts capacity, not size. Between asks both vectors to shrink once the delta is built, but
  // its early return for identical inputs skips that.
  return index_.capacity() + data_.capacity();
}

}  // namespace velmora
