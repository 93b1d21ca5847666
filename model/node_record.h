#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/node_template.h"

namespace velmora {

// Field values of a node record as text. A record is a run of little-endian
// 32-bit words; a field starts at (word index, bit offset) of its FieldLayout.
// Numbers and array elements read as signed decimal text ("%d") and are written
// from ParseNumber text; string fields hold UTF-16 big-endian units and read
// and write as the program's narrow (UTF-8) text. Every function here works on
// a byte span and never touches a byte outside it.

// Field texts travel in buffers of this many bytes, terminator included.
inline constexpr std::size_t kFieldTextCapacity = 64;
// The longest text a string field carries, in UTF-16 units.
inline constexpr int kMaxStringUnits = 64;

// How an array field reads: one element as a number (through the column
// table), or all its bytes verbatim (through the declaration list).
enum class ArrayRead { kElement, kRawBytes };

// One past the last record byte the field may touch, counted from the record
// start: word index × 4 + (bit offset + total bits + 7) / 8. A field lies
// inside a record of n bytes when this is at most n. Nothing for a layout no
// record can hold (negative word index, bit offset outside 0..31, width below 1,
// negative total bits).
std::optional<int64_t> FieldEnd(const FieldLayout& field);

// Reads the field as text. Numbers: the field's word shifted right
// (arithmetically) by the bit offset and, for widths below 32, masked to the
// width, so a 32-bit field reads signed. Array elements: 8, 16 or 32-bit signed
// little-endian values (other widths give an empty text); an element outside
// the array gives nothing. Raw arrays: total bits / 8 bytes as they are.
// Strings: UTF-16 units up to the first zero unit, converted and cut at a
// character boundary to at most min(63, total bits / 16) bytes; text that does
// not convert reads as "". Nothing when the field does not lie inside `record`.
std::optional<std::string> ReadFieldText(std::span<const uint8_t> record, const FieldLayout& field,
                                         int element, ArrayRead array_read);

// The value of a number field or of one array element (8/16/32 bits), as
// ReadFieldText would print it. Nothing for strings, raw reads, other element
// widths, or a field outside `record`.
std::optional<int32_t> ReadFieldNumber(std::span<const uint8_t> record, const FieldLayout& field,
                                       int element);

// Writes `text` into the field. Numbers: ParseNumber(text); a width below 32
// keeps the other bits of the word, a width of 32 or more replaces the word.
// Array elements: the value truncated to 8, 16 or 32 bits (other widths write
// nothing). Strings: the field is zeroed, then receives at most
// min(total bits / 16 - 1, 63) units, so a zero unit always ends it; text that
// does not convert leaves the field zeroed. False, with nothing written, when
// the field does not lie inside `record` or the element is outside the array.
bool WriteFieldText(std::span<uint8_t> record, const FieldLayout& field, std::string_view text,
                    int element);

// As WriteFieldText for a number or array element with the value already parsed.
bool WriteFieldNumber(std::span<uint8_t> record, const FieldLayout& field, int32_t value,
                      int element);

// Reads a field of a record held outside the image (e.g. one taken from a
// default database stream) through the declaration list of `kind` (any kind,
// NODE_DEF_PROG included). Nothing for an unknown kind or index, or a field
// reaching beyond `record`.
std::optional<std::string> GetDetachedFieldText(const NodeTemplate& layouts, int kind,
                                                std::span<const uint8_t> record, int declaration);

// The text of a string field's bytes: UTF-16 big-endian units up to the first
// zero unit, cut at a character boundary to at most min(63, units) bytes; ""
// when the units do not convert.
std::string StringFieldText(std::span<const uint8_t> field);
// Zeroes the field's bytes and stores `text` in at most min(units - 1, 63)
// UTF-16 big-endian units, so a zero unit always ends it. Text that does not
// convert leaves the field zeroed.
void EncodeStringField(std::string_view text, std::span<uint8_t> field);

// "%d" text of a number.
std::string NumberText(int32_t value);

}  // namespace velmora
