// velmora-screenshots: renders the editor's main window on the bundled demo
// (each filter, a satellite and a transponder selected), its menus and each
// of its dialogs (the edit dialogs in each mode, the transfer dialogs at work
// against the simulated receiver) into PNG files, for the documentation and
// for looking at the program without a display (run it under xvfb-run, or
// with QT_QPA_PLATFORM=offscreen).

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <functional>
#include <iostream>
#include <string>
#include <thread>

#include "common/app_context.h"
#include "common/file_io.h"
#include "common/program_dir.h"
#include "common/settings_store.h"
#include "files/document.h"
#include "files/project_config.h"
#include "link/port_problem.h"
#include "link/serial_port.h"
#include "model/form_commands.h"
#include "model/service_database.h"
#include "tools/simrx/pty_line.h"
#include "tools/simrx/sim_receiver.h"
#include "ui/database_choice_dialog.h"
#include "ui/duplicates_dialog.h"
#include "ui/file_dialog.h"
#include "ui/find_dialog.h"
#include "ui/index_dialog.h"
#include "ui/main_window.h"
#include "ui/navigator_model.h"
#include "ui/navigator_view.h"
#include "ui/project_choice_dialog.h"
#include "ui/qt_prompter.h"
#include "ui/qt_text.h"
#include "ui/satellite_dialog.h"
#include "ui/serial_settings_dialog.h"
#include "ui/service_dialog.h"
#include "ui/service_list_table.h"
#include "ui/service_pane.h"
#include "ui/switch_bar.h"
#include "ui/transfer_dialog.h"
#include "ui/transponder_dialog.h"

