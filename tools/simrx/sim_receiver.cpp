/*
 * Plays the receiver at the other end of the link, on the line given to Serve. Serve takes bytes
 * one at a time. A "HEAD" magic, in generations that speak packets, is read as a packet and
 * dispatched by type; other bytes are echoed and gathered into raw command lines. Both forms drive
 * one assembly: SetAddress picks a chunk slot and copies the image, Move and StoreTransfer fill
 * the slots in order, and Burn makes the assembly the image and writes it to the file. Every byte
 * in passes Inbound and every reply passes Send and SendPlain, where faults and pacing apply,
 * while the mutex guards image_ and stats_ for callers of Image and Stats.
 */
#include "tools/simrx/sim_receiver.h"

#include <lzma.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>
#include <thread>

namespace velmora::simrx {
namespace {

// After a refused packet head, input is swallowed until the line stays quiet this long.
constexpr uint32_t kIdleReadMs = 20;
// How long the three bytes after an 'H' may take before the 'H' counts as a raw character.
constexpr uint32_t kMagicRestMs = 200;
constexpr uint32_t kHeadRestMs = 500;
// Added to the data length, counted in milliseconds, when waiting for a packet body: a 4096-byte
// body may take 4096 + 1000 ms.
constexpr uint32_t kDataMarginMs = 1000;
// Wait for the first byte of each raw transfer block.
constexpr uint32_t kRawDataWaitMs = 10000;
// Wait for each answer the client owes during a raw block dump.
constexpr uint32_t kRawAnswerWaitMs = 5000;
constexpr std::size_t kMaxPacketLength = 4096;
// Longest raw line kept and longest handshake banner. Further characters on a line are still
// echoed but not kept.
constexpr std::size_t kMaxRawLine = 256;
// Bytes per block in raw transfers and in both dump forms.
constexpr std::size_t kBlock = 1024;
// Bytes from the start of each chunk copied into the chunk list.
constexpr std::size_t kHeaderSize = 128;
constexpr std::size_t kMaxChunks = 16;
// Receiver codes sent with a packet refusal; the raw forms reply only 'E' or 'N'.
constexpr uint32_t kCodeParameter = 0x10000;
constexpr uint32_t kCodeAddressOverflow = 0x10001;
constexpr uint32_t kCodeAddressNotSet = 0x10002;
constexpr uint32_t kCodeChunkNotFound = 0x10003;
constexpr uint32_t kCodeNothingToBurn = 0x10004;
constexpr uint32_t kCodeBufferTooSmall = 0x10005;
// A chunk whose CRC field holds this value is stored without its CRC being checked.
constexpr uint32_t kNoCrc = 0x4E435243;  // "NCRC"
// A piece of a raw transfer (a block and its CRC) comes without a pause; a
// pause this long means the piece was cut short (or was never a block: the
// characters of a handshake come with pauses of 150 ms).
constexpr uint32_t kPieceGapMs = 60;
// A raw transfer the client keeps sending broken blocks to is given up after
// this many in a row (the client itself gives up after five 'E' replies).
constexpr int kRawMaxBroken = 5;

uint64_t NowUs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

std::vector<uint8_t> Be32Bytes(uint32_t v) {
  std::vector<uint8_t> out;
  PutBe32(out, v);
  return out;
}

// Splits on any whitespace, so repeated spaces and a trailing newline yield no empty words.
std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

// Plain decimal only, up to ten digits. "4294967296" passes the length test but exceeds 0xFFFFFFFF
// and is refused. v is changed only on success.
bool ParseU32(const std::string& s, uint32_t& v) {
  if (s.empty() || s.size() > 10) return false;
  uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  if (n > 0xFFFFFFFFu) return false;
  v = static_cast<uint32_t>(n);
  return true;
}

// 0xFF is taken as erased; an empty range counts as erased.
bool AllErased(const uint8_t* p, std::size_t n) {
  return std::all_of(p, p + n, [](uint8_t b) { return b == 0xFF; });
}

// Decodes an LZMA-alone stream into a buffer of exactly `size` bytes, and succeeds only when
// exactly that many bytes came out.
std::optional<std::vector<uint8_t>> Unpack(const std::vector<uint8_t>& packed, uint32_t size) {
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_alone_decoder(&s, UINT64_MAX) != LZMA_OK) return std::nullopt;
  std::vector<uint8_t> out(size);
  s.next_in = packed.data();
  s.avail_in = packed.size();
  s.next_out = out.data();
  s.avail_out = out.size();
  lzma_ret r = lzma_code(&s, LZMA_FINISH);
  uint64_t produced = s.total_out;
  lzma_end(&s);
  if ((r != LZMA_STREAM_END && r != LZMA_OK) || produced != size) return std::nullopt;
  return out;
}

// True on the Nth, 2Nth and later events: every=3 fires for n = 3, 6, 9, and every=0 never fires.
bool Every(uint32_t every, uint64_t n) {
  return every != 0 && n % every == 0;
}

// Chunks of the boot and user database kinds carry no CRC the receiver checks.
bool ChunkWithoutCrc(uint32_t id) {
  // The kind is the upper 16 bits of the id.
  const uint32_t kind = id >> 16;
  return kind == 0xE300 || kind == 0x04FB;
}

}  // namespace

SimReceiver::SimReceiver(std::vector<uint8_t> image, SimOptions options)
    : options_(std::move(options)), image_(std::move(image)), rng_(options_.faults.seed) {
  chunks_ = WalkChunks(image_);
}

// Each chunk starts with a 16-byte header whose first word is its id and whose third word is the
// offset of the next chunk. An offset of 0 marks the last chunk, which runs to the end of the
// image. Extents are clipped to the image, at most 16 chunks are taken, and the walk stops when
// fewer than 16 bytes remain. A 0x300-byte image whose first chunk gives offset 0x100 and whose
// second gives 0 yields chunks at 0 (extent 0x100) and at 0x100 (extent 0x200).
std::vector<SimReceiver::Chunk> SimReceiver::WalkChunks(const std::vector<uint8_t>& image) {
  std::vector<Chunk> out;
  std::size_t pos = 0;
  while (out.size() < kMaxChunks && pos + 16 <= image.size()) {
    uint32_t id = Be32At(image.data() + pos);
    uint32_t offset = Be32At(image.data() + pos + 8);
    uint32_t extent = offset != 0 ? offset : static_cast<uint32_t>(image.size() - pos);
    extent = static_cast<uint32_t>(std::min<std::size_t>(extent, image.size() - pos));
    out.push_back({static_cast<uint32_t>(pos), id, extent});
    if (offset == 0) break;
    pos += offset;
  }
  return out;
}

