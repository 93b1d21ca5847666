#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velmora {

// Reads a whole file. Nothing when it cannot be opened or read.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path);

// Reads `count` bytes at `offset`. Nothing when the file cannot be opened or
// holds fewer bytes there.
std::optional<std::vector<uint8_t>> ReadFileRange(const std::string& path, uint64_t offset,
                                                  std::size_t count);

// Size of a file in bytes, nothing when it cannot be opened.
std::optional<uint64_t> FileSize(const std::string& path);

// Writes `bytes` to a temporary file beside `path`, flushes it to disk and
// renames it over `path`. On any failure the old file is left exactly as it was
// and the temporary file is removed. Returns true when `path` now holds `bytes`.
bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes);

}  // namespace velmora
