#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_io.h"
#include "common/prompter.h"
#include "model/node_template.h"

namespace velmora {

// Shown by the caller when ParseTemplate returns 0.
inline constexpr std::string_view kParseTemplateFailedText = "ParseTemplate failed!";

// The largest template header read: firmware headers are a few hundred
// kilobytes at most. Larger files are refused before they are read.
inline constexpr FileLimit kTemplateHeaderLimit{8u << 20, "template header"};

// Reads the firmware header at `header_path` and replaces the four node
// layouts from the structures behind their marker comments. Returns 1 on
// success, 0 when the file cannot be read or any layout fails.
//
// On failure the template is left as far as parsing got: the kinds before the
// failing one (in the order TP, SAT, PROG, DEF_PROG) hold their new layouts,
// the failing kind holds the fields parsed before its failing declaration and
// no column table, and the later kinds keep their previous layouts. When a
// marker or a body is missing, nothing is replaced at all. A malformed
// attribute item is reported through `prompter` ("<rest of the list> error")
// and does not fail the declaration. A TP, SAT or PROG field whose pos lies
// beyond kMaxColumnPos fails its layout with PosBeyondColumnsText; a file that
// cannot be read (missing, a folder, a fifo, larger than kTemplateHeaderLimit)
// is reported with its reason. The caller then shows "ParseTemplate failed!".
[[nodiscard]] int ParseTemplate(const std::string& header_path, NodeTemplate& tmpl,
                                Prompter& prompter);

// As ParseTemplate, on the header's text.
[[nodiscard]] int ParseTemplateText(std::string_view text, NodeTemplate& tmpl, Prompter& prompter);

// The stages of ParseTemplateText, in pipeline order.

// Cuts a `//` comment off every line, honouring double-quoted strings (per
// line) and block comments (across lines). Lines end at LF; a CR before the LF
// is dropped. Every remaining line is followed by a LF.
std::string StripLineComments(std::string_view file_text);

// Removes block comments except the ones opening with "/*#" and closing with
// "@*/", which carry the node markers and the field attributes.
std::string StripBlockComments(std::string_view text);

// The text between the `{` after the marker of `kind` and the next `}`.
// Nothing when the marker or the `}` is missing, or when the `{` is not the
// first or second character after the marker (blanks, line breaks and
// semicolons skipped).
std::optional<std::string_view> LocateNodeBody(std::string_view text, int kind);

// The number of `;` in a node body: the declared field count.
int CountDeclarations(std::string_view body);

// The declarations of a node body: the pieces before each `;`, with leading
// blanks, line breaks, tabs and empty statements skipped. Text after the last
// `;` is not a declaration.
std::vector<std::string_view> SplitDeclarations(std::string_view body);

// One field declaration such as `UINT16 audio_pid[3] /*#name:Audio Pid1|pos:5@*/`.
// Word index and bit offset are left 0; ParseLayout places the field. Nothing
// when the declaration is malformed.
std::optional<FieldLayout> ParseDeclaration(std::string_view declaration, Prompter& prompter);

// Fields of one node body in declaration order, placed one after another from
// bit 0 of word 0. `complete` is false when a declaration failed; `fields` then
// holds the ones before it. For a kind with columns (TP, SAT, PROG) a field
// whose pos lies beyond kMaxColumnPos fails the layout too and is kept in
// `refused`.
struct ParsedLayout {
  std::vector<FieldLayout> fields;
  bool complete = false;
  std::optional<FieldLayout> refused;
};
ParsedLayout ParseLayout(std::string_view body, Prompter& prompter, int kind = NODE_DEF_PROG);

}  // namespace velmora
