/*
 * Turns a ChannelPlan into satellite, transponder and service node records, packs them into a
 * flash-form region with BuildFlashRegion, and loads that region into a Database. Records are
 * filled through RecordBuilder. Each field write is first checked against the kind's declaration
 * list, so one plan can be built against leaner or richer layouts. OpenChannels runs the whole
 * chain in order: build the region, parse it, then rearrange it into working form.
 */
#include "tests/support/channel_db_builder.h"

#include "tests/support/region_builder.h"

namespace velmora::testing {
namespace {

// True when the kind's declaration list has a field of that name, because FindField returns a
// negative index otherwise.
bool Has(const NodeTemplate& layouts, int kind, std::string_view name) {
  return layouts.FindField(kind, FieldTable::kDeclarations, name) >= 0;
}

// Sets the number fields the layout has.
void SetPresent(RecordBuilder& record, const NodeTemplate& layouts, int kind,
                std::initializer_list<std::pair<std::string_view, int>> values) {
  // A name the layout lacks is skipped here instead of reaching RecordBuilder::Field, which would
  // throw invalid_argument.
  for (const auto& [name, value] : values) {
    if (Has(layouts, kind, name)) record.Set(name, value);
  }
}

}  // namespace

ChannelRecords BuildChannelRecords(const NodeTemplate& layouts, const ChannelPlan& plan) {
  ChannelRecords records;
  // Records go into each list in plan order, and BuildFlashRegion keeps that order for slots and
  // header addresses.
  for (const auto& s : plan.satellites) {
    RecordBuilder r(layouts, NODE_SAT);
    // Text fields need SetText, so they are guarded one by one outside the numeric SetPresent
    // list.
    if (Has(layouts, NODE_SAT, "satname")) r.SetText("satname", s.name);
    SetPresent(r, layouts, NODE_SAT, {{"sat_id", s.sat_id}});
    records.satellites.push_back(r.bytes());
  }
  for (const auto& t : plan.transponders) {
    RecordBuilder r(layouts, NODE_TP);
    SetPresent(
        r, layouts, NODE_TP,
        {{"sat_id", t.sat_id}, {"tp_id", t.tp_id}, {"frq", t.frq}, {"pol", t.pol}, {"sym", t.sym}});
    records.transponders.push_back(r.bytes());
  }
  for (const auto& s : plan.services) {
    RecordBuilder r(layouts, NODE_PROG);
    if (Has(layouts, NODE_PROG, "Service Name")) r.SetText("Service Name", s.name);
    SetPresent(r, layouts, NODE_PROG,
               {{"sat_id", s.sat_id},
                {"tp_id", s.tp_id},
                {"Service Type", s.type},
                {"Favorite Group", s.favorite},
                {"Scramble", s.scramble},
                {"Factory", s.factory},
                {"Service ID", s.service_id},
                {"audio_count", s.audio_count}});
    records.services.push_back(r.bytes());
  }
  return records;
}

std::vector<uint8_t> BuildChannelRegion(const NodeTemplate& layouts, const ChannelPlan& plan,
                                        int size) {
  const ChannelRecords r = BuildChannelRecords(layouts, plan);
  return BuildFlashRegion(size, r.satellites, r.transponders, r.services);
}

bool OpenChannels(Database& db, const ChannelPlan& plan, int region_size) {
  const auto region = BuildChannelRegion(db.layouts(), plan, region_size);
  // Any nonzero result from parserdb counts as failure, and no rearrange is tried.
  if (db.image().parserdb(region, db.prompter()) != 0) return false;
  // Only a Rearrange result of exactly 1 counts as success.
  return db.image().Rearrange(RearrangeMode::kWorkingRenumber, db.layouts(), db.prompter()) == 1;
}

}  // namespace velmora::testing
