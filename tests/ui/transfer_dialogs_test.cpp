// The editor's transfers against the simulated receiver on a pseudo-terminal:
// the Operation menu's upload and downloads with their dialogs, Cancel and
// the window's close during a transfer, a receiver that does not answer, a
// port that does not open, the protocol version in the title in every
// generation, and the serial settings dialog.

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "common/file_io.h"
#include "files/flash_image.h"
#include "link/serial_port.h"
#include "tests/link/sim_fixture.h"
#include "tests/ui/ui_fixture.h"
#include "ui/qt_text.h"
#include "ui/serial_settings_dialog.h"
#include "ui/service_list_table.h"
#include "ui/service_pane.h"
#include "ui/transfer_commands.h"
#include "ui/transfer_dialog.h"

namespace velmora::ui_test {
namespace {

using ui::TransferDialog;

// What the transfer lines saw, shared with the test after the dialog (which
// owns the line) is gone.
struct LineLog {
  std::atomic<int> opens{0};
  std::atomic<int> closes{0};
  std::atomic<bool> open{false};
  std::atomic<uint32_t> rate{0};  // what the device reported after the last open
  std::atomic<int> parity{-1};
  std::atomic<int> stop_selector{-1};
};

// A termios port that logs its opens and closes and can run the protocol's
// waits faster: every time-out and pause is divided by `time_divisor`, so a
// receiver that never answers fails the handshake in well under a second.
class TrackedLine : public SerialLine {
 public:
  TrackedLine(std::shared_ptr<LineLog> log, uint32_t time_divisor)
      : log_(std::move(log)), divisor_(time_divisor) {}

  bool Open(const std::string& port, uint32_t baud, int parity, int stop_selector) override {
    ++log_->opens;
    const bool ok = port_.Open(port, baud, parity, stop_selector);
    log_->open = ok;
    if (ok) log_->rate = port_.LineRate().value_or(0);
    log_->parity = parity;
    log_->stop_selector = stop_selector;
    return ok;
  }
  void Close() override {
    ++log_->closes;
    log_->open = false;
    port_.Close();
  }
  bool IsOpen() const override { return port_.IsOpen(); }
  std::string OpenProblem() const override { return port_.OpenProblem(); }
  std::size_t Write(const void* bytes, std::size_t count) override {
    return port_.Write(bytes, count);
  }
  std::size_t Available() override { return port_.Available(); }
  std::size_t Read(void* bytes, std::size_t max) override { return port_.Read(bytes, max); }
  bool ReadExact(void* bytes, std::size_t count, uint32_t timeout_ms) override {
    return port_.ReadExact(bytes, count, std::max<uint32_t>(1, timeout_ms / divisor_));
  }
  bool PurgeInput() override { return port_.PurgeInput(); }
  bool PurgeOutput() override { return port_.PurgeOutput(); }
  uint32_t Baud() const override { return port_.Baud(); }
  void SleepMs(uint32_t ms) override { port_.SleepMs(ms / divisor_); }

 private:
  std::shared_ptr<LineLog> log_;
  const uint32_t divisor_;
  CSerialPort port_;
};

// The demo image cut down for the link: a small boot chunk, then the demo's
// default and user database chunks as they are (about 830 KiB instead of
// 2 MiB).
std::vector<uint8_t> SmallDemoImage() {
  const std::vector<uint8_t> demo = ReadWholeFile(DemoImagePath()).value_or(std::vector<uint8_t>{});
  CrcTable crc;
  const ChunkScan scan = ScanChunks(demo, crc);
  const ChunkEntry* def = nullptr;
  const ChunkEntry* user = nullptr;
  for (const ChunkEntry& c : scan.chunks) {
    if (c.header.id == kChunkDefaultDb) def = &c;
    if (c.header.id == kChunkUserDb) user = &c;
  }
  if (def == nullptr || user == nullptr) {
    ADD_FAILURE() << "the demo image lacks a database";
    return {};
  }
  constexpr uint32_t kBootExtent = 0x1000;
  std::vector<uint8_t> image(kBootExtent, 0);
  StoreBe32(image.data(), 0xE3000010u);
  StoreBe32(image.data() + 4, kBootExtent - kChunkCrcStart);
  StoreBe32(image.data() + 8, kBootExtent);
  StoreBe32(image.data() + 12, kChunkNoCrc);
  const auto from = [&](const ChunkEntry& c, std::size_t size) {
    image.insert(image.end(), demo.begin() + c.at,
                 demo.begin() + c.at + static_cast<std::ptrdiff_t>(size));
  };
  from(*def, def->header.offset);
  from(*user, std::size_t{user->header.length} + kChunkCrcStart);
  return image;
}

// A simulated receiver of one generation on a pseudo-terminal of its own,
// serving until the test ends. `image_path` gets what a burn writes.
struct Receiver {
  simrx::PtyLine pty;
  std::unique_ptr<simrx::SimReceiver> sim;
  std::unique_ptr<testing::SimThread> thread;

