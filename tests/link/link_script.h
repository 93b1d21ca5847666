#pragma once

// Scripted receivers for the command tests: a virtual-clock in-memory line whose
// far end answers through a write hook, and the test's own packet encoder and
// parser (written apart from link/packet.cpp so that a framing fault there
// cannot hide behind a shared one).

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/app_context.h"
#include "common/byte_order.h"
#include "common/crc32.h"
#include "link/memory_line.h"

namespace velmora::testing {

inline uint32_t TestCrc(const void* p, std::size_t n) {
  static const CrcTable table;
  return Crc32(table, kCrcStart, p, static_cast<std::ptrdiff_t>(n));
}

inline std::vector<uint8_t> Be32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

inline std::vector<uint8_t> Bytes(const std::string& s) {
  return {s.begin(), s.end()};
}

inline std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One packet as it goes on the wire. `wire_data` replaces the data bytes on the
// wire when given (blank packets carry fewer bytes than the head's length).
inline std::vector<uint8_t> Frame(uint8_t type, uint8_t flag, uint32_t seq, uint8_t resend,
                                  const std::vector<uint8_t>& data,
                                  const std::vector<uint8_t>* wire_data = nullptr) {
  std::vector<uint8_t> head = {'H', 'E', 'A', 'D', type, flag};
  head = Cat(head, Be32(seq));
  head.push_back(resend);
  head = Cat(head, Be32(static_cast<uint32_t>(data.size())));
  head = Cat(head, Be32(TestCrc(head.data() + 4, 11)));
  const std::vector<uint8_t>& wire = wire_data ? *wire_data : data;
  return Cat(Cat(head, wire), Be32(TestCrc(wire.data(), wire.size())));
}

inline std::vector<uint8_t> StatusFrame(uint32_t seq, uint8_t status, uint32_t code) {
  std::vector<uint8_t> data = {status};
  return Frame(3, 0, seq, 0, Cat(data, Be32(code)));
}

inline std::vector<uint8_t> DataFrame(uint32_t seq, uint32_t block,
                                      const std::vector<uint8_t>& payload) {
  return Frame(1, 0, seq, 0, Cat(Be32(block), payload));
}

struct SeenPacket {
  uint8_t type = 0;
  uint8_t flag = 0;
  uint32_t seq = 0;
  uint8_t resend = 0;
  std::vector<uint8_t> data;
  bool crc_ok = true;
  std::string text() const { return std::string(data.begin(), data.end()); }
  uint32_t block() const { return data.size() >= 4 ? LoadBe32(data.data()) : 0; }
};

// Splits the bytes a client writes into packets (skipping anything before a
// "HEAD").
class PacketSniffer {
 public:
  std::vector<SeenPacket> Feed(const uint8_t* p, std::size_t n) {
    buffer_.insert(buffer_.end(), p, p + n);
    std::vector<SeenPacket> out;
    for (;;) {
      std::size_t at = 0;
      while (at + 4 <= buffer_.size() && std::memcmp(buffer_.data() + at, "HEAD", 4) != 0) ++at;
      if (at + 4 > buffer_.size()) {
        if (buffer_.size() > 3) buffer_.erase(buffer_.begin(), buffer_.end() - 3);
        break;
      }
      buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(at));
      if (buffer_.size() < 19) break;
      uint32_t length = LoadBe32(buffer_.data() + 11);
      if (buffer_.size() < 19 + length + 4) break;
      SeenPacket s;
      s.type = buffer_[4];
      s.flag = buffer_[5];
      s.seq = LoadBe32(buffer_.data() + 6);
      s.resend = buffer_[10];
      s.data.assign(buffer_.begin() + 19, buffer_.begin() + 19 + length);
      s.crc_ok = TestCrc(buffer_.data() + 4, 11) == LoadBe32(buffer_.data() + 15) &&
                 TestCrc(s.data.data(), length) == LoadBe32(buffer_.data() + 19 + length);
      buffer_.erase(buffer_.begin(), buffer_.begin() + 19 + length + 4);
      out.push_back(std::move(s));
    }
    return out;
  }

 private:
  std::vector<uint8_t> buffer_;
};

// A virtual-clock line whose far end is a script. The client (code under test)
// uses client(); the script answers on rx() from its callbacks.
class LineScript {
 public:
  LineScript() : LineScript(0) {}
  explicit LineScript(uint32_t baud)
      : pair_(MemoryLinePair::Options{MemoryLinePair::Clock::kVirtual, baud}) {
    pair_.a().SetWriteHook([this](const uint8_t* p, std::size_t n) { OnClientBytes(p, n); });
  }

  MemoryLine& client() { return pair_.a(); }
  MemoryLine& rx() { return pair_.b(); }
  uint64_t now() { return pair_.NowMs(); }
  void Reply(const std::vector<uint8_t>& bytes, uint32_t delay_ms = 0) {
    rx().WriteAfter(delay_ms, bytes);
  }

  // Packet generation: every complete packet the client sends.
  std::function<void(const SeenPacket&)> on_packet;
  std::vector<SeenPacket> packets;

  // Old generations: with `echo` on, every byte is echoed and a line ending in
  // '\r' goes to on_line; with it off, each write goes to on_bytes.
  bool echo = true;
  std::function<void(const std::string&)> on_line;
  std::function<void(const std::vector<uint8_t>&)> on_bytes;
  std::vector<std::string> lines;

  AppContext ctx;

 private:
  void OnClientBytes(const uint8_t* p, std::size_t n) {
    for (SeenPacket& s : sniffer_.Feed(p, n)) {
      packets.push_back(s);
      if (on_packet) on_packet(s);
    }
    if (on_packet) return;
    if (!echo) {
      if (on_bytes) on_bytes(std::vector<uint8_t>(p, p + n));
      return;
    }
    for (std::size_t i = 0; i < n; ++i) {
      rx().Write(p + i, 1);
      line_.push_back(static_cast<char>(p[i]));
      if (p[i] == '\r') {
        std::string done = line_;
        line_.clear();
        lines.push_back(done);
        if (on_line) on_line(done);
      }
    }
  }

  MemoryLinePair pair_;
  PacketSniffer sniffer_;
  std::string line_;
};

}  // namespace velmora::testing
