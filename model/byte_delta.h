#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velmora {

// The difference between two versions of a byte string, kept as the before
// and after bytes of the ranges where they differ, so that either version can
// be made from the other. Stretches of changed bytes closer than kMergeGap
// bytes are kept as one range. Versions of different lengths are lined up at
// their common beginning and end; between those, at the start or at the end
// of what differs (whichever leaves fewer bytes to keep), so that a short
// insertion or removal costs its own bytes and not everything after it.
//
// Ranges are described compactly (variable-length numbers), so a change of
// two bytes every 166 bytes, as renumbering services gives, costs about
// seven bytes each.
class ByteDelta {
 public:
  // Equal bytes between two changed stretches below which they are kept as
  // one range: a range costs more to describe than a few bytes.
  static constexpr std::size_t kMergeGap = 8;

  ByteDelta() = default;
  static ByteDelta Between(std::span<const uint8_t> before, std::span<const uint8_t> after);

  bool empty() const { return range_count_ == 0; }
  std::size_t range_count() const { return range_count_; }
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
    std::size_t offset;  // in the before version
    std::size_t before_length;
    std::size_t after_length;
    std::size_t data;  // where its before bytes start in data_; its after bytes follow
  };
  class Ranges;
  // Ranges in increasing offset order, none overlapping.
  void AddRange(std::size_t offset, std::span<const uint8_t> before,
                std::span<const uint8_t> after);
  void AddSameLengthRanges(std::size_t offset, std::span<const uint8_t> before,
                           std::span<const uint8_t> after);
  bool Apply(std::vector<uint8_t>& bytes, bool forward) const;
  bool Apply(std::span<uint8_t> bytes, bool forward) const;

  std::size_t before_size_ = 0;
  std::size_t after_size_ = 0;
  std::size_t range_count_ = 0;
  std::size_t last_end_ = 0;  // end of the last range in the before version
  // Per range: the equal bytes since the previous range, its before length
  // and its after length, each as a variable-length number.
  std::vector<uint8_t> index_;
  std::vector<uint8_t> data_;
};

}  // namespace velmora
