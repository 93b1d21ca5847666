#pragma once

// The receiver's side of the packet framing, written apart from the client's
// (link/packet.cpp) so that the two check each other.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/crc32.h"

namespace velmora::simrx {

struct RxPacket {
  uint8_t type = 0;
  uint8_t flag = 0;
  uint32_t seq = 0;
  uint8_t resend = 0;
  std::vector<uint8_t> data;
};

// Head "HEAD", type, flag, seq (BE), resend, length (BE), CRC of bytes 4..14,
// then the data and its CRC. A blank data packet (`blank`) carries only its
// first four data bytes on the wire; the head still gives the full length.
std::vector<uint8_t> FramePacket(const CrcTable& crc, uint8_t type, uint32_t seq, uint8_t resend,
                                 const std::vector<uint8_t>& data, bool blank = false);

std::vector<uint8_t> StatusPacket(const CrcTable& crc, uint32_t seq, uint8_t status, uint32_t code);
std::vector<uint8_t> DataPacket(const CrcTable& crc, uint32_t seq, uint32_t block,
                                const std::vector<uint8_t>& payload, bool blank = false);

// Checks the 15 head bytes after the magic; the data length, or nothing when
// the head CRC fails.
std::optional<uint32_t> CheckHead(const CrcTable& crc, const uint8_t* after_magic, RxPacket& out);

uint32_t Be32At(const uint8_t* p);
void PutBe32(std::vector<uint8_t>& out, uint32_t v);

}  // namespace velmora::simrx