// Returns a copy taken under the lock, so the image can be read while Serve runs.
std::vector<uint8_t> SimReceiver::Image() const {
  std::lock_guard lock(mutex_);
  return image_;
}

SimStats SimReceiver::Stats() const {
  std::lock_guard lock(mutex_);
  return stats_;
}

void SimReceiver::Log(const std::string& text) {
  if (options_.log) options_.log(text);
}

// Every change to the stats goes through here, under the lock, so Stats never sees a change half
// done.
void SimReceiver::Count(const std::function<void(SimStats&)>& f) {
  std::lock_guard lock(mutex_);
  f(stats_);
}

// Raw commands belong to generations below 0x30 and packets to 0x30 and up; every_form lets one
// receiver understand both.
bool SimReceiver::RawForms() const {
  return options_.generation < 0x30 || options_.lenient.every_form;
}

bool SimReceiver::PacketForms() const {
  return options_.generation >= 0x30 || options_.lenient.every_form;
}

// Normally every slot from the chosen address to the last must have been filled by Move or
// StoreTransfer. burn_partial asks only that the slot index be past 0.
bool SimReceiver::Assembled() const {
  if (!address_set_) return false;
  if (options_.lenient.burn_partial) return next_chunk_ > 0;
  return next_chunk_ == chunks_.size();
}

// ---- Reading ----

void SimReceiver::Inbound(uint8_t b) {
  const SimFaults& f = options_.faults;
  // Inbound faults hit only data: bytes that come while a packet transfer or dump is under way or
  // while raw data is expected, plus command bytes when commands_too is set. The counter runs only
  // while such a fault is configured and applies, so N counts just those bytes.
  const bool data = phase_ != Phase::kCommand || raw_data_;
  if ((data || f.commands_too) && (f.inbound_drop_every != 0 || f.inbound_flip_every != 0)) {
    ++inbound_bytes_;
    // The drop test comes first, so a lost byte is never also flipped.
    if (Every(f.inbound_drop_every, inbound_bytes_)) {
      Log("fault: a byte from the client lost");
      return;
    }
    if (Every(f.inbound_flip_every, inbound_bytes_)) {
      Log("fault: a byte from the client flipped");
      b ^= 0x10;
    }
  }
  inbox_.push_back(b);
}

// Takes what is already there. Only when nothing is there and wait_ms is not 0 does it wait for
// one byte, then take the rest that came with it.
void SimReceiver::Pull(uint32_t wait_ms) {
  uint8_t buffer[4096];
  std::size_t n = line_->Read(buffer, sizeof buffer);
  if (n == 0) {
    if (wait_ms == 0 || !line_->ReadExact(buffer, 1, wait_ms)) return;
    n = 1 + line_->Read(buffer + 1, sizeof buffer - 1);
  }
  for (std::size_t i = 0; i < n; ++i) Inbound(buffer[i]);
}

// Pulls first, so bytes already waiting still pass Inbound and count towards its faults; then it
// discards them and whatever the line still holds.
void SimReceiver::PurgeIn() {
  Pull(0);
  inbox_.clear();
  line_->PurgeInput();
}

// All or nothing: on time-out or stop, nothing is taken from inbox_. At the deadline, one last
// non-waiting pull catches bytes that arrived during the final slice.
bool SimReceiver::ReadFor(void* out, std::size_t count, uint32_t timeout_ms) {
  // Waits in slices so that Stop() is seen.
  const uint64_t deadline = NowUs() / 1000 + timeout_ms;
  while (inbox_.size() < count) {
    if (stop_) return false;
    const uint64_t now = NowUs() / 1000;
    if (now >= deadline) {
      Pull(0);
      if (inbox_.size() >= count) break;
      return false;
    }
    Pull(static_cast<uint32_t>(std::min<uint64_t>(deadline - now, 20)));
  }
  auto* p = static_cast<uint8_t*>(out);
  std::copy_n(inbox_.begin(), count, p);
  inbox_.erase(inbox_.begin(), inbox_.begin() + static_cast<std::ptrdiff_t>(count));
  return true;
}

bool SimReceiver::NextByte(uint8_t& b, uint32_t timeout_ms) {
  return ReadFor(&b, 1, timeout_ms);
}

// Reads one raw block with its CRC. The first byte may wait first_ms; the rest must come without a
// pause as long as kPieceGapMs plus LineTimeMs(baud, 2). A piece cut short, or a stop, clears
// inbox_ so the next read starts clean. count - 1 is used because the first byte is already in
// out.
SimReceiver::Piece SimReceiver::ReadPiece(uint8_t* out, std::size_t count, uint32_t first_ms) {
  uint8_t first = 0;
  if (count == 0) return Piece::kComplete;
  if (!ReadFor(&first, 1, first_ms)) return Piece::kNothing;
  out[0] = first;
  const uint32_t gap = kPieceGapMs + LineTimeMs(options_.baud, 2);
  std::size_t seen = inbox_.size();
  uint64_t last_arrival = NowUs() / 1000;
  while (!stop_) {
    if (inbox_.size() >= count - 1) {
      std::copy_n(inbox_.begin(), count - 1, out + 1);
      inbox_.erase(inbox_.begin(), inbox_.begin() + static_cast<std::ptrdiff_t>(count - 1));
      return Piece::kComplete;
    }
    Pull(10);
    const uint64_t now = NowUs() / 1000;
    if (inbox_.size() != seen) {
      seen = inbox_.size();
      last_arrival = now;
    } else if (now - last_arrival >= gap) {
      break;
    }
  }
  inbox_.clear();
  return Piece::kCutShort;
}

// ---- Writing ----

void SimReceiver::SendPlain(const std::vector<uint8_t>& bytes) {
  // A silent receiver sends nothing, not even the echo of raw characters. A baud of 0 writes
  // without pacing.
  if (bytes.empty() || silent_) return;
  if (options_.baud == 0) {
    line_->Write(bytes.data(), bytes.size());
    return;
  }
  // Eleven bit times per byte at the pacing rate, sent in slices of about 10 ms. At 115200 a byte
  // takes 95 us, so a slice is 105 bytes.
  const uint64_t byte_us = uint64_t{11} * 1000000u / options_.baud;
  const std::size_t slice = std::max<std::size_t>(1, 10000 / std::max<uint64_t>(byte_us, 1));
  // The schedule is kept from the first byte on: a pause that oversleeps is
  // made up by the next slices, so the line never runs slower than its rate.
  uint64_t free_at = std::max(NowUs(), line_free_us_);
  for (std::size_t at = 0; at < bytes.size() && !stop_; at += slice) {
    std::size_t n = std::min(slice, bytes.size() - at);
    free_at += n * byte_us;
    line_->Write(bytes.data() + at, n);
    uint64_t now = NowUs();
    if (free_at > now) std::this_thread::sleep_for(std::chrono::microseconds(free_at - now));
  }
  line_free_us_ = free_at;
}

