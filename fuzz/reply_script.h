#pragma once

// A receiver that answers from a script: the link target's input after its
// few leading parameter bytes. The client's bytes are cut into messages (a
// whole packet, or any other single write), and each message takes the next
// instruction of the script as its answer. Packets are framed by the script
// player with correct CRCs and the client's current sequence number unless the
// instruction says otherwise, so that the fuzzer reaches past the framing
// checks; raw bytes go out as they are.
//
// Instruction byte c:
//   c & 0x03   0 say nothing, 1 raw bytes (u8 count), 2 a packet, 3 raw bytes
//              (u16 little-endian count)
//   c & 0x04   echo the message's bytes before the answer
//   c & 0x18   delay of the answer: 0, 5, 250 or 1500 ms
//   c & 0x40   another instruction answers the same message
// A packet: type, flag, i8 sequence offset from the client's, resend count,
// u16 little-endian data length (at most 2100), the data bytes, then a mode
// byte: bit 0 breaks the head CRC, bit 1 the data CRC, bit 2 sends only the
// first four data bytes (a blank data packet).
// A script that runs out answers nothing more.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "common/app_context.h"
#include "common/byte_order.h"
#include "common/crc32.h"
#include "link/memory_line.h"

namespace velmora::fuzz {

class ReplyScript {
 public:
  static constexpr std::size_t kMaxPacketData = 2100;
  static constexpr uint32_t kDelaysMs[] = {0, 5, 250, 1500};

  ReplyScript(std::span<const uint8_t> script, const AppContext& ctx)
      : script_(script), ctx_(ctx) {}

  // Answers on `receiver` (the far end of the client's line); call from the
  // client end's write hook.
  void OnClientBytes(MemoryLine& receiver, const uint8_t* bytes, std::size_t count) {
    message_.insert(message_.end(), bytes, bytes + count);
    if (pending_ > 0) {
      pending_ -= std::min(pending_, count);
      if (pending_ > 0) return;
    } else if (count == kHeadSize && std::memcmp(bytes, "HEAD", 4) == 0) {
      pending_ = LoadBe32(bytes + 11) + 4;
      return;
    }
    Answer(receiver);
    message_.clear();
  }

  // Plays instructions as if a message had arrived (for a bare receive).
  void AnswerNothingSent(MemoryLine& receiver) {
    message_.clear();
    Answer(receiver);
  }

  std::size_t messages() const { return messages_; }

 private:
  static constexpr std::size_t kHeadSize = 19;

  uint8_t Byte() { return at_ < script_.size() ? script_[at_++] : 0; }
  bool Done() const { return at_ >= script_.size(); }

  void Answer(MemoryLine& receiver) {
    ++messages_;
    for (int instructions = 0; instructions < 8 && !Done(); ++instructions) {
      const uint8_t c = Byte();
      std::vector<uint8_t> out;
      if (c & 0x04) out = message_;
      switch (c & 0x03) {
        case 1:
          Raw(Byte(), out);
          break;
        case 2:
          Packet(out);
          break;
        case 3: {
          const uint16_t n = static_cast<uint16_t>(Byte() | (Byte() << 8));
          Raw(n, out);
          break;
        }
        default:
          break;
      }
      const uint32_t delay = kDelaysMs[(c >> 3) & 0x03];
      if (!out.empty()) receiver.WriteAfter(delay, out);
      if (!(c & 0x40)) break;
    }
  }

  void Raw(std::size_t n, std::vector<uint8_t>& out) {
    n = std::min(n, script_.size() - at_);
    out.insert(out.end(), script_.begin() + static_cast<std::ptrdiff_t>(at_),
               script_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
    at_ += n;
  }

  void Packet(std::vector<uint8_t>& out) {
    const uint8_t type = Byte();
    const uint8_t flag = Byte();
    const auto offset = static_cast<int8_t>(Byte());
    const uint8_t resend = Byte();
    std::size_t length = static_cast<std::size_t>(Byte() | (Byte() << 8));
    length = std::min(length, kMaxPacketData);
    std::vector<uint8_t> data;
    Raw(length, data);
    data.resize(length, 0);
    const uint8_t mode = Byte();

    uint8_t head[kHeadSize] = {'H', 'E', 'A', 'D', type, flag};
    StoreBe32(head + 6, ctx_.link.sequence + static_cast<uint32_t>(static_cast<int32_t>(offset)));
    head[10] = resend;
    StoreBe32(head + 11, static_cast<uint32_t>(length));
    uint32_t head_crc = Crc32(ctx_.crc, kCrcStart, head + 4, 11);
    if (mode & 0x01) head_crc ^= 1;
    StoreBe32(head + 15, head_crc);
    const std::size_t wire = (mode & 0x04) ? std::min<std::size_t>(length, 4) : length;
    uint32_t data_crc = Crc32(ctx_.crc, kCrcStart, data.data(), static_cast<std::ptrdiff_t>(wire));
    if (mode & 0x02) data_crc ^= 1;
    out.insert(out.end(), head, head + kHeadSize);
    out.insert(out.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(wire));
    uint8_t crc[4];
    StoreBe32(crc, data_crc);
    out.insert(out.end(), crc, crc + 4);
  }

  std::span<const uint8_t> script_;
  const AppContext& ctx_;
  std::size_t at_ = 0;
  std::vector<uint8_t> message_;
  std::size_t pending_ = 0;
  std::size_t messages_ = 0;
};

}  // namespace velmora::fuzz
