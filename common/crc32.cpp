/*
 * Builds the 256-entry table for the MSB-first CRC and advances a running register one input byte
 * per table lookup.
 */
#include "common/crc32.h"

namespace velmora {

void CrcTable::Build() {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i << 24;
    for (int bit = 0; bit < 8; ++bit) {
      c = (c & 0x80000000u) ? (c << 1) ^ kCrcPolynomial : (c << 1);
    }
    table_[i] = c;
  }
}

void BuildCrcTable(CrcTable& table) { table.Build(); }

uint32_t Crc32(const CrcTable& table, uint32_t running, const void* bytes, std::ptrdiff_t count) {
  if (count <= 0 || bytes == nullptr) return running;
  const auto* p = static_cast<const uint8_t*>(bytes);
  uint32_t crc = running;
  for (std::ptrdiff_t i = 0; i < count; ++i) {
    // The register's top byte XORed with the input byte picks the entry, and the register shifts
    // left eight bits.
    crc = (crc << 8) ^ table[((crc >> 24) ^ p[i]) & 0xFFu];
  }
  return crc;
}

}  // namespace velmora
