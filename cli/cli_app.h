#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_prompter.h"
#include "common/app_context.h"
#include "common/config_locations.h"
#include "link/transfer_session.h"
#include "model/node_template.h"

namespace CLI {
class App;
}

namespace velmora::cli {

// Exit statuses of velmora-cli.
enum ExitCode : int {
  kExitOk = 0,
  kExitFailed = 1,  // the operation failed (its message is on the error stream)
  kExitUsage = 2,   // the command line itself was wrong
};

// Options shared by the commands that open or write databases.
struct CommonOptions {
  std::string kind;           // --kind: QEL_DVBS_V1|QEL_DVBS_V2|QEL_DVBS_V4
  std::string template_path;  // --template: a .h is parsed, anything else read as compiled
  bool json = false;          // --json: one JSON document on the output stream
  bool no_backup = false;     // --no-backup: overwrite files without keeping NAME.bak
};

// One run of the command line: its streams, the folders of config.ini and
// script.ini, the state the core keeps for the run, and the exit status the
// command sets.
class CliRun {
 public:
  CliRun(std::ostream& out, std::ostream& err, std::string program_dir);
  CliRun(std::ostream& out, std::ostream& err, ConfigLocations locations);

  std::ostream& out;
  std::ostream& err;
  const std::string program_dir;
  // Where config.ini and script.ini are read (the command line never writes them).
  const ConfigLocations locations;
  AppContext context;
  CliPrompter prompter;
  NodeTemplate node_template;
  int exit_code = kExitOk;

  // Settles the project kind from --kind, else from config.ini. A missing or
  // unknown kind is a usage error: reported, exit status 2, nothing returned.
  std::optional<int> ResolveKind(const std::string& kind_option);

  // Loads the layouts from --template or from script.ini beside the program.
  // Failures are reported with the editor's texts and set exit status 1.
  bool LoadTemplate(const std::string& template_option);

  // Both of the above, in that order, for commands that open databases.
  bool Prepare(const CommonOptions& options, bool needs_kind);

  int Fail(int code = kExitFailed) {
    exit_code = code;
    return code;
  }
};

// Adds --kind, --template and --json to a command.
void AddCommonOptions(CLI::App& command, CommonOptions& options, bool with_kind);
// Adds --no-backup to a command that writes image or database files.
void AddBackupOption(CLI::App& command, CommonOptions& options);

// Command groups; each adds its commands to `app`, run against `run`.
void RegisterTemplateCommands(CLI::App& app, CliRun& run);
void RegisterFileCommands(CLI::App& app, CliRun& run);
void RegisterLinkCommands(CLI::App& app, CliRun& run);
// add-satellite, edit-satellite, add-transponder, edit-transponder,
// add-service, insert-service and edit-service: the edit dialogs' forms.
void RegisterEditCommands(CLI::App& app, CliRun& run);

// The words of a command line (without the program name) with the options
// written before the command's name moved right after it, where the command
// reads them: "--db user tree FILE" becomes "tree --db user FILE". The
// program's own options (--help and any other the app itself defines) stay
// in front. Options after the name, and lines whose first plain word is no
// command, are left as they are. An option takes the next word as its value
// when the program or any command gives it one.
std::vector<std::string> OptionsAfterCommand(CLI::App& app, std::vector<std::string> args);

// The session options upload and download run with: the line from their
// options, and none of the pauses that only pace a dialog for the eye.
TransferOptions CommandLineTransferOptions(const std::string& port, uint32_t baud, int format,
                                           std::string title);

// Runs velmora-cli with the given arguments and returns its exit status,
// reading config.ini and script.ini from `program_dir` only or from
// `locations`.
int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
           const std::string& program_dir);
int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
           const ConfigLocations& locations);

}  // namespace velmora::cli
