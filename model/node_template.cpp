/*
 * Keeps the field layouts of each node kind in two indexed tables: the declarations in stored
 * order and, when built with columns, a column table keyed by each field's 1-based pos. FieldList
 * stores only present entries, as (index, layout) pairs sorted by index beside a nominal size, so
 * lookups binary-search and absent slots give nullptr. Store rebuilds a kind from scratch each
 * time and derives its byte size and column count. Layout answers NODE_DEF_PROG with its
 * declarations whichever table is asked for, and NodeMarker and NodeName give each kind's marker
 * text.
 */
#include "model/node_template.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace velmora {

// size_ counts empty slots too, while present_ keeps only filled ones, ascending because indexes
// are visited in order.
FieldList::FieldList(std::vector<std::optional<FieldLayout>> entries) : size_(entries.size()) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i]) present_.emplace_back(i, std::move(*entries[i]));
  }
}

FieldList FieldList::FromIndexed(std::size_t size,
                                 std::vector<std::pair<std::size_t, FieldLayout>> fields) {
  FieldList list;
  list.size_ = size;
  // Stable, so that of two fields for one index the later one is last.
  std::stable_sort(fields.begin(), fields.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& f : fields) {
    // Indexes at or beyond `size` are dropped. After sorting, a repeated index overwrites the
    // entry before it, so present_ stays strictly ascending.
    if (f.first >= size) continue;
    if (!list.present_.empty() && list.present_.back().first == f.first) {
      list.present_.back().second = std::move(f.second);
    } else {
      list.present_.push_back(std::move(f));
    }
  }
  return list;
}

// Out-of-range and absent slots both give nullptr; lower_bound relies on present_ being sorted by
// index.
const FieldLayout* FieldList::at(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= size_) return nullptr;
  const auto key = static_cast<std::size_t>(index);
  auto it = std::lower_bound(present_.begin(), present_.end(), key,
                             [](const auto& entry, std::size_t k) { return entry.first < k; });
  return (it != present_.end() && it->first == key) ? &it->second : nullptr;
}

// Only the leading run of slots 0..n-1 is searched, so a name after the first gap is never found.
// Within that run the list position equals the index returned, and the first match wins.
int FieldList::Find(std::string_view name) const {
  if (name.empty()) return -1;
  const int leading = LeadingCount();
  for (int i = 0; i < leading; ++i) {
    if (present_[static_cast<std::size_t>(i)].second.name == name) return i;
  }
  return -1;
}

// Example: present indexes 0, 1 and 3 give 2.
int FieldList::LeadingCount() const {
  int n = 0;
  while (static_cast<std::size_t>(n) < present_.size() &&
         present_[static_cast<std::size_t>(n)].first == static_cast<std::size_t>(n)) {
    ++n;
  }
  return n;
}

// Field pos n becomes column index n - 1; fields with pos 0 or below are not columns. Positions 1,
// 2 and 5 give size 7 with slots 0, 1 and 4 and a leading count of 2. Without any positive pos
// there is no table.
std::optional<FieldList> NodeTemplate::BuildColumnTable(const std::vector<FieldLayout>& fields) {
  int max = 0;
  for (const auto& f : fields) {
    if (f.pos != -1 && f.pos != 0 && f.pos > max) max = f.pos;
  }
  if (max <= 0) return std::nullopt;
  std::vector<std::pair<std::size_t, FieldLayout>> columns;
  for (const auto& f : fields) {
    if (f.pos >= 1) columns.emplace_back(static_cast<std::size_t>(f.pos - 1), f);
  }
  return FieldList::FromIndexed(static_cast<std::size_t>(max) + 2, std::move(columns));
}

void NodeTemplate::Store(int kind, std::vector<FieldLayout> fields, int declared_count,
                         bool with_columns) {
  // Invalid kinds are ignored; otherwise the kind's previous layout is discarded in full before
  // the new one is set.
  if (!ValidKind(kind)) return;
  KindLayout& k = kinds_[static_cast<std::size_t>(kind)];
  k = KindLayout{};
  k.present = true;
  k.declared_count = declared_count;
  int64_t bits = 0;
  for (const auto& f : fields) bits += f.total_bits;
  // Node size is the summed bits as bytes only when positive, a whole number of bytes and within
  // int; otherwise it is 0, so 100 bits gives 0.
  k.node_size = (bits > 0 && bits % 8 == 0 && bits / 8 <= INT32_MAX) ? static_cast<int>(bits / 8) : 0;
  // NODE_DEF_PROG never gets a column table. Without one, column_count keeps its reset value and
  // Layout gives nullptr for columns.
  if (with_columns && kind != NODE_DEF_PROG) {
    k.columns = BuildColumnTable(fields);
    k.column_count = k.columns ? k.columns->LeadingCount() : 0;
  }
  std::vector<std::optional<FieldLayout>> entries;
  entries.reserve(fields.size());
  // Every declaration slot is filled, in the order given, so Find on declarations covers all
  // names.
  for (auto& f : fields) entries.emplace_back(std::move(f));
  k.declarations = FieldList(std::move(entries));
}

