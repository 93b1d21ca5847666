/*
 * Works out where config files are read and written. Resolve starts from Beside, which uses the
 * program folder only. It then looks for an installed share folder next to that folder and takes a
 * per-user base from an absolute $XDG_CONFIG_HOME or from the home folder. Writes move to the
 * per-user folder when the program is installed or its folder cannot be written. ForRunningProgram
 * feeds Resolve the real environment. ReadPath walks the read folders in order and falls back to
 * the write path, and PrepareWriteDir makes that folder before a write.
 */
#include "common/config_locations.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "common/program_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// An empty folder stays empty rather than becoming "/", which would point at the root.
std::string WithSlash(std::string dir) {
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

// The user's home from the password database, for a process started without
// $HOME.
std::string PasswdHome() {
  struct passwd entry {};
  struct passwd* found = nullptr;
  // If the lookup fails or finds no entry, the result is empty and no per-user folder comes from
  // it.
  std::string buffer(16384, '\0');
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr) {
    return {};
  }
  return found->pw_dir;
}

bool IsDirectory(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

}  // namespace

ConfigLocations ConfigLocations::Beside(std::string program_dir) {
  ConfigLocations l;
  l.program_dir_ = WithSlash(std::move(program_dir));
  // An unknown program folder is never taken for the current directory.
  if (!l.program_dir_.empty()) l.read_dirs_ = {l.program_dir_};
  l.write_dir_ = l.program_dir_;
  return l;
}

ConfigLocations ConfigLocations::Resolve(const std::string& program_dir,
                                         const std::string& xdg_config_home,
                                         const std::string& home, bool program_dir_writable) {
  ConfigLocations l = Beside(program_dir);
  std::string shared;
  if (!l.program_dir_.empty()) {
    const std::string candidate =
        l.program_dir_ + "../share/" + std::string(kSharedDataFolder) + "/";
    // For example, "/usr/bin/" gives "/usr/bin/../share/velmora/", which normalizes to
    // "/usr/share/velmora/".
    if (IsDirectory(candidate)) {
      shared = WithSlash(fs::path(candidate).lexically_normal().string());
    }
  }
  // The XDG rule: a relative $XDG_CONFIG_HOME is ignored.
  std::string user_base;
  if (!xdg_config_home.empty() && xdg_config_home.front() == '/') {
    user_base = WithSlash(xdg_config_home);
  } else if (!home.empty()) {
    user_base = WithSlash(home) + ".config/";
  }
  const bool installed = !shared.empty();
  const bool beside_ok = program_dir_writable && !l.program_dir_.empty();
  // Without a user base, writes stay beside the program even when it is installed. Otherwise the
  // read order becomes per-user, then program folder, then share.
  if ((installed || !beside_ok) && !user_base.empty()) {
    l.per_user_ = true;
    l.write_dir_ = user_base + kUserConfigFolder + "/";
    l.read_dirs_.insert(l.read_dirs_.begin(), l.write_dir_);
  }
  if (installed) l.read_dirs_.push_back(shared);
  return l;
}

ConfigLocations ConfigLocations::ForRunningProgram() {
  const std::string program_dir = ProgramDirectory();
  std::string home = Env("HOME");
  if (home.empty()) home = PasswdHome();
  const bool writable = !program_dir.empty() && ::access(program_dir.c_str(), W_OK) == 0;
  return Resolve(program_dir, Env("XDG_CONFIG_HOME"), home, writable);
}

std::string ConfigLocations::ReadPath(std::string_view name) const {
  for (const std::string& dir : read_dirs_) {
    std::string path = dir + std::string(name);
    if (::access(path.c_str(), R_OK) == 0) return path;
  }
  // When no folder holds a readable copy, the caller gets the write path, where its read fails or
  // a new file will go.
  return WritePath(name);
}

bool ConfigLocations::PrepareWriteDir() const {
  // An empty write folder, meaning an unknown program folder with no user base, counts as ready.
  if (write_dir_.empty() || IsDirectory(write_dir_)) return true;
  std::error_code ec;
  fs::create_directories(write_dir_, ec);
  return !ec && IsDirectory(write_dir_);
}

}  // namespace velmora
