#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The folder name of Velmora's files under the per-user configuration folder
// and under <prefix>/share.
inline constexpr char kUserConfigFolder[] = "Velmora";
inline constexpr char kSharedDataFolder[] = "velmora";

// Where a run finds and keeps config.ini and script.ini.
//
// A program run from its build or unpacked folder keeps both beside itself,
// as the receiver's own tools do. An installed program (one with
// ../share/velmora/ beside its folder) or one whose folder takes no new files
// writes them to the per-user configuration folder ($XDG_CONFIG_HOME/Velmora/,
// else ~/.config/Velmora/) and reads them from there first, then from beside
// the program, then from <prefix>/share/velmora/, which ships the demo's
// script.ini. Nothing is ever written beside an installed program.
class ConfigLocations {
 public:
  // Reads and writes in `program_dir` only (a portable folder; tests).
  static ConfigLocations Beside(std::string program_dir);

  // The rules above for an executable in `program_dir` (ending in '/').
  // `xdg_config_home` and `home` are the environment's values (empty when
  // unset); `program_dir_writable` says whether new files can be made there.
  static ConfigLocations Resolve(const std::string& program_dir, const std::string& xdg_config_home,
                                 const std::string& home, bool program_dir_writable);

  // Resolve for the running executable and the process's environment.
  static ConfigLocations ForRunningProgram();

  // The folders `name` is looked for in, in order; each ends in '/'.
  const std::vector<std::string>& read_dirs() const { return read_dirs_; }
  // The folder new files go to, ending in '/'.
  const std::string& write_dir() const { return write_dir_; }
  // The executable's folder, ending in '/' (empty when unknown).
  const std::string& program_dir() const { return program_dir_; }
  // True when writes go to the per-user folder rather than beside the program.
  bool per_user() const { return per_user_; }

  // The first readable file `name` in the read folders; the write path when
  // none holds one.
  std::string ReadPath(std::string_view name) const;
  // Where `name` is written.
  std::string WritePath(std::string_view name) const { return write_dir_ + std::string(name); }
  // Makes the write folder (and its parents) when it is missing. False when
  // it cannot be made; the write that follows then fails as it would have.
  bool PrepareWriteDir() const;

 private:
  std::string program_dir_;
  std::vector<std::string> read_dirs_;
  std::string write_dir_;
  bool per_user_ = false;
};

}  // namespace velmora
