/*
 * Writes the navigator's satellites, transponders and services into a nested byte stream and reads
 * such a stream back into the database and tree. Each level is a 16-bit little-endian count
 * followed by its nodes: satellite node, transponder count, transponder node, service count,
 * service records. The ordered variant adds a header with magic, version and service total, and
 * puts a 16-bit order number before each service. ServiceRecordFormat shrinks a service node to a
 * record holding only its used audio entries and expands it back. Generation stops at the first
 * level that does not fit; loading allocates new nodes with freshly issued ids.
 */
#include "files/default_stream.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "common/byte_order.h"
#include "common/parse_number.h"
#include "model/node_record.h"
#include "model/service_database.h"

namespace velmora {
namespace {

// Does no bounds check; both spans must hold the offset plus count bytes.
void Copy(std::span<const uint8_t> from, std::size_t from_at, std::span<uint8_t> to,
          std::size_t to_at, std::size_t count) {
  std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(from_at), count,
              to.begin() + static_cast<std::ptrdiff_t>(to_at));
}

void PutU16(std::span<uint8_t> out, std::size_t at, int value) {
  StoreLe16(out.data() + at, static_cast<uint16_t>(value));
}

// Reads a stream front to back; every read checks that the bytes are there.
class StreamReader {
 public:
  explicit StreamReader(std::span<const uint8_t> data) : data_(data) {}

  // The count is read as signed, so a value above 32767 comes out negative and the callers' loops
  // then run zero times.
  bool ReadCount(int16_t& value) {
    const auto bytes = Take(kCountSize);
    if (!bytes) return false;
    value = static_cast<int16_t>(LoadLe16(bytes->data()));
    return true;
  }
  std::optional<std::span<const uint8_t>> Peek(std::size_t count) const {
    // pos_ never passes data_.size(), so the subtraction cannot wrap; a request longer than what
    // is left gives nothing and leaves the position unchanged.
    if (count > data_.size() - pos_) return std::nullopt;
    return data_.subspan(pos_, count);
  }
  std::optional<std::span<const uint8_t>> Take(std::size_t count) {
    auto bytes = Peek(count);
    if (bytes) pos_ += count;
    return bytes;
  }
  void Skip(std::size_t count) { pos_ = std::min(data_.size(), pos_ + count); }

 private:
  std::span<const uint8_t> data_;
  std::size_t pos_ = 0;
};

// Sets a number field found by name in the declaration list, where the layout
// has it.
void SetNamedNumber(Database& db, int kind, int slot, std::string_view name, int32_t value) {
  // A layout without the named field leaves the node unchanged.
  const int index = db.FindField(kind, name, FieldTable::kDeclarations);
  if (index >= 0)
    db.SetFieldText(kind, slot, index, NumberText(value), 0, FieldTable::kDeclarations);
}

// A transponder item's services: its list, or, when it has none yet, the list
// the service view would build for it.
std::optional<ServiceList> TransponderServices(Database& db, const NavItem& item) {
  if (item.services.services) return *item.services.services;
  // Building a list needs both the transponder-id and satellite-id columns in the service layout;
  // without either, the transponder has nothing to write.
  if (db.TpIdInProg() < 0 || db.SatIdInProg() < 0) return std::nullopt;
  return BuildTransponderList(db, item.tp_id, BuildSatelliteList(db, item.sat_id));
}

}  // namespace

// --- ServiceRecordFormat ----------------------------------------------------

std::optional<ServiceRecordFormat> ServiceRecordFormat::FromLayouts(const NodeTemplate& layouts) {
  // Takes the audio area's byte offset from the Audio Pid1 field: word 9, bit 16 gives 9*4 + 16/8
  // = 38. The node must end exactly kServiceBytesFromAudio bytes after that offset. The audio
  // count must end no later than it, so the count lies in the part every record keeps.
  const int node_size = layouts.NodeSize(NODE_PROG);
  const FieldList* declarations = layouts.Layout(NODE_PROG, FieldTable::kDeclarations);
  if (node_size <= 0 || declarations == nullptr) return std::nullopt;
  const FieldLayout* audio = declarations->at(declarations->Find(kFieldAudioPid1));
  const FieldLayout* count = declarations->at(declarations->Find(kFieldAudioCount));
  if (audio == nullptr || count == nullptr) return std::nullopt;
  if (audio->word_index < 0 || audio->bit_offset < 0) return std::nullopt;
  const int64_t audio_offset = int64_t{audio->word_index} * 4 + audio->bit_offset / 8;
  if (audio_offset + kServiceBytesFromAudio != node_size) return std::nullopt;
  const auto count_end = FieldEnd(*count);
  if (!count_end || *count_end > audio_offset) return std::nullopt;
  ServiceRecordFormat format;
  format.node_size_ = node_size;
  format.audio_offset_ = static_cast<int>(audio_offset);
  format.audio_count_ = *count;
  return format;
}

