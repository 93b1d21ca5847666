#pragma once

// A simulated receiver served on its own thread, and the flash images the link
// tests give it.

#include <memory>
#include <random>
#include <thread>

#include "common/byte_order.h"
#include "link/memory_line.h"
#include "tools/simrx/pty_line.h"
#include "tools/simrx/sim_receiver.h"

namespace velmora::testing {

struct ImageChunk {
  uint32_t id;
  uint32_t extent;  // bytes to the next chunk; the last chunk's offset field is 0
  uint32_t length;  // bytes after the 16 header bytes covered by the crc
  uint8_t fill;     // 0: noise, else this byte
};

// A flash image: a chain of chunks with 128-byte headers (id, length, offset,
// crc "NCRC", name) and the given contents.
inline std::vector<uint8_t> BuildImage(const std::vector<ImageChunk>& chunks, uint32_t seed) {
  std::mt19937 rng(seed);
  std::size_t size = 0;
  for (const auto& c : chunks) size += c.extent;
  std::vector<uint8_t> image(size, 0xFF);
  std::size_t pos = 0;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const auto& c = chunks[i];
    uint8_t* h = image.data() + pos;
    StoreBe32(h, c.id);
    StoreBe32(h + 4, c.length);
    StoreBe32(h + 8, i + 1 == chunks.size() ? 0 : c.extent);
    StoreBe32(h + 12, 0x4E435243);
    std::fill(h + 16, h + 128, 0);
    h[16] = static_cast<uint8_t>('a' + i);
    for (std::size_t k = 128; k < 16 + c.length && k < c.extent; ++k) {
      h[k] = c.fill != 0 ? c.fill : static_cast<uint8_t>(rng());
    }
    pos += c.extent;
  }
  return image;
}

// Boot, user database, default database and firmware chunks in 48 KiB.
inline std::vector<ImageChunk> StandardLayout() {
  return {{0xE3000010, 0x2000, 0x1F00, 0},
          {0x04FB0100, 0x4000, 0x1000, 0},
          {0x03FC0100, 0x2000, 0x800, 0},
          {0x02FD0200, 0x4000, 0x3000, 0}};
}

// Runs `receiver` on `line` in a thread until destroyed.
class SimThread {
 public:
  SimThread(simrx::SimReceiver& receiver, SerialLine& line)
      : receiver_(receiver), thread_([&receiver, &line] { receiver.Serve(line); }) {}
  ~SimThread() {
    receiver_.Stop();
    thread_.join();
  }

 private:
  simrx::SimReceiver& receiver_;
  std::thread thread_;
};

}  // namespace velmora::testing
