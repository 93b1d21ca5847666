/*
 * Keeps one baseline (the database image, the encoded table headers, the encoded navigator tree
 * and the encoded id usage) plus a list of steps, each holding byte deltas between two successive
 * baselines. Record diffs the live state against the baseline and moves the baseline forward. Undo
 * and Redo apply a step's deltas backward or forward to the baseline, then write the baseline back
 * into the database, tables, ids and tree. Absorb folds a further change into the last step.
 * Writer and Reader define the private little-endian format of the tables and tree; a Reader
 * failure is sticky.
 */
#include "model/edit_history.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <utility>

namespace velmora {
namespace {

// The tables in the order they are encoded.
constexpr int kTableKinds[] = {NODE_TP, NODE_SAT, NODE_PROG};

// Little-endian encoding of the history's own records; never stored on disk.
class Writer {
 public:
  void U8(uint8_t v) { out_.push_back(v); }
  void I32(int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    // Low byte first: -2 is 0xFFFFFFFE and is written as FE FF FF FF.
    for (int b = 0; b < 4; ++b) out_.push_back(static_cast<uint8_t>(u >> (8 * b)));
  }
  // Sizes go out as int32; Reader::Size rejects a negative value on the way back.
  void Size(std::size_t n) { I32(static_cast<int32_t>(n)); }
  void Ints(const std::vector<int32_t>& values) {
    Size(values.size());
    for (int32_t v : values) I32(v);
  }
  void Bytes(std::span<const uint8_t> bytes) {
    Size(bytes.size());
    out_.insert(out_.end(), bytes.begin(), bytes.end());
  }
  // Text is a length-prefixed run of raw bytes with no terminator.
  void Text(const std::string& text) {
    Bytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  }
  std::vector<uint8_t> Take() { return std::move(out_); }

 private:
  std::vector<uint8_t> out_;
};

// Every read first checks the remaining bytes. Once ok_ is false it stays false and later reads
// yield 0 or empty, so callers check ok() once after a whole sequence of reads.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  bool ok() const { return ok_; }
  uint8_t U8() {
    if (!Has(1)) return 0;
    return bytes_[at_++];
  }
  int32_t I32() {
    if (!Has(4)) return 0;
    uint32_t u = 0;
    for (int b = 0; b < 4; ++b) u |= uint32_t{bytes_[at_++]} << (8 * b);
    return static_cast<int32_t>(u);
  }
  std::size_t Size() {
    const int32_t n = I32();
    // A negative count marks the reader failed and counts as 0.
    if (n < 0) ok_ = false;
    return ok_ ? static_cast<std::size_t>(n) : 0;
  }
  std::vector<int32_t> Ints() {
    const std::size_t n = Size();
    std::vector<int32_t> values;
    // Checks that the whole array fits in the remaining bytes before reserving, so a bad count
    // fails instead of reserving memory.
    if (!Has(4 * n)) return values;
    values.reserve(n);
    for (std::size_t i = 0; i < n; ++i) values.push_back(I32());
    return values;
  }
  std::vector<uint8_t> Bytes() {
    const std::size_t n = Size();
    if (!Has(n)) return {};
    std::vector<uint8_t> out(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
                             bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
    at_ += n;
    return out;
  }
  std::string Text() {
    const std::vector<uint8_t> b = Bytes();
    return std::string(b.begin(), b.end());
  }

 private:
  bool Has(std::size_t n) {
    // at_ only advances after a successful check, so it never passes the size and the subtraction
    // cannot wrap.
    if (ok_ && bytes_.size() - at_ >= n) return true;
    ok_ = false;
    return false;
  }
  std::span<const uint8_t> bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

using Items = std::vector<std::unique_ptr<NavItem>>;

// Depth-first preorder. Each item writes its fixed fields, both node lists and the service count,
// then a presence byte with the service slots only when a list exists, then its label and its
// children.
void EncodeItems(Writer& w, const Items& items) {
  w.Size(items.size());
  for (const auto& item : items) {
    w.I32(item->kind);
    w.I32(item->order);
    w.I32(item->sat_id);
    w.I32(item->tp_id);
    w.I32(item->record);
    w.Ints(item->tp_nodes);
    w.Ints(item->sat_nodes);
    w.I32(item->services.service_count);
    w.U8(item->services.services ? 1 : 0);
    if (item->services.services) w.Ints(item->services.services->slots());
    w.Text(item->label);
    EncodeItems(w, item->children);
  }
}

// Mirrors EncodeItems field for field and rebuilds the parent pointers. It stops at the first read
// failure.
bool DecodeItems(Reader& r, Items& items, NavItem* parent) {
  const std::size_t count = r.Size();
  for (std::size_t i = 0; i < count && r.ok(); ++i) {
    auto item = std::make_unique<NavItem>();
    item->kind = static_cast<NavKind>(r.I32());
    item->order = r.I32();
    item->sat_id = r.I32();
    item->tp_id = r.I32();
    item->record = r.I32();
    item->tp_nodes = r.Ints();
    item->sat_nodes = r.Ints();
    item->services.service_count = r.I32();
    // The presence byte tells whether the item had a service list.
    if (r.U8() != 0) item->services.services = ServiceList(r.Ints());
    item->label = r.Text();
    item->parent = parent;
    if (!DecodeItems(r, item->children, item.get())) return false;
    items.push_back(std::move(item));
  }
  return r.ok();
}

// Compares only the kinds and the nesting, not the contents.
bool SameShape(const Items& a, const Items& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i]->kind != b[i]->kind || !SameShape(a[i]->children, b[i]->children)) return false;
  }
  return true;
}

