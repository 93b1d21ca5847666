#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "link/serial_line.h"
#include "tools/simrx/sim_framing.h"

namespace velmora::simrx {

// Faults the simulated receiver injects into what it sends. Each "every" value
// N hits every Nth reply of its kind (0 = never). Replies are the units the
// receiver answers with: a packet from generation 0x30 on, a block, a stream
// or a one-byte reply before that. Unless `commands_too` is set, only the
// replies of the transfer and dump phases are hit, so that commands still get
// through and the retry paths are what is exercised.
// How a burn goes wrong, if it does.
enum class SimBurnFault {
  kNone,
  kRepeatReport,  // after its reports, repeats the last one for ever
  kStillWorking,  // after its reports, says "still working" for ever (raw: dots)
  kError,         // after its reports, ends with 'E' and burns nothing
};

struct SimFaults {
  uint32_t seed = 1;
  uint32_t noise_every = 0;    // stray bytes (with a lone 'H' and "HEA") before the reply
  uint32_t drop_every = 0;     // one byte of the reply is lost
  uint32_t corrupt_every = 0;  // the reply's last byte (its CRC) is flipped
  uint32_t delay_every = 0;    // the reply is held back for delay_ms
  uint32_t delay_ms = 0;
  // After this many transfer or dump replies the receiver stops answering
  // (for good when stall_ms is 0, else for stall_ms).
  uint32_t stall_after = 0;
  uint32_t stall_ms = 0;
  bool commands_too = false;
  // Length of each noise burst; 0 sends the short burst above. A longer burst
  // is random bytes, as a line picks up when a motor starts beside it.
  uint32_t noise_bytes = 0;
  SimBurnFault burn = SimBurnFault::kNone;
};

struct SimOptions {
  // 0x10, 0x20, 0x21 or 0x30: the handshake answer, the version reported and
  // the form of block heads.
  uint32_t generation = 0x30;
  // Output paced to this rate (11 bits a byte); 0 sends at once.
  uint32_t baud = 0;
  // Flash kind byte of the chunk list; 0 derives it from the image size.
  uint8_t flash_kind = 0;
  uint8_t second_byte = 0;
  // Progress reports during a burn and the pause before each.
  uint32_t burn_reports = 4;
  uint32_t burn_report_ms = 20;
  // A packet burn ends with data "F" instead of status 3.
  bool burn_ends_with_f = false;
  // Where a burn writes the new image; empty keeps it in memory only.
  std::string image_path;
  SimFaults faults;
  // One line per command and event, when set.
  std::function<void(const std::string&)> log;
};

// What the receiver saw, for tests and the log.
struct SimStats {
  std::vector<std::string> commands;  // command texts, without "\r", in order
  int handshakes = 0;
  int data_packets = 0;  // data packets received during transfers
  int requests = 0;      // request packets received, or 'H' requests in a block dump
  int duplicates = 0;    // command packets that were resends of the last one
  int burns = 0;         // completed burns
  int reboots = 0;
  int aborts = 0;  // status 4 from the client
  int reboots_while_burning = 0;
  std::vector<uint32_t> transfer_sizes;  // unpacked sizes received
};

// A receiver with a flash image, serving one line. It answers the handshake,
// echoes raw commands and serves "version", "chunk", "address", "move",
// "transfer", "burn", "dump" and "reboot" in the form of its generation (the
// raw forms are understood in every generation). It assembles a new image from
// the address command and one transfer or move per chunk of its own chunk
// chain, in order, and takes that image on "burn".
class SimReceiver {
 public:
  SimReceiver(std::vector<uint8_t> image, SimOptions options);

  // Serves `line` until Stop(); the caller's thread does the work.
  void Serve(SerialLine& line);
  void Stop() { stop_ = true; }

  std::vector<uint8_t> Image() const;
  SimStats Stats() const;

  struct Chunk {
    uint32_t position;
    uint32_t id;
    uint32_t extent;  // its offset field, or up to the image end for the last
  };
  // The image's chunk chain as the receiver walks it (at most 16 chunks).
  static std::vector<Chunk> WalkChunks(const std::vector<uint8_t>& image);

 private:
  enum class Phase { kCommand, kTransfer, kDump };

  // Reading.
  bool ReadFor(void* out, std::size_t count, uint32_t timeout_ms);
  bool NextByte(uint8_t& b, uint32_t timeout_ms);

  // Writing, paced and with faults.
  void Send(const std::vector<uint8_t>& bytes, bool data_phase);
  void SendPlain(const std::vector<uint8_t>& bytes);

  // Raw (old generation) handling.
  void OnRawLine(const std::string& line);
  void RawHandshake(uint32_t banner_length);
  void RawVersion();
  void RawTransfer(uint32_t length);
  void RawBurn();
  void RawStreamDump();
  void RawBlockDump(uint32_t start, uint32_t length);

  // Packet handling.
  void OnPacket(const RxPacket& p);
  void OnCommandPacket(const RxPacket& p);
  void ReplyPacket(const std::vector<uint8_t>& bytes, bool data_phase);
  void PacketBurn(const RxPacket& p);
  // Answers command packets (resends, a reboot) for `ms` while a burn runs.
  void ServeWhileBurning(uint32_t ms);
  // The digits of the burn's progress report `i` (of burn_reports).
  std::string BurnReport(uint32_t i) const;
  void FinishTransfer(uint32_t seq);

  // Image assembly; each returns 0 or a receiver code.
  uint32_t SetAddress(uint32_t address);
  uint32_t Move(uint32_t id, uint32_t length);
  uint32_t CheckTransfer(uint32_t length);
  void StoreTransfer(const std::vector<uint8_t>& data);
  uint32_t Burn();

  std::vector<uint8_t> ChunkListBytes() const;
  void Log(const std::string& text);
  void Count(const std::function<void(SimStats&)>& f);

  SimOptions options_;
  CrcTable crc_;
  SerialLine* line_ = nullptr;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<uint8_t> image_;
  SimStats stats_;

  // Assembly.
  std::vector<Chunk> chunks_;
  std::vector<uint8_t> assembly_;
  bool address_set_ = false;
  std::size_t next_chunk_ = 0;
  bool assembled_ = false;

  // Packet state.
  Phase phase_ = Phase::kCommand;
  uint32_t last_seq_ = 0;
  bool have_last_ = false;
  std::vector<uint8_t> last_reply_;
  bool burning_ = false;
  // Transfer phase.
  uint32_t transfer_seq_ = 0;
  uint32_t transfer_unpacked_ = 0;
  uint32_t transfer_wire_ = 0;
  bool transfer_packed_ = false;
  std::vector<uint8_t> transfer_data_;
  uint32_t transfer_block_ = 0;  // last block stored
  bool transfer_done_ = false;
  std::vector<uint8_t> transfer_final_;
  // Dump phase.
  uint32_t dump_start_ = 0;
  uint32_t dump_total_ = 0;

  // Faults.
  std::mt19937 rng_;
  uint32_t replies_ = 0;
  uint32_t data_replies_ = 0;
  uint64_t stalled_until_ = 0;
  bool stalled_for_good_ = false;
  uint64_t line_free_us_ = 0;
};

}  // namespace velmora::simrx
