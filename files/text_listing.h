#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/database.h"
#include "model/service_list.h"

namespace velmora {

// Two plain-text files list services with their transponder data: the
// listing exported through Save As (.txt) and the trace `def.txt` written
// whenever a default database stream is loaded. Both start with the same
// header line; numbers are decimal; every line ends in CR LF on every
// platform (the receiver tools wrote them in Windows text mode).

inline constexpr std::string_view kListingHeader = "No.  Nome        Freq       Pol    SR\r\n";
inline constexpr std::string_view kTraceFileName = "def.txt";

// A service whose marker (the PROG field at column index 1) reads exactly this
// is left out of both files.
inline constexpr std::string_view kHiddenMarker = "0";
// Column indexes of the service name and the marker in the PROG column table.
inline constexpr int kNameColumn = 0;
inline constexpr int kMarkerColumn = 1;


// Frequency, polarisation and symbol rate of a transponder. A field the TP
// layout lacks, or that cannot be read, counts as 0 (so a missing "pol" prints
// as H).
struct TransponderFields {
  int32_t frq = 0;
  int32_t pol = 0;
  int32_t sym = 0;
};

// The value of the field `name` of a node, found by name in the declaration
// list of `kind` and read as a number (ParseNumber of its text).
std::optional<int32_t> ReadNamedNumber(Database& db, int kind, int slot, std::string_view name);

// "frq", "pol" and "sym" of the TP node in `slot`.
TransponderFields ReadTransponderFields(Database& db, int slot);

// One line of the exported listing: "%d #%s #%d #V #%d " (H for polarisation
// 0) and CR LF, of the running number, the name, the frequency and the symbol
// rate.
std::string ListingLine(int number, std::string_view name, const TransponderFields& tp);

// Finds the transponder a service belongs to by its own "tp_id" and "sat_id"
// fields: the TP whose "tp_id" equals the service's, preferring the one whose
// "sat_id" also matches (otherwise the first in "TT01" slot order). Built once
// from the "TT01" table; valid until transponders are added or removed. A
// lookup costs the same however many transponders share an id.
class TransponderLookup {
 public:
  explicit TransponderLookup(Database& db);
  // The TP slot of the service in `service_slot`, or nothing when the service
  // has no readable "tp_id" or no transponder carries it.
  std::optional<int> TransponderOf(int service_slot) const;

 private:
  static uint64_t PairKey(int32_t tp_id, int32_t sat_id) {
    return (uint64_t{static_cast<uint32_t>(tp_id)} << 32) | static_cast<uint32_t>(sat_id);
  }
  Database& db_;
  // The first slot (in "TT01" order) of each "tp_id", and of each pair of
  // "tp_id" and readable "sat_id".
  std::unordered_map<int32_t, int> first_by_tp_id_;
  std::unordered_map<uint64_t, int> first_by_pair_;
};

// The exported listing of the services of `list` (in list order, up to its
// first empty entry and at most `count` entries): services that pass the type
// filter (2 = all; otherwise their "Service Type", found in the PROG column
// table, must equal the filter) and have a readable name, numbered from 1 over
// the lines written, without services whose marker reads "0". `list` may be
// nullptr (header only).
std::string BuildTextListing(Database& db, const ServiceList* list, int count, int type_filter);

// Writes BuildTextListing to `path` through a temporary file in the same
// folder that replaces the target only once it is complete: 1 written, -1 the
// target could not be written (an existing file is left as it was). No
// message is shown.
int ExportTextListing(const std::string& path, Database& db, const ServiceList* list, int count,
                      int type_filter);

// The def.txt trace of a default database load: the header, then a line per
// satellite ("%s.........................." of its name) and per service
// (" %s# %d# V# %d# %d ____%d" of the name, frequency, symbol rate, the
// service's node index and the transponder id; H for polarisation 0), in
// stream order. The text is collected in memory and written at the end of the
// load, successful or not, replacing the previous trace.
class LoadTrace {
 public:
  // `folder`: where def.txt goes; empty for the current directory.
  explicit LoadTrace(std::string folder);

  void Satellite(std::string_view name);
  void Service(std::string_view name, const TransponderFields& tp, int32_t slot, int32_t tp_id);

  const std::string& text() const { return text_; }
  std::string path() const;
  // Writes the trace; false when it cannot (the load does not care).
  bool Write() const;

 private:
  std::string folder_;
  std::string text_;
};

}  // namespace velmora