// held_back_ is only ever set, so only the first call reaches on_holding_back.
void SimReceiver::HoldBack() {
  if (held_back_) return;
  held_back_ = true;
  if (options_.on_holding_back) options_.on_holding_back();
}

void SimReceiver::GoSilent(const std::string& why) {
  if (silent_) return;
  Log("silent: " + why);
  silent_ = true;
  HoldBack();
}

// Returns true, and makes the receiver silent, when this is the configured phase; callers then
// skip the rest of their step.
bool SimReceiver::SilentFrom(SimPhase phase) {
  if (options_.faults.silent_from != phase) return false;
  GoSilent("the receiver stops answering");
  return true;
}

// Drops what has come in. When busy_after_abandon_ms is set, it keeps reading and discarding for
// that long, so the client's next commands in that time get no echo or answer.
void SimReceiver::Abandon(const std::string& why) {
  Log(why);
  Count([](SimStats& s) { ++s.abandoned; });
  raw_data_ = false;
  inbox_.clear();
  const uint32_t busy = options_.faults.busy_after_abandon_ms;
  if (busy != 0) {
    // Waits out its own time-outs, deaf to the line.
    Log("busy for " + std::to_string(busy) + " ms");
    const uint64_t until = NowUs() / 1000 + busy;
    while (!stop_ && NowUs() / 1000 < until) {
      Pull(20);
      inbox_.clear();
    }
  }
}

// Replies outside the data phase skip the faults unless commands_too is set. Data-phase replies
// first meet the stall. With stall_after 3 and stall_ms 500, three replies go out, the fourth
// starts a 500 ms stall and is dropped, and so is every reply within it. After that, replies flow
// again with no second stall, since stalled_until_ stays set.
void SimReceiver::Send(const std::vector<uint8_t>& bytes, bool data_phase) {
  const SimFaults& f = options_.faults;
  if (stalled_for_good_ || silent_) return;
  if (data_phase) {
    if (NowUs() / 1000 < stalled_until_) return;
    if (f.stall_after != 0 && data_replies_ >= f.stall_after) {
      if (f.stall_ms == 0) {
        stalled_for_good_ = true;
        Log("stall: receiver stops answering");
        HoldBack();
        return;
      }
      if (stalled_until_ == 0) {
        stalled_until_ = NowUs() / 1000 + f.stall_ms;
        Log("stall for " + std::to_string(f.stall_ms) + " ms");
        HoldBack();
        return;
      }
    }
    ++data_replies_;
  }
  if (!data_phase && !f.commands_too) {
    SendPlain(bytes);
    return;
  }
  std::vector<uint8_t> out = bytes;
  // replies_ counts only the replies that reach the faults, so Every picks among those.
  const uint32_t n = ++replies_;
  if (Every(f.delay_every, n)) {
    Log("fault: reply held back");
    HoldBack();
    for (uint32_t waited = 0; waited < f.delay_ms && !stop_; waited += 10) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Alters the last byte, which in a packet belongs to its data CRC.
  if (Every(f.corrupt_every, n) && !out.empty()) {
    Log("fault: reply CRC corrupted");
    out.back() ^= 0x5A;
  }
  if (Every(f.flip_every, n) && !out.empty()) {
    Log("fault: a reply byte flipped");
    // Flips a byte near the middle rather than the trailing CRC: for 20 bytes the index is (20 -
    // 4) / 2 = 8. Replies of 4 bytes or fewer have their first byte flipped.
    out[out.size() > 4 ? (out.size() - 4) / 2 : 0] ^= 0x24;
  }
  if (Every(f.drop_every, n) && !out.empty()) {
    Log("fault: one reply byte dropped");
    // The byte at size / 2 goes, so a 9-byte reply loses index 4.
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(out.size() / 2));
    // A one-byte reply lost whole: the client hears nothing.
    if (out.empty()) HoldBack();
  }
  if (Every(f.noise_every, n)) {
    Log("fault: noise before reply");
    std::vector<uint8_t> noise;
    // The default burst holds a lone 'H' and an "HEA" not followed by 'D', so the client's search
    // for the magic meets false starts before the real reply.
    if (f.noise_bytes == 0) {
      noise = {0x00, 'H', static_cast<uint8_t>(rng_()), 'H', 'E', 'A'};
      for (int i = 0; i < 4; ++i) noise.push_back(static_cast<uint8_t>(rng_() % 0x40));
      noise.push_back('H');
    } else {
      for (uint32_t i = 0; i < f.noise_bytes; ++i) noise.push_back(static_cast<uint8_t>(rng_()));
    }
    out.insert(out.begin(), noise.begin(), noise.end());
  }
  SendPlain(out);
}

// ---- Main loop ----

void SimReceiver::Serve(SerialLine& line) {
  line_ = &line;
  // With silent_from set to handshake, the receiver is silent from the first byte.
  SilentFrom(SimPhase::kHandshake);
  std::string raw;
  while (!stop_) {
    uint8_t b = 0;
    if (!NextByte(b, 20)) continue;
    // A silent receiver keeps reading, so input does not pile up, but answers nothing.
    if (silent_) {
      inbox_.clear();
      continue;
    }
    // The rest of the magic is already buffered, so the packet is read at once.
    if (b == 'H' && PacketForms() && inbox_.size() >= 3 &&
        std::equal(inbox_.begin(), inbox_.begin() + 3, "EAD")) {
      inbox_.erase(inbox_.begin(), inbox_.begin() + 3);
      ReadPacket();
      continue;
    }
    if (b == 'H' && PacketForms()) {
      // The rest of a magic may still be on its way.
      uint8_t rest[3];
      if (ReadFor(rest, 3, kMagicRestMs)) {
        if (std::memcmp(rest, "EAD", 3) == 0) {
          ReadPacket();
          continue;
        }
        // Not a magic: the three bytes go back in front, to be taken as raw characters. If they
        // did not all arrive, ReadFor took nothing, and they stay in inbox_ anyway.
        inbox_.insert(inbox_.begin(), rest, rest + 3);
      }
    }
    // A raw character: echoed, and a line ends at '\r'. "reboot" is the
    // only command that starts with 'r'.
    if (raw.empty() && b == 'r' && SilentFrom(SimPhase::kReboot)) continue;
    // Each raw character, the '\r' included, is echoed before the line is acted on.
    SendPlain({b});
    if (b == '\r') {
      std::string text = raw;
      raw.clear();
      if (!text.empty()) OnRawLine(text);
    } else if (raw.size() < kMaxRawLine) {
      raw.push_back(static_cast<char>(b));
    }
  }
  line_ = nullptr;
}

