/*
 * Tests the field codec that reads and writes numbers, array elements and strings inside a raw
 * record, placed by a FieldLayout's word index, bit offset, width and total bits. Most tests are
 * tables: each case pairs record bytes and a layout with the expected text or bytes, and
 * SCOPED_TRACE names any failing case. The helpers Field, Num, Arr and Str build layouts, and
 * Bytes builds records. The cases show that words are little-endian and strings are big-endian
 * 16-bit units. The last test reads a record through a template's declaration list instead of a
 * bare layout.
 */
#include "model/node_record.h"

#include <gtest/gtest.h>

#include "tests/support/region_builder.h"
#include "tests/support/template_builder.h"

namespace velmora {
namespace {

using testing::PutBits;

#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 at -O3 reports a bogus overlap in std::string's inlined copy (GCC bug 105329).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
// Builds a layout named "f". A negative total_bits falls back to width, so a plain number covers
// exactly its own bits.
FieldLayout Field(int kind, int word, int bit, int width, int total_bits = -1) {
  FieldLayout f;
  f.name = "f";
  f.kind = kind;
  f.word_index = word;
  f.bit_offset = bit;
  f.width = width;
  f.total_bits = total_bits < 0 ? width : total_bits;
  return f;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// A single number: Field's default makes its total bits equal its width.
FieldLayout Num(int word, int bit, int width) {
  return Field(FIELD_NUMBER, word, bit, width);
}
// Total bits are width times count, so Arr(0, 0, 16, 2) spans 32 bits, and element 2 of it lies
// past the end.
FieldLayout Arr(int word, int bit, int width, int count) {
  return Field(FIELD_ARRAY, word, bit, width, width * count);
}
// Strings use 16-bit units: Str(0, 0, 17) covers 272 bits, which is 34 bytes.
FieldLayout Str(int word, int bit, int units) {
  return Field(FIELD_STRING, word, bit, 16, 16 * units);
}

// Each value is cast to uint8_t, so only values from 0 to 255 keep their meaning.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

// An expected value of nullopt means the read fails. An empty string means the read succeeds with
// no text, as for 12-bit array elements.
struct ReadCase {
  const char* name;
  std::vector<uint8_t> record;
  FieldLayout field;
  int element;
  ArrayRead mode;
  std::optional<std::string> expected;
};

TEST(ReadFieldTextTest, DecodesNumbersArraysAndStrings) {
  // Makes a zeroed record of size bytes and stores value at an absolute bit position. "4 bits
  // holding 15" puts 15 at bits 4 to 7.
  auto bits = [](int size, int64_t bit, int width, uint64_t value) {
    std::vector<uint8_t> r(static_cast<std::size_t>(size), 0);
    PutBits(r, bit, width, value);
    return r;
  };
  // Sample traces: word 1 is bytes 4 to 7 little-endian, so bit 24 selects 0xAB, which is 171.
  // 0xEF has bits 4 to 7 equal to 0xE, which is 14. Word 0xF0000000 shifted right by 28 gives all
  // ones, and masking 8 bits gives 255. Array elements are signed, so 200 reads as -56. Raw mode
  // returns the array's bytes from bit 8: 'a', 0, 'b'. A string at bit 4 starts at byte 1.
  const ReadCase cases[] = {
      {"8 bits at word 1, bit 24", Bytes({0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0xAB}),
       Num(1, 24, 8), 0, ArrayRead::kElement, "171"},
      {"4 bits holding 15", bits(4, 4, 4, 15), Num(0, 4, 4), 0, ArrayRead::kElement, "15"},
      {"neighbours do not leak in", Bytes({0xEF, 0xFF, 0xFF, 0xFF}), Num(0, 4, 4), 0,
       ArrayRead::kElement, "14"},
      {"32 bits all set", Bytes({0xFF, 0xFF, 0xFF, 0xFF}), Num(0, 0, 32), 0, ArrayRead::kElement,
       "-1"},
      {"32 bits, top bit only", Bytes({0, 0, 0, 0x80}), Num(0, 0, 32), 0, ArrayRead::kElement,
       "-2147483648"},
      // A number is taken from its own word, shifted arithmetically: the
      // sign bit of the word fills the bits above it.
      {"crossing the word, top bit clear", Bytes({0, 0, 0, 0x70, 0xFF}), Num(0, 28, 8), 0,
       ArrayRead::kElement, "7"},
      {"crossing the word, top bit set", Bytes({0, 0, 0, 0xF0, 0x00}), Num(0, 28, 8), 0,
       ArrayRead::kElement, "255"},
      {"16-bit element all set", Bytes({0, 0, 0xFF, 0xFF}), Arr(0, 0, 16, 2), 1,
       ArrayRead::kElement, "-1"},
      {"8-bit element 200", Bytes({0, 200}), Arr(0, 0, 8, 2), 1, ArrayRead::kElement, "-56"},
      {"32-bit element", Bytes({0x78, 0x56, 0x34, 0x12}), Arr(0, 0, 32, 1), 0, ArrayRead::kElement,
       "305419896"},
      {"array after a byte offset", Bytes({0, 0x34, 0x12}), Arr(0, 8, 16, 1), 0,
       ArrayRead::kElement, "4660"},
      {"element past the array", Bytes({1, 2, 3, 4, 5, 6}), Arr(0, 0, 16, 2), 2,
       ArrayRead::kElement, std::nullopt},
      {"negative element", Bytes({1, 2, 3, 4}), Arr(0, 0, 16, 2), -1, ArrayRead::kElement,
       std::nullopt},
      {"12-bit elements read as nothing", Bytes({1, 2, 3}), Arr(0, 0, 12, 2), 0,
       ArrayRead::kElement, ""},
      {"raw array bytes", Bytes({9, 'a', 0, 'b', 7}), Arr(0, 8, 8, 3), 0, ArrayRead::kRawBytes,
       std::string("a\0b", 3)},
      {"string", testing::Utf16Be(u"Sky", 4), Str(0, 0, 4), 0, ArrayRead::kElement, "Sky"},
      {"string from the next whole byte", Bytes({0xEE, 0, 'O', 0, 'K', 0, 0}), Str(0, 4, 3), 0,
       ArrayRead::kElement, "OK"},
      {"non-ASCII string", testing::Utf16Be(u"\u00D6\u20AC", 8), Str(0, 0, 8), 0,
       ArrayRead::kElement, "\xC3\x96\xE2\x82\xAC"},
      // Four units allow four bytes of text: the euro sign (three bytes) goes.
      {"two characters in a 4-unit field", testing::Utf16Be(u"\u00D6\u20AC", 4), Str(0, 0, 4), 0,
       ArrayRead::kElement, "\xC3\x96\xE2\x82\xAC"},
      {"a full field without a zero unit", testing::Utf16Be(u"\u00D6\u20ACxy", 4), Str(0, 0, 3),
       0, ArrayRead::kElement, "\xC3\x96\xE2\x82\xACx"},
      {"unpaired surrogate reads empty", testing::Utf16Be(u"a\xD800z", 4), Str(0, 0, 4), 0,
       ArrayRead::kElement, ""},
      // The text is cut to total bits / 16 characters, whatever their UTF-8 length.
      {"17 units of two-byte characters", testing::Utf16Be(std::u16string(16, u'\u0416'), 17),
       Str(0, 0, 17), 0, ArrayRead::kElement,
       "\xD0\x96\xD0\x96\xD0\x96\xD0\x96\xD0\x96\xD0\x96\xD0\x96\xD0\x96"
       "\xD0\x96\xD0\x96\xD0\x96\xD0\x96\xD0\x96\xD0\x96\xD0\x96\xD0\x96"},
      {"64 units read at most 63 bytes", testing::Utf16Be(std::u16string(64, u'a'), 64),
       Str(0, 0, 64), 0, ArrayRead::kElement, std::string(63, 'a')},
      {"field past the record", Bytes({1, 2, 3}), Num(0, 16, 16), 0, ArrayRead::kElement,
       std::nullopt},
      {"string past the record", testing::Utf16Be(u"abc", 3), Str(0, 0, 4), 0, ArrayRead::kElement,
       std::nullopt},
      {"bit offset outside the word", Bytes({1, 2, 3, 4, 5, 6, 7, 8}), Num(0, 32, 4), 0,
       ArrayRead::kElement, std::nullopt},
      {"negative word index", Bytes({1, 2, 3, 4}), Num(-1, 0, 8), 0, ArrayRead::kElement,
       std::nullopt},
      {"width 0", Bytes({1, 2, 3, 4}), Num(0, 0, 0), 0, ArrayRead::kElement, std::nullopt},
  };
  // Each case runs on its own, with its name attached to any failure.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadFieldText(c.record, c.field, c.element, c.mode), c.expected);
  }
}

// A result of false goes with an unchanged record in every case here. 12-bit elements return true
// and also leave the record unchanged.
struct WriteCase {
  const char* name;
  std::vector<uint8_t> before;
  FieldLayout field;
  std::string text;
  int element;
  bool result;
  std::vector<uint8_t> after;
};

TEST(WriteFieldTextTest, EncodesAndKeepsNeighbouringBits) {
  // Traces: 16 is 0x10, whose low 4 bits are 0, so byte 0 goes from 0xFF to 0x0F. 0xAB at bit 28
  // keeps only 0xB inside word 0, and byte 4 stays 0x55. 300 mod 256 is 44. In a 4-unit field,
  // "ab" plus a surrogate pair would leave no zero unit, so the pair is dropped. Invalid UTF-8
  // zeroes the field but still returns true.
  const WriteCase cases[] = {
      {"4 bits take only the low bits of 16", Bytes({0xFF, 0xFF}), Num(0, 4, 4), "16", 0, true,
       Bytes({0x0F, 0xFF})},
      {"4 bits at offset 4", Bytes({0x00, 0x00}), Num(0, 4, 4), "9", 0, true, Bytes({0x90, 0x00})},
      {"hexadecimal text", Bytes({0, 0, 0, 0}), Num(0, 8, 8), "0x1F", 0, true,
       Bytes({0, 0x1F, 0, 0})},
      {"32 bits replace the word", Bytes({0xAA, 0xAA, 0xAA, 0xAA}), Num(0, 0, 32), "305419896", 0,
       true, Bytes({0x78, 0x56, 0x34, 0x12})},
      {"32 bits wrap like the receiver", Bytes({0, 0, 0, 0}), Num(0, 0, 32), "4294967295", 0, true,
       Bytes({0xFF, 0xFF, 0xFF, 0xFF})},
      {"a number stays in its word", Bytes({0, 0, 0, 0, 0x55}), Num(0, 28, 8), "0xAB", 0, true,
       Bytes({0, 0, 0, 0xB0, 0x55})},
      {"field at word 1", Bytes({1, 2, 3, 4, 0, 0, 0, 0}), Num(1, 16, 16), "0xBEEF", 0, true,
       Bytes({1, 2, 3, 4, 0, 0, 0xEF, 0xBE})},
      {"16-bit element", Bytes({9, 9, 9, 9, 9}), Arr(0, 8, 16, 2), "0x1234", 1, true,
       Bytes({9, 9, 9, 0x34, 0x12})},
      {"8-bit element truncated", Bytes({0, 0}), Arr(0, 0, 8, 2), "300", 0, true, Bytes({44, 0})},
      {"element past the array", Bytes({1, 2, 3, 4}), Arr(0, 0, 16, 2), "5", 2, false,
       Bytes({1, 2, 3, 4})},
      {"12-bit elements are not written", Bytes({1, 2, 3}), Arr(0, 0, 12, 2), "5", 0, true,
       Bytes({1, 2, 3})},
      {"string", Bytes({7, 7, 7, 7, 7, 7, 7, 7}), Str(0, 0, 4), "Hi", 0, true,
       Bytes({0, 'H', 0, 'i', 0, 0, 0, 0})},
      {"non-ASCII string", Bytes({7, 7, 7, 7, 7, 7}), Str(0, 0, 3), "\xC3\x96\xE2\x82\xAC", 0, true,
       Bytes({0x00, 0xD6, 0x20, 0xAC, 0, 0})},
      {"string keeps its last unit zero", Bytes({7, 7, 7, 7, 7, 7}), Str(0, 0, 3), "abcdef", 0,
       true, Bytes({0, 'a', 0, 'b', 0, 0})},
      {"surrogate pair is not split", Bytes({7, 7, 7, 7, 7, 7, 7, 7}), Str(0, 0, 4),
       "ab\xF0\x9F\x93\xBA", 0, true, Bytes({0, 'a', 0, 'b', 0, 0, 0, 0})},
      {"invalid text leaves the field zeroed", Bytes({7, 7, 7, 7, 7}), Str(0, 0, 2), "a\xFF", 0,
       true, Bytes({0, 0, 0, 0, 7})},
      {"empty text", Bytes({7, 7, 7, 7}), Str(0, 0, 2), "", 0, true, Bytes({0, 0, 0, 0})},
      {"string from the next whole byte", Bytes({0xEE, 7, 7, 7, 7}), Str(0, 4, 2), "Z", 0, true,
       Bytes({0xEE, 0, 'Z', 0, 0})},
      {"number past the record", Bytes({1, 2, 3}), Num(0, 16, 16), "5", 0, false, Bytes({1, 2, 3})},
      {"string past the record", Bytes({1, 2, 3}), Str(0, 0, 2), "x", 0, false, Bytes({1, 2, 3})},
      {"bad bit offset", Bytes({1, 2, 3, 4}), Num(0, -1, 4), "5", 0, false, Bytes({1, 2, 3, 4})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The table is const, so each case writes into a copy of its starting bytes.
    std::vector<uint8_t> record = c.before;
    EXPECT_EQ(WriteFieldText(record, c.field, c.text, c.element), c.result);
    EXPECT_EQ(record, c.after);
  }
}

// A 17-unit field holds 16 characters and a zero unit. The expected 34 bytes cover the whole
// record, so no 0x55 filler may survive.
TEST(WriteFieldTextTest, SeventeenUnitFieldTakesSixteenCharacters) {
  std::vector<uint8_t> record(34, 0x55);
  ASSERT_TRUE(WriteFieldText(record, Str(0, 0, 17), "ABCDEFGHIJKLMNOPQRSTU", 0));
  std::vector<uint8_t> expected = testing::Utf16Be(u"ABCDEFGHIJKLMNOP", 17);
  EXPECT_EQ(record, expected);
  EXPECT_EQ(ReadFieldText(record, Str(0, 0, 17), 0, ArrayRead::kElement), "ABCDEFGHIJKLMNOP");

  // Writing 70 characters into 64 units reads back as 63, the same cap that reading applies.
  std::vector<uint8_t> wide(128, 0x55);
  ASSERT_TRUE(WriteFieldText(wide, Str(0, 0, 64), std::string(70, 'x'), 0));
  EXPECT_EQ(ReadFieldText(wide, Str(0, 0, 64), 0, ArrayRead::kElement), std::string(63, 'x'));
}

TEST(WriteFieldTextTest, NonAsciiNamesKeepTheirLength) {
  // Sixteen Cyrillic letters (two UTF-8 bytes each) fill a 17-unit field and
  // read back whole; a seventeenth letter is cut off on write.
  std::string sixteen;
  for (int i = 0; i < 16; ++i) sixteen += "\xD0\x96";  // Zhe
  std::vector<uint8_t> record(34, 0);
  ASSERT_TRUE(WriteFieldText(record, Str(0, 0, 17), sixteen + "\xD0\x96", 0));
  // The sixteenth letter (U+0416, big-endian) sits in unit 15, at bytes 30 and 31. Unit 16 must
  // stay zero.
  EXPECT_EQ(record[30], 0x04);
  EXPECT_EQ(record[31], 0x16);
  EXPECT_EQ(record[32], 0x00);
  EXPECT_EQ(record[33], 0x00);
  // The read gives back all sixteen two-byte letters, so the cut is by character count, not by
  // UTF-8 length.
  EXPECT_EQ(ReadFieldText(record, Str(0, 0, 17), 0, ArrayRead::kElement), sixteen);
}

// The record F0 FF 00 80 forms the word 0x8000FFF0. Bits 4 to 7 give 15, and element 1 of the
// 16-bit array is 0x8000, which is -32768. Strings, 12-bit elements and word 1 (past the 4 bytes)
// give nullopt.
TEST(ReadFieldNumberTest, GivesValuesOfNumbersAndElementsOnly) {
  const std::vector<uint8_t> record = Bytes({0xF0, 0xFF, 0x00, 0x80});
  EXPECT_EQ(ReadFieldNumber(record, Num(0, 4, 4), 0), 15);
  EXPECT_EQ(ReadFieldNumber(record, Num(0, 0, 32), 0), static_cast<int32_t>(0x8000FFF0));
  EXPECT_EQ(ReadFieldNumber(record, Arr(0, 0, 16, 2), 1), -32768);
  EXPECT_EQ(ReadFieldNumber(record, Arr(0, 0, 12, 2), 0), std::nullopt);
  EXPECT_EQ(ReadFieldNumber(record, Str(0, 0, 2), 0), std::nullopt);
  EXPECT_EQ(ReadFieldNumber(record, Num(1, 0, 8), 0), std::nullopt);
}

// The builder fills fields by name. audio_pid element 1 is set to 0x0102, so it appears
// little-endian as 02 01.
TEST(DetachedFieldTest, ReadsARecordThroughTheDeclarationList) {
  const NodeTemplate layouts = testing::DemoTemplate();
  const std::vector<uint8_t> record = testing::RecordBuilder(layouts, NODE_DEF_PROG)
                                          .Set("Service ID", 1234)
                                          .SetText("Service Name", u"Arte")
                                          .Set("audio_pid", 0x0102, 1)
                                          .bytes();
  // The builder sizes the record for the declared fields; the later checks rely on this 64-byte
  // length.
  ASSERT_EQ(record.size(), 64u);
  const int name = layouts.FindField(NODE_DEF_PROG, FieldTable::kDeclarations, "Service Name");
  const int sid = layouts.FindField(NODE_DEF_PROG, FieldTable::kDeclarations, "Service ID");
  const int pids = layouts.FindField(NODE_DEF_PROG, FieldTable::kDeclarations, "audio_pid");
  EXPECT_EQ(GetDetachedFieldText(layouts, NODE_DEF_PROG, record, name), "Arte");
  EXPECT_EQ(GetDetachedFieldText(layouts, NODE_DEF_PROG, record, sid), "1234");
  // An array field's text is its raw bytes. Here the six bytes include 02 01 at element 1.
  EXPECT_EQ(GetDetachedFieldText(layouts, NODE_DEF_PROG, record, pids),
            std::string("\0\0\x02\x01\0\0", 6));
  // A record too short for the field, an unknown index or kind: nothing.
  EXPECT_EQ(GetDetachedFieldText(layouts, NODE_DEF_PROG, std::span(record).first(40), pids),
            std::nullopt);
  // Index 99 matches no declaration.
  EXPECT_EQ(GetDetachedFieldText(layouts, NODE_DEF_PROG, record, 99), std::nullopt);
  // Kind 4 is not a known node kind in this template.
  EXPECT_EQ(GetDetachedFieldText(layouts, 4, record, 0), std::nullopt);
}

}  // namespace
}  // namespace velmora