// Gives the items of `into` the contents of the items of `from` (of the same
// shape); collects the items whose label changed.
void AssignContents(const Items& into, Items& from, std::vector<NavItem*>& relabelled) {
  // Relies on SameShape having matched `into` and `from`. The contents of `from` are moved out, so
  // `from` is left spent.
  for (std::size_t i = 0; i < into.size(); ++i) {
    NavItem& to = *into[i];
    NavItem& source = *from[i];
    // Compared before the label is moved below.
    if (to.label != source.label) relabelled.push_back(&to);
    to.order = source.order;
    to.sat_id = source.sat_id;
    to.tp_id = source.tp_id;
    to.record = source.record;
    to.tp_nodes = std::move(source.tp_nodes);
    to.sat_nodes = std::move(source.sat_nodes);
    to.services = std::move(source.services);
    to.label = std::move(source.label);
    AssignContents(to.children, source.children, relabelled);
  }
}

// Counts capacities, as the memory totals below do.
std::size_t SelectionMemory(const EditSelection& s) {
  return s.nav_path.capacity() * sizeof(int) + s.services.capacity() * sizeof(int32_t);
}

}  // namespace

// The first baseline is the state at construction, and it counts as saved.
EditHistory::EditHistory(Database& db, Navigator& navigator) : db_(db), navigator_(navigator) {
  Reset();
}

// The three headers in kTableKinds order, then the free pointer and the start offset.
// RestoreFromBaseline reads them back in this order, so the two must change together.
std::vector<uint8_t> EditHistory::EncodeTables(const DatabaseImage& image) {
  Writer w;
  for (int kind : kTableKinds) {
    const TableHeader* h = image.header(kind);
    // table_id goes out char by char without a length, so its size comes from the header type.
    for (char c : h->table_id) w.U8(static_cast<uint8_t>(c));
    w.U8(h->flag);
    w.Bytes(h->extra);
    w.I32(h->live_count);
    w.Ints(h->addresses);
  }
  w.I32(image.free_pointer());
  w.I32(image.start_offset());
  return w.Take();
}

