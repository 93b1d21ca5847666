/*
 * Builds the two CR LF text files that list services with their transponder data: the exported
 * listing and the def.txt load trace. ReadNamedNumber finds a field by name in a kind's
 * declaration list and parses its text. ReadTransponderFields uses it to read frequency,
 * polarisation and symbol rate. BuildTextListing walks a service list, filters each entry,
 * resolves its transponder through a TransponderLookup built once per listing, and appends a
 * ListingLine for it. LoadTrace collects trace lines in memory until Write is called.
 */
#include "files/text_listing.h"

#include <algorithm>
#include <cstdio>
#include <span>

#include "common/file_io.h"
#include "common/parse_number.h"
#include "model/service_list_view.h"

namespace velmora {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

char PolarisationLetter(int32_t pol) {
  // Any nonzero value prints as V, so 1 and 2 both give 'V'; only 0 gives 'H'.
  return pol != 0 ? 'V' : 'H';
}

std::string Format(const char* format, auto... args) {
  // The first call only measures. For "%d" of 123 it returns 3, so out holds 3 chars. The second
  // call gets 3 + 1 so that its terminating NUL fits at data()[size()]. A negative result from a
  // format error leaves the string empty.
  const int n = std::snprintf(nullptr, 0, format, args...);
  std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
  std::snprintf(out.data(), out.size() + 1, format, args...);
  return out;
}

}  // namespace

std::optional<int32_t> ReadNamedNumber(Database& db, int kind, int slot, std::string_view name) {
  // The index belongs to the declaration list, so it must be read through
  // GetFieldTextByDeclaration rather than as a column.
  const int index = db.FindField(kind, name, FieldTable::kDeclarations);
  if (index < 0) return std::nullopt;
  const auto text = db.GetFieldTextByDeclaration(kind, slot, index);
  if (!text) return std::nullopt;
  return ParseNumber(*text);
}

TransponderFields ReadTransponderFields(Database& db, int slot) {
  TransponderFields tp;
  tp.frq = ReadNamedNumber(db, NODE_TP, slot, kFieldFrq).value_or(0);
  tp.pol = ReadNamedNumber(db, NODE_TP, slot, kFieldPol).value_or(0);
  tp.sym = ReadNamedNumber(db, NODE_TP, slot, kFieldSym).value_or(0);
  return tp;
}

std::string ListingLine(int number, std::string_view name, const TransponderFields& tp) {
  const std::string text(name);
  return Format("%d #%s #%d #%c #%d ", number, text.c_str(), tp.frq, PolarisationLetter(tp.pol),
                tp.sym) +
         std::string(kLineEnd);
}

TransponderLookup::TransponderLookup(Database& db) : db_(db) {
  // Without a "tp_id" declaration both maps stay empty, and every TransponderOf call returns
  // nothing.
  const int tp_field = db.FindField(NODE_TP, kFieldTpId, FieldTable::kDeclarations);
  if (tp_field < 0) return;
  const int slots = db.image().SlotCount(NODE_TP);
  for (int slot = 0; slot < slots; ++slot) {
    if (db.image().NodeAddress(NODE_TP, slot) == kDeletedSlot) continue;
    const auto tp_id = ReadNamedNumber(db, NODE_TP, slot, kFieldTpId);
    if (!tp_id) continue;
    // try_emplace keeps the earliest slot. If slots 3 and 7 both carry tp_id 12, the id maps to 3.
    first_by_tp_id_.try_emplace(*tp_id, slot);
    if (const auto sat_id = ReadNamedNumber(db, NODE_TP, slot, kFieldSatId)) {
      first_by_pair_.try_emplace(PairKey(*tp_id, *sat_id), slot);
    }
  }
}

std::optional<int> TransponderLookup::TransponderOf(int service_slot) const {
  const auto tp_id = ReadNamedNumber(db_, NODE_PROG, service_slot, kFieldTpId);
  if (!tp_id) return std::nullopt;
  const auto first = first_by_tp_id_.find(*tp_id);
  if (first == first_by_tp_id_.end()) return std::nullopt;
  // A (tp_id, sat_id) match wins over the first slot. For a service with tp_id 12 and sat_id 5,
  // where slot 3 holds (12, 4) and slot 7 holds (12, 5), the result is 7. Without a readable
  // sat_id, or with no matching pair, it falls back to 3.
  if (const auto sat_id = ReadNamedNumber(db_, NODE_PROG, service_slot, kFieldSatId)) {
    const auto pair = first_by_pair_.find(PairKey(*tp_id, *sat_id));
    if (pair != first_by_pair_.end()) return pair->second;
  }
  return first->second;
}

std::string BuildTextListing(Database& db, const ServiceList* list, int count, int type_filter) {
  std::string out(kListingHeader);
  if (list == nullptr) return out;
  // Looked up once per listing. When the column is missing, every filter other than kFilterAll
  // leaves out all services.
  const int type_column = db.FindField(NODE_PROG, kFieldServiceType, FieldTable::kColumns);
  const TransponderLookup transponders(db);
  const int entries = std::min(count, list->count());
  int number = 0;
  for (int position = 0; position < entries; ++position) {
    const int32_t slot = list->at(position);
    // Entries after the first empty one are never listed, even within `count`.
    if (slot == ServiceList::kEmpty) break;
    if (type_filter != kFilterAll) {
      if (type_column < 0) continue;
      const auto type = db.GetFieldText(NODE_PROG, slot, type_column);
      if (!type || ParseNumber(*type) != type_filter) continue;
    }
    const auto name = db.GetFieldText(NODE_PROG, slot, kNameColumn);
    if (!name) continue;
    TransponderFields tp;
    // A service without a transponder still gets a line, printed with zeros and H.
    if (const auto tp_slot = transponders.TransponderOf(slot)) {
      tp = ReadTransponderFields(db, *tp_slot);
    }
    const auto marker = db.GetFieldText(NODE_PROG, slot, kMarkerColumn);
    // `number` only advances for written lines, so hidden services leave no gaps. With the second
    // of three services hidden, the lines are numbered 1 and 2.
    if (marker && *marker == kHiddenMarker) continue;
    out += ListingLine(++number, *name, tp);
  }
  return out;
}

int ExportTextListing(const std::string& path, Database& db, const ServiceList* list, int count,
                      int type_filter) {
  const std::string text = BuildTextListing(db, list, count, type_filter);
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  return WriteFileAtomically(path, std::span<const uint8_t>(bytes, text.size())) ? 1 : -1;
}

LoadTrace::LoadTrace(std::string folder) : folder_(std::move(folder)), text_(kListingHeader) {}

void LoadTrace::Satellite(std::string_view name) {
  text_ += name;
  text_ += "..........................";
  text_ += kLineEnd;
}

void LoadTrace::Service(std::string_view name, const TransponderFields& tp, int32_t slot,
                        int32_t tp_id) {
  const std::string text(name);
  text_ += Format(" %s# %d# %c# %d# %d ____%d", text.c_str(), tp.frq, PolarisationLetter(tp.pol),
                  tp.sym, slot, tp_id);
  text_ += kLineEnd;
}

std::string LoadTrace::path() const {
  if (folder_.empty()) return std::string(kTraceFileName);
  // Avoids a doubled separator: "out/" and "out" both give "out/def.txt".
  if (folder_.back() == '/') return folder_ + std::string(kTraceFileName);
  return folder_ + "/" + std::string(kTraceFileName);
}

bool LoadTrace::Write() const {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text_.data());
  return WriteFileAtomically(path(), std::span<const uint8_t>(bytes, text_.size()));
}

}  // namespace velmora