  // `slow` paces what the receiver sends and holds back each transfer
  // reply a little, so that a test can be sure to catch a transfer midway.
  Receiver(std::vector<uint8_t> image, uint32_t generation, bool slow = false) {
    EXPECT_TRUE(pty.Create());
    simrx::SimOptions options;
    options.generation = generation;
    options.burn_reports = 4;
    options.burn_report_ms = 5;
    if (slow) {
      options.baud = 4000000;
      options.faults.delay_every = 1;
      options.faults.delay_ms = 2;
    }
    sim = std::make_unique<simrx::SimReceiver>(std::move(image), options);
    thread = std::make_unique<testing::SimThread>(*sim, pty);
  }
  const std::string& port() const { return pty.slave_path(); }
};

// What a dialog showed when it ended, and how.
struct DialogRecord {
  QString title;
  QStringList steps_shown;
  QStringList steps_done;
  QString transfer_percent;
  QString burn_percent;
  bool ok_enabled = false;
  bool cancel_enabled = false;
  int result = -1;
  qint64 ended_ms = -1;        // from the open to the end
  qint64 session_end_ms = -1;  // from the open to the session's end
  bool cancel_clicked = false;
  bool cancel_enabled_after_cancel = true;
  bool still_open_after_cancel = false;
};

// Drives the transfer dialogs the commands open: presses OK once the session
// succeeded, optionally cancels (with the button or the window's close) once
// a bar moved, records what the dialog showed, and stops a dialog that hangs.
class DialogDriver {
 public:
  enum class CancelBy { kNone, kButton, kWindowClose };

  explicit DialogDriver(ui::TransferCommands* commands, CancelBy cancel = CancelBy::kNone)
      : cancel_(cancel) {
    QObject::connect(commands, &ui::TransferCommands::transferDialogOpened, commands,
                     [this](TransferDialog* dialog) { Attach(dialog); });
  }
  explicit DialogDriver(CancelBy cancel = CancelBy::kNone) : cancel_(cancel) {}

  // Runs a dialog made by the test.
  int Run(TransferDialog& dialog) {
    Attach(&dialog);
    return dialog.exec();
  }

  std::vector<DialogRecord> records;

 private:
  void Attach(TransferDialog* dialog) {
    records.emplace_back();
    const std::size_t index = records.size() - 1;
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    auto* probe = new QTimer(dialog);
    probe->setInterval(2);
    QObject::connect(probe, &QTimer::timeout, dialog, [this, dialog, index, clock] {
      DialogRecord& r = records[index];
      if (r.session_end_ms < 0 && dialog->sessionEnded()) r.session_end_ms = clock->elapsed();
      // Cancel once the transfer bar has moved.
      if (cancel_ != CancelBy::kNone && !r.cancel_clicked &&
          dialog->bar(TransferBar::kTransfer)->value() > 0) {
        r.cancel_clicked = true;
        if (cancel_ == CancelBy::kButton) {
          dialog->cancelButton()->click();
        } else {
          dialog->close();
        }
        r.cancel_enabled_after_cancel = dialog->cancelButton()->isEnabled();
        r.still_open_after_cancel = dialog->isVisible();
      }
      if (dialog->okButton()->isEnabled()) {
        Snapshot(*dialog, r);
        dialog->okButton()->click();
      }
      if (clock->elapsed() > kHangMs) {
        ADD_FAILURE() << "the dialog did not end";
        dialog->cancelTransfer();
        if (clock->elapsed() > kHangMs + 5000) dialog->done(QDialog::Rejected);
      }
    });
    QObject::connect(dialog, &QDialog::finished, dialog, [this, dialog, index, clock](int result) {
      DialogRecord& r = records[index];
      if (result != QDialog::Accepted) Snapshot(*dialog, r);
      r.result = result;
      r.ended_ms = clock->elapsed();
    });
    probe->start();
  }

