#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "common/app_context.h"
#include "common/prompter.h"
#include "link/chunk_list.h"
#include "link/line_settings.h"
#include "link/link_commands.h"
#include "link/serial_line.h"

namespace velmora {

// The texts the transfer sessions show, exactly as the user sees them.
inline constexpr char kCannotOpenPortText[] = "can not open port";
inline constexpr char kPortTestFailedText[] = "Fail to test port.";
inline constexpr char kVersionFailedText[] = "Fail to get version.";
inline constexpr char kReadDatabaseFailText[] = "Read Database Fail";
inline constexpr char kSetAddressFailText[] = "Set address fail";
inline constexpr char kSdramFailText[] = "Download sdram fail.";
inline constexpr char kBurnFailText[] = "Burn flash fail";
inline constexpr char kUploadFailText[] = "Upload fail";
inline constexpr char kCannotOpenFileText[] = "Can not open file!";
inline constexpr char kWarningCaption[] = "Warning";
inline constexpr char kSdramUserLabel[] = "Download to sdram(User Database)";
inline constexpr char kSdramDefaultLabel[] = "Download to sdram(Default Database)";
// The burn step's note when Cancel is pressed while the flash is written.
inline constexpr char kBurnCannotStopText[] =
    "The burn cannot be stopped: the transfer will end when the burn is done.";

// The steps a transfer dialog shows, each with a label and a done label. A
// download has the first four, an upload the port test, the upload and the
// analysis.
enum class TransferStep {
  kPortTest,
  kReceiverInfo,
  kSdram,
  kBurn,
  kUpload,
  kAnalysis,
};

// The progress bars: the SDRAM bar of a download (also the upload's one bar)
// and the burn bar. Both run from 0 to 100.
enum class TransferBar { kTransfer, kBurn };

enum class TransferResult { kNotRun, kRunning, kSucceeded, kFailed };

// The window title during a transfer: "<title> (Transfer protocol version:
// <major>.<minor>)" with the generation's high and low nibble.
std::string TransferTitle(std::string_view title, uint32_t generation);

// A bar's percent text: the number followed by "%".
std::string PercentText(int percent);

// What a transfer dialog or the command line shows of a running session. All
// calls come on the session's worker thread, in the order the steps run; a
// dialog forwards them to its own thread (queued signals) and must not block
// here for long. Every method has an empty default.
class TransferObserver {
 public:
  virtual ~TransferObserver() = default;

