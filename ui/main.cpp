// velmora: the desktop editor.

#include <QApplication>
#include <QTimer>
#include <iostream>
#include <string>
#include <vector>

#include "common/app_context.h"
#include "common/version.h"
#include "common/program_dir.h"
#include "files/editor_command_line.h"
#include "files/project_config.h"
#include "ui/main_window.h"
#include "ui/qt_prompter.h"
#include "ui/qt_settings_store.h"
#include "ui/qt_text.h"

namespace {

// How long the window gets to lay itself out before a --screenshot.
constexpr int kScreenshotDelayMs = 400;

}  // namespace

int main(int argc, char** argv) {
  using namespace velmora;
  QApplication app(argc, argv);
  QApplication::setOrganizationName(QString::fromLatin1(ui::QtSettingsStore::kOrganisation));
  QApplication::setApplicationName(QString::fromLatin1(ui::QtSettingsStore::kApplication));
  QApplication::setApplicationVersion(QString::fromLatin1(kVelmoraVersion));

  // Qt has taken its own options (-platform, -style, ...) out already.
  std::vector<std::string> args;
  const QStringList arguments = QApplication::arguments();
  // Index 0 is the program path, so only the real arguments reach the parser.
  for (qsizetype i = 1; i < arguments.size(); ++i) args.push_back(ui::U8(arguments[i]));
  const EditorCommandLine line = ParseEditorCommandLine(args);
  // A bad command line prints the error and the usage to stderr and exits with 2 before any window
  // is made.
  if (!line.error.empty()) {
    std::cerr << "velmora: " << line.error << "\n\n" << EditorUsage();
    return 2;
  }
  if (line.help) {
    std::cout << EditorUsage();
    return 0;
  }
  if (line.version) {
    std::cout << "velmora " << kVelmoraVersion << '\n';
    return 0;
  }

  AppContext context;
  ui::QtPrompter prompter;
  ui::QtSettingsStore settings;
  ui::MainWindow window(context, prompter, settings, ConfigLocations::ForRunningProgram());
  // The prompter has to exist before the window takes it, so its dialogs can only be parented to
  // the window afterwards.
  prompter.set_parent(&window);
  window.show();
  // startUp runs before a command-line file is opened, so the project kind and the start-up
  // template are settled first.
  window.startUp();
  if (!line.file.empty()) window.openPath(line.file, line.database);

  if (!line.screenshot.empty()) {
    // The timer belongs to the window. After the delay the window's image is saved as PNG, and the
    // event loop ends with 0 when it was written and 1 when not, so a --screenshot run never
    // leaves the editor open.
    QTimer::singleShot(kScreenshotDelayMs, &window, [&window, path = line.screenshot] {
      const bool written = window.grab().save(ui::Q(path), "PNG");
      if (written) {
        std::cout << "Screenshot written to " << path << '\n';
      } else {
        std::cerr << "velmora: cannot write " << path << '\n';
      }
      QApplication::exit(written ? 0 : 1);
    });
  }
  return QApplication::exec();
}