// Reads the 15 head bytes after a magic, then the body and its CRC. A body with a bad CRC is
// dropped without a reply, leaving the client to resend.
void SimReceiver::ReadPacket() {
  uint8_t head[15];
  if (!ReadFor(head, sizeof head, kHeadRestMs)) return;
  RxPacket p;
  std::optional<uint32_t> length = CheckHead(crc_, head, p);
  // A head whose CRC fails, or whose length is over 4096, gets no reply.
  if (!length || *length > kMaxPacketLength) {
    Log("packet head refused");
    // The rest of a broken packet is not a raw command to echo.
    inbox_.clear();
    // Swallows input until the line has been quiet for kIdleReadMs.
    uint8_t sink = 0;
    while (!stop_ && ReadFor(&sink, 1, kIdleReadMs)) inbox_.clear();
    return;
  }
  std::vector<uint8_t> body(*length + 4);
  // Allows 1 ms per data byte plus a second: with 100 data bytes, the 104 body bytes may take up
  // to 1100 ms.
  if (!ReadFor(body.data(), body.size(), *length + kDataMarginMs)) return;
  if (Crc32(crc_, kCrcStart, body.data(), *length) != Be32At(body.data() + *length)) {
    Log("packet data refused");
    return;
  }
  body.resize(*length);
  p.data = std::move(body);
  OnPacket(p);
}

// ---- Raw commands ----

void SimReceiver::OnRawLine(const std::string& line) {
  Log("raw: " + line);
  Count([&](SimStats& s) { s.commands.push_back(line); });
  std::vector<std::string> w = Words(line);
  if (w.empty()) return;
  uint32_t a = 0;
  uint32_t b = 0;
  const std::vector<uint8_t> ok = {'O'};
  const std::vector<uint8_t> refused = {'E'};
  // The handshake is raw in every generation; the rest only where the
  // generation speaks raw commands.
  const bool raw = RawForms();
  // The dump form depends on the generation: one stream below 0x20, blocks on request from 0x20 to
  // 0x2F. every_form allows both.
  const bool stream_dump = options_.generation < 0x20 || options_.lenient.every_form;
  const bool block_dump =
      (options_.generation >= 0x20 && options_.generation < 0x30) || options_.lenient.every_form;
  if (w[0] == "comtest" && w.size() == 2 && ParseU32(w[1], a)) {
    RawHandshake(a);
  } else if (!raw) {
    Log("raw command not understood in this generation");
  } else if (w[0] == "version" && w.size() == 2 && w[1] == "-r") {
    RawVersion();
  } else if (w[0] == "address" && w.size() == 2 && ParseU32(w[1], a)) {
    Send(SetAddress(a) == 0 ? ok : refused, false);
  } else if (w[0] == "move" && w.size() == 3 && ParseU32(w[1], a) && ParseU32(w[2], b)) {
    Send(Move(a, b) == 0 ? ok : refused, false);
  } else if (w[0] == "transferraw" && w.size() == 2 && ParseU32(w[1], a)) {
    RawTransfer(a);
  } else if (w[0] == "burn" && w.size() == 1) {
    RawBurn();
  } else if (w[0] == "dump" && w.size() == 1 && stream_dump) {
    RawStreamDump();
  } else if (w[0] == "dump" && w.size() == 3 && block_dump && ParseU32(w[1], a) &&
             ParseU32(w[2], b)) {
    RawBlockDump(a, b);
  } else if (w[0] == "reboot" && w.size() == 1) {
    Count([](SimStats& s) { ++s.reboots; });
  }
}

// Reads a banner of the announced length within a second and sends it back once through SendPlain.
// From generation 0x30, each byte comes back as 0xFF minus itself, so 'A' (0x41) returns as 0xBE.
// Lengths of 0 or over 256 are ignored.
void SimReceiver::RawHandshake(uint32_t banner_length) {
  if (banner_length == 0 || banner_length > kMaxRawLine) return;
  std::vector<uint8_t> banner(banner_length);
  if (!ReadFor(banner.data(), banner.size(), 1000)) return;
  Count([](SimStats& s) { ++s.handshakes; });
  if (options_.generation >= 0x30) {
    for (auto& c : banner) c = static_cast<uint8_t>(0xFF - c);
  }
  SendPlain(banner);
}

