// Transfer sessions against the simulated receiver.
//
// BM_UploadEfficiency: an upload of a 2 MiB flash in the packet generation
// (0x30) over a pseudo-terminal, both directions paced to 115200 baud with 11
// bits a byte (8 data bits, even parity, one stop bit). It reports the
// efficiency of the dump: payload bytes / (seconds × 115200 / 11). The packet
// protocol's own limit is 1024 / (1051 + 27) ≈ 0.95 (a 1024-byte block costs a
// 27-byte request and a 1051-byte data packet); whatever is missing from it is
// latency the client adds between a reply and its next request. The simulated
// receiver paces with whole microseconds (95 µs a byte instead of 95.49), so
// "efficiency_sim_rate" also gives the figure against the rate it really runs.
//
// BM_PackDatabases / BM_LzmaAloneTool: packing for "transfer -z" of what a
// download sends (the user database chunk and the default database chunk of a
// realistic image, each packed on its own) with the in-process packer and with
// `lzma_alone e -lc0 -lp2` on temporary files, as the receiver's own tool chain
// packs. BM_PackDatabases also reports the tool's sizes for comparison.

#include <benchmark/benchmark.h>
#include <sys/prctl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "common/byte_order.h"
#include "common/file_io.h"
#include "files/flash_image.h"
#include "link/lzma_pack.h"
#include "link/serial_port.h"
#include "link/upload_session.h"
#include "model/node_template.h"
#include "tests/support/region_builder.h"
#include "tests/support/template_builder.h"
#include "tools/demo/demo_content.h"
#include "tools/simrx/pty_line.h"
#include "tools/simrx/sim_receiver.h"

namespace velmora {
namespace {

constexpr uint32_t kBaud = 115200;
constexpr double kBytesPerSecond = kBaud / 11.0;
// The simulated receiver's byte time, in whole microseconds.
constexpr double kSimBytesPerSecond = 1e6 / (11u * 1000000u / kBaud);

// ---- Upload efficiency ----

// The client's end of the line, paced: a write returns once its bytes would
// have left a UART running at the line's rate, and only then reach the other
// side, so that the receiver cannot answer a request before it has arrived.
// A write that follows the previous one's bytes at once continues the stream
// without a gap, as the driver's queue would. It also measures the client's
// own latency: from a reply's last byte taken to the next request's first
// write.
class PacedLine : public SerialLine {
 public:
  PacedLine(SerialLine& inner, uint32_t baud) : inner_(inner), byte_time_(11.0 / baud) {}

  bool Open(const std::string& port, uint32_t baud, int parity, int stop) override {
    return inner_.Open(port, baud, parity, stop);
  }
  void Close() override { inner_.Close(); }
  bool IsOpen() const override { return inner_.IsOpen(); }
  std::size_t Write(const void* bytes, std::size_t count) override {
    const auto now = Clock::now();
    if (read_since_write_) {
      gap_total_ += now - last_read_;
      ++gaps_;
      read_since_write_ = false;
    }
    if (free_at_ + kContinuation < now) free_at_ = now;
    free_at_ += std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(byte_time_ * static_cast<double>(count)));
    std::this_thread::sleep_until(free_at_);
    return inner_.Write(bytes, count);
  }
  std::size_t Available() override { return inner_.Available(); }
  std::size_t Read(void* bytes, std::size_t max) override { return inner_.Read(bytes, max); }
  bool ReadExact(void* bytes, std::size_t count, uint32_t timeout_ms) override {
    const bool got = inner_.ReadExact(bytes, count, timeout_ms);
    if (got) {
      last_read_ = Clock::now();
      read_since_write_ = true;
    }
    return got;
  }
  bool PurgeInput() override { return inner_.PurgeInput(); }
  bool PurgeOutput() override { return inner_.PurgeOutput(); }
  uint32_t Baud() const override { return inner_.Baud(); }

