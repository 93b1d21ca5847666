#pragma once

// Checks the template targets make on whatever layouts an input produced.

#include <cstdio>
#include <cstdlib>

#include "model/compiled_template.h"
#include "model/database.h"
#include "model/node_template.h"
#include "model/service_list_view.h"

namespace velmora::fuzz {

[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "velmora fuzz: %s\n", what);
  std::abort();
}

// The service list's column set-up walks every entry of a column table, so a
// pos near the top of the integer range takes minutes; the core is to refuse
// such positions (a known fault handled apart). Until then the targets skip
// that step for layouts with a column beyond this.
inline constexpr int kColumnSetUpPosLimit = 4096;

inline bool ColumnsSmall(const NodeTemplate& tmpl, int kind) {
  const FieldList* list = tmpl.Layout(kind, FieldTable::kDeclarations);
  if (list == nullptr) return true;
  for (std::size_t i = 0; i < list->size(); ++i) {
    const FieldLayout* f = list->at(static_cast<int>(i));
    if (f != nullptr && f->pos > kColumnSetUpPosLimit) return false;
  }
  return true;
}

// Every accessor of every kind, the well-known name lookups, and the list
// view's columns for the service layout.
inline void TouchLayouts(const NodeTemplate& tmpl, Prompter& prompter) {
  for (int kind = -1; kind <= kNodeKindCount; ++kind) {
    (void)tmpl.HasLayout(kind);
    (void)tmpl.NodeSize(kind);
    (void)tmpl.DeclaredFieldCount(kind);
    const int columns = tmpl.ColumnCount(kind);
    const int entries = tmpl.EntryCount(kind);
    if (columns < 0 || entries < 0) Fail("negative column or entry count");
    for (FieldTable table : {FieldTable::kColumns, FieldTable::kDeclarations}) {
      const FieldList* list = tmpl.Layout(kind, table);
      if (list == nullptr) continue;
      for (std::string_view name : {kFieldSatId, kFieldTpId, kFieldSatName, kFieldServiceType,
                                    kFieldAudioCount, kFieldAudioPid1, kFieldFrq}) {
        const int at = list->Find(name);
        if (at >= 0 && (list->at(at) == nullptr || list->at(at)->name != name)) {
          Fail("FindField gave an entry of another name");
        }
      }
      // DEF_PROG has no column table; asking for one gives its declarations.
      if (table == FieldTable::kColumns && kind != NODE_DEF_PROG &&
          list->LeadingCount() != columns) {
        Fail("cached column count differs from the column table");
      }
    }
  }
  if (ColumnsSmall(tmpl, NODE_PROG)) {
    Database db(tmpl, prompter);
    ServiceListView view(db);
    view.SetUpColumns();
  }
}

// Declaration lists and column tables of two templates, kind by kind.
inline bool SameLayouts(const NodeTemplate& a, const NodeTemplate& b, int kind) {
  if (a.HasLayout(kind) != b.HasLayout(kind)) return false;
  if (a.NodeSize(kind) != b.NodeSize(kind) || a.ColumnCount(kind) != b.ColumnCount(kind)) {
    return false;
  }
  for (FieldTable table : {FieldTable::kDeclarations, FieldTable::kColumns}) {
    const FieldList* la = a.Layout(kind, table);
    const FieldList* lb = b.Layout(kind, table);
    if ((la == nullptr) != (lb == nullptr)) return false;
    if (la == nullptr) continue;
    if (la->size() != lb->size()) return false;
    for (std::size_t i = 0; i < la->size() && i < 4096; ++i) {
      const FieldLayout* fa = la->at(static_cast<int>(i));
      const FieldLayout* fb = lb->at(static_cast<int>(i));
      if ((fa == nullptr) != (fb == nullptr)) return false;
      if (fa != nullptr && !(*fa == *fb)) return false;
    }
  }
  return true;
}

}  // namespace velmora::fuzz
