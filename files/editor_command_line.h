#pragma once

#include <optional>
#include <string>
#include <vector>

#include "files/document.h"

namespace velmora {

// The editor's command line: velmora [FILE] [--db user|default] [--screenshot PNG].
// FILE is opened as the Open command opens a chosen file; --db answers the
// "Load database config" question of a flash image without the dialog;
// --screenshot renders the main window into a PNG file once FILE is open and
// ends the program (for machines without a display).
struct EditorCommandLine {
  std::string file;
  std::optional<LoadedDatabase> database;
  std::string screenshot;
  bool help = false;
  bool version = false;
  // A usage error in the program's words; empty when the line was understood.
  std::string error;
};

// `args` are the arguments after the program name (the toolkit has taken its
// own options out already).
EditorCommandLine ParseEditorCommandLine(const std::vector<std::string>& args);

// The --help text.
std::string EditorUsage();

}  // namespace velmora