  static void Snapshot(const TransferDialog& dialog, DialogRecord& r) {
    r.title = dialog.windowTitle();
    r.steps_shown.clear();
    r.steps_done.clear();
    for (TransferStep step : TransferDialogSteps(dialog.kind())) {
      // Shown by the dialog (a dialog that has ended is hidden as a whole).
      if (!dialog.stepLabel(step)->isHidden()) r.steps_shown << dialog.stepLabel(step)->text();
      if (!dialog.doneLabel(step)->isHidden()) r.steps_done << dialog.doneLabel(step)->text();
    }
    r.transfer_percent = dialog.percentLabel(TransferBar::kTransfer)->text();
    if (dialog.percentLabel(TransferBar::kBurn) != nullptr) {
      r.burn_percent = dialog.percentLabel(TransferBar::kBurn)->text();
    }
    r.ok_enabled = dialog.okButton()->isEnabled();
    r.cancel_enabled = dialog.cancelButton()->isEnabled();
  }

  static constexpr qint64 kHangMs = 60000;
  CancelBy cancel_;
};

class TransferDialogsTest : public UiTest {
 protected:
  ui::TransferCommands* commands() { return window().transferCommands(); }

  // A window whose transfers use `port`, through tracked lines that divide
  // their waits by `time_divisor`, with no pauses for the eye.
  void UsePort(const std::string& port, uint32_t time_divisor = 1) {
    ASSERT_TRUE(settings_.WriteString("Serial Port", port));
    MakeWindow(ConfigLocations::Beside(program_dir_));
    ASSERT_EQ(window().lineSettings().port, port);
    commands()->setLineFactory(
        [log = log_, time_divisor] { return std::make_unique<TrackedLine>(log, time_divisor); });
    commands()->setOptionsHook([](TransferOptions& options) {
      options.pauses = {0, 0, 0};
      options.limits.stall_limit_ms = 3000;
    });
  }
  std::string SmallImageCopy(const std::string& name) {
    const std::string path = dir_.File(name);
    EXPECT_TRUE(WriteFileAtomically(path, SmallDemoImage()));
    return path;
  }

