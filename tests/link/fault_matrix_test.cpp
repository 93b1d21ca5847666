// The fault matrix of the serial link: upload and download in every protocol
// generation against the simulated receiver on a pseudo-terminal, under each
// fault the receiver can inject. Every cell must end with the exact bytes (the
// file, or the receiver's burnt flash) or with a clean failure: one of the
// sessions' messages, the port closed, no output file, the receiver's flash
// untouched. Nothing may hang.
//
// Waits that the protocol measures in tens of seconds (a silent receiver, a
// burn that never ends) run on a line whose clock goes fast once the receiver
// starts holding back its answers, so the real time-outs are kept without
// waiting them out.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/byte_order.h"
#include "common/file_io.h"
#include "files/flash_image.h"
#include "link/download_session.h"
#include "link/serial_port.h"
#include "link/upload_session.h"
#include "tests/link/session_fixture.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

using testing::BuildImage;
using testing::ImageChunk;
using testing::RecordingObserver;
using testing::SimThread;

// A serial line whose clock runs `factor` times faster from the moment `fast`
// is set: its time-outs, pauses and NowMs all follow. Until then each wait
// for bytes is up to three times as long (at most kPatienceMs more), so that
// a loaded test machine (sanitizers, tests in parallel, CPU hogs) does not
// turn a late thread into a late receiver. Used by one thread.
class FastClockLine : public SerialLine {
 public:
  static constexpr uint32_t kPatienceMs = 400;

  FastClockLine(SerialLine& inner, const std::atomic<bool>& fast, uint32_t factor)
      : inner_(inner), fast_(fast), factor_(factor) {
    base_real_ = inner_.NowMs();
  }

  bool Open(const std::string& port, uint32_t baud, int parity, int stop_selector) override {
    return inner_.Open(port, baud, parity, stop_selector);
  }
  void Close() override { inner_.Close(); }
  bool IsOpen() const override { return inner_.IsOpen(); }
  std::size_t Write(const void* bytes, std::size_t count) override {
    return inner_.Write(bytes, count);
  }
  std::size_t Available() override { return inner_.Available(); }
  std::size_t Read(void* bytes, std::size_t max) override { return inner_.Read(bytes, max); }
  bool PurgeInput() override { return inner_.PurgeInput(); }
  bool PurgeOutput() override { return inner_.PurgeOutput(); }
  uint32_t Baud() const override { return inner_.Baud(); }

  uint64_t NowMs() override {
    const uint64_t real = inner_.NowMs();
    if (fast_ && speed_ == 1) {
      base_virtual_ += real - base_real_;
      base_real_ = real;
      speed_ = factor_;
    }
    return base_virtual_ + (real - base_real_) * speed_;
  }
  void SleepMs(uint32_t ms) override {
    const uint64_t until = NowMs() + ms;
    for (uint64_t now = NowMs(); now < until; now = NowMs()) inner_.SleepMs(Slice(until - now));
  }
  bool ReadExact(void* bytes, std::size_t count, uint32_t timeout_ms) override {
    const uint64_t patience = speed_ == 1 ? std::min<uint64_t>(2ull * timeout_ms, kPatienceMs) : 0;
    const uint64_t until = NowMs() + timeout_ms + patience;
    for (;;) {
      const uint64_t now = NowMs();
      const uint32_t slice = now < until ? Slice(until - now) : 0;
      if (inner_.ReadExact(bytes, count, slice)) return true;
      if (NowMs() >= until) return false;
    }
  }

 private:
  // Real milliseconds for a wait of `line_ms` on this clock, in short slices
  // so that the clock's change of speed is seen.
  uint32_t Slice(uint64_t line_ms) {
    const uint64_t real = (line_ms + speed_ - 1) / speed_;
    return static_cast<uint32_t>(std::clamp<uint64_t>(real, 1, speed_ == 1 ? 20 : 2));
  }

  SerialLine& inner_;
  const std::atomic<bool>& fast_;
  const uint32_t factor_;
  uint64_t speed_ = 1;
  uint64_t base_real_ = 0;
  uint64_t base_virtual_ = 0;
};

constexpr uint32_t kFastFactor = 50;
constexpr uint32_t kGenerations[] = {0x10, 0x20, 0x21, 0x30};
constexpr uint32_t kUserId = 0x04FB0100;
constexpr uint32_t kDefaultId = 0x03FC0100;
// A cell still running after this long has hung: it is cancelled and fails.
constexpr auto kHangLimit = std::chrono::seconds(60);