std::vector<uint8_t> EditHistory::EncodeTree(const NavTree& tree) {
  Writer w;
  EncodeItems(w, tree.roots());
  return w.Take();
}

void EditHistory::Reset() {
  const auto image = db_.image().bytes();
  baseline_.image.assign(image.begin(), image.end());
  // Releases spare capacity so that BaselineMemory reflects only the image.
  baseline_.image.shrink_to_fit();
  baseline_.tables = EncodeTables(db_.image());
  baseline_.tree = EncodeTree(navigator_.tree());
  baseline_.ids = navigator_.id_usage().Encode();
  steps_.clear();
  steps_.shrink_to_fit();
  position_ = 0;
  saved_ = 0;
}

bool EditHistory::Record(std::string name, EditSelection before, EditSelection after) {
  Step step;
  const auto image = db_.image().bytes();
  step.image = ByteDelta::Between(baseline_.image, image);
  std::vector<uint8_t> tables = EncodeTables(db_.image());
  step.tables = ByteDelta::Between(baseline_.tables, tables);
  std::vector<uint8_t> tree = EncodeTree(navigator_.tree());
  step.tree = ByteDelta::Between(baseline_.tree, tree);
  std::vector<uint8_t> ids = navigator_.id_usage().Encode();
  step.ids = ByteDelta::Between(baseline_.ids, ids);
  // A call that changed nothing records no step.
  if (step.image.empty() && step.tables.empty() && step.tree.empty() && step.ids.empty()) {
    return false;
  }
  // Moves the baseline to the current image by applying the delta. If that fails, the bytes are
  // copied instead.
  if (!step.image.Forward(baseline_.image)) baseline_.image.assign(image.begin(), image.end());
  baseline_.tables = std::move(tables);
  baseline_.tree = std::move(tree);
  baseline_.ids = std::move(ids);

  step.name = std::move(name);
  step.before = std::move(before);
  step.after = std::move(after);
  // Discards the redo steps beyond the current position.
  steps_.resize(position_);
  // When the saved state lay among the discarded steps, it can no longer be reached. Example:
  // saved_ 3, position_ 1, so the steps are cut to 1 and saved_ becomes -1.
  if (saved_ > static_cast<std::ptrdiff_t>(position_)) saved_ = -1;
  steps_.push_back(std::move(step));
  ++position_;
  return true;
}

bool EditHistory::Absorb() {
  // Only at the end of the history, with no redo steps.
  if (position_ != steps_.size()) return false;
  const auto image = db_.image().bytes();
  const bool same_image = image.size() == baseline_.image.size() &&
                          std::equal(image.begin(), image.end(), baseline_.image.begin());
  std::vector<uint8_t> tables = EncodeTables(db_.image());
  std::vector<uint8_t> tree = EncodeTree(navigator_.tree());
  std::vector<uint8_t> ids = navigator_.id_usage().Encode();
  if (same_image && tables == baseline_.tables && tree == baseline_.tree && ids == baseline_.ids) {
    return false;
  }
  if (position_ > 0) {
    Step& step = steps_[position_ - 1];
    // Rebuilds the state before the last step by running its deltas backward on a copy of the
    // baseline. It then diffs that state against now, so the step spans both changes.
    State before = baseline_;
    (void)step.image.Backward(before.image);
    (void)step.tables.Backward(before.tables);
    (void)step.tree.Backward(before.tree);
    (void)step.ids.Backward(before.ids);
    step.image = ByteDelta::Between(before.image, image);
    step.tables = ByteDelta::Between(before.tables, tables);
    step.tree = ByteDelta::Between(before.tree, tree);
    step.ids = ByteDelta::Between(before.ids, ids);
  }
  // With no steps the baseline simply moves, so the change joins the starting state.
  baseline_.image.assign(image.begin(), image.end());
  baseline_.tables = std::move(tables);
  baseline_.tree = std::move(tree);
  baseline_.ids = std::move(ids);
  return true;
}

