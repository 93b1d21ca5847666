#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "files/service_transponder_table.h"
#include "files/text_listing.h"
#include "model/database.h"
#include "model/nav_tree.h"
#include "model/navigator.h"
#include "model/node_template.h"

namespace velmora {

// The default database stream: satellite, transponder and service records
// built from the navigator tree. Its 16-bit numbers are little-endian; counts
// are read as signed values and 0 or less means none.
//
//   ordered   FE EF | version u16 (3) | total services u16 | S u16 | S satellites
//   unordered S u16 | S satellites
//   satellite SAT node | T u16 | T transponders
//   transponder TP node | N u16 | N services
//   service   [order number u16, ordered only] | compacted PROG node
//
// A PROG node keeps 20 audio PIDs at byte E ("Audio Pid1") and a second
// 20-entry array of 16-bit values at E + 40, and ends 116 bytes after E. The
// stream keeps only the first A ("audio_count") entries of both arrays:
//   node[0, E) | node[E, E+2A) | node[E+40, E+40+2A) | node[E+80, E+116)
// so a service record is P + 4A - 80 bytes (P = PROG node size).

inline constexpr uint16_t kStreamMagic = 0xEFFE;
inline constexpr int16_t kStreamVersion = 3;
inline constexpr int16_t kMinStreamVersion = 2;
inline constexpr int kOrderedHeaderSize = 6;
inline constexpr int kCountSize = 2;
inline constexpr int kStreamOrderNumberSize = 2;

inline constexpr int kAudioEntries = 20;
inline constexpr int kAudioEntryBytes = 2;
inline constexpr int kAudioArrayBytes = kAudioEntries * kAudioEntryBytes;  // 40
// Bytes of the node from the first audio PID to its end: both arrays and the
// 36-byte tail.
inline constexpr int kServiceBytesFromAudio = 116;
inline constexpr int kServiceTailBytes = kServiceBytesFromAudio - 2 * kAudioArrayBytes;  // 36

inline constexpr std::string_view kGenerateFailedMessage = "Generate Default DataBase failed";
inline constexpr std::string_view kSatOutOfRangeMessage = "GenerateSatInfo : Out of Range";
inline constexpr std::string_view kTpOutOfRangeMessage = "GenerateTpInfo : Out of Range";
inline constexpr std::string_view kProgOutOfRangeMessage = "GenerateProgInfo : Out of Range";

// How a PROG node is compacted into a service record. Only layouts with
// "audio_count" lying before "Audio Pid1" and the node ending 116 bytes after
// "Audio Pid1" can be carried; an audio count above 20 cannot.
class ServiceRecordFormat {
 public:
  // Nothing when the PROG layout cannot carry the record format.
  static std::optional<ServiceRecordFormat> FromLayouts(const NodeTemplate& layouts);

  int node_size() const { return node_size_; }        // P
  int audio_offset() const { return audio_offset_; }  // E
  // P + 4A - 80.
  int RecordSize(int audio_count) const { return node_size_ + 4 * audio_count - 80; }
  // The audio count of a node or record, read from its first E bytes (which
  // hold "audio_count"); nothing when it is above 20.
  std::optional<int> AudioCount(std::span<const uint8_t> bytes) const;
  // node (P bytes) -> record (RecordSize(a) bytes).
  void Compact(std::span<const uint8_t> node, int audio_count, std::span<uint8_t> record) const;
  // record -> node; the node bytes the record does not carry are left alone.
  void Expand(std::span<const uint8_t> record, int audio_count, std::span<uint8_t> node) const;

