#include "cli/cli_app.h"

#include <CLI/CLI.hpp>

#include <ostream>

#include "common/file_io.h"
#include "common/version.h"
#include "files/project_config.h"
#include "model/compiled_template.h"
#include "model/template_parser.h"

namespace velmora::cli {
namespace {

bool EndsWith(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

CliRun::CliRun(std::ostream& out_stream, std::ostream& err_stream, std::string dir)
    : CliRun(out_stream, err_stream, ConfigLocations::Beside(std::move(dir))) {}

CliRun::CliRun(std::ostream& out_stream, std::ostream& err_stream, ConfigLocations where)
    : out(out_stream),
      err(err_stream),
      program_dir(where.program_dir()),
      locations(std::move(where)),
      prompter(err_stream) {}

std::optional<int> CliRun::ResolveKind(const std::string& kind_option) {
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
  auto bytes = ReadWholeFile(path);
  if (!bytes) {
    prompter.ShowMessage("\"" + path + "\" not exist");
    Fail();
    return false;
  }
  node_template.ClearAll();
  LoadCompiledTemplate(*bytes, node_template);
  return true;
}

bool CliRun::Prepare(const CommonOptions& options, bool needs_kind) {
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

int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
           const std::string& program_dir) {
  return RunCli(argc, argv, out, err, ConfigLocations::Beside(program_dir));
}

int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
           const ConfigLocations& locations) {
  CliRun run(out, err, locations);
  CLI::App app{"Velmora command line: channel databases of QEL DVB-S receivers", "velmora-cli"};
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("velmora-cli ") + kVelmoraVersion,
                       "Print the version and exit");
  RegisterTemplateCommands(app, run);
  RegisterFileCommands(app, run);
  RegisterLinkCommands(app, run);
  try {
    app.parse(argc, argv);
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
  return run.exit_code;
}

}  // namespace velmora::cli
