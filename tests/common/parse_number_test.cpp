#include "common/parse_number.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

struct Case {
  const char* text;
  int32_t value;
};

TEST(ParseNumberTest, Table) {
  const Case cases[] = {
      {"0", 0},
      {"17", 17},
      {"0x1F", 31},
      {"0X1f", 31},
      {"0x0A", 10},
      {" \t\r\n;;42", 42},
      {"12abc", 12 * 1000 + 10 * 100 + 11 * 10 + 12},  // a-f count as digits in base 10 too
      {"-1", 0},                                         // no sign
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

}  // namespace
}  // namespace velmora
