/*
 * Implements Database field access. Each get or set first checks the node kind. Locate then finds
 * the field entry in the template layouts and the node address in the image's table headers, and
 * checks that the field fits in the image. The bytes from that address go to the node-record read
 * and write helpers. The IfChanged setters read before they write, so the modified flag is set
 * only by a real change. Six link-field column indexes are looked up on first use and kept until
 * ResetForOpen. Order numbers are reached through an OrderNumbers view built over the image and
 * the service table's addresses.
 */
#include "model/database.h"

namespace velmora {
namespace {

// These are the kinds that column reads and every write accept. DEF_PROG is not among them, so its
// nodes are never written through this class.
bool WritableKind(int kind) {
  return kind == NODE_TP || kind == NODE_SAT || kind == NODE_PROG;
}

// DEF_PROG is readable only through its declaration list, never through a column table.
bool ReadableKind(int kind, FieldTable table) {
  return WritableKind(kind) || (kind == NODE_DEF_PROG && table == FieldTable::kDeclarations);
}

// Only service kinds carry an order number. The 0 returned for TP and SAT makes every OrderNumbers
// lookup for them fail, because Address refuses a node size of 0 or less.
int ServiceNodeSize(const NodeTemplate& layouts, int kind) {
  return kind == NODE_PROG || kind == NODE_DEF_PROG ? layouts.NodeSize(kind) : 0;
}

}  // namespace

Database::Database(const NodeTemplate& layouts, Prompter& prompter)
    : layouts_(&layouts), prompter_(&prompter) {}

// Leaves the image bytes and headers as they are. The caches go back to -1, so the next lookup
// reads the current template.
void Database::ResetForOpen() {
  sat_id_in_sat_ = sat_id_in_tp_ = sat_id_in_prog_ = -1;
  tp_id_in_tp_ = tp_id_in_prog_ = satname_in_sat_ = -1;
  image_.set_free_pointer(0);
}

std::span<const uint8_t> Database::RecordFrom(int32_t address) const {
  return image_.bytes().subspan(static_cast<std::size_t>(address));
}

std::span<uint8_t> Database::RecordFrom(int32_t address) {
  return image_.bytes().subspan(static_cast<std::size_t>(address));
}

// Checks run in this order: layout, field entry, slot address, field extent. Only the last
// failure, a field running past the image, shows a message.
std::optional<Database::Located> Database::Locate(int kind, int slot, int index, FieldTable table) {
  const FieldList* list = layouts_->Layout(kind, table);
  if (!list) return std::nullopt;
  const FieldLayout* field = list->at(index);
  if (!field) return std::nullopt;
  const int32_t address = image_.NodeAddress(kind, slot);
  if (address == kDeletedSlot) return std::nullopt;
  const auto end = FieldEnd(*field);
  if (!end) return std::nullopt;
  // address + end may equal the image size. For example, a node at 1000 whose field ends 12 bytes
  // in needs an image of at least 1012 bytes.
  if (address < 0 || address + *end > image_.size()) {
    prompter_->ShowMessage(kOutOfRangeMessage);
    return std::nullopt;
  }
  return Located{field, address};
}

std::optional<std::string> Database::GetFieldText(int kind, int slot, int column, int element) {
  if (!WritableKind(kind)) return std::nullopt;
  auto at = Locate(kind, slot, column, FieldTable::kColumns);
  if (!at) return std::nullopt;
  // An array field yields only the selected element. RecordFrom hands the helper everything from
  // the node start to the image end.
  return ReadFieldText(RecordFrom(at->address), *at->field, element, ArrayRead::kElement);
}

std::optional<std::string> Database::GetFieldTextByDeclaration(int kind, int slot,
                                                               int declaration) {
  if (!ReadableKind(kind, FieldTable::kDeclarations)) return std::nullopt;
  auto at = Locate(kind, slot, declaration, FieldTable::kDeclarations);
  if (!at) return std::nullopt;
  // Declaration reads take no element and return an array's bytes as they lie.
  return ReadFieldText(RecordFrom(at->address), *at->field, 0, ArrayRead::kRawBytes);
}

std::optional<int32_t> Database::GetFieldNumber(int kind, int slot, int column, int element) {
  if (!WritableKind(kind)) return std::nullopt;
  auto at = Locate(kind, slot, column, FieldTable::kColumns);
  if (!at) return std::nullopt;
  return ReadFieldNumber(RecordFrom(at->address), *at->field, element);
}

bool Database::SetFieldText(int kind, int slot, int field, std::string_view text, int element,
                            FieldTable table) {
  if (!WritableKind(kind)) return false;
  auto at = Locate(kind, slot, field, table);
  if (!at) return false;
  return WriteFieldText(RecordFrom(at->address), *at->field, text, element);
}

bool Database::SetFieldTextIfChanged(int kind, int slot, int field, std::string_view text,
                                     int element, FieldTable table) {
  // The current value is read through the same table the write will use. A declaration read takes
  // no element, so for that table `element` affects only the write.
  const auto current = table == FieldTable::kColumns ? GetFieldText(kind, slot, field, element)
                                                     : GetFieldTextByDeclaration(kind, slot, field);
  if (!current) return false;
  // An identical text counts as success but writes nothing and leaves the modified flag as it was.
  if (*current == text) return true;
  const bool written = SetFieldText(kind, slot, field, text, element, table);
  if (written) modified_ = true;
  return written;
}

bool Database::SetFieldNumberIfChanged(int kind, int slot, int field, int32_t value,
                                       FieldTable table) {
  if (!WritableKind(kind)) return false;
  auto at = Locate(kind, slot, field, table);
  if (!at) return false;
  // Number fields compare as values, which is the same as comparing their
  // "%d" texts; other kinds take the text path.
  if (at->field->kind != FIELD_NUMBER) {
    // A non-number field is given the decimal text, so 42 becomes "42", and the text path decides
    // whether it changed.
    return SetFieldTextIfChanged(kind, slot, field, NumberText(value), 0, table);
  }
  auto record = RecordFrom(at->address);
  const auto current = ReadFieldNumber(record, *at->field, 0);
  if (!current) return false;
  if (*current == value) return true;
  const bool written = WriteFieldNumber(record, *at->field, value, 0);
  if (written) modified_ = true;
  return written;
}

int Database::FindField(int kind, std::string_view name, FieldTable table) const {
  return layouts_->FindField(kind, table, name);
}

// A name that is not found leaves the cache at -1, so it is looked up again on every call until
// the template provides it.
int Database::Cached(int& cache, int kind, std::string_view name) {
  if (cache == -1) cache = FindField(kind, name, FieldTable::kColumns);
  return cache;
}

int Database::SatIdInSat() {
  return Cached(sat_id_in_sat_, NODE_SAT, kFieldSatId);
}
int Database::SatIdInTp() {
  return Cached(sat_id_in_tp_, NODE_TP, kFieldSatId);
}
int Database::SatIdInProg() {
  return Cached(sat_id_in_prog_, NODE_PROG, kFieldSatId);
}
int Database::TpIdInTp() {
  return Cached(tp_id_in_tp_, NODE_TP, kFieldTpId);
}
int Database::TpIdInProg() {
  return Cached(tp_id_in_prog_, NODE_PROG, kFieldTpId);
}
int Database::SatNameInSat() {
  return Cached(satname_in_sat_, NODE_SAT, kFieldSatName);
}

Database::OrderNumbers Database::OrderNumberAccess(int kind) {
  // PROG and DEF_PROG both walk the service table's addresses. Only the node size differs, so the
  // same slot gives a different offset for each kind.
  return OrderNumbers(image_.bytes(), image_.bytes().data(), image_.header(NODE_PROG)->addresses,
                      ServiceNodeSize(*layouts_, kind));
}

Database::OrderNumbers Database::OrderNumberAccess(int kind) const {
  // The null writable pointer makes Write return false and WriteAt do nothing.
  return OrderNumbers(image_.bytes(), nullptr, image_.header(NODE_PROG)->addresses,
                      ServiceNodeSize(*layouts_, kind));
}

std::optional<int64_t> Database::OrderNumberAddress(int kind, int slot) const {
  const int64_t at = OrderNumberAccess(kind).Address(slot);
  if (at < 0) return std::nullopt;
  return at;
}

std::optional<int16_t> Database::ReadOrderNumber(int kind, int slot) const {
  return OrderNumberAccess(kind).Read(slot);
}

bool Database::WriteOrderNumber(int kind, int slot, int16_t value) {
  return OrderNumberAccess(kind).Write(slot, value);
}

bool Database::SwapOrderNumbers(int slot_a, int slot_b) {
  // Both values are read before either write, so a failed read leaves both slots unchanged. For
  // example, slot 3 holding 7 and slot 5 holding 2 end up holding 2 and 7.
  const auto a = ReadOrderNumber(NODE_PROG, slot_a);
  const auto b = ReadOrderNumber(NODE_PROG, slot_b);
  if (!a || !b) return false;
  return WriteOrderNumber(NODE_PROG, slot_a, *b) && WriteOrderNumber(NODE_PROG, slot_b, *a);
}

}  // namespace velmora
