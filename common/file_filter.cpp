/*
 * Parses a filter text of "label(pattern)" entries separated by '|' into at most kMaxTypes types,
 * then derives the dialog's name-field texts from them. The constructor fills types_ once, and
 * every later method reads it through TypeAt, which turns an out-of-range index into nullptr so
 * each method has a fallback. For example, "Open Bin File(*.bin)|Default DB File(*.ddf)" gives two
 * types whose extensions are ".bin" and ".ddf". Every name method except CompleteSaveName passes
 * its result through Truncated.
 */
#include "common/file_filter.h"

namespace velmora {
namespace {

// Keeps at most kMaxNameLength bytes, so a shorter name comes back whole.
std::string Truncated(std::string_view name) {
  return std::string(name.substr(0, FileFilter::kMaxNameLength));
}

// Splits a path into its folder part (up to and including the last '/') and
// the name after it.
std::pair<std::string_view, std::string_view> SplitName(std::string_view path) {
  const auto slash = path.rfind('/');
  // Without a slash the folder is empty and the whole path is the name.
  if (slash == std::string_view::npos) return {std::string_view{}, path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

}  // namespace

FileFilter::FileFilter(std::string_view filter) {
  // Entries beyond kMaxTypes are dropped, even when text remains.
  while (!filter.empty() && types_.size() < kMaxTypes) {
    const auto bar = filter.find('|');
    const std::string_view entry = filter.substr(0, bar);
    // When no '|' is left, the entry was the rest of the text, and emptying the filter ends the
    // loop.
    filter = bar == std::string_view::npos ? std::string_view{} : filter.substr(bar + 1);
    if (entry.empty()) continue;
    Type type;
    type.label = std::string(entry);
    const auto open = entry.find('(');
    if (open != std::string_view::npos) {
      // Without a ')' the pattern runs to the entry's end, so "Bin(*.bin" still gives "*.bin".
      const auto close = entry.find(')', open + 1);
      type.pattern = std::string(entry.substr(
          open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1));
    }
    const auto dot = type.pattern.find('.');
    // An entry with no '(' has an empty pattern and therefore no extension.
    if (dot != std::string::npos) type.extension = type.pattern.substr(dot);
    types_.push_back(std::move(type));
  }
}

const FileFilter::Type* FileFilter::TypeAt(int type) const {
  if (type < 0 || type >= static_cast<int>(types_.size())) return nullptr;
  return &types_[static_cast<std::size_t>(type)];
}

std::string FileFilter::InitialName(std::string_view default_name) const {
  if (!default_name.empty()) return Truncated(default_name);
  const Type* first = TypeAt(0);
  // With no types at all this gives just "*".
  return Truncated("*" + (first ? first->extension : std::string()));
}

int FileFilter::InitialType(std::string_view default_name) const {
  // The first dot is used, so "a.tar.gz" is matched against ".tar.gz".
  const auto dot = default_name.find('.');
  if (dot == std::string_view::npos) return 0;
  const std::string_view extension = default_name.substr(dot);
  for (std::size_t i = 0; i < types_.size(); ++i) {
    if (types_[i].extension == extension) return static_cast<int>(i);
  }
  return 0;
}

std::string FileFilter::NameForType(std::string_view typed, int type) const {
  const Type* chosen = TypeAt(type);
  if (chosen == nullptr) return Truncated(typed);
  auto [folder, name] = SplitName(typed);
  // A name without a dot stays whole, because find returns npos.
  name = name.substr(0, name.find('.'));
  if (name.empty()) return Truncated(std::string(folder) + "*" + chosen->extension);
  return Truncated(std::string(folder) + std::string(name) + chosen->extension);
}

std::string FileFilter::CompleteSaveName(std::string_view chosen, int type) const {
  const Type* selected = TypeAt(type);
  const auto [folder, name] = SplitName(chosen);
  // The name stays as chosen when it already has a dot or the type is unknown, and also when the
  // extension is a bare "." or holds a wildcard, as ".*" from "*.*" does.
  if (selected == nullptr || name.empty() || name.find('.') != std::string_view::npos ||
      selected->extension.size() < 2 || selected->extension.find('*') != std::string::npos) {
    return std::string(chosen);
  }
  // For example, "dir/out" with a ".bin" type gives "dir/out.bin". This result is not truncated.
  return std::string(chosen) + selected->extension;
}

}  // namespace velmora
