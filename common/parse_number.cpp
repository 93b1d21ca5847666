/*
 * Two readers of unsigned numbers: ParseNumber always yields a value by stopping at the first
 * non-digit, while ParseOptionNumber rejects any text that is not a complete number.
 */
#include "common/parse_number.h"

namespace velmora {

int32_t ParseNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                             text[i] == ' ' || text[i] == ';')) {
    ++i;
  }
  uint32_t base = 10;
  // "0x" followed by nothing still selects base 16 and gives 0.
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  uint32_t value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      break;
    }
    // In base 10, "12a" gives 12 * 10 + 10 = 130. Unsigned arithmetic wraps at 2^32.
    value = value * base + digit;
  }
  // Values of 2^31 and above come back negative, so "0xFFFFFFFF" gives -1.
  return static_cast<int32_t>(value);
}

std::optional<uint32_t> ParseOptionNumber(std::string_view text) {
  std::string_view digits = text;
  int base = 10;
  // A bare "0x" stays on the decimal path and is rejected at the 'x'.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
    base = 16;
  }
  if (digits.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : digits) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) return std::nullopt;
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    // Checking after each digit in 64 bits is enough, because (2^32 - 1) * 16 + 15 still fits.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

}  // namespace velmora
