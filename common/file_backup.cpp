#include "common/file_backup.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "common/file_io.h"

namespace velmora {
namespace {

constexpr std::string_view kOff = "0";
constexpr std::string_view kOn = "1";
// The copy is read whole; no image or database file comes near this.
constexpr FileLimit kBackupLimit{64u << 20, "file this program keeps a copy of"};

}  // namespace

void FileBackups::LoadSetting(const SettingsStore& store) {
  const auto value = store.ReadString(std::string(kKeepBackupsKey));
  enabled_ = !value || *value != kOff;
}

bool FileBackups::SaveSetting(SettingsStore& store, bool enabled) {
  return store.WriteString(std::string(kKeepBackupsKey), std::string(enabled ? kOn : kOff));
}

std::optional<std::string> FileBackups::Key(const std::string& path) {
  const auto target = WriteTarget(path);
  if (!target) return std::nullopt;
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(*target, ec);
  if (ec) return *target;
  return absolute.lexically_normal().string();
}

std::optional<std::string> FileBackups::BackupPathOf(const std::string& path) {
  const auto target = WriteTarget(path);
  if (!target) return std::nullopt;
  return *target + std::string(kBackupSuffix);
}

bool FileBackups::Handled(const std::string& path) const {
  const auto key = Key(path);
  return key && handled_.count(*key) != 0;
}

bool FileBackups::BeforeOverwrite(const std::string& path, std::string* error) {
  if (!enabled_) return true;
  const auto key = Key(path);
  // A path whose links cannot be followed cannot be written either; the
  // write itself says why.
  if (!key || handled_.count(*key)) return true;
  const auto target = WriteTarget(path);
  struct stat st {};
  if (!target || ::stat(target->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    // Nothing to keep yet: the first overwrite of an existing file comes later.
    return true;
  }
  const FileContents old = ReadLimitedFile(*target, kBackupLimit);
  const std::string backup = *target + std::string(kBackupSuffix);
  std::string reason;
  if (!old.ok()) {
    reason = old.message;
  } else if (!WriteFileAtomically(backup, old.bytes, &reason)) {
    // reason set by the write
  } else {
    handled_.insert(*key);
    return true;
  }
  if (error) {
    *error = "The file as it was could not be kept as " + backup + " (" + reason +
             "). Nothing was written.";
  }
  return false;
}

}  // namespace velmora
