/*
 * Reads and writes one field of a node record through its FieldLayout, finding the field by word
 * index and bit offset. Each public entry first checks FieldEnd against the span size and then
 * dispatches on the field kind. Numbers go through a partial little-endian word load with shift
 * and mask, array elements through a fixed-width element offset, and strings through UTF-16
 * big-endian conversion. Number writes are read-modify-write on the same bytes, so neighbouring
 * bits survive, and GetDetachedFieldText reaches the same reader through a template's declaration
 * list.
 */
#include "model/node_record.h"

#include <algorithm>
#include <charconv>

#include "common/byte_order.h"
#include "common/parse_number.h"
#include "common/text_codec.h"

namespace velmora {
namespace {

// Words are four bytes of 32 bits; string units are two bytes.
constexpr int kWordBits = 32;
constexpr int kWordBytes = 4;
constexpr int kUnitBytes = 2;

// Only these widths have element loaders and storers; arrays of other widths cannot be read or
// written as numbers.
bool ArrayElementWidth(int width) {
  return width == 8 || width == 16 || width == 32;
}

// The bytes of the field's word that lie before the field's end: a number
// field is taken from its own word only.
struct WordBytes {
  int64_t begin;  // record offset of the word
  int count;      // 1..4 bytes of it that the field may touch
};

// FieldEnd bounds the count, so a field that ends inside its word loads only the bytes it reaches.
// For example, word 2, bit offset 4 and 8 bits give end 8 + (4+8+7)/8 = 10, so bytes 8 and 9
// (count 2). A count of zero (no bits at offset 0) makes callers give up.
WordBytes NumberWord(const FieldLayout& f, int64_t end) {
  const int64_t begin = int64_t{f.word_index} * kWordBytes;
  return {begin, static_cast<int>(std::min<int64_t>(kWordBytes, end - begin))};
}

// Bytes beyond `count` read as zero, so a short load still lines up with the bit offset.
uint32_t LoadPartialLe32(const uint8_t* p, int count) {
  uint32_t w = 0;
  for (int i = 0; i < count; ++i) w |= uint32_t{p[i]} << (8 * i);
  return w;
}

// Only `count` bytes are written back, so bits of `w` above them are dropped.
void StorePartialLe32(uint8_t* p, int count, uint32_t w) {
  for (int i = 0; i < count; ++i) p[i] = static_cast<uint8_t>(w >> (8 * i));
}

// For widths below 32 the mask clears the sign bits the shift brought in: word 0xFFFFFFF0 with
// offset 4 and width 4 gives -1, then 15. At width 32 or more they stay, so the field reads
// signed.
int32_t ExtractNumber(uint32_t word, const FieldLayout& f) {
  // Arithmetic shift of the signed word, as the receiver's tools read it.
  int32_t v = static_cast<int32_t>(word) >> f.bit_offset;
  if (f.width < kWordBits)
    v = static_cast<int32_t>(static_cast<uint32_t>(v) & ((1u << f.width) - 1u));
  return v;
}

uint32_t InsertNumber(uint32_t word, const FieldLayout& f, int32_t value) {
  // A width of 32 or more replaces the whole word, whatever the bit offset.
  if (f.width >= kWordBits) return static_cast<uint32_t>(value);
  // Example: width 8 at offset 28 gives a shifted mask of 0xF0000000, so only the low 4 bits of
  // `value` are stored.
  const uint32_t mask = (1u << f.width) - 1u;
  // Bits shifted past bit 31 are dropped: a number lives in one word.
  const auto shifted_mask = static_cast<uint32_t>(uint64_t{mask} << f.bit_offset);
  const auto shifted_value =
      static_cast<uint32_t>(uint64_t{static_cast<uint32_t>(value) & mask} << f.bit_offset);
  return (word & ~shifted_mask) | shifted_value;
}

// Record offset of array element `element`, or nothing when it is outside the
// array.
std::optional<int64_t> ElementOffset(const FieldLayout& f, int element) {
  if (!ArrayElementWidth(f.width)) return std::nullopt;
  // A partial trailing element is not counted. Word 1, bit offset 8, width 16 and 64 bits give 4
  // elements, with element 2 at 4 + 1 + 4 = 9, which ends inside FieldEnd.
  const int64_t count = f.total_bits / f.width;
  if (element < 0 || element >= count) return std::nullopt;
  return int64_t{f.word_index} * kWordBytes + f.bit_offset / 8 + int64_t{element} * (f.width / 8);
}

// Values sign-extend from their width, so an 8-bit 0xFF reads -1. Every width other than 8 and 16
// takes the 32-bit path, so callers check ArrayElementWidth first.
int32_t LoadElement(const uint8_t* p, int width) {
  switch (width) {
    case 8:
      return static_cast<int8_t>(p[0]);
    case 16:
      return static_cast<int16_t>(LoadLe16(p));
    default:
      return static_cast<int32_t>(LoadLe32(p));
  }
}

// Keeps only the low 8, 16 or 32 bits of `value`.
void StoreElement(uint8_t* p, int width, int32_t value) {
  switch (width) {
    case 8:
      p[0] = static_cast<uint8_t>(value);
      break;
    case 16:
      StoreLe16(p, static_cast<uint16_t>(value));
      break;
    default:
      StoreLe32(p, static_cast<uint32_t>(value));
      break;
  }
}

// Start and length (bytes) of a string field: it starts at the first whole
// byte of its bit position.
int64_t StringBegin(const FieldLayout& f) {
  // Bit offset 9 starts at byte 2 of the word. Start plus total bits / 8 still ends at or before
  // FieldEnd.
  return int64_t{f.word_index} * kWordBytes + (f.bit_offset + 7) / 8;
}

}  // namespace

// Sixteen bytes hold any int32 (the longest, "-2147483648", is 11), so the conversion cannot run
// out of room and its error is ignored.
std::string NumberText(int32_t value) {
  char buf[16];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;
  return std::string(buf, end);
}

// Example: word 3, bit offset 4 and 12 bits end at 12 + (4+12+7)/8 = 14. Total bits of zero is
// allowed.
std::optional<int64_t> FieldEnd(const FieldLayout& f) {
  if (f.word_index < 0 || f.bit_offset < 0 || f.bit_offset >= kWordBits || f.width < 1 ||
      f.total_bits < 0) {
    return std::nullopt;
  }
  return int64_t{f.word_index} * kWordBytes + (int64_t{f.bit_offset} + f.total_bits + 7) / 8;
}

// `element` matters only for arrays and is ignored for numbers; every other kind gives nothing.
std::optional<int32_t> ReadFieldNumber(std::span<const uint8_t> record, const FieldLayout& f,
                                       int element) {
  const auto end = FieldEnd(f);
  if (!end || *end > static_cast<int64_t>(record.size())) return std::nullopt;
  if (f.kind == FIELD_NUMBER) {
    const WordBytes word = NumberWord(f, *end);
    if (word.count <= 0) return std::nullopt;
    return ExtractNumber(LoadPartialLe32(record.data() + word.begin, word.count), f);
  }
  if (f.kind == FIELD_ARRAY) {
    const auto offset = ElementOffset(f, element);
    if (!offset) return std::nullopt;
    return LoadElement(record.data() + *offset, f.width);
  }
  return std::nullopt;
}

std::optional<std::string> ReadFieldText(std::span<const uint8_t> record, const FieldLayout& f,
                                         int element, ArrayRead array_read) {
  const auto end = FieldEnd(f);
  if (!end || *end > static_cast<int64_t>(record.size())) return std::nullopt;
  switch (f.kind) {
    case FIELD_NUMBER: {
      auto v = ReadFieldNumber(record, f, element);
      if (!v) return std::nullopt;
      return NumberText(*v);
    }
    case FIELD_ARRAY: {
      // Raw bytes start at the byte holding the bit offset (rounded down, unlike strings) and copy
      // total bits / 8 bytes, zeros included.
      if (array_read == ArrayRead::kRawBytes) {
        const int64_t begin = int64_t{f.word_index} * kWordBytes + f.bit_offset / 8;
        const auto* p = reinterpret_cast<const char*>(record.data() + begin);
        return std::string(p, static_cast<std::size_t>(f.total_bits / 8));
      }
      // Unsupported element widths read as empty text rather than nothing, so the field still
      // yields a value.
      if (!ArrayElementWidth(f.width)) return std::string();
      auto v = ReadFieldNumber(record, f, element);
      if (!v) return std::nullopt;
      return NumberText(*v);
    }
    case FIELD_STRING: {
      const int64_t begin = StringBegin(f);
      return StringFieldText(record.subspan(static_cast<std::size_t>(begin),
                                            static_cast<std::size_t>(f.total_bits / 8)));
    }
    default:
      return std::nullopt;
  }
}

// Strings and unknown kinds give false.
bool WriteFieldNumber(std::span<uint8_t> record, const FieldLayout& f, int32_t value, int element) {
  const auto end = FieldEnd(f);
  if (!end || *end > static_cast<int64_t>(record.size())) return false;
  if (f.kind == FIELD_NUMBER) {
    const WordBytes word = NumberWord(f, *end);
    if (word.count <= 0) return false;
    uint8_t* p = record.data() + word.begin;
    // Read-modify-write over only the reachable bytes of the word keeps other fields that share
    // it.
    StorePartialLe32(p, word.count, InsertNumber(LoadPartialLe32(p, word.count), f, value));
    return true;
  }
  if (f.kind == FIELD_ARRAY) {
    // Elements of other widths are not written; the write still counts as done.
    if (!ArrayElementWidth(f.width)) return true;
    const auto offset = ElementOffset(f, element);
    if (!offset) return false;
    StoreElement(record.data() + *offset, f.width, value);
    return true;
  }
  return false;
}

bool WriteFieldText(std::span<uint8_t> record, const FieldLayout& f, std::string_view text,
                    int element) {
  const auto end = FieldEnd(f);
  if (!end || *end > static_cast<int64_t>(record.size())) return false;
  // Non-string kinds parse the text and reuse WriteFieldNumber, which repeats the bounds check.
  if (f.kind != FIELD_STRING) return WriteFieldNumber(record, f, ParseNumber(text), element);

  // String writes report success even when the text did not convert and the field was left zeroed.
  const int64_t begin = StringBegin(f);
  EncodeStringField(text, record.subspan(static_cast<std::size_t>(begin),
                                         static_cast<std::size_t>(f.total_bits / 8)));
  return true;
}

std::string StringFieldText(std::span<const uint8_t> field) {
  auto text = Utf16BeToUtf8(field);
  if (!text) return std::string();
  // The limit is in bytes of UTF-8 text. A 20-byte field has 10 units and so allows at most 10
  // bytes. Large fields stop at 63, leaving room for the terminator of a kFieldTextCapacity
  // buffer.
  const std::size_t limit = std::min(kFieldTextCapacity - 1, field.size() / kUnitBytes);
  return std::string(CutUtf8Chars(*text, limit));
}

void EncodeStringField(std::string_view text, std::span<uint8_t> field) {
  // Zeroing first clears old text past the new end, and any odd trailing byte.
  std::fill(field.begin(), field.end(), uint8_t{0});
  // One unit always stays zero to end the text.
  const std::size_t units_in_field = field.size() / kUnitBytes;
  // A 20-byte field takes at most 9 units; fields of 0 or 1 byte take none and stay zeroed.
  const std::size_t max_units =
      units_in_field == 0 ? 0 : std::min<std::size_t>(units_in_field - 1, kMaxStringUnits - 1);
  const auto units = Utf8ToUtf16(text, max_units);
  if (!units) return;
  for (std::size_t i = 0; i < units->size(); ++i) {
    StoreBe16(field.data() + kUnitBytes * i, static_cast<uint16_t>((*units)[i]));
  }
}

std::optional<std::string> GetDetachedFieldText(const NodeTemplate& layouts, int kind,
                                                std::span<const uint8_t> record, int declaration) {
  // Declaration indexes follow the order the fields were stored in. Element 0 and raw reading mean
  // an array comes back as its bytes.
  const FieldList* list = layouts.Layout(kind, FieldTable::kDeclarations);
  if (!list) return std::nullopt;
  const FieldLayout* f = list->at(declaration);
  if (!f) return std::nullopt;
  return ReadFieldText(record, *f, 0, ArrayRead::kRawBytes);
}

}  // namespace velmora
