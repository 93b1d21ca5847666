#pragma once

// Transfer sessions against the simulated receiver on a pseudo-terminal: a
// recording observer, a line wrapper that can go dead, and the rig that ties
// them together.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/download_session.h"
#include "link/serial_port.h"
#include "link/transfer_session.h"
#include "link/upload_session.h"
#include "tests/link/sim_fixture.h"

namespace velmora::testing {

inline const char* StepName(TransferStep step) {
  switch (step) {
    case TransferStep::kPortTest:
      return "port";
    case TransferStep::kReceiverInfo:
      return "info";
    case TransferStep::kSdram:
      return "sdram";
    case TransferStep::kBurn:
      return "burn";
    case TransferStep::kUpload:
      return "upload";
    case TransferStep::kAnalysis:
      return "analysis";
  }
  return "?";
}

// Forwards to a real line; counts opens and closes, and can go dead (every
// write fails) from a chosen moment on.
class ProbeLine : public SerialLine {
 public:
  explicit ProbeLine(SerialLine& inner) : inner_(inner) {}

  std::atomic<bool> dead{false};
  std::atomic<int> opens{0};
  std::atomic<int> closes{0};

  bool Open(const std::string& port, uint32_t baud, int parity, int stop_selector) override {
    ++opens;
    return inner_.Open(port, baud, parity, stop_selector);
  }
  void Close() override {
    ++closes;
    inner_.Close();
  }
  bool IsOpen() const override { return inner_.IsOpen(); }
  std::size_t Write(const void* bytes, std::size_t count) override {
    return dead ? 0 : inner_.Write(bytes, count);
  }
  std::size_t Available() override { return inner_.Available(); }
  std::size_t Read(void* bytes, std::size_t max) override { return inner_.Read(bytes, max); }
  bool ReadExact(void* bytes, std::size_t count, uint32_t timeout_ms) override {
    return inner_.ReadExact(bytes, count, timeout_ms);
  }
  bool PurgeInput() override { return inner_.PurgeInput(); }
  bool PurgeOutput() override { return inner_.PurgeOutput(); }
  uint32_t Baud() const override { return inner_.Baud(); }
  uint64_t NowMs() override { return inner_.NowMs(); }
  void SleepMs(uint32_t ms) override {
    {
      std::lock_guard lock(sleeps_mutex_);
      sleeps_.push_back(ms);
    }
    inner_.SleepMs(ms);
  }

  // Every pause taken through the line, in order, in milliseconds.
  std::vector<uint32_t> sleeps() const {
    std::lock_guard lock(sleeps_mutex_);
    return sleeps_;
  }

 private:
  SerialLine& inner_;
  mutable std::mutex sleeps_mutex_;
  std::vector<uint32_t> sleeps_;
};

// Records every notification. Steps, labels, notes, titles and the end go to
// `events` as "shown:port", "label:<text>", "done:port", "note:burn:<text>",
// "title:<text>", "finished", "failed"; progress and messages have their own
// lists.
class RecordingObserver : public TransferObserver {
 public:
  explicit RecordingObserver(const SerialLine* line = nullptr) : line_(line) {}

  struct Message {
    std::string text;
    std::string caption;
    Prompter::Icon icon;
  };
  struct Progress {
    TransferBar bar;
    int percent;
  };

