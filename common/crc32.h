#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace velmora {

// CRC-32 with the MPEG-2 parameters: polynomial 0x04C11DB7, most significant bit
// first, no reflection, no final XOR. Every caller starts the register at
// kCrcStart; the check value over "123456789" is 0x0376E6E7. Flash chunk headers,
// the serial packets and the raw transfers all use it.
inline constexpr uint32_t kCrcStart = 0xFFFFFFFFu;
inline constexpr uint32_t kCrcPolynomial = 0x04C11DB7u;

class CrcTable {
 public:
  CrcTable() { Build(); }
  // Entry i is i << 24 shifted eight times, XOR-ing the polynomial whenever the
  // top bit was set. Building again gives the same table.
  void Build();
  uint32_t operator[](std::size_t i) const { return table_[i]; }

 private:
  std::array<uint32_t, 256> table_{};
};

// Fills `table`; kept as a free function because the receiver protocol and the
// default-database generator rebuild it at fixed points.
void BuildCrcTable(CrcTable& table);

// Returns the running register updated with `count` bytes. A count of 0 or less
// returns `running` unchanged, so long inputs can be fed in pieces.
uint32_t Crc32(const CrcTable& table, uint32_t running, const void* bytes, std::ptrdiff_t count);

}  // namespace velmora
