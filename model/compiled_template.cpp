/*
 * Writes a NodeTemplate's field layouts as a compiled file and reads them back. Each section holds
 * a 16-bit little-endian marker length and the marker naming the node kind. A 16-bit record count
 * follows, then per record a 16-bit name length, the name and seven little-endian 32-bit values.
 * Saving needs the NODE_TP, NODE_SAT and NODE_PROG layouts and adds NODE_DEF_PROG when present.
 * Loading reads sections until the bytes end or one is malformed, installing those of a known
 * kind.
 */
#include "model/compiled_template.h"

#include <limits>
#include <utility>

#include "common/byte_order.h"
#include "common/file_io.h"
#include "common/text_codec.h"

namespace velmora {
namespace {

constexpr std::size_t kMinMarkerLength = 1;
// A marker length of 0 or more than 1023 bytes ends the load at that section.
constexpr std::size_t kMaxMarkerLength = 1023;
constexpr std::size_t kFieldValueCount = 7;  // kind, masked, pos, width, total bits, offset, word
constexpr std::size_t kFieldValuesSize = kFieldValueCount * sizeof(int32_t);
// The count is read back as a signed 16-bit number, so saving refuses more records than 32767, the
// largest count that stays non-negative.
constexpr int kMaxRecordCount = std::numeric_limits<int16_t>::max();

void AppendU16(std::vector<uint8_t>& out, uint16_t value) {
  uint8_t bytes[sizeof value];
  StoreLe16(bytes, value);
  out.insert(out.end(), bytes, bytes + sizeof bytes);
}

void AppendI32(std::vector<uint8_t>& out, int32_t value) {
  uint8_t bytes[sizeof value];
  StoreLe32(bytes, static_cast<uint32_t>(value));
  out.insert(out.end(), bytes, bytes + sizeof bytes);
}

void AppendText(std::vector<uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

bool AppendSection(std::vector<uint8_t>& out, const NodeTemplate& tmpl, int kind) {
  const FieldList* list = tmpl.Layout(kind, FieldTable::kDeclarations);
  if (!list) return false;
  std::vector<const FieldLayout*> records;
  for (std::size_t i = 0; i < list->size(); ++i) {
    // Null entries of the declarations list are left out, so the written count is that of the
    // present records.
    if (const FieldLayout* f = list->at(static_cast<int>(i))) records.push_back(f);
  }
  if (records.size() > static_cast<std::size_t>(kMaxRecordCount)) return false;

  const std::string_view marker = NodeMarker(kind);
  AppendU16(out, static_cast<uint16_t>(marker.size()));
  AppendText(out, marker);
  AppendU16(out, static_cast<uint16_t>(records.size()));
  for (const FieldLayout* f : records) {
    // Names are cut to kMaxFieldName, the most the reader accepts.
    const std::string_view name = CutUtf8(f->name, kMaxFieldName);
    AppendU16(out, static_cast<uint16_t>(name.size()));
    AppendText(out, name);
    for (int32_t value :
         {f->kind, f->masked, f->pos, f->width, f->total_bits, f->bit_offset, f->word_index}) {
      AppendI32(out, value);
    }
  }
  return true;
}

// Bounds-checked reads from the compiled bytes.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  bool AtEnd() const { return pos_ >= bytes_.size(); }
  // pos_ never passes the size, so the subtraction does not wrap.
  bool Has(std::size_t count) const { return bytes_.size() - pos_ >= count; }
  std::optional<uint16_t> U16() {
    if (!Has(sizeof(uint16_t))) return std::nullopt;
    const uint16_t v = LoadLe16(bytes_.data() + pos_);
    pos_ += sizeof(uint16_t);
    return v;
  }
  std::optional<int32_t> I32() {
    if (!Has(sizeof(int32_t))) return std::nullopt;
    const auto v = static_cast<int32_t>(LoadLe32(bytes_.data() + pos_));
    pos_ += sizeof(int32_t);
    return v;
  }
  std::optional<std::string> Text(std::size_t count) {
    if (!Has(count)) return std::nullopt;
    std::string s(reinterpret_cast<const char*>(bytes_.data() + pos_), count);
    pos_ += count;
    return s;
  }

 private:
  std::span<const uint8_t> bytes_;
  std::size_t pos_ = 0;
};

struct Section {
  std::string marker;
  std::vector<FieldLayout> fields;
  int declared_count = 0;
};

int KindOfMarker(std::string_view marker) {
  for (int kind = 0; kind < kNodeKindCount; ++kind) {
    if (marker == NodeMarker(kind)) return kind;
  }
  return -1;
}

// One section, or nothing when a stop rule applies. A record of a kind with
// columns whose pos lies beyond them stops the load too, with its message in
// `refusal`.
std::optional<Section> ReadSection(Reader& in, std::string& refusal) {
  Section section;
  const auto marker_length = in.U16();
  if (!marker_length || *marker_length < kMinMarkerLength || *marker_length > kMaxMarkerLength) {
    return std::nullopt;
  }
  auto marker = in.Text(*marker_length);
  if (!marker) return std::nullopt;
  section.marker = std::move(*marker);
  const auto raw_count = in.U16();
  if (!raw_count) return std::nullopt;
  const auto count = static_cast<int16_t>(*raw_count);
  // A raw count of 0x8000 or more reads as negative and ends the load.
  if (count < 0) return std::nullopt;
  section.declared_count = count;
  for (int i = 0; i < count; ++i) {
    const auto name_length = in.U16();
    if (!name_length || *name_length > kMaxFieldName) return std::nullopt;
    auto name = in.Text(*name_length);
    // All seven values are checked at once, so each read below holds a value.
    if (!name || !in.Has(kFieldValuesSize)) return std::nullopt;
    FieldLayout f;
    f.name = std::move(*name);
    for (int32_t* value :
         {&f.kind, &f.masked, &f.pos, &f.width, &f.total_bits, &f.bit_offset, &f.word_index}) {
      *value = *in.I32();
    }
    // Only a record that PosBeyondColumns flags sets refusal, which makes the whole load fail
    // instead of just stopping.
    if (const int kind = KindOfMarker(section.marker); PosBeyondColumns(kind, f)) {
      refusal = PosBeyondColumnsText(kind, f);
      return std::nullopt;
    }
    section.fields.push_back(std::move(f));
  }
  return section;
}

}  // namespace

bool CanSaveCompiledTemplate(const NodeTemplate& tmpl) {
  return tmpl.HasLayout(NODE_TP) && tmpl.HasLayout(NODE_SAT) && tmpl.HasLayout(NODE_PROG);
}

std::optional<std::vector<uint8_t>> SerializeCompiledTemplate(const NodeTemplate& tmpl) {
  if (!CanSaveCompiledTemplate(tmpl)) return std::nullopt;
  std::vector<uint8_t> out;
  for (int kind : {NODE_TP, NODE_SAT, NODE_PROG}) {
    if (!AppendSection(out, tmpl, kind)) return std::nullopt;
  }
  if (tmpl.HasLayout(NODE_DEF_PROG) && !AppendSection(out, tmpl, NODE_DEF_PROG)) {
    return std::nullopt;
  }
  return out;
}

bool SaveCompiledTemplate(const NodeTemplate& tmpl, const std::string& path) {
  const auto bytes = SerializeCompiledTemplate(tmpl);
  return bytes && WriteFileAtomically(path, *bytes);
}

CompiledTemplateLoad LoadCompiledTemplate(std::span<const uint8_t> bytes, NodeTemplate& tmpl,
                                          std::string_view source) {
  // Only these three kinds are cleared; a NODE_DEF_PROG layout already in tmpl stays unless the
  // bytes carry a new one.
  for (int kind : {NODE_TP, NODE_SAT, NODE_PROG}) tmpl.Clear(kind);
  bool loaded = false;
  Reader in(bytes);
  while (!in.AtEnd()) {
    std::string refusal;
    auto section = ReadSection(in, refusal);
    // A refusal fails the load even when earlier sections were installed; those stay set in tmpl.
    if (!refusal.empty()) return {false, std::move(refusal)};
    // Any other malformed section stops reading but keeps what was installed before it, so damage
    // after a good section still loads.
    if (!section) break;
    const int kind = KindOfMarker(section->marker);
    // Sections whose marker names no known kind are skipped.
    if (kind >= 0) {
      tmpl.SetLayout(kind, std::move(section->fields), section->declared_count);
      loaded = true;
    }
  }
  if (!loaded) return {false, "No node layouts in " + std::string(source)};
  return {};
}

CompiledTemplateLoad LoadCompiledTemplateFile(const std::string& path, NodeTemplate& tmpl) {
  // Reads through ReadLimitedFile with kCompiledTemplateLimit; when that reports failure, its
  // message becomes the load's.
  const FileContents file = ReadLimitedFile(path, kCompiledTemplateLimit);
  if (!file.ok()) return {false, file.message};
  return LoadCompiledTemplate(file.bytes, tmpl, path);
}

}  // namespace velmora