enum class Direction { kUpload, kDownload };
enum class Flash { kStandard, kOddSized, kShort };

// What a cell must give: the exact bytes, a failure with this message, or
// either (where the fault's timing decides).
struct Expect {
  enum Kind { kExact, kFail, kEither, kNotApplicable } kind;
  const char* message = nullptr;
};
constexpr Expect kExact{Expect::kExact};
constexpr Expect kEither{Expect::kEither};
constexpr Expect kNa{Expect::kNotApplicable};
constexpr Expect Fails(const char* message) {
  return {Expect::kFail, message};
}

struct Fault {
  const char* name;
  std::function<void(simrx::SimOptions&, uint32_t generation, Direction)> set;
  // The expected outcome per generation (0x10, 0x20, 0x21, 0x30).
  std::function<Expect(uint32_t generation, Direction)> expect;
  Flash flash = Flash::kStandard;
};

std::vector<ImageChunk> Layout(Flash flash) {
  switch (flash) {
    case Flash::kStandard:
      return testing::StandardLayout();
    case Flash::kOddSized:
      // The last chunk ends 700 bytes short of a whole KiB.
      return {{0xE3000010, 0x2000, 0x1F00, 0},
              {kUserId, 0x4000, 0x1000, 0},
              {kDefaultId, 0x2000, 0x800, 0},
              {0x02FD0200, 0x3D44, 0x3000, 0}};
    case Flash::kShort:
      // 3200 bytes: every slot shorter than a block.
      return {{0xE3000010, 0x200, 0x100, 0},
              {kUserId, 0x400, 0x200, 0},
              {kDefaultId, 0x300, 0x200, 0},
              {0x02FD0200, 0x180, 0x100, 0}};
  }
  return {};
}

// A flash image of `flash`'s layout whose default database chunk carries a
// real CRC (the receiver checks it).
std::vector<uint8_t> MakeFlash(Flash flash, uint32_t seed) {
  std::vector<uint8_t> image = BuildImage(Layout(flash), seed);
  for (const auto& c : simrx::SimReceiver::WalkChunks(image)) {
    if (c.id != kDefaultId) continue;
    uint8_t* h = image.data() + c.position;
    const uint32_t length = LoadBe32(h + 4);
    static const CrcTable crc;
    StoreBe32(h + 12, Crc32(crc, kCrcStart, h + 16, static_cast<std::ptrdiff_t>(length)));
  }
  return image;
}

// The receiver's flash after a download of both databases from `file` (same
// layout): the user database chunk (its length + 16 bytes) in an erased slot,
// the default database chunk's whole extent.
std::vector<uint8_t> AfterDownload(std::vector<uint8_t> rx, const std::vector<uint8_t>& file) {
  for (const auto& c : simrx::SimReceiver::WalkChunks(rx)) {
    if (c.id == kUserId) {
      const uint32_t bytes = LoadBe32(file.data() + c.position + 4) + 16;
      std::fill_n(rx.begin() + c.position, c.extent, 0xFF);
      std::copy_n(file.begin() + c.position, bytes, rx.begin() + c.position);
    } else if (c.id == kDefaultId) {
      std::copy_n(file.begin() + c.position, c.extent, rx.begin() + c.position);
    }
  }
  return rx;
}

bool IsSessionMessage(const std::string& text) {
  for (const char* m :
       {kCannotOpenPortText, kPortTestFailedText, kVersionFailedText, kReadDatabaseFailText,
        kSetAddressFailText, kSdramFailText, kBurnFailText, kUploadFailText, kCannotOpenFileText}) {
    if (text == m) return true;
  }
  return false;
}

struct Cell {
  uint32_t generation;
  Direction direction;
  const Fault* fault;
  Expect expect;
  // Filled in by the run.
  bool ran = false;
  bool exact = false;
  bool clean_failure = false;
  bool hung = false;
  std::string message;
  int code = 0;
  double seconds = 0;
  std::vector<std::string> problems;
  // What the receiver logged, with milliseconds from the start; shown for a
  // cell that went wrong.
  std::vector<std::string> log;
};

