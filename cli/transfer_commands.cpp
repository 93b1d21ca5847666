// velmora-cli upload / download: the transfer sessions on a serial port, with
// their progress on the error stream and Ctrl-C as the Cancel button.

#include <unistd.h>
#include <CLI/CLI.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "cli/cli_app.h"
#include "common/parse_number.h"
#include "link/download_session.h"
#include "link/download_verify.h"
#include "link/serial_port.h"
#include "link/serial_settings_form.h"
#include "link/upload_session.h"

namespace velmora::cli {
namespace {

// Set by SIGINT while a transfer runs; the waiting thread turns it into the
// session's Cancel.
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int) {
  g_interrupted.store(true);
}

// Routes SIGINT to the flag for its lifetime, then restores what was there.
class InterruptGuard {
 public:
  InterruptGuard() {
    g_interrupted.store(false);
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    installed_ = sigaction(SIGINT, &action, &previous_) == 0;
  }
  ~InterruptGuard() {
    if (installed_) sigaction(SIGINT, &previous_, nullptr);
  }
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

 private:
  struct sigaction previous_ {};
  bool installed_ = false;
};

constexpr int kBarWidth = 30;
constexpr auto kCancelPoll = std::chrono::milliseconds(20);

// The command line's transfer dialog: step names and percents on the error
// stream (a redrawn bar on a terminal, one "N%" line per change otherwise) and
// the session's messages as one line each. A port that does not open gets the
// editor's hint (SerialLine::OpenProblem) on a line of its own after "can not
// open port", which stays as scripts know it.
class ProgressView : public TransferObserver {
 public:
  ProgressView(CliRun& run, const SerialLine& line, bool terminal)
      : run_(run), line_(line), terminal_(terminal) {}

  void OnStepShown(TransferStep step) override {
    switch (step) {
      case TransferStep::kSdram:
        StartBar("Download to sdram");
        break;
      case TransferStep::kBurn:
        StartBar("Burn flash");
        break;
      case TransferStep::kUpload:
        StartBar("Upload");
        break;
      case TransferStep::kVerify:
        StartBar(kVerifyStepLabel);
        break;
      default:
        break;
    }
  }
  void OnStepLabel(TransferStep, std::string_view label) override { StartBar(std::string(label)); }
  void OnStepDone(TransferStep step) override {
    EndBar();
    if (step == TransferStep::kVerify) run_.err << kVerifiedText << '\n';
  }
  void OnStepNote(TransferStep, std::string_view note) override {
    EndBar();
    run_.err << note << '\n';
  }
  void OnProgress(TransferBar, int percent) override {
    if (percent == last_percent_) return;
    last_percent_ = percent;
    if (terminal_) {
      const int filled = percent * kBarWidth / 100;
      run_.err << '\r' << label_ << " [" << std::string(static_cast<std::size_t>(filled), '#')
               << std::string(static_cast<std::size_t>(kBarWidth - filled), '.') << "] "
               << PercentText(percent) << std::flush;
      bar_open_ = true;
    } else {
      run_.err << PercentText(percent) << '\n';
    }
  }
  void OnTitle(std::string_view title) override {
    EndBar();
    run_.err << title << '\n';
  }
  void OnMessage(std::string_view text, std::string_view caption, Prompter::Icon icon) override {
    EndBar();
    run_.prompter.ShowMessage(text, caption, icon);
    if (text == kCannotOpenPortText) {
      const std::string hint = line_.OpenProblem();
      if (!hint.empty()) run_.prompter.ShowMessage(hint);
    }
  }
  void OnFinished() override { EndBar(); }
  void OnFailed() override { EndBar(); }

 private:
  void StartBar(std::string label) {
    EndBar();
    label_ = std::move(label);
    last_percent_ = -1;
    if (!terminal_) run_.err << label_ << '\n';
  }
  void EndBar() {
    if (bar_open_) run_.err << '\n' << std::flush;
    bar_open_ = false;
  }

