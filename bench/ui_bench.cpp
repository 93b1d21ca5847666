// The editor's service list on a large database, offscreen: from the Open
// command on an image with 20,000 services to the list's first paint, and a
// full scroll of that list from top to bottom, page by page.

#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QScrollBar>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/app_context.h"
#include "common/file_io.h"
#include "common/settings_store.h"
#include "files/flash_image.h"
#include "files/project_config.h"
#include "model/compiled_template.h"
#include "tests/support/channel_db_builder.h"
#include "tests/support/image_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/template_builder.h"
#include "ui/main_window.h"
#include "ui/service_list_table.h"
#include "ui/service_pane.h"

namespace velmora {
namespace {

// 20,000 services over 4 × 25 = 100 transponders gives 200 services per transponder through the
// modulo in LargeImage.
constexpr int kServices = 20000;
constexpr int kSatellites = 4;
constexpr int kTranspondersPerSatellite = 25;

// Opens the one image and loads its user database; says nothing.
class BenchPrompter : public Prompter {
 public:
  // The path ChooseOpenFile hands to the Open command. Editor sets it before the window starts.
  std::string image;
  int messages = 0;
  // Each message is counted and printed to stderr, so an unexpected one shows in the benchmark
  // output, and nothing waits for a reply.
  void ShowMessage(std::string_view text, std::string_view, Icon) override {
    ++messages;
    std::fprintf(stderr, "message: %.*s\n", static_cast<int>(text.size()), text.data());
  }
  // Every yes/no question is answered no.
  bool AskYesNo(std::string_view) override { return false; }
  std::optional<int> ChooseProjectKind() override { return kProjectDvbsV1; }
  std::optional<std::string> ChooseOpenFile(std::string_view) override { return image; }
  std::optional<std::string> ChooseSaveFile(std::string_view) override { return std::nullopt; }
  // Only the user database is loaded, never the default one.
  std::optional<DatabaseChoice> ChooseDatabases(std::string_view, DatabaseChoice, bool) override {
    return DatabaseChoice{.default_db = false, .user_db = true};
  }
  std::optional<long long> AskIndex(std::string_view, long long) override { return std::nullopt; }
};

// The demo layouts with a 58-byte service node (the long audio arrays left
// out), so that 20,000 services fit one database image.
NodeTemplate CompactLayouts() {
  NodeTemplate layouts = testing::DemoTemplate();
  std::vector<testing::FieldPlan> prog;
  for (const auto& field : testing::DemoProgFields()) {
    // The three named fields are dropped, and the rest keep their order.
    if (field.name != "audio_pid_more" && field.name != "audio_lang" && field.name != "reserved3") {
      prog.push_back(field);
    }
  }
  testing::SetLayout(layouts, NODE_PROG, prog);
  return layouts;
}

// The stems cycle by i % 5, so i = 7 gives u"Звезда 7". The ASCII digits of to_string are widened
// one by one.
std::u16string Name(int i) {
  static const char16_t* const kStems[] = {u"Kanal", u"Ελληνικά", u"Звезда", u"Boğaz", u"日本語"};
  std::u16string name = kStems[i % 5];
  name += u' ';
  for (char c : std::to_string(i)) name += static_cast<char16_t>(c);
  return name;
}

std::vector<uint8_t> LargeImage(const NodeTemplate& layouts) {
  testing::ChannelPlan plan;
  for (int s = 0; s < kSatellites; ++s) {
    // The satellites are "Satellite A" to "Satellite D", with ids 0 to 3.
    plan.satellites.push_back({u"Satellite " + std::u16string(1, char16_t(u'A' + s)), s});
    for (int t = 0; t < kTranspondersPerSatellite; ++t) {
      const int tp = s * kTranspondersPerSatellite + t;
      // The third value steps by 20 from 10700 to 11180 at t = 24, and the fourth alternates 0 and
      // 1.
      plan.transponders.push_back({s, tp, 10700 + 20 * t, t % 2, 27500});
    }
  }
  for (int i = 0; i < kServices; ++i) {
    // Service i = 137 lands on transponder 37 of satellite 1. Every seventh service gets type 0,
    // and favorite cycles 0, 2, 4.
    const int tp = i % (kSatellites * kTranspondersPerSatellite);
    plan.services.push_back({.name = Name(i),
                             .sat_id = tp / kTranspondersPerSatellite,
                             .tp_id = tp,
                             .type = i % 7 == 0 ? 0 : 1,
                             .favorite = (i % 3) * 2,
                             .service_id = i});
  }
  const int node_bytes = layouts.NodeSize(NODE_PROG) + 4 + 2;
  // The region is 20,000 of the per-service sizes plus 0x10000 bytes of room.
  const int region = kServices * node_bytes + 0x10000;
  testing::ImageBuilder image;
  image.Add({.id = 0xE3000010u, .body = testing::PatternBytes(4096, 1), .name = "boot"});
  image.Add({.id = kChunkDefaultDb, .body = std::vector<uint8_t>(0x4000, 0), .name = "defdb"});
  // The user database chunk is the only one built with Crc::kNone.
  image.Add({.id = kChunkUserDb,
             .body = testing::BuildChannelRegion(layouts, plan, region),
             .name = "userdb",
             .crc = testing::ImageBuilder::Chunk::Crc::kNone});
  image.Add({.id = 0x02FD0200u, .body = testing::PatternBytes(256, 2), .name = "main"});
  return image.Build();
}

// Counts the paints of a widget.
class PaintCounter : public QObject {
 public:
  int paints = 0;
  // Returning false lets every paint reach the viewport. The filter only counts.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// One window over the generated image, shared by both benchmarks.
struct Editor {
  testing::TempDir dir;
  AppContext context;
  BenchPrompter prompter;
  MemorySettingsStore settings;
  std::unique_ptr<ui::MainWindow> window;
  ui::ServiceListTable* table = nullptr;

