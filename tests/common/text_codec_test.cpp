/*
 * Checks text conversions between UTF-16 big-endian bytes, UTF-8 and std::u16string, and cutting
 * UTF-8 text by bytes or by characters without splitting a sequence. Decoding stops at the first
 * zero unit. Unpaired surrogates and invalid UTF-8 give an empty optional.
 */
#include "common/text_codec.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmora {
namespace {

// Writes each 16-bit unit high byte first, so 0x20AC becomes the bytes 0x20 and 0xAC.
std::vector<uint8_t> Be(std::initializer_list<uint16_t> units) {
  std::vector<uint8_t> out;
  for (uint16_t u : units) {
    out.push_back(static_cast<uint8_t>(u >> 8));
    out.push_back(static_cast<uint8_t>(u));
  }
  return out;
}

TEST(TextCodecTest, DecodesUpToFirstZeroUnit) {
  auto bytes = Be({'A', 'b', 0, 'x'});
  // The zero unit ends the text, so the 'x' after it is dropped.
  EXPECT_EQ(Utf16BeToUtf8(bytes).value(), "Ab");
}

TEST(TextCodecTest, DecodesNonAsciiAndSurrogatePairs) {
  // "Ö", "€", U+1F4FA (television) as a surrogate pair.
  auto bytes = Be({0x00D6, 0x20AC, 0xD83D, 0xDCFA});
  EXPECT_EQ(Utf16BeToUtf8(bytes).value(), "\xC3\x96\xE2\x82\xAC\xF0\x9F\x93\xBA");
}

TEST(TextCodecTest, UnpairedSurrogatesFail) {
  EXPECT_FALSE(Utf16BeToUtf8(Be({'a', 0xD800, 'b'})).has_value());
  EXPECT_FALSE(Utf16BeToUtf8(Be({'a', 0xDC00})).has_value());
  EXPECT_FALSE(Utf16BeToUtf8(Be({0xD83D})).has_value());  // high surrogate at the end
}

TEST(TextCodecTest, EncodesAndCutsAtCharacterBoundary) {
  EXPECT_EQ(Utf8ToUtf16("Sky", 16).value(), u"Sky");
  EXPECT_EQ(Utf8ToUtf16("abcdefghijklmnopqrst", 16).value(), u"abcdefghijklmnop");
  // A surrogate pair that would not fit whole is left out entirely.
  EXPECT_EQ(Utf8ToUtf16("ab\xF0\x9F\x93\xBA", 3).value(), u"ab");
  EXPECT_EQ(Utf8ToUtf16("ab\xF0\x9F\x93\xBA", 4).value(), u"ab\xD83D\xDCFA");
  // The result ends at the zero byte.
  EXPECT_EQ(Utf8ToUtf16("a\0b", 8).value(), u"a");
}

TEST(TextCodecTest, InvalidUtf8Fails) {
  const char* bad[] = {"\xFF", "a\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80"};
  for (const char* b : bad) {
    SCOPED_TRACE(b);
    EXPECT_FALSE(Utf8ToUtf16(b, 64).has_value());
    EXPECT_FALSE(IsValidUtf8(b));
  }
  // Invalid bytes beyond the cut still make the conversion fail.
  EXPECT_FALSE(Utf8ToUtf16("abcd\xFF", 2).has_value());
}

TEST(TextCodecTest, CutUtf8NeverSplitsASequence) {
  const std::string text = "a\xC3\x96\xE2\x82\xAC";  // a Ö €
  EXPECT_EQ(CutUtf8(text, 10), text);
  EXPECT_EQ(CutUtf8(text, 6), text);
  // 'a' is one byte, Ö two and € three. Cutting at 5 or 4 would split €, so the cut falls back to
  // 3 bytes; cutting at 2 would split Ö and falls back to 1.
  EXPECT_EQ(CutUtf8(text, 5), "a\xC3\x96");
  EXPECT_EQ(CutUtf8(text, 4), "a\xC3\x96");
  EXPECT_EQ(CutUtf8(text, 2), "a");
  EXPECT_EQ(CutUtf8(text, 1), "a");
  EXPECT_EQ(CutUtf8(text, 0), "");
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

TEST(TextCodecTest, CutUtf8CharsCountsCharacters) {
  const std::string cyrillic = "\xD0\x9F\xD0\xB5\xD1\x80\xD0\xB2";  // four letters, eight bytes
  EXPECT_EQ(CutUtf8Chars(cyrillic, 4), cyrillic);
  EXPECT_EQ(CutUtf8Chars(cyrillic, 2), "\xD0\x9F\xD0\xB5");
  EXPECT_EQ(CutUtf8Chars(cyrillic, 0), "");
  EXPECT_EQ(CutUtf8Chars("abc", 10), "abc");
  // The count is of characters, so the four-byte emoji counts as one.
  EXPECT_EQ(CutUtf8Chars("a\xF0\x9F\x93\xBA" "b", 2), "a\xF0\x9F\x93\xBA");
}

}  // namespace
}  // namespace velmora
