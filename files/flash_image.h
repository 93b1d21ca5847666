#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "common/file_io.h"

namespace velmora {

// A flash image is a chain of chunks, each starting with a 128-byte header whose
// numbers are big-endian:
//   0 id, 4 length (bytes after the first 16 that the crc covers), 8 offset (to
//   the next chunk; 0 on the last), 12 crc, 16 name, 32 version, 48 time (text),
//   64 lead (user database chunk: 64 KiB blocks before the database image; 0xFF
//   means none), 65.. reserved.
inline constexpr uint32_t kChunkDefaultDb = 0x03FC0100u;
inline constexpr uint32_t kChunkUserDb = 0x04FB0100u;
// The crc value whose bytes spell "NCRC": the chunk carries no CRC.
inline constexpr uint32_t kChunkNoCrc = 0x4E435243u;
inline constexpr int kChunkHeaderSize = 128;
// Bytes at the start of the header that are not covered by the crc.
inline constexpr int kChunkCrcStart = 16;
inline constexpr int kChunkLeadOffset = 64;
inline constexpr uint8_t kNoLead = 0xFF;
inline constexpr uint32_t kMaxChunkOffset = 0x200000u;  // 2 MiB
// The receiver's chunk list names at most 16 chunks, and each chunk lies at
// most kMaxChunkOffset after the one before; the receivers' flash itself is
// 2 MiB. No image the program can use is larger than this, and a larger file
// is refused before it is read.
inline constexpr int kMaxImageChunks = 16;
inline constexpr FileLimit kFlashImageLimit{uint64_t{kMaxImageChunks} * kMaxChunkOffset,
                                            "flash image"};
inline constexpr int64_t kLeadBlockSize = 65536;
// An image without a default database chunk keeps the default database here.
inline constexpr int64_t kFixedDefaultDbStart = 0xC0080;
inline constexpr int64_t kFixedDefaultDbEnd = 0xDFF80;

struct ChunkHeader {
  uint32_t id = 0;
  uint32_t length = 0;
  uint32_t offset = 0;
  uint32_t crc = 0;
  std::string name;     // text up to its first NUL, at most 16 bytes
  std::string version;
  std::string time;
  uint8_t lead = kNoLead;
};

// Decodes a header from at least 128 bytes.
ChunkHeader DecodeChunkHeader(std::span<const uint8_t, kChunkHeaderSize> bytes);

// Where the two databases lie in an image; 0 means "not found".
struct ImageLayout {
  int32_t chunk_count = 0;
  int64_t user_db_offset = 0;      // file offset of the user database chunk
  int64_t user_db_size = 0;        // its length + 16
  int64_t default_db_offset = 0;   // file offset of the default database chunk
  int64_t default_db_size = 0;     // its offset field (distance to the next chunk)
};

enum class ChunkCrcStatus { kOk, kNone, kBad };

struct ChunkEntry {
  int64_t at = 0;  // file offset of the chunk
  ChunkHeader header;
  ChunkCrcStatus crc_status = ChunkCrcStatus::kNone;
};

struct ChunkScan {
  // Chunks walked when the chain ended properly on a zero offset; 0 when the
  // walk stopped on a broken chain (what was found before stays in `layout`).
  int count = 0;
  ImageLayout layout;
  // Every chunk the walk accepted, plus the one whose CRC did not match when
  // that stopped the walk.
  std::vector<ChunkEntry> chunks;
};

// Walks the chunk chain of an image held in memory.
ChunkScan ScanChunks(std::span<const uint8_t> image, const CrcTable& crc);
// The same for a file; an unreadable file, or one larger than
// kFlashImageLimit, gives count 0 and an empty layout.
ChunkScan ScanChunks(const std::string& path, const CrcTable& crc);

// CRC over `length` bytes from chunk offset 16, fed in 1024-byte pieces.
uint32_t ChunkCrc(std::span<const uint8_t> chunk_data, const CrcTable& crc);

}  // namespace velmora
