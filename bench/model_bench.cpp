// Database model on a full-size region: opening (parse + working-form
// rearrange with renumbering), building the service lists, closing order-number
// gaps, and moving services in a long list.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/prompter.h"
#include "model/database.h"
#include "model/service_database.h"
#include "tests/support/region_builder.h"
#include "tests/support/template_builder.h"

namespace velmora {
namespace {

constexpr int kSatellites = 4;
constexpr int kTranspondersPerSatellite = 25;
// kMoveListSize sizes the compact region (24 bytes a service) and caps its services; kMovesPerRun
// moves happen in each timed iteration.
constexpr int kMoveListSize = 20000;
constexpr int kMovesPerRun = 1000;

// Answers the index dialogs from a list; everything else is never asked.
class BenchPrompter : public Prompter {
 public:
  // Answers for AskIndex, handed out in order and wrapped around by next % size, so at least one
  // must be pushed before any index dialog.
  std::vector<long long> answers;
  std::size_t next = 0;
  int messages = 0;

  // Counted so a benchmark can check afterwards whether any message was shown.
  void ShowMessage(std::string_view, std::string_view, Icon) override { ++messages; }
  bool AskYesNo(std::string_view) override { return false; }
  std::optional<int> ChooseProjectKind() override { return std::nullopt; }
  std::optional<std::string> ChooseOpenFile(std::string_view) override { return std::nullopt; }
  std::optional<std::string> ChooseSaveFile(std::string_view) override { return std::nullopt; }
  std::optional<DatabaseChoice> ChooseDatabases(std::string_view, DatabaseChoice, bool) override {
    return std::nullopt;
  }
  std::optional<long long> AskIndex(std::string_view, long long) override {
    return answers[next++ % answers.size()];
  }
};

// Also names the satellites; the 24-byte buffer truncates anything longer.
std::u16string ServiceName(int i) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "Service %d", i);
  return std::u16string(buf, buf + std::char_traits<char>::length(buf));
}

// A flash-form region of `region_size` bytes with as many services as it can
// hold after the satellites, transponders and the three headers (at most
// `max_services`).
struct FullRegion {
  NodeTemplate layouts;
  std::vector<uint8_t> bytes;
  int services = 0;
};

FullRegion BuildFullRegion(NodeTemplate layouts, int region_size,
                           int max_services = kMaxSlotCount) {
  using testing::RecordBuilder;
  // Every record costs its node size plus a 4-byte address; with the three fixed headers this
  // gives the bytes used before any service.
  constexpr int kAddressBytes = 4;
  constexpr int kHeadersFixed = 3 * kTableHeaderFixedSize;
  const int transponders = kSatellites * kTranspondersPerSatellite;
  const int used = kSatellites * (layouts.NodeSize(NODE_SAT) + kAddressBytes) +
                   transponders * (layouts.NodeSize(NODE_TP) + kAddressBytes) + kHeadersFixed;
  // For example, the compact region of 24 × 20,000 = 480,000 bytes at 16 + 4 bytes a service has
  // room for 24,000 services minus what satellites and transponders use, and the cap keeps 20,000.
  const int services =
      std::min((region_size - used) / (layouts.NodeSize(NODE_PROG) + kAddressBytes), max_services);

  std::vector<std::vector<uint8_t>> sats, tps, progs;
  for (int s = 0; s < kSatellites; ++s) {
    sats.push_back(RecordBuilder(layouts, NODE_SAT)
                       .SetText("satname", ServiceName(s))
                       .Set("sat_id", s + 1)
                       .bytes());
    for (int t = 0; t < kTranspondersPerSatellite; ++t) {
      tps.push_back(RecordBuilder(layouts, NODE_TP)
                        .Set("tp_id", s * kTranspondersPerSatellite + t + 1)
                        .Set("sat_id", s + 1)
                        .Set("frq", 10700 + 20 * t)
                        .bytes());
    }
  }
  // The compact layout has no Service Name, and FindField's negative result then limits its
  // records to sat_id, tp_id and Service Type.
  const bool demo = layouts.FindField(NODE_PROG, FieldTable::kDeclarations, "Service Name") >= 0;
  for (int i = 0; i < services; ++i) {
    RecordBuilder r(layouts, NODE_PROG);
    // Round-robin over the 100 transponders with 1-based ids: service 130 gets tp_id 31 on sat_id
    // 2.
    const int tp = i % transponders;
    r.Set("sat_id", tp / kTranspondersPerSatellite + 1)
        .Set("tp_id", tp + 1)
        .Set("Service Type", i % 5 != 0);
    if (demo) {
      // audio_count cycles 0 to 3 while all three audio pids are set; Audio Pid1 varies from 0x100
      // with i % 4096.
      r.SetText("Service Name", ServiceName(i))
          .Set("audio_count", i % 4)
          .Set("Audio Pid1", 0x100 + i % 4096)
          .Set("Audio Pid2", 0x101)
          .Set("Audio Pid3", 0x102)
          .Set("Video Pid", 0x200);
    }
    progs.push_back(r.bytes());
  }
  // services is the count actually placed, reported as the services counter.
  return {std::move(layouts), testing::BuildFlashRegion(region_size, sats, tps, progs), services};
}

