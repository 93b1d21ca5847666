#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/app_context.h"
#include "common/config_locations.h"
#include "common/prompter.h"
#include "model/node_template.h"

namespace velmora {

inline constexpr const char* kConfigFileName = "config.ini";
inline constexpr const char* kScriptFileName = "script.ini";
// config.ini holds the 11 characters of the identifier and one NUL byte.
inline constexpr std::size_t kConfigFileSize = 12;

inline constexpr const char* kTemplateFilter = "Template File(*.h)";
inline constexpr const char* kLoadTemplateQuestion = "Load Template ?";

// "QEL_DVBS_V1", "QEL_DVBS_V2", "QEL_DVBS_V4" for kinds 0, 1, 2; "" otherwise.
std::string_view ProjectIdentifier(int kind);
// The kind named by `id`, compared case-insensitively and as a whole.
std::optional<int> ProjectKindFromIdentifier(std::string_view id);
// The kind config.ini names: its text up to the first NUL byte (or its end).
// Nothing when the file is missing, unreadable or names no known project.
std::optional<int> ReadProjectKindFile(const std::string& program_dir);
// The same for the config.ini at `path`.
std::optional<int> ReadProjectKindFromFile(const std::string& path);
// Writes the 12-byte form of `kind` to config.ini; false when it cannot.
bool WriteProjectKindFile(const std::string& program_dir, int kind);

// The start-up configuration of a run and the two template commands. Files are
// taken from `program_dir` (a temporary folder in tests) or, in the program,
// from the running executable's ConfigLocations: beside a program run from its
// build folder, from the per-user configuration folder and the shared data
// folder for an installed one. Never from the current directory.
class ProjectConfig {
 public:
  ProjectConfig(std::string program_dir, AppContext& context, NodeTemplate& node_template,
                Prompter& prompter);
  ProjectConfig(ConfigLocations locations, AppContext& context, NodeTemplate& node_template,
                Prompter& prompter);

  // Called whenever the PROG layout has been replaced, so the service list can
  // rebuild its columns.
  void SetColumnsChanged(std::function<void()> callback) { columns_changed_ = std::move(callback); }

  // Settles the project kind from config.ini, asking with the project choice
  // dialog until the user picks one when the file is missing or unknown, and
  // then rewriting it. Cannot fail.
  int LoadProjectKind();

  // Loads script.ini, or reports it missing (or unreadable, with the reason)
  // and offers to parse a header. A script.ini that is a failed template (no
  // layouts, a pos beyond the columns) is reported and the offer made too,
  // keeping the file. True when layouts were loaded from one of them.
  bool LoadStartupTemplate();

  // Asks for a header, parses it and, when `save`, writes script.ini with the
  // save-template command's messages. False on cancel or a failed parse.
  bool ChooseTemplate(bool save);

  // The load-template command: ChooseTemplate without saving, then `reopen`
  // (the caller re-opens the user database of the image it last opened; it runs
  // whether or not a new template was taken).
  void LoadTemplateCommand(const std::function<void()>& reopen);

  // The save-template command: writes script.ini and reports "Save template ok."
  // or "Template doesn't exist!"; a file that cannot be created is not reported.
  // Returns 1 written, 0 no layouts, -1 not writable.
  int SaveTemplateCommand();

  // Where config.ini and script.ini are written (and reported missing).
  std::string ConfigPath() const { return locations_.WritePath(kConfigFileName); }
  std::string ScriptPath() const { return locations_.WritePath(kScriptFileName); }
  const ConfigLocations& locations() const { return locations_; }

 private:
  void NotifyColumns() {
    if (columns_changed_) columns_changed_();
  }

  ConfigLocations locations_;
  AppContext& context_;
  NodeTemplate& template_;
  Prompter& prompter_;
  std::function<void()> columns_changed_;
};

}  // namespace velmora
