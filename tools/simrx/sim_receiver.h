#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "link/serial_line.h"
#include "tools/simrx/sim_framing.h"

namespace velmora::simrx {

// The phases of a transfer, in the order a session meets them; a receiver can
// be made to stop answering for good when one begins.
enum class SimPhase {
  kNone,
  kHandshake,  // from the start: not even an echo
  kChunkList,  // "version -r" (raw) or "chunk" (packets) gets no answer
  kTransfer,   // a transfer or dump is accepted, then nothing more comes
  kBurn,       // "burn" is accepted, then nothing more comes and nothing is burnt
  kReboot,     // "reboot" is neither echoed nor answered
};

// How a burn goes wrong, if it does.
enum class SimBurnFault {
  kNone,
  kRepeatReport,  // after its reports, repeats the last one for ever
  kStillWorking,  // after its reports, says "still working" for ever (raw: dots)
  kError,         // after its reports, ends with 'E' and burns nothing
};

// Faults the simulated receiver injects. Each "every" value N hits every Nth
// unit of its kind (0 = never). On what it sends the units are replies: a
// packet from generation 0x30 on, a block head, a block, a stream or a
// one-byte reply before that. On what it receives they are bytes. Unless
// `commands_too` is set, only the transfer and dump phases are hit, so that
// commands still get through and the retry paths are what is exercised.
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
  // A byte inside the reply, not its CRC, is flipped.
  uint32_t flip_every = 0;
  // What the client sends: every Nth byte is lost, or has a bit flipped.
  uint32_t inbound_drop_every = 0;
  uint32_t inbound_flip_every = 0;
  // The receiver stops answering for good when this phase begins.
  SimPhase silent_from = SimPhase::kNone;
  // Packets: every Nth plain command (address, move, transfer, dump, reboot)
  // is answered "still working" (status 2) instead of accepted; it is done
  // all the same.
  uint32_t working_every = 0;
  // Packets: every Nth "version" or "chunk" is answered "done" (status 3)
  // instead of with its data.
  uint32_t done_every = 0;
  // Every dump is refused: packets with this receiver code (status 1), the
  // raw forms by announcing 0 bytes.
  uint32_t refuse_dump = 0;
  // After the client abandoned a raw transfer or dump, the line is ignored
  // for this long, as a receiver that waits out its own time-outs does.
  uint32_t busy_after_abandon_ms = 0;
};

// Kindnesses a real receiver does not show; each can be switched back on.
struct SimLeniency {
  // Burn after only some of the chunks were placed (a real receiver refuses
  // with "STB nothing can burn!" until every chunk of its chain is placed).
  bool burn_partial = false;
  // Take a transferred chunk without checking its id against its slot and
  // its CRC (unless "NCRC" or a boot or user database chunk).
  bool unchecked_chunks = false;
  // Understand the raw commands and the packets in every generation (a real
  // receiver speaks only its own: packets from 0x30 on, where only the
  // handshake stays raw; "dump" as a stream below 0x20, in blocks from 0x20).
  bool every_form = false;
};

struct SimOptions {
  // 0x10, 0x20, 0x21 or 0x30: the handshake answer, the version reported and
  // the forms of the commands.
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
  SimLeniency lenient;
  // One line per command and event, when set.
  std::function<void(const std::string&)> log;
  // Called on the receiver's thread the first time it holds back its
  // answers: it goes silent, holds back a reply (delay_every) or keeps a burn
  // going without end. A test can speed up the client's clock from then on.
  std::function<void()> on_holding_back;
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
  int abandoned = 0;                     // raw transfers and dumps the client walked away from
  std::vector<uint32_t> transfer_sizes;  // unpacked sizes received
};

// A receiver with a flash image, serving one line. It answers the handshake,
// echoes raw commands and serves "version", "chunk", "address", "move",
// "transfer", "burn", "dump" and "reboot" in the forms of its generation. It
// assembles a new image from the address command and one transfer or move
// per chunk of its own chunk chain, in order, checking each transferred
// chunk's id and CRC, and burns that image only once every chunk is placed.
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
  enum class Piece { kComplete, kCutShort, kNothing };

  // Reading, through the inbound faults.
  bool ReadFor(void* out, std::size_t count, uint32_t timeout_ms);
  bool NextByte(uint8_t& b, uint32_t timeout_ms);
  // Moves what the line has into the inbox; waits up to `wait_ms` for a byte.
  void Pull(uint32_t wait_ms);
  void Inbound(uint8_t b);
  void PurgeIn();
  // Reads `count` bytes sent in one piece: the first within `first_ms`, the
  // rest without a pause. What came of a piece cut short is dropped.
  Piece ReadPiece(uint8_t* out, std::size_t count, uint32_t first_ms);

  // Writing, paced and with faults.
  void Send(const std::vector<uint8_t>& bytes, bool data_phase);
  void SendPlain(const std::vector<uint8_t>& bytes);
  void HoldBack();
  void GoSilent(const std::string& why);
  bool SilentFrom(SimPhase phase);
  // The client walked away from a raw transfer or dump.
  void Abandon(const std::string& why);

  bool RawForms() const;
  bool PacketForms() const;
  bool Assembled() const;

  // Raw (old generation) handling.
  void OnRawLine(const std::string& line);
  void RawHandshake(uint32_t banner_length);
  void RawVersion();
  void RawTransfer(uint32_t length);
  void RawBurn();
  void RawStreamDump();
  void RawBlockDump(uint32_t start, uint32_t length);

  // Packet handling.
  void ReadPacket();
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
  uint32_t StoreTransfer(const std::vector<uint8_t>& data);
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
  std::deque<uint8_t> inbox_;

  // Assembly.
  std::vector<Chunk> chunks_;
  std::vector<uint8_t> assembly_;
  bool address_set_ = false;
  std::size_t next_chunk_ = 0;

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
  // A raw transfer or dump is under way (inbound faults hit it).
  bool raw_data_ = false;

  // Faults.
  std::mt19937 rng_;
  uint32_t replies_ = 0;
  uint32_t data_replies_ = 0;
  uint64_t stalled_until_ = 0;
  bool stalled_for_good_ = false;
  bool silent_ = false;
  bool held_back_ = false;
  uint64_t inbound_bytes_ = 0;
  uint32_t plain_commands_ = 0;
  uint32_t data_commands_ = 0;
  uint64_t line_free_us_ = 0;
};

}  // namespace velmora::simrx