  // A step's label becomes visible. For the SDRAM, burn and upload steps the
  // step's bar and percent text appear with it, at 0 ("0%").
  virtual void OnStepShown(TransferStep /*step*/) {}
  // A step's label changes its text (the SDRAM step names the database it
  // sends: kSdramUserLabel or kSdramDefaultLabel).
  virtual void OnStepLabel(TransferStep /*step*/, std::string_view /*label*/) {}
  virtual void OnStepDone(TransferStep /*step*/) {}
  // A note under a running step, shown until the step ends: Cancel during the
  // burn gives kBurnCannotStopText at once (the burn goes on; stopping it
  // would leave the receiver without its databases).
  virtual void OnStepNote(TransferStep /*step*/, std::string_view /*note*/) {}
  virtual void OnProgress(TransferBar /*bar*/, int /*percent*/) {}
  // The window title, with the protocol version (TransferTitle).
  virtual void OnTitle(std::string_view /*title*/) {}
  // A message box: text, caption (empty: the program's own) and icon.
  virtual void OnMessage(std::string_view /*text*/, std::string_view /*caption*/,
                         Prompter::Icon /*icon*/) {}
  // The session ended well: the port is closed, Cancel is to be disabled and
  // OK enabled; the dialog stays open until the user presses OK.
  virtual void OnFinished() {}
  // The session failed or was cancelled: the port is closed and any message
  // was given. The dialog ends itself with Cancel kFailedCloseDelayMs later.
  virtual void OnFailed() {}
};

// How long a dialog stays open after OnFailed before it ends with Cancel.
inline constexpr uint32_t kFailedCloseDelayMs = 500;

// Pauses of the sessions, in milliseconds. Tests shorten them. The first and
// the last only pace the upload dialog for the eye; the reboot pause gives the
// receiver time after its burn.
struct SessionPauses {
  uint32_t before_open_ms = 300;      // upload: before the port is opened
  uint32_t before_reboot_ms = 500;    // download: between the burn and the reboot
  uint32_t after_analysis_ms = 1200;  // upload: after the analysis of the saved file
};

// The pauses of a run without a dialog (the command line): only the
// receiver's own waits stay.
constexpr SessionPauses UnattendedPauses() {
  SessionPauses pauses;
  pauses.before_open_ms = 0;
  pauses.after_analysis_ms = 0;
  return pauses;
}

// What every session needs besides its own request.
struct TransferOptions {
  // Port, baud, parity and stop selector open the line; the format decides
  // the generation when a receiver reports no version ("Format 2": 0x20, else
  // 0x10).
  LineSettings line;
  // The window title the protocol version is added to.
  std::string title;
  LinkLimits limits;
  SessionPauses pauses;
};

// The machinery the download and upload sessions share: the worker thread,
// the cancel flag under its lock, the observer, and the opening steps (open
// the port, handshake, version and chunk list).
//
// The session opens `line` itself with the options' settings and closes it on
// every path before it reports OnFinished or OnFailed. The line, the context
// and the observer must outlive the session. `ctx.link` (generation, packet
// counters) is the process-wide protocol state: only one session may run at a
// time.
class TransferSession {
 public:
  TransferSession(const TransferSession&) = delete;
  TransferSession& operator=(const TransferSession&) = delete;
  virtual ~TransferSession();

  // Starts the worker thread, which runs the session once. A second call does
  // nothing.
  void Start();
  // Runs the session on the calling thread (what the worker does); for tests
  // on a virtual-clock line. Does nothing when the session already ran.
  void Run();
  // Waits for the worker to end.
  void Wait();

  // The Cancel button: sets the cancel flag. The session notices it at its
  // next check (the handshake, each block of a transfer or dump, before the
  // SDRAM step and before each of its chunks), tells the receiver to stop
  // where the protocol has a way, and fails without the step's message. A
  // burn under way is not stopped: the session says so at once
  // (OnStepNote with kBurnCannotStopText) and goes on; a burn that then
  // fails still shows its message.
  void Cancel();
  bool IsCancelled() const;

  TransferResult result() const { return result_.load(); }
  // The protocol result code of the step that failed (link_errors.h); 0 when
  // none failed or the failure was not the protocol's.
  int link_code() const { return link_code_.load(); }

 protected:
  TransferSession(SerialLine& line, AppContext& ctx, TransferObserver& observer,
                  TransferOptions options);

  // The session's steps; true on success. Each path that returns false has
  // already given its message.
  virtual bool Steps() = 0;

  // Derived destructors call this first, so that the worker never runs on a
  // half-destroyed object: cancels a running session and waits for it.
  void StopWorker();

  // Opening steps. Each shows its message (unless cancelled, where the
  // original dialogs stay silent) and returns false on failure.
  bool OpenPort();
  bool TestPort();
  // Version and chunk list; sets the generation and the title.
  bool ReadReceiverInfo(ChunkList& chunks);

  // The cancel callback for the protocol functions.
  LinkCancel CancelCheck();
  void Message(std::string_view text, std::string_view caption = {},
               Prompter::Icon icon = Prompter::Icon::kNone);
  void MessageUnlessCancelled(std::string_view text);
  void SetLinkCode(int code) { link_code_ = code; }

  SerialLine& line_;
  AppContext& ctx_;
  TransferObserver& observer_;
  const TransferOptions options_;

 private:
  void Body();

  mutable std::mutex cancel_mutex_;
  bool cancelled_ = false;
  std::atomic<TransferResult> result_{TransferResult::kNotRun};
  std::atomic<int> link_code_{0};
  std::mutex start_mutex_;
  bool started_ = false;
  std::thread worker_;
};

}  // namespace velmora