void NodeTemplate::SetLayout(int kind, std::vector<FieldLayout> fields, int declared_count) {
  Store(kind, std::move(fields), declared_count, true);
}

void NodeTemplate::SetPartialLayout(int kind, std::vector<FieldLayout> fields,
                                    int declared_count) {
  Store(kind, std::move(fields), declared_count, false);
}

void NodeTemplate::Clear(int kind) {
  if (ValidKind(kind)) kinds_[static_cast<std::size_t>(kind)] = KindLayout{};
}

void NodeTemplate::ClearAll() {
  for (int k = 0; k < kNodeKindCount; ++k) Clear(k);
}

bool NodeTemplate::HasLayout(int kind) const {
  return ValidKind(kind) && kinds_[static_cast<std::size_t>(kind)].present;
}

const FieldList* NodeTemplate::Layout(int kind, FieldTable table) const {
  if (!HasLayout(kind)) return nullptr;
  const KindLayout& k = kinds_[static_cast<std::size_t>(kind)];
  // NODE_DEF_PROG always answers with its declarations; other kinds give nullptr for columns when
  // none were built.
  if (table == FieldTable::kDeclarations || kind == NODE_DEF_PROG) return &k.declarations;
  return k.columns ? &*k.columns : nullptr;
}

int NodeTemplate::ColumnCount(int kind) const {
  return ValidKind(kind) ? kinds_[static_cast<std::size_t>(kind)].column_count : 0;
}

int NodeTemplate::NodeSize(int kind) const {
  return ValidKind(kind) ? kinds_[static_cast<std::size_t>(kind)].node_size : 0;
}

int NodeTemplate::DeclaredFieldCount(int kind) const {
  return ValidKind(kind) ? kinds_[static_cast<std::size_t>(kind)].declared_count : 0;
}

int NodeTemplate::EntryCount(int kind) const {
  return HasLayout(kind)
             ? static_cast<int>(kinds_[static_cast<std::size_t>(kind)].declarations.size())
             : 0;
}

// -1 when the kind has no such table or the name is outside the list's leading run.
int NodeTemplate::FindField(int kind, FieldTable table, std::string_view name) const {
  const FieldList* list = Layout(kind, table);
  return list ? list->Find(name) : -1;
}

const char* NodeMarker(int kind) {
  switch (kind) {
    case NODE_TP: return "/*#tp_node@*/";
    case NODE_SAT: return "/*#sat_node@*/";
    case NODE_PROG: return "/*#prog_node@*/";
    case NODE_DEF_PROG: return "/*#def_prog_node@*/";
    // Unknown kinds give an empty marker, and so an empty NodeName.
    default: return "";
  }
}

std::string_view NodeName(int kind) {
  std::string_view marker = NodeMarker(kind);
  constexpr std::string_view kOpen = "/*#";
  constexpr std::string_view kClose = "@*/";
  if (marker.size() < kOpen.size() + kClose.size()) return {};
  return marker.substr(kOpen.size(), marker.size() - kOpen.size() - kClose.size());
}

bool PosBeyondColumns(int kind, const FieldLayout& field) {
  // Only TP, SAT and PROG kinds are checked; NODE_DEF_PROG never counts as beyond kMaxColumnPos.
  return (kind == NODE_TP || kind == NODE_SAT || kind == NODE_PROG) && field.pos > kMaxColumnPos;
}

std::string PosBeyondColumnsText(int kind, const FieldLayout& field) {
  return "pos " + std::to_string(field.pos) + " of field \"" + field.name + "\" in " +
         std::string(NodeName(kind)) + " is beyond the last column (" +
         std::to_string(kMaxColumnPos) + ")";
}

}  // namespace velmora
