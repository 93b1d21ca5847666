#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

// The four record layouts. The numbers select a table or a layout everywhere
// (TP is 0 and SAT is 1, as the receiver numbers them).
enum NodeKind : int {
  NODE_TP = 0,
  NODE_SAT = 1,
  NODE_PROG = 2,
  NODE_DEF_PROG = 3,
};
inline constexpr int kNodeKindCount = 4;

enum FieldKind : int32_t {
  FIELD_NUMBER = 0,  // bit-field number
  FIELD_STRING = 1,  // UTF-16 big-endian text
  FIELD_ARRAY = 2,   // array of 8/16/32-bit elements
};

// Display names are kept to this many bytes (the compiled template stores a
// one-byte-range length and the firmware tools a 256-byte buffer).
inline constexpr std::size_t kMaxFieldName = 255;

// One field of a node layout.
struct FieldLayout {
  std::string name;      // `name` attribute, else the C identifier; at most 255 bytes
  int32_t kind = FIELD_NUMBER;
  int32_t masked = 0;    // non-zero hides the field from the list columns
  int32_t pos = -1;      // 1-based display column; -1 when absent
  int32_t width = 0;     // bits of one element
  int32_t total_bits = 0;
  int32_t bit_offset = 0;  // 0..31 within the 32-bit word
  int32_t word_index = 0;  // 32-bit word of the record in which the field starts

  bool operator==(const FieldLayout&) const = default;
};

// A declaration list or a column table. Entries may be empty (a column table
// has holes); name lookups stop at the first empty entry, like the
// null-terminated arrays of the firmware tools. Only the non-empty entries are
// stored, so a column table sized by a huge pos costs no memory.
class FieldList {
 public:
  FieldList() = default;
  explicit FieldList(std::vector<std::optional<FieldLayout>> entries);
  // A list of `size` entries, empty except the given (index, field) pairs; an
  // index at or beyond `size` is dropped and a later pair for the same index
  // replaces an earlier one.
  static FieldList FromIndexed(std::size_t size,
                               std::vector<std::pair<std::size_t, FieldLayout>> fields);

  std::size_t size() const { return size_; }
  // The entry at `index`, or nullptr when the index is out of range or the
  // entry is empty.
  const FieldLayout* at(int index) const;
  // Index of the first entry named exactly `name` (case-sensitive), or -1.
  // Stops at the first empty entry; an empty name gives -1.
  int Find(std::string_view name) const;
  // Number of leading non-empty entries.
  int LeadingCount() const;

 private:
  std::size_t size_ = 0;
  // The non-empty entries, sorted by index, one per index.
  std::vector<std::pair<std::size_t, FieldLayout>> present_;
};

// Field index in a layout, as declaration index or column index (pos - 1).
enum class FieldTable { kColumns, kDeclarations };

// The layouts of the four node kinds: the single source of truth for every
// record the program reads or writes. TP, SAT and PROG have a declaration list
// and, when any field has a pos of 1 or more, a column table; DEF_PROG has only
// its declaration list.
class NodeTemplate {
 public:
  // Replaces the layout of `kind` with `fields` in declaration order and the
  // given declared field count; rebuilds the column table (TP, SAT, PROG).
  void SetLayout(int kind, std::vector<FieldLayout> fields, int declared_count);
  // As SetLayout, but leaves the kind without a column table. Used when a
  // header parse fails part-way through a layout: the fields parsed so far stay.
  void SetPartialLayout(int kind, std::vector<FieldLayout> fields, int declared_count);
  // Frees both lists of the kind and resets its counts.
  void Clear(int kind);
  void ClearAll();

  bool HasLayout(int kind) const;
  // Declaration list (kDeclarations) or column table (kColumns); DEF_PROG always
  // gives its declaration list. nullptr when absent or for an invalid kind.
  const FieldList* Layout(int kind, FieldTable table) const;
  // Leading non-empty entries of the column table; 0 without one.
  int ColumnCount(int kind) const;
  // Record size in bytes: the sum of total bits over the declaration list / 8
  // when it is a multiple of 8, else 0 (0 means "no usable layout").
  int NodeSize(int kind) const;
  // The number of declarations the header's node body announced (its `;`
  // count) or the compiled template recorded.
  int DeclaredFieldCount(int kind) const;
  // Number of entries of the declaration list.
  int EntryCount(int kind) const;
  // Index of `name` in the chosen list, or -1 (also for an empty name or an
  // absent layout).
  int FindField(int kind, FieldTable table, std::string_view name) const;

  // Column table built from a declaration list: max + 2 entries where max is
  // the largest pos other than -1 and 0; each field with pos >= 1 copied into
  // entry pos - 1 (a later field with the same pos wins). Nothing when no field
  // has a pos of 1 or more.
  static std::optional<FieldList> BuildColumnTable(const std::vector<FieldLayout>& fields);

 private:
  struct KindLayout {
    bool present = false;
    FieldList declarations;
    std::optional<FieldList> columns;
    int declared_count = 0;
    int column_count = 0;
    int node_size = 0;
  };
  static bool ValidKind(int kind) { return kind >= 0 && kind < kNodeKindCount; }
  void Store(int kind, std::vector<FieldLayout> fields, int declared_count, bool with_columns);

  std::array<KindLayout, kNodeKindCount> kinds_{};
};

const char* NodeMarker(int kind);
// The node's name as its marker spells it: "tp_node", "sat_node", "prog_node",
// "def_prog_node"; "" for an invalid kind.
std::string_view NodeName(int kind);

// The last display column a template may give a field. Real layouts use a
// dozen columns; a larger pos is refused when a template is read (header or
// compiled), so no column table the list walks ever spans more.
inline constexpr int32_t kMaxColumnPos = 1024;
// Whether `field` of `kind` lies beyond kMaxColumnPos. Only TP, SAT and PROG
// have columns; the pos of a DEF_PROG field is never used.
bool PosBeyondColumns(int kind, const FieldLayout& field);
// The message that refuses such a field, naming it and its node:
// pos 2147483646 of field "Service Name" in prog_node is beyond the last column (1024)
std::string PosBeyondColumnsText(int kind, const FieldLayout& field);

}  // namespace velmora
