#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/settings_store.h"

namespace velmora {

// The File menu's recent files: the last eight files opened or saved under a
// new name, newest first, kept in the settings store as "Recent File 1" to
// "Recent File 8".
inline constexpr int kRecentFileCount = 8;
inline constexpr std::string_view kRecentFileKey = "Recent File ";  // followed by 1..8

// The entry under the recent files that empties the list.
inline constexpr std::string_view kClearRecentFilesText = "Clear Recent Files";

// What the editor says when a recent file chosen from the menu is gone:
// "The file PATH no longer exists. It was taken off the recent files."
std::string MissingRecentFileMessage(std::string_view path);

class RecentFiles {
 public:
  // Takes the list from the store: "Recent File 1" on, up to the first
  // missing or empty value; at most eight, without repeats.
  void Load(const SettingsStore& store);
  // Writes the list, emptying the keys beyond it. False when the store
  // refused a value.
  bool Save(SettingsStore& store) const;

  // Puts `path` (made absolute) first, removing an earlier entry of the same
  // file and whatever falls beyond eight.
  void Add(const std::string& path);
  // Removes `path`; false when it was not listed.
  bool Remove(const std::string& path);
  // Removes the files that no longer exist (the menu does so before it is
  // shown, or when opening one fails); the number removed.
  int DropMissing();
  // A recent file was chosen: true when `path` is no longer a file, which
  // is then taken off the list (MissingRecentFileMessage tells the user).
  bool DropIfMissing(const std::string& path);
  void Clear() { paths_.clear(); }

  const std::vector<std::string>& paths() const { return paths_; }
  // "&1 image.bin": the menu entry of the index-th file (0-based), with its
  // mnemonic number and the file's name ("&&" for an ampersand in it); the
  // full path is the entry's tip.
  std::string MenuText(int index) const;

 private:
  static std::string Normal(const std::string& path);
  std::vector<std::string> paths_;
};

}  // namespace velmora
