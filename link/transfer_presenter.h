#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/prompter.h"
#include "link/counting_line.h"
#include "link/transfer_meter.h"
#include "link/transfer_session.h"

namespace velmora {

// The two transfer dialogs.
enum class TransferKind { kDownload, kUpload };

// The dialog's own title, before the protocol version is added:
// "Download to the receiver" and "Upload from the receiver".
std::string_view TransferDialogTitle(TransferKind kind);
// The steps a dialog has rows for, top to bottom: port test, receiver
// information, SDRAM, burn for a download; port test, upload, analysis for an
// upload.
std::vector<TransferStep> TransferDialogSteps(TransferKind kind);
// A step's label as it first shows.
std::string_view StepLabel(TransferStep step);
// The bar a step shows with its label: the SDRAM and upload steps the
// transfer bar, the burn step the burn bar; the others none.
std::optional<TransferBar> BarOfStep(TransferStep step);
// The done label a step shows once it is done, and in its place when the
// session failed or was cancelled while the step ran.
inline constexpr std::string_view kStepDoneText = "Done";
inline constexpr std::string_view kStepFailedText = "Failed";
inline constexpr std::string_view kStepCancelledText = "Cancelled";

// How often a bar's speed and time left are refreshed while its percent
// stands still, in milliseconds.
inline constexpr uint64_t kMeterRefreshMs = 250;

// What a transfer dialog shows, as finished texts. The presenter calls these
// on the session's worker thread; a dialog forwards each to its own thread
// and never blocks here.
class TransferDisplay {
 public:
  virtual ~TransferDisplay() = default;
  // A step's row appears with its label; a step with a bar shows the bar at
  // 0 % ("0%") with an empty meter line.
  virtual void ShowStep(TransferStep step, std::string label) = 0;
  virtual void SetStepLabel(TransferStep step, std::string label) = 0;
  virtual void MarkStepDone(TransferStep step, std::string done) = 0;
  // The step that was running when the session failed or was cancelled.
  virtual void MarkStepFailed(TransferStep step, std::string text) = 0;
  // A note under a running step, kept until the step ends.
  virtual void SetStepNote(TransferStep step, std::string note) = 0;
  // A bar's percent, its percent text ("42%") and the meter line under it
  // (speed and time left; empty while there is nothing to say).
  virtual void SetBar(TransferBar bar, int percent, std::string percent_text,
                      std::string meter) = 0;
  virtual void SetTitle(std::string title) = 0;
  // A message box with an OK button.
  virtual void ShowMessage(std::string text, std::string caption, Prompter::Icon icon) = 0;
  // The session ended well (OK enabled, Cancel disabled) or failed (the
  // dialog ends itself with Cancel kFailedCloseDelayMs later).
  virtual void Finished() = 0;
  virtual void Failed() = 0;
};

// Turns a session's observer calls into the texts of a transfer dialog: step
// labels and done labels, percent texts, the speed and time left under each
// bar (from the bytes `line` moved; the burn bar shows only the time left),
// the title, and the messages; a port that does not open gets its reason
// (SerialLine::OpenProblem) under "can not open port". Bar updates are passed
// on when the percent changes, and otherwise at most every kMeterRefreshMs,
// so a fast line does not flood the dialog; a bar starts again at 0 % with
// each database the SDRAM step sends. When the session fails, the step that
// was running is marked "Failed", or "Cancelled" after the user's Cancel, and
// a bar that stopped short loses its speed and time left.
//
// Runs on the worker thread, except UserCancelled, which any thread may
// call. `display` and `line` must outlive it.
class TransferPresenter : public TransferObserver {
 public:
  using Clock = std::function<uint64_t()>;
  // `clock` gives monotonic milliseconds; the steady clock when empty.
  TransferPresenter(TransferDisplay& display, const CountingLine& line, Clock clock = {});

  void OnStepShown(TransferStep step) override;
  void OnStepLabel(TransferStep step, std::string_view label) override;
  void OnStepDone(TransferStep step) override;
  void OnProgress(TransferBar bar, int percent) override;
  void OnTitle(std::string_view title) override;
  void OnMessage(std::string_view text, std::string_view caption, Prompter::Icon icon) override;
  void OnFinished() override;
  void OnFailed() override;
  // A note under a running step, such as the burn's when Cancel cannot stop
  // it.
  void OnStepNote(TransferStep step, std::string_view note) override;
  // The user pressed Cancel (or closed the dialog).
  void UserCancelled() { cancelled_ = true; }

 private:
  struct BarState {
    TransferMeter meter;
    int percent = -1;
    uint64_t shown_ms = 0;
    bool running = false;
  };
  uint64_t Now() const;
  BarState& Bar(TransferBar bar) { return bars_[bar == TransferBar::kBurn ? 1 : 0]; }
  void StartBar(TransferBar bar);

  TransferDisplay& display_;
  const CountingLine& line_;
  Clock clock_;
  std::array<BarState, 2> bars_;
  std::optional<TransferStep> running_step_;
  std::atomic<bool> cancelled_{false};
};

}  // namespace velmora
