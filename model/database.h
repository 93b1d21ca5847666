#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_order.h"
#include "common/prompter.h"
#include "model/database_image.h"
#include "model/node_record.h"
#include "model/node_template.h"

namespace velmora {

// The open database: the image with its headers and free pointer, the layouts
// it is read through, the modified and renumber flags and the cached column
// indexes of the fields the program links records by. Field access goes
// through here: by node kind, node slot and field index (column or
// declaration), with every value as text.
//
// The NodeTemplate belongs to the application and must outlive this object; a
// template load replaces its layouts in place. Messages go to the Prompter.
class Database {
 public:
  Database(const NodeTemplate& layouts, Prompter& prompter);
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  DatabaseImage& image() { return image_; }
  const DatabaseImage& image() const { return image_; }
  const NodeTemplate& layouts() const { return *layouts_; }
  void set_layouts(const NodeTemplate& layouts) { layouts_ = &layouts; }
  Prompter& prompter() const { return *prompter_; }

  // Set by every successful change; cleared by the caller after an open or save.
  bool modified() const { return modified_; }
  void set_modified(bool modified) { modified_ = modified; }
  // Set by an open that gives services fresh order numbers, for as long as
  // that database stays open; building the all-services list then also marks
  // every service "Factory".
  bool renumber() const { return renumber_; }
  void set_renumber(bool renumber) { renumber_ = renumber; }

  // What opening a database resets: the cached column indexes (so a changed
  // template is honoured) and the free pointer.
  void ResetForOpen();

  // --- Field access -------------------------------------------------------
  // Kinds: column-table reads and all writes take NODE_TP, NODE_SAT and
  // NODE_PROG; declaration reads also take NODE_DEF_PROG (a "PT01" node read
  // through the DEF_PROG layout). A missing layout or entry, a slot outside the
  // table or a deleted slot fails with no message. A field reaching beyond the
  // image shows "Out of Range" and fails without touching any byte.

  // Through the column table; `element` selects an array element.
  std::optional<std::string> GetFieldText(int kind, int slot, int column, int element = 0);
  // Through the declaration list; arrays come back as their raw bytes.
  std::optional<std::string> GetFieldTextByDeclaration(int kind, int slot, int declaration);
  // A number field or array element through the column table, as a value.
  std::optional<int32_t> GetFieldNumber(int kind, int slot, int column, int element = 0);

  // Writes the field; true once the field is located and inside the image
  // (a string that does not convert leaves the field zeroed).
  bool SetFieldText(int kind, int slot, int field, std::string_view text, int element,
                    FieldTable table);
  // Reads the field the same way (false, nothing written, when it cannot be
  // read); writes only when the text differs byte for byte, and sets the
  // modified flag when that write succeeds.
  bool SetFieldTextIfChanged(int kind, int slot, int field, std::string_view text, int element,
                             FieldTable table);
  // As SetFieldTextIfChanged with the "%d" text of `value`.
  bool SetFieldNumberIfChanged(int kind, int slot, int field, int32_t value, FieldTable table);

  // Index of `name` in the chosen list of `kind`; -1 when absent, the name is
  // empty or the layout is missing.
  int FindField(int kind, std::string_view name, FieldTable table) const;

  // Cached column indexes, looked up on first use and reset by ResetForOpen.
  int SatIdInSat();
  int SatIdInTp();
  int SatIdInProg();
  int TpIdInTp();
  int TpIdInProg();
  int SatNameInSat();

  // --- Order numbers --------------------------------------------------------
  // The signed 16-bit little-endian value right after a service node
  // (NODE_PROG or NODE_DEF_PROG: after that kind's node size). Fails for a
  // deleted slot, a slot outside the table, a kind without layout, or a value
  // that would lie beyond the image.
  class OrderNumbers;
  // Access for many slots at once; valid until the image or its "PT01" table
  // is next replaced, rearranged or grown. Access from a const database
  // reads only.
  OrderNumbers OrderNumberAccess(int kind = NODE_PROG);
  OrderNumbers OrderNumberAccess(int kind = NODE_PROG) const;
  std::optional<int64_t> OrderNumberAddress(int kind, int slot) const;
  std::optional<int16_t> ReadOrderNumber(int kind, int slot) const;
  bool WriteOrderNumber(int kind, int slot, int16_t value);
  // Exchanges the order numbers of two "PT01" slots; false, nothing changed,
  // when either cannot be read.
  bool SwapOrderNumbers(int slot_a, int slot_b);

