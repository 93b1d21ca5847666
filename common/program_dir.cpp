/*
 * Reads the /proc/self/exe link and keeps the text up to and including its last slash, returning
 * empty on any failure.
 */
#include "common/program_dir.h"

#include <unistd.h>

#include <array>

namespace velmora {

std::string ProgramDirectory() {
  std::array<char, 4096> buf{};
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  std::string path(buf.data(), static_cast<std::size_t>(n));
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  return path.substr(0, slash + 1);
}

}  // namespace velmora