void RunCell(Cell& cell) {
  const Flash flash = cell.fault->flash;
  const std::vector<uint8_t> rx_image = MakeFlash(flash, 100 + cell.generation);
  const std::vector<uint8_t> file_image = MakeFlash(flash, 200 + cell.generation);
  testing::TempDir dir;
  const std::string file_path = dir.File("image.bin");
  if (cell.direction == Direction::kDownload) {
    ASSERT_TRUE(WriteFileAtomically(file_path, file_image));
  }
  const std::string out_path = dir.File("uploaded.bin");

  std::atomic<bool> fast{false};
  simrx::SimOptions sim = testing::SimFor(cell.generation);
  sim.burn_reports = 3;
  cell.fault->set(sim, cell.generation, cell.direction);
  sim.on_holding_back = [&fast] { fast = true; };
  const auto started = std::chrono::steady_clock::now();
  std::mutex log_mutex;
  sim.log = [&](const std::string& line) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - started)
                        .count();
    std::lock_guard lock(log_mutex);
    cell.log.push_back(std::to_string(ms) + " " + line);
  };
  simrx::PtyLine pty;
  ASSERT_TRUE(pty.Create());
  simrx::SimReceiver receiver(rx_image, sim);
  auto sim_thread = std::make_unique<SimThread>(receiver, pty);

  CSerialPort port;
  FastClockLine line(port, fast, kFastFactor);
  RecordingObserver observer(&line);
  AppContext ctx;
  TransferOptions options;
  options.line.port = pty.slave_path();
  options.line.format = cell.generation == 0x20 ? kFormat2 : kFormat1;
  options.title = "T";
  options.pauses = {0, 0, 0};
  // The protocol's own limits, but a burn's overall limit of about 47 s on
  // the line's clock instead of nearly 8 minutes.
  options.limits.burn_limit_scale = 0.1;

  std::unique_ptr<TransferSession> session;
  if (cell.direction == Direction::kUpload) {
    session = std::make_unique<UploadSession>(line, ctx, observer, out_path, options);
  } else {
    session = std::make_unique<DownloadSession>(line, ctx, observer,
                                                DownloadRequest{file_path, true, true}, options);
  }
  const auto t0 = std::chrono::steady_clock::now();
  session->Start();
  while (session->result() == TransferResult::kRunning) {
    if (std::chrono::steady_clock::now() - t0 > kHangLimit && !cell.hung) {
      // Stop it however it can be stopped: a cancel, and a receiver gone
      // quiet on a fast clock (a burn is not stopped by a cancel).
      cell.hung = true;
      session->Cancel();
      receiver.Stop();
      fast = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  session->Wait();
  cell.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  sim_thread.reset();
  cell.ran = true;
  cell.code = session->link_code();

  const auto messages = observer.message_texts();
  if (!messages.empty()) cell.message = messages.front();
  const auto add = [&](const std::string& problem) { cell.problems.push_back(problem); };
  if (observer.ends() != 1) add("told its end " + std::to_string(observer.ends()) + " times");
  if (observer.line_open_at_end()) add("port still open at the end");
  if (line.IsOpen()) add("port still open");

  const bool succeeded = session->result() == TransferResult::kSucceeded;
  const std::vector<uint8_t> flash_now = receiver.Image();
  if (cell.direction == Direction::kUpload) {
    const bool written = std::filesystem::exists(out_path);
    if (succeeded) {
      cell.exact = written && ReadWholeFile(out_path) == rx_image;
      if (!cell.exact) add("succeeded without the exact flash in the file");
    } else if (written) {
      add("failed but left an output file");
    }
    // Nothing but the output file, ever: no temporary leftovers.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      if (entry.path().string() != out_path) add("left " + entry.path().filename().string());
    }
    if (flash_now != rx_image) add("the upload changed the receiver's flash");
  } else {
    const std::vector<uint8_t> expected = AfterDownload(rx_image, file_image);
    if (succeeded) {
      cell.exact = flash_now == expected;
      if (!cell.exact) add("succeeded without the exact flash burnt");
    } else if (flash_now != rx_image) {
      add(flash_now == expected ? "failed although the flash was burnt"
                                : "failed with the flash half changed");
    }
    if (ReadWholeFile(file_path) != file_image) add("the download changed its file");
  }
  if (succeeded && !messages.empty()) add("succeeded with a message: " + messages.front());
  if (!succeeded) {
    cell.clean_failure = messages.size() == 1 && IsSessionMessage(messages.front());
    if (!cell.clean_failure) add("failed without exactly one of the sessions' messages");
  }
  if (cell.hung) add("hung");
}

