#include "files/project_config.h"

#include "model/compiled_template.h"
#include "model/template_parser.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <vector>

#include "common/file_io.h"
#include "model/compiled_template.h"
#include "model/template_parser.h"

namespace velmora {
namespace {

constexpr std::array<std::string_view, 3> kIdentifiers = {"QEL_DVBS_V1", "QEL_DVBS_V2",
                                                          "QEL_DVBS_V4"};

std::string WithSlash(std::string dir) {
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

// The user's configuration folder may not exist before the first write.
void MakeParentFolder(const std::string& path) {
  const auto parent = std::filesystem::path(path).parent_path();
  if (parent.empty()) return;
  std::error_code ignored;
  std::filesystem::create_directories(parent, ignored);
}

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
    if (EqualsIgnoringCase(id, kIdentifiers[i])) return static_cast<int>(i);
  }
  return std::nullopt;
}

std::optional<int> ReadProjectKindFile(const std::string& program_dir) {
  return ReadProjectKindFileAt(program_dir + kConfigFileName);
}

bool WriteProjectKindFile(const std::string& program_dir, int kind) {
  return WriteProjectKindFileAt(program_dir + kConfigFileName, kind);
}

std::optional<int> ReadProjectKindFileAt(const std::string& path) {
  auto bytes = ReadWholeFile(path);
  if (!bytes) return std::nullopt;
  std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (auto nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
  return ProjectKindFromIdentifier(text);
}

bool WriteProjectKindFileAt(const std::string& path, int kind) {
  std::string_view id = ProjectIdentifier(kind);
  if (id.empty()) return false;
  std::vector<uint8_t> bytes(id.begin(), id.end());
  bytes.push_back(0);
  MakeParentFolder(path);
  return WriteFileAtomically(path, bytes);
}

std::string ConfigLocation::ReadPath(std::string_view name) const {
  if (!program_dir_writable && !user_dir.empty()) {
    std::string user_copy = user_dir + std::string(name);
    if (::access(user_copy.c_str(), F_OK) == 0) return user_copy;
  }
  return program_dir + std::string(name);
}

std::string ConfigLocation::WritePath(std::string_view name) const {
  if (!program_dir_writable && !user_dir.empty()) return user_dir + std::string(name);
  return program_dir + std::string(name);
}

bool DirectoryWritable(const std::string& dir) {
  std::string probe = WithSlash(dir) + ".velmora-write-test-XXXXXX";
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

ConfigLocation ChooseConfigLocation(std::string program_dir, std::string user_dir) {
  ConfigLocation location;
  location.program_dir = WithSlash(std::move(program_dir));
  location.user_dir = user_dir.empty() ? std::string() : WithSlash(std::move(user_dir));
  location.program_dir_writable = DirectoryWritable(location.program_dir);
  return location;
}

ProjectConfig::ProjectConfig(std::string program_dir, AppContext& context,
                             NodeTemplate& node_template, Prompter& prompter)
    : ProjectConfig(ConfigLocation{.program_dir = std::move(program_dir)}, context,
                    node_template, prompter) {}

ProjectConfig::ProjectConfig(ConfigLocation location, AppContext& context,
                             NodeTemplate& node_template, Prompter& prompter)
    : location_(std::move(location)),
      context_(context),
      template_(node_template),
      prompter_(prompter) {}

int ProjectConfig::LoadProjectKind() {
  std::optional<int> kind = ReadProjectKindFileAt(ConfigPath());
  if (!kind) {
    // The program cannot go on without a kind: the dialog comes back until the
    // user picks one.
    while (!kind) {
      std::optional<int> choice = prompter_.ChooseProjectKind();
      if (choice && !ProjectIdentifier(*choice).empty()) kind = choice;
    }
    // When the file cannot be written the choice still holds for this run.
    (void)WriteProjectKindFileAt(ConfigWritePath(), *kind);
  }
  context_.project_kind = *kind;
  return *kind;
}

bool ProjectConfig::LoadStartupTemplate() {
  const std::string path = ScriptPath();
  if (auto bytes = ReadWholeFile(path)) {
    template_.Clear(NODE_TP);
    template_.Clear(NODE_SAT);
    template_.Clear(NODE_PROG);
    LoadCompiledTemplate(*bytes, template_);
    NotifyColumns();
    return true;
  }
  prompter_.ShowMessage("\"" + path + "\" not exist");
  if (prompter_.AskYesNo(kLoadTemplateQuestion)) return ChooseTemplate(true);
  // A script.ini that exists but cannot be read is removed, so the next start
  // asks again instead of failing the same way.
  if (::access(path.c_str(), F_OK) == 0) ::unlink(path.c_str());
  return false;
}

bool ProjectConfig::ChooseTemplate(bool save) {
  std::optional<std::string> header = prompter_.ChooseOpenFile(kTemplateFilter);
  if (!header) return false;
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
  const std::string path = ScriptWritePath();
  MakeParentFolder(path);
  if (!SaveCompiledTemplate(template_, path)) return -1;
  prompter_.ShowMessage(kSaveTemplateOkText);
  return 1;
}

}  // namespace velmora
