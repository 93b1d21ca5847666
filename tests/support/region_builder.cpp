/*
 * Re-implements the on-flash encodings for tests. PutBits and GetBits address little-endian bit
 * positions. RecordBuilder uses them to fill node records from a NodeTemplate's declaration list,
 * and EncodeHeader writes table headers. RegionBuilder places records and headers into a buffer of
 * fixed size at a cursor. BuildFlashRegion ties these together: records first, then the three
 * headers listing the records' offsets. PutBits grows its buffer, while RegionBuilder throws
 * instead of growing.
 */
#include "tests/support/region_builder.h"

#include <algorithm>
#include <stdexcept>

namespace velmora::testing {
namespace {

void AppendLe(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  // Writes the low `bytes` bytes of value, least significant first.
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

void PutBits(std::vector<uint8_t>& record, int64_t bit, int width, uint64_t value) {
  // Bytes needed to reach the last bit, rounded up: bit 60 with width 8 ends at bit 68 and needs 9
  // bytes.
  const auto needed = static_cast<std::size_t>((bit + width + 7) / 8);
  if (record.size() < needed) record.resize(needed, 0);
  // Each bit is set or cleared on its own, so neighbouring fields that share a byte are left
  // intact.
  for (int i = 0; i < width; ++i) {
    const int64_t b = bit + i;
    auto& byte = record[static_cast<std::size_t>(b / 8)];
    const auto mask = static_cast<uint8_t>(1u << (b % 8));
    if ((value >> i) & 1u) {
      byte = static_cast<uint8_t>(byte | mask);
    } else {
      byte = static_cast<uint8_t>(byte & ~mask);
    }
  }
}

// Bit i of the result comes from record bit `bit + i`, which mirrors PutBits.
uint64_t GetBits(std::span<const uint8_t> record, int64_t bit, int width) {
  uint64_t v = 0;
  for (int i = 0; i < width; ++i) {
    const int64_t b = bit + i;
    if ((record[static_cast<std::size_t>(b / 8)] >> (b % 8)) & 1u) v |= uint64_t{1} << i;
  }
  return v;
}

RecordBuilder::RecordBuilder(const NodeTemplate& layouts, int kind)
    : layouts_(layouts), kind_(kind), bytes_(static_cast<std::size_t>(layouts.NodeSize(kind)), 0) {}

const FieldLayout& RecordBuilder::Field(std::string_view name) const {
  const FieldList* list = layouts_.Layout(kind_, FieldTable::kDeclarations);
  // A missing declaration list or a name with no field both end in invalid_argument.
  const FieldLayout* f = list ? list->at(list->Find(name)) : nullptr;
  if (!f) throw std::invalid_argument("no field " + std::string(name));
  return *f;
}

RecordBuilder& RecordBuilder::Set(std::string_view name, int64_t value, int element) {
  const FieldLayout& f = Field(name);
  // For demo audio_pid_more, which starts at word 13 bit 16, element 2 lands at 13 × 32 + 16 + 2 ×
  // 16 = 464, byte 58.
  const int64_t bit = int64_t{f.word_index} * 32 + f.bit_offset +
                      (f.kind == FIELD_ARRAY ? int64_t{element} * f.width : 0);
  // PutBits reads only `width` bits, so a value too wide for the field is cut to its low bits.
  PutBits(bytes_, bit, f.width, static_cast<uint64_t>(value));
  return *this;
}

RecordBuilder& RecordBuilder::SetText(std::string_view name, std::u16string_view text) {
  const FieldLayout& f = Field(name);
  // The bit offset is rounded up to a whole byte. Demo Service Name at word 3 bit 0 starts at byte
  // 12.
  const std::size_t begin = static_cast<std::size_t>(f.word_index) * 4 + (f.bit_offset + 7) / 8;
  // The field holds total_bits / 16 units. Longer text is cut and shorter text is zero-padded.
  const std::vector<uint8_t> units = Utf16Be(text, static_cast<std::size_t>(f.total_bits / 16));
  std::copy(units.begin(), units.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(begin));
  return *this;
}

std::vector<uint8_t> RecordBuilder::WithOrderNumber(int16_t order) const {
  std::vector<uint8_t> out = bytes_;
  // The signed order number is written as its 16-bit two's complement, so -1 becomes FF FF.
  AppendLe(out, static_cast<uint16_t>(order), 2);
  return out;
}

std::vector<uint8_t> EncodeHeader(const HeaderPlan& plan) {
  std::vector<uint8_t> out;
  // The table id follows "DB@T" directly, with no length byte.
  for (char c : std::string("DB@T") + plan.table_id) out.push_back(static_cast<uint8_t>(c));
  out.push_back(plan.flag);
  // L defaults to extra.size(), which is narrowed to one byte.
  out.push_back(plan.extra_length_byte.value_or(static_cast<uint8_t>(plan.extra.size())));
  out.insert(out.end(), plan.extra.begin(), plan.extra.end());
  // N defaults to the number of addresses. WithCount can make it disagree.
  AppendLe(out,
           static_cast<uint16_t>(plan.count.value_or(static_cast<int16_t>(plan.addresses.size()))),
           2);
  // Each address takes 4 bytes, so a deleted slot's -1 is written as FF FF FF FF.
  for (int32_t a : plan.addresses) AppendLe(out, static_cast<uint32_t>(a), 4);
  AppendLe(out, plan.end_marker, 4);
  return out;
}

RegionBuilder::RegionBuilder(int size, uint8_t fill)
    : bytes_(static_cast<std::size_t>(size), fill) {}

RegionBuilder& RegionBuilder::Seek(int offset) {
  // No bounds check here; PutAt checks when bytes are placed.
  cursor_ = offset;
  return *this;
}

int RegionBuilder::Put(std::span<const uint8_t> bytes) {
  const int at = cursor_;
  PutAt(at, bytes);
  cursor_ += static_cast<int>(bytes.size());
  return at;
}

void RegionBuilder::PutAt(int offset, std::span<const uint8_t> bytes) {
  // A write that would run past the end throws instead of growing the region.
  if (offset < 0 || static_cast<std::size_t>(offset) + bytes.size() > bytes_.size()) {
    throw std::out_of_range("region too small");
  }
  std::copy(bytes.begin(), bytes.end(), bytes_.begin() + offset);
}

int RegionBuilder::AddHeader(const HeaderPlan& plan) {
  return Put(EncodeHeader(plan));
}

int RegionBuilder::AddHeaders(const std::vector<int32_t>& sat, const std::vector<int32_t>& tp,
                              const std::vector<int32_t>& prog) {
  // PT01 is written first, and the returned offset is where that first header starts.
  const int at = AddHeader(HeaderPlan("PT01", prog));
  AddHeader(HeaderPlan("TT01", tp));
  AddHeader(HeaderPlan("ST01", sat));
  return at;
}

std::vector<uint8_t> BuildFlashRegion(int size, const std::vector<std::vector<uint8_t>>& sats,
                                      const std::vector<std::vector<uint8_t>>& tps,
                                      const std::vector<std::vector<uint8_t>>& services) {
  RegionBuilder region(size);
  std::vector<int32_t> sat_addresses, tp_addresses, prog_addresses;
  // AddNode returns the cursor, so each address is the record's byte offset in a region packed
  // back to back from 0.
  for (const auto& r : sats) sat_addresses.push_back(region.AddNode(r));
  for (const auto& r : tps) tp_addresses.push_back(region.AddNode(r));
  for (const auto& r : services) prog_addresses.push_back(region.AddNode(r));
  region.AddHeaders(sat_addresses, tp_addresses, prog_addresses);
  // The region is local, so its buffer is moved out instead of copied.
  return std::move(region.bytes());
}

std::vector<uint8_t> StartOffsetBlock(uint8_t lead) {
  std::vector<uint8_t> block(128, 0);
  // Byte 64 holds the start-offset byte; everything else in the block is zero.
  block[64] = lead;
  return block;
}

std::vector<uint8_t> Utf16Be(std::u16string_view text, std::size_t units) {
  std::vector<uint8_t> out(units * 2, 0);
  // High byte first; anything beyond `units` is dropped.
  for (std::size_t i = 0; i < units && i < text.size(); ++i) {
    out[2 * i] = static_cast<uint8_t>(text[i] >> 8);
    out[2 * i + 1] = static_cast<uint8_t>(text[i]);
  }
  return out;
}

}  // namespace velmora::testing
