#include "model/template_parser.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <utility>

#include "common/file_io.h"
#include "common/parse_number.h"
#include "common/text_codec.h"

namespace velmora {
namespace {

constexpr std::string_view kAttributeOpen = "/*#";
constexpr std::string_view kAttributeClose = "@*/";
// Skipped before a node body's `{` and before every declaration.
constexpr std::string_view kLeadingSkip = "\t\n\r ;";
// Trimmed around attribute keys and values.
constexpr std::string_view kBlanks = " \t";
// What the first blank of a declaration is looked for among.
constexpr std::string_view kTypeSeparators = " \t";
// What ends a type word or an identifier.
constexpr std::string_view kWordBreaks = " \t\r\n";

// Fields are packed bit after bit; a field's start bit is split into a word index and a bit offset
// within that word.
constexpr int32_t kBitsPerWord = 32;
// A number field is read from a single 32-bit word of the record.
constexpr int32_t kMaxBitFieldWidth = 32;
constexpr int64_t kMaxInt32 = std::numeric_limits<int32_t>::max();

struct TypeWord {
  std::string_view word;
  int32_t bits;
};

// Tested in this order; a declaration merely has to start with the word.
constexpr TypeWord kBaseTypes[] = {
    {"UINT32", 32}, {"UINT16", 16}, {"UINT8", 8}, {"char", 8},
    {"short", 16},  {"int", 32},    {"long", 32},
};
constexpr std::string_view kUnsignedWord = "unsigned";
// The width words after "unsigned"; of several ("unsigned short int") the
// first in this order decides.
constexpr TypeWord kUnsignedWidths[] = {{"char", 8}, {"short", 16}, {"int", 32}, {"long", 32}};

// A text made only of characters in `set` gives an empty view.
std::string_view SkipLeading(std::string_view text, std::string_view set) {
  const auto first = text.find_first_not_of(set);
  return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

std::string_view Trim(std::string_view text, std::string_view set) {
  text = SkipLeading(text, set);
  const auto last = text.find_last_not_of(set);
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

// A double quote not escaped by a backslash opens or closes a string.
bool TogglesString(std::string_view text, std::size_t i) {
  return text[i] == '"' && (i == 0 || text[i - 1] != '\\');
}

// One line of the `//` pass; `in_comment` carries the block-comment state from
// line to line.
std::string_view CutLineComment(std::string_view line, bool& in_comment) {
  bool in_string = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (TogglesString(line, i)) {
      in_string = !in_string;
      continue;
    }
    if (in_string || i + 1 >= line.size()) continue;
    const char c = line[i];
    const char next = line[i + 1];
    if (in_comment) {
      if (c == '*' && next == '/') {
        in_comment = false;
        ++i;
      }
    } else if (c == '/' && next == '/') {
      return line.substr(0, i);
    } else if (c == '/' && next == '*') {
      in_comment = true;
      ++i;
    }
  }
  return line;
}

// End of the attribute item starting at `list[0]`: the first `|` outside double
// quotes and braces and before any `//`, or the end of the list.
std::size_t FindItemEnd(std::string_view list) {
  bool in_quotes = false;
  int brace_depth = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const char c = list[i];
    if (c == '"') {
      in_quotes = !in_quotes;
    } else if (in_quotes) {
      continue;
    } else if (c == '{') {
      ++brace_depth;
    } else if (c == '}') {
      if (brace_depth > 0) --brace_depth;
    } else if (c == '/' && i + 1 < list.size() && list[i + 1] == '/') {
      return list.size();
    } else if (c == '|' && brace_depth == 0) {
      return i;
    }
  }
  return list.size();
}

// Applies the items of an attribute comment's text to `field`; a `name` item
// goes to `display_name`. A malformed item is reported with the rest of the
// list and ends the processing.
void ApplyAttributes(std::string_view list, FieldLayout& field,
                     std::optional<std::string>& display_name, Prompter& prompter) {
  std::string_view rest = SkipLeading(list, kBlanks);
  while (!rest.empty()) {
    const std::size_t end = FindItemEnd(rest);
    const std::string_view item = rest.substr(0, end);
    const auto colon = item.find(':');
    if (colon == std::string_view::npos || colon == 0) {
      prompter.ShowMessage(std::string(rest) + " error");
      return;
    }
    const std::string_view key = Trim(item.substr(0, colon), kBlanks);
    const std::string_view value = Trim(item.substr(colon + 1), kBlanks);
    if (key == "name") {
      display_name = std::string(value);
    } else if (key == "type") {
      if (value == "string") field.kind = FIELD_STRING;
    } else if (key == "pos") {
      field.pos = ParseNumber(value);
    } else if (key == "masked") {
      field.masked = ParseNumber(value);
    }
    // A trailing `|` leaves an empty rest, which also ends the loop.
    if (end == rest.size()) break;
    rest = rest.substr(end + 1);
  }
}

struct TypeAndIdentifier {
  int32_t bits = 0;
  std::string_view identifier_text;  // where the identifier begins
};

// The base type of a declaration and the text after its type words.
std::optional<TypeAndIdentifier> ReadTypeWords(std::string_view declaration) {
  // After "unsigned", each width word must be followed by a blank or line break. So "unsigned int"
  // at the very end of the text matches nothing and gives no type.
  if (declaration.starts_with(kUnsignedWord)) {
    std::string_view rest = SkipLeading(declaration.substr(kUnsignedWord.size()), kWordBreaks);
    std::optional<std::size_t> best;  // index into kUnsignedWidths
    for (bool matched = true; matched;) {
      matched = false;
      for (std::size_t r = 0; r < std::size(kUnsignedWidths); ++r) {
        const std::string_view word = kUnsignedWidths[r].word;
        if (rest.starts_with(word) && rest.size() > word.size() &&
            kWordBreaks.find(rest[word.size()]) != std::string_view::npos) {
          // The lowest table index wins: "unsigned short int" takes short's 16 bits.
          if (!best || r < *best) best = r;
          rest = SkipLeading(rest.substr(word.size()), kWordBreaks);
          matched = true;
          break;
        }
      }
    }
    if (!best) return std::nullopt;
    return TypeAndIdentifier{kUnsignedWidths[*best].bits, rest};
  }
  // Only a prefix is tested, and the identifier text starts after the declaration's first blank or
  // tab. "UINT16 pid : 13" gives 16 bits and "pid : 13".
  for (const TypeWord& type : kBaseTypes) {
    if (!declaration.starts_with(type.word)) continue;
    const auto blank = declaration.find_first_of(kTypeSeparators);
    if (blank == std::string_view::npos) return std::nullopt;
    return TypeAndIdentifier{type.bits, SkipLeading(declaration.substr(blank + 1), kWordBreaks)};
  }
  return std::nullopt;
}

struct Identifier {
  std::string name;
  int32_t element_count = 0;  // 0 when there is no `[...]`
};

// The C identifier of a declaration and its element count.
std::optional<Identifier> ReadIdentifier(std::string_view text) {
  Identifier out;
  const auto word_end = text.find_first_of(kWordBreaks);
  if (word_end == std::string_view::npos) {
    out.name = std::string(text);
  } else {
    out.name = std::string(text.substr(0, word_end));
    // `name [3]` is read as `name[3]`.
    const std::string_view remainder = text.substr(word_end);
    const auto close = remainder.find(']');
    if (close != std::string_view::npos) {
      out.name += SkipLeading(remainder.substr(0, close + 1), kWordBreaks);
    }
  }
  if (const auto colon = out.name.find(':'); colon != std::string::npos) out.name.resize(colon);
  if (const auto attr = out.name.find(kAttributeOpen); attr != std::string::npos) {
    out.name.resize(attr);
  }
  if (const auto open = out.name.find('['); open != std::string::npos) {
    const auto close = out.name.find(']', open + 1);
    if (close == std::string::npos) return std::nullopt;
    out.element_count = ParseNumber(std::string_view(out.name).substr(open + 1, close - open - 1));
    out.name.resize(open);
  }
  out.name = std::string(Trim(out.name, kWordBreaks));
  return out;
}

}  // namespace

// Every line is written back with '\n', including a last line that had none, and a CR before LF is
// dropped: "a\r\nb" gives "a\nb\n". The number of lines stays the same.
std::string StripLineComments(std::string_view file_text) {
  std::string out;
  out.reserve(file_text.size() + 1);
  bool in_comment = false;
  std::size_t start = 0;
  while (start < file_text.size()) {
    const auto newline = file_text.find('\n', start);
    const std::size_t end = newline == std::string_view::npos ? file_text.size() : newline;
    std::string_view line = file_text.substr(start, end - start);
    if (newline != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    out += CutLineComment(line, in_comment);
    out += '\n';
    start = end + 1;
  }
  return out;
}

std::string StripBlockComments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  bool in_comment = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (TogglesString(text, i)) {
      in_string = !in_string;
    } else if (!in_string && !in_comment && c == '/' && i + 2 < text.size() && text[i + 1] == '*' &&
               text[i + 2] != '#') {
      in_comment = true;
      ++i;
      continue;
    } else if (!in_string && in_comment && c == '*' && i + 1 < text.size() && text[i + 1] == '/' &&
               i >= 2 && text[i - 1] != '@') {
      in_comment = false;
      ++i;
      continue;
    }
    if (!in_comment) out += c;
  }
  return out;
}

