#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "files/flash_image.h"

namespace velmora {

// One chunk as the receiver reports it: the first 64 bytes of its 128-byte
// chunk header (files/flash_image.h; big-endian numbers, zero-terminated
// texts).
struct ChunkInfo {
  uint32_t id = 0;
  uint32_t length = 0;  // bytes after the first 16 header bytes that the crc covers
  uint32_t offset = 0;  // distance to the next chunk's start; 0 on the last chunk
  uint32_t crc = 0;
  std::string name;
  std::string version;
  std::string time;
};

struct ChunkList {
  uint32_t flash_size = 0;   // from the flash kind byte
  uint32_t second_byte = 0;  // kept as the receiver sent it
  std::vector<ChunkInfo> entries;
};

inline constexpr std::size_t kChunkListPrefix = 2;  // flash kind, second byte
// The download's chunk table has room for this many chunks; a longer list is
// refused.
inline constexpr std::size_t kMaxChunks = 16;
// The old generations' "version -r" reply lands in a buffer of this size.
inline constexpr std::size_t kChunkListBufferSize = 2048;

// Kinds of the chunk ids the client knows, matched on the upper 16 bits: 1 for
// 0xE300...., 2 for 0x02FD...., 3 for the default database, 4 for the user
// database; 0 for any other id.
int ChunkKind(uint32_t id);

// Flash size for the flash kind byte: 0x80000, 0x100000, 0x200000, or 0 for 0
// and unknown kinds.
uint32_t FlashSizeForKind(uint8_t kind);

// Decodes the chunk-list bytes (flash kind, second byte, then one 128-byte
// chunk header per chunk; a trailing part shorter than 128 bytes is ignored).
// Chunks of kind 1 and 4 get crc kChunkNoCrc. Returns 0, or 11 when there are fewer
// than 2 bytes or more than kMaxChunks chunks.
[[nodiscard]] int ParseChunkList(std::span<const uint8_t> bytes, ChunkList& out);

}  // namespace velmora