  // Mean time from the last read to the next write, in microseconds.
  double MeanGapUs() const {
    return gaps_ == 0 ? 0
                      : std::chrono::duration<double, std::micro>(gap_total_).count() /
                            static_cast<double>(gaps_);
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kContinuation = std::chrono::microseconds(200);
  SerialLine& inner_;
  double byte_time_;
  Clock::time_point free_at_{};
  Clock::time_point last_read_{};
  bool read_since_write_ = false;
  Clock::duration gap_total_{};
  uint64_t gaps_ = 0;
};

// Times the dump: from the upload step's start to its 100 %.
class DumpClock : public TransferObserver {
 public:
  void OnStepShown(TransferStep step) override {
    if (step == TransferStep::kUpload) start_ = std::chrono::steady_clock::now();
  }
  void OnProgress(TransferBar, int percent) override {
    if (percent == 100 && !done_) {
      end_ = std::chrono::steady_clock::now();
      done_ = true;
    }
  }
  void OnMessage(std::string_view text, std::string_view, Prompter::Icon) override {
    std::fprintf(stderr, "message: %.*s\n", static_cast<int>(text.size()), text.data());
  }
  double seconds() const { return std::chrono::duration<double>(end_ - start_).count(); }

 private:
  std::chrono::steady_clock::time_point start_, end_;
  bool done_ = false;
};

// A 2 MiB flash whose chunks are filled to their ends with noise, so that no
// block goes as a short blank packet.
std::vector<uint8_t> NoisyFlash() {
  const uint32_t extents[] = {0x40000, 0xA0000, 0x20000, 0x100000};
  const uint32_t ids[] = {0xE3000010, kChunkUserDb, kChunkDefaultDb, 0x02FD0200};
  std::mt19937 rng(5);
  std::vector<uint8_t> image;
  for (std::size_t i = 0; i < 4; ++i) {
    std::vector<uint8_t> chunk(extents[i]);
    for (auto& b : chunk) b = static_cast<uint8_t>(rng());
    StoreBe32(chunk.data(), ids[i]);
    StoreBe32(chunk.data() + 4, extents[i] - kChunkCrcStart);
    StoreBe32(chunk.data() + 8, i + 1 < 4 ? extents[i] : 0);
    StoreBe32(chunk.data() + 12, kChunkNoCrc);
    image.insert(image.end(), chunk.begin(), chunk.end());
  }
  return image;
}

void BM_UploadEfficiency(benchmark::State& state) {
  // The pacing on both sides sleeps between slices of a reply; the kernel's
  // default timer slack (50 µs a sleep) would be charged to the line, not to
  // the client. Threads started from here inherit the finer slack.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  const std::vector<uint8_t> image = NoisyFlash();
  const std::filesystem::path out =
      std::filesystem::temp_directory_path() / "velmora-upload-bench.bin";
  double seconds = 0;
  double gap_us = 0;
  bool exact = false;
  for (auto _ : state) {
    simrx::PtyLine pty;
    if (!pty.Create()) {
      state.SkipWithError("no pseudo-terminal");
      return;
    }
    simrx::SimOptions options;
    options.generation = 0x30;
    options.baud = kBaud;
    simrx::SimReceiver receiver(image, options);
    std::thread serve([&] { receiver.Serve(pty); });

    CSerialPort port;
    PacedLine line(port, kBaud);
    AppContext ctx;
    DumpClock clock;
    TransferOptions transfer;
    transfer.line.port = pty.slave_path();
    transfer.line.baud = kBaud;
    transfer.pauses = {0, 0, 0};
    UploadSession session(line, ctx, clock, out.string(), transfer);
    session.Run();
    receiver.Stop();
    serve.join();
    if (session.result() != TransferResult::kSucceeded) {
      state.SkipWithError("upload failed");
      return;
    }
    seconds = clock.seconds();
    gap_us = line.MeanGapUs();
    state.SetIterationTime(seconds);
    exact = ReadWholeFile(out.string()) == image;
  }
  std::filesystem::remove(out);
  const double payload = static_cast<double>(image.size());
  state.counters["seconds"] = seconds;
  state.counters["efficiency"] = payload / (seconds * kBytesPerSecond);
  state.counters["efficiency_sim_rate"] = payload / (seconds * kSimBytesPerSecond);
  state.counters["client_gap_us"] = gap_us;
  state.counters["exact"] = exact ? 1 : 0;
}

BENCHMARK(BM_UploadEfficiency)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// ---- Packing of the databases a download sends ----

std::u16string Utf16(const std::string& utf8) {
  std::u16string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out.push_back(c);
      i += 1;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
      out.push_back(static_cast<char16_t>(((c & 0x1F) << 6) | (utf8[i + 1] & 0x3F)));
      i += 2;
    } else {
      out.push_back(static_cast<char16_t>(((c & 0x0F) << 12) | ((utf8[i + 1] & 0x3F) << 6) |
                                          (utf8[i + 2] & 0x3F)));
      i += 3;
    }
  }
  return out;
}