std::optional<int> ServiceRecordFormat::AudioCount(std::span<const uint8_t> bytes) const {
  // Reads only the bytes before the audio area, so a peeked stream prefix serves as well as a
  // whole node; counts outside 0..kAudioEntries are refused.
  if (bytes.size() < static_cast<std::size_t>(audio_offset_)) return std::nullopt;
  const auto text = ReadFieldText(bytes.first(static_cast<std::size_t>(audio_offset_)),
                                  audio_count_, 0, ArrayRead::kElement);
  if (!text) return std::nullopt;
  const int32_t count = ParseNumber(*text);
  if (count < 0 || count > kAudioEntries) return std::nullopt;
  return count;
}

// Packs the prefix up to the audio area, the first a entries of each of the two audio arrays back
// to back, then the fixed tail. With a = 2 and entries of E bytes, the second array's entries move
// from e + kAudioArrayBytes to e + 2E, and the tail follows at e + 4E.
void ServiceRecordFormat::Compact(std::span<const uint8_t> node, int a,
                                  std::span<uint8_t> record) const {
  const auto e = static_cast<std::size_t>(audio_offset_);
  const auto used = static_cast<std::size_t>(a) * kAudioEntryBytes;
  Copy(node, 0, record, 0, e);
  Copy(node, e, record, e, used);
  Copy(node, e + kAudioArrayBytes, record, e + used, used);
  Copy(node, e + 2 * kAudioArrayBytes, record, e + 2 * used, kServiceTailBytes);
}

// Reverses Compact; node bytes past each array's first a entries are not written.
void ServiceRecordFormat::Expand(std::span<const uint8_t> record, int a,
                                 std::span<uint8_t> node) const {
  const auto e = static_cast<std::size_t>(audio_offset_);
  const auto used = static_cast<std::size_t>(a) * kAudioEntryBytes;
  Copy(record, 0, node, 0, e);
  Copy(record, e, node, e, used);
  Copy(record, e + used, node, e + kAudioArrayBytes, used);
  Copy(record, e + 2 * used, node, e + 2 * kAudioArrayBytes, kServiceTailBytes);
}

// --- Generation -------------------------------------------------------------

DefaultStreamGenerator::DefaultStreamGenerator(Database& db, const NavTree& tree, bool ordered)
    : db_(db), tree_(tree), ordered_(ordered) {}

void DefaultStreamGenerator::Say(std::string_view text) {
  if (!quiet_) db_.prompter().ShowMessage(text);
}

std::optional<std::span<const uint8_t>> DefaultStreamGenerator::NodeBytes(int kind, int slot) {
  const int32_t address = db_.image().NodeAddress(kind, slot);
  const int size = db_.layouts().NodeSize(kind);
  if (address < 0 || size <= 0) return std::nullopt;
  const int64_t capacity = db_.image().size();
  // A node ending exactly at the image end still gets the out-of-range message but passes; only
  // one running past the end is refused.
  if (address >= capacity - size) Say(kOutOfRangeMessage);
  if (address + int64_t{size} > capacity) return std::nullopt;
  return db_.image().bytes().subspan(static_cast<std::size_t>(address),
                                     static_cast<std::size_t>(size));
}

// Returns the stream length, or -1 when the root is missing, the buffer is too small or a node
// cannot be read. Counts are written as zero first and patched at the end, so an early stop still
// leaves a well-formed stream; complete_ is cleared when anything did not fit.
int DefaultStreamGenerator::GenerateDefaultStream(std::span<uint8_t> out) {
  counters_ = {};
  complete_ = true;
  const NavItem* root = tree_.FindRoot(NAV_SATELLITES);
  if (root == nullptr) return -1;
  const std::size_t header = (ordered_ ? kOrderedHeaderSize : 0) + kCountSize;
  if (out.size() < header) return -1;
  std::size_t pos = 0;
  if (ordered_) {
    PutU16(out, 0, kStreamMagic);
    PutU16(out, 2, kStreamVersion);
    PutU16(out, 4, 0);
    pos = kOrderedHeaderSize;
  }
  const std::size_t count_at = pos;
  PutU16(out, count_at, 0);
  pos += kCountSize;
  for (const auto& satellite : root->children) {
    int status = kGenerateOk;
    const int n = GenerateSatInfo(out.subspan(pos), *satellite, status);
    if (n < 0) return -1;
    if (status != kGenerateOk) complete_ = false;
    // A satellite that did not fit wrote nothing and is not counted; one cut short inside is
    // counted and kept, and either way no later satellite is tried.
    if (status == kSatelliteDidNotFit) break;
    ++counters_.satellites;
    pos += static_cast<std::size_t>(n);
    if (status != kGenerateOk) break;
  }
  PutU16(out, count_at, counters_.satellites);
  if (ordered_) PutU16(out, 4, counters_.services);
  return static_cast<int>(pos);
}