std::string Outcome(const Cell& cell) {
  if (cell.expect.kind == Expect::kNotApplicable) return "-";
  char seconds[16];
  std::snprintf(seconds, sizeof seconds, " %.1fs", cell.seconds);
  std::string text = cell.hung            ? "HUNG"
                     : cell.exact         ? "exact"
                     : cell.clean_failure ? "\"" + cell.message + "\""
                                          : "WRONG";
  return text + seconds;
}

void Silent(simrx::SimOptions& o, simrx::SimPhase phase) {
  o.faults.silent_from = phase;
}

const std::vector<Fault>& Faults() {
  using D = Direction;
  const auto packets_only = [](Expect e) {
    return [e](uint32_t g, D) { return g >= 0x30 ? e : kNa; };
  };
  const auto download_only = [](Expect e) {
    return [e](uint32_t, D d) { return d == D::kDownload ? e : kNa; };
  };
  const auto upload_only = [](Expect e) {
    return [e](uint32_t, D d) { return d == D::kUpload ? e : kNa; };
  };
  const auto always = [](Expect e) { return [e](uint32_t, D) { return e; }; };
  // Faults in what the receiver sends: packets and checked block heads are
  // asked for again and give the exact bytes; the byte stream, unchecked
  // block heads and one-byte raw replies have no way back and may fail.
  const auto line_fault = [](uint32_t g, D d) {
    if (g >= 0x30) return kExact;
    if (d == D::kUpload && g == 0x21) return kExact;
    return kEither;
  };
  // How often a fault in what the receiver sends hits: the byte stream of an
  // old upload is a single reply, so there every reply is hit.
  const auto often = [](uint32_t g, D d, uint32_t every) {
    return g < 0x20 && d == D::kUpload ? 1 : every;
  };
  // Bytes between faults in what the PC sends: a few hits in each transfer.
  const auto inbound = [](D d) -> uint32_t { return d == D::kUpload ? 397 : 3001; };
  static const std::vector<Fault> faults = {
      {"none", [](simrx::SimOptions&, uint32_t, D) {}, always(kExact)},
      {"lost byte",
       [often](simrx::SimOptions& o, uint32_t g, D d) { o.faults.drop_every = often(g, d, 13); },
       line_fault},
      {"flipped byte",
       [often](simrx::SimOptions& o, uint32_t g, D d) { o.faults.flip_every = often(g, d, 9); },
       line_fault},
      {"wrong CRC",
       [often](simrx::SimOptions& o, uint32_t g, D d) { o.faults.corrupt_every = often(g, d, 11); },
       line_fault},
      {"noise before answers",
       [often](simrx::SimOptions& o, uint32_t g, D d) {
         o.faults.noise_every = often(g, d, 7);
         o.faults.noise_bytes = 23;
       },
       line_fault},
      // The PC sends nothing during an old stream dump but its go-ahead.
      {"lost byte from the PC",
       [inbound](simrx::SimOptions& o, uint32_t, D d) { o.faults.inbound_drop_every = inbound(d); },
       [](uint32_t g, D d) {
         return g >= 0x30 ? kExact : g < 0x20 && d == D::kUpload ? kNa : kEither;
       }},
      {"flipped byte from the PC",
       [inbound](simrx::SimOptions& o, uint32_t, D d) { o.faults.inbound_flip_every = inbound(d); },
       [](uint32_t g, D d) {
         return g >= 0x30 ? kExact : g < 0x20 && d == D::kUpload ? kNa : kEither;
       }},
      {"silent: handshake",
       [](simrx::SimOptions& o, uint32_t, D) { Silent(o, simrx::SimPhase::kHandshake); },
       always(Fails(kPortTestFailedText))},
      {"silent: chunk list",
       [](simrx::SimOptions& o, uint32_t, D) { Silent(o, simrx::SimPhase::kChunkList); },
       always(Fails(kVersionFailedText))},
      {"silent: transfer",
       [](simrx::SimOptions& o, uint32_t, D) { Silent(o, simrx::SimPhase::kTransfer); },
       [](uint32_t, D d) { return Fails(d == D::kUpload ? kUploadFailText : kSdramFailText); }},
      {"silent: burn", [](simrx::SimOptions& o, uint32_t, D) { Silent(o, simrx::SimPhase::kBurn); },
       download_only(Fails(kBurnFailText))},
      // The reboot's answer is not awaited: the transfer is done already.
      {"silent: reboot",
       [](simrx::SimOptions& o, uint32_t, D) { Silent(o, simrx::SimPhase::kReboot); },
       always(kExact)},
      {"too slow",
       [](simrx::SimOptions& o, uint32_t, D) {
         o.faults.delay_every = 1;
         o.faults.delay_ms = 300;  // 15 s on the fast clock
       },
       always(kEither)},
      {"still working answers",
       [](simrx::SimOptions& o, uint32_t, D) { o.faults.working_every = 2; }, packets_only(kExact)},
      {"done answers", [](simrx::SimOptions& o, uint32_t, D) { o.faults.done_every = 2; },
       packets_only(kExact)},
      {"dump refused", [](simrx::SimOptions& o, uint32_t, D) { o.faults.refuse_dump = 0x10005; },
       upload_only(Fails(kUploadFailText))},
      {"burn fails",
       [](simrx::SimOptions& o, uint32_t, D) { o.faults.burn = simrx::SimBurnFault::kError; },
       download_only(Fails(kBurnFailText))},
      {"burn repeats a report",
       [](simrx::SimOptions& o, uint32_t, D) {
         o.faults.burn = simrx::SimBurnFault::kRepeatReport;
       },
       download_only(Fails(kBurnFailText))},
      {"burn still working",
       [](simrx::SimOptions& o, uint32_t, D) {
         o.faults.burn = simrx::SimBurnFault::kStillWorking;
       },
       download_only(Fails(kBurnFailText))},
      {"odd-sized flash", [](simrx::SimOptions&, uint32_t, D) {}, always(kExact), Flash::kOddSized},
      {"short flash", [](simrx::SimOptions&, uint32_t, D) {}, always(kExact), Flash::kShort},
  };
  return faults;
}

