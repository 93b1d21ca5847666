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
  while (i + kScanBlock <= n && std::memcmp(a.data() + i, b.data() + i, kScanBlock) == 0) {
    i += kScanBlock;
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// Common end of the two, not reaching into their first `prefix` bytes.
std::size_t CommonSuffix(std::span<const uint8_t> a, std::span<const uint8_t> b,
                         std::size_t prefix) {
  const std::size_t n = std::min(a.size(), b.size()) - prefix;
  std::size_t i = 0;
  while (i + kScanBlock <= n && std::memcmp(a.data() + a.size() - i - kScanBlock,
                                            b.data() + b.size() - i - kScanBlock,
                                            kScanBlock) == 0) {
    i += kScanBlock;
  }
  while (i < n && a[a.size() - 1 - i] == b[b.size() - 1 - i]) ++i;
  return i;
}

}  // namespace

void ByteDelta::AddRange(std::size_t offset, std::span<const uint8_t> before,
                         std::span<const uint8_t> after) {
  Range range;
  range.offset = static_cast<uint32_t>(offset);
  range.before_length = static_cast<uint32_t>(before.size());
  range.after_length = static_cast<uint32_t>(after.size());
  range.data = static_cast<uint32_t>(data_.size());
  data_.insert(data_.end(), before.begin(), before.end());
  data_.insert(data_.end(), after.begin(), after.end());
  ranges_.push_back(range);
}

ByteDelta ByteDelta::Between(std::span<const uint8_t> before, std::span<const uint8_t> after) {
  ByteDelta delta;
  delta.before_size_ = before.size();
  delta.after_size_ = after.size();
  const std::size_t prefix = CommonPrefix(before, after);
  if (prefix == before.size() && prefix == after.size()) return delta;
  const std::size_t suffix = CommonSuffix(before, after, prefix);
  const std::size_t before_end = before.size() - suffix;
  const std::size_t after_end = after.size() - suffix;
  if (before_end - prefix != after_end - prefix) {
    delta.AddRange(prefix, before.subspan(prefix, before_end - prefix),
                   after.subspan(prefix, after_end - prefix));
    return delta;
  }
  // Same length: one range per changed stretch.
  std::size_t i = prefix;
  while (i < before_end) {
    const std::size_t skipped =
        CommonPrefix(before.subspan(i, before_end - i), after.subspan(i, before_end - i));
    i += skipped;
    if (i >= before_end) break;
    const std::size_t start = i;
    std::size_t end = i + 1;  // one past the last differing byte so far
    for (std::size_t j = end; j < before_end && j - end < kMergeGap; ++j) {
      if (before[j] != after[j]) end = j + 1;
    }
    delta.AddRange(start, before.subspan(start, end - start), after.subspan(start, end - start));
    i = end;
  }
  return delta;
}

bool ByteDelta::Apply(std::vector<uint8_t>& bytes, bool forward) const {
  const std::size_t from = forward ? before_size_ : after_size_;
  if (bytes.size() != from) return false;
  if (before_size_ == after_size_) return Apply(std::span<uint8_t>(bytes), forward);
  // Different lengths: a single range.
  for (const Range& r : ranges_) {
    const uint32_t old_length = forward ? r.before_length : r.after_length;
    const uint32_t new_length = forward ? r.after_length : r.before_length;
    const auto* source = data_.data() + r.data + (forward ? r.before_length : 0);
    const auto at = bytes.begin() + static_cast<std::ptrdiff_t>(r.offset);
    bytes.erase(at, at + static_cast<std::ptrdiff_t>(old_length));
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(r.offset), source,
                 source + new_length);
  }
  return true;
}

bool ByteDelta::Apply(std::span<uint8_t> bytes, bool forward) const {
  if (before_size_ != after_size_ || bytes.size() != before_size_) return false;
  for (const Range& r : ranges_) {
    const auto* source = data_.data() + r.data + (forward ? r.before_length : 0);
    std::memcpy(bytes.data() + r.offset, source, r.after_length);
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
  return ranges_.capacity() * sizeof(Range) + data_.capacity();
}

}  // namespace velmora