int DefaultStreamGenerator::GenerateSatInfo(std::span<uint8_t> dst, const NavItem& item,
                                            int& status) {
  if (item.record == -1) return -1;
  const auto node = NodeBytes(NODE_SAT, item.record);
  if (!node) return -1;
  // The node plus its transponder count must fit; otherwise nothing is written and the status
  // tells the caller to stop.
  if (node->size() + kCountSize > dst.size()) {
    Say(kSatOutOfRangeMessage);
    status = kSatelliteDidNotFit;
    return 0;
  }
  std::copy(node->begin(), node->end(), dst.begin());
  const std::size_t count_at = node->size();
  std::size_t pos = count_at + kCountSize;
  int written = 0;
  for (const auto& transponder : item.children) {
    const int n = GenerateTpInfo(dst.subspan(pos), *transponder, status);
    if (n < 0) return -1;
    // A transponder that did not fit is left out; a service shortfall inside one keeps it and ends
    // the loop.
    if (status == kTransponderDidNotFit) break;
    ++written;
    ++counters_.transponders;
    pos += static_cast<std::size_t>(n);
    if (status != kGenerateOk) break;
  }
  PutU16(dst, count_at, written);
  return static_cast<int>(pos);
}

int DefaultStreamGenerator::GenerateTpInfo(std::span<uint8_t> dst, const NavItem& item,
                                           int& status) {
  if (item.record == -1) return -1;
  const auto node = NodeBytes(NODE_TP, item.record);
  if (!node) return -1;
  if (node->size() + kCountSize > dst.size()) {
    Say(kTpOutOfRangeMessage);
    status = kTransponderDidNotFit;
    return 0;
  }
  std::copy(node->begin(), node->end(), dst.begin());
  const std::size_t count_at = node->size();
  std::size_t pos = count_at + kCountSize;
  // GenerateProgInfo resets in_transponder and counts the services it writes, which becomes this
  // transponder's service count.
  const int n = GenerateProgInfo(dst.subspan(pos), item, status);
  if (n < 0) return -1;
  pos += static_cast<std::size_t>(n);
  PutU16(dst, count_at, counters_.in_transponder);
  return static_cast<int>(pos);
}

int DefaultStreamGenerator::GenerateProgInfo(std::span<uint8_t> dst, const NavItem& item,
                                             int& status) {
  counters_.in_transponder = 0;
  const std::optional<ServiceList> list = TransponderServices(db_, item);
  if (!list) return 0;
  // With an empty destination the transponder counts as full even when its list holds nothing
  // writable.
  if (dst.empty()) {
    Say(kProgOutOfRangeMessage);
    status = kServiceDidNotFit;
    return 0;
  }
  if (db_.layouts().NodeSize(NODE_PROG) <= 0) return -1;
  if (!format_) format_ = ServiceRecordFormat::FromLayouts(db_.layouts());
  // An item that owns a list uses only its first service_count positions; a built list is taken
  // whole.
  const int entries =
      item.services.services ? std::min(item.services.service_count, list->count()) : list->count();
  std::size_t pos = 0;
  for (int position = 0; position < entries; ++position) {
    const int32_t slot = list->at(position);
    if (slot == ServiceList::kEmpty) continue;
    // Slots whose first declared field does not read are skipped, as ServicesToWrite skips them.
    if (!db_.GetFieldTextByDeclaration(NODE_PROG, slot, 0)) continue;
    if (!format_) return -1;
    const auto node = NodeBytes(NODE_PROG, slot);
    if (!node) return -1;
    const auto audio_count = format_->AudioCount(*node);
    if (!audio_count) return -1;
    const std::size_t order_size = ordered_ ? kStreamOrderNumberSize : 0;
    const std::size_t size =
        order_size + static_cast<std::size_t>(format_->RecordSize(*audio_count));
    // service_limit_ caps the services of the whole stream; a negative limit sets no cap.
    if (service_limit_ >= 0 && counters_.services >= service_limit_) {
      status = kServiceDidNotFit;
      break;
    }
    // Records differ in length: the optional 2-byte order number plus the compacted size for the
    // service's own audio count.
    if (size > dst.size() - pos) {
      Say(kProgOutOfRangeMessage);
      status = kServiceDidNotFit;
      break;
    }
    if (ordered_) {
      const auto order = db_.ReadOrderNumber(NODE_PROG, slot);
      if (!order) return -1;
      PutU16(dst, pos, *order);
    }
    format_->Compact(*node, *audio_count, dst.subspan(pos + order_size));
    pos += size;
    ++counters_.in_transponder;
    ++counters_.services;
  }
  return static_cast<int>(pos);
}

