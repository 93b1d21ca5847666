/*
 * Converts big-endian UTF-16 bytes to UTF-8 and UTF-8 to UTF-16, and cuts UTF-8 text without
 * splitting a sequence. DecodeUtf8 and AppendUtf8 handle one code point at a time. Utf8ToUtf16
 * runs IsValidUtf8 over the whole text before decoding, so any malformed input yields nothing
 * rather than a partial string.
 */
#include "common/text_codec.h"

namespace velmora {
namespace {

// Continuation bytes have the form 10xxxxxx.
bool IsContinuation(unsigned char c) { return (c & 0xC0u) == 0x80u; }

// Decodes one UTF-8 sequence at text[i]; returns its length and the code point,
// or 0 when the sequence is malformed (overlong forms and surrogates included).
std::size_t DecodeUtf8(std::string_view text, std::size_t i, char32_t& cp) {
  // The caller must ensure that i < text.size().
  auto b0 = static_cast<unsigned char>(text[i]);
  std::size_t len;
  char32_t min;
  if (b0 < 0x80u) {
    cp = b0;
    return 1;
  } else if ((b0 & 0xE0u) == 0xC0u) {
    len = 2;
    cp = b0 & 0x1Fu;
    // The minimum rejects overlong forms: C0 80 decodes to 0, which is below 0x80.
    min = 0x80;
  } else if ((b0 & 0xF0u) == 0xE0u) {
    len = 3;
    cp = b0 & 0x0Fu;
    min = 0x800;
  } else if ((b0 & 0xF8u) == 0xF0u) {
    len = 4;
    cp = b0 & 0x07u;
    min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is malformed.
  if (i + len > text.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(text[i + k]);
    if (!IsContinuation(b)) return 0;
    cp = (cp << 6) | (b & 0x3Fu);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // For example, U+00E9 becomes C3 A9: 0xC0 | (0xE9 >> 6) and 0x80 | 0x29.
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

std::optional<std::string> Utf16BeToUtf8(std::span<const uint8_t> bytes) {
  std::string out;
  // An odd trailing byte is ignored.
  const std::size_t units = bytes.size() / 2;
  for (std::size_t u = 0; u < units; ++u) {
    char16_t w = static_cast<char16_t>((bytes[2 * u] << 8) | bytes[2 * u + 1]);
    // A zero unit ends the text, as a terminator would.
    if (w == 0) break;
    char32_t cp = w;
    if (w >= 0xD800 && w <= 0xDBFF) {
      if (u + 1 >= units) return std::nullopt;
      char16_t w2 = static_cast<char16_t>((bytes[2 * u + 2] << 8) | bytes[2 * u + 3]);
      if (w2 < 0xDC00 || w2 > 0xDFFF) return std::nullopt;
      // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      cp = 0x10000 + ((static_cast<char32_t>(w) - 0xD800) << 10) + (w2 - 0xDC00);
      ++u;
    } else if (w >= 0xDC00 && w <= 0xDFFF) {
      return std::nullopt;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

std::optional<std::u16string> Utf8ToUtf16(std::string_view text, std::size_t max_units) {
  // Text from the first NUL on is dropped before validation.
  if (auto nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
  if (!IsValidUtf8(text)) return std::nullopt;
  std::u16string out;
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp;
    std::size_t len = DecodeUtf8(text, i, cp);
    if (len == 0) return std::nullopt;
    i += len;
    if (cp >= 0x10000) {
      // A surrogate pair is never split: when only one unit remains, conversion stops, so the
      // result may be one unit short of max_units.
      if (out.size() + 2 > max_units) break;
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      if (out.size() + 1 > max_units) break;
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string_view CutUtf8(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  // Step back over continuation bytes to the start of the sequence that does
  // not fit, and cut there.
  while (end > 0 && IsContinuation(static_cast<unsigned char>(text[end]))) --end;
  return text.substr(0, end);
}

std::string_view CutUtf8Chars(std::string_view text, std::size_t max_chars) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsContinuation(static_cast<unsigned char>(text[i]))) continue;
    // Only lead bytes are counted, so the cut falls at the start of character max_chars + 1, and
    // none of its continuation bytes are kept.
    if (chars == max_chars) return text.substr(0, i);
    ++chars;
  }
  return text;
}

bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp;
    std::size_t len = DecodeUtf8(text, i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

}  // namespace velmora
