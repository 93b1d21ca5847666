/*
 * Reads a flash image as a chain of 128-byte big-endian headers. ScanChunks starts at file offset
 * 0 and follows each header's offset field to the next chunk. It checks every header for sane
 * fields and a matching CRC, and records where the default and user database chunks lie. The walk
 * ends well only on a chunk whose offset is 0; any other stop leaves count at 0 but keeps the
 * chunks and layout found so far.
 */
#include "files/flash_image.h"

#include <algorithm>
#include <cstring>

#include "common/byte_order.h"
#include "common/file_io.h"

namespace velmora {
namespace {

// Text fields end at the first NUL or after `n` bytes; a 16-byte name with no NUL keeps all 16.
std::string HeaderText(const uint8_t* p, std::size_t n) {
  const auto* end = std::find(p, p + n, uint8_t{0});
  return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p));
}

}  // namespace

ChunkHeader DecodeChunkHeader(std::span<const uint8_t, kChunkHeaderSize> b) {
  ChunkHeader h;
  h.id = LoadBe32(&b[0]);
  h.length = LoadBe32(&b[4]);
  h.offset = LoadBe32(&b[8]);
  h.crc = LoadBe32(&b[12]);
  h.name = HeaderText(&b[16], 16);
  h.version = HeaderText(&b[32], 16);
  h.time = HeaderText(&b[48], 16);
  h.lead = b[kChunkLeadOffset];
  return h;
}

uint32_t ChunkCrc(std::span<const uint8_t> data, const CrcTable& crc) {
  uint32_t run = kCrcStart;
  // The running value carries from piece to piece; 2500 bytes are fed as 1024, 1024 and 452.
  for (std::size_t off = 0; off < data.size(); off += 1024) {
    std::size_t n = std::min<std::size_t>(1024, data.size() - off);
    run = Crc32(crc, run, data.data() + off, static_cast<std::ptrdiff_t>(n));
  }
  return run;
}

ChunkScan ScanChunks(std::span<const uint8_t> image, const CrcTable& crc) {
  ChunkScan scan;
  // Positions are 64-bit so that p plus a header or a chunk length cannot wrap.
  const int64_t file_length = static_cast<int64_t>(image.size());
  int64_t p = 0;
  int count = 0;
  while (true) {
    // The chain must end on a chunk whose offset is 0.
    if (p + kChunkHeaderSize > file_length) return scan;
    ChunkHeader h = DecodeChunkHeader(
        std::span<const uint8_t, kChunkHeaderSize>(image.data() + p, kChunkHeaderSize));
    // After the first chunk, the id's top two bytes must add up to 0xFF; for kChunkDefaultDb 0x03
    // + 0xFC = 0xFF.
    if (count > 0 && ((h.id >> 16) & 0xFFu) + ((h.id >> 24) & 0xFFu) != 0xFFu) return scan;
    if (h.offset > kMaxChunkOffset) return scan;
    // The CRC-covered bytes must end before the next chunk: with offset 0x1000 the length may be
    // at most 0xFF0.
    if (h.offset != 0 && h.length > h.offset - kChunkCrcStart) return scan;
    ChunkEntry entry{p, h, ChunkCrcStatus::kNone};
    if (h.crc != kChunkNoCrc) {
      if (p + kChunkCrcStart + static_cast<int64_t>(h.length) > file_length) return scan;
      uint32_t actual = ChunkCrc(image.subspan(static_cast<std::size_t>(p) + kChunkCrcStart, h.length), crc);
      if (actual != h.crc) {
        entry.crc_status = ChunkCrcStatus::kBad;
        scan.chunks.push_back(std::move(entry));
        return scan;
      }
      entry.crc_status = ChunkCrcStatus::kOk;
    }
    ++count;
    scan.layout.chunk_count = count;
    if (h.id == kChunkDefaultDb) {
      scan.layout.default_db_offset = p;
      scan.layout.default_db_size = h.offset;
    } else if (h.id == kChunkUserDb) {
      scan.layout.user_db_offset = p;
      // The stored size counts the 16 uncovered header bytes too: length 0x1000 gives 0x1010.
      scan.layout.user_db_size = static_cast<int64_t>(h.length) + kChunkCrcStart;
    }
    scan.chunks.push_back(std::move(entry));
    if (h.offset == 0) {
      scan.count = count;
      return scan;
    }
    p += h.offset;
  }
}

ChunkScan ScanChunks(const std::string& path, const CrcTable& crc) {
  const FileContents file = ReadLimitedFile(path, kFlashImageLimit);
  // An unreadable or oversized file gives the same empty result as a broken chain at its first
  // chunk.
  if (!file.ok()) return ChunkScan{};
  return ScanChunks(file.bytes, crc);
}

}  // namespace velmora