namespace velmora::ui {
namespace {

// Answers what start-up and the open ask without showing anything: project
// kind QEL_DVBS_V4 and the user database. Messages go to stderr.
class QuietPrompter : public Prompter {
 public:
  // Messages go to stderr, so whatever the editor reports during the run stays in the log.
  void ShowMessage(std::string_view text, std::string_view, Icon) override {
    std::cerr << "velmora-screenshots: " << text << '\n';
  }
  // Every question is answered No.
  bool AskYesNo(std::string_view) override { return false; }
  std::optional<int> ChooseProjectKind() override { return kProjectDvbsV4; }
  // The file choosers and AskIndex always cancel, so no command can wait on a dialog that nobody
  // will close.
  std::optional<std::string> ChooseOpenFile(std::string_view) override { return std::nullopt; }
  std::optional<std::string> ChooseSaveFile(std::string_view) override { return std::nullopt; }
  std::optional<DatabaseChoice> ChooseDatabases(std::string_view, DatabaseChoice, bool) override {
    return DatabaseChoice{.default_db = false, .user_db = true};
  }
  std::optional<long long> AskIndex(std::string_view, long long) override { return std::nullopt; }
};

// Lets the window system and the layouts settle.
void Settle() {
  QElapsedTimer timer;
  // Runs the event loop for about 150 ms, in passes of up to 20 ms, so pending layouts and paints
  // finish before a picture is grabbed.
  timer.start();
  while (timer.elapsed() < 150) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Writes widget pictures into one folder and records whether every write succeeded, which becomes
// the program's exit status.
class Shooter {
 public:
  explicit Shooter(QString folder) : folder_(std::move(folder)) {}

  bool Shoot(QWidget* widget, const QString& name) {
    // The widget is shown and left to settle first, so a new dialog has laid itself out before
    // grab paints it.
    widget->show();
    Settle();
    const QString path = QDir(folder_).filePath(name + QStringLiteral(".png"));
    // grab renders the widget alone, without the window frame or its title.
    const bool written = widget->grab().save(path, "PNG");
    std::cout << (written ? "wrote " : "cannot write ") << U8(path) << '\n';
    // A failed write marks the run as failed, but later pictures are still taken.
    ok_ = ok_ && written;
    return written;
  }
  bool ok() const { return ok_; }
  // A picture of a window that is already up, as it is now, under a strip
  // with its title (the transfer dialogs put the protocol version there, and
  // a picture of the client area alone would not show it).
  bool ShootAsIs(QWidget* widget, const QString& name) {
    const QString path = QDir(folder_).filePath(name + QStringLiteral(".png"));
    const QPixmap client = widget->grab();
    QFont bold = widget->font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    // The strip is the bold line height plus 12 pixels, so a 17-pixel font gives a 29-pixel strip
    // with the title centred vertically.
    const int strip = metrics.height() + 12;
    const int width =
        std::max(client.width(), metrics.horizontalAdvance(widget->windowTitle()) + 24);
    QPixmap framed(width, client.height() + strip);
    // The fill covers whatever a client narrower than the picture leaves bare.
    framed.fill(widget->palette().color(QPalette::Window));
    {
      // The painter is scoped, so painting ends at the closing brace, before the pixmap is saved.
      QPainter painter(&framed);
      painter.fillRect(0, 0, width, strip, widget->palette().color(QPalette::Highlight));
      painter.setPen(widget->palette().color(QPalette::HighlightedText));
      painter.setFont(bold);
      painter.drawText(QRect(12, 0, width - 24, strip), Qt::AlignVCenter | Qt::AlignLeft,
                       widget->windowTitle());
      // The client area goes just below the strip.
      painter.drawPixmap(0, strip, client);
    }
    const bool written = framed.save(path, "PNG");
    std::cout << (written ? "wrote " : "cannot write ") << U8(path) << '\n';
    ok_ = ok_ && written;
    return written;
  }

 private:
  QString folder_;
  bool ok_ = true;
};

// A termios port whose waits run `divisor` times faster, so that a receiver
// that never answers fails the port test in about a second.
class HurriedPort : public CSerialPort {
 public:
  // divisor must not be zero, because every wait is divided by it.
  explicit HurriedPort(uint32_t divisor) : divisor_(divisor) {}
  bool ReadExact(void* bytes, std::size_t count, uint32_t timeout_ms) override {
    // Read waits are shortened but kept at least 1 ms: with a divisor of 50, 1000 ms becomes 20
    // ms, and 30 ms becomes 0, which is raised to 1.
    return CSerialPort::ReadExact(bytes, count, std::max<uint32_t>(1, timeout_ms / divisor_));
  }
  // Sleeps may round down to zero, as 40 ms does with a divisor of 50.
  void SleepMs(uint32_t ms) override { CSerialPort::SleepMs(ms / divisor_); }

 private:
  uint32_t divisor_;
};

// A simulated receiver on a pseudo-terminal, served until it goes away.
class Receiver {
 public:
  Receiver(std::vector<uint8_t> image, simrx::SimOptions options)
      : sim_(std::move(image), std::move(options)) {
    ok_ = pty_.Create();
    // The serving thread starts only if the pseudo-terminal was created, and ok() reports that.
    if (ok_) thread_ = std::thread([this] { sim_.Serve(pty_); });
  }
  ~Receiver() {
    // The simulator is told to stop before the join waits for its thread.
    sim_.Stop();
    if (thread_.joinable()) thread_.join();
  }
  bool ok() const { return ok_; }
  // This path is the slave side, which the dialog opens as its serial port.
  const std::string& port() const { return pty_.slave_path(); }

 private:
  simrx::PtyLine pty_;
  simrx::SimReceiver sim_;
  std::thread thread_;
  bool ok_ = false;
};

// Shows a transfer dialog, runs its session until `ready` holds (or the
// session ends), takes its picture, then cancels what still runs and waits
// for the dialog to end.
bool ShootTransfer(Shooter& shooter, TransferDialog& dialog, const QString& name,
                   const std::function<bool(TransferDialog&)>& ready) {
  // show rather than exec, so this loop drives the dialog's session and can decide when to stop
  // it.
  dialog.show();
  QElapsedTimer timer;
  timer.start();
  bool reached = false;
  // The condition is checked after each event pass of up to 10 ms, for at most 60 seconds.
  while (timer.elapsed() < 60000) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    if (ready(dialog)) {
      reached = true;
      break;
    }
  }
  // A state that was never reached is reported, but the picture is still taken and the function
  // returns false.
  if (!reached) std::cerr << "velmora-screenshots: " << U8(name) << " never got there\n";
  // Let the last texts and the layout settle, well within the half second a
  // failed dialog stays.
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 60) QApplication::processEvents(QEventLoop::AllEvents, 10);
  // ShootAsIs, because the dialog is already up and must be pictured in its current state, with
  // its title.
  const bool shot = shooter.ShootAsIs(&dialog, name);
  dialog.cancelTransfer();
  // The 120-second limit counts from the start of the session, so the dialog has closed before the
  // caller's block destroys it and its receiver.
  while (dialog.isVisible() && timer.elapsed() < 120000) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  // True only when the state was reached and the picture was written.
  return shot && reached;
}

// The transfer dialogs in the middle of their work and after a failure, with
// the simulated receiver on pseudo-terminals, and the serial settings dialog.
void ShootTransfers(Shooter& shooter, MainWindow& window, AppContext& context, Prompter& prompter,
                    const std::string& image_path) {
  const std::optional<std::vector<uint8_t>> image = ReadWholeFile(image_path);
  // Without a readable image no transfer picture is taken, and the run is not marked as failed.
  if (!image) return;
  // Reads a progress bar's value, which the ready tests compare as a percentage.
  const auto percent = [](TransferDialog& d, TransferBar bar) { return d.bar(bar)->value(); };
  TransferOptions base;
  base.pauses = {0, 0, 0};

  {
    // An upload at about 100 KiB/s.
    simrx::SimOptions sim;
    sim.generation = 0x30;
    sim.faults.delay_every = 1;
    sim.faults.delay_ms = 10;
    // Each block has its own receiver; the dialog is declared after it, so the dialog is destroyed
    // first when the block ends.
    Receiver rx(*image, sim);
    TransferOptions options = base;
    options.line.port = rx.port();
    // The upload writes into a temporary folder, which is removed at the end of the block.
    QTemporaryDir out;
    auto dialog =
        TransferDialog::ForUpload(std::make_unique<CSerialPort>(), context, prompter,
                                  U8(out.filePath(QStringLiteral("up.bin"))), options, &window);
    ShootTransfer(shooter, *dialog, QStringLiteral("dialog-upload-running"),
                  [&](TransferDialog& d) { return percent(d, TransferBar::kTransfer) >= 30; });
  }
  {
    // A download of both databases with the old raw transfer, into the user
    // database.
    simrx::SimOptions sim;
    sim.generation = 0x21;
    sim.faults.delay_every = 1;
    sim.faults.delay_ms = 10;
    Receiver rx(*image, sim);
    TransferOptions options = base;
    options.line.port = rx.port();
    auto dialog = TransferDialog::ForDownload(std::make_unique<CSerialPort>(), context, prompter,
                                              {image_path, true, true}, options, &window);
    ShootTransfer(
        shooter, *dialog, QStringLiteral("dialog-download-running"), [&](TransferDialog& d) {
          // Waits until the SDRAM step's label mentions the user database and the transfer bar has
          // reached 40 percent, so the picture shows the user database under way.
          return d.stepLabel(TransferStep::kSdram)->text().contains(QLatin1String("User")) &&
                 percent(d, TransferBar::kTransfer) >= 40;
        });
  }
  {
    // The burn of a packed download.
    simrx::SimOptions sim;
    sim.generation = 0x30;
    sim.burn_reports = 20;
    sim.burn_report_ms = 200;
    Receiver rx(*image, sim);
    TransferOptions options = base;
    options.line.port = rx.port();
    auto dialog = TransferDialog::ForDownload(std::make_unique<CSerialPort>(), context, prompter,
                                              {image_path, true, true}, options, &window);
    ShootTransfer(shooter, *dialog, QStringLiteral("dialog-download-burning"),
                  [&](TransferDialog& d) { return percent(d, TransferBar::kBurn) >= 45; });
  }
  {
    // A verified download reading the user database back after its burn.
    simrx::SimOptions sim;
    sim.generation = 0x30;
    sim.faults.delay_every = 1;
    sim.faults.delay_ms = 10;
    Receiver rx(*image, sim);
    TransferOptions options = base;
    options.line.port = rx.port();
    auto dialog = TransferDialog::ForDownload(std::make_unique<CSerialPort>(), context, prompter,
                                              {image_path, true, true, true}, options, &window);
    ShootTransfer(shooter, *dialog, QStringLiteral("dialog-download-verifying"),
                  [&](TransferDialog& d) { return percent(d, TransferBar::kVerify) >= 40; });
  }
  {
    // A receiver that stops answering during the SDRAM step: the old raw
    // transfer waits ten seconds for its answer, then gives up.
    simrx::SimOptions sim;
    sim.generation = 0x21;
    sim.faults.stall_after = 300;
    sim.faults.delay_every = 1;
    sim.faults.delay_ms = 10;
    Receiver rx(*image, sim);
    TransferOptions options = base;
    options.line.port = rx.port();
    auto dialog = TransferDialog::ForDownload(std::make_unique<CSerialPort>(), context, prompter,
                                              {image_path, true, true}, options, &window);
    ShootTransfer(shooter, *dialog, QStringLiteral("dialog-download-failed"),
                  [](TransferDialog& d) { return d.sessionEnded(); });
  }
  {
    // Nobody at the other end of the line.
    simrx::PtyLine silent;
    // A pseudo-terminal with no simulator behind it, so nothing answers on the line.
    if (silent.Create()) {
      TransferOptions options = base;
      options.line.port = silent.slave_path();
      QTemporaryDir out;
      auto dialog =
          TransferDialog::ForUpload(std::make_unique<HurriedPort>(50), context, prompter,
                                    U8(out.filePath(QStringLiteral("x.bin"))), options, &window);
      ShootTransfer(shooter, *dialog, QStringLiteral("dialog-upload-failed"),
                    [](TransferDialog& d) { return d.sessionEnded(); });
    }
  }

  // The message of a port the user may not open.
  PortOpenError denied;
  // The error is filled in by hand; no port is opened to produce it.
  denied.failure = PortFailure::kPermission;
  denied.device = "/dev/ttyUSB0";
  denied.group = "dialout";
  auto message = QtPrompter::MessageBox(CannotOpenPortMessage(PortOpenHint(denied)), {},
                                        Prompter::Icon::kNone, &window);
  shooter.Shoot(message.get(), QStringLiteral("message-cannot-open-port"));
  // Hidden only; the unique_ptr frees the box when the function returns.
  message->hide();

  // The settings dialog as it opens, and with choices the line cannot honour.
  LineSettings line = window.lineSettings();
  line.port = "/dev/ttyUSB0";
  const std::vector<SerialPortEntry> ports = {
      {"/dev/ttyS0", "Built-in serial port (COM1)"},
      {"/dev/ttyUSB0", "FTDI FT232R USB UART"},
      {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
       "FTDI FT232R USB UART, now /dev/ttyUSB0"}};
  SerialSettingsDialog settings(line, ports, &window);
  shooter.Shoot(&settings, QStringLiteral("dialog-serial-settings"));
  // The same dialog is changed in place and pictured a second time.
  settings.dataBitsBox()->setCurrentText(QStringLiteral("7"));
  settings.stopBitsBox()->setCurrentText(QStringLiteral("1.5"));
  shooter.Shoot(&settings, QStringLiteral("dialog-serial-settings-notes"));
  settings.hide();
}

QModelIndex Child(const QAbstractItemModel* model, const QModelIndex& parent,
                  const QString& label) {
  // Compares whole labels row by row under the parent, returns the first match, and gives an
  // invalid index when nothing matches.
  for (int row = 0; row < model->rowCount(parent); ++row) {
    const QModelIndex index = model->index(row, 0, parent);
    if (index.data().toString() == label) return index;
  }
  return {};
}

// Chooses a row of a dialog's drop-down list as the user does.
void Choose(FormDialog& dialog, int box, const QString& label) {
  QComboBox* combo = dialog.comboBox(box);
  // findText returns -1 for a missing label, and setCurrentIndex(-1) leaves the box empty.
  const int row = combo->findText(label);
  combo->setCurrentIndex(row);
  // Emitted by hand, because Qt sends activated only for user actions and not for setCurrentIndex.
  Q_EMIT combo->activated(row);
}

// The service, satellite and transponder dialogs in each of their modes.
void ShootEditDialogs(MainWindow& window, Prompter& prompter, Shooter& shooter) {
  Document& doc = window.frame().document();
  NavigatorView* tree = window.navigatorView();
  const QAbstractItemModel* model = tree->model();
  const QModelIndex satellites = Child(model, {}, QStringLiteral("Satellite Information"));
  const QModelIndex astra = Child(model, satellites, QStringLiteral("Astra 19.2E"));
  SwitchBar* bar = window.servicePane()->switchBar();

  // Astra's second transponder: Bergblick (TV), Zürich Info (TV), Radio Alpenrose.
  tree->setCurrentIndex(Child(model, astra, QStringLiteral("[ 2 ]  TP_11836_H_27500")));
  // A row of -1 means no row is selected.
  struct ServiceShot {
    int filter;
    ServiceFormMode mode;
    int row;
    const char* name;
  };
  const ServiceShot services[] = {
      {kFilterAll, ServiceFormMode::kAdd, -1, "dialog-service-add"},
      {kFilterTv, ServiceFormMode::kAdd, -1, "dialog-service-add-tv"},
      {kFilterRadio, ServiceFormMode::kAdd, -1, "dialog-service-add-radio"},
      {kFilterAll, ServiceFormMode::kInsert, 1, "dialog-service-insert"},
      {kFilterAll, ServiceFormMode::kEdit, 0, "dialog-service-edit"},
      {kFilterRadio, ServiceFormMode::kEdit, 0, "dialog-service-edit-radio"},
  };
  for (const ServiceShot& shot : services) {
    // click switches the list's filter as a press of the button would.
    bar->button(shot.filter)->click();
    if (shot.row >= 0) {
      // Insert and Edit work on a selected row; Add runs with none.
      doc.list_view().SelectRow(shot.row);
    } else {
      doc.list_view().ClearSelection();
    }
    auto edit = ServiceEdit::Open(doc.list_view(), shot.mode);
    // Open gives nothing when the mode cannot run, and that picture is skipped.
    if (!edit) continue;
    ServiceDialog dialog(edit->form(), prompter, &window);
    shooter.Shoot(&dialog, QLatin1String(shot.name));
    dialog.hide();
  }
  // The list returns to the All filter before the refused-entry picture.
  bar->button(kFilterAll)->click();
  // A refused entry: the message has been shown, the box has the focus.
  if (auto edit = ServiceEdit::Open(doc.list_view(), ServiceFormMode::kAdd)) {
    ServiceDialog dialog(edit->form(), prompter, &window);
    dialog.show();
    // The value goes into both the box and the form, so the accept below sees it whichever one it
    // reads.
    dialog.lineEdit(ServiceForm::kVideoPid)->setText(QStringLiteral("8191"));
    (void)edit->form().SetText(ServiceForm::kVideoPid, "8191");
    dialog.activateWindow();
    // The refused accept leaves the dialog open; QuietPrompter has printed the message, and the
    // picture shows the dialog as it stands afterwards.
    dialog.accept();
    shooter.Shoot(&dialog, QStringLiteral("dialog-service-refused"));
    dialog.hide();
  }

  tree->setCurrentIndex(satellites);
  // With the satellite root current, Add gives a satellite form; below, with a satellite current,
  // it gives a transponder form.
  if (auto added = NavigatorEdit::Add(doc.navigator())) {
    SatelliteDialog dialog(*added->satellite_form(), prompter, &window);
    shooter.Shoot(&dialog, QStringLiteral("dialog-satellite-add"));
    // Choose emits activated, so the form reacts to the LNB type as it would to a user's choice.
    Choose(dialog, SatelliteForm::kLnbType, QStringLiteral("Universal"));
    shooter.Shoot(&dialog, QStringLiteral("dialog-satellite-add-universal"));
    dialog.hide();
  }
  tree->setCurrentIndex(Child(model, satellites, QStringLiteral("Thor 0.8W")));
  if (auto edited = NavigatorEdit::Edit(doc.navigator())) {
    SatelliteDialog dialog(*edited->satellite_form(), prompter, &window);
    shooter.Shoot(&dialog, QStringLiteral("dialog-satellite-edit"));
    dialog.hide();
  }
  tree->setCurrentIndex(astra);
  if (auto added = NavigatorEdit::Add(doc.navigator())) {
    TransponderDialog dialog(*added->transponder_form(), prompter, &window);
    shooter.Shoot(&dialog, QStringLiteral("dialog-transponder-add"));
    dialog.hide();
  }
  tree->setCurrentIndex(Child(model, astra, QStringLiteral("[ 4 ]  TP_12552_V_22000")));
  if (auto edited = NavigatorEdit::Edit(doc.navigator())) {
    TransponderDialog dialog(*edited->transponder_form(), prompter, &window);
    shooter.Shoot(&dialog, QStringLiteral("dialog-transponder-edit"));
    dialog.hide();
  }
}

// The duplicates dialog over the list, with one service of Astra named as
// another for a moment.
void ShootDuplicates(MainWindow& window, Shooter& shooter) {
  Document& doc = window.frame().document();
  Database& db = doc.database();
  ServiceListView& list = doc.list_view();
  // Rows 0 and 2 of the list as it is shown; both positions index the first row's owner's service
  // list.
  const auto first = list.RowData(0);
  const auto third = list.RowData(2);
  const int field = db.FindField(NODE_PROG, "Service Name", FieldTable::kColumns);
  // A failed lookup skips the picture without marking the run as failed.
  if (!first || !third || !first->owner || field < 0) return;
  // The owner's service list turns a list position into the value the database field calls take.
  const int32_t from = first->owner->services->at(first->position);
  const int32_t to = first->owner->services->at(third->position);
  const auto name = db.GetFieldText(NODE_PROG, from, field);
  // The third service's own name is kept, so it can be put back after the picture.
  const auto kept = db.GetFieldText(NODE_PROG, to, field);
  if (!name || !kept) return;
  (void)db.SetFieldText(NODE_PROG, to, field, *name, 0, FieldTable::kColumns);
  {
    // Built after the rename, so the two services that now share a name are present when the
    // dialog opens.
    DuplicatesDialog dialog(doc.edits(), &window);
    // The first top-level group is made current before the picture.
    dialog.groupTree()->setCurrentItem(dialog.groupTree()->topLevelItem(0));
    shooter.Shoot(&dialog, QStringLiteral("dialog-duplicates"));
    dialog.hide();
  }
  (void)db.SetFieldText(NODE_PROG, to, field, *kept, 0, FieldTable::kColumns);
  // Clears the modified mark that the rename and its undoing left behind, so the later pictures
  // show an unmodified document.
  doc.SetModified(false);
}

int Run(const QString& folder, const std::string& image) {
  QTemporaryDir config_folder;
  const std::string program = ProgramDirectory();
  // The configuration lives in a temporary folder: the script beside the program is copied there
  // and the project kind is written as kProjectDvbsV4, so start-up asks nothing and no settings
  // outside the folder are touched.
  const std::string config = U8(config_folder.path()) + "/";
  if (!config_folder.isValid() ||
      !QFile::copy(Q(program + kScriptFileName), Q(config + kScriptFileName)) ||
      !WriteProjectKindFile(config, kProjectDvbsV4)) {
    std::cerr << "velmora-screenshots: no " << program << kScriptFileName << '\n';
    return 1;
  }
  // mkpath also succeeds when the folder already exists.
  if (!QDir().mkpath(folder)) {
    std::cerr << "velmora-screenshots: cannot make " << U8(folder) << '\n';
    return 1;
  }

  AppContext context;
  QuietPrompter prompter;
  // Settings go to a MemorySettingsStore rather than QtSettingsStore.
  MemorySettingsStore settings;
  MainWindow window(context, prompter, settings, ConfigLocations::Beside(config));
  // Trace files also go to the temporary folder.
  window.frame().document().set_trace_folder(config);
  window.show();
  window.startUp();
  // The image opens as the user database, the same database QuietPrompter chooses.
  if (!window.openPath(image, LoadedDatabase::kUser)) {
    std::cerr << "velmora-screenshots: cannot open " << image << '\n';
    return 1;
  }
  // The whole list shows, whatever the size of the (virtual) screen.
  window.resize(std::max(window.width(), window.widthForColumns()), window.height());
  Shooter shooter(folder);

  // The main window: all services under each filter.
  SwitchBar* bar = window.servicePane()->switchBar();
  shooter.Shoot(&window, QStringLiteral("main-window"));
  bar->button(kFilterTv)->click();
  shooter.Shoot(&window, QStringLiteral("main-window-tv"));
  bar->button(kFilterRadio)->click();
  shooter.Shoot(&window, QStringLiteral("main-window-radio"));
  // Back to All, so the following pictures start from the full list.
  bar->button(kFilterAll)->click();

  // A satellite, then a transponder, selected.
  NavigatorView* tree = window.navigatorView();
  const QAbstractItemModel* model = tree->model();
  const QModelIndex satellites = Child(model, {}, QStringLiteral("Satellite Information"));
  const QModelIndex hotbird = Child(model, satellites, QStringLiteral("Hot Bird 13.0E"));
  // Expanding shows the satellite's transponders in the tree.
  tree->setExpanded(hotbird, true);
  tree->setCurrentIndex(hotbird);
  shooter.Shoot(&window, QStringLiteral("main-window-satellite"));
  const QModelIndex turksat = Child(model, satellites, QStringLiteral("Türksat 42.0E"));
  tree->setExpanded(turksat, true);
  tree->setCurrentIndex(Child(model, turksat, QStringLiteral("[ 2 ]  TP_12015_H_27500")));
  shooter.Shoot(&window, QStringLiteral("main-window-transponder"));
  // A satellite's list sorted by name, with the arrow on its title.
  tree->setCurrentIndex(hotbird);
  // The sort goes through the edits, so the single Undo below restores the list order.
  window.frame().document().edits().SortList(1, SortOrder::kDescending);
  shooter.Shoot(&window, QStringLiteral("main-window-sorted"));
  window.frame().document().edits().Undo();

  // The two right-click menus.
  tree->setCurrentIndex(hotbird);
  // Builds the navigator menu the way contextMenuEvent does, but with popup instead of exec, which
  // would block until someone closed the menu.
  if (tree->prepareContextMenu(hotbird)) {
    QMenu menu(&window);
    menu.addActions(tree->contextMenuActions());
    // popup returns at once, so Shoot can picture the open menu.
    menu.popup(window.mapToGlobal(QPoint(120, 160)));
    shooter.Shoot(&menu, QStringLiteral("menu-navigator"));
    menu.hide();
  }
  ServicePane* pane = window.servicePane();
  if (pane->prepareContextMenu(1)) {
    QMenu menu(&window);
    for (QAction* action : pane->contextMenuActions()) {
      // A null entry in the pane's list stands for a separator.
      if (action) {
        menu.addAction(action);
      } else {
        menu.addSeparator();
      }
    }
    menu.popup(window.mapToGlobal(QPoint(400, 200)));
    shooter.Shoot(&menu, QStringLiteral("menu-service-list"));
    menu.hide();
    pane->enableCommands();
  }
  // The Edit menu with a step to undo, and its Sort entries.
  Document& doc = window.frame().document();
  tree->setCurrentIndex(Child(model, satellites, QStringLiteral("Astra 19.2E")));
  doc.list_view().SelectRows(std::vector<int>{0, 1, 2});
  // Moving three rows down gives the Edit menu a step to undo; it is undone after the Sort
  // picture.
  doc.edits().MoveSelectedDown();
  window.editMenu()->popup(window.mapToGlobal(QPoint(60, 30)));
  shooter.Shoot(window.editMenu(), QStringLiteral("menu-edit"));
  window.editMenu()->hide();
  window.sortMenu()->popup(window.mapToGlobal(QPoint(260, 300)));
  shooter.Shoot(window.sortMenu(), QStringLiteral("menu-edit-sort"));
  window.sortMenu()->hide();
  doc.edits().Undo();
  // The duplicates picture works on the list as the Undo left it.
  ShootDuplicates(window, shooter);
  window.fileMenu()->popup(window.mapToGlobal(QPoint(10, 30)));
  shooter.Shoot(window.fileMenu(), QStringLiteral("menu-file"));
  window.fileMenu()->hide();
  window.recentMenu()->popup(window.mapToGlobal(QPoint(200, 60)));
  shooter.Shoot(window.recentMenu(), QStringLiteral("menu-file-recent"));
  window.recentMenu()->hide();

  // The dialogs.
  DatabaseChoiceDialog load(Q(kLoadDatabaseCaption), {true, false}, true, &window);
  shooter.Shoot(&load, QStringLiteral("dialog-load-database"));
  load.hide();
  // The save variant differs from the load variant only in its caption and a false exclusive flag.
  DatabaseChoiceDialog save(Q(kSaveDatabaseCaption), {true, false}, false, &window);
  shooter.Shoot(&save, QStringLiteral("dialog-save-database"));
  save.hide();
  ProjectChoiceDialog project(&window);
  shooter.Shoot(&project, QStringLiteral("dialog-project"));
  project.hide();
  IndexDialog move_service(Q(kMoveDialogTitle), 1, prompter, &window);
  shooter.Shoot(&move_service, QStringLiteral("dialog-move-service"));
  move_service.hide();
  IndexDialog move_item(Q(kMoveItemTitle), 0, prompter, &window);
  shooter.Shoot(&move_item, QStringLiteral("dialog-move-item"));
  move_item.hide();
  FindDialog find(QStringLiteral("radio"), true, &window);
  shooter.Shoot(&find, QStringLiteral("dialog-find"));
  find.hide();
  FileDialog open(FileDialog::Mode::kOpen, kOpenFilter, {}, &window);
  // Each file dialog opens in the image's folder.
  open.setDirectory(QFileInfo(Q(image)).absolutePath());
  shooter.Shoot(&open, QStringLiteral("dialog-open"));
  open.hide();
  FileDialog save_as(FileDialog::Mode::kSave, kSaveAsFilter, {}, &window);
  save_as.setDirectory(QFileInfo(Q(image)).absolutePath());
  shooter.Shoot(&save_as, QStringLiteral("dialog-save-as"));
  save_as.hide();
  FileDialog header(FileDialog::Mode::kOpen, kTemplateFilter, {}, &window);
  header.setDirectory(QFileInfo(Q(image)).absolutePath());
  shooter.Shoot(&header, QStringLiteral("dialog-template"));
  header.hide();
  auto question = QtPrompter::QuestionBox(kSaveQuestion, &window);
  shooter.Shoot(question.get(), QStringLiteral("message-save-question"));
  question->hide();
  // Built from the program folder and the script name; nothing has to be missing for this picture.
  auto missing = QtPrompter::MessageBox("\"" + program + kScriptFileName + "\" not exist", {},
                                        Prompter::Icon::kNone, &window);
  shooter.Shoot(missing.get(), QStringLiteral("message-script-missing"));
  missing->hide();
  auto load_template = QtPrompter::QuestionBox(kLoadTemplateQuestion, &window);
  shooter.Shoot(load_template.get(), QStringLiteral("message-load-template"));
  load_template->hide();
  auto target =
      QtPrompter::MessageBox(kMoveTargetMissingMessage, {}, Prompter::Icon::kNone, &window);
  shooter.Shoot(target.get(), QStringLiteral("message-target-missing"));
  target->hide();
  ShootEditDialogs(window, prompter, shooter);
  auto about = window.aboutBox();
  shooter.Shoot(about.get(), QStringLiteral("about"));
  about->hide();

  // Transfers come last; a missing image skips only these pictures.
  ShootTransfers(shooter, window, context, prompter, image);
  // Exit status 1 when any picture could not be written.
  return shooter.ok() ? 0 : 1;
}

}  // namespace
}  // namespace velmora::ui

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = QApplication::arguments();
  // One or two arguments are accepted, and the first must not start with a dash.
  if (args.size() < 2 || args.size() > 3 || args[1].startsWith(QLatin1Char('-'))) {
    std::cerr << "Usage: velmora-screenshots OUTDIR [IMAGE.bin]\n"
                 "Writes PNG pictures of the editor on IMAGE.bin (default: demo.bin beside the "
                 "program) into OUTDIR.\n";
    // Usage errors exit with 2, kept apart from the 1 of a failed run.
    return 2;
  }
  const std::string image =
      args.size() == 3 ? velmora::ui::U8(args[2]) : velmora::ProgramDirectory() + "demo.bin";
  return velmora::ui::Run(args[1], image);
}