  CliRun& run_;
  const SerialLine& line_;
  const bool terminal_;
  std::string label_;
  int last_percent_ = -1;
  bool bar_open_ = false;
};

struct LinkOptions {
  std::string port;
  uint32_t baud = kDefaultBaud;
  int format = kFormat1;
};

struct TransferArgs {
  LinkOptions link;
  std::string path;
  bool send_default = false;
  bool send_user = false;
  bool verify = false;
};

// --baud: a rate the serial port runs at (the editor's list and the standard
// rates); the message lists them all. The text is handed on as plain decimal
// (CLI11 would read a leading 0 as octal).
CLI::Validator BaudRate() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        const std::optional<uint32_t> baud = ParseOptionNumber(text);
        if (baud && IsLineBaud(*baud)) {
          text = std::to_string(*baud);
          return {};
        }
        return "\"" + text +
               "\" is not a rate the serial port runs at.\nAccepted rates: " + LineBaudList();
      },
      "RATE");
}

// --format: 1 or 2.
CLI::Validator FormatNumber() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        const std::optional<uint32_t> format = ParseOptionNumber(text);
        if (format && (*format == kFormat1 || *format == kFormat2)) {
          text = std::to_string(*format);
          return {};
        }
        return "\"" + text + "\" is not a format: use 1 (Format 1) or 2 (Format 2)";
      },
      "1|2");
}

void AddLinkOptions(CLI::App& command, LinkOptions& options) {
  command.add_option("--port", options.port, "Serial device of the receiver, e.g. /dev/ttyUSB0")
      ->required();
  command.add_option("--baud", options.baud, "Bits per second (default 115200)")
      ->transform(BaudRate());
  command
      .add_option("--format", options.format,
                  "1 or 2: the protocol a receiver that reports no version speaks (default 1)")
      ->transform(FormatNumber());
}

TransferOptions SessionOptions(const LinkOptions& link, std::string title) {
  return CommandLineTransferOptions(link.port, link.baud, link.format, std::move(title));
}

bool ErrIsTerminal(const CliRun& run) {
  return &run.err == &std::cerr && isatty(STDERR_FILENO) == 1;
}

// Runs the session on its worker thread until it ends; Ctrl-C cancels it.
void RunSession(CliRun& run, TransferSession& session) {
  {
    InterruptGuard guard;
    session.Start();
    while (session.result() == TransferResult::kRunning) {
      if (g_interrupted.load()) session.Cancel();
      std::this_thread::sleep_for(kCancelPoll);
    }
    session.Wait();
  }
  if (session.result() != TransferResult::kSucceeded) run.Fail();
}

}  // namespace

TransferOptions CommandLineTransferOptions(const std::string& port, uint32_t baud, int format,
                                           std::string title) {
  TransferOptions options;
  options.line.port = port;
  options.line.baud = baud;
  options.line.format = format;  // even parity and one stop bit stay as they are
  options.title = std::move(title);
  // A script waits for the receiver only, never for a dialog that isn't there.
  options.pauses = UnattendedPauses();
  return options;
}

void RegisterLinkCommands(CLI::App& app, CliRun& run) {
  auto up = std::make_shared<TransferArgs>();
  CLI::App* upload =
      app.add_subcommand("upload", "Upload the receiver's flash into an image file (.bin)");
  AddLinkOptions(*upload, up->link);
  upload->add_option("file", up->path, "Image file to write")->required();
  upload->callback([&run, up] {
    CSerialPort port;
    ProgressView view(run, port, ErrIsTerminal(run));
    UploadSession session(port, run.context, view, up->path, SessionOptions(up->link, "Upload"));
    RunSession(run, session);
  });

  auto down = std::make_shared<TransferArgs>();
  CLI::App* download = app.add_subcommand(
      "download", "Download databases of an image file into the receiver's flash");
  AddLinkOptions(*download, down->link);
  download->add_option("file", down->path, "Image file (.bin) holding the databases")->required();
  download->add_flag("--default", down->send_default, "Send the default database (the default)");
  download->add_flag("--user", down->send_user, "Send the user database");
  download->add_flag("--verify", down->verify,
                     "Read the burnt databases back and compare them before the receiver "
                     "restarts (receivers of protocol 2.0 and later)");
  download->callback([&run, down] {
    // Without a choice the default database goes, as "Download config" opens.
    DownloadRequest request{down->path, down->send_default || !down->send_user, down->send_user,
                            down->verify};
    CSerialPort port;
    ProgressView view(run, port, ErrIsTerminal(run));
    DownloadSession session(port, run.context, view, std::move(request),
                            SessionOptions(down->link, "Download"));
    RunSession(run, session);
  });
}

}  // namespace velmora::cli
