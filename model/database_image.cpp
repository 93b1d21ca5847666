/*
 * Holds the database image bytes and three table headers (TP, SAT, PROG) that map slot numbers to
 * node addresses. parserdb finds the end of written data with free_addr, starting at the
 * start_offset_ set by ReadStartOffset, and then parses each header by searching backward from
 * there. New nodes are appended at the free pointer, and deleting a node only marks its slot.
 * Rearrange compacts the live nodes into a fresh buffer, and AllocNode calls it when space runs
 * out. Headers are encoded with live slots only, and HeadersReadBack checks that the encoding
 * would be found again.
 */
#include "model/database_image.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "common/byte_order.h"
#include "common/file_io.h"

namespace velmora {
namespace {

// The binary search of `free_addr` probes a second word this far above the
// first, so a short run of erased bytes inside the data does not end it.
constexpr int64_t kSecondProbeDistance = 60;
// The search narrows the range down to this many bytes before scanning.
constexpr int64_t kSearchWindow = 16;

// The message shown when a table's header key is not found, and the one shown when its header
// fails to parse.
struct TableMessages {
  const char* seek;
  const char* parse;
};

// Table order of `parserdb`, with its messages.
struct TableToParse {
  int kind;
  std::string_view id;
  TableMessages messages;
};
// parserdb walks these in order and stops at the first failure. A bad SAT header therefore leaves
// TP parsed and PROG empty.
constexpr TableToParse kParseOrder[] = {
    {NODE_TP, kTransponderTableId, {"can't seek TP header", "parse TP header error!"}},
    {NODE_SAT, kSatelliteTableId, {"can't seek SAT header", "parse SAT header error!"}},
    {NODE_PROG, kServiceTableId, {"can't seek PROG header", "parse PROG header error!"}},
};

// Copies at most four characters; a shorter id is padded with zero bytes.
std::array<char, 4> IdArray(std::string_view id) {
  std::array<char, 4> a{};
  std::copy_n(id.begin(), std::min<std::size_t>(id.size(), a.size()), a.begin());
  return a;
}

// Position of the last "DB@T" + id key starting at or below `start`, or -1.
int64_t FindHeader(std::span<const uint8_t> image, int64_t start, std::string_view id) {
  char key[8];
  std::memcpy(key, kTableMagic.data(), 4);
  // Exactly four bytes of `id` are used, so every id passed in needs at least four characters.
  std::memcpy(key + 4, id.data(), 4);
  const int64_t size = static_cast<int64_t>(image.size());
  // Clamping to size - 8 keeps the 8-byte compare inside the image. An image under 8 bytes makes
  // start negative, and -1 is returned at once.
  start = std::min(start, size - 8);
  for (int64_t p = start; p >= 0; --p) {
    if (std::memcmp(image.data() + p, key, sizeof key) == 0) return p;
  }
  return -1;
}

// Parses the header at `pos`. Refuses a wrong key, a negative extra length or
// count, a header running past the image, a wrong end marker and any address
// other than -1 that lies outside the image.
bool ParseHeader(std::span<const uint8_t> image, int64_t pos, std::string_view id,
                 TableHeader& out) {
  const int64_t size = static_cast<int64_t>(image.size());
  const uint8_t* base = image.data();
  if (pos < 0 || pos + 10 > size) return false;
  if (std::memcmp(base + pos, kTableMagic.data(), 4) != 0) return false;
  if (std::memcmp(base + pos + 4, id.data(), 4) != 0) return false;
  // The header layout is a 4-byte magic, a 4-byte id, a flag byte, a signed extra-length byte, the
  // extra bytes, an i16 count, count 32-bit addresses and a 4-byte end marker. With 3 extra bytes
  // and 2 addresses that is 10 + 3 + 2 + 8 + 4 = 27 bytes.
  const uint8_t flag = base[pos + 8];
  const int extra_length = static_cast<int8_t>(base[pos + 9]);
  if (extra_length < 0) return false;
  int64_t p = pos + 10;
  // The 2 covers the count that follows the extra bytes.
  if (p + extra_length + 2 > size) return false;
  std::vector<uint8_t> extra(base + p, base + p + extra_length);
  p += extra_length;
  const int count = static_cast<int16_t>(LoadLe16(base + p));
  p += 2;
  if (count < 0) return false;
  // Makes room for every address plus the end marker. The sum is computed in 64 bits, so a large
  // count cannot overflow it.
  if (p + 4 * int64_t{count} + 4 > size) return false;
  std::vector<int32_t> addresses(static_cast<std::size_t>(count));
  int live = 0;
  for (int i = 0; i < count; ++i, p += 4) {
    const auto address = static_cast<int32_t>(LoadLe32(base + p));
    if (address != kDeletedSlot) {
      if (address < 0 || address >= size) return false;
      ++live;
    }
    addresses[static_cast<std::size_t>(i)] = address;
  }
  if (LoadLe32(base + p) != kTableEndMarker) return false;
  // `out` is assigned only here, so a refused header leaves the caller's header unchanged.
  out.table_id = IdArray(id);
  out.flag = flag;
  out.extra = std::move(extra);
  out.addresses = std::move(addresses);
  out.live_count = live;
  return true;
}

void EmptyHeader(TableHeader& h, std::string_view id) {
  h = TableHeader{};
  h.table_id = IdArray(id);
}

// Writes the layout ParseHeader reads, but drops deleted slots. Addresses {100, deleted, 200}
// become count 2 followed by 100 and 200, so on reading back every slot after a deleted one moves
// down by one. The extra bytes are cut to kMaxExtraLength.
void AppendHeader(const TableHeader& h, std::vector<uint8_t>& out) {
  out.insert(out.end(), kTableMagic.begin(), kTableMagic.end());
  out.insert(out.end(), h.table_id.begin(), h.table_id.end());
  out.push_back(h.flag);
  const std::size_t extra_length =
      std::min<std::size_t>(h.extra.size(), static_cast<std::size_t>(kMaxExtraLength));
  out.push_back(static_cast<uint8_t>(extra_length));
  out.insert(out.end(), h.extra.begin(),
             h.extra.begin() + static_cast<std::ptrdiff_t>(extra_length));
  int live = 0;
  for (int32_t a : h.addresses) live += (a != kDeletedSlot);
  uint8_t word[4];
  // The live count is stored in 16 bits without a check here; HeadersReadBack refuses counts above
  // INT16_MAX.
  StoreLe16(word, static_cast<uint16_t>(live));
  out.insert(out.end(), word, word + 2);
  for (int32_t a : h.addresses) {
    if (a == kDeletedSlot) continue;
    StoreLe32(word, static_cast<uint32_t>(a));
    out.insert(out.end(), word, word + 4);
  }
  StoreLe32(word, kTableEndMarker);
  out.insert(out.end(), word, word + 4);
}

}  // namespace

// Headers start empty but tagged with their ids.
DatabaseImage::DatabaseImage() {
  ResetHeaders();
}

void DatabaseImage::ResetHeaders() {
  EmptyHeader(tp_, kTransponderTableId);
  EmptyHeader(sat_, kSatelliteTableId);
  EmptyHeader(prog_, kServiceTableId);
}

// start_offset_ survives a reset, so a value set by ReadStartOffset still applies to the next
// parserdb.
void DatabaseImage::Reset(std::vector<uint8_t> bytes) {
  ResetHeaders();
  bytes_ = std::move(bytes);
  free_pointer_ = 0;
}

// Keeps the bytes and the free pointer; only the tables are emptied.
void DatabaseImage::Clear() {
  ResetHeaders();
}

int DatabaseImage::parserdb(const std::string& path, uint64_t offset, int64_t count,
                            Prompter& prompter) {
  // A rejected count or a failed read leaves an empty image with empty headers.
  if (count < 0 || count > kMaxImageSize) {
    Reset({});
    return -1;
  }
  auto region = ReadFileRange(path, offset, static_cast<std::size_t>(count));
  if (!region) {
    Reset({});
    return -1;
  }
  return parserdb(*region, prompter);
}

int DatabaseImage::parserdb(std::span<const uint8_t> region, Prompter& prompter) {
  if (region.size() > static_cast<std::size_t>(kMaxImageSize)) {
    Reset({});
    return -1;
  }
  // Resetting first discards all earlier headers, so a failure partway through leaves only the
  // headers parsed before it.
  Reset(std::vector<uint8_t>(region.begin(), region.end()));
  const int end = free_addr(bytes_, start_offset_);
  if (end == 0) {
    prompter.ShowMessage("can't get free_addr");
    return -1;
  }
  for (const TableToParse& table : kParseOrder) {
    // Each key is searched backward from 12 bytes below the aligned end that free_addr found, so
    // the last match wins.
    const int64_t pos = FindHeader(bytes_, int64_t{end} - 12, table.id);
    if (pos < 0) {
      prompter.ShowMessage(table.messages.seek);
      return -1;
    }
    TableHeader parsed;
    if (!ParseHeader(bytes_, pos, table.id, parsed)) {
      prompter.ShowMessage(table.messages.parse);
      return -1;
    }
    *header(table.kind) = std::move(parsed);
  }
  return 0;
}

// Finds the end of written data. A binary search narrows to where erased words begin; a position
// counts as erased only when it and the word 60 bytes above it both hold kErasedWord. A scan then
// goes down from there to the last end marker. Returns the word-aligned offset just past that
// marker, or 0 when there is none.
int DatabaseImage::free_addr(std::span<const uint8_t> image, int start_offset) {
  const int64_t size = static_cast<int64_t>(image.size());
  const uint8_t* base = image.data();
  int64_t lo = std::max(start_offset, 0);
  int64_t hi = size - 4;
  while (hi - lo > kSearchWindow) {
    int64_t mid = (lo + hi) / 2;
    // Rounds mid up to the next multiple of 4 and always moves it, so 100 and 102 both become 104.
    mid = mid + 4 - (mid % 4);
    // Near the image end, where mid + 60 would fall outside, the same word is probed twice.
    const int64_t probe2 =
        (mid + kSecondProbeDistance <= size - 4) ? mid + kSecondProbeDistance : mid;
    if (LoadLe32(base + mid) == kErasedWord && LoadLe32(base + probe2) == kErasedWord) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  for (int64_t p = hi; p >= 0; --p) {
    // (p + 7) & ~3 rounds the end of the 4-byte marker up to a word boundary. A marker at 498 ends
    // at 502 and gives 504.
    if (LoadLe32(base + p) == kTableEndMarker) return static_cast<int>((p + 7) & ~int64_t{3});
  }
  return 0;
}

// kNoStartOffset gives 0. A lead byte up to kMaxStartOffsetBlocks is multiplied by
// kStartOffsetUnit. A larger byte, or a block too short to hold it, gives nothing.
std::optional<int> DatabaseImage::StartOffsetFromBlock(std::span<const uint8_t> block) {
  if (block.size() <= static_cast<std::size_t>(kStartOffsetByte)) return std::nullopt;
  const uint8_t lead = block[kStartOffsetByte];
  if (lead == kNoStartOffset) return 0;
  if (lead > kMaxStartOffsetBlocks) return std::nullopt;
  return lead * kStartOffsetUnit;
}

std::optional<int> DatabaseImage::ReadStartOffset(const std::string& path, uint64_t offset,
                                                  int count) {
  if (count < 0 || count > kMaxImageSize) return std::nullopt;
  auto block = ReadFileRange(path, offset, static_cast<std::size_t>(count));
  if (!block) return std::nullopt;
  return ReadStartOffset(*block);
}

std::optional<int> DatabaseImage::ReadStartOffset(std::span<const uint8_t> block) {
  auto start = StartOffsetFromBlock(block);
  if (!start) return std::nullopt;
  // On success the block becomes the image with empty headers. On failure the image is left as it
  // was.
  Reset(std::vector<uint8_t>(block.begin(), block.end()));
  start_offset_ = *start;
  return start;
}

// The image is filled with the erased byte, so free_addr sees none of it as written.
bool DatabaseImage::create_empty_header(int size) {
  if (size < 0 || size > kMaxImageSize) return false;
  Reset(std::vector<uint8_t>(static_cast<std::size_t>(size), kErasedByte));
  return true;
}

// PROG comes first here, unlike kParseOrder. parserdb finds each key by its own backward search.
std::vector<uint8_t> DatabaseImage::EncodeHeaders() const {
  std::vector<uint8_t> out;
  AppendHeader(prog_, out);
  AppendHeader(tp_, out);
  AppendHeader(sat_, out);
  return out;
}

// Checks, without touching the image, that headers written at `offset` would be found by
// parserdb's search. Each key must be found exactly where it was laid, not at a copy of its bytes
// in another header's extra bytes or addresses. No live count may exceed what a signed 16-bit
// count can read back. For offset 6, two erased bytes lead, to keep the word alignment.
bool DatabaseImage::HeadersReadBack(int offset) const {
  if (offset < 0) return false;
  std::vector<uint8_t> prog;
  std::vector<uint8_t> tp;
  std::vector<uint8_t> sat;
  AppendHeader(prog_, prog);
  AppendHeader(tp_, tp);
  AppendHeader(sat_, sat);
  // The headers on the same word alignment as in the image, after bytes that
  // hold no key; the search reads nothing past their end.
  const std::size_t lead = static_cast<std::size_t>(offset) % 4;
  std::vector<uint8_t> laid(lead, kErasedByte);
  const int64_t prog_at = static_cast<int64_t>(laid.size());
  laid.insert(laid.end(), prog.begin(), prog.end());
  const int64_t tp_at = static_cast<int64_t>(laid.size());
  laid.insert(laid.end(), tp.begin(), tp.end());
  const int64_t sat_at = static_cast<int64_t>(laid.size());
  laid.insert(laid.end(), sat.begin(), sat.end());
  // end is rounded up the way free_addr rounds, so end - 12 is the starting point parserdb would
  // use.
  const int64_t end = (static_cast<int64_t>(laid.size()) + 3) & ~int64_t{3};
  laid.resize(static_cast<std::size_t>(end), kErasedByte);
  const std::pair<std::string_view, int64_t> written[] = {
      {kTransponderTableId, tp_at}, {kSatelliteTableId, sat_at}, {kServiceTableId, prog_at}};
  for (const auto& [id, at] : written) {
    if (FindHeader(laid, end - 12, id) != at) return false;
  }
  // The count is read back as a signed 16-bit number.
  for (const TableHeader* h : {&prog_, &tp_, &sat_}) {
    const auto live = std::count_if(h->addresses.begin(), h->addresses.end(),
                                    [](int32_t a) { return a != kDeletedSlot; });
    if (live > INT16_MAX) return false;
  }
  return true;
}

int DatabaseImage::WriteHeaders(int offset) {
  const std::vector<uint8_t> encoded = EncodeHeaders();
  // Returns 0 when the encoding would run past the image, otherwise the number of bytes copied.
  // HeadersReadBack is not consulted here.
  if (offset < 0 || int64_t{offset} + static_cast<int64_t>(encoded.size()) > size()) return 0;
  std::copy(encoded.begin(), encoded.end(), bytes_.begin() + offset);
  return static_cast<int>(encoded.size());
}

const TableHeader* DatabaseImage::header(int kind) const {
  switch (kind) {
    case NODE_TP:
      return &tp_;
    case NODE_SAT:
      return &sat_;
    case NODE_PROG:
    // DEF_PROG shares the PROG table; only the layout used to read the nodes differs.
    case NODE_DEF_PROG:
      return &prog_;
    default:
      return nullptr;
  }
}

TableHeader* DatabaseImage::header(int kind) {
  // The mutable form reuses the const lookup, so the two always agree.
  return const_cast<TableHeader*>(std::as_const(*this).header(kind));
}

int32_t DatabaseImage::NodeAddress(int kind, int slot) const {
  const TableHeader* h = header(kind);
  // Unknown kinds and slots outside the table read as deleted, so callers need only one check.
  if (!h || slot < 0 || slot >= h->slot_count()) return kDeletedSlot;
  return h->addresses[static_cast<std::size_t>(slot)];
}

int DatabaseImage::SlotCount(int kind) const {
  const TableHeader* h = header(kind);
  return h ? h->slot_count() : 0;
}

int DatabaseImage::LiveCount(int kind) const {
  const TableHeader* h = header(kind);
  return h ? h->live_count : 0;
}

std::optional<AllocatedNode> DatabaseImage::AllocNode(int kind, const NodeTemplate& layouts,
                                                      Prompter& prompter) {
  if (kind != NODE_TP && kind != NODE_SAT && kind != NODE_PROG) return std::nullopt;
  if (free_pointer_ < 0) return std::nullopt;
  const int node_size = layouts.NodeSize(kind);
  if (node_size <= 0) return std::nullopt;
  // Every allocation reserves the node plus an order number, for TP and SAT as well.
  const int64_t size = int64_t{node_size} + kOrderNumberSize;

  TableHeader* h = header(kind);
  int slot = h->slot_count();
  while (slot > 0 && h->addresses[static_cast<std::size_t>(slot - 1)] == kDeletedSlot) --slot;
  if (slot == h->slot_count() && slot >= kMaxSlotCount) return std::nullopt;

  // The node must end strictly before the image end. Otherwise one rearrange that keeps order
  // numbers compacts the data, and the check is repeated.
  if (free_pointer_ + size >= this->size()) {
    (void)Rearrange(RearrangeMode::kWorkingKeep, layouts, prompter);
    if (free_pointer_ + size >= this->size()) return std::nullopt;
  }
  // Rearrange keeps the slot count, so `slot`, computed before it, still applies. The table grows
  // by kSlotGrowth slots, up to kMaxSlotCount, and the new slots are marked deleted.
  if (slot == h->slot_count()) {
    const int grown = std::min(h->slot_count() + kSlotGrowth, kMaxSlotCount);
    h->addresses.resize(static_cast<std::size_t>(grown), kDeletedSlot);
  }
  ++h->live_count;
  h->addresses[static_cast<std::size_t>(slot)] = free_pointer_;
  auto node = std::span<uint8_t>(bytes_).subspan(static_cast<std::size_t>(free_pointer_),
                                                 static_cast<std::size_t>(size));
  // The node and its order number start zeroed. The returned span covers only the node and points
  // into bytes_, which Rearrange and Reset replace.
  std::fill(node.begin(), node.end(), uint8_t{0});
  free_pointer_ += static_cast<int>(size);
  return AllocatedNode{slot, node.first(static_cast<std::size_t>(node_size))};
}

// Only marks the slot; the node's bytes stay until Rearrange leaves them out. Deleting a slot that
// is already deleted does nothing.
void DatabaseImage::DeleteNode(int kind, int slot, Prompter& prompter) {
  TableHeader* h = header(kind);
  if (!h || slot < 0 || slot >= h->slot_count()) return;
  int32_t& address = h->addresses[static_cast<std::size_t>(slot)];
  if (address == kDeletedSlot) return;
  address = kDeletedSlot;
  if (h->live_count - 1 < 0) {
    prompter.ShowMessage("Record Num < 0");
    h->live_count = 0;
  } else {
    --h->live_count;
  }
}

// Compacts the live nodes into a fresh erased buffer of the same size: SAT first, then TP, then
// PROG, each in slot order, with slot numbers kept. An empty image or a missing layout returns 0
// without a message. A node outside the image or past the buffer shows a message and returns 0.
// All work goes to copies that are committed only at the end, so any failure leaves the bytes,
// headers and free pointer unchanged.
int DatabaseImage::Rearrange(RearrangeMode mode, const NodeTemplate& layouts, Prompter& prompter) {
  if (bytes_.empty()) return 0;
  const int sat_size = layouts.NodeSize(NODE_SAT);
  const int tp_size = layouts.NodeSize(NODE_TP);
  const int prog_size = layouts.NodeSize(NODE_PROG);
  if (sat_size <= 0 || tp_size <= 0 || prog_size <= 0) return 0;

  const int64_t image_size = size();
  std::vector<uint8_t> scratch(bytes_.size(), kErasedByte);
  int64_t sum = 0;
  // Working modes reserve an order number after each PROG node; kFlash packs PROG nodes back to
  // back.
  const bool working = mode != RearrangeMode::kFlash;

  // Copies `copy` bytes of the node at `address` to the scratch area and
  // returns its new address, or -1 when it does not fit or lies outside.
  auto place = [&](int32_t address, int64_t copy, int64_t reserved) -> int64_t {
    if (address < 0 || address + copy > image_size) return -1;
    if (sum + reserved > image_size) return -1;
    std::copy_n(bytes_.begin() + address, copy, scratch.begin() + sum);
    const int64_t placed = sum;
    sum += reserved;
    return placed;
  };
  auto out_of_range = [&]() {
    prompter.ShowMessage("Rearrage : Out of Range");
    return 0;
  };

  std::vector<int32_t> sat_addresses = sat_.addresses;
  for (int32_t& a : sat_addresses) {
    if (a == kDeletedSlot) continue;
    const int64_t placed = place(a, sat_size, sat_size);
    if (placed < 0) return out_of_range();
    a = static_cast<int32_t>(placed);
  }
  std::vector<int32_t> tp_addresses = tp_.addresses;
  for (int32_t& a : tp_addresses) {
    if (a == kDeletedSlot) continue;
    const int64_t placed = place(a, tp_size, tp_size);
    if (placed < 0) return out_of_range();
    a = static_cast<int32_t>(placed);
  }
  std::vector<int32_t> prog_addresses = prog_.addresses;
  int order = 0;
  // Take two SAT nodes of 40 bytes, one TP of 20 and three PROG nodes of 100 in a working mode.
  // The SATs land at 0 and 40, the TP at 80 and the PROG nodes at 100, 202 and 304, and the free
  // pointer ends at 406.
  for (int32_t& a : prog_addresses) {
    if (a == kDeletedSlot) continue;
    const bool keep = mode == RearrangeMode::kWorkingKeep;
    // Keeping order numbers copies them along with the node.
    const int64_t copy = keep ? prog_size + kOrderNumberSize : prog_size;
    const int64_t placed = place(a, copy, working ? prog_size + kOrderNumberSize : prog_size);
    if (placed < 0) return out_of_range();
    // Renumbering gives live services 0, 1, 2 and so on, in slot order. Deleted slots take no
    // number.
    if (mode == RearrangeMode::kWorkingRenumber) {
      StoreLe16(scratch.data() + placed + prog_size, static_cast<uint16_t>(order));
    }
    ++order;
    a = static_cast<int32_t>(placed);
  }

  sat_.addresses = std::move(sat_addresses);
  tp_.addresses = std::move(tp_addresses);
  prog_.addresses = std::move(prog_addresses);
  bytes_ = std::move(scratch);
  free_pointer_ = static_cast<int>(sum);
  return 1;
}

}  // namespace velmora
