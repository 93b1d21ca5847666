/*
 * Builds the packets the simulated receiver sends and checks the heads of the packets it receives.
 * Every multi-byte field is big-endian, read and written through Be32At and PutBe32. FramePacket
 * lays out the head and the data with their two CRCs, and StatusPacket and DataPacket fill in its
 * type and data. CheckHead unpacks a head once its magic has already been matched.
 */
#include "tools/simrx/sim_framing.h"

namespace velmora::simrx {

uint32_t Be32At(const uint8_t* p) {
  // The bytes 12 34 56 78 read as 0x12345678.
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

std::vector<uint8_t> FramePacket(const CrcTable& crc, uint8_t type, uint32_t seq, uint8_t resend,
                                 const std::vector<uint8_t>& data, bool blank) {
  std::vector<uint8_t> out = {'H', 'E', 'A', 'D', type, static_cast<uint8_t>(blank ? 1 : 0)};
  PutBe32(out, seq);
  out.push_back(resend);
  PutBe32(out, static_cast<uint32_t>(data.size()));
  // The head CRC covers the 11 bytes after the magic: type, flag, seq, resend and length.
  PutBe32(out, Crc32(crc, kCrcStart, out.data() + 4, 11));
  // A blank packet's head keeps the full length, but only the first four bytes (a data packet's
  // block number) go on the wire and into the data CRC.
  std::size_t wire = blank ? std::min<std::size_t>(4, data.size()) : data.size();
  out.insert(out.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(wire));
  PutBe32(out, Crc32(crc, kCrcStart, data.data(), static_cast<std::ptrdiff_t>(wire)));
  return out;
}

// Type 3, with five data bytes: the status, then the code.
std::vector<uint8_t> StatusPacket(const CrcTable& crc, uint32_t seq, uint8_t status,
                                  uint32_t code) {
  std::vector<uint8_t> data = {status};
  PutBe32(data, code);
  return FramePacket(crc, 3, seq, 0, data);
}

// Type 1; the data is the block number followed by the payload.
std::vector<uint8_t> DataPacket(const CrcTable& crc, uint32_t seq, uint32_t block,
                                const std::vector<uint8_t>& payload, bool blank) {
  std::vector<uint8_t> data;
  PutBe32(data, block);
  data.insert(data.end(), payload.begin(), payload.end());
  return FramePacket(crc, 1, seq, 0, data, blank);
}

// Reads no magic and sets no data. On a CRC mismatch, `out` is left as it was.
std::optional<uint32_t> CheckHead(const CrcTable& crc, const uint8_t* after_magic, RxPacket& out) {
  // after_magic[0..10] are head bytes 4..14, [11..14] the head CRC.
  if (Crc32(crc, kCrcStart, after_magic, 11) != Be32At(after_magic + 11)) return std::nullopt;
  out.type = after_magic[0];
  out.flag = after_magic[1];
  out.seq = Be32At(after_magic + 2);
  out.resend = after_magic[6];
  return Be32At(after_magic + 7);
}

}  // namespace velmora::simrx
