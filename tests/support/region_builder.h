#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/node_template.h"

namespace velmora::testing {

// Builders for database regions and node records, written independently of
// the model's own field and header code so that tests compare the model with
// a second implementation. Regions are little-endian: nodes are runs of 32-bit
// words with bit fields from the least significant bit, strings are UTF-16
// big-endian, table headers are
//   "DB@T" | table id | flag | L | L extra bytes | N (int16) | N addresses | 0x12345678.

// Writes `width` bits of `value` at record bit `bit` (word × 32 + bit offset),
// least significant bit first; the record grows as needed.
void PutBits(std::vector<uint8_t>& record, int64_t bit, int width, uint64_t value);
uint64_t GetBits(std::span<const uint8_t> record, int64_t bit, int width);

// A node record of one layout, filled field by field by name (declaration list).
class RecordBuilder {
 public:
  // A zeroed record of the kind's node size.
  RecordBuilder(const NodeTemplate& layouts, int kind);
  // Number field, or element `element` of an array field.
  RecordBuilder& Set(std::string_view name, int64_t value, int element = 0);
  // String field: the units big-endian from the field's first whole byte,
  // the rest of the field zero (no room is kept for a terminator).
  RecordBuilder& SetText(std::string_view name, std::u16string_view text);
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  // The record followed by a little-endian 16-bit order number (working form).
  std::vector<uint8_t> WithOrderNumber(int16_t order) const;

 private:
  const FieldLayout& Field(std::string_view name) const;
  const NodeTemplate& layouts_;
  int kind_;
  std::vector<uint8_t> bytes_;
};

// One table header as it lies in a region. The overrides write deliberately
// broken headers:
//   HeaderPlan("TT01", {0, -1, 24}).WithFlag(3).WithEndMarker(0x12345679)
struct HeaderPlan {
  HeaderPlan(std::string id, std::vector<int32_t> slot_addresses)
      : table_id(std::move(id)), addresses(std::move(slot_addresses)) {}
  HeaderPlan& WithFlag(uint8_t value) {
    flag = value;
    return *this;
  }
  HeaderPlan& WithExtra(std::vector<uint8_t> bytes) {
    extra = std::move(bytes);
    return *this;
  }
  HeaderPlan& WithEndMarker(uint32_t value) {
    end_marker = value;
    return *this;
  }
  HeaderPlan& WithExtraLengthByte(uint8_t value) {
    extra_length_byte = value;
    return *this;
  }
  HeaderPlan& WithCount(int16_t value) {
    count = value;
    return *this;
  }

  std::string table_id;            // "TT01", "ST01" or "PT01"
  std::vector<int32_t> addresses;  // -1 for a deleted slot
  uint8_t flag = 0;
  std::vector<uint8_t> extra;
  uint32_t end_marker = 0x12345678;
  std::optional<uint8_t> extra_length_byte;  // written instead of extra.size()
  std::optional<int16_t> count;              // written instead of addresses.size()
};
std::vector<uint8_t> EncodeHeader(const HeaderPlan& plan);

// A region of a given size, erased (0xFF) unless told otherwise, filled by
// appending nodes and headers at a cursor (or placing them anywhere).
// Several header generations are simply several AddHeader calls.
class RegionBuilder {
 public:
  explicit RegionBuilder(int size, uint8_t fill = 0xFF);
  int cursor() const { return cursor_; }
  RegionBuilder& Seek(int offset);
  // Copies bytes at the cursor and advances it; returns where they went.
  int Put(std::span<const uint8_t> bytes);
  // Copies bytes at `offset`, leaving the cursor alone.
  void PutAt(int offset, std::span<const uint8_t> bytes);
  int AddNode(std::span<const uint8_t> record) { return Put(record); }
  int AddHeader(const HeaderPlan& plan);
  // The three headers in the order the editor writes them: PT01, TT01, ST01.
  int AddHeaders(const std::vector<int32_t>& sat, const std::vector<int32_t>& tp,
                 const std::vector<int32_t>& prog);
  std::vector<uint8_t>& bytes() { return bytes_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  int cursor_ = 0;
};

// A flash-form region as the editor writes it: satellite, transponder and
// service records packed from offset 0, then the PT01, TT01 and ST01 headers
// listing them, the rest erased.
std::vector<uint8_t> BuildFlashRegion(int size, const std::vector<std::vector<uint8_t>>& sats,
                                      const std::vector<std::vector<uint8_t>>& tps,
                                      const std::vector<std::vector<uint8_t>>& services);

// The 128-byte block before a user database region, with start-offset byte
// `lead` at offset 64.
std::vector<uint8_t> StartOffsetBlock(uint8_t lead);

// UTF-16 big-endian bytes of a text, `units` long (zero-padded or cut).
std::vector<uint8_t> Utf16Be(std::u16string_view text, std::size_t units);

}  // namespace velmora::testing