// Counts the services GenerateProgInfo would select for the item, ignoring space; CountTree sums
// these as totals.
int DefaultStreamGenerator::ServicesToWrite(const NavItem& item) {
  const std::optional<ServiceList> list = TransponderServices(db_, item);
  if (!list) return 0;
  const int entries =
      item.services.services ? std::min(item.services.service_count, list->count()) : list->count();
  int count = 0;
  for (int position = 0; position < entries; ++position) {
    const int32_t slot = list->at(position);
    if (slot != ServiceList::kEmpty && db_.GetFieldTextByDeclaration(NODE_PROG, slot, 0)) ++count;
  }
  return count;
}

DefaultStreamGenerator::Counters DefaultStreamGenerator::CountTree() {
  Counters total;
  const NavItem* root = tree_.FindRoot(NAV_SATELLITES);
  if (root == nullptr) return total;
  for (const auto& satellite : root->children) {
    ++total.satellites;
    for (const auto& transponder : satellite->children) {
      ++total.transponders;
      total.services += ServicesToWrite(*transponder);
    }
  }
  return total;
}

// Names the finest level that fell short: with 120 of 150 services written it reads "30 of 150
// services do not fit in …". Only when every level is complete does the generic sentence stay.
std::string DoesNotFitText(const DefaultStreamGenerator::Counters& written,
                           const DefaultStreamGenerator::Counters& total, std::string_view where) {
  struct Level {
    int written, total;
    const char* name;
  };
  const Level levels[] = {{written.services, total.services, "services"},
                          {written.transponders, total.transponders, "transponders"},
                          {written.satellites, total.satellites, "satellites"}};
  std::string text = "The default database does not fit";
  for (const Level& level : levels) {
    if (level.written < level.total) {
      text = std::to_string(level.total - level.written) + " of " + std::to_string(level.total) +
             " " + level.name + " do not fit";
      break;
    }
  }
  return text + " in " + std::string(where) + ". Nothing was written.";
}

// --- Loading ----------------------------------------------------------------

