/*
 * Checks two number parsers. ParseNumber is lenient and returns an int32_t. ParseOptionNumber is
 * strict and returns an optional uint32_t, empty unless the whole text is one number that fits in
 * 32 bits.
 */
#include "common/parse_number.h"

#include <gtest/gtest.h>

#include <optional>

namespace velmora {
namespace {

struct Case {
  const char* text;
  int32_t value;
};

TEST(ParseNumberTest, Table) {
  // ParseNumber skips leading whitespace and semicolons and stops at the first character it cannot
  // use. It reads 0x or 0X as hexadecimal and gives 0 when no digit is found.
  const Case cases[] = {
      {"0", 0},
      {"17", 17},
      {"0x1F", 31},
      {"0X1f", 31},
      {"0x0A", 10},
      {" \t\r\n;;42", 42},
      {"12abc", 12 * 1000 + 10 * 100 + 11 * 10 + 12},  // a-f count as digits in base 10 too
      {"-1", 0},                                       // no sign
      {"", 0},
      {"0x", 0},
      {"zz", 0},
      {"8191 ", 8191},
      {"4294967295", -1},  // wraps like a 32-bit integer
      {"0xFFFFFFFF", -1},
      {"65536", 65536},
      {"3 4", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseNumber(c.text), c.value);
  }
}

TEST(ParseOptionNumberTest, WholeNumbersOnly) {
  struct OptionCase {
    const char* text;
    std::optional<uint32_t> value;
  };
  // Any sign, space or stray character empties the result; a through f are digits only after 0x.
  const OptionCase cases[] = {
      {"115200", 115200u},
      {"0", 0u},
      {"0x1f", 31u},
      {"0XF1234", 0xF1234u},
      {"4294967295", 4294967295u},
      {"4294967296", std::nullopt},  // more than 32 bits
      {"0x100000000", std::nullopt},
      {"", std::nullopt},
      {"0x", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"12abc", std::nullopt},  // hexadecimal digits only after 0x
      {"1e3", std::nullopt},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseOptionNumber(c.text), c.value);
  }
}

}  // namespace
}  // namespace velmora
