// velmora-simrx: a simulated receiver on a pseudo-terminal, for trying the
// serial link without hardware. Prints the slave path to open as the port.

#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "common/file_io.h"
#include "common/parse_number.h"
#include "common/version.h"
#include "link/serial_port.h"
#include "tools/simrx/pty_line.h"
#include "tools/simrx/sim_receiver.h"

namespace {

// Reached from the signal handler, which has no other way to find the receiver. It stays null
// until main has built the receiver, so a signal before then changes nothing.
velmora::simrx::SimReceiver* g_receiver = nullptr;

// Asks the receiver to stop. The serving loop and its waits look at the stop flag in short slices,
// so Serve returns and main ends with 0, rather than the process ending by the default signal
// action.
void OnSignal(int) {
  if (g_receiver != nullptr) g_receiver->Stop();
}

// A number option whose value must pass `accepted`; otherwise the option is
// refused with `what` (which says what is accepted). The text goes on as plain
// decimal, so that CLI11 never reads a leading 0 as octal.
CLI::Validator NumberCheck(std::function<bool(uint32_t)> accepted, std::string what) {
  // The check runs as a CLI11 transform, so it may rewrite the text. A value that
  // ParseOptionNumber reads and `accepted` allows is replaced by its decimal digits before CLI11
  // converts it into the option's variable. An empty return tells CLI11 the value passed; any
  // other string is its error message.
  return CLI::Validator(
      [accepted = std::move(accepted), what = std::move(what)](std::string& text) -> std::string {
        const std::optional<uint32_t> value = velmora::ParseOptionNumber(text);
        if (value && accepted(*value)) {
          text = std::to_string(*value);
          return {};
        }
        // For example, NumberFrom(0, 255) refusing "300" gives the message "\"300\" is not a
        // number from 0 to 255".
        return "\"" + text + "\" " + what;
      },
      "NUMBER");
}

// A named choice: the name is handed on as the enum's number.
template <typename Enum>
CLI::Validator NameChoice(std::vector<std::pair<std::string, Enum>> names, std::string what) {
  // Names are compared exactly and case-sensitively, and the first match wins. The text then
  // becomes the enum's integer, which CLI11 converts back into the enum-typed field. A name not in
  // the list, such as "Burn" for "burn", is refused with `what`.
  return CLI::Validator(
      [names = std::move(names), what = std::move(what)](std::string& text) -> std::string {
        for (const auto& [name, value] : names) {
          if (name == text) {
            text = std::to_string(static_cast<int>(value));
            return {};
          }
        }
        return "\"" + text + "\" " + what;
      },
      "NAME");
}

// Both bounds are inclusive: NumberFrom(0, 255) accepts 0 and 255 and refuses 256.
CLI::Validator NumberFrom(uint32_t low, uint32_t high) {
  return NumberCheck([low, high](uint32_t v) { return v >= low && v <= high; },
                     "is not a number from " + std::to_string(low) + " to " + std::to_string(high));
}

}  // namespace

// Bounds of the counts and pauses the options take: a burn of 10000 reports or
// a pause of ten minutes is already more than any test wants.
constexpr uint32_t kMaxCount = 10000;
constexpr uint32_t kMaxPauseMs = 600000;
// Upper bound of --noise-bytes, the size of one noise burst put before a reply.
constexpr uint32_t kMaxNoiseBytes = 4096;

