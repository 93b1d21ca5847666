#include "model/node_template.h"

namespace velmora {

int FieldList::Find(std::string_view name) const {
  if (name.empty()) return -1;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (!entries_[i]) return -1;
    if (entries_[i]->name == name) return static_cast<int>(i);
  }
  return -1;
}

int FieldList::LeadingCount() const {
  int n = 0;
  for (const auto& e : entries_) {
    if (!e) break;
    ++n;
  }
  return n;
}

std::optional<FieldList> NodeTemplate::BuildColumnTable(const std::vector<FieldLayout>& fields) {
  int max = 0;
  for (const auto& f : fields) {
    if (f.pos != -1 && f.pos != 0 && f.pos > max) max = f.pos;
  }
  if (max <= 0) return std::nullopt;
  std::vector<std::optional<FieldLayout>> table(static_cast<std::size_t>(max) + 2);
  for (const auto& f : fields) {
    if (f.pos >= 1) table[static_cast<std::size_t>(f.pos - 1)] = f;
  }
  return FieldList(std::move(table));
}

void NodeTemplate::Store(int kind, std::vector<FieldLayout> fields, int declared_count,
                         bool with_columns) {
  if (!ValidKind(kind)) return;
  KindLayout& k = kinds_[static_cast<std::size_t>(kind)];
  k = KindLayout{};
  k.present = true;
  k.declared_count = declared_count;
  int64_t bits = 0;
  for (const auto& f : fields) bits += f.total_bits;
  k.node_size = (bits > 0 && bits % 8 == 0 && bits / 8 <= INT32_MAX) ? static_cast<int>(bits / 8) : 0;
  if (with_columns && kind != NODE_DEF_PROG) {
    k.columns = BuildColumnTable(fields);
    k.column_count = k.columns ? k.columns->LeadingCount() : 0;
  }
  std::vector<std::optional<FieldLayout>> entries;
  entries.reserve(fields.size());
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
    default: return "";
  }
}

}  // namespace velmora
