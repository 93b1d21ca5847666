/*
 * Decodes the receiver's chunk-list reply into a ChunkList. The first byte picks the flash size
 * and the second is kept as sent. Each following fixed-size header yields one ChunkInfo of
 * big-endian numbers and bounded texts. ParseChunkList uses ChunkKind, which classifies ids by
 * their upper 16 bits, to blank the crc of kinds 1 and 4.
 */
#include "link/chunk_list.h"

#include <cstring>

#include "common/byte_order.h"
#include "link/link_errors.h"

namespace velmora {
namespace {

constexpr std::size_t kHeaderBytes = kChunkHeaderSize;
constexpr std::size_t kTextSize = 16;
constexpr std::size_t kNameOffset = 16;
constexpr std::size_t kVersionOffset = 32;
constexpr std::size_t kTimeOffset = 48;

// Stops at the first zero or after 16 bytes, so a text that fills its field without a terminator
// still ends there.
std::string HeaderText(const uint8_t* p) {
  std::size_t n = 0;
  while (n < kTextSize && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

}  // namespace

int ChunkKind(uint32_t id) {
  // For example, id 0x03FC0001 shifts to 0x03FC, which is kind 3.
  switch (id >> 16) {
    case 0xE300:
      return 1;
    case 0x02FD:
      return 2;
    case 0x03FC:
      return 3;
    case 0x04FB:
      return 4;
    default:
      return 0;
  }
}

uint32_t FlashSizeForKind(uint8_t kind) {
  switch (kind) {
    case 1:
    case 2:
    case 7:
    case 10:
      return 0x80000;
    case 3:
    case 4:
    case 8:
    case 9:
    case 11:
    case 13:
      return 0x100000;
    case 5:
    case 6:
    case 12:
    case 14:
    case 15:
    case 16:
      return 0x200000;
    default:
      return 0;
  }
}

int ParseChunkList(std::span<const uint8_t> bytes, ChunkList& out) {
  if (bytes.size() < kChunkListPrefix) return kLinkTargetNotRecognised;
  // Integer division drops a trailing part shorter than one header.
  std::size_t count = (bytes.size() - kChunkListPrefix) / kHeaderBytes;
  if (count > kMaxChunks) return kLinkTargetNotRecognised;
  // Built locally and moved into `out` only at the end, so a refused list leaves `out` untouched.
  ChunkList list;
  list.flash_size = FlashSizeForKind(bytes[0]);
  list.second_byte = bytes[1];
  for (std::size_t i = 0; i < count; ++i) {
    const uint8_t* h = bytes.data() + kChunkListPrefix + i * kHeaderBytes;
    ChunkInfo c;
    c.id = LoadBe32(h);
    c.length = LoadBe32(h + 4);
    c.offset = LoadBe32(h + 8);
    c.crc = LoadBe32(h + 12);
    c.name = HeaderText(h + kNameOffset);
    c.version = HeaderText(h + kVersionOffset);
    c.time = HeaderText(h + kTimeOffset);
    int kind = ChunkKind(c.id);
    if (kind == 1 || kind == 4) c.crc = kChunkNoCrc;
    list.entries.push_back(std::move(c));
  }
  out = std::move(list);
  return kLinkOk;
}

}  // namespace velmora