std::string EditHistory::UndoName() const {
  // The step at position_ - 1 is the one that undo takes back.
  return CanUndo() ? steps_[position_ - 1].name : std::string();
}

std::string EditHistory::RedoName() const {
  // The step at position_ is the next to redo.
  return CanRedo() ? steps_[position_].name : std::string();
}

std::optional<EditSelection> EditHistory::Undo() {
  if (!CanUndo()) return std::nullopt;
  const Step& step = steps_[position_ - 1];
  (void)step.image.Backward(baseline_.image);
  (void)step.tables.Backward(baseline_.tables);
  (void)step.tree.Backward(baseline_.tree);
  (void)step.ids.Backward(baseline_.ids);
  --position_;
  // The baseline now holds the older state; this writes it into the live objects.
  RestoreFromBaseline();
  return step.before;
}

std::optional<EditSelection> EditHistory::Redo() {
  if (!CanRedo()) return std::nullopt;
  const Step& step = steps_[position_];
  (void)step.image.Forward(baseline_.image);
  (void)step.tables.Forward(baseline_.tables);
  (void)step.tree.Forward(baseline_.tree);
  (void)step.ids.Forward(baseline_.ids);
  ++position_;
  RestoreFromBaseline();
  return step.after;
}

void EditHistory::RestoreFromBaseline() {
  DatabaseImage& image = db_.image();
  // When the size differs, the image is recreated at the baseline's size before the bytes are
  // copied over it.
  if (static_cast<std::size_t>(image.size()) != baseline_.image.size()) {
    (void)image.create_empty_header(static_cast<int>(baseline_.image.size()));
  }
  // Skips memcpy for an empty baseline.
  if (!baseline_.image.empty()) {
    std::memcpy(image.bytes().data(), baseline_.image.data(), baseline_.image.size());
  }

  // Reads the headers in the order EncodeTables wrote them.
  Reader r(baseline_.tables);
  for (int kind : kTableKinds) {
    TableHeader* h = image.header(kind);
    for (char& c : h->table_id) c = static_cast<char>(r.U8());
    h->flag = r.U8();
    h->extra = r.Bytes();
    h->live_count = r.I32();
    h->addresses = r.Ints();
  }
  image.set_free_pointer(r.I32());
  image.set_start_offset(r.I32());

  (void)navigator_.id_usage().Restore(baseline_.ids);
  RestoreTree();
}

void EditHistory::RestoreTree() {
  Items roots;
  Reader r(baseline_.tree);
  // A tree that fails to decode leaves the current tree untouched.
  if (!DecodeItems(r, roots, nullptr)) return;
  NavTree& tree = navigator_.tree();
  // A different structure replaces the whole tree, so every item becomes a new object.
  if (!SameShape(tree.roots(), roots)) {
    navigator_.ReplaceTree(std::move(roots));
    return;
  }
  std::vector<NavItem*> relabelled;
  // With the same structure the existing items are kept and filled in place. Only items whose
  // label changed are reported through ItemEdited.
  AssignContents(tree.roots(), roots, relabelled);
  for (NavItem* item : relabelled) navigator_.ItemEdited(item);
}

std::size_t EditHistory::StepMemory() const {
  // Counts the step array's capacity plus each step's name, deltas and selections.
  std::size_t total = steps_.capacity() * sizeof(Step);
  for (const Step& s : steps_) {
    total += s.name.capacity() + s.image.MemoryUsed() + s.tables.MemoryUsed() +
             s.tree.MemoryUsed() + s.ids.MemoryUsed() + SelectionMemory(s.before) +
             SelectionMemory(s.after);
  }
  return total;
}

std::size_t EditHistory::BaselineMemory() const {
  return baseline_.image.capacity() + baseline_.tables.capacity() + baseline_.tree.capacity() +
         baseline_.ids.capacity();
}

}  // namespace velmora