struct DatabaseChunks {
  std::vector<uint8_t> user;        // user database chunk: header + region
  std::vector<uint8_t> default_db;  // default database chunk: header + region
};

// A receiver's databases as a user would have them: the demo's satellites,
// transponders and services repeated with their numbers changed until
// `services` services exist, in a flash-form region of `user_region` bytes;
// a default database region of 128 KiB holding a third of them as default
// service records, zero-padded.
DatabaseChunks RealisticDatabases(int user_region, int services) {
  const NodeTemplate layouts = testing::DemoTemplate();
  const auto sats_demo = demo::DemoSatellites();
  std::mt19937 rng(11);
  std::vector<std::vector<uint8_t>> sats, tps, progs, defaults;
  int sat_id = 0, tp_id = 0, service_id = 1000;
  while (static_cast<int>(progs.size()) < services) {
    for (const demo::DemoSatellite& s : sats_demo) {
      if (static_cast<int>(progs.size()) >= services) break;
      ++sat_id;
      const std::string sat_name = s.name + std::string(sat_id > 10 ? " B" : "");
      sats.push_back(testing::RecordBuilder(layouts, NODE_SAT)
                         .SetText("satname", Utf16(sat_name))
                         .Set("sat_id", sat_id)
                         .Set("sat_orbit", s.orbit)
                         .Set("lnb_type", s.lnb_type)
                         .Set("DiSEqC_type", s.diseqc_type)
                         .Set("DiSEqC_port", (sat_id - 1) % 4)
                         .Set("lnb_low", s.lnb_low)
                         .Set("lnb_high", s.lnb_high)
                         .bytes());
      // About 25 transponders a satellite, 4 services each.
      for (int t = 0; t < 25 && static_cast<int>(progs.size()) < services; ++t) {
        const demo::DemoTransponder& base = s.transponders[t % s.transponders.size()];
        ++tp_id;
        tps.push_back(testing::RecordBuilder(layouts, NODE_TP)
                          .Set("frq", 10700 + static_cast<int>(rng() % 2050))
                          .Set("sym", (t % 3 == 0) ? 27500 : base.symbol_rate)
                          .Set("tp_id", tp_id)
                          .Set("sat_id", sat_id)
                          .Set("pol", rng() % 2)
                          .Set("fec", rng() % 8)
                          .bytes());
        for (int k = 0; k < 4 && static_cast<int>(progs.size()) < services; ++k) {
          const demo::DemoService& d = base.services[k % base.services.size()];
          const int video = d.type == 1 ? 100 + static_cast<int>(rng() % 7000) : 8191;
          const int audio = 100 + static_cast<int>(rng() % 7000);
          const std::string name =
              d.name + std::string(" ") + std::to_string(static_cast<int>(progs.size()) % 97);
          ++service_id;
          testing::RecordBuilder prog(layouts, NODE_PROG);
          prog.Set("sat_id", sat_id)
              .Set("tp_id", tp_id)
              .Set("Service Type", d.type)
              .Set("Scramble", rng() % 5 == 0)
              .Set("audio_count", d.audio_count)
              .Set("Favorite Group", rng() % 9 == 0 ? 1 << (rng() % 8) : 0)
              .Set("Service ID", service_id)
              .Set("Video Pid", video)
              .Set("PCR Pid", video)
              .SetText("Service Name", Utf16(name))
              .Set("PMT Pid", 32 + static_cast<int>(rng() % 4000))
              .Set("Audio Pid1", audio)
              .Set("Audio Pid2", d.audio_count > 1 ? audio + 1 : 0)
              .Set("Audio Pid3", d.audio_count > 2 ? audio + 2 : 0)
              .Set("teletext_pid", rng() % 3 == 0 ? audio + 30 : 0);
          progs.push_back(prog.bytes());
          if (progs.size() % 3 == 0) {
            defaults.push_back(testing::RecordBuilder(layouts, NODE_DEF_PROG)
                                   .Set("sat_id", sat_id)
                                   .Set("tp_id", tp_id)
                                   .Set("Service Type", d.type)
                                   .Set("audio_count", d.audio_count)
                                   .Set("Service ID", service_id)
                                   .Set("Video Pid", video)
                                   .Set("PCR Pid", video)
                                   .SetText("Service Name", Utf16(name))
                                   .Set("audio_pid", audio)
                                   .bytes());
          }
        }
      }
    }
  }
  DatabaseChunks out;
  const auto region = testing::BuildFlashRegion(user_region, sats, tps, progs);
  out.user.assign(kChunkHeaderSize, 0);
  StoreBe32(out.user.data(), kChunkUserDb);
  StoreBe32(out.user.data() + 4, static_cast<uint32_t>(kChunkHeaderSize - 16 + region.size()));
  StoreBe32(out.user.data() + 12, kChunkNoCrc);
  out.user[kChunkLeadOffset] = 0;
  out.user.insert(out.user.end(), region.begin(), region.end());

  constexpr std::size_t kDefaultRegion = kFixedDefaultDbEnd - kFixedDefaultDbStart;
  std::vector<uint8_t> stream;
  for (const auto& r : defaults) {
    if (stream.size() + r.size() > kDefaultRegion) break;
    stream.insert(stream.end(), r.begin(), r.end());
  }
  stream.resize(kDefaultRegion, 0);
  out.default_db.assign(kChunkHeaderSize, 0);
  StoreBe32(out.default_db.data(), kChunkDefaultDb);
  StoreBe32(out.default_db.data() + 4,
            static_cast<uint32_t>(kChunkHeaderSize - 16 + stream.size()));
  StoreBe32(out.default_db.data() + 8, static_cast<uint32_t>(kChunkHeaderSize + stream.size()));
  out.default_db.insert(out.default_db.end(), stream.begin(), stream.end());
  CrcTable crc;
  StoreBe32(out.default_db.data() + 12,
            ChunkCrc(std::span<const uint8_t>(out.default_db).subspan(16), crc));
  return out;
}

