#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "model/node_template.h"
#include "tests/support/channel_db_builder.h"

namespace velmora::testing {

// Default database streams written by hand, independently of the program's
// generator: little-endian 16-bit counts, node bytes as given, service records
// compacted by CompactServiceRecord.

struct StreamService {
  std::vector<uint8_t> node;  // the full PROG node
  int audio_count = 0;        // A: audio entries the record keeps
  int16_t order = 0;          // written before the record in the ordered format
};
struct StreamTransponder {
  std::vector<uint8_t> node;
  std::vector<StreamService> services;
};
struct StreamSatellite {
  std::vector<uint8_t> node;
  std::vector<StreamTransponder> transponders;
};
struct StreamPlan {
  bool ordered = false;
  int16_t version = 3;
  std::optional<int16_t> total;  // default: the number of services
  int audio_offset = 48;         // E of the layout the nodes follow
  std::vector<StreamSatellite> satellites;
};

std::vector<uint8_t> EncodeStream(const StreamPlan& plan);

// node[0, e) | node[e, e+2a) | node[e+40, e+40+2a) | node[e+80, e+116).
std::vector<uint8_t> CompactServiceRecord(std::span<const uint8_t> node, int e, int a);

// Nodes of the demo layouts (DemoTemplate). The service has full audio
// arrays, so a record keeping A entries shows which it kept: audio PID n is
// 0x100 + n, language n is 0x200 + n; teletext 0x301, reserved2 0x302 and the
// last reserved word 0x0A0B0C0D mark the tail. Its sat_id is 77, tp_id 900.
std::vector<uint8_t> DemoSatNode(const NodeTemplate& layouts, std::u16string name, int sat_id);
std::vector<uint8_t> DemoTpNode(const NodeTemplate& layouts, int frq, int pol, int sym,
                                int tp_id = 900);
std::vector<uint8_t> DemoProgNode(const NodeTemplate& layouts, std::u16string name, int audio_count,
                                  int type = 1);

}  // namespace velmora::testing