// Uses the first occurrence of the marker and skips blanks and `;` after it. A `{` must be at
// index 0 or 1 of what remains; with no `{` at all, the body starts right there. The body ends at
// the first `}`, so "{ int a; }" gives " int a; ".
std::optional<std::string_view> LocateNodeBody(std::string_view text, int kind) {
  const std::string_view marker = NodeMarker(kind);
  if (marker.empty()) return std::nullopt;
  const auto at = text.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view rest = SkipLeading(text.substr(at + marker.size()), kLeadingSkip);
  const auto brace = rest.find('{');
  std::size_t body_start = 0;
  if (brace != std::string_view::npos) {
    if (brace > 1) return std::nullopt;
    body_start = brace + 1;
  }
  const auto close = rest.find('}', body_start);
  if (close == std::string_view::npos) return std::nullopt;
  return rest.substr(body_start, close - body_start);
}

int CountDeclarations(std::string_view body) {
  // Every `;` counts, empty ones included, so this count can exceed what SplitDeclarations
  // returns. It is capped at the int32 maximum.
  int64_t count = 0;
  for (const char c : body) {
    if (c == ';') ++count;
  }
  return static_cast<int>(std::min(count, kMaxInt32));
}

// Leading `;` are skipped with the blanks, so no empty declaration is produced; text after the
// last `;` is dropped.
std::vector<std::string_view> SplitDeclarations(std::string_view body) {
  std::vector<std::string_view> out;
  std::string_view rest = SkipLeading(body, kLeadingSkip);
  for (auto semi = rest.find(';'); semi != std::string_view::npos; semi = rest.find(';')) {
    out.push_back(rest.substr(0, semi));
    rest = SkipLeading(rest.substr(semi + 1), kLeadingSkip);
  }
  return out;
}