const DatabaseChunks& Databases(int64_t region, int64_t services) {
  static std::map<std::pair<int64_t, int64_t>, DatabaseChunks> cache;
  auto key = std::make_pair(region, services);
  auto it = cache.find(key);
  if (it == cache.end()) {
    it =
        cache.emplace(key, RealisticDatabases(static_cast<int>(region), static_cast<int>(services)))
            .first;
  }
  return it->second;
}

// Packs `data` with lzma_alone on temporary files; the packed size, or 0.
std::size_t PackWithTool(const std::vector<uint8_t>& data) {
  const auto dir = std::filesystem::temp_directory_path();
  const std::string in = (dir / "velmora-bench.in").string();
  const std::string packed = (dir / "velmora-bench.lzma").string();
  {
    // Written as the editor wrote the compressor's input: plainly, no sync.
    std::ofstream f(in, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!f) return 0;
  }
  const std::string command =
      "lzma_alone e \"" + in + "\" \"" + packed + "\" -lc0 -lp2 >/dev/null 2>&1";
  std::size_t size = 0;
  if (std::system(command.c_str()) == 0) size = FileSize(packed).value_or(0);
  std::filesystem::remove(in);
  std::filesystem::remove(packed);
  return size;
}

void BM_PackDatabases(benchmark::State& state) {
  const DatabaseChunks& db = Databases(state.range(0), state.range(1));
  std::size_t user = 0, def = 0;
  for (auto _ : state) {
    auto u = PackLzmaAlone(db.user);
    auto d = PackLzmaAlone(db.default_db);
    user = u ? u->size() : 0;
    def = d ? d->size() : 0;
    benchmark::DoNotOptimize(user + def);
  }
  const std::size_t tool_user = PackWithTool(db.user);
  const std::size_t tool_def = PackWithTool(db.default_db);
  state.counters["input"] = static_cast<double>(db.user.size() + db.default_db.size());
  state.counters["packed_user"] = static_cast<double>(user);
  state.counters["packed_default"] = static_cast<double>(def);
  state.counters["packed"] = static_cast<double>(user + def);
  state.counters["tool_packed"] = static_cast<double>(tool_user + tool_def);
  state.counters["size_vs_tool"] =
      static_cast<double>(user + def) / static_cast<double>(tool_user + tool_def);
}

