// The undo history on the largest database image (2.5 MB, about 15,000 demo
// services in "All Services"): time and memory of a step for the edits people
// make most (moving three services, deleting one, sorting the whole list,
// removing a transponder) and of undo plus redo. Memory is reported as the
// bytes each step keeps (counter "step_bytes") beside the copy of the state
// the history holds once ("baseline_bytes").

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/prompter.h"
#include "model/edit_commands.h"
#include "tests/support/region_builder.h"
#include "tests/support/template_builder.h"

namespace velmora {
namespace {

// Four satellites of 25 transponders each make 100 transponders, over which FullRegion deals the
// services in turn.
constexpr int kSatellites = 4;
constexpr int kTranspondersPerSatellite = 25;

// Declines everything without blocking: AskYesNo answers no, every choice and index dialog returns
// std::nullopt, and ShowMessage drops its text, so no prompt raised while opening or editing stops
// a run.
class BenchPrompter : public Prompter {
 public:
  void ShowMessage(std::string_view, std::string_view, Icon) override {}
  bool AskYesNo(std::string_view) override { return false; }
  std::optional<int> ChooseProjectKind() override { return std::nullopt; }
  std::optional<std::string> ChooseOpenFile(std::string_view) override { return std::nullopt; }
  std::optional<std::string> ChooseSaveFile(std::string_view) override { return std::nullopt; }
  std::optional<DatabaseChoice> ChooseDatabases(std::string_view, DatabaseChoice, bool) override {
    return std::nullopt;
  }
  std::optional<long long> AskIndex(std::string_view, long long) override { return std::nullopt; }
};

// Formats prefix and number as ASCII into a 32-byte buffer, then widens each char to char16_t; for
// example ("Service", 42) gives u"Service 42".
std::u16string Name(const char* prefix, int i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s %d", prefix, i);
  return std::u16string(buf, buf + std::char_traits<char>::length(buf));
}

// A flash-form region of kMaxImageSize bytes filled with demo services.
std::vector<uint8_t> FullRegion(const NodeTemplate& layouts) {
  using testing::RecordBuilder;
  // Bytes taken before any service: each satellite and transponder record plus a 4-byte address,
  // and the three fixed table headers; the rest is divided among service records.
  const int transponders = kSatellites * kTranspondersPerSatellite;
  const int used = kSatellites * (layouts.NodeSize(NODE_SAT) + 4) +
                   transponders * (layouts.NodeSize(NODE_TP) + 4) + 3 * kTableHeaderFixedSize;
  // Room for the order number each service gets in the working form.
  const int services = (kMaxImageSize - used) / (layouts.NodeSize(NODE_PROG) + 4 + 2);
  std::vector<std::vector<uint8_t>> sats, tps, progs;
  for (int s = 0; s < kSatellites; ++s) {
    sats.push_back(RecordBuilder(layouts, NODE_SAT)
                       .SetText("satname", Name("Satellite", s))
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
  // A fixed seed keeps the generated names, and so the sorted order, the same in every run.
  std::mt19937 random(7);
  for (int i = 0; i < services; ++i) {
    // Service i goes to transponder i % 100 with 1-based ids; for example service 237 gets tp 37,
    // so sat_id 37 / 25 + 1 = 2 and tp_id 38. Every fifth service gets Service Type 0.
    const int tp = i % transponders;
    progs.push_back(
        RecordBuilder(layouts, NODE_PROG)
            .Set("sat_id", tp / kTranspondersPerSatellite + 1)
            .Set("tp_id", tp + 1)
            .Set("Service Type", i % 5 != 0)
            .SetText("Service Name", Name("Service", static_cast<int>(random() % 100000)))
            .Set("audio_count", 1)
            .Set("Service ID", i)
            .bytes());
  }
  return testing::BuildFlashRegion(kMaxImageSize, sats, tps, progs);
}

// The open database with its tree, list and edit commands, "All Services"
// shown.
struct Editor {
  Editor() {
    // Static, so the region is built once, by the first Editor, and shared; each Editor parses its
    // own Database from it.
    static const std::vector<uint8_t> region = FullRegion(layouts);
    // parserdb must return 0 and the renumbering working-form Rearrange must return 1; any other
    // result aborts the whole program instead of timing a half-open database.
    if (db.image().parserdb(region, prompter) != 0 ||
        db.image().Rearrange(RearrangeMode::kWorkingRenumber, layouts, prompter) != 1) {
      std::abort();
    }
    // The view is attached before Fill and SelectAllServices so it follows the tree and list they
    // produce; the destructor detaches it while nav and view still exist.
    nav.AddObserver(&view);
    nav.Fill();
    view.SetUpColumns();
    nav.SelectAllServices();
    // Reset as the last setup step, so Fill and SelectAllServices come before the history the
    // benchmarks measure.
    edits.ResetHistory();
  }
  ~Editor() { nav.RemoveObserver(&view); }

  void Report(benchmark::State& state) const {
    const EditHistory& h = edits.history();
    // At least 1, so a run that recorded no step reports the whole step memory instead of dividing
    // by zero.
    const auto steps = static_cast<double>(std::max<std::size_t>(h.step_count(), 1));
    state.counters["services"] = db.image().LiveCount(NODE_PROG);
    state.counters["image_bytes"] = db.image().size();
    state.counters["step_bytes"] = static_cast<double>(h.StepMemory()) / steps;
    state.counters["baseline_bytes"] = static_cast<double>(h.BaselineMemory());
  }

  // Members are constructed in declaration order, and later ones take earlier ones by reference:
  // layouts and prompter before db, db and tree before nav, and db, nav and view before edits.
  // Reordering them would hand over objects not yet built.
  NodeTemplate layouts = testing::DemoTemplate();
  BenchPrompter prompter;
  Database db{layouts, prompter};
  NavTree tree;
  Navigator nav{tree, db};
  ServiceListView view{db};
  EditCommands edits{db, nav, view};
};

// Three services dragged anywhere in the list: every service between the old
// and the new place gets a new order number.
void BM_MoveThreeServices(benchmark::State& state) {
  Editor e;
  std::mt19937 random(1);
  const int rows = e.view.row_count();
  for (auto _ : state) {
    // first is at most rows - 4, so all three moved rows exist; the target may be any row of the
    // list.
    const int first = static_cast<int>(random() % static_cast<uint32_t>(rows - 3));
    const std::vector<int> moved{first, first + 1, first + 2};
    const int target = static_cast<int>(random() % static_cast<uint32_t>(rows));
    if (!e.edits.MoveRowsTo(moved, target)) state.SkipWithError("nothing moved");
  }
  // Called after the loop, so step_bytes is the mean over every step the run left in the history.
  e.Report(state);
}
BENCHMARK(BM_MoveThreeServices)->Unit(benchmark::kMillisecond)->Iterations(100);

// The usual drag: three services a few rows further.
void BM_MoveThreeServicesNearby(benchmark::State& state) {
  Editor e;
  std::mt19937 random(3);
  const int rows = e.view.row_count();
  for (auto _ : state) {
    // first lies in [20, rows - 21] and the target 4 to 13 rows below it, so both stay inside the
    // list; for example first 20 moves rows 20 to 22 to a target between 24 and 33.
    const int first = 20 + static_cast<int>(random() % static_cast<uint32_t>(rows - 40));
    const std::vector<int> moved{first, first + 1, first + 2};
    const int target = first + 4 + static_cast<int>(random() % 10u);
    if (!e.edits.MoveRowsTo(moved, target)) state.SkipWithError("nothing moved");
  }
  e.Report(state);
}
BENCHMARK(BM_MoveThreeServicesNearby)->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_DeleteOneService(benchmark::State& state) {
  Editor e;
  std::mt19937 random(2);
  for (auto _ : state) {
    // row_count is read again in each iteration, so the picked row stays inside the list as
    // deletions shorten it.
    e.view.SelectRow(static_cast<int>(random() % static_cast<uint32_t>(e.view.row_count())));
    if (!e.edits.DeleteSelected()) state.SkipWithError("nothing deleted");
  }
  e.Report(state);
}
BENCHMARK(BM_DeleteOneService)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_SortAllServices(benchmark::State& state) {
  Editor e;
  bool descending = false;
  for (auto _ : state) {
    // Column 1 is sorted in alternating directions, so no iteration asks for the order the list
    // already has.
    e.edits.SortList(1, descending ? SortOrder::kDescending : SortOrder::kAscending);
    descending = !descending;
  }
  e.Report(state);
}
BENCHMARK(BM_SortAllServices)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_RemoveTransponder(benchmark::State& state) {
  Editor e;
  for (auto _ : state) {
    // Always the first satellite's first transponder; the loop stops with an error once that
    // satellite has no transponder left.
    NavItem* satellite = e.tree.FindRoot(NAV_SATELLITES)->Child(0);
    if (satellite == nullptr || satellite->ChildCount() == 0) {
      state.SkipWithError("no transponder left");
      break;
    }
    e.nav.Select(satellite->Child(0));
    if (!e.edits.RemoveItem()) state.SkipWithError("nothing removed");
  }
  e.Report(state);
}
BENCHMARK(BM_RemoveTransponder)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_UndoRedoMove(benchmark::State& state) {
  Editor e;
  const std::vector<int> moved{10, 11, 12};
  // One move before timing gives the history a step; each iteration undoes and redoes it, so the
  // history ends as it began.
  if (!e.edits.MoveRowsTo(moved, 5000)) state.SkipWithError("nothing moved");
  for (auto _ : state) {
    if (!e.edits.Undo() || !e.edits.Redo()) state.SkipWithError("undo or redo failed");
  }
  e.Report(state);
}
BENCHMARK(BM_UndoRedoMove)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
}  // namespace velmora

BENCHMARK_MAIN();
