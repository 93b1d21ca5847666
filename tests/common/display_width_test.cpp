/*
 * Tests how many terminal columns UTF-8 text takes. DisplayWidth measures whole strings, and
 * CodePointWidth gives 0, 1 or 2 for a single code point. PadToWidth appends spaces up to a column
 * count and never shortens text.
 */
#include "common/display_width.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace velmora {
namespace {

struct WidthCase {
  const char* name;
  std::string text;
  std::size_t columns;
};

TEST(DisplayWidthTest, CountsTerminalColumns) {
  // Wide ideographs, Hangul syllables and fullwidth forms take 2 columns; combining marks, zero
  // width characters, variation selectors and controls take 0. Malformed input counts one column
  // per byte, so the 4 bytes past U+10FFFF give 4 and the 3 surrogate bytes give 3.
  const WidthCase cases[] = {
      {"empty", "", 0},
      {"ascii", "Das Erste HD", 12},
      {"latin with precomposed marks", "Zürich Info", 11},
      {"greek", "Ελληνικά Νέα", 12},
      {"cyrillic", "Радио Мир", 9},
      {"kanji and katakana are wide", "日本語チャンネル", 16},
      {"hangul syllables are wide", "한국", 4},
      {"halfwidth katakana", "ｱｲｳ", 3},
      {"fullwidth latin", "ＴＶ", 4},
      {"ideographic space", "\u3000", 2},
      {"cjk extension b", "\U00020000", 2},
      {"emoji", "\U0001F4FA", 2},
      {"combining acute takes no column", "e\u0301", 1},
      {"combining marks on a wide base", "か\u3099", 2},
      {"conjoining jamo: the lead is wide, vowel and final add nothing", "\u1100\u1161\u11A8", 2},
      {"zero width space and joiner", "a\u200Bb\u200Dc", 3},
      {"variation selector", "\u2764\uFE0F", 1},
      {"controls", "a\001\177b", 2},
      {"invalid lead byte counts one", "\xFF", 1},
      {"latin-1 bytes count one each", "S\374d", 3},
      {"truncated sequence: each byte one", "\xE6\x97", 2},
      {"overlong form is not a character", "\xC0\xAF", 2},
      {"surrogate is not a character", "\xED\xA0\x80", 3},
      {"past U+10FFFF", "\xF4\x90\x80\x80", 4},
      {"stray continuation byte", "a\200b", 3},
  };
  for (const WidthCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DisplayWidth(c.text), c.columns);
  }
}

TEST(DisplayWidthTest, CodePointWidthAtTheEdgesOfItsRanges) {
  const struct {
    char32_t cp;
    int width;
  } cases[] = {
      {U'\0', 0},   {0x1F, 0},    {U' ', 1},    {U'~', 1},    {0x7F, 0},     {0x9F, 0},
      {0xA0, 1},    {0xAD, 1},    {0x2FF, 1},   {0x300, 0},   {0x36F, 0},    {0x370, 1},
      {0x10FF, 1},  {0x1100, 2},  {0x115F, 2},  {0x1160, 0},  {0x11FF, 0},   {0x1200, 1},
      {0x3041, 2},  {0x4E00, 2},  {0x9FFF, 2},  {0xA4D0, 1},  {0xAC00, 2},   {0xD7A3, 2},
      {0xD7B0, 0},  {0xFE0F, 0},  {0xFF01, 2},  {0xFF60, 2},  {0xFF61, 1},   {0xFFE0, 2},
      {0x1F600, 2}, {0x20000, 2}, {0x3FFFD, 2}, {0xE0001, 0}, {0x10FFFF, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.cp));
    EXPECT_EQ(CodePointWidth(c.cp), c.width);
  }
}

TEST(PadToWidthTest, PadsByColumnsAndNeverCuts) {
  // 日本 takes 4 columns, so one space brings it to 5; 日本語 takes 6, already past 4, and comes back
  // unchanged.
  EXPECT_EQ(PadToWidth("abc", 5), "abc  ");
  EXPECT_EQ(PadToWidth("日本", 5), "日本 ");
  EXPECT_EQ(PadToWidth("e\u0301", 3), "e\u0301  ");
  EXPECT_EQ(PadToWidth("日本語", 4), "日本語");
  EXPECT_EQ(PadToWidth("", 0), "");
}

TEST(PadToWidthTest, AsciiMatchesPrintfPadding) {
  // Tables that switch from printf to PadToWidth must not move a byte of
  // their ASCII output.
  for (const char* text : {"", "a", "tp", "Service Name", "0123456789abcdefXYZ"}) {
    for (int columns : {0, 1, 4, 16, 24}) {
      SCOPED_TRACE(std::string(text) + " in " + std::to_string(columns));
      // 64 bytes holds the longest result, 24 columns plus the terminator.
      char expected[64];
      std::snprintf(expected, sizeof expected, "%-*s", columns, text);
      EXPECT_EQ(PadToWidth(text, static_cast<std::size_t>(columns)), expected);
    }
  }
}

}  // namespace
}  // namespace velmora