void BM_LzmaAloneTool(benchmark::State& state) {
  const DatabaseChunks& db = Databases(state.range(0), state.range(1));
  std::size_t packed = 0;
  for (auto _ : state) {
    packed = PackWithTool(db.user) + PackWithTool(db.default_db);
    if (packed == 0) {
      state.SkipWithError("lzma_alone did not run");
      return;
    }
  }
  state.counters["packed"] = static_cast<double>(packed);
}

// The bundled demo image's two database chunks, as a download sends them.
void BM_PackDemoImage(benchmark::State& state) {
  const std::string path = std::string(VELMORA_BIN_DIR) + "/demo.bin";
  auto image = ReadWholeFile(path);
  CrcTable crc;
  if (!image) {
    state.SkipWithError("no demo.bin beside the programs");
    return;
  }
  const ChunkScan scan = ScanChunks(*image, crc);
  const auto chunk = [&](int64_t at, int64_t size) {
    return std::vector<uint8_t>(image->begin() + at, image->begin() + at + size);
  };
  const auto user = chunk(scan.layout.user_db_offset, scan.layout.user_db_size);
  const auto def = chunk(scan.layout.default_db_offset, scan.layout.default_db_size);
  std::size_t packed = 0;
  for (auto _ : state) {
    auto u = PackLzmaAlone(user);
    auto d = PackLzmaAlone(def);
    packed = (u ? u->size() : user.size()) + (d ? d->size() : def.size());
    benchmark::DoNotOptimize(packed);
  }
  const auto tool_start = std::chrono::steady_clock::now();
  const std::size_t tool = PackWithTool(user) + PackWithTool(def);
  const double tool_ms = std::chrono::duration<double, std::milli>(
                             std::chrono::steady_clock::now() - tool_start)
                             .count();
  state.counters["input"] = static_cast<double>(user.size() + def.size());
  state.counters["packed"] = static_cast<double>(packed);
  state.counters["tool_packed"] = static_cast<double>(tool);
  state.counters["tool_ms"] = tool_ms;
  state.counters["size_vs_tool"] = static_cast<double>(packed) / static_cast<double>(tool);
}
BENCHMARK(BM_PackDemoImage)->Unit(benchmark::kMillisecond);

// (user region bytes, services): a region as large as the editor requires
// (0xA0000 bytes) and a 2.5 MiB one, each about three quarters full.
BENCHMARK(BM_PackDatabases)
    ->Args({0xA0000, 3000})
    ->Args({0x280000, 12000})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzmaAloneTool)
    ->Args({0xA0000, 3000})
    ->Args({0x280000, 12000})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmora

BENCHMARK_MAIN();
