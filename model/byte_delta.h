#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velmora {

// The difference between two versions of a byte string, kept as the before
// and after bytes of the ranges where they differ, so that either version can
// be made from the other. Versions of the same length keep one range per
// stretch of changed bytes (stretches closer than kMergeGap bytes are kept as
// one); versions of different lengths keep the one stretch between their
// common beginning and common end.
class ByteDelta {
 public:
  // Equal bytes between two changed stretches below which they are kept as
  // one range: a range costs more to describe than a few bytes.
  static constexpr std::size_t kMergeGap = 16;

  ByteDelta() = default;
  static ByteDelta Between(std::span<const uint8_t> before, std::span<const uint8_t> after);

  bool empty() const { return ranges_.empty(); }
  std::size_t range_count() const { return ranges_.size(); }
  // Bytes of the before and after versions.
  std::size_t before_size() const { return before_size_; }
  std::size_t after_size() const { return after_size_; }

  // Turns the before version into the after version (Forward) or back
  // (Backward). False, with `bytes` untouched, when `bytes` does not have the
  // length of the version it is meant to be.
  bool Forward(std::vector<uint8_t>& bytes) const;
  bool Backward(std::vector<uint8_t>& bytes) const;
  // The same on a fixed buffer; only for deltas between versions of equal length.
  bool Forward(std::span<uint8_t> bytes) const;
  bool Backward(std::span<uint8_t> bytes) const;

  // Heap bytes this delta holds.
  std::size_t MemoryUsed() const;

 private:
  struct Range {
    uint32_t offset = 0;
    uint32_t before_length = 0;
    uint32_t after_length = 0;
    uint32_t data = 0;  // where its before bytes start in data_; its after bytes follow
  };
  void AddRange(std::size_t offset, std::span<const uint8_t> before,
                std::span<const uint8_t> after);
  bool Apply(std::vector<uint8_t>& bytes, bool forward) const;
  bool Apply(std::span<uint8_t> bytes, bool forward) const;

  std::size_t before_size_ = 0;
  std::size_t after_size_ = 0;
  std::vector<Range> ranges_;
  std::vector<uint8_t> data_;
};

}  // namespace velmora