  // Called on the worker thread, outside the observer's lock.
  std::function<void(TransferBar, int)> on_progress;
  std::function<void(TransferStep)> on_step_done;

  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<Message> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  std::vector<std::string> message_texts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& m : messages_) out.push_back(m.text);
    return out;
  }
  std::vector<Progress> progress() const {
    std::lock_guard lock(mutex_);
    return progress_;
  }
  // Whether the line was open when the session told its outcome.
  bool line_open_at_end() const {
    std::lock_guard lock(mutex_);
    return line_open_at_end_;
  }
  int ends() const {
    std::lock_guard lock(mutex_);
    return ends_;
  }
  // Waits until a bar reports more than 0 %; false after `ms`.
  bool WaitForProgress(TransferBar bar, int ms) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
      for (const auto& p : progress_) {
        if (p.bar == bar && p.percent > 0) return true;
      }
      return false;
    });
  }

  void OnStepShown(TransferStep step) override { Add(std::string("shown:") + StepName(step)); }
  void OnStepLabel(TransferStep, std::string_view label) override {
    Add("label:" + std::string(label));
  }
  void OnStepDone(TransferStep step) override {
    Add(std::string("done:") + StepName(step));
    if (on_step_done) on_step_done(step);
  }
  void OnStepNote(TransferStep step, std::string_view note) override {
    Add(std::string("note:") + StepName(step) + ":" + std::string(note));
  }
  void OnProgress(TransferBar bar, int percent) override {
    {
      std::lock_guard lock(mutex_);
      progress_.push_back({bar, percent});
    }
    changed_.notify_all();
    if (on_progress) on_progress(bar, percent);
  }
  void OnTitle(std::string_view title) override { Add("title:" + std::string(title)); }
  void OnMessage(std::string_view text, std::string_view caption, Prompter::Icon icon) override {
    std::lock_guard lock(mutex_);
    messages_.push_back({std::string(text), std::string(caption), icon});
  }
  void OnFinished() override { End("finished"); }
  void OnFailed() override { End("failed"); }

 private:
  void Add(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  void End(const char* what) {
    std::lock_guard lock(mutex_);
    events_.push_back(what);
    ++ends_;
    line_open_at_end_ = line_ != nullptr && line_->IsOpen();
  }

  const SerialLine* line_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
  std::vector<Message> messages_;
  std::vector<Progress> progress_;
  bool line_open_at_end_ = false;
  int ends_ = 0;
};

// Short pauses and stall limits, so that the suites stay quick.
inline TransferOptions QuickOptions(const std::string& port, const std::string& title) {
  TransferOptions o;
  o.line.port = port;
  o.title = title;
  o.pauses = {0, 0, 0};
  o.limits.stall_limit_ms = 2000;
  return o;
}

inline simrx::SimOptions SimFor(uint32_t generation) {
  simrx::SimOptions o;
  o.generation = generation;
  o.burn_reports = 4;
  o.burn_report_ms = 5;
  return o;
}

// A simulated receiver on a pseudo-terminal and the client's end of it.
struct SessionRig {
  simrx::PtyLine pty;
  std::unique_ptr<simrx::SimReceiver> receiver;
  std::unique_ptr<SimThread> thread;
  CSerialPort port;
  ProbeLine line{port};
  AppContext ctx;
  RecordingObserver observer{&line};
  TransferOptions options;

  SessionRig(std::vector<uint8_t> image, simrx::SimOptions sim, int format = kFormat1) {
    EXPECT_TRUE(pty.Create());
    receiver = std::make_unique<simrx::SimReceiver>(std::move(image), std::move(sim));
    thread = std::make_unique<SimThread>(*receiver, pty);
    options = QuickOptions(pty.slave_path(), "T");
    options.line.format = format;
  }

  std::unique_ptr<DownloadSession> Download(const std::string& path, bool send_default,
                                            bool send_user) {
    return std::make_unique<DownloadSession>(
        line, ctx, observer, DownloadRequest{path, send_default, send_user}, options);
  }
  std::unique_ptr<UploadSession> Upload(const std::string& path) {
    return std::make_unique<UploadSession>(line, ctx, observer, path, options);
  }

  // What the receiver saw, once `ready` holds or a second has passed: the
  // session may end before the receiver has taken its last packet (a raw
  // reboot is taken after its echo, an abort gets no answer).
  simrx::SimStats StatsWhen(const std::function<bool(const simrx::SimStats&)>& ready) {
    simrx::SimStats stats = receiver->Stats();
    for (int i = 0; i < 100 && !ready(stats); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      stats = receiver->Stats();
    }
    return stats;
  }
  simrx::SimStats StatsAfterReboot() {
    return StatsWhen([](const simrx::SimStats& s) { return s.reboots > 0; });
  }
  int Aborts() {
    return StatsWhen([](const simrx::SimStats& s) { return s.aborts > 0; }).aborts;
  }
};

}  // namespace velmora::testing