std::optional<FieldLayout> ParseDeclaration(std::string_view declaration, Prompter& prompter) {
  const std::string_view decl = SkipLeading(declaration, kLeadingSkip);

  auto attr_open = decl.find(kAttributeOpen);
  auto attr_close = std::string_view::npos;
  if (attr_open != std::string_view::npos) {
    attr_close = decl.find(kAttributeClose, attr_open + kAttributeOpen.size());
    if (attr_close == std::string_view::npos) attr_open = std::string_view::npos;
  }
  const bool has_attributes = attr_open != std::string_view::npos;
  // Only what lies before the attribute comment decides between bit-field and array.
  const auto colon = decl.find(':');
  // A `:` after the attribute comment, such as one inside `pos: 3`, does not make a bit-field.
  const bool bit_field = colon != std::string_view::npos && (!has_attributes || colon < attr_open);
  const auto bracket = decl.find('[');
  const bool array =
      !bit_field && bracket != std::string_view::npos && (!has_attributes || bracket < attr_open);

  FieldLayout field;
  std::optional<std::string> display_name;
  // Attributes are applied before the type is read, so their error message can appear for a
  // declaration that is then rejected.
  if (has_attributes) {
    const auto list_start = attr_open + kAttributeOpen.size();
    ApplyAttributes(decl.substr(list_start, attr_close - list_start), field, display_name,
                    prompter);
  }

  const auto type = ReadTypeWords(decl);
  if (!type) return std::nullopt;
  const auto identifier = ReadIdentifier(type->identifier_text);
  if (!identifier) return std::nullopt;

  int32_t width = type->bits;
  if (bit_field) {
    width = ParseNumber(decl.substr(colon + 1));
    // A bit-field width must lie in 1..32; "UINT16 pid:13" gives width 13.
    if (width <= 0 || width > kMaxBitFieldWidth) return std::nullopt;
  }

  if (array) {
    // "UINT8 name[20]" gives width 8 and total_bits 160, stays a string when its attributes said
    // so, and otherwise becomes an array.
    const int64_t total = int64_t{type->bits} * identifier->element_count;
    if (identifier->element_count < 0 || total > kMaxInt32) return std::nullopt;
    field.width = type->bits;
    field.total_bits = static_cast<int32_t>(total);
    if (field.kind != FIELD_STRING) field.kind = FIELD_ARRAY;
  } else {
    field.width = width;
    field.total_bits = width;
  }

  field.name = std::string(CutUtf8(display_name ? *display_name : identifier->name, kMaxFieldName));
  return field;
}