  std::shared_ptr<LineLog> log_ = std::make_shared<LineLog>();
};

TEST_F(TransferDialogsTest, CommandStatesFollowTheOpenImage) {
  const auto& a = commands()->actions();
  EXPECT_TRUE(a.upload->isEnabled());
  EXPECT_FALSE(a.download->isEnabled());
  EXPECT_TRUE(a.download_file->isEnabled());
  EXPECT_TRUE(a.serial_settings->isEnabled());
  ASSERT_TRUE(OpenDemo());
  EXPECT_TRUE(a.download->isEnabled());
  window().actions().close->trigger();
  EXPECT_FALSE(a.download->isEnabled());
}

TEST_F(TransferDialogsTest, UploadEndsWithTheImageOpenInTheEditor) {
  const std::vector<uint8_t> flash = SmallDemoImage();
  Receiver rx(flash, 0x30);
  UsePort(rx.port());
  ASSERT_TRUE(OpenDemo());  // closed by the upload first
  const std::string target = dir_.File("uploaded.bin");
  prompter_.save_files.push_back(target);
  DialogDriver driver(commands());
  QElapsedTimer clock;
  clock.start();
  commands()->actions().upload->trigger();
  std::cout << "[ timing ] upload of " << flash.size() << " bytes: " << clock.elapsed() << " ms\n";

  ASSERT_EQ(driver.records.size(), 1u);
  const DialogRecord& r = driver.records[0];
  EXPECT_EQ(r.result, QDialog::Accepted);
  EXPECT_EQ(r.title, "Upload from the receiver (Transfer protocol version: 3.0)");
  EXPECT_EQ(r.steps_shown,
            (QStringList{"Test the serial port", "Upload the flash", "Analyse the user database"}));
  EXPECT_EQ(r.steps_done, (QStringList{"Done", "Done", "Done"}));
  EXPECT_EQ(r.transfer_percent, "100%");
  EXPECT_TRUE(r.ok_enabled);
  EXPECT_FALSE(r.cancel_enabled);
  EXPECT_EQ(prompter_.filters.back(), "Save Bin File(*.bin)");
  EXPECT_TRUE(prompter_.messages.empty()) << prompter_.messages.front();

  // The receiver's flash, byte for byte, now open in the editor.
  EXPECT_TRUE(ReadWholeFile(target) == flash);
  EXPECT_EQ(window().windowTitle(), "Velmora - uploaded.bin");
  EXPECT_EQ(doc().image_path(), target);
  EXPECT_EQ(doc().loaded_database(), LoadedDatabase::kUser);
  EXPECT_TRUE(window().actions().save->isEnabled());
  EXPECT_TRUE(window().actions().save_as->isEnabled());
  EXPECT_TRUE(window().actions().close->isEnabled());
  EXPECT_TRUE(commands()->actions().download->isEnabled());
  EXPECT_TRUE(TreeLabels(TreeChild({}, "Satellite Information")).contains("Hot Bird 13.0E"));
  SelectTreeItem(TreeChild({}, "All Services"));
  EXPECT_EQ(listModel()->rowCount(), kDemoServices);
  // The port was opened once and closed again.
  EXPECT_EQ(log_->opens.load(), 1);
  EXPECT_EQ(log_->closes.load(), 1);
  EXPECT_FALSE(log_->open.load());
}

TEST_F(TransferDialogsTest, DownloadOfTheEditedImageReachesTheReceiversFlash) {
  const std::vector<uint8_t> flash = SmallDemoImage();
  Receiver rx(flash, 0x30);
  UsePort(rx.port());
  const std::string path = SmallImageCopy("small.bin");
  ASSERT_TRUE(OpenImage(path));
  // An edit: the first service goes.
  window().servicePane()->table()->selectRow(0);
  window().servicePane()->deleteAction()->trigger();
  ASSERT_TRUE(doc().modified());
  ASSERT_EQ(listModel()->rowCount(), kDemoServices - 1);

  prompter_.database_choices.push_back(Prompter::DatabaseChoice{true, true});
  DialogDriver driver(commands());
  QElapsedTimer clock;
  clock.start();
  commands()->actions().download->trigger();
  std::cout << "[ timing ] download of both databases: " << clock.elapsed() << " ms\n";

  ASSERT_EQ(driver.records.size(), 1u);
  const DialogRecord& r = driver.records[0];
  EXPECT_EQ(r.result, QDialog::Accepted);
  EXPECT_EQ(r.title, "Download to the receiver (Transfer protocol version: 3.0)");
  EXPECT_EQ(r.steps_shown, (QStringList{"Test the serial port", "Read the receiver information",
                                        "Download to sdram(User Database)", "Burn flash"}));
  EXPECT_EQ(r.steps_done, (QStringList{"Done", "Done", "Done", "Done"}));
  EXPECT_EQ(r.transfer_percent, "100%");
  EXPECT_EQ(r.burn_percent, "100%");
  EXPECT_TRUE(r.ok_enabled);
  EXPECT_FALSE(r.cancel_enabled);
  EXPECT_TRUE(prompter_.messages.empty()) << prompter_.messages.front();
  EXPECT_EQ(prompter_.database_questions.back().caption, "Download config");

  // The edit went into the file first, and the receiver burnt that file.
  EXPECT_FALSE(doc().modified());
  const std::vector<uint8_t> file = ReadWholeFile(path).value_or(std::vector<uint8_t>{});
  EXPECT_FALSE(file == flash);
  const simrx::SimStats stats = rx.sim->Stats();
  EXPECT_EQ(stats.burns, 1);
  EXPECT_TRUE(rx.sim->Image() == file);
  // The document is as it was.
  EXPECT_EQ(window().windowTitle(), "Velmora - small.bin");
  EXPECT_TRUE(commands()->actions().download->isEnabled());
  EXPECT_EQ(log_->opens.load(), 1);
  EXPECT_EQ(log_->closes.load(), 1);
}

TEST_F(TransferDialogsTest, CancelDuringAnUploadWritesNothing) {
  Receiver rx(SmallDemoImage(), 0x30, /*slow=*/true);
  UsePort(rx.port());
  const std::string target = dir_.File("cancelled.bin");
  prompter_.save_files.push_back(target);
  DialogDriver driver(commands(), DialogDriver::CancelBy::kButton);
  commands()->actions().upload->trigger();

  ASSERT_EQ(driver.records.size(), 1u);
  const DialogRecord& r = driver.records[0];
  EXPECT_TRUE(r.cancel_clicked);
  EXPECT_FALSE(r.cancel_enabled_after_cancel);
  EXPECT_TRUE(r.still_open_after_cancel);  // the worker ends the dialog
  EXPECT_EQ(r.result, QDialog::Rejected);
  EXPECT_EQ(r.steps_done, (QStringList{"Done", "Cancelled"}));
  EXPECT_FALSE(r.ok_enabled);
  EXPECT_TRUE(prompter_.messages.empty()) << prompter_.messages.front();  // silent after Cancel
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_EQ(window().windowTitle(), "Velmora");
  EXPECT_FALSE(doc().HasOpenFile());
  EXPECT_EQ(log_->opens.load(), 1);
  EXPECT_EQ(log_->closes.load(), 1);
  EXPECT_FALSE(log_->open.load());
  // The receiver was told to stop.
  for (int i = 0; i < 100 && rx.sim->Stats().aborts == 0; ++i) QTest::qWait(10);
  EXPECT_GE(rx.sim->Stats().aborts, 1);
}

TEST_F(TransferDialogsTest, ClosingTheWindowDuringADownloadCancelsIt) {
  // The old raw transfer: no packing, so the SDRAM step takes its time.
  const std::vector<uint8_t> flash = SmallDemoImage();
  Receiver rx(flash, 0x20, /*slow=*/true);
  UsePort(rx.port());
  const std::string path = SmallImageCopy("small.bin");
  prompter_.open_files.push_back(path);
  prompter_.database_choices.push_back(Prompter::DatabaseChoice{true, true});
  DialogDriver driver(commands(), DialogDriver::CancelBy::kWindowClose);
  commands()->actions().download_file->trigger();

  ASSERT_EQ(driver.records.size(), 1u);
  const DialogRecord& r = driver.records[0];
  EXPECT_TRUE(r.cancel_clicked);
  // The window stays until the worker has stopped; its Cancel is spent.
  EXPECT_TRUE(r.still_open_after_cancel);
  EXPECT_FALSE(r.cancel_enabled_after_cancel);
  EXPECT_EQ(r.result, QDialog::Rejected);
  EXPECT_EQ(r.steps_done, (QStringList{"Done", "Done", "Cancelled"}));
  EXPECT_TRUE(prompter_.messages.empty()) << prompter_.messages.front();
  EXPECT_EQ(rx.sim->Stats().burns, 0);
  EXPECT_TRUE(rx.sim->Image() == flash);
  EXPECT_EQ(log_->opens.load(), 1);
  EXPECT_EQ(log_->closes.load(), 1);
  EXPECT_FALSE(log_->open.load());
  // Nothing was open, and nothing is now.
  EXPECT_FALSE(doc().HasOpenFile());
}

TEST_F(TransferDialogsTest, AReceiverThatDoesNotAnswer) {
  simrx::PtyLine silent;  // a line with nobody at the other end
  ASSERT_TRUE(silent.Create());
  UsePort(silent.slave_path(), /*time_divisor=*/50);
  const std::string target = dir_.File("never.bin");
  prompter_.save_files.push_back(target);
  DialogDriver driver(commands());
  QElapsedTimer clock;
  clock.start();
  commands()->actions().upload->trigger();
  std::cout << "[ timing ] silent receiver: " << clock.elapsed() << " ms\n";

  ASSERT_EQ(driver.records.size(), 1u);
  const DialogRecord& r = driver.records[0];
  EXPECT_EQ(prompter_.messages, std::vector<std::string>{"Fail to test port."});
  EXPECT_EQ(r.result, QDialog::Rejected);
  EXPECT_EQ(r.steps_shown, QStringList{"Test the serial port"});
  EXPECT_EQ(r.steps_done, QStringList{"Failed"});
  EXPECT_EQ(r.title, "Upload from the receiver");  // no version was learnt
  // The dialog stays a moment after the failure, then ends itself.
  ASSERT_GE(r.session_end_ms, 0);
  EXPECT_GE(r.ended_ms - r.session_end_ms, static_cast<qint64>(kFailedCloseDelayMs) - 20);
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_EQ(log_->opens.load(), 1);
  EXPECT_EQ(log_->closes.load(), 1);
}

TEST_F(TransferDialogsTest, APortThatDoesNotOpenSaysWhy) {
  UsePort("/dev/ttyUSB-velmora-missing");
  prompter_.open_files.push_back(SmallImageCopy("small.bin"));
  prompter_.database_choices.push_back(Prompter::DatabaseChoice{true, false});
  DialogDriver driver(commands());
  commands()->actions().download_file->trigger();
  ASSERT_EQ(driver.records.size(), 1u);
  EXPECT_EQ(driver.records[0].result, QDialog::Rejected);
  EXPECT_TRUE(driver.records[0].steps_shown.isEmpty());
  EXPECT_EQ(prompter_.messages,
            std::vector<std::string>{
                "can not open port\n\nThere is no serial device "
                "\"/dev/ttyUSB-velmora-missing\". Is the adapter plugged in? Choose the port "
                "under Settings > Serial port."});
  EXPECT_EQ(log_->opens.load(), 1);
  EXPECT_FALSE(log_->open.load());
}

TEST_F(TransferDialogsTest, TitleNamesTheProtocolVersionInEveryGeneration) {
  // 48 KiB of flash with both databases; the file sent is the receiver's own.
  const std::vector<uint8_t> flash = testing::BuildImage(testing::StandardLayout(), 9);
  const std::string file = dir_.File("image.bin");
  ASSERT_TRUE(WriteFileAtomically(file, flash));
  // A receiver of generation 0x20 reports no version: "Format 2" says which
  // protocol it speaks.
  struct Case {
    uint32_t generation;
    int format;
    QString version;
  } cases[] = {{0x10, kFormat1, "1.0"},
               {0x20, kFormat2, "2.0"},
               {0x21, kFormat1, "2.1"},
               {0x30, kFormat1, "3.0"}};
  for (const auto& [generation, format, version] : cases) {
    SCOPED_TRACE(generation);
    Receiver rx(flash, generation);
    TransferOptions options;
    options.line.port = rx.port();
    options.line.format = format;
    options.pauses = {0, 0, 0};
    options.limits.stall_limit_ms = 3000;
    const std::string target = dir_.File("up" + std::to_string(generation) + ".bin");
    auto upload = TransferDialog::ForUpload(std::make_unique<CSerialPort>(), context_, prompter_,
                                            target, options, &window());
    DialogDriver driver;
    EXPECT_EQ(driver.Run(*upload), QDialog::Accepted);
    EXPECT_EQ(driver.records[0].title,
              "Upload from the receiver (Transfer protocol version: " + version + ")");
    EXPECT_TRUE(ReadWholeFile(target) == flash);

    auto download = TransferDialog::ForDownload(std::make_unique<CSerialPort>(), context_,
                                                prompter_, {file, true, true}, options, &window());
    EXPECT_EQ(driver.Run(*download), QDialog::Accepted);
    EXPECT_EQ(driver.records[1].title,
              "Download to the receiver (Transfer protocol version: " + version + ")");
    EXPECT_EQ(rx.sim->Stats().burns, 1);
    EXPECT_TRUE(rx.sim->Image() == flash);
    EXPECT_TRUE(prompter_.messages.empty()) << prompter_.messages.front();
  }
}

TEST_F(TransferDialogsTest, SerialSettingsPersistAndReachTheLine) {
  Receiver rx(testing::BuildImage(testing::StandardLayout(), 4), 0x30);
  UsePort("/dev/ttyS0");
  // A system with one USB adapter.
  const std::filesystem::path dev = dir_.path() / "dev";
  std::filesystem::create_directories(dev);
  std::ofstream(dev / "ttyUSB0").put('\n');
  commands()->setPortRoots({dev.string(), (dir_.path() / "sys").string()});

  std::vector<QString> ports;
  QString description;
  QString note;
  const auto choose = [&](ui::SerialSettingsDialog* dialog) {
    ports.clear();
    for (int i = 0; i < dialog->portBox()->count(); ++i)
      ports.push_back(dialog->portBox()->itemText(i));
    // Opens on the line's settings.
    EXPECT_EQ(dialog->portBox()->currentText(), "/dev/ttyS0");
    EXPECT_EQ(dialog->baudBox()->currentText(), "115200");
    EXPECT_EQ(dialog->parityBox()->currentText(), "Even");
    EXPECT_EQ(dialog->dataBitsBox()->currentText(), "8");
    EXPECT_EQ(dialog->stopBitsBox()->currentText(), "1");
    EXPECT_EQ(dialog->formatBox()->currentText(), "Format 1");
    EXPECT_EQ(dialog->note()->text(), "");
    dialog->portBox()->setEditText(ui::Q(rx.port()));
    description = dialog->portDescription()->text();
    dialog->baudBox()->setCurrentText("56000");
    dialog->parityBox()->setCurrentText("None");
    dialog->stopBitsBox()->setCurrentText("2");
    dialog->dataBitsBox()->setCurrentText("7");
    note = dialog->note()->text();
    dialog->formatBox()->setCurrentText("Format 2");
  };
  // Cancel changes nothing.
  auto cancel = QObject::connect(commands(), &ui::TransferCommands::settingsDialogOpened,
                                 [&](ui::SerialSettingsDialog* dialog) {
                                   choose(dialog);
                                   QTimer::singleShot(0, dialog, &QDialog::reject);
                                 });
  commands()->actions().serial_settings->trigger();
  QObject::disconnect(cancel);
  EXPECT_EQ(window().lineSettings().port, "/dev/ttyS0");
  EXPECT_EQ(window().lineSettings().baud, kDefaultBaud);

  context_.link.generation = 0x30;
  auto accept = QObject::connect(commands(), &ui::TransferCommands::settingsDialogOpened,
                                 [&](ui::SerialSettingsDialog* dialog) {
                                   choose(dialog);
                                   QTimer::singleShot(0, dialog, &QDialog::accept);
                                 });
  commands()->actions().serial_settings->trigger();
  QObject::disconnect(accept);
  // The system's adapter is listed, and the port that was in use.
  EXPECT_EQ(ports, (std::vector<QString>{ui::Q((dev / "ttyUSB0").string()), "/dev/ttyS0"}));
  EXPECT_EQ(description, "Pseudo-terminal");
  EXPECT_EQ(note, ui::Q(kDataBitsNote));
  const LineSettings& line = window().lineSettings();
  EXPECT_EQ(line.port, rx.port());
  EXPECT_EQ(line.baud, 56000u);
  EXPECT_EQ(line.parity, kParityNone);
  EXPECT_EQ(line.stop_selector, 2);
  EXPECT_EQ(line.format, kFormat2);
  EXPECT_EQ(context_.link.generation, 0x20u);
  EXPECT_EQ(settings_.ReadString("Serial Port"), rx.port());

  // The chosen rate and line settings reach the port of a transfer.
  const std::string target = dir_.File("at56000.bin");
  prompter_.save_files.push_back(target);
  DialogDriver driver(commands());
  commands()->actions().upload->trigger();
  ASSERT_EQ(driver.records.size(), 1u);
  EXPECT_EQ(driver.records[0].result, QDialog::Accepted);
  EXPECT_EQ(log_->rate.load(), 56000u);
  EXPECT_EQ(log_->parity.load(), kParityNone);
  EXPECT_EQ(log_->stop_selector.load(), 2);

  // The port comes back at the next start; the rest starts afresh.
  MakeWindow(ConfigLocations::Beside(program_dir_));
  EXPECT_EQ(window().lineSettings().port, rx.port());
  EXPECT_EQ(window().lineSettings().baud, kDefaultBaud);
}

}  // namespace
}  // namespace velmora::ui_test