 private:
  struct Located {
    const FieldLayout* field;
    int32_t address;
  };
  // The field entry and node address, or nothing (with "Out of Range" when
  // the field reaches beyond the image).
  std::optional<Located> Locate(int kind, int slot, int index, FieldTable table);
  std::span<const uint8_t> RecordFrom(int32_t address) const;
  std::span<uint8_t> RecordFrom(int32_t address);
  int Cached(int& cache, int kind, std::string_view name);

  const NodeTemplate* layouts_;
  Prompter* prompter_;
  DatabaseImage image_;
  bool modified_ = false;
  bool renumber_ = false;

  int sat_id_in_sat_ = -1;
  int sat_id_in_tp_ = -1;
  int sat_id_in_prog_ = -1;
  int tp_id_in_tp_ = -1;
  int tp_id_in_prog_ = -1;
  int satname_in_sat_ = -1;
};

// The order numbers of the "PT01" slots, read through one layout's node size.
class Database::OrderNumbers {
 public:
  // Image offset of the slot's order number, or -1.
  int64_t Address(int32_t slot) const {
    if (slot < 0 || slot >= slot_count_ || node_size_ <= 0) return -1;
    const int32_t node = addresses_[slot];
    if (node < 0) return -1;
    const int64_t at = int64_t{node} + node_size_;
    return at + kOrderNumberSize <= static_cast<int64_t>(image_.size()) ? at : -1;
  }
  std::optional<int16_t> Read(int32_t slot) const {
    const int64_t at = Address(slot);
    if (at < 0) return std::nullopt;
    return ReadAt(at);
  }
  bool Write(int32_t slot, int16_t value) const {
    const int64_t at = Address(slot);
    if (at < 0 || !writable_) return false;
    WriteAt(at, value);
    return true;
  }
  // At an offset that Address gave.
  int16_t ReadAt(int64_t at) const { return static_cast<int16_t>(LoadLe16(image_.data() + at)); }
  void WriteAt(int64_t at, int16_t value) const {
    if (writable_) StoreLe16(writable_ + at, static_cast<uint16_t>(value));
  }

 private:
  friend class Database;
  OrderNumbers(std::span<const uint8_t> image, uint8_t* writable,
               const std::vector<int32_t>& addresses, int node_size)
      : image_(image),
        writable_(writable),
        addresses_(addresses.data()),
        slot_count_(static_cast<int>(addresses.size())),
        node_size_(node_size) {}
  std::span<const uint8_t> image_;
  uint8_t* writable_;  // the same bytes, or nullptr for read-only access
  const int32_t* addresses_;
  int slot_count_;
  int node_size_;
};

// Field names the program gives meaning to.
inline constexpr std::string_view kFieldSatId = "sat_id";
inline constexpr std::string_view kFieldTpId = "tp_id";
inline constexpr std::string_view kFieldSatName = "satname";
inline constexpr std::string_view kFieldServiceType = "Service Type";
inline constexpr std::string_view kFieldFactory = "Factory";
inline constexpr std::string_view kFieldAudioCount = "audio_count";
inline constexpr std::string_view kFieldAudioPid1 = "Audio Pid1";
inline constexpr std::string_view kFieldFrq = "frq";  // transponder frequency, MHz
inline constexpr std::string_view kFieldPol = "pol";  // non-zero: vertical
inline constexpr std::string_view kFieldSym = "sym";  // symbol rate, kS/s

inline constexpr std::string_view kOutOfRangeMessage = "Out of Range";
inline constexpr std::string_view kOrderErrorMessage = "Order Error!";
inline constexpr std::string_view kFieldAudioPid2 = "Audio Pid2";
inline constexpr std::string_view kFieldAudioPid3 = "Audio Pid3";

}  // namespace velmora
