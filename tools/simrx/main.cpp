// velmora-simrx: a simulated receiver on a pseudo-terminal, for trying the
// serial link without hardware. Prints the slave path to open as the port.

#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <thread>

#include "common/file_io.h"
#include "common/version.h"
#include "tools/simrx/pty_line.h"
#include "tools/simrx/sim_receiver.h"

namespace {

velmora::simrx::SimReceiver* g_receiver = nullptr;

void OnSignal(int) {
  if (g_receiver != nullptr) g_receiver->Stop();
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Simulated receiver on a pseudo-terminal", "velmora-simrx"};
  app.set_version_flag("--version", std::string("velmora-simrx ") + velmora::kVelmoraVersion,
                       "Print the version and exit");
  std::string image_path;
  std::string burn_path;
  velmora::simrx::SimOptions options;
  unsigned generation = 0x30;
  unsigned flash_kind = 0;
  bool verbose = false;
  app.add_option("image", image_path, "Flash image the receiver holds")->required();
  app.add_option("-g,--generation", generation,
                 "Protocol generation: 16 (0x10), 32 (0x20), 33 (0x21) or 48 (0x30)")
      ->check(CLI::IsMember({0x10u, 0x20u, 0x21u, 0x30u}));
  app.add_option("-b,--baud", options.baud, "Pace the output to this rate (0: no pacing)");
  app.add_option("--flash-kind", flash_kind, "Flash kind byte of the chunk list (0: from size)");
  app.add_option("--burn-to", burn_path, "File a burn writes (default: the image file itself)");
  app.add_option("--burn-reports", options.burn_reports, "Progress reports during a burn");
  app.add_option("--burn-report-ms", options.burn_report_ms, "Pause before each burn report");
  app.add_flag("--burn-ends-with-f", options.burn_ends_with_f, "End packet burns with 'F'");
  app.add_option("--seed", options.faults.seed, "Seed of the fault noise");
  app.add_option("--noise-every", options.faults.noise_every, "Noise before every Nth reply");
  app.add_option("--drop-every", options.faults.drop_every, "Lose a byte of every Nth reply");
  app.add_option("--corrupt-every", options.faults.corrupt_every, "Corrupt every Nth reply's CRC");
  app.add_option("--delay-every", options.faults.delay_every, "Hold back every Nth reply");
  app.add_option("--delay-ms", options.faults.delay_ms, "How long a held-back reply waits");
  app.add_option("--stall-after", options.faults.stall_after,
                 "Stop answering after N transfer or dump replies");
  app.add_option("--stall-ms", options.faults.stall_ms, "How long a stall lasts (0: for good)");
  app.add_flag("--faults-on-commands", options.faults.commands_too,
               "Let faults hit command replies too");
  app.add_flag("-v,--verbose", verbose, "Log commands and events to stderr");
  CLI11_PARSE(app, argc, argv);

  auto image = velmora::ReadWholeFile(image_path);
  if (!image) {
    std::cerr << "cannot read " << image_path << "\n";
    return 1;
  }
  options.generation = generation;
  options.flash_kind = static_cast<uint8_t>(flash_kind);
  options.image_path = burn_path.empty() ? image_path : burn_path;
  if (verbose) options.log = [](const std::string& line) { std::cerr << line << "\n"; };

  velmora::simrx::PtyLine line;
  if (!line.Create()) {
    std::cerr << "cannot create a pseudo-terminal\n";
    return 1;
  }
  velmora::simrx::SimReceiver receiver(std::move(*image), options);
  g_receiver = &receiver;
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::cout << line.slave_path() << std::endl;
  receiver.Serve(line);
  return 0;
}
