/*
 * Turns a transfer session's observer calls into display calls with finished texts. Each of the
 * two bars keeps a meter, its last shown percent and time, and whether it runs; StartBar resets
 * these whenever a bar begins, restarts or goes backwards. Progress is throttled against the last
 * shown percent and time, and running_step_ remembers the step shown last so that OnFailed can
 * mark it Failed or Cancelled. The cancel flag is atomic because UserCancelled may come from
 * another thread, while everything else runs on the worker thread.
 */
#include "link/transfer_presenter.h"

#include <chrono>

#include "link/port_problem.h"

namespace velmora {

std::string_view TransferDialogTitle(TransferKind kind) {
  return kind == TransferKind::kDownload ? "Download to the receiver" : "Upload from the receiver";
}

std::vector<TransferStep> TransferDialogSteps(TransferKind kind) {
  if (kind == TransferKind::kDownload) {
    return {TransferStep::kPortTest, TransferStep::kReceiverInfo, TransferStep::kSdram,
            TransferStep::kBurn};
  }
  return {TransferStep::kPortTest, TransferStep::kUpload, TransferStep::kAnalysis};
}

std::string_view StepLabel(TransferStep step) {
  switch (step) {
    case TransferStep::kPortTest:
      return "Test the serial port";
    case TransferStep::kReceiverInfo:
      return "Read the receiver information";
    case TransferStep::kSdram:
      return "Download to sdram";
    case TransferStep::kBurn:
      return "Burn flash";
    case TransferStep::kUpload:
      return "Upload the flash";
    case TransferStep::kAnalysis:
      return "Analyse the user database";
  }
  // Reached only by a value outside the enum; it gets an empty label.
  return {};
}

std::optional<TransferBar> BarOfStep(TransferStep step) {
  switch (step) {
    case TransferStep::kSdram:
    case TransferStep::kUpload:
      return TransferBar::kTransfer;
    case TransferStep::kBurn:
      return TransferBar::kBurn;
    default:
      return std::nullopt;
  }
}

TransferPresenter::TransferPresenter(TransferDisplay& display, const CountingLine& line,
                                     Clock clock)
    : display_(display), line_(line), clock_(std::move(clock)) {}

uint64_t TransferPresenter::Now() const {
  // An injected clock lets the throttling and the meter run on controlled time; otherwise
  // steady-clock milliseconds are used.
  if (clock_) return clock_();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

void TransferPresenter::StartBar(TransferBar bar) {
  BarState& state = Bar(bar);
  state.meter.Start(Now(), line_.bytes_moved());
  // A percent of -1 matches no real percent, so the next progress call is always passed on.
  state.percent = -1;
  state.running = true;
}

void TransferPresenter::OnStepShown(TransferStep step) {
  display_.ShowStep(step, std::string(StepLabel(step)));
  // Remembered so that OnFailed knows which row to mark.
  running_step_ = step;
  if (const auto bar = BarOfStep(step)) StartBar(*bar);
}

void TransferPresenter::OnStepLabel(TransferStep step, std::string_view label) {
  display_.SetStepLabel(step, std::string(label));
  // Each database the SDRAM step sends runs its bar from 0 again.
  if (const auto bar = BarOfStep(step)) {
    StartBar(*bar);
    // Recording 0 % as already shown now means an immediate OnProgress(0) inside the refresh
    // window is skipped.
    Bar(*bar).percent = 0;
    Bar(*bar).shown_ms = Now();
    display_.SetBar(*bar, 0, PercentText(0), std::string());
  }
}

void TransferPresenter::OnStepDone(TransferStep step) {
  display_.MarkStepDone(step, std::string(kStepDoneText));
  // Only the remembered step is cleared; a done call for another step leaves it.
  if (running_step_ == step) running_step_.reset();
  if (const auto bar = BarOfStep(step)) Bar(*bar).running = false;
}

void TransferPresenter::OnProgress(TransferBar bar, int percent) {
  BarState& state = Bar(bar);
  const uint64_t now = Now();
  // A bar that is not running, or whose percent went backwards (a new pass), restarts its meter
  // before it is read.
  if (!state.running || percent < state.percent) StartBar(bar);
  // An unchanged percent is dropped until kMeterRefreshMs has passed: shown at 1000 ms, the same
  // percent at 1200 ms is dropped and at 1250 ms passes.
  if (percent == state.percent && now < state.shown_ms + kMeterRefreshMs) return;
  MeterReading reading = state.meter.Read(percent, now, line_.bytes_moved());
  // A burn moves no data over the line: its speed would say nothing.
  if (bar == TransferBar::kBurn) reading.bytes_per_second.reset();
  state.percent = percent;
  state.shown_ms = now;
  display_.SetBar(bar, percent, PercentText(percent), MeterText(reading));
}

void TransferPresenter::OnTitle(std::string_view title) {
  display_.SetTitle(std::string(title));
}

void TransferPresenter::OnMessage(std::string_view text, std::string_view caption,
                                  Prompter::Icon icon) {
  // Only a text equal to kCannotOpenPortText is replaced, by a message carrying the line's reason
  // for the failed open.
  if (text == kCannotOpenPortText) {
    display_.ShowMessage(CannotOpenPortMessage(line_.OpenProblem()), std::string(caption), icon);
    return;
  }
  display_.ShowMessage(std::string(text), std::string(caption), icon);
}

void TransferPresenter::OnFinished() {
  display_.Finished();
}

void TransferPresenter::OnFailed() {
  // A bar that stopped short keeps its percent; its speed and time left no
  // longer mean anything.
  for (const TransferBar bar : {TransferBar::kTransfer, TransferBar::kBurn}) {
    BarState& state = Bar(bar);
    // A percent of -1 means the bar never got an update, so it is not redrawn.
    if (state.running && state.percent >= 0) {
      display_.SetBar(bar, state.percent, PercentText(state.percent), std::string());
    }
    state.running = false;
  }
  if (running_step_) {
    // cancelled_ is read here on the worker thread after UserCancelled may have set it from
    // another.
    display_.MarkStepFailed(*running_step_,
                            std::string(cancelled_ ? kStepCancelledText : kStepFailedText));
    running_step_.reset();
  }
  display_.Failed();
}

void TransferPresenter::OnStepNote(TransferStep step, std::string_view note) {
  display_.SetStepNote(step, std::string(note));
}

}  // namespace velmora
