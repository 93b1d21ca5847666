// Flash images and default databases at full size: opening a 2 MiB image's
// user database (chunk walk with CRCs, parse, rearrange, tree, all-services
// list), generating and compressing its default database for project kind 2,
// loading that default database back, and saving the image.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/app_context.h"
#include "common/file_io.h"
#include "common/prompter.h"
#include "files/document.h"
#include "files/flash_image.h"
#include "tests/support/default_stream_builder.h"
#include "tests/support/image_builder.h"
#include "tests/support/template_builder.h"

namespace velmora {
namespace {

// Ten satellites of 30 transponders make 300 transponders for 3,600 services, 12 on each.
constexpr int kSatellites = 10;
constexpr int kTranspondersPerSatellite = 30;
constexpr int kServices = 3600;
constexpr std::size_t kImageSize = 0x200000;  // 2 MiB
// Body sizes of the user and default database chunks; BenchImage sizes the firmware chunk around
// them.
constexpr std::size_t kUserRegion = 0xA0000;
constexpr std::size_t kDefaultRegion = 0x40000;

// Counts messages and declines every other prompt, so opening and saving never wait on a user.
class QuietPrompter : public Prompter {
 public:
  int messages = 0;
  void ShowMessage(std::string_view, std::string_view, Icon) override { ++messages; }
  bool AskYesNo(std::string_view) override { return false; }
  std::optional<int> ChooseProjectKind() override { return std::nullopt; }
  std::optional<std::string> ChooseOpenFile(std::string_view) override { return std::nullopt; }
  std::optional<std::string> ChooseSaveFile(std::string_view) override { return std::nullopt; }
  std::optional<DatabaseChoice> ChooseDatabases(std::string_view, DatabaseChoice, bool) override {
    return std::nullopt;
  }
  std::optional<long long> AskIndex(std::string_view, long long) override { return std::nullopt; }
};

// Widens an ASCII "prefix number" to UTF-16; the 24-byte buffer truncates longer text.
std::u16string Name(const char* prefix, int i) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%s %d", prefix, i);
  return std::u16string(buf, buf + std::char_traits<char>::length(buf));
}

// A 2 MiB image: boot and firmware chunks with CRCs, an empty default
// database region, and a user database chunk (with a CRC) holding
// kServices services.
struct BenchImage {
  NodeTemplate layouts = testing::DemoTemplate();
  std::filesystem::path dir;
  std::string path;

