#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_prompter.h"
#include "common/app_context.h"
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

// One run of the command line: its streams, the program directory holding
// config.ini and script.ini, the state the core keeps for the run, and the exit
// status the command sets.
class CliRun {
 public:
  CliRun(std::ostream& out, std::ostream& err, std::string program_dir);

  std::ostream& out;
  std::ostream& err;
  const std::string program_dir;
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

// Runs velmora-cli with the given arguments and returns its exit status.
int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
           const std::string& program_dir);

}  // namespace velmora::cli
