/*
 * Keeps a newest-first list of at most kRecentFileCount paths, loaded from and saved to numbered
 * settings keys. Add and Remove compare normalized absolute paths, while Load takes stored values
 * as they are.
 */
#include "common/recent_files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace velmora {

std::string RecentFiles::Normal(const std::string& path) {
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(path, ec);
  // When absolute() fails, the path is kept as given. lexically_normal only rewrites "." and ".."
  // in the text, so links are not resolved.
  return ec ? path : absolute.lexically_normal().string();
}

void RecentFiles::Load(const SettingsStore& store) {
  paths_.clear();
  for (int n = 1; n <= kRecentFileCount; ++n) {
    const auto value = store.ReadString(std::string(kRecentFileKey) + std::to_string(n));
    // Loading stops at the first gap, so values under later keys are ignored.
    if (!value || value->empty()) break;
    if (std::find(paths_.begin(), paths_.end(), *value) == paths_.end()) paths_.push_back(*value);
  }
}

bool RecentFiles::Save(SettingsStore& store) const {
  bool stored = true;
  for (int n = 1; n <= kRecentFileCount; ++n) {
    const auto index = static_cast<std::size_t>(n - 1);
    const std::string value = index < paths_.size() ? paths_[index] : std::string();
    // The call comes before `&& stored` so that every key is still written after one write fails.
    stored = store.WriteString(std::string(kRecentFileKey) + std::to_string(n), value) && stored;
  }
  return stored;
}

void RecentFiles::Add(const std::string& path) {
  if (path.empty()) return;
  const std::string normal = Normal(path);
  // Erasing first means a file added again moves to the front instead of appearing twice.
  std::erase(paths_, normal);
  paths_.insert(paths_.begin(), normal);
  if (paths_.size() > static_cast<std::size_t>(kRecentFileCount)) {
    paths_.resize(static_cast<std::size_t>(kRecentFileCount));
  }
}

bool RecentFiles::Remove(const std::string& path) {
  const std::string normal = Normal(path);
  const auto before = paths_.size();
  // Both forms are matched because loaded entries may not be normalized.
  std::erase_if(paths_, [&](const std::string& p) { return p == path || p == normal; });
  return paths_.size() != before;
}

int RecentFiles::DropMissing() {
  const auto before = paths_.size();
  std::erase_if(paths_, [](const std::string& p) {
    std::error_code ec;
    // The error_code overload returns false on error, so an unreadable path counts as missing.
    return !std::filesystem::is_regular_file(p, ec);
  });
  return static_cast<int>(before - paths_.size());
}

std::string RecentFiles::MenuText(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= paths_.size()) return {};
  const std::string& path = paths_[static_cast<std::size_t>(index)];
  const auto slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // The 0-based index becomes a 1-based mnemonic, so the first entry reads "&1 ".
  std::string text = "&" + std::to_string(index + 1) + " ";
  for (char c : name) {
    if (c == '&') text += '&';  // a literal ampersand, not a mnemonic
    text += c;
  }
  return text;
}

}  // namespace velmora
