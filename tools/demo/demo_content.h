/*
 * Holds the demo channel list as plain nested data: satellites own transponders, which own
 * services. The demo tool walks it in order to build the user database, so list order fixes the
 * sequential satellite and transponder ids it assigns. The list has 21 services, 15 TV and 6
 * radio, across four satellites.
 */
#pragma once

#include <cstdint>
#include <vector>

namespace velmora::demo {

// The bundled demo's channel list: real satellites with real transponders
// (orbital positions, frequencies, polarisations and symbol rates are public
// facts) carrying made-up services. Names outside ASCII are on purpose.

struct DemoService {
  const char* name;
  // Radio entries pair this 0 with video PID 8191 and a PCR PID equal to their first audio PID.
  int type;           // 1 TV, 0 radio
  int video_pid;      // 8191 for radio
  // Matches the number of nonzero entries in audio_pids; unused slots hold 0.
  int audio_count;
  int audio_pids[3];
  int pcr_pid;
  int service_id;
  // Each nonzero value in the list is a single distinct bit (1, 2, 4, 8, 16, 32).
  int favorite;       // group bit mask
  int scramble;
};

struct DemoTransponder {
  int frequency;   // MHz
  int vertical;    // 1 vertical, 0 horizontal
  int symbol_rate; // kS/s
  std::vector<DemoService> services;
};

struct DemoSatellite {
  const char* name;
  // Example: Thor 0.8W is stored as 3600 - 8 = 3592.
  int orbit;       // tenths of a degree as stored: East 0..1800, West 3600 - x
  int lnb_type;    // 32 universal
  int lnb_low;
  int lnb_high;
  int diseqc_type;
  int diseqc_port;
  std::vector<DemoTransponder> transponders;
};

inline std::vector<DemoSatellite> DemoSatellites() {
  // Mare Nostrum and Sole Mio TV reuse video PID 512 and audio PIDs 650 and 651 on different
  // transponders.
  return {
      {"Astra 19.2E", 192, 32, 9750, 10600, 2, 0,
       {
           {11494, 0, 22000,
            {{"Velmora Eins HD", 1, 5101, 2, {5102, 5103, 0}, 5101, 10301, 1, 0},
             {"Nordlicht TV", 1, 5111, 1, {5112, 0, 0}, 5111, 10302, 0, 0}}},
           {11836, 0, 27500,
            {{"Bergblick", 1, 101, 3, {102, 103, 106}, 101, 28106, 2, 0},
             {"Zürich Info", 1, 201, 1, {202, 0, 0}, 201, 28107, 0, 1},
             {"Radio Alpenrose", 0, 8191, 1, {701, 0, 0}, 701, 28108, 0, 0}}},
           {12188, 0, 27500,
            {{"Kanal Süd", 1, 163, 2, {104, 106, 0}, 163, 12003, 0, 0},
             {"Kinderstunde", 1, 165, 1, {120, 0, 0}, 165, 12040, 4, 0}}},
           {12552, 1, 22000,
            {{"Wellenreiter FM", 0, 8191, 1, {4001, 0, 0}, 4001, 12601, 0, 0}}},
       }},
      {"Hot Bird 13.0E", 130, 32, 9750, 10600, 2, 1,
       {
           {10992, 1, 27500,
            {{"Mare Nostrum", 1, 512, 2, {650, 651, 0}, 512, 3401, 1, 0},
             {"Ελληνικά Νέα", 1, 520, 1, {660, 0, 0}, 520, 3402, 0, 0}}},
           {11766, 0, 27500,
            {{"Sole Mio TV", 1, 512, 2, {650, 651, 0}, 512, 3301, 0, 0},
             {"Radio Laguna", 0, 8191, 1, {672, 0, 0}, 672, 3302, 0, 0},
             {"Cucina Sette", 1, 530, 1, {670, 0, 0}, 530, 3303, 8, 1}}},
           {12380, 1, 27500,
            {{"Радио Мир", 0, 8191, 1, {1101, 0, 0}, 1101, 7001, 0, 0},
             {"Звезда Плюс", 1, 1160, 2, {1120, 1121, 0}, 1160, 7002, 0, 1}}},
       }},
      {"Thor 0.8W", 3592, 32, 9750, 10600, 2, 2,
       {
           {10872, 1, 25000,
            {{"Fjordkanalen", 1, 1210, 1, {1220, 0, 0}, 1210, 1101, 0, 1},
             {"Nordlys Radio", 0, 8191, 1, {1230, 0, 0}, 1230, 1102, 0, 0}}},
           {11216, 1, 24500,
            {{"Vinterhavn TV", 1, 2110, 2, {2120, 2121, 0}, 2110, 1201, 16, 1}}},
       }},
      {"Türksat 42.0E", 420, 32, 9750, 10600, 2, 3,
       {
           {11096, 0, 30000,
            {{"Boğaz TV", 1, 3010, 1, {3020, 0, 0}, 3010, 2201, 0, 0},
             {"Anadolu Müzik", 0, 8191, 1, {3030, 0, 0}, 3030, 2202, 0, 0}}},
           {12015, 0, 27500,
            {{"日本語チャンネル", 1, 4010, 1, {4020, 0, 0}, 4010, 2301, 32, 0}}},
       }},
  };
}

}  // namespace velmora::demo