// The reply is, from generation 0x21, a two-byte word of 0xB700 plus the generation (0x21 gives B7
// 21). Then come the chunk list's length as two big-endian bytes, the list itself, and its CRC.
void SimReceiver::RawVersion() {
  if (SilentFrom(SimPhase::kChunkList)) return;
  std::vector<uint8_t> list = ChunkListBytes();
  std::vector<uint8_t> out;
  if (options_.generation >= 0x21) {
    uint32_t word = 0xB700 + options_.generation;
    out = {static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
  }
  out.push_back(static_cast<uint8_t>(list.size() >> 8));
  out.push_back(static_cast<uint8_t>(list.size()));
  out.insert(out.end(), list.begin(), list.end());
  PutBe32(out, Crc32(crc_, kCrcStart, list.data(), static_cast<std::ptrdiff_t>(list.size())));
  Send(out, false);
}

// Answers the command with 'O' or 'E', then takes blocks of up to 1024 bytes, each followed by its
// CRC. A good block gets 'O', except the last, which gets 'O' or 'N' from StoreTransfer. A broken
// block clears input and gets 'E', and five broken blocks in a row abandon the transfer. A length
// of 2500 arrives as blocks of 1024, 1024 and 452 bytes.
void SimReceiver::RawTransfer(uint32_t length) {
  if (CheckTransfer(length) != 0) {
    Send({'E'}, false);
    return;
  }
  Send({'O'}, false);
  // The acceptance has already gone out, so with silent_from set to transfer the client hears 'O'
  // and then nothing.
  if (SilentFrom(SimPhase::kTransfer)) return;
  Count([&](SimStats& s) { s.transfer_sizes.push_back(length); });
  raw_data_ = true;
  std::vector<uint8_t> data;
  std::vector<uint8_t> block(kBlock + 4);
  int broken = 0;
  while (data.size() < length && !stop_) {
    const std::size_t n = std::min<std::size_t>(kBlock, length - data.size());
    const Piece piece = ReadPiece(block.data(), n + 4, kRawDataWaitMs);
    if (piece == Piece::kNothing) {
      Abandon("transferraw: the client went quiet");
      return;
    }
    if (piece == Piece::kComplete &&
        Crc32(crc_, kCrcStart, block.data(), static_cast<std::ptrdiff_t>(n)) ==
            Be32At(block.data() + n)) {
      broken = 0;
      data.insert(data.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
      Count([](SimStats& s) { ++s.data_packets; });
      if (data.size() < length) {
        Send({'O'}, true);
        continue;
      }
      // The last block: the chunk is checked before it is confirmed.
      raw_data_ = false;
      const uint32_t code = StoreTransfer(data);
      Send({static_cast<uint8_t>(code == 0 ? 'O' : 'N')}, true);
      return;
    }
    if (++broken >= kRawMaxBroken) {
      Abandon("transferraw: broken blocks, the client is gone");
      return;
    }
    PurgeIn();
    Send({'E'}, true);
  }
  raw_data_ = false;
  // With length 0, no block is read, and the empty chunk is stored without a further reply.
  if (length == 0) StoreTransfer(data);
}

// Four digits giving the KiB burnt so far: kib scaled by i / reports, with i capped at reports and
// 0 reports taken as 1. For a 512 KiB assembly and 4 reports, report 2 reads "0256".
std::string SimReceiver::BurnReport(uint32_t i) const {
  const uint32_t kib = static_cast<uint32_t>(assembly_.size() / 1024);
  const uint32_t reports = std::max<uint32_t>(options_.burn_reports, 1);
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04u", kib * std::min(i, reports) / reports % 10000);
  return digits;
}

// Answers 'N' without a full assembly; otherwise 'O', then one "Bnnnn\r\n" report every
// burn_report_ms. After the reports, repeat-report and still-working keep sending until the
// receiver is stopped. error sends "E00000001" and clears the address without burning. Otherwise
// the loop ends, the assembly is burnt and 'F' follows. Reports bypass Send, so reply faults never
// hit them.
void SimReceiver::RawBurn() {
  if (!Assembled()) {
    Send({'N'}, false);
    return;
  }
  Send({'O'}, false);
  if (SilentFrom(SimPhase::kBurn)) return;
  const SimBurnFault fault = options_.faults.burn;
  for (uint32_t i = 1; !stop_; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(options_.burn_report_ms));
    if (i <= options_.burn_reports) {
      const std::string report = "B" + BurnReport(i) + "\r\n";
      SendPlain(std::vector<uint8_t>(report.begin(), report.end()));
    } else if (fault == SimBurnFault::kRepeatReport) {
      HoldBack();
      const std::string report = "B" + BurnReport(options_.burn_reports) + "\r\n";
      SendPlain(std::vector<uint8_t>(report.begin(), report.end()));
    } else if (fault == SimBurnFault::kStillWorking) {
      HoldBack();
      SendPlain({'.'});
    } else if (fault == SimBurnFault::kError) {
      Log("burn: fails");
      const std::string error = "E00000001";
      SendPlain(std::vector<uint8_t>(error.begin(), error.end()));
      address_set_ = false;
      return;
    } else {
      break;
    }
  }
  if (stop_) return;
  Burn();
  SendPlain({'F'});
}

// Sends the total as four bytes and waits two seconds for the client's 'O'. It then sends the
// image from its start, with the CRC, in one data-phase reply. With refuse_dump the total is 0, so
// only the CRC of nothing follows.
void SimReceiver::RawStreamDump() {
  const uint32_t total =
      options_.faults.refuse_dump != 0 ? 0 : static_cast<uint32_t>(image_.size());
  Send(Be32Bytes(total), false);
  if (SilentFrom(SimPhase::kTransfer)) return;
  uint8_t b = 0;
  if (!NextByte(b, 2000) || b != 'O') {
    Log("dump: no go from the client");
    return;
  }
  std::vector<uint8_t> out(image_.begin(), image_.begin() + total);
  PutBe32(out, Crc32(crc_, kCrcStart, out.data(), static_cast<std::ptrdiff_t>(total)));
  Send(out, true);
}

// A start past the end of the image is ignored with no answer. The total is clipped to the image;
// with refuse_dump it is 0, and the loop sends no block.
void SimReceiver::RawBlockDump(uint32_t start, uint32_t length) {
  if (start > image_.size()) return;
  uint32_t total = length != 0
                       ? std::min<uint32_t>(length, static_cast<uint32_t>(image_.size() - start))
                       : static_cast<uint32_t>(image_.size() - start);
  if (options_.faults.refuse_dump != 0) total = 0;
  // The total is announced only when no length was asked for, or always in generation 0x20.
  if (length == 0 || options_.generation == 0x20) Send(Be32Bytes(total), false);
  if (SilentFrom(SimPhase::kTransfer)) return;
  const bool checked = options_.generation >= 0x21;
  raw_data_ = true;
  uint32_t next = 0;
  // Each 'H' asks for block `next`, and other bytes except '\r' are skipped. A total of 2500 gives
  // blocks 0, 1 and 2, of 1024, 1024 and 452 bytes, and `next` moves on only after the client
  // confirms.
  while (uint64_t{next} * kBlock < total && !stop_) {
    uint8_t b = 0;
    if (!NextByte(b, kRawAnswerWaitMs)) {
      Abandon("dump: the client went quiet");
      return;
    }
    if (b == '\r') {
      // The client talks to the shell again: it walked away from the dump.
      Abandon("dump: the client is gone");
      return;
    }
    if (b != 'H') continue;
    Count([](SimStats& s) { ++s.requests; });
    const std::size_t at = start + std::size_t{next} * kBlock;
    const uint32_t len =
        static_cast<uint32_t>(std::min<std::size_t>(kBlock, total - next * kBlock));
    std::vector<uint8_t> head = Be32Bytes(next);
    PutBe32(head, len);
    // From generation 0x21 the head also carries the CRCs of the block number and the length, each
    // taken over its little-endian bytes, and the body waits for a 'G'.
    if (checked) {
      uint8_t le[4];
      for (int i = 0; i < 4; ++i) le[i] = static_cast<uint8_t>(next >> (8 * i));
      PutBe32(head, Crc32(crc_, kCrcStart, le, 4));
      for (int i = 0; i < 4; ++i) le[i] = static_cast<uint8_t>(len >> (8 * i));
      PutBe32(head, Crc32(crc_, kCrcStart, le, 4));
    }
    std::vector<uint8_t> body;
    // An erased block of at least 12 bytes goes as "BLANKPCK" and its CRC in place of the data.
    if (len >= 12 && AllErased(image_.data() + at, len)) {
      body = {'B', 'L', 'A', 'N', 'K', 'P', 'C', 'K'};
      PutBe32(body, Crc32(crc_, kCrcStart, body.data(), 8));
    } else {
      body.assign(image_.begin() + static_cast<std::ptrdiff_t>(at),
                  image_.begin() + static_cast<std::ptrdiff_t>(at + len));
      PutBe32(body, Crc32(crc_, kCrcStart, body.data(), len));
    }
    if (checked) {
      Send(head, true);
      if (!NextByte(b, kRawAnswerWaitMs)) {
        Abandon("dump: the client went quiet");
        return;
      }
      if (b != 'G') continue;  // 'H': the head was refused; wait for the next request
      Send(body, true);
    } else {
      std::vector<uint8_t> both = head;
      both.insert(both.end(), body.begin(), body.end());
      Send(both, true);
    }
    uint8_t answer[9];
    if (!ReadFor(answer, sizeof answer, kRawAnswerWaitMs)) {
      Abandon("dump: the client went quiet");
      return;
    }
    // The confirmation is 'O', the block number, and a CRC over those five bytes. Anything else
    // leaves `next` as it is, so the next 'H' gets the same block.
    if (Crc32(crc_, kCrcStart, answer, 5) == Be32At(answer + 5) && answer[0] == 'O' &&
        Be32At(answer + 1) == next) {
      ++next;
    }
  }
  raw_data_ = false;
}

// ---- Packets ----

void SimReceiver::ReplyPacket(const std::vector<uint8_t>& bytes, bool data_phase) {
  // Command replies are kept, so a resent command gets the same answer without being run again.
  if (!data_phase) last_reply_ = bytes;
  Send(bytes, data_phase);
}

// Type 0 is a command, 1 a transfer block, 2 a request for a transfer's state or a dump block, and
// 3 a status from the client; other types are dropped.
void SimReceiver::OnPacket(const RxPacket& p) {
  switch (p.type) {
    case 0:
      OnCommandPacket(p);
      return;
    case 1: {
      // Blocks belong only to the transfer whose command had this seq. Fewer than 4 data bytes
      // carry no block number.
      if (p.seq != transfer_seq_ || p.data.size() < 4) return;
      Count([](SimStats& s) { ++s.data_packets; });
      const uint32_t block = Be32At(p.data.data());
      if (phase_ != Phase::kTransfer) {
        // A block sent again after the transfer ended: its last answer again.
        if (transfer_done_) Send(transfer_final_, true);
        return;
      }
      // Blocks are numbered from 1, and only the next one is appended. Any other block is answered
      // with the last accepted number, or with its own if that is lower: with 5 accepted, block 7
      // gets 5 and block 3 gets 3.
      if (block == transfer_block_ + 1) {
        // More data than the announced wire length is refused, but the transfer stays open for a
        // correct block.
        if (transfer_data_.size() + p.data.size() - 4 > transfer_wire_) {
          ReplyPacket(StatusPacket(crc_, p.seq, 1, kCodeBufferTooSmall), true);
          return;
        }
        transfer_data_.insert(transfer_data_.end(), p.data.begin() + 4, p.data.end());
        transfer_block_ = block;
        // Reaching the wire length exactly ends the transfer.
        if (transfer_data_.size() == transfer_wire_) {
          FinishTransfer(p.seq);
          return;
        }
        Send(StatusPacket(crc_, p.seq, 0, block), true);
      } else {
        Send(StatusPacket(crc_, p.seq, 0, std::min(block, transfer_block_)), true);
      }
      return;
    }
    case 2: {
      Count([](SimStats& s) { ++s.requests; });
      const uint32_t block = p.data.size() >= 4 ? Be32At(p.data.data()) : 0;
      // A request on the transfer's seq gets the current acknowledgment, or the final answer once
      // the transfer has ended.
      if (p.seq == transfer_seq_ && (phase_ == Phase::kTransfer || transfer_done_)) {
        if (phase_ != Phase::kTransfer) {
          Send(transfer_final_, true);
        } else {
          Send(StatusPacket(crc_, p.seq, 0, std::min(block, transfer_block_)), true);
        }
        return;
      }
      // Dump blocks are served only on the seq of the dump command. Block 0 returns the total, and
      // block n the bytes from (n - 1) * 1024. With a total of 2500, block 3 returns 452 bytes
      // from 2048, and block 4 is answered done (status 3). An erased block goes out blank.
      if (phase_ == Phase::kDump && p.seq == last_seq_) {
        if (block == 0) {
          Send(DataPacket(crc_, p.seq, 0, Be32Bytes(dump_total_)), true);
          return;
        }
        const std::size_t offset = std::size_t{block - 1} * kBlock;
        if (offset >= dump_total_) {
          Send(StatusPacket(crc_, p.seq, 3, 0), true);
          return;
        }
        const std::size_t len = std::min<std::size_t>(kBlock, dump_total_ - offset);
        const std::size_t at = dump_start_ + offset;
        std::vector<uint8_t> payload(image_.begin() + static_cast<std::ptrdiff_t>(at),
                                     image_.begin() + static_cast<std::ptrdiff_t>(at + len));
        Send(DataPacket(crc_, p.seq, block, payload, AllErased(payload.data(), len)), true);
      }
      return;
    }
    case 3:
      // A first data byte of 4 is taken as an abort and ends any transfer or dump phase.
      if (!p.data.empty() && p.data[0] == 4) {
        Log("client aborted");
        Count([](SimStats& s) { ++s.aborts; });
        phase_ = Phase::kCommand;
      }
      return;
    default:
      return;
  }
}

// Packed data is first unpacked to the announced size. The final status (3 when stored, or 1 with
// a code) is kept in transfer_final_ and sent again to any later block or request on the same seq.
void SimReceiver::FinishTransfer(uint32_t seq) {
  phase_ = Phase::kCommand;
  transfer_done_ = true;
  std::vector<uint8_t> data = transfer_data_;
  if (transfer_packed_) {
    auto unpacked = Unpack(transfer_data_, transfer_unpacked_);
    if (!unpacked) {
      Log("transfer: packed data does not unpack");
      transfer_final_ = StatusPacket(crc_, seq, 1, kCodeParameter);
      Send(transfer_final_, true);
      return;
    }
    data = std::move(*unpacked);
  }
  const uint32_t code = StoreTransfer(data);
  transfer_final_ = code == 0 ? StatusPacket(crc_, seq, 3, 0) : StatusPacket(crc_, seq, 1, code);
  Send(transfer_final_, true);
}

// A resend of the last command, with the same seq and a resend above 0, only replays last_reply_.
// Any other command ends a transfer or dump in progress and is then matched by its words; unknown
// commands are refused with the parameter code.
void SimReceiver::OnCommandPacket(const RxPacket& p) {
  std::string text(p.data.begin(), p.data.end());
  if (!text.empty() && text.back() == '\r') text.pop_back();
  if (have_last_ && p.seq == last_seq_ && p.resend > 0) {
    Log("resent: " + text);
    Count([](SimStats& s) { ++s.duplicates; });
    Send(last_reply_, false);
    return;
  }
  Log("command: " + text);
  Count([&](SimStats& s) { s.commands.push_back(text); });
  last_seq_ = p.seq;
  have_last_ = true;
  phase_ = Phase::kCommand;
  transfer_done_ = false;
  const uint32_t seq = p.seq;
  // A plain command's answer: accepted (or, as a fault, "still working"), or
  // refused with a receiver code.
  auto status = [&](uint32_t code) {
    if (code != 0) {
      ReplyPacket(StatusPacket(crc_, seq, 1, code), false);
      return;
    }
    // Counts only accepted plain commands.
    const bool working = Every(options_.faults.working_every, ++plain_commands_);
    if (working) Log("fault: answered still working");
    ReplyPacket(StatusPacket(crc_, seq, working ? 2 : 0, 0), false);
  };
  // "version" and "chunk": their data, or (as a fault) "done".
  auto data = [&](const std::vector<uint8_t>& payload) {
    // Counts only version and chunk commands.
    if (Every(options_.faults.done_every, ++data_commands_)) {
      Log("fault: answered done");
      ReplyPacket(StatusPacket(crc_, seq, 3, 0), false);
      return;
    }
    ReplyPacket(DataPacket(crc_, seq, 0, payload), false);
  };
  std::vector<std::string> w = Words(text);
  uint32_t a = 0;
  uint32_t b = 0;
  if (w.size() == 1 && w[0] == "version") {
    // Answers the generation as a four-byte value.
    data(Be32Bytes(options_.generation));
  } else if (w.size() == 1 && w[0] == "chunk") {
    if (SilentFrom(SimPhase::kChunkList)) return;
    data(ChunkListBytes());
  } else if (w.size() == 2 && w[0] == "address" && ParseU32(w[1], a)) {
    status(SetAddress(a));
  } else if (w.size() == 3 && w[0] == "move" && ParseU32(w[1], a) && ParseU32(w[2], b)) {
    status(Move(a, b));
  } else if (w.size() >= 2 && w[0] == "transfer") {
    bool packed = w[1] == "-z";
    uint32_t unpacked = 0;
    uint32_t wire = 0;
    bool parsed = packed ? (w.size() == 4 && ParseU32(w[2], unpacked) && ParseU32(w[3], wire))
                         : (w.size() == 2 && ParseU32(w[1], unpacked));
    if (!parsed) {
      status(kCodeParameter);
      return;
    }
    if (!packed) wire = unpacked;
    uint32_t code = CheckTransfer(unpacked);
    if (code != 0) {
      status(code);
      return;
    }
    transfer_seq_ = seq;
    transfer_unpacked_ = unpacked;
    transfer_wire_ = wire;
    transfer_packed_ = packed;
    transfer_data_.clear();
    transfer_block_ = 0;
    Count([&](SimStats& s) { s.transfer_sizes.push_back(unpacked); });
    if (wire == 0) {
      status(StoreTransfer({}));
      return;
    }
    phase_ = Phase::kTransfer;
    status(0);
    // Comes after the acceptance, so with silent_from set to transfer the client hears it and then
    // nothing.
    SilentFrom(SimPhase::kTransfer);
  } else if (w.size() == 1 && w[0] == "burn") {
    PacketBurn(p);
  } else if (w.size() == 3 && w[0] == "dump" && ParseU32(w[1], a) && ParseU32(w[2], b)) {
    if (a > image_.size()) {
      status(kCodeParameter);
      return;
    }
    if (options_.faults.refuse_dump != 0) {
      status(options_.faults.refuse_dump);
      return;
    }
    dump_start_ = a;
    dump_total_ = b != 0 ? std::min<uint32_t>(b, static_cast<uint32_t>(image_.size() - a))
                         : static_cast<uint32_t>(image_.size() - a);
    phase_ = Phase::kDump;
    status(0);
    SilentFrom(SimPhase::kTransfer);
  } else if (w.size() == 1 && w[0] == "reboot") {
    if (SilentFrom(SimPhase::kReboot)) return;
    Count([&](SimStats& s) {
      ++s.reboots;
      // Counted here when a reboot comes in through ServeWhileBurning.
      if (burning_) ++s.reboots_while_burning;
    });
    status(0);
  } else {
    status(kCodeParameter);
  }
}

// Keeps the line answered for `ms` while a packet burn runs. Complete, intact command packets are
// handled and everything else is dropped. A resent "burn" gets "still working" from last_reply_,
// while any other command runs as usual.
void SimReceiver::ServeWhileBurning(uint32_t ms) {
  const uint64_t until = NowUs() / 1000 + ms;
  while (NowUs() / 1000 < until && !stop_) {
    uint8_t b = 0;
    if (!ReadFor(&b, 1, 5)) continue;
    uint8_t rest[3];
    if (b != 'H' || !ReadFor(rest, 3, kMagicRestMs) || std::memcmp(rest, "EAD", 3) != 0) continue;
    uint8_t head[15];
    RxPacket q;
    if (!ReadFor(head, sizeof head, kHeadRestMs)) continue;
    std::optional<uint32_t> length = CheckHead(crc_, head, q);
    if (!length || *length > kMaxPacketLength) continue;
    std::vector<uint8_t> body(*length + 4);
    if (!ReadFor(body.data(), body.size(), *length + kDataMarginMs)) continue;
    if (Crc32(crc_, kCrcStart, body.data(), *length) != Be32At(body.data() + *length)) continue;
    body.resize(*length);
    q.data = body;
    if (q.type == 0) OnCommandPacket(q);  // a resend gets "still working"; a reboot is counted
  }
}

// Refuses without an address or a full assembly; otherwise it accepts, then sends a report every
// burn_report_ms while serving the line. After the reports the faults behave as in RawBurn, with
// "still working" status packets. error sends "E", clears the address and leaves a refusal as
// last_reply_. A finished burn leaves "done" as last_reply_ and ends with it, or with an 'F' data
// packet.
void SimReceiver::PacketBurn(const RxPacket& p) {
  const uint32_t seq = p.seq;
  if (!address_set_) {
    ReplyPacket(StatusPacket(crc_, seq, 1, kCodeAddressNotSet), false);
    return;
  }
  if (!Assembled()) {
    ReplyPacket(StatusPacket(crc_, seq, 1, kCodeNothingToBurn), false);
    return;
  }
  ReplyPacket(StatusPacket(crc_, seq, 0, 0), false);
  if (SilentFrom(SimPhase::kBurn)) return;
  // While burning, a resent "burn" is answered "still working".
  last_reply_ = StatusPacket(crc_, seq, 2, 0);
  burning_ = true;
  const SimBurnFault fault = options_.faults.burn;
  const auto report = [&](const std::string& text) {
    // Reports go out as command replies, so reply faults hit them only when commands_too is set.
    Send(DataPacket(crc_, seq, 0, std::vector<uint8_t>(text.begin(), text.end())), false);
  };
  for (uint32_t i = 1; !stop_; ++i) {
    // Keep answering the line while the flash is written.
    ServeWhileBurning(options_.burn_report_ms);
    if (stop_) break;
    if (i <= options_.burn_reports) {
      report("B" + BurnReport(i));
    } else if (fault == SimBurnFault::kRepeatReport) {
      HoldBack();
      report("B" + BurnReport(options_.burn_reports));
    } else if (fault == SimBurnFault::kStillWorking) {
      HoldBack();
      Send(StatusPacket(crc_, seq, 2, 0), false);
    } else if (fault == SimBurnFault::kError) {
      Log("burn: fails");
      report("E");
      burning_ = false;
      address_set_ = false;
      last_reply_ = StatusPacket(crc_, seq, 1, kCodeNothingToBurn);
      return;
    } else {
      break;
    }
  }
  burning_ = false;
  if (stop_) return;
  Burn();
  last_reply_ = StatusPacket(crc_, seq, 3, 0);
  if (options_.burn_ends_with_f) {
    Send(DataPacket(crc_, seq, 0, {'F'}), false);
  } else {
    Send(last_reply_, false);
  }
}

// ---- Image assembly ----

uint32_t SimReceiver::SetAddress(uint32_t address) {
  for (std::size_t i = 0; i < chunks_.size(); ++i) {
    if (chunks_[i].position == address) {
      address_set_ = true;
      next_chunk_ = i;
      assembly_ = image_;
      return 0;
    }
  }
  return kCodeAddressOverflow;
}

uint32_t SimReceiver::Move(uint32_t id, uint32_t length) {
  if (!address_set_) return kCodeAddressNotSet;
  // The id must be that of the next slot and the length within its extent; with no slot left, the
  // chunk is not found.
  if (next_chunk_ >= chunks_.size() || chunks_[next_chunk_].id != id) return kCodeChunkNotFound;
  if (length > chunks_[next_chunk_].extent) return kCodeBufferTooSmall;
  // The chunk keeps the receiver's own copy, already in the assembly.
  ++next_chunk_;
  return 0;
}

uint32_t SimReceiver::CheckTransfer(uint32_t length) {
  if (!address_set_) return kCodeAddressNotSet;
  // Bounds the length by the slot's extent. Raw and packet transfers call this before reading
  // data, and StoreTransfer relies on it for its copy.
  if (next_chunk_ >= chunks_.size() || length > chunks_[next_chunk_].extent) {
    return kCodeBufferTooSmall;
  }
  return 0;
}

uint32_t SimReceiver::StoreTransfer(const std::vector<uint8_t>& data) {
  if (next_chunk_ >= chunks_.size()) return kCodeBufferTooSmall;
  const Chunk& c = chunks_[next_chunk_];
  // Header fields: the id at 0, the length at 4, and at 12 the CRC over that many bytes after the
  // 16-byte header.
  if (!options_.lenient.unchecked_chunks) {
    // The chunk must be the one of this slot, whole, and intact.
    if (data.size() < 16 || Be32At(data.data()) != c.id) {
      Log("transfer: not the chunk of this slot");
      return kCodeChunkNotFound;
    }
    const uint32_t length = Be32At(data.data() + 4);
    const uint32_t crc = Be32At(data.data() + 12);
    if (uint64_t{length} + 16 > data.size()) {
      Log("transfer: chunk longer than what came");
      return kCodeParameter;
    }
    if (crc != kNoCrc && !ChunkWithoutCrc(c.id) &&
        Crc32(crc_, kCrcStart, data.data() + 16, length) != crc) {
      Log("transfer: chunk CRC does not match");
      return kCodeParameter;
    }
  }
  // The slot gets the data, and the rest of its extent is padded with 0xFF.
  std::copy(data.begin(), data.end(), assembly_.begin() + c.position);
  std::fill(assembly_.begin() + c.position + static_cast<std::ptrdiff_t>(data.size()),
            assembly_.begin() + c.position + c.extent, 0xFF);
  ++next_chunk_;
  Log("stored " + std::to_string(data.size()) + " bytes at " + std::to_string(c.position));
  return 0;
}

// The assembly becomes the image under the lock. The chunks are walked again because the new
// headers may change the layout, and the address is cleared, so the next burn needs a new one. The
// file is rewritten whole; failing to open it is only logged, and the result is 0 either way.
uint32_t SimReceiver::Burn() {
  {
    std::lock_guard lock(mutex_);
    image_ = assembly_;
    ++stats_.burns;
  }
  chunks_ = WalkChunks(image_);
  address_set_ = false;
  if (!options_.image_path.empty()) {
    if (std::FILE* f = std::fopen(options_.image_path.c_str(), "wb")) {
      std::fwrite(image_.data(), 1, image_.size(), f);
      std::fclose(f);
    } else {
      Log("burn: cannot write " + options_.image_path);
    }
  }
  Log("burnt");
  return 0;
}

std::vector<uint8_t> SimReceiver::ChunkListBytes() const {
  uint8_t kind = options_.flash_kind;
  // Without a configured kind: 1 up to 512 KiB, 3 up to 1 MiB, and 5 above that.
  if (kind == 0) kind = image_.size() <= 0x80000 ? 1 : image_.size() <= 0x100000 ? 3 : 5;
  std::vector<uint8_t> out = {kind, options_.second_byte};
  // Each chunk adds its first 128 bytes, zero-padded where the image ends sooner, so two chunks
  // make a 258-byte list.
  for (const Chunk& c : chunks_) {
    std::vector<uint8_t> header(kHeaderSize, 0);
    std::size_t n = std::min<std::size_t>(kHeaderSize, image_.size() - c.position);
    std::copy(image_.begin() + c.position,
              image_.begin() + c.position + static_cast<std::ptrdiff_t>(n), header.begin());
    out.insert(out.end(), header.begin(), header.end());
  }
  return out;
}

}  // namespace velmora::simrx
