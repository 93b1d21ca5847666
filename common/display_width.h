#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

// How many columns a terminal gives one character: 2 for East Asian wide and
// fullwidth characters, 0 for combining marks, format characters and controls,
// 1 for everything else.
int CodePointWidth(char32_t cp);

// The columns `text` (UTF-8) takes on a terminal. A byte that does not start a
// valid UTF-8 sequence counts as one column, as a replacement mark would, so a
// name in any other encoding is measured by its bytes.
std::size_t DisplayWidth(std::string_view text);

// `text` followed by spaces up to `columns` display columns; a longer text is
// kept whole. Lines up a table column as printf's "%-Ns" does for ASCII.
std::string PadToWidth(std::string_view text, std::size_t columns);

}  // namespace velmora