const FullRegion& DemoRegion() {
  // Built once on first use and shared by every benchmark that opens the demo region.
  static const FullRegion region = BuildFullRegion(testing::DemoTemplate(), kMaxImageSize);
  return region;
}

// An open database, as after opening a flash image.
struct OpenDatabase {
  // prompter is declared before db, so it exists when db receives it here; renumbering is switched
  // on before the working-form Rearrange, and any failure aborts.
  explicit OpenDatabase(const FullRegion& region) : db(region.layouts, prompter) {
    db.set_renumber(true);
    if (db.image().parserdb(region.bytes, prompter) != 0 ||
        db.image().Rearrange(RearrangeMode::kWorkingRenumber, region.layouts, prompter) != 1) {
      std::abort();
    }
  }
  BenchPrompter prompter;
  Database db;
};

void BM_OpenRegion(benchmark::State& state) {
  const FullRegion& region = DemoRegion();
  BenchPrompter prompter;
  DatabaseImage image;
  // One DatabaseImage is parsed and rearranged again in each iteration; reading free_pointer keeps
  // the result in use.
  for (auto _ : state) {
    if (image.parserdb(region.bytes, prompter) != 0) state.SkipWithError("parserdb failed");
    if (image.Rearrange(RearrangeMode::kWorkingRenumber, region.layouts, prompter) != 1) {
      state.SkipWithError("Rearrange failed");
    }
    benchmark::DoNotOptimize(image.free_pointer());
  }
  state.counters["services"] = region.services;
}
BENCHMARK(BM_OpenRegion)->Unit(benchmark::kMillisecond);

void BM_AllServicesList(benchmark::State& state) {
  const FullRegion& region = DemoRegion();
  for (auto _ : state) {
    // Opening and destruction run with the timer paused, so only BuildAllServicesList is timed.
    state.PauseTiming();
    // A fresh open every time, so the Factory and audio clean-up really write.
    auto open = std::make_unique<OpenDatabase>(region);
    state.ResumeTiming();
    ServiceList list = BuildAllServicesList(open->db);
    benchmark::DoNotOptimize(list.slots().data());
    state.PauseTiming();
    open.reset();
    state.ResumeTiming();
  }
  state.counters["services"] = region.services;
}
BENCHMARK(BM_AllServicesList)->Unit(benchmark::kMillisecond);

void BM_SatelliteList(benchmark::State& state) {
  OpenDatabase open(DemoRegion());
  std::size_t listed = 0;
  for (auto _ : state) {
    // The list is rebuilt each iteration; listed keeps its size for the counter.
    ServiceList list = BuildSatelliteList(open.db, 2);
    listed = list.slots().size();
    benchmark::DoNotOptimize(list.slots().data());
  }
  state.counters["listed"] = static_cast<double>(listed);
}
BENCHMARK(BM_SatelliteList)->Unit(benchmark::kMillisecond);

