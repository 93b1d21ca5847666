#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora {

// The one number syntax of templates and field texts: leading tabs, line feeds,
// carriage returns, blanks and semicolons are skipped; "0x" (any case) selects
// base 16, else base 10; the longest run of 0-9 and a-f (any case) is evaluated
// with a-f worth 10..15 in either base. No sign; an empty run gives 0. The value
// wraps modulo 2^32, as the receiver's own tools compute it in 32-bit integers.
int32_t ParseNumber(std::string_view text);

// A whole number as command-line options take it: decimal digits, or
// hexadecimal after "0x" (any case); no sign, no blanks, at most 32 bits.
// Anything else is no number.
std::optional<uint32_t> ParseOptionNumber(std::string_view text);

}  // namespace velmora