// Parses the options, reads the image, creates the pseudo-terminal, builds the receiver and serves
// until a signal stops it. A failure to read the image or to create the terminal ends with 1
// before anything is printed on stdout.
int main(int argc, char** argv) {
  CLI::App app{"Simulated receiver on a pseudo-terminal", "velmora-simrx"};
  app.set_version_flag("--version", std::string("velmora-simrx ") + velmora::kVelmoraVersion,
                       "Print the version and exit");
  std::string image_path;
  std::string burn_path;
  velmora::simrx::SimOptions options;
  // Parsed into a local and copied into the options after parsing. 0x30 is the default, the first
  // generation whose commands go as packets rather than raw lines.
  unsigned generation = 0x30;
  // 0 lets the chunk list derive its kind byte from the image size; any value from 1 to 255 is
  // sent as it is.
  unsigned flash_kind = 0;
  bool verbose = false;
  app.add_option("image", image_path, "Flash image the receiver holds")->required();
  app.add_option("-g,--generation", generation,
                 "Protocol generation: 16 (0x10), 32 (0x20), 33 (0x21) or 48 (0x30)")
      ->transform(
          NumberCheck([](uint32_t g) { return g == 0x10 || g == 0x20 || g == 0x21 || g == 0x30; },
                      "is not a generation: use 16 (0x10), 32 (0x20), 33 (0x21) or 48 (0x30)"));
  // Accepts 0 or any rate IsStandardBaud allows; the error message lists the accepted rates from
  // StandardBaudList.
  app.add_option("-b,--baud", options.baud, "Pace the output to this rate (0: no pacing)")
      ->transform(
          NumberCheck([](uint32_t b) { return b == 0 || velmora::IsStandardBaud(b); },
                      "is not a rate to pace the output to.\nAccepted rates: 0 (no pacing), " +
                          velmora::StandardBaudList()));
  app.add_option("--flash-kind", flash_kind, "Flash kind byte of the chunk list (0: from size)")
      ->transform(NumberFrom(0, 255));
  // Left empty, burns overwrite the image file given as the first argument.
  app.add_option("--burn-to", burn_path, "File a burn writes (default: the image file itself)");
  app.add_option("--burn-reports", options.burn_reports, "Progress reports during a burn")
      ->transform(NumberFrom(0, kMaxCount));
  app.add_option("--burn-report-ms", options.burn_report_ms, "Pause before each burn report")
      ->transform(NumberFrom(0, kMaxPauseMs));
  app.add_flag("--burn-ends-with-f", options.burn_ends_with_f, "End packet burns with 'F'");
  app.add_option("--seed", options.faults.seed, "Seed of the fault noise")
      ->transform(NumberFrom(0, UINT32_MAX));
  // Registers a counter option that takes any 32-bit value. 0 turns the fault off, since the
  // receiver's Every test never fires for 0, and N fires on the Nth, 2Nth, 3Nth event.
  const auto every = [&](const char* name, uint32_t& value, const char* text) {
    app.add_option(name, value, text)->transform(NumberFrom(0, UINT32_MAX));
  };
  every("--noise-every", options.faults.noise_every, "Noise before every Nth reply");
  app.add_option("--noise-bytes", options.faults.noise_bytes,
                 "Bytes in each noise burst (0: a short burst with a lone H and HEA)")
      ->transform(NumberFrom(0, kMaxNoiseBytes));
  every("--drop-every", options.faults.drop_every, "Lose a byte of every Nth reply");
  every("--corrupt-every", options.faults.corrupt_every, "Corrupt every Nth reply's CRC");
  every("--delay-every", options.faults.delay_every, "Hold back every Nth reply");
  app.add_option("--delay-ms", options.faults.delay_ms, "How long a held-back reply waits")
      ->transform(NumberFrom(0, kMaxPauseMs));
  // Counts data-phase replies only. Once N have gone out, --stall-ms decides whether the receiver
  // pauses once or never answers again.
  every("--stall-after", options.faults.stall_after,
        "Stop answering after N transfer or dump replies");
  app.add_option("--stall-ms", options.faults.stall_ms, "How long a stall lasts (0: for good)")
      ->transform(NumberFrom(0, kMaxPauseMs));
  app.add_flag("--faults-on-commands", options.faults.commands_too,
               "Let faults hit command replies too");
  every("--flip-every", options.faults.flip_every, "Flip a byte inside every Nth reply");
  every("--inbound-drop-every", options.faults.inbound_drop_every,
        "Lose every Nth byte the client sends");
  every("--inbound-flip-every", options.faults.inbound_flip_every,
        "Flip a bit of every Nth byte the client sends");
  // Takes a phase name, and the receiver goes silent when the client reaches that phase.
  // "handshake" makes it silent from the start.
  app.add_option("--silent-from", options.faults.silent_from,
                 "Stop answering for good when a phase begins")
      ->transform(NameChoice<velmora::simrx::SimPhase>(
          {{"handshake", velmora::simrx::SimPhase::kHandshake},
           {"chunk-list", velmora::simrx::SimPhase::kChunkList},
           {"transfer", velmora::simrx::SimPhase::kTransfer},
           {"burn", velmora::simrx::SimPhase::kBurn},
           {"reboot", velmora::simrx::SimPhase::kReboot}},
          "is not a phase: use handshake, chunk-list, transfer, burn or reboot"));
  every("--working-every", options.faults.working_every,
        "Answer every Nth plain packet command \"still working\"");
  every("--done-every", options.faults.done_every,
        "Answer every Nth \"version\" or \"chunk\" packet \"done\"");
  app.add_option("--refuse-dump", options.faults.refuse_dump,
                 "Refuse every dump with this receiver code (raw forms: announce 0 bytes)")
      ->transform(NumberFrom(0, UINT32_MAX));
  app.add_option("--busy-after-abandon-ms", options.faults.busy_after_abandon_ms,
                 "Ignore the line this long after the client walked away from a raw transfer")
      ->transform(NumberFrom(0, kMaxPauseMs));
  // The named behaviour starts only after the configured --burn-reports have been sent.
  app.add_option("--burn-fault", options.faults.burn,
                 "After its reports a burn repeats the last one, says still working, or fails")
      ->transform(NameChoice<velmora::simrx::SimBurnFault>(
          {{"repeat-report", velmora::simrx::SimBurnFault::kRepeatReport},
           {"still-working", velmora::simrx::SimBurnFault::kStillWorking},
           {"error", velmora::simrx::SimBurnFault::kError}},
          "is not a burn fault: use repeat-report, still-working or error"));
  // With extra arguments disallowed, each occurrence takes exactly one value. A repeated option
  // therefore adds addresses without swallowing a positional image path that follows it.
  app.add_option("--burn-wrong-byte", options.faults.burn_wrong_at,
                 "Burn the byte at this flash address wrong (repeat for more bytes)")
      ->allow_extra_args(false)
      ->transform(NumberFrom(0, UINT32_MAX));
  app.add_flag("--burn-partial", options.lenient.burn_partial,
               "Lenient: burn with only some chunks placed");
  app.add_flag("--unchecked-chunks", options.lenient.unchecked_chunks,
               "Lenient: take transferred chunks without checking their id and CRC");
  app.add_flag("--every-form", options.lenient.every_form,
               "Lenient: understand raw commands and packets in every generation");
  app.add_flag("-v,--verbose", verbose, "Log commands and events to stderr");
  // On a parse error, --help or --version, this returns from main with CLI11's exit code before
  // any file or terminal is touched.
  CLI11_PARSE(app, argc, argv);

  auto image = velmora::ReadWholeFile(image_path);
  if (!image) {
    std::cerr << "cannot read " << image_path << "\n";
    return 1;
  }
  // flash_kind has passed the 0..255 check, so the narrowing cast keeps its value.
  options.generation = generation;
  options.flash_kind = static_cast<uint8_t>(flash_kind);
  // The file a burn writes.
  options.image_path = burn_path.empty() ? image_path : burn_path;
  // Without -v the log callback stays empty and the receiver's Log calls do nothing.
  if (verbose) options.log = [](const std::string& line) { std::cerr << line << "\n"; };

  velmora::simrx::PtyLine line;
  if (!line.Create()) {
    std::cerr << "cannot create a pseudo-terminal\n";
    return 1;
  }
  // The receiver takes the image bytes by move; it needs the terminal only once Serve is called.
  velmora::simrx::SimReceiver receiver(std::move(*image), options);
  // Set before the handlers are installed, so every signal that reaches OnSignal finds the
  // receiver.
  g_receiver = &receiver;
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  // std::endl flushes, so a script reading stdout gets the slave path at once while Serve keeps
  // the process running.
  std::cout << line.slave_path() << std::endl;
  // Blocks until the receiver is stopped. The receiver and the terminal are destroyed on return,
  // which closes both ends of the terminal.
  receiver.Serve(line);
  return 0;
}
