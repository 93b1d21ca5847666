#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/crc32.h"

namespace velmora::testing {

// Builds flash images chunk by chunk for tests: each chunk is a 128-byte
// big-endian header followed by its body. By default a chunk's length covers
// header bytes 16..127 plus the body, its offset is the distance to the next
// chunk (0 on the last), and its crc is the real CRC over the covered bytes.
class ImageBuilder {
 public:
  struct Chunk {
    uint32_t id = 0;
    std::vector<uint8_t> body;  // bytes after the 128-byte header
    std::string name, version, time;
    uint8_t lead = 0xFF;        // header byte 64
    // Extra bytes after the body that belong to the chunk's extent but not to
    // its length (and so not to its crc), as flash slots have.
    std::size_t slack = 0;
    enum class Crc { kReal, kNone, kWrong } crc = Crc::kReal;
    std::optional<uint32_t> length_override;
    std::optional<uint32_t> offset_override;
  };

  // Adds a chunk; returns its index for later tweaks through chunk().
  std::size_t Add(Chunk chunk);
  Chunk& chunk(std::size_t index) { return chunks_[index]; }

  // The whole image. `trailing` bytes of 0xFF follow the last chunk.
  std::vector<uint8_t> Build(std::size_t trailing = 0) const;
  // File offset at which chunk `index` starts in Build()'s output.
  std::size_t OffsetOf(std::size_t index) const;

  // Writes the image to a file; false when it cannot.
  bool WriteTo(const std::string& path, std::size_t trailing = 0) const;

 private:
  std::vector<Chunk> chunks_;
  CrcTable crc_;
};

// A chunk body of `size` bytes filled with a repeatable pattern from `seed`.
std::vector<uint8_t> PatternBytes(std::size_t size, uint32_t seed);

}  // namespace velmora::testing
