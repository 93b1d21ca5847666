#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "common/settings_store.h"

namespace velmora {

// Appended to a file's name for the copy kept of it.
inline constexpr std::string_view kBackupSuffix = ".bak";
// The setting that turns the copies off: "0" off, anything else (or none) on.
inline constexpr std::string_view kKeepBackupsKey = "Keep Backups";

// Never lose a file: the first time in a run of the program that an existing
// image or database file is about to be overwritten, the file as it is is
// kept beside it as NAME.bak (an older NAME.bak is replaced). Once per file
// for each run, so the copy is always the file as it was before this run
// changed it. A symbolic link is followed as the write follows it: the copy
// is of its target and lies beside the target. One object lives for the whole
// run in the AppContext.
class FileBackups {
 public:
  bool enabled() const { return enabled_; }
  void set_enabled(bool enabled) { enabled_ = enabled; }
  // Takes the setting from the store (kept on without one).
  void LoadSetting(const SettingsStore& store);
  static bool SaveSetting(SettingsStore& store, bool enabled);

  // Call before writing `path`. Keeps the copy when this is the first
  // overwrite of that file in this run. True when the write may go on (the
  // copy is kept, was kept before, is not needed or is turned off); false,
  // with the reason in `error`, when the copy could not be written: the
  // caller must not overwrite the file then.
  bool BeforeOverwrite(const std::string& path, std::string* error = nullptr);

  // Where the copy of `path` goes: its target's name with ".bak". Nothing
  // when the links of `path` cannot be followed.
  static std::optional<std::string> BackupPathOf(const std::string& path);
  // Whether this run has kept (or no longer needs to keep) a copy of `path`.
  bool Handled(const std::string& path) const;

 private:
  static std::optional<std::string> Key(const std::string& path);

  bool enabled_ = true;
  std::set<std::string> handled_;  // absolute targets already copied this run
};

}  // namespace velmora