 private:
  int node_size_ = 0;
  int audio_offset_ = 0;
  FieldLayout audio_count_;
};

// Statuses of the generation steps: which level did not fit.
enum GenerateStatus : int {
  kGenerateOk = 0,
  kSatelliteDidNotFit = -1,
  kTransponderDidNotFit = -2,
  kServiceDidNotFit = -3,
};

// Builds the stream from the tree (the "Satellite Information" root, its
// satellites and their transponders in tree order, each transponder's service
// list in list order). The output spans end at the limit of the area.
// Messages go to the database's Prompter.
class DefaultStreamGenerator {
 public:
  struct Counters {
    int services = 0;        // services written in all
    int transponders = 0;    // transponders written
    int satellites = 0;      // satellites written
    int in_transponder = 0;  // services written into the current transponder
  };

  DefaultStreamGenerator(Database& db, const NavTree& tree, bool ordered);

  // The whole stream; its length, or -1 (no satellite root, a tree item
  // without a node, a node that cannot be read, a PROG layout that cannot
  // carry the records, an audio count above 20, an area too small for the
  // stream header). An area that fills up gives a shorter stream whose counts
  // match the records present, after the matching "... : Out of Range";
  // complete() then tells that something was left out.
  int GenerateDefaultStream(std::span<uint8_t> out);
  // Whether the last GenerateDefaultStream wrote every satellite, transponder
  // and service of the tree.
  bool complete() const { return complete_; }
  // What a complete stream holds: the satellites and transponders under
  // "Satellite Information" and the services GenerateProgInfo would write.
  Counters CountTree();
  // Ends the services once `limit` are written, as a full area does but with
  // no message; a negative limit (the default) sets none.
  void set_service_limit(int limit) { service_limit_ = limit; }
  // Shows no message at all (for trial runs).
  void set_quiet(bool quiet) { quiet_ = quiet; }
  // One satellite record, one transponder record, or the service records of
  // a transponder item at the start of `dst`: bytes written or -1; `status`
  // tells which level stopped on a full area.
  int GenerateSatInfo(std::span<uint8_t> dst, const NavItem& item, int& status);
  int GenerateTpInfo(std::span<uint8_t> dst, const NavItem& item, int& status);
  int GenerateProgInfo(std::span<uint8_t> dst, const NavItem& item, int& status);

  const Counters& counters() const { return counters_; }

 private:
  // The node's bytes in the image, with "Out of Range" when it lies near the
  // image's end; nothing when it cannot be read whole.
  std::optional<std::span<const uint8_t>> NodeBytes(int kind, int slot);
  void Say(std::string_view text);
  // The services of a transponder item GenerateProgInfo would write.
  int ServicesToWrite(const NavItem& item);

  Database& db_;
  const NavTree& tree_;
  bool ordered_;
  Counters counters_;
  bool complete_ = false;
  int service_limit_ = -1;
  bool quiet_ = false;
  std::optional<ServiceRecordFormat> format_;
};

// Why a default database cannot be saved: "218 of 2500 services do not fit
// in WHERE. Nothing was written." When every service fits, the transponders
// (then the satellites) left out are counted instead.
std::string DoesNotFitText(const DefaultStreamGenerator::Counters& written,
                           const DefaultStreamGenerator::Counters& total, std::string_view where);

// What a stream load fills: the database (nodes), the navigator's tree and id
// usage, the service-to-transponder table and the def.txt trace.
struct StreamLoadTarget {
  Database& db;
  Navigator& navigator;
  ServiceTransponderTable& transponders;
  LoadTrace& trace;
};

// Loads a stream into new nodes and tree items (satellites appended under
// "Satellite Information", which is made with "All Services" when missing):
// every satellite and transponder gets a new id, services keep their order
// number (ordered format) or take their node index, and their "sat_id" and
// "tp_id" are set to the new ids. `ordered` tells the format the content has.
// False when the stream is refused (ordered with a version below 2), a count or
// record runs past the data, a node cannot be allocated (with its "AllocNode
// for ..." message), a satellite has no readable "satname", or a service
// record cannot be built (layout, audio count above 20). After a failure the
// tree and database hold a partial load that the caller must discard.
[[nodiscard]] bool LoadDefaultStream(std::span<const uint8_t> data, StreamLoadTarget& target,
                                     bool& ordered);

}  // namespace velmora
