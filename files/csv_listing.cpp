/*
 * Builds the CSV text of the service list: a header of the view's column titles plus the satellite
 * and transponder titles, then one row per view row. Satellite names come from the navigator
 * tree's satellite items, keyed by satellite id. Each row finds its satellite through the
 * service's satellite-id field, and its transponder text through the transponder lookup.
 */
#include "files/csv_listing.h"

#include <map>
#include <vector>

#include "files/text_listing.h"

namespace velmora {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

void AppendRow(std::string& out, const std::vector<std::string>& fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    out += CsvField(fields[i]);
  }
  out += kLineEnd;
}

// Strips only spaces from both ends; an all-space text gives an empty string.
std::string Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

// Text without a comma, quote, CR or LF is returned unchanged; say "a,b" becomes a quoted "a,b",
// and a"b becomes "a""b".
std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string BuildCsvListing(Database& db, const ServiceListView& view, const NavTree& tree) {
  std::string out;
  std::vector<std::string> header;
  for (const ListColumn& column : view.columns()) header.push_back(column.title);
  header.emplace_back(kCsvSatelliteTitle);
  header.emplace_back(kCsvTransponderTitle);
  AppendRow(out, header);

  std::map<int32_t, std::string> satellites;
  // emplace keeps the first label when two satellite items share an id.
  tree.ForEach([&](NavItem& item) {
    if (item.kind == NAV_SATELLITE) satellites.emplace(item.sat_id, item.label);
  });
  const int sat_column = db.SatIdInProg();
  const TransponderLookup transponders(db);

  const auto columns = view.columns().size();
  for (int row = 0; row < view.row_count(); ++row) {
    std::vector<std::string> fields;
    for (std::size_t c = 0; c < columns; ++c) {
      const std::string cell = view.CellText(row, static_cast<int>(c));
      fields.push_back(c == 0 ? Trimmed(cell) : cell);
    }
    std::string satellite;
    std::string transponder;
    const auto data = view.RowData(row);
    // A row without data, owner or service list counts as an empty slot, so its satellite and
    // transponder cells stay empty.
    const int32_t slot = data && data->owner && data->owner->services
                             ? data->owner->services->at(data->position)
                             : ServiceList::kEmpty;
    if (slot != ServiceList::kEmpty) {
      if (const auto sat_id = db.GetFieldNumber(NODE_PROG, slot, sat_column)) {
        const auto found = satellites.find(*sat_id);
        if (found != satellites.end()) satellite = found->second;
      }
      if (const auto tp_slot = transponders.TransponderOf(slot)) {
        const TransponderFields tp = ReadTransponderFields(db, *tp_slot);
        transponder =
            std::to_string(tp.frq) + (tp.pol != 0 ? " V " : " H ") + std::to_string(tp.sym);
      }
    }
    fields.push_back(std::move(satellite));
    fields.push_back(std::move(transponder));
    AppendRow(out, fields);
  }
  return out;
}

}  // namespace velmora
