#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmora {

// Conversion between the records' UTF-16 big-endian text and the program's
// narrow text. On Linux the narrow text is UTF-8 (where the receiver's Windows
// tools used the ANSI code page). A conversion that meets an unpaired surrogate
// or invalid UTF-8 fails as a whole; it never produces replacement garbage.

// Decodes UTF-16BE units up to the first zero unit or the end of `bytes` (an odd
// trailing byte is ignored).
std::optional<std::string> Utf16BeToUtf8(std::span<const uint8_t> bytes);

// Encodes `text` as UTF-16 units, keeping at most `max_units` units and never
// splitting a surrogate pair. The text ends at its first NUL byte.
std::optional<std::u16string> Utf8ToUtf16(std::string_view text, std::size_t max_units);

// The longest prefix of `text` of at most `max_bytes` bytes that does not end
// inside a UTF-8 sequence.
std::string_view CutUtf8(std::string_view text, std::size_t max_bytes);

// The longest prefix of `text` holding at most `max_chars` characters (code
// points). Where the receiver's Windows tools counted bytes of a single-byte code
// page, we count characters, so a name keeps its length in any script.
std::string_view CutUtf8Chars(std::string_view text, std::size_t max_chars);

bool IsValidUtf8(std::string_view text);

}  // namespace velmora
