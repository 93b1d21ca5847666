/*
 * Maps project kinds 0 to 2 to their identifiers and reads and writes the config.ini that names
 * one. ProjectConfig drives a run's start: LoadProjectKind sets the kind in the AppContext, then
 * LoadStartupTemplate fills the shared NodeTemplate from script.ini or a parsed header. Each time
 * the template is replaced, the columns-changed callback runs. The load-template and save-template
 * commands reuse ChooseTemplate and SaveTemplateCommand, and all messages and questions go through
 * the Prompter.
 */
#include "files/project_config.h"

#include "model/compiled_template.h"
#include "model/template_parser.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "common/file_io.h"
#include "model/compiled_template.h"
#include "model/template_parser.h"

namespace velmora {
namespace {

// A config.ini longer than this names no project; it is not read.
constexpr FileLimit kConfigFileLimit{4096, "project configuration"};

constexpr std::array<std::string_view, 3> kIdentifiers = {"QEL_DVBS_V1", "QEL_DVBS_V2",
                                                          "QEL_DVBS_V4"};

// Sizes are compared first so std::equal never reads past `b`; the cast keeps tolower defined for
// bytes above 127.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::string_view ProjectIdentifier(int kind) {
  if (kind < 0 || kind >= static_cast<int>(kIdentifiers.size())) return {};
  return kIdentifiers[static_cast<std::size_t>(kind)];
}

std::optional<int> ProjectKindFromIdentifier(std::string_view id) {
  for (std::size_t i = 0; i < kIdentifiers.size(); ++i) {
    // The first identifier equal in every character wins: "qel_dvbs_v2" gives 1, "QEL_DVBS_V2 "
    // gives nothing.
    if (EqualsIgnoringCase(id, kIdentifiers[i])) return static_cast<int>(i);
  }
  return std::nullopt;
}

std::optional<int> ReadProjectKindFile(const std::string& program_dir) {
  return ReadProjectKindFromFile(program_dir + kConfigFileName);
}

std::optional<int> ReadProjectKindFromFile(const std::string& path) {
  const FileContents file = ReadLimitedFile(path, kConfigFileLimit);
  if (!file.ok()) return std::nullopt;
  std::string_view text(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
  // The 12-byte file "QEL_DVBS_V4" plus NUL becomes "QEL_DVBS_V4" (kind 2); a file without a NUL
  // is compared whole, so a trailing newline matches no kind.
  if (auto nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
  return ProjectKindFromIdentifier(text);
}

bool WriteProjectKindFile(const std::string& program_dir, int kind) {
  std::string_view id = ProjectIdentifier(kind);
  // An unknown kind writes nothing.
  if (id.empty()) return false;
  std::vector<uint8_t> bytes(id.begin(), id.end());
  // The trailing NUL makes the kConfigFileSize bytes that ReadProjectKindFromFile cuts at.
  bytes.push_back(0);
  return WriteFileAtomically(program_dir + kConfigFileName, bytes);
}

ProjectConfig::ProjectConfig(std::string program_dir, AppContext& context,
                             NodeTemplate& node_template, Prompter& prompter)
    : ProjectConfig(ConfigLocations::Beside(std::move(program_dir)), context, node_template,
                    prompter) {}

ProjectConfig::ProjectConfig(ConfigLocations locations, AppContext& context,
                             NodeTemplate& node_template, Prompter& prompter)
    : locations_(std::move(locations)),
      context_(context),
      template_(node_template),
      prompter_(prompter) {}

int ProjectConfig::LoadProjectKind() {
  std::optional<int> kind = ReadProjectKindFromFile(locations_.ReadPath(kConfigFileName));
  if (!kind) {
    // The program cannot go on without a kind: the dialog comes back until the
    // user picks one.
    while (!kind) {
      std::optional<int> choice = prompter_.ChooseProjectKind();
      // A choice with no identifier, such as 3, counts as no choice and the dialog is shown again.
      if (choice && !ProjectIdentifier(*choice).empty()) kind = choice;
    }
    // When the file cannot be written the choice still holds for this run.
    if (locations_.PrepareWriteDir()) (void)WriteProjectKindFile(locations_.write_dir(), *kind);
  }
  context_.project_kind = *kind;
  return *kind;
}

bool ProjectConfig::LoadStartupTemplate() {
  const std::string read_path = locations_.ReadPath(kScriptFileName);
  const FileContents file = ReadLimitedFile(read_path, kCompiledTemplateLimit);
  if (file.ok()) {
    const CompiledTemplateLoad load = LoadCompiledTemplate(file.bytes, template_, read_path);
    // Called whether or not the load succeeded, so the columns follow whatever the template now
    // holds.
    NotifyColumns();
    if (load.ok) return true;
    // A failed template is reported and, like a missing one, may be replaced
    // from a header; the file itself is kept.
    prompter_.ShowMessage(load.message);
    return prompter_.AskYesNo(kLoadTemplateQuestion) && ChooseTemplate(true);
  }
  const std::string path = ScriptPath();
  // The missing-file message names the write path from ScriptPath, which can differ from the read
  // path that was tried.
  prompter_.ShowMessage(file.problem == ReadProblem::kMissing ? "\"" + path + "\" not exist"
                                                              : file.message);
  if (prompter_.AskYesNo(kLoadTemplateQuestion)) return ChooseTemplate(true);
  // A script.ini that exists but cannot be read is removed, so the next start
  // asks again instead of failing the same way.
  if (::access(path.c_str(), F_OK) == 0) ::unlink(path.c_str());
  return false;
}

bool ProjectConfig::ChooseTemplate(bool save) {
  std::optional<std::string> header = prompter_.ChooseOpenFile(kTemplateFilter);
  if (!header) return false;
  // A parse result of 0 counts as failure; the layouts are not reported as changed then.
  if (ParseTemplate(*header, template_, prompter_) == 0) {
    prompter_.ShowMessage(kParseTemplateFailedText);
    return false;
  }
  NotifyColumns();
  if (save) (void)SaveTemplateCommand();
  return true;
}

void ProjectConfig::LoadTemplateCommand(const std::function<void()>& reopen) {
  (void)ChooseTemplate(false);
  if (reopen) reopen();
}

int ProjectConfig::SaveTemplateCommand() {
  if (!CanSaveCompiledTemplate(template_)) {
    prompter_.ShowMessage(kTemplateMissingText);
    return 0;
  }
  // A write failure returns -1 without a message, unlike the 0 and 1 results.
  if (!locations_.PrepareWriteDir() || !SaveCompiledTemplate(template_, ScriptPath())) return -1;
  prompter_.ShowMessage(kSaveTemplateOkText);
  return 1;
}

}  // namespace velmora
