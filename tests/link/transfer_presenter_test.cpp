// What a transfer dialog shows of a session: step labels, done labels, bars
// with their percent, speed and time left, the title and the messages.

#include "link/transfer_presenter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/memory_line.h"

namespace velmora {
namespace {

// Records what the dialog would show, one line per call.
class RecordingDisplay : public TransferDisplay {
 public:
  // Each display call appends one line made of a verb and the step's numeric value, so a test
  // checks the whole run with one vector comparison.
  std::vector<std::string> calls;

  void ShowStep(TransferStep step, std::string label) override {
    calls.push_back("show " + std::to_string(static_cast<int>(step)) + " " + label);
  }
  void SetStepLabel(TransferStep step, std::string label) override {
    calls.push_back("label " + std::to_string(static_cast<int>(step)) + " " + label);
  }
  void MarkStepDone(TransferStep step, std::string done) override {
    calls.push_back("done " + std::to_string(static_cast<int>(step)) + " " + done);
  }
  void MarkStepFailed(TransferStep step, std::string text) override {
    calls.push_back("failed " + std::to_string(static_cast<int>(step)) + " " + text);
  }
  void SetStepNote(TransferStep step, std::string note) override {
    calls.push_back("note " + std::to_string(static_cast<int>(step)) + " " + note);
  }
  // Only the burn bar is named apart; every other bar prints as "bar". The meter text sits in
  // brackets, so an empty meter shows as [].
  void SetBar(TransferBar bar, int percent, std::string percent_text, std::string meter) override {
    calls.push_back(std::string(bar == TransferBar::kBurn ? "burn " : "bar ") +
                    std::to_string(percent) + " " + percent_text + " [" + meter + "]");
  }
  void SetTitle(std::string title) override { calls.push_back("title " + title); }
  // The caption follows a bar, and "|!" is added only for the exclamation icon, so every other
  // icon prints alike.
  void ShowMessage(std::string text, std::string caption, Prompter::Icon icon) override {
    calls.push_back("message " + text + "|" + caption +
                    (icon == Prompter::Icon::kExclamation ? "|!" : ""));
  }
  void Finished() override { calls.push_back("finished"); }
  void Failed() override { calls.push_back("failed"); }
};

// A line that never opens, and says why.
class RefusingLine : public SerialLine {
 public:
  // Open always fails, and OpenProblem supplies the text the presenter adds to the
  // cannot-open-port message.
  bool Open(const std::string&, uint32_t, int, int) override { return false; }
  void Close() override {}
  bool IsOpen() const override { return false; }
  std::string OpenProblem() const override { return "It is unplugged."; }
  std::size_t Write(const void*, std::size_t) override { return 0; }
  std::size_t Available() override { return 0; }
  std::size_t Read(void*, std::size_t) override { return 0; }
  bool ReadExact(void*, std::size_t, uint32_t) override { return false; }
  bool PurgeInput() override { return false; }
  bool PurgeOutput() override { return false; }
  uint32_t Baud() const override { return 0; }
};

// Members are built in declaration order, so pair, line, display and now exist before the
// presenter that refers to them. The clock lambda reads now on each call, so a test moves time by
// adding to it from its start at 1000.
struct Rig {
  MemoryLinePair pair;
  CountingLine line{pair.a()};
  RecordingDisplay display;
  uint64_t now = 1000;
  TransferPresenter presenter{display, line, [this] { return now; }};

