#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_io.h"
#include "model/node_template.h"

namespace velmora {

// The compiled template (script.ini): the node layouts as a sequence of
// sections, each a marker text and its field records, all integers
// little-endian:
//   u16 L, L bytes marker (e.g. "/*#tp_node@*/"), i16 N, N records;
//   record: u16 M (0..255), M bytes name, then int32 kind, masked, pos, width,
//   total bits, bit offset, word index.

// The largest compiled template read; the ones this program writes are a few
// kilobytes. Larger files are refused before they are read.
inline constexpr FileLimit kCompiledTemplateLimit{1u << 20, "compiled template"};

// Shown by the caller after a successful save.
inline constexpr std::string_view kSaveTemplateOkText = "Save template ok.";
// Shown by the caller when there is nothing to save (see CanSaveCompiledTemplate).
inline constexpr std::string_view kTemplateMissingText = "Template doesn't exist!";

// True when the TP, SAT and PROG layouts all exist, which saving requires.
bool CanSaveCompiledTemplate(const NodeTemplate& tmpl);

// The compiled form of `tmpl`: sections TP, SAT, PROG, then DEF_PROG when that
// layout exists. Each section holds the records of the declaration list, and N
// is the number of records. Nothing when TP, SAT or PROG is missing or a list
// holds more records than N can count.
std::optional<std::vector<uint8_t>> SerializeCompiledTemplate(const NodeTemplate& tmpl);

// Writes the compiled form to `path`, replacing the file as a whole. False,
// with nothing written, when there is nothing to save or the file cannot be
// written. The caller tells the two apart with CanSaveCompiledTemplate.
[[nodiscard]] bool SaveCompiledTemplate(const NodeTemplate& tmpl, const std::string& path);

// How reading a compiled template ended. A failed template (`ok` false)
// carries the reason for the user in `message`.
struct CompiledTemplateLoad {
  bool ok = true;
  std::string message;
};

// Replaces layouts from compiled bytes. TP, SAT and PROG are cleared first;
// DEF_PROG is kept unless the bytes carry it. Sections are read in order to the
// end; a section that is cut short or holds a marker length outside 1..1023, a
// name length above 255 or a negative record count stops the load, and the
// sections read before it stay in effect. Sections with unknown markers are
// skipped. A section's column table is rebuilt from its records and its
// declared field count is N.
// The template fails when a TP, SAT or PROG record has a pos beyond
// kMaxColumnPos (the load stops before that section, PosBeyondColumnsText) or
// when, at the end, no layout at all was loaded (an empty file, for one):
// "No node layouts in `source`". Damage that merely stops the load early is
// not a failure, as long as a layout was read.
CompiledTemplateLoad LoadCompiledTemplate(std::span<const uint8_t> bytes, NodeTemplate& tmpl,
                                          std::string_view source = "the compiled template");

// As LoadCompiledTemplate, on the file at `path` (named in the message). A
// file that cannot be read (missing, a folder, a fifo, larger than
// kCompiledTemplateLimit) fails with its reason and leaves `tmpl` untouched.
[[nodiscard]] CompiledTemplateLoad LoadCompiledTemplateFile(const std::string& path,
                                                            NodeTemplate& tmpl);

}  // namespace velmora
