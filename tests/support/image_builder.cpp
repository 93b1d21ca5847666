/*
 * Lays out test flash images as a run of chunks, each made of a 128-byte header, its body and then
 * slack bytes of 0xFF. Add appends a chunk and returns its index. Build walks the chunks in order,
 * writing each header's id, length, next offset, text fields and lead byte. The crc comes last,
 * after the body is written, because it covers bytes beyond the header. OffsetOf repeats Build's
 * extent arithmetic, so the two must stay in step.
 */
#include "tests/support/image_builder.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "common/byte_order.h"

namespace velmora::testing {

std::size_t ImageBuilder::Add(Chunk chunk) {
  chunks_.push_back(std::move(chunk));
  return chunks_.size() - 1;
}

std::size_t ImageBuilder::OffsetOf(std::size_t index) const {
  std::size_t at = 0;
  for (std::size_t i = 0; i < index && i < chunks_.size(); ++i) {
    // Uses the same extent as Build (header, body, slack): a body of 100 with slack 28 puts the
    // next chunk 256 bytes further on.
    at += 128 + chunks_[i].body.size() + chunks_[i].slack;
  }
  return at;
}

std::vector<uint8_t> ImageBuilder::Build(std::size_t trailing) const {
  std::vector<uint8_t> out;
  for (std::size_t i = 0; i < chunks_.size(); ++i) {
    const Chunk& c = chunks_[i];
    const std::size_t start = out.size();
    out.resize(start + 128, 0);
    uint8_t* h = out.data() + start;
    StoreBe32(h, c.id);
    // The default length is header bytes 16..127 (112) plus the body; slack is not included.
    const uint32_t length = c.length_override.value_or(static_cast<uint32_t>(112 + c.body.size()));
    const uint32_t extent = static_cast<uint32_t>(128 + c.body.size() + c.slack);
    const uint32_t offset =
        c.offset_override.value_or(i + 1 < chunks_.size() ? extent : 0u);
    StoreBe32(h + 4, length);
    StoreBe32(h + 8, offset);
    // Each text field is cut at 16 bytes, and a shorter one leaves the zero fill after it.
    std::memcpy(h + 16, c.name.data(), std::min<std::size_t>(16, c.name.size()));
    std::memcpy(h + 32, c.version.data(), std::min<std::size_t>(16, c.version.size()));
    std::memcpy(h + 48, c.time.data(), std::min<std::size_t>(16, c.time.size()));
    h[64] = c.lead;
    out.insert(out.end(), c.body.begin(), c.body.end());
    out.insert(out.end(), c.slack, 0xFF);
    // The pointer is taken again because the inserts above may have reallocated out.
    h = out.data() + start;
    // With Crc::kNone this constant is stored as it is and no crc is computed.
    uint32_t crc = 0x4E435243u;
    if (c.crc != Chunk::Crc::kNone) {
      // Coverage starts at header byte 16 and runs for length bytes. It is clipped to the bytes
      // the chunk holds, so a large length_override cannot read into the next chunk.
      const std::size_t covered = std::min<std::size_t>(length, out.size() - start - 16);
      crc = kCrcStart;
      // Fed in 1024-byte pieces, with the running value carried from one call to the next.
      for (std::size_t off = 0; off < covered; off += 1024) {
        std::size_t n = std::min<std::size_t>(1024, covered - off);
        crc = Crc32(crc_, crc, h + 16 + off, static_cast<std::ptrdiff_t>(n));
      }
      // Flipping one bit makes the stored crc differ from the real one.
      if (c.crc == Chunk::Crc::kWrong) crc ^= 0x00010000u;
    }
    StoreBe32(h + 12, crc);
  }
  out.insert(out.end(), trailing, 0xFF);
  return out;
}

bool ImageBuilder::WriteTo(const std::string& path, std::size_t trailing) const {
  auto bytes = Build(trailing);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // False when the file could not be opened or the write failed, as the stream state shows.
  return static_cast<bool>(f);
}

std::vector<uint8_t> PatternBytes(std::size_t size, uint32_t seed) {
  std::vector<uint8_t> out(size);
  // Seed 0 still gives a nonzero start state (0 × k + 1 = 1). Each step is an xorshift by 13, 17
  // and 5, and the low byte of the state becomes the output byte.
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  return out;
}

}  // namespace velmora::testing
