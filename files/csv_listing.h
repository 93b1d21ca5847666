#pragma once

#include <string>
#include <string_view>

#include "model/database.h"
#include "model/nav_tree.h"
#include "model/service_list_view.h"

namespace velmora {

// The service list as a spreadsheet reads it: comma-separated values in
// UTF-8 (RFC 4180), one header row with the list's column titles followed by
// "Satellite" and "Transponder", then one row per row the list shows, in its
// order, with the cells as shown (the row number without its padding), the
// name of the service's satellite and its transponder as "11778 H 27500"
// (frequency, polarisation, symbol rate). Every line ends in CR LF. A field
// holding a comma, a double quote, a CR or a LF is put in double quotes, its
// double quotes doubled; every other byte, UTF-8 letters included, is
// written as it is.

inline constexpr std::string_view kCsvSatelliteTitle = "Satellite";
inline constexpr std::string_view kCsvTransponderTitle = "Transponder";

// One field, quoted when it must be.
std::string CsvField(std::string_view text);

// The listing of what `view` shows. `tree` names the satellites.
std::string BuildCsvListing(Database& db, const ServiceListView& view, const NavTree& tree);

}  // namespace velmora