void BM_TransponderList(benchmark::State& state) {
  OpenDatabase open(DemoRegion());
  const ServiceList satellite = BuildSatelliteList(open.db, 2);
  std::size_t listed = 0;
  for (auto _ : state) {
    // kTranspondersPerSatellite + 3 is tp_id 28, which the region places on sat_id 2 (tp_ids 26 to
    // 50).
    ServiceList list = BuildTransponderList(open.db, kTranspondersPerSatellite + 3, satellite);
    listed = list.slots().size();
    benchmark::DoNotOptimize(list.slots().data());
  }
  state.counters["listed"] = static_cast<double>(listed);
}
BENCHMARK(BM_TransponderList)->Unit(benchmark::kMillisecond);

void BM_CloseOrderGaps(benchmark::State& state) {
  OpenDatabase open(DemoRegion());
  Database& db = open.db;
  const int slots = db.image().SlotCount(NODE_PROG);
  for (auto _ : state) {
    // With 4 slots, for example, the numbers written are 8, 6, 4, 2, leaving 1, 3, 5 and 7 free;
    // these writes happen while the timer is paused.
    state.PauseTiming();
    // Every other number free, in reverse slot order.
    for (int s = 0; s < slots; ++s)
      db.WriteOrderNumber(NODE_PROG, s, static_cast<int16_t>(2 * (slots - s)));
    state.ResumeTiming();
    CloseOrderGaps(db);
  }
  state.counters["services"] = slots;
}
BENCHMARK(BM_CloseOrderGaps)->Unit(benchmark::kMillisecond);

// The demo service layout (164 bytes) cannot hold 20,000 services in the
// largest image, so the move benchmark uses a compact 16-byte service record.
const FullRegion& CompactRegion() {
  // Built once, by an immediately called lambda, so the custom layout is set up before
  // BuildFullRegion and the region is shared.
  static const FullRegion region = [] {
    NodeTemplate layouts = testing::DemoTemplate();
    // 16 + 16 + 1 + 31 + 32 + 32 bits make 128, the 16-byte record.
    testing::SetLayout(layouts, NODE_PROG,
                       {testing::Number("sat_id", 16, 2), testing::Number("tp_id", 16, 3),
                        testing::Number("Service Type", 1, 1), testing::Number("reserved", 31),
                        testing::Number("Service ID", 32, 4), testing::Number("PMT Pid", 32, 5)});
    // 24 bytes a service: 16 for the record and 4 for its address leave 4 a service for
    // satellites, transponders and headers.
    return BuildFullRegion(std::move(layouts), 24 * kMoveListSize, kMoveListSize);
  }();
  return region;
}

void BM_MoveToIndex(benchmark::State& state) {
  const FullRegion& region = CompactRegion();
  OpenDatabase open(region);
  ServiceListOwner owner;
  // owner holds the list; each ServiceRow below points at it, so owner must outlive rows.
  owner.Assign(BuildAllServicesList(open.db));
  if (owner.service_count < kMoveListSize) state.SkipWithError("list too short");
  std::vector<std::optional<ServiceRow>> rows;
  for (int p = 0; p < owner.service_count; ++p) rows.push_back(ServiceRow{p, &owner});

  std::mt19937 random(12345);
  std::uniform_int_distribution<int> pick(0, owner.service_count - 1);
  std::vector<int> selected;
  for (int i = 0; i < kMovesPerRun; ++i) {
    // Moves are drawn before timing with a fixed seed; a target equal to the source is shifted to
    // the next position, so source and target always differ, and the answer stored is the 1-based
    // position to + 1.
    int from = pick(random);
    int to = pick(random);
    if (to == from) to = (from + 1) % owner.service_count;
    selected.push_back(from);
    open.prompter.answers.push_back(to + 1);
  }
  int moved = 0;
  for (auto _ : state) {
    for (int i = 0; i < kMovesPerRun; ++i) {
      // Each iteration replays the same moves on the list the previous one left, the prompter
      // cycling through the same answers; moved sums the changed flags over all iterations.
      moved += MoveServiceToIndex(open.db, rows, selected[static_cast<std::size_t>(i)]).changed;
    }
  }
  // Checked only after timing, so a refused move still counts in the time but fails the run.
  if (open.prompter.messages != 0) state.SkipWithError("a move was refused");
  state.counters["list"] = owner.service_count;
  state.counters["moved"] = moved;
}
BENCHMARK(BM_MoveToIndex)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmora

BENCHMARK_MAIN();
