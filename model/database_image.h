#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/prompter.h"
#include "model/node_template.h"

namespace velmora {

// The receiver's database region: packed node records and three table headers
// ("DB@T" + "TT01"/"ST01"/"PT01") that list where the nodes of each kind lie.
// All numbers in the region are little-endian.

inline constexpr std::string_view kTableMagic = "DB@T";
inline constexpr std::string_view kTransponderTableId = "TT01";
inline constexpr std::string_view kSatelliteTableId = "ST01";
inline constexpr std::string_view kServiceTableId = "PT01";
// Ends every table header; also what `free_addr` looks for.
inline constexpr uint32_t kTableEndMarker = 0x12345678;
// Erased flash reads as this word.
inline constexpr uint32_t kErasedWord = 0xFFFFFFFF;
inline constexpr uint8_t kErasedByte = 0xFF;
// A node address of -1 marks a deleted slot.
inline constexpr int32_t kDeletedSlot = -1;

// Region header layout: magic, table id, flag byte, extra length L, L extra
// bytes, N (int16), N addresses (int32), end marker.
inline constexpr int kTableHeaderFixedSize = 16;  // everything but the extra bytes and addresses
inline constexpr int kMaxExtraLength = 127;       // L is a signed byte
// N is a signed 16-bit count, so no table can hold more slots than this.
inline constexpr int kMaxSlotCount = INT16_MAX;
// Address lists grow by this many slots when full.
inline constexpr int kSlotGrowth = 64;

// The compaction scratch area; no image may be larger.
inline constexpr int kMaxImageSize = 0x280000;  // 2,621,440 bytes
// In the working form every service node is followed by its 16-bit order number
// (little-endian); `AllocNode` reserves these bytes after nodes of every kind.
inline constexpr int kOrderNumberSize = 2;

// Start offset: byte 64 of the 128-byte block before the region counts 64 KiB
// blocks; 0xFF means none.
inline constexpr int kStartOffsetByte = 64;
inline constexpr int kStartOffsetUnit = 65536;
inline constexpr uint8_t kNoStartOffset = 0xFF;
inline constexpr int kMaxStartOffsetBlocks = 127;

// One table header as held in memory.
struct TableHeader {
  std::array<char, 4> table_id{};  // "TT01", "ST01" or "PT01"
  uint8_t flag = 0;                // carried from and back to the region unchanged
  std::vector<uint8_t> extra;      // 0..127 bytes, carried unchanged
  int live_count = 0;              // slots whose address is not -1
  // One entry per slot (the slot count is its size): the node's byte offset
  // from the start of the image, or -1 for a deleted slot.
  std::vector<int32_t> addresses;

  int slot_count() const { return static_cast<int>(addresses.size()); }
  std::string_view id() const { return {table_id.data(), table_id.size()}; }
};

enum class RearrangeMode {
  kWorkingRenumber,  // working form, order numbers 0, 1, 2, ... in "PT01" slot order
  kWorkingKeep,      // working form, each service keeps its order number
  kFlash,            // flash form: service nodes without order numbers
};

// Shown when a satellite, transponder or service node cannot be allocated.
inline constexpr std::string_view kAllocSatelliteFailedMessage = "AllocNode for Satellite failed";
inline constexpr std::string_view kAllocTpFailedMessage = "AllocNode for TP failed";
inline constexpr std::string_view kAllocProgramFailedMessage = "AllocNode for Program failed";

// A node handed out by `AllocNode`: its slot and its (zeroed) record bytes
// inside the image, valid until the image is next rearranged or replaced.
struct AllocatedNode {
  int slot = -1;
  std::span<uint8_t> bytes;
};

// The byte image of a database region with its three table headers and its
// free pointer (the first unused byte after the nodes). Every live address in a
// header lies inside the image; operations never touch bytes outside it.
// Operations that the receiver's tools report in message boxes take the
// Prompter to show the same texts.
class DatabaseImage {
 public:
  DatabaseImage();

  // Reads `count` bytes at `offset` of the file and parses them (see the span
  // variant). A file that cannot be read, a negative count or one above
  // kMaxImageSize gives -1 without a message and leaves an empty image.
  [[nodiscard]] int parserdb(const std::string& path, uint64_t offset, int64_t count,
                             Prompter& prompter);
  // Replaces the image with a copy of `region` and parses the headers: finds
  // `free_addr`, then the last "TT01", "ST01" and "PT01" headers before it.
  // 0 on success. -1 on failure, after showing "can't get free_addr", "can't
  // seek TP header", "parse TP header error!" (likewise SAT, PROG); headers
  // parsed before the failing one stay. A region above kMaxImageSize is refused
  // with -1 and no message. The free pointer is 0 until `Rearrange` sets it.
  [[nodiscard]] int parserdb(std::span<const uint8_t> region, Prompter& prompter);

