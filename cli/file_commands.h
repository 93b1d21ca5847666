#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "files/document.h"

namespace velmora::cli {

// What the commands that open a file like the editor share with each other.

// Options of the commands that open a file like the editor's Open command.
struct OpenArgs {
  CommonOptions common;
  std::string path;
  std::string db = "user";  // the database of a .bin: user or default
};

// Adds the FILE argument, --db and the common options.
void AddOpenOptions(CLI::App& command, OpenArgs& args);

// Opens `args.path` exactly as the editor's Open command does after its file
// dialog, answering the database choice from --db. A stand-alone default
// database is opened without the editor's immediate save-back, so the input is
// never written. Nothing when the open failed (its messages are on stderr).
std::unique_ptr<Document> OpenLikeEditor(CliRun& run, const OpenArgs& args);

// The type filter value of --filter all|tv|radio.
int FilterValue(const std::string& name);

// Save As `output` as the editor does after its file dialog, answering the
// database question of a .bin from `write` ("default", "user"). Returns the
// save's result; anything but 1 is reported and sets exit status 1.
int SaveLikeEditor(CliRun& run, Document& doc, const std::string& output,
                   const std::vector<std::string>& write);

}  // namespace velmora::cli