bool LoadDefaultStream(std::span<const uint8_t> data, StreamLoadTarget& target, bool& ordered) {
  Database& db = target.db;
  NavTree& tree = target.navigator.tree();
  IdUsage& ids = target.navigator.id_usage();
  const NodeTemplate& layouts = db.layouts();
  Prompter& prompter = db.prompter();

  StreamReader reader(data);
  // The stream is taken as ordered when its first 16-bit word equals the magic; otherwise that
  // word is read as the satellite count.
  ordered = data.size() >= kCountSize && LoadLe16(data.data()) == kStreamMagic;
  if (ordered) {
    const auto header = reader.Take(kOrderedHeaderSize);
    if (!header) return false;
    // Versions below kMinStreamVersion are refused; the header's service total is not read.
    if (static_cast<int16_t>(LoadLe16(header->data() + 2)) < kMinStreamVersion) return false;
  }
  // Rebuilding from the current tree first means new ids are issued against the ids already in
  // use.
  ids.Rebuild(tree);

  const int sat_size = layouts.NodeSize(NODE_SAT);
  const int tp_size = layouts.NodeSize(NODE_TP);
  const std::optional<ServiceRecordFormat> format = ServiceRecordFormat::FromLayouts(layouts);
  const int satname = db.FindField(NODE_SAT, kFieldSatName, FieldTable::kDeclarations);

  int16_t satellites = 0;
  if (!reader.ReadCount(satellites)) return false;
  for (int s = 0; s < satellites; ++s) {
    // Roots are created on the first satellite only when missing, so a stream with no satellites
    // adds none.
    NavItem* root = tree.FindRoot(NAV_SATELLITES);
    if (root == nullptr) {
      tree.AddRoot(NAV_ALL_SERVICES, std::string(kAllServicesLabel));
      root = tree.AddRoot(NAV_SATELLITES, std::string(kSatellitesLabel));
    }
    const auto sat_bytes = reader.Take(static_cast<std::size_t>(std::max(sat_size, 0)));
    if (!sat_bytes) return false;
    const auto sat_node = db.image().AllocNode(NODE_SAT, layouts, prompter);
    if (!sat_node) {
      prompter.ShowMessage(kAllocSatelliteFailedMessage);
      return false;
    }
    std::copy(sat_bytes->begin(), sat_bytes->end(), sat_node->bytes.begin());
    const int sat_slot = sat_node->slot;
    // The stream's own ids are replaced by freshly issued ones, and the transponders' and
    // services' id fields are rewritten to match.
    const int sat_id = ids.NewSatelliteId();
    SetNamedNumber(db, NODE_SAT, sat_slot, kFieldSatId, sat_id);
    const auto name =
        satname >= 0 ? db.GetFieldTextByDeclaration(NODE_SAT, sat_slot, satname) : std::nullopt;
    // A satellite without a readable name ends the load; what was appended so far stays in the
    // tree and image.
    if (!name) return false;
    auto sat_item = std::make_unique<NavItem>();
    sat_item->kind = NAV_SATELLITE;
    sat_item->sat_id = sat_id;
    sat_item->record = sat_slot;
    sat_item->label = *name;
    NavItem* satellite = tree.Append(root, std::move(sat_item));
    target.trace.Satellite(*name);

    int16_t transponders = 0;
    if (!reader.ReadCount(transponders)) return false;
    for (int t = 0; t < transponders; ++t) {
      const auto tp_bytes = reader.Take(static_cast<std::size_t>(std::max(tp_size, 0)));
      if (!tp_bytes) return false;
      const auto tp_node = db.image().AllocNode(NODE_TP, layouts, prompter);
      if (!tp_node) {
        prompter.ShowMessage(kAllocTpFailedMessage);
        return false;
      }
      std::copy(tp_bytes->begin(), tp_bytes->end(), tp_node->bytes.begin());
      const int tp_slot = tp_node->slot;
      const int tp_id = ids.NewTransponderId();
      SetNamedNumber(db, NODE_TP, tp_slot, kFieldTpId, tp_id);
      SetNamedNumber(db, NODE_TP, tp_slot, kFieldSatId, sat_id);
      const TransponderFields fields = ReadTransponderFields(db, tp_slot);
      auto tp_item = std::make_unique<NavItem>();
      tp_item->kind = NAV_TP;
      tp_item->sat_id = sat_id;
      tp_item->tp_id = tp_id;
      tp_item->record = tp_slot;
      tp_item->label = TransponderLabel(tp_slot, fields.frq, fields.pol, fields.sym);
      NavItem* transponder = tree.Append(satellite, std::move(tp_item));

      int16_t services = 0;
      if (!reader.ReadCount(services)) return false;
      std::vector<int32_t> slots;
      for (int n = 0; n < services; ++n) {
        int16_t order = 0;
        if (ordered && !reader.ReadCount(order)) return false;
        if (!format) return false;
        // The audio count is read from a peeked prefix first, because it decides how many bytes
        // the record takes.
        const auto prefix = reader.Peek(static_cast<std::size_t>(format->audio_offset()));
        if (!prefix) return false;
        const auto audio_count = format->AudioCount(*prefix);
        if (!audio_count) return false;
        const auto record = reader.Take(static_cast<std::size_t>(format->RecordSize(*audio_count)));
        if (!record) return false;
        const auto prog_node = db.image().AllocNode(NODE_PROG, layouts, prompter);
        if (!prog_node) {
          prompter.ShowMessage(kAllocProgramFailedMessage);
          return false;
        }
        const int slot = prog_node->slot;
        format->Expand(*record, *audio_count, prog_node->bytes);
        // Unordered streams use the slot as the order number.
        db.WriteOrderNumber(NODE_PROG, slot, ordered ? order : static_cast<int16_t>(slot));
        SetNamedNumber(db, NODE_PROG, slot, kFieldTpId, tp_id);
        SetNamedNumber(db, NODE_PROG, slot, kFieldSatId, sat_id);
        slots.push_back(slot);
        target.transponders.Add(tp_id, slot);
        const auto service_name = db.GetFieldText(NODE_PROG, slot, kNameColumn);
        const auto marker = db.GetFieldText(NODE_PROG, slot, kMarkerColumn);
        // Services whose marker column holds the hidden marker are loaded but not traced.
        if (service_name && !(marker && *marker == kHiddenMarker)) {
          target.trace.Service(*service_name, fields, slot, tp_id);
        }
      }
      transponder->services.Assign(ServiceList(std::move(slots)));
    }
    Navigator::RenumberTransponderLabels(*satellite);
  }
  ids.Rebuild(tree);
  return true;
}

}  // namespace velmora
