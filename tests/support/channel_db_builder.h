#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/database.h"

namespace velmora::testing {

// Small channel databases for navigator and list tests: satellites,
// transponders and services written through RecordBuilder (a field the layout
// lacks is left out), packed into a flash-form region, parsed and rearranged
// into working form, so service slot i has order number i.

struct SatellitePlan {
  std::u16string name;
  int sat_id = 0;
};

struct TransponderPlan {
  int sat_id = 0;
  int tp_id = 0;
  int frq = 0;
  int pol = 0;
  int sym = 0;
};

struct ServicePlan {
  std::u16string name;
  int sat_id = 0;
  int tp_id = 0;
  int type = 1;  // "Service Type": 1 TV, 0 radio
  int favorite = 0;
  int scramble = 0;
  int factory = 0;
  int service_id = 0;
  int audio_count = 1;
};

struct ChannelPlan {
  std::vector<SatellitePlan> satellites;
  std::vector<TransponderPlan> transponders;
  std::vector<ServicePlan> services;
};

// The records of a channel plan (fields the layouts lack are left out).
struct ChannelRecords {
  std::vector<std::vector<uint8_t>> satellites;
  std::vector<std::vector<uint8_t>> transponders;
  std::vector<std::vector<uint8_t>> services;
};
ChannelRecords BuildChannelRecords(const NodeTemplate& layouts, const ChannelPlan& plan);
// A flash-form database region holding them.
std::vector<uint8_t> BuildChannelRegion(const NodeTemplate& layouts, const ChannelPlan& plan,
                                        int size);

// Loads `plan` into `db` (through db's layouts and prompter). False when the
// region does not parse or rearrange.
[[nodiscard]] bool OpenChannels(Database& db, const ChannelPlan& plan, int region_size = 65536);

}  // namespace velmora::testing