TEST(LinkFaultMatrixTest, EveryGenerationAndFault) {
  std::vector<Cell> cells;
  for (const Fault& fault : Faults()) {
    for (Direction direction : {Direction::kUpload, Direction::kDownload}) {
      for (uint32_t generation : kGenerations) {
        cells.push_back({generation, direction, &fault, fault.expect(generation, direction)});
      }
    }
  }
  // The cells are independent (a receiver, a line and a context each), and
  // mostly wait: three run at a time.
  std::atomic<std::size_t> next{0};
  const auto worker = [&] {
    for (std::size_t i = next++; i < cells.size(); i = next++) {
      if (cells[i].expect.kind != Expect::kNotApplicable) RunCell(cells[i]);
    }
  };
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (int i = 0; i < 3; ++i) workers.emplace_back(worker);
  for (auto& w : workers) w.join();
  const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  // The matrix, one table per direction.
  for (Direction direction : {Direction::kUpload, Direction::kDownload}) {
    std::printf("\n%s%-26s", direction == Direction::kUpload ? "UPLOAD\n" : "DOWNLOAD\n", "fault");
    for (uint32_t generation : kGenerations) std::printf("| 0x%-25X", generation);
    std::printf("\n");
    for (const Fault& fault : Faults()) {
      std::printf("%-26s", fault.name);
      for (const Cell& cell : cells) {
        if (cell.fault == &fault && cell.direction == direction) {
          std::printf("| %-27s", Outcome(cell).c_str());
        }
      }
      std::printf("\n");
    }
  }
  std::printf("\n%zu cells in %.1f s\n", cells.size(), total);

  for (const Cell& cell : cells) {
    if (cell.expect.kind == Expect::kNotApplicable) continue;
    SCOPED_TRACE(std::string(cell.fault->name) + ", generation 0x" +
                 (cell.generation == 0x10   ? "10"
                  : cell.generation == 0x20 ? "20"
                  : cell.generation == 0x21 ? "21"
                                            : "30") +
                 (cell.direction == Direction::kUpload ? ", upload" : ", download"));
    ASSERT_TRUE(cell.ran);
    for (const std::string& problem : cell.problems) ADD_FAILURE() << problem;
    EXPECT_TRUE(cell.exact || cell.clean_failure);
    bool as_expected = cell.problems.empty();
    if (cell.expect.kind == Expect::kExact) {
      EXPECT_TRUE(cell.exact) << cell.message << " (code " << cell.code << ")";
      as_expected = as_expected && cell.exact;
    } else if (cell.expect.kind == Expect::kFail) {
      EXPECT_EQ(cell.message, cell.expect.message) << "code " << cell.code;
      as_expected = as_expected && cell.message == cell.expect.message;
    }
    if (!as_expected) {
      std::string log;
      for (const std::string& line : cell.log) log += "  " + line + "\n";
      ADD_FAILURE() << "the receiver's log:\n" << log;
    }
  }
}

}  // namespace
}  // namespace velmora
