/*
 * Runs a transfer session's steps once, on a worker thread (Start) or on the caller's thread
 * (Run). The started_ flag, guarded by start_mutex_, lets only the first of the two run. Body
 * calls the derived Steps, closes the line on both outcomes, stores the result and reports one of
 * OnFinished or OnFailed. Cancel only sets a flag under its own lock, and protocol calls poll that
 * flag through CancelCheck. After a cancel, the opening steps stay silent on failure.
 */
#include "link/transfer_session.h"

#include <cstdio>

namespace velmora {

std::string TransferTitle(std::string_view title, uint32_t generation) {
  char suffix[64];
  // The high nibble is the major and the low nibble the minor: generation 0x21 gives " (Transfer
  // protocol version: 2.1)".
  std::snprintf(suffix, sizeof suffix, " (Transfer protocol version: %d.%d)",
                static_cast<int>(generation >> 4), static_cast<int>(generation & 0xF));
  return std::string(title) + suffix;
}

std::string PercentText(int percent) {
  return std::to_string(percent) + "%";
}

TransferSession::TransferSession(SerialLine& line, AppContext& ctx, TransferObserver& observer,
                                 TransferOptions options)
    : line_(line), ctx_(ctx), observer_(observer), options_(std::move(options)) {}

TransferSession::~TransferSession() {
  // Derived classes have stopped the worker already; this only covers a
  // session that never had one.
  if (worker_.joinable()) worker_.join();
}

void TransferSession::StopWorker() {
  // Without a worker, as after Run or when nothing was started, there is nothing to cancel or wait
  // for.
  if (worker_.joinable()) {
    Cancel();
    worker_.join();
  }
}

void TransferSession::Start() {
  std::lock_guard lock(start_mutex_);
  if (started_) return;
  started_ = true;
  result_ = TransferResult::kRunning;
  worker_ = std::thread([this] { Body(); });
}

void TransferSession::Run() {
  {
    std::lock_guard lock(start_mutex_);
    if (started_) return;
    started_ = true;
    result_ = TransferResult::kRunning;
  }
  Body();
}

void TransferSession::Wait() {
  // A thread cannot join itself, so a call made from inside the session returns without waiting.
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

void TransferSession::Cancel() {
  std::lock_guard lock(cancel_mutex_);
  cancelled_ = true;
}

bool TransferSession::IsCancelled() const {
  std::lock_guard lock(cancel_mutex_);
  return cancelled_;
}

LinkCancel TransferSession::CancelCheck() {
  return [this] { return IsCancelled(); };
}

void TransferSession::Message(std::string_view text, std::string_view caption,
                              Prompter::Icon icon) {
  observer_.OnMessage(text, caption, icon);
}

void TransferSession::MessageUnlessCancelled(std::string_view text) {
  if (!IsCancelled()) Message(text);
}

void TransferSession::Body() {
  const bool ok = Steps();
  // The port is closed on every path before the outcome is told.
  LinkClose(line_);
  // The result is stored before the observer hears of the end, so a handler that reads result()
  // sees the final value.
  result_ = ok ? TransferResult::kSucceeded : TransferResult::kFailed;
  if (ok) {
    observer_.OnFinished();
  } else {
    observer_.OnFailed();
  }
}

bool TransferSession::OpenPort() {
  if (LinkOpen(line_, options_.line) != kLinkOk) {
    SetLinkCode(kLinkCannotConnect);
    Message(kCannotOpenPortText);
    return false;
  }
  return true;
}

bool TransferSession::TestPort() {
  observer_.OnStepShown(TransferStep::kPortTest);
  uint32_t generation = 0;
  const int rc = LinkHandshake(line_, ctx_, generation, nullptr, CancelCheck());
  if (rc != kLinkOk) {
    SetLinkCode(rc);
    MessageUnlessCancelled(kPortTestFailedText);
    return false;
  }
  // The handshake's generation becomes the link state's until ReadReceiverInfo replaces it with
  // the reported version or the format's default.
  LinkSetGeneration(ctx_, generation);
  observer_.OnStepDone(TransferStep::kPortTest);
  return true;
}

bool TransferSession::ReadReceiverInfo(ChunkList& chunks) {
  uint32_t version = 0;
  const int rc = LinkQueryVersion(line_, ctx_, version, chunks);
  if (rc != kLinkOk) {
    SetLinkCode(rc);
    MessageUnlessCancelled(kVersionFailedText);
    return false;
  }
  // A receiver that reports no version speaks the generation the user's
  // format names.
  const uint32_t generation = version != 0 ? version : GenerationForFormat(options_.line.format);
  LinkSetGeneration(ctx_, generation);
  observer_.OnTitle(TransferTitle(options_.title, generation));
  return true;
}

}  // namespace velmora