  // The start offset encoded in the block that precedes the region: 0 for
  // 0xFF, lead × 65,536 for 0..127. Nothing for 0x80..0xFE or a block too short
  // to hold the byte.
  static std::optional<int> StartOffsetFromBlock(std::span<const uint8_t> block);
  // Reads the block (`count` bytes at `offset`), takes the start offset from
  // it and keeps the block as the image (headers cleared) until the region is
  // parsed. Nothing when the file cannot be read or the byte is refused; the
  // image is then left as it was.
  std::optional<int> ReadStartOffset(const std::string& path, uint64_t offset, int count);
  std::optional<int> ReadStartOffset(std::span<const uint8_t> block);

  // Replaces the image with `size` erased (0xFF) bytes and three empty
  // headers; free pointer 0. False (nothing changed) for a size outside
  // 0..kMaxImageSize.
  [[nodiscard]] bool create_empty_header(int size);

  // Empties the three headers (extra bytes, addresses, counts, flag).
  void Clear();

  // Writes the "PT01", "TT01" and "ST01" headers one after another at `offset`,
  // each listing its live slots in slot order. Returns the number of bytes
  // written, or 0 (nothing written) when they would not fit in the image.
  [[nodiscard]] int WriteHeaders(int offset);
  // The three headers as `WriteHeaders` lays them out.
  std::vector<uint8_t> EncodeHeaders() const;
  // Whether headers written at `offset` by WriteHeaders would be read back:
  // the receiver looks for each header going back from the end of the last
  // one, so a header whose extra bytes or addresses hold a table's key would
  // be taken for that table's header. Also false when a header would list
  // more live slots than its count holds (32,767).
  bool HeadersReadBack(int offset) const;

  // Allocates a zeroed node of `kind` (NODE_TP, NODE_SAT or NODE_PROG) with
  // room for an order number after it. When the free space runs out the image
  // is first rearranged keeping order numbers. Reuses the slot after the last
  // live slot (holes further down are not reused) and grows a full address list
  // by 64 slots, never beyond kMaxSlotCount. Nothing when the kind has no
  // layout, the table is full or the image has no room.
  std::optional<AllocatedNode> AllocNode(int kind, const NodeTemplate& layouts, Prompter& prompter);

  // Marks a live slot deleted; other slots, and slots already deleted, are left
  // alone. A live count that would drop below 0 shows "Record Num < 0" and
  // stays 0. The node's bytes remain until the next `Rearrange`.
  void DeleteNode(int kind, int slot, Prompter& prompter);

  // Rewrites the image compactly: satellites, transponders, then services (each
  // service followed by its order number in the working forms), the rest 0xFF;
  // sets every live address and the free pointer. Returns 1, or 0 with nothing
  // changed when there is no image, a TP/SAT/PROG layout is missing, or the
  // nodes do not fit ("Rearrage : Out of Range"; also shown when a node to copy
  // reaches beyond the image).
  [[nodiscard]] int Rearrange(RearrangeMode mode, const NodeTemplate& layouts, Prompter& prompter);

  // The first byte after the last table header of an image (0: no database).
  // Binary search from `start_offset` with probes 60 bytes apart, then a
  // backward byte scan for the end marker.
  static int free_addr(std::span<const uint8_t> image, int start_offset);

  // Header of the table that holds nodes of `kind` (DEF_PROG nodes live in the
  // "PT01" table); nullptr for any other kind.
  const TableHeader* header(int kind) const;
  TableHeader* header(int kind);

  // Address of a live slot, or -1 for a deleted slot, a slot outside the table
  // or an invalid kind.
  int32_t NodeAddress(int kind, int slot) const;
  int SlotCount(int kind) const;
  int LiveCount(int kind) const;

  int size() const { return static_cast<int>(bytes_.size()); }
  bool empty() const { return bytes_.empty(); }
  std::span<const uint8_t> bytes() const { return bytes_; }
  std::span<uint8_t> bytes() { return bytes_; }

  int start_offset() const { return start_offset_; }
  void set_start_offset(int offset) { start_offset_ = offset; }
  int free_pointer() const { return free_pointer_; }
  void set_free_pointer(int offset) { free_pointer_ = offset; }

 private:
  void ResetHeaders();
  void Reset(std::vector<uint8_t> bytes);

  std::vector<uint8_t> bytes_;  // m_pdatabuf
  int start_offset_ = 0;
  int free_pointer_ = 0;
  TableHeader tp_;
  TableHeader sat_;
  TableHeader prog_;
};

}  // namespace velmora
