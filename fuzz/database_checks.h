#pragma once

// Field, order-number, navigator and list work the database targets do on
// whatever a region or record gave them.

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/template_checks.h"
#include "model/database.h"
#include "model/nav_tree.h"
#include "model/navigator.h"
#include "model/service_list_view.h"

namespace velmora::fuzz {

inline constexpr int kKinds[] = {NODE_TP, NODE_SAT, NODE_PROG, NODE_DEF_PROG};
// Indexes tried past each list's end, and the slots visited: the first few and
// the last (a table may list thousands).
inline constexpr int kBeyondLists = 2;
inline constexpr int kFirstSlots = 3;
// Array elements tried: before, at and after the ends of a 20-entry array.
inline constexpr int kElements[] = {-1, 0, 1, 19, 20};

inline std::vector<int> SlotsToVisit(const Database& db, int kind) {
  const int slots = db.image().SlotCount(kind);
  std::vector<int> visit;
  for (int slot = -1; slot <= slots && slot < kFirstSlots; ++slot) visit.push_back(slot);
  if (slots > kFirstSlots) {
    visit.push_back(slots - 1);
    visit.push_back(slots);
  }
  return visit;
}

// Number of entries of a list worth visiting (column tables can be sparse and
// very long).
inline int ListLength(const FieldList* list) {
  return list ? static_cast<int>(std::min<std::size_t>(list->size(), 64)) : 0;
}

// Reads every field of the visited slots, by column (every element of
// arrays) and by declaration, and their order numbers.
inline void ReadAll(Database& db) {
  const NodeTemplate& layouts = db.layouts();
  for (int kind : kKinds) {
    const FieldList* columns = layouts.Layout(kind, FieldTable::kColumns);
    const FieldList* declarations = layouts.Layout(kind, FieldTable::kDeclarations);
    for (int slot : SlotsToVisit(db, kind)) {
      for (int c = -1; c < ListLength(columns) + kBeyondLists; ++c) {
        const FieldLayout* field = columns ? columns->at(c) : nullptr;
        if (field != nullptr && field->kind == FIELD_ARRAY) {
          for (int element : kElements) (void)db.GetFieldText(kind, slot, c, element);
        } else {
          (void)db.GetFieldText(kind, slot, c, 0);
          (void)db.GetFieldNumber(kind, slot, c, 0);
        }
      }
      for (int d = -1; d < ListLength(declarations) + kBeyondLists; ++d) {
        (void)db.GetFieldTextByDeclaration(kind, slot, d);
      }
      (void)db.ReadOrderNumber(kind, slot);
    }
  }
}

// Writes texts of every shape into every field of the first slot.
inline void WriteAll(Database& db) {
  const NodeTemplate& layouts = db.layouts();
  static const std::string kTexts[] = {"0x1F", "Ünïcödé ✓ " + std::string(70, 'x')};
  for (int kind : {NODE_TP, NODE_SAT, NODE_PROG}) {
    const int slots = std::min(db.image().SlotCount(kind), 1);
    for (FieldTable table : {FieldTable::kColumns, FieldTable::kDeclarations}) {
      const FieldList* list = layouts.Layout(kind, table);
      for (int slot = 0; slot < slots; ++slot) {
        for (int f = 0; f < ListLength(list); ++f) {
          for (const std::string& text : kTexts) {
            (void)db.SetFieldTextIfChanged(kind, slot, f, text, 1, table);
          }
          (void)db.SetFieldText(kind, slot, f, "12", 20, table);
          (void)db.SetFieldNumberIfChanged(kind, slot, f, 77, table);
        }
      }
    }
  }
}

// The navigator and each item's service list, cells included.
inline void Browse(Database& db) {
  if (!ColumnsSmall(db.layouts(), NODE_PROG)) return;
  NavTree tree;
  Navigator navigator(tree, db);
  ServiceListView view(db);
  navigator.AddObserver(&view);
  view.SetUpColumns();
  navigator.Fill();
  std::vector<NavItem*> items;
  tree.ForEach([&](NavItem& item) { items.push_back(&item); });
  Report("tree of %zu items over %d satellite, %d transponder and %d service slots", items.size(),
         db.image().SlotCount(NODE_SAT), db.image().SlotCount(NODE_TP),
         db.image().SlotCount(NODE_PROG));
  for (NavItem* item : items) {
    navigator.Select(item);
    for (int row = 0; row < view.row_count(); ++row) (void)view.Cells(row);
  }
  for (int filter : {0, 1}) view.SetTypeFilter(filter);
  navigator.RemoveObserver(&view);
}

}  // namespace velmora::fuzz