  Editor() {
    const NodeTemplate layouts = CompactLayouts();
    const std::string program = dir.Dir();
    // The template and project kind files are written before the window is built with
    // ConfigLocations::Beside(program), which points it at this folder.
    if (!SaveCompiledTemplate(layouts, program + kScriptFileName) ||
        !WriteProjectKindFile(program, kProjectDvbsV1)) {
      std::abort();
    }
    prompter.image = dir.File("large.bin");
    const auto bytes = LargeImage(layouts);
    if (!WriteFileAtomically(prompter.image, bytes)) std::abort();
    window = std::make_unique<ui::MainWindow>(context, prompter, settings,
                                              ConfigLocations::Beside(program));
    window->frame().document().set_trace_folder(program);
    window->show();
    window->startUp();
    // Wide enough for every column, whatever the size of the virtual screen.
    window->resize(window->widthForColumns(), window->height());
    table = window->servicePane()->table();
    // Lets pending show and resize events settle before the first timed step.
    QApplication::processEvents();
  }
};

// The editor lives until main() ends it, before the application object goes:
// widgets must not outlive QApplication.
std::unique_ptr<Editor>& EditorSlot() {
  static std::unique_ptr<Editor> editor;
  return editor;
}

Editor& TheEditor() {
  std::unique_ptr<Editor>& editor = EditorSlot();
  // Built lazily on first use, which happens only after main has created QApplication.
  if (!editor) editor = std::make_unique<Editor>();
  return *editor;
}

void BM_OpenToFirstPaint(benchmark::State& state) {
  Editor& editor = TheEditor();
  PaintCounter counter;
  // Paints of the list rows arrive at the viewport, not at the table itself.
  editor.table->viewport()->installEventFilter(&counter);
  for (auto _ : state) {
    // Closing and its events stay untimed. The count is reset so only paints after Open end the
    // wait.
    state.PauseTiming();
    editor.window->actions().close->trigger();
    QApplication::processEvents();
    counter.paints = 0;
    state.ResumeTiming();
    editor.window->actions().open->trigger();
    QElapsedTimer waited;
    waited.start();
    while (counter.paints == 0 && waited.elapsed() < 10000) QApplication::processEvents();
    if (counter.paints == 0) {
      state.SkipWithError("the list was never painted");
      break;
    }
  }
  editor.table->viewport()->removeEventFilter(&counter);
  // Read after the loop, so the last Open must have left all 20,000 rows.
  state.counters["rows"] = editor.table->model()->rowCount();
  if (editor.table->model()->rowCount() != kServices) state.SkipWithError("not all services shown");
}
BENCHMARK(BM_OpenToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ScrollOnePage(benchmark::State& state) {
  Editor& editor = TheEditor();
  // If the open benchmark did not run or failed, the list may be empty, so it is opened once here
  // before the timed loop.
  if (editor.table->model()->rowCount() != kServices) {
    editor.window->actions().open->trigger();
    QApplication::processEvents();
  }
  QScrollBar* bar = editor.table->verticalScrollBar();
  bar->setValue(0);
  for (auto _ : state) {
    // At the bottom the bar is rewound untimed, so every timed step is one page move. The 4,000
    // iterations span several passes.
    if (bar->value() >= bar->maximum()) {
      state.PauseTiming();
      bar->setValue(0);
      editor.table->viewport()->repaint();
      state.ResumeTiming();
    }
    bar->setValue(bar->value() + bar->pageStep());
    // repaint paints at once, so the drawing falls inside the timed step.
    editor.table->viewport()->repaint();
  }
  // For example, a maximum of 19,970 with a page step of 30 gives 665 + 1 = 666 pages. The max
  // guards against a zero page step.
  state.counters["pages_per_pass"] = bar->maximum() / std::max(1, bar->pageStep()) + 1;
  state.counters["rows_per_page"] = bar->pageStep();
  int shown = 0;
  for (int c = 0; c < editor.table->model()->columnCount(); ++c) {
    // A column counts as shown when its left edge lies inside the viewport's width.
    if (editor.table->columnViewportPosition(c) < editor.table->viewport()->width()) ++shown;
  }
  state.counters["columns_shown"] = shown;
}
BENCHMARK(BM_ScrollOnePage)->Unit(benchmark::kMicrosecond)->Iterations(4000);

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
  // Runs offscreen unless the caller chose a platform.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  // The editor's widgets are destroyed here, while app still exists.
  velmora::EditorSlot().reset();
  benchmark::Shutdown();
  return 0;
}