  BenchImage() {
    testing::ChannelPlan plan;
    int tp_id = 0;
    for (int s = 0; s < kSatellites; ++s) {
      plan.satellites.push_back({Name("Sat", s), s});
      // Transponder ids run from 0 to 299 across all satellites, and sat_id is s, both starting at
      // 0.
      for (int t = 0; t < kTranspondersPerSatellite; ++t, ++tp_id) {
        plan.transponders.push_back({s, tp_id, 10700 + tp_id, tp_id % 2, 27500});
      }
    }
    for (int i = 0; i < kServices; ++i) {
      // tp_id now equals the transponder count, 300, so services take transponders in turn:
      // service 305 goes to tp 5 on satellite 0, with audio_count cycling 1, 2, 3.
      const int tp = i % tp_id;
      plan.services.push_back({.name = Name("Service", i),
                               .sat_id = tp / kTranspondersPerSatellite,
                               .tp_id = tp,
                               .type = i % 5 != 0,
                               .service_id = i,
                               .audio_count = 1 + i % 3});
    }
    testing::ImageBuilder b;
    using Crc = testing::ImageBuilder::Chunk::Crc;
    b.Add({.id = 0xE3000010u, .body = testing::PatternBytes(0x10000 - 128, 1), .name = "boot"});
    // Chosen so that, with 128 bytes added to each of the four bodies, the chunks fill exactly
    // kImageSize: 0x10000 + (1,113,728 + 128) + (0x40000 + 128) + (0xA0000 + 128) = 0x200000.
    const std::size_t firmware =
        kImageSize - 0x10000 - (kDefaultRegion + 128) - (kUserRegion + 128) - 128;
    b.Add({.id = 0x02FD0200u, .body = testing::PatternBytes(firmware, 2), .name = "main"});
    b.Add(
        {.id = kChunkDefaultDb, .body = std::vector<uint8_t>(kDefaultRegion, 0), .name = "defdb"});
    // Only the user database chunk asks for Crc::kReal; its region holds the whole channel plan
    // built above.
    b.Add({.id = kChunkUserDb,
           .body = testing::BuildChannelRegion(layouts, plan, static_cast<int>(kUserRegion)),
           .name = "userdb",
           .crc = Crc::kReal});
    // A fixed folder in the temporary directory; the destructor removes it with everything the
    // benchmarks write there, including the default-database and save copies.
    dir = std::filesystem::temp_directory_path() / "velmora_files_bench";
    std::filesystem::create_directories(dir);
    path = (dir / "image.bin").string();
    b.WriteTo(path);
  }
  ~BenchImage() { std::filesystem::remove_all(dir); }
};

BenchImage& Image() {
  // Built and written on first use and shared by all benchmarks; its destructor runs at program
  // exit.
  static BenchImage image;
  return image;
}

struct BenchDocument {
  AppContext context;
  QuietPrompter prompter;
  std::unique_ptr<Document> doc;
  explicit BenchDocument(int kind) {
    // project_kind is set before the Document is constructed from the context.
    context.project_kind = kind;
    doc = std::make_unique<Document>(context, Image().layouts, prompter);
    // Whatever the document traces lands in the benchmark folder, which the image's destructor
    // removes.
    doc->set_trace_folder(Image().dir.string());
  }
};

void BM_OpenUserDatabase(benchmark::State& state) {
  BenchDocument d(kProjectDvbsV4);
  for (auto _ : state) {
    if (!d.doc->OpenUserDatabase(Image().path)) state.SkipWithError("open failed");
    // Reading row_count after each open keeps the list work in use; the same Document reopens the
    // same file every iteration.
    benchmark::DoNotOptimize(d.doc->list_view().row_count());
  }
  state.counters["services"] = d.doc->database().image().LiveCount(NODE_PROG);
  state.counters["image_bytes"] = static_cast<double>(std::filesystem::file_size(Image().path));
}
BENCHMARK(BM_OpenUserDatabase)->Unit(benchmark::kMillisecond);

void BM_GenerateCompressedDefaultDatabase(benchmark::State& state) {
  BenchDocument d(kProjectDvbsV4);
  if (!d.doc->OpenUserDatabase(Image().path)) state.SkipWithError("open failed");
  std::size_t compressed = 0;
  for (auto _ : state) {
    if (!d.doc->GenerateDefaultDatabase()) state.SkipWithError("generation failed");
    // The output size is read before ReleaseImageCopy; the counter keeps the last iteration's
    // value.
    compressed = d.doc->output_area().size();
    d.doc->ReleaseImageCopy();
  }
  state.counters["compressed_bytes"] = static_cast<double>(compressed);
}
BENCHMARK(BM_GenerateCompressedDefaultDatabase)->Unit(benchmark::kMillisecond);

void BM_LoadCompressedDefaultDatabase(benchmark::State& state) {
  // Put the generated default database into a copy of the image once.
  const std::string path = (Image().dir / "with_default.bin").string();
  {
    // A separate document in its own scope writes the file once and is destroyed before the timed
    // document opens it.
    BenchDocument d(kProjectDvbsV4);
    // The image copy holding the generated default database goes to its own file, so image.bin is
    // left as built.
    if (!d.doc->OpenUserDatabase(Image().path) || !d.doc->GenerateDefaultDatabase() ||
        !WriteFileAtomically(path, d.doc->image_copy())) {
      state.SkipWithError("setup failed");
      return;
    }
  }
  BenchDocument d(kProjectDvbsV4);
  for (auto _ : state) {
    if (!d.doc->OpenImageDefaultDatabase(path)) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(d.doc->list_view().row_count());
  }
  state.counters["services"] = d.doc->database().image().LiveCount(NODE_PROG);
}
BENCHMARK(BM_LoadCompressedDefaultDatabase)->Unit(benchmark::kMillisecond);

// Saving the user database back: flash-form rearrange, headers, the copy into
// a fresh image copy, the chunk CRC and the atomic write of the 2 MiB file
// (with its fsync); `in_memory` replaces the file write by a no-op.
void BM_SaveImage(benchmark::State& state) {
  // Registered twice: argument 0 writes the real file, argument 1 installs the no-op writer.
  const bool in_memory = state.range(0) != 0;
  const std::string path = (Image().dir / "save.bin").string();
  // Saves go to a copy so that image.bin stays as built for the other benchmarks.
  std::filesystem::copy_file(Image().path, path, std::filesystem::copy_options::overwrite_existing);
  BenchDocument d(kProjectDvbsV4);
  if (!d.doc->OpenUserDatabase(path)) state.SkipWithError("open failed");
  if (in_memory) {
    // The replacement writer leaves path and error text untouched and reports success;
    // DoNotOptimize keeps the byte span it receives in use.
    d.doc->set_file_writer([](const std::string&, std::span<const uint8_t> bytes, std::string&) {
      benchmark::DoNotOptimize(bytes.data());
      return true;
    });
  }
  for (auto _ : state) {
    // Set before every save so each SaveImageInPlace has changes to write; any result other than 1
    // marks the run failed.
    d.doc->SetModified(true);
    if (d.doc->SaveImageInPlace() != 1) state.SkipWithError("save failed");
  }
}
BENCHMARK(BM_SaveImage)->Arg(0)->Arg(1)->ArgName("in_memory")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmora

BENCHMARK_MAIN();
