/*
 * Builds and runs the velmora-cli command line. RunCli creates one CliRun, which every command
 * group shares, registers the groups on a CLI11 app, moves options written before a command's name
 * to just after it, parses, and returns the exit status the command left in the run. ResolveKind
 * fills the run's context with the project kind, and LoadTemplate fills its node template. Prepare
 * calls them in that order and stops at the first failure. Each failure is reported on err or
 * through the prompter, and its status is recorded with Fail.
 */
#include "cli/cli_app.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <functional>
#include <ostream>
#include <vector>

#include "common/file_io.h"
#include "common/version.h"
#include "files/project_config.h"
#include "model/compiled_template.h"
#include "model/template_parser.h"

namespace velmora::cli {
namespace {

bool EndsWith(const std::string& text, std::string_view suffix) {
  // A text shorter than the suffix is false without comparing.
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Whether `name` ("--db", "-o") is an option of the program or of any of its
// commands that takes a value in the next word.
bool TakesValue(CLI::App& app, const std::string& name) {
  // When the program itself defines the name, that option alone decides, even if a command has a
  // same-named option that takes a value.
  if (const CLI::Option* own = app.get_option_no_throw(name)) {
    return own->get_items_expected_min() > 0;
  }
  // The empty filter selects every command, so each one is checked.
  for (CLI::App* command : app.get_subcommands(std::function<bool(CLI::App*)>{})) {
    const CLI::Option* option = command->get_option_no_throw(name);
    // One command giving the name a value is enough, even if others define it as a flag.
    if (option != nullptr && option->get_items_expected_min() > 0) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> OptionsAfterCommand(CLI::App& app, std::vector<std::string> args) {
  // A word's span in args, so the option and its separate value can be copied together later.
  struct Word {
    std::size_t first = 0, count = 0;  // the option and its value, if separate
    bool own = false;                  // the program's own option (--help)
  };
  std::vector<Word> before;
  std::size_t at = 0;
  for (; at < args.size(); ++at) {
    const std::string& word = args[at];
    // A "--" among the leading options leaves the whole line untouched.
    if (word == "--") return args;
    // The first word that does not start with '-', or a lone "-", ends the leading options and is
    // taken as the candidate command.
    if (word.size() < 2 || word[0] != '-') break;
    // "--name=value" and "-xVALUE" carry their value; "--name" and "-x" may
    // take the next word.
    const bool long_form = word[1] == '-';
    const auto equals = word.find('=');
    // For example, "--db=user" and "-ouser" are attached, with names "--db" and "-o", while "--db"
    // alone is not attached.
    const bool attached = long_form ? equals != std::string::npos : word.size() > 2;
    const std::string name = long_form ? word.substr(0, equals) : word.substr(0, 2);
    Word w{at, 1, app.get_option_no_throw(name) != nullptr};
    // The next word is taken only if it exists. For "--db user tree FILE" this records Word{0, 2,
    // false} and leaves at on "tree".
    if (!attached && TakesValue(app, name) && at + 1 < args.size()) {
      w.count = 2;
      ++at;
    }
    before.push_back(w);
  }
  // With no leading options, or only options and no following word, there is nothing to move.
  if (before.empty() || at >= args.size()) return args;
  const auto commands = app.get_subcommands(std::function<bool(CLI::App*)>{});
  const bool is_command = std::any_of(commands.begin(), commands.end(), [&](CLI::App* command) {
    return command->check_name(args[at]);
  });
  if (!is_command) return args;

  std::vector<std::string> out;
  // The spans are copied in their original order, filtered by whether they are the program's own.
  auto take = [&](bool own) {
    for (const Word& w : before) {
      if (w.own != own) continue;
      out.insert(out.end(), args.begin() + static_cast<std::ptrdiff_t>(w.first),
                 args.begin() + static_cast<std::ptrdiff_t>(w.first + w.count));
    }
  };
  // The result is own options, then the command, then the moved options, then the rest. For
  // example, "--help --db user tree FILE" becomes "--help tree --db user FILE".
  take(true);
  out.push_back(args[at]);
  take(false);
  out.insert(out.end(), args.begin() + static_cast<std::ptrdiff_t>(at + 1), args.end());
  return out;
}

CliRun::CliRun(std::ostream& out_stream, std::ostream& err_stream, std::string dir)
    : CliRun(out_stream, err_stream, ConfigLocations::Beside(std::move(dir))) {}

// program_dir is declared before locations, so it is read from where before where is moved.
CliRun::CliRun(std::ostream& out_stream, std::ostream& err_stream, ConfigLocations where)
    : out(out_stream),
      err(err_stream),
      program_dir(where.program_dir()),
      locations(std::move(where)),
      prompter(err_stream) {}

std::optional<int> CliRun::ResolveKind(const std::string& kind_option) {
  // A given --kind wins over config.ini and is stored in the run's context.
  if (!kind_option.empty()) {
    auto kind = ProjectKindFromIdentifier(kind_option);
    if (!kind) {
      err << "unknown project kind \"" << kind_option
          << "\": use QEL_DVBS_V1, QEL_DVBS_V2 or QEL_DVBS_V4\n";
      Fail(kExitUsage);
      return std::nullopt;
    }
    context.project_kind = *kind;
    return kind;
  }
  const std::string config_path = locations.ReadPath(kConfigFileName);
  auto kind = ReadProjectKindFromFile(config_path);
  if (!kind) {
    err << "no project kind: " << config_path
        << " is missing or names no known project; pass --kind QEL_DVBS_V1|QEL_DVBS_V2|"
           "QEL_DVBS_V4\n";
    Fail(kExitUsage);
    return std::nullopt;
  }
  context.project_kind = *kind;
  return kind;
}

bool CliRun::LoadTemplate(const std::string& template_option) {
  // Only a name ending in ".h" is parsed as a header. ParseTemplate returning 0 means failure.
  if (!template_option.empty() && EndsWith(template_option, ".h")) {
    if (ParseTemplate(template_option, node_template, prompter) == 0) {
      prompter.ShowMessage(kParseTemplateFailedText);
      Fail();
      return false;
    }
    return true;
  }
  const std::string path =
      template_option.empty() ? locations.ReadPath(kScriptFileName) : template_option;
  const FileContents file = ReadLimitedFile(path, kCompiledTemplateLimit);
  if (!file.ok()) {
    // A missing file gets its own text, and any other read problem uses the reader's message.
    prompter.ShowMessage(file.problem == ReadProblem::kMissing ? "\"" + path + "\" not exist"
                                                               : file.message);
    Fail();
    return false;
  }
  // Cleared first so that layouts from an earlier load cannot mix with the new ones.
  node_template.ClearAll();
  const CompiledTemplateLoad load = LoadCompiledTemplate(file.bytes, node_template, path);
  if (!load.ok) {
    prompter.ShowMessage(load.message);
    Fail();
    return false;
  }
  return true;
}

bool CliRun::Prepare(const CommonOptions& options, bool needs_kind) {
  // When the kind fails, the template is not loaded.
  if (needs_kind && !ResolveKind(options.kind)) return false;
  return LoadTemplate(options.template_path);
}

void AddCommonOptions(CLI::App& command, CommonOptions& options, bool with_kind) {
  if (with_kind) {
    command.add_option("--kind", options.kind,
                       "Project kind: QEL_DVBS_V1, QEL_DVBS_V2 or QEL_DVBS_V4 "
                       "(default: config.ini beside the program)");
  }
  command.add_option("--template", options.template_path,
                     "Node layouts: a .h header is parsed, any other file is read as a compiled "
                     "template (default: script.ini beside the program)");
  command.add_flag("--json", options.json, "Print one JSON document");
}

void AddBackupOption(CLI::App& command, CommonOptions& options) {
  command.add_flag("--no-backup", options.no_backup,
                   "Overwrite an existing image or database file without first keeping it as "
                   "NAME.bak");
}

int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
           const std::string& program_dir) {
  return RunCli(argc, argv, out, err, ConfigLocations::Beside(program_dir));
}

int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
           const ConfigLocations& locations) {
  CliRun run(out, err, locations);
  CLI::App app{"Velmora command line: channel databases of QEL DVB-S receivers", "velmora-cli"};
  // A line without exactly one command is a parse error.
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("velmora-cli ") + kVelmoraVersion,
                       "Print the version and exit");
  RegisterTemplateCommands(app, run);
  RegisterFileCommands(app, run);
  RegisterEditCommands(app, run);
  RegisterLinkCommands(app, run);
  // Scripts write a command's options before its name too.
  std::vector<std::string> words;
  // argv[0] is left out of the reordering and put back in front below.
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
  words = OptionsAfterCommand(app, std::move(words));
  std::vector<const char*> ordered = {argc > 0 ? argv[0] : "velmora-cli"};
  // The c_str pointers stay valid because words is neither changed nor destroyed before parse
  // returns.
  for (const std::string& word : words) ordered.push_back(word.c_str());
  try {
    app.parse(static_cast<int>(ordered.size()), ordered.data());
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return kExitOk;
  } catch (const CLI::CallForAllHelp&) {
    out << app.help("", CLI::AppFormatMode::All);
    return kExitOk;
  } catch (const CLI::CallForVersion& e) {
    out << e.what() << '\n';
    return kExitOk;
  } catch (const CLI::ParseError& e) {
    err << e.what() << '\n';
    return kExitUsage;
  }
  // Whatever status the command's handler set through Fail, or 0 if it set none.
  return run.exit_code;
}

}  // namespace velmora::cli