  // Moves `bytes` over the counted line.
  void Move(std::size_t bytes) {
    // The bytes go out through the CountingLine, so they add to the count the presenter's speed is
    // taken from. ASSERT_EQ here returns only from Move, not from the calling test.
    std::vector<uint8_t> data(bytes, 0x55);
    ASSERT_EQ(line.Write(data.data(), data.size()), bytes);
  }
};

TEST(TransferPresenterTest, StepsAndTheirTexts) {
  EXPECT_EQ(TransferDialogTitle(TransferKind::kDownload), "Download to the receiver");
  EXPECT_EQ(TransferDialogTitle(TransferKind::kUpload), "Upload from the receiver");
  EXPECT_EQ(TransferDialogSteps(TransferKind::kDownload),
            (std::vector<TransferStep>{TransferStep::kPortTest, TransferStep::kReceiverInfo,
                                       TransferStep::kSdram, TransferStep::kBurn}));
  EXPECT_EQ(TransferDialogSteps(TransferKind::kUpload),
            (std::vector<TransferStep>{TransferStep::kPortTest, TransferStep::kUpload,
                                       TransferStep::kAnalysis}));
  // Only the sdram, burn and upload steps own a bar, and the sdram and upload steps share the
  // transfer bar.
  const std::tuple<TransferStep, std::string_view, std::optional<TransferBar>> steps[] = {
      {TransferStep::kPortTest, "Test the serial port", std::nullopt},
      {TransferStep::kReceiverInfo, "Read the receiver information", std::nullopt},
      {TransferStep::kSdram, "Download to sdram", TransferBar::kTransfer},
      {TransferStep::kBurn, "Burn flash", TransferBar::kBurn},
      {TransferStep::kUpload, "Upload the flash", TransferBar::kTransfer},
      {TransferStep::kAnalysis, "Analyse the user database", std::nullopt},
  };
  for (const auto& [step, label, bar] : steps) {
    EXPECT_EQ(StepLabel(step), label);
    EXPECT_EQ(BarOfStep(step), bar);
  }
}

TEST(TransferPresenterTest, ADownloadAsTheDialogShowsIt) {
  Rig rig;
  TransferPresenter& p = rig.presenter;
  p.OnStepShown(TransferStep::kPortTest);
  p.OnStepDone(TransferStep::kPortTest);
  p.OnStepShown(TransferStep::kReceiverInfo);
  p.OnTitle("Download to the receiver (Transfer protocol version: 3.0)");
  p.OnStepDone(TransferStep::kReceiverInfo);
  p.OnStepShown(TransferStep::kSdram);
  p.OnProgress(TransferBar::kTransfer, 0);
  // A new label restarts the bar. The display gets a second 0% even though progress 0 was just
  // reported, and the clock and byte count at this moment become the meter's start.
  p.OnStepLabel(TransferStep::kSdram, kSdramUserLabel);
  // 20 KiB in two seconds, a quarter done: 10 KiB/s, six seconds left.
  rig.now += 2000;
  rig.Move(20 * 1024);
  // 20480 bytes over 2000 ms is 10240 B/s. Time left is elapsed × (100 − 25) / 25 = 6000 ms.
  p.OnProgress(TransferBar::kTransfer, 25);
  // The same percent again soon after is no news; after the refresh time the
  // meter moves on.
  rig.now += 100;
  p.OnProgress(TransferBar::kTransfer, 25);
  rig.now += kMeterRefreshMs;
  rig.Move(3 * 1024);
  // The meter still counts from the label change: 23552 bytes over 2100 ms plus the refresh time.
  // The time left is three times that elapsed time, rounded up to whole seconds, which gives 0:08.
  p.OnProgress(TransferBar::kTransfer, 25);
  rig.now += 6000;
  // At 100 the time left is dropped and only the average speed since the start remains.
  p.OnProgress(TransferBar::kTransfer, 100);
  p.OnStepDone(TransferStep::kSdram);
  p.OnStepShown(TransferStep::kBurn);
  p.OnProgress(TransferBar::kBurn, 0);
  rig.now += 3000;
  // The burn bar shows time left but never a speed. 3000 ms for half the work gives 0:03.
  p.OnProgress(TransferBar::kBurn, 50);
  p.OnStepNote(TransferStep::kBurn, "It goes on.");
  // At 100 the burn bar has no time left to show, so its meter is empty.
  p.OnProgress(TransferBar::kBurn, 100);
  p.OnStepDone(TransferStep::kBurn);
  p.OnFinished();
  const std::vector<std::string> expected = {
      "show 0 Test the serial port",
      "done 0 Done",
      "show 1 Read the receiver information",
      "title Download to the receiver (Transfer protocol version: 3.0)",
      "done 1 Done",
      "show 2 Download to sdram",
      "bar 0 0% []",
      "label 2 Download to sdram(User Database)",
      "bar 0 0% []",
      "bar 25 25% [10.0 KiB/s, 0:06 left]",
      "bar 25 25% [9.8 KiB/s, 0:08 left]",
      "bar 100 100% [2.8 KiB/s]",
      "done 2 Done",
      "show 3 Burn flash",
      "burn 0 0% []",
      "burn 50 50% [0:03 left]",
      "note 3 It goes on.",
      "burn 100 100% []",
      "done 3 Done",
      "finished",
  };
  EXPECT_EQ(rig.display.calls, expected);
}

TEST(TransferPresenterTest, EachSentDatabaseRunsTheBarAgain) {
  Rig rig;
  TransferPresenter& p = rig.presenter;
  p.OnStepShown(TransferStep::kSdram);
  // Each label change emits the label and then a fresh 0% bar.
  p.OnStepLabel(TransferStep::kSdram, kSdramDefaultLabel);
  rig.now += 1000;
  rig.Move(4096);
  p.OnProgress(TransferBar::kTransfer, 100);
  // The next database: its bytes and time count from its own start.
  p.OnStepLabel(TransferStep::kSdram, kSdramUserLabel);
  rig.now += 1000;
  rig.Move(1024);
  // Only the 1024 bytes since the new label count, at 1024 B in 1000 ms. The time left is 1000 ×
  // 50 / 50 = 1000 ms, shown as 0:01.
  p.OnProgress(TransferBar::kTransfer, 50);
  // A percent that falls back starts the meter again too.
  rig.now += 1000;
  rig.Move(8192);
  // The percent fell from 50 to 10, so the meter restarts here. No time has passed since the
  // restart, so it reports nothing.
  p.OnProgress(TransferBar::kTransfer, 10);
  rig.now += 1000;
  rig.Move(2048);
  // Counted from the restart, 2048 B in 1000 ms is 2.0 KiB/s. The time left is 1000 × 80 / 20 =
  // 4000 ms, because the percent is taken from zero and not from 10.
  p.OnProgress(TransferBar::kTransfer, 20);
  const std::vector<std::string> expected = {
      "show 2 Download to sdram",
      "label 2 Download to sdram(Default Database)",
      "bar 0 0% []",
      "bar 100 100% [4.0 KiB/s]",
      "label 2 Download to sdram(User Database)",
      "bar 0 0% []",
      "bar 50 50% [1.0 KiB/s, 0:01 left]",
      "bar 10 10% []",
      "bar 20 20% [2.0 KiB/s, 0:04 left]",
  };
  EXPECT_EQ(rig.display.calls, expected);
}

TEST(TransferPresenterTest, TheStepThatRanWhenTheSessionFailedIsMarked) {
  struct Case {
    const char* name;
    bool step_done;
    bool cancelled;
    std::vector<std::string> end;
  };
  // A step still running gets its bar's meter cleared, with the percent kept, and is then marked
  // Failed or Cancelled. Once the step is done, OnFailed sends only the final failed call.
  const Case cases[] = {
      {"failed", false, false, {"bar 30 30% []", "failed 4 Failed", "failed"}},
      {"cancelled", false, true, {"bar 30 30% []", "failed 4 Cancelled", "failed"}},
      {"failed between steps", true, false, {"failed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.presenter.OnStepShown(TransferStep::kPortTest);
    rig.presenter.OnStepDone(TransferStep::kPortTest);
    rig.presenter.OnStepShown(TransferStep::kUpload);
    rig.now += 1000;
    rig.Move(3000);
    rig.presenter.OnProgress(TransferBar::kTransfer, 30);
    // 3000 B in 1000 ms is 2.9 KiB/s, and 1000 × 70 / 30 = 2333 ms rounds up to 0:03. This shows
    // the meter had text for OnFailed to clear.
    ASSERT_EQ(rig.display.calls.back(), "bar 30 30% [2.9 KiB/s, 0:03 left]");
    if (c.step_done) rig.presenter.OnStepDone(TransferStep::kUpload);
    if (c.cancelled) rig.presenter.UserCancelled();
    // Clearing here leaves only what OnFailed itself sends.
    rig.display.calls.clear();
    rig.presenter.OnFailed();
    EXPECT_EQ(rig.display.calls, c.end);
  }
}

TEST(TransferPresenterTest, APortThatDoesNotOpenSaysWhy) {
  MemoryLinePair pair;
  RefusingLine refusing;
  CountingLine line(refusing);
  RecordingDisplay display;
  // Unlike in Rig, no clock is passed; these calls only show messages and the end.
  TransferPresenter p(display, line);
  // The cannot-open-port text gets a blank line and the line's OpenProblem text added. The other
  // two messages pass through unchanged.
  p.OnMessage(kCannotOpenPortText, "", Prompter::Icon::kNone);
  p.OnMessage(kUploadFailText, "", Prompter::Icon::kNone);
  p.OnMessage(kCannotOpenFileText, kWarningCaption, Prompter::Icon::kExclamation);
  p.OnFailed();
  const std::vector<std::string> expected = {
      "message can not open port\n\nIt is unplugged.|",
      "message Upload fail|",
      "message Can not open file!|Warning|!",
      "failed",
  };
  EXPECT_EQ(display.calls, expected);
  // A line with nothing to add gives the bare message.
  CountingLine quiet(pair.a());
  display.calls.clear();
  TransferPresenter q(display, quiet);
  q.OnMessage(kCannotOpenPortText, "", Prompter::Icon::kNone);
  EXPECT_EQ(display.calls, std::vector<std::string>{"message can not open port|"});
}

TEST(TransferMeterTest, Readings) {
  TransferMeter meter;
  // Start takes the start time, 10000, and the byte count at the start, 500. Each expected reading
  // is worked out from that start alone, so the cases below need not go forward in time.
  meter.Start(10000, 500);
  struct Case {
    int percent;
    uint64_t now;
    uint64_t bytes;
    MeterReading reading;
  } cases[] = {
      {10, 10000 + kMeterSettleMs - 1, 5000, {}},
      {0, 11000, 500, {0.0, std::nullopt}},
      {10, 11000, 1524, {1024.0, 9000}},
      {1, 13000, 500, {0.0, 297000}},
      {3, 11000, 500, {0.0, 32334}},  // rounded up
      {100, 14000, 4596, {1024.0, std::nullopt}},
      {50, 12000, 100, {0.0, 2000}},  // a counter below the start
  };
  // Before kMeterSettleMs has passed there is no reading at all. At 0% and at 100% there is a
  // speed but no time. Otherwise the time left is elapsed × (100 − p) / p rounded up, for example
  // 3000 × 99 / 1 = 297000. A counter below the start gives speed 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.percent);
    EXPECT_EQ(meter.Read(c.percent, c.now, c.bytes), c.reading);
  }
}

TEST(TransferMeterTest, Texts) {
  // Below 1024 B/s the speed is a whole number of bytes. From 1024 it is KiB with one decimal, so
  // 11468.8 / 1024 gives 11.2, and from 1048576 it is MiB.
  const std::pair<double, const char*> speeds[] = {
      {0, "0 B/s"},          {850.4, "850 B/s"},      {1023.4, "1023 B/s"},
      {1024, "1.0 KiB/s"},   {11468.8, "11.2 KiB/s"}, {1048576, "1.0 MiB/s"},
      {1363149, "1.3 MiB/s"}};
  for (const auto& [speed, text] : speeds) EXPECT_EQ(SpeedText(speed), text);
  // Milliseconds round up to whole seconds, so 1 shows 0:01 and 42001 shows 0:43. 3723 s adds an
  // hour field: 1:02:03.
  const std::pair<uint64_t, const char*> times[] = {
      {0, "0:00 left"},     {1, "0:01 left"},       {42000, "0:42 left"},
      {42001, "0:43 left"}, {725000, "12:05 left"}, {3723000, "1:02:03 left"}};
  for (const auto& [ms, text] : times) EXPECT_EQ(TimeLeftText(ms), text);
  // The speed and the time left are joined by a comma, and an empty reading gives empty text.
  EXPECT_EQ(MeterText({}), "");
  EXPECT_EQ(MeterText({2048.0, std::nullopt}), "2.0 KiB/s");
  EXPECT_EQ(MeterText({std::nullopt, 5000}), "0:05 left");
  EXPECT_EQ(MeterText({2048.0, 65000}), "2.0 KiB/s, 1:05 left");
}

TEST(CountingLineTest, CountsWhatMovesAndForwardsTheRest) {
  MemoryLinePair pair;
  CountingLine line(pair.a());
  // Open is forwarded with its arguments, as the inner line's port and parity show.
  EXPECT_TRUE(line.Open("COM4", 57600, kParityOdd, 2));
  EXPECT_EQ(pair.a().port(), "COM4");
  EXPECT_EQ(pair.a().parity(), kParityOdd);
  const uint8_t out[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(line.Write(out, 5), 5u);
  // The far end sends 5 bytes back, so there is input to read.
  ASSERT_EQ(pair.b().Write(out, 5), 5u);
  uint8_t in[5] = {};
  EXPECT_TRUE(line.ReadExact(in, 2, 100));
  EXPECT_FALSE(line.ReadExact(in, 4, 10));  // a time-out moves nothing
  EXPECT_EQ(line.Available(), 3u);
  EXPECT_EQ(line.Read(in, 5), 3u);
  // The count is 5 written, plus 2 from the first ReadExact, plus 3 from Read. The failed
  // ReadExact left its bytes unread, as Available still showed 3.
  EXPECT_EQ(line.bytes_moved(), 10u);
  line.Close();
  EXPECT_FALSE(line.IsOpen());
}

}  // namespace
}  // namespace velmora