// Fields are laid out back to back. For UINT16 a, then UINT8 b[3], then c: a is at word 0 bit 0, b
// at word 0 bit 16, and c at word 1 bit 8. The first bad declaration stops the kind with complete
// still false.
ParsedLayout ParseLayout(std::string_view body, Prompter& prompter, int kind) {
  ParsedLayout out;
  int64_t next_bit = 0;
  for (const std::string_view declaration : SplitDeclarations(body)) {
    auto field = ParseDeclaration(declaration, prompter);
    if (!field) return out;
    // A field refused by PosBeyondColumns is handed back for the caller to report, and the fields
    // before it are kept.
    if (PosBeyondColumns(kind, *field)) {
      out.refused = std::move(*field);
      return out;
    }
    const int64_t word = next_bit / kBitsPerWord;
    if (word > kMaxInt32) return out;
    field->word_index = static_cast<int32_t>(word);
    field->bit_offset = static_cast<int32_t>(next_bit % kBitsPerWord);
    next_bit += field->total_bits;
    out.fields.push_back(std::move(*field));
  }
  out.complete = true;
  return out;
}

int ParseTemplateText(std::string_view text, NodeTemplate& tmpl, Prompter& prompter) {
  const std::string source = StripBlockComments(StripLineComments(text));

  // First every kind must have a body with at least one declaration; nothing
  // is replaced before that is known.
  std::array<std::string_view, kNodeKindCount> bodies{};
  std::array<int, kNodeKindCount> declared{};
  for (int kind = 0; kind < kNodeKindCount; ++kind) {
    const auto body = LocateNodeBody(source, kind);
    if (!body) return 0;
    declared[static_cast<std::size_t>(kind)] = CountDeclarations(*body);
    if (declared[static_cast<std::size_t>(kind)] <= 0) return 0;
    bodies[static_cast<std::size_t>(kind)] = *body;
  }

  for (int kind = 0; kind < kNodeKindCount; ++kind) {
    const auto k = static_cast<std::size_t>(kind);
    ParsedLayout parsed = ParseLayout(bodies[k], prompter, kind);
    // The refused field is reported before the partial layout is stored.
    if (parsed.refused) prompter.ShowMessage(PosBeyondColumnsText(kind, *parsed.refused));
    if (!parsed.complete) {
      // Kinds before this one already hold their new layouts; later kinds stay as they were.
      tmpl.SetPartialLayout(kind, std::move(parsed.fields), declared[k]);
      return 0;
    }
    tmpl.SetLayout(kind, std::move(parsed.fields), declared[k]);
  }
  return 1;
}

int ParseTemplate(const std::string& header_path, NodeTemplate& tmpl, Prompter& prompter) {
  const FileContents file = ReadLimitedFile(header_path, kTemplateHeaderLimit);
  if (!file.ok()) {
    prompter.ShowMessage(file.message);
    return 0;
  }
  // The bytes are viewed as characters as they are, with no decoding.
  const std::string_view text(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
  return ParseTemplateText(text, tmpl, prompter);
}

}  // namespace velmora
