#include "tools/simrx/sim_receiver.h"

#include <lzma.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <thread>

namespace velmora::simrx {
namespace {

constexpr uint32_t kIdleReadMs = 20;
constexpr uint32_t kMagicRestMs = 200;
constexpr uint32_t kHeadRestMs = 500;
constexpr uint32_t kDataMarginMs = 1000;
constexpr uint32_t kRawDataWaitMs = 10000;
constexpr uint32_t kRawAnswerWaitMs = 5000;
constexpr std::size_t kMaxPacketLength = 4096;
constexpr std::size_t kMaxRawLine = 256;
constexpr std::size_t kBlock = 1024;
constexpr std::size_t kHeaderSize = 128;
constexpr std::size_t kMaxChunks = 16;
constexpr uint32_t kCodeParameter = 0x10000;
constexpr uint32_t kCodeAddressOverflow = 0x10001;
constexpr uint32_t kCodeAddressNotSet = 0x10002;
constexpr uint32_t kCodeChunkNotFound = 0x10003;
constexpr uint32_t kCodeNothingToBurn = 0x10004;
constexpr uint32_t kCodeBufferTooSmall = 0x10005;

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

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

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

bool AllErased(const uint8_t* p, std::size_t n) {
  return std::all_of(p, p + n, [](uint8_t b) { return b == 0xFF; });
}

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

}  // namespace

SimReceiver::SimReceiver(std::vector<uint8_t> image, SimOptions options)
    : options_(std::move(options)), image_(std::move(image)), rng_(options_.faults.seed) {
  chunks_ = WalkChunks(image_);
}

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

void SimReceiver::Count(const std::function<void(SimStats&)>& f) {
  std::lock_guard lock(mutex_);
  f(stats_);
}

// ---- Reading ----

bool SimReceiver::ReadFor(void* out, std::size_t count, uint32_t timeout_ms) {
  // Waits in slices so that Stop() is seen.
  auto* p = static_cast<uint8_t*>(out);
  const uint64_t deadline = NowUs() / 1000 + timeout_ms;
  while (!stop_) {
    uint64_t now = NowUs() / 1000;
    uint32_t slice =
        static_cast<uint32_t>(std::min<uint64_t>(deadline > now ? deadline - now : 0, 50));
    if (line_->ReadExact(p, count, slice)) return true;
    if (NowUs() / 1000 >= deadline) return false;
  }
  return false;
}

bool SimReceiver::NextByte(uint8_t& b, uint32_t timeout_ms) {
  return ReadFor(&b, 1, timeout_ms);
}

// ---- Writing ----

void SimReceiver::SendPlain(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return;
  if (options_.baud == 0) {
    line_->Write(bytes.data(), bytes.size());
    return;
  }
  const uint64_t byte_us = uint64_t{11} * 1000000u / options_.baud;
  const std::size_t slice = std::max<std::size_t>(1, 10000 / std::max<uint64_t>(byte_us, 1));
  for (std::size_t at = 0; at < bytes.size() && !stop_; at += slice) {
    std::size_t n = std::min(slice, bytes.size() - at);
    uint64_t start = std::max(NowUs(), line_free_us_);
    line_free_us_ = start + n * byte_us;
    line_->Write(bytes.data() + at, n);
    uint64_t now = NowUs();
    if (line_free_us_ > now)
      std::this_thread::sleep_for(std::chrono::microseconds(line_free_us_ - now));
  }
}

void SimReceiver::Send(const std::vector<uint8_t>& bytes, bool data_phase) {
  const SimFaults& f = options_.faults;
  if (stalled_for_good_) return;
  if (data_phase) {
    if (NowUs() / 1000 < stalled_until_) return;
    if (f.stall_after != 0 && data_replies_ >= f.stall_after) {
      if (f.stall_ms == 0) {
        stalled_for_good_ = true;
        Log("stall: receiver stops answering");
        return;
      }
      if (stalled_until_ == 0) {
        stalled_until_ = NowUs() / 1000 + f.stall_ms;
        Log("stall for " + std::to_string(f.stall_ms) + " ms");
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
  const uint32_t n = ++replies_;
  auto hit = [n](uint32_t every) { return every != 0 && n % every == 0; };
  if (hit(f.delay_every)) {
    Log("fault: reply held back");
    for (uint32_t waited = 0; waited < f.delay_ms && !stop_; waited += 10) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (hit(f.corrupt_every) && !out.empty()) {
    Log("fault: reply CRC corrupted");
    out.back() ^= 0x5A;
  }
  if (hit(f.drop_every) && !out.empty()) {
    Log("fault: one reply byte dropped");
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(out.size() / 2));
  }
  if (hit(f.noise_every)) {
    Log("fault: noise before reply");
    std::vector<uint8_t> noise;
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
  std::string raw;
  while (!stop_) {
    uint8_t b = 0;
    if (!line_->ReadExact(&b, 1, kIdleReadMs)) continue;
    std::vector<uint8_t> chars = {b};
    if (b == 'H') {
      uint8_t rest[3];
      bool got = ReadFor(rest, 3, kMagicRestMs);
      if (got && std::memcmp(rest, "EAD", 3) == 0) {
        uint8_t head[15];
        if (!ReadFor(head, sizeof head, kHeadRestMs)) continue;
        RxPacket p;
        std::optional<uint32_t> length = CheckHead(crc_, head, p);
        if (!length || *length > kMaxPacketLength) {
          Log("packet head refused");
          // The rest of a broken packet is not a raw command to echo.
          uint8_t sink = 0;
          while (!stop_ && line_->ReadExact(&sink, 1, kIdleReadMs)) {
          }
          continue;
        }
        std::vector<uint8_t> body(*length + 4);
        if (!ReadFor(body.data(), body.size(), *length + kDataMarginMs)) continue;
        if (Crc32(crc_, kCrcStart, body.data(), *length) != Be32At(body.data() + *length)) {
          Log("packet data refused");
          continue;
        }
        body.resize(*length);
        p.data = std::move(body);
        OnPacket(p);
        continue;
      }
      // Not a packet: the bytes were raw characters after all.
      if (got) chars.insert(chars.end(), rest, rest + 3);
    }
    for (uint8_t c : chars) {
      SendPlain({c});
      if (c == '\r') {
        std::string text = raw;
        raw.clear();
        if (!text.empty()) OnRawLine(text);
      } else if (raw.size() < kMaxRawLine) {
        raw.push_back(static_cast<char>(c));
      }
    }
  }
  line_ = nullptr;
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
  if (w[0] == "comtest" && w.size() == 2 && ParseU32(w[1], a)) {
    RawHandshake(a);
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
  } else if (w[0] == "dump" && w.size() == 1) {
    RawStreamDump();
  } else if (w[0] == "dump" && w.size() == 3 && ParseU32(w[1], a) && ParseU32(w[2], b)) {
    RawBlockDump(a, b);
  } else if (w[0] == "reboot" && w.size() == 1) {
    Count([](SimStats& s) { ++s.reboots; });
  }
}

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

void SimReceiver::RawVersion() {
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

void SimReceiver::RawTransfer(uint32_t length) {
  if (CheckTransfer(length) != 0) {
    Send({'E'}, false);
    return;
  }
  Send({'O'}, false);
  std::vector<uint8_t> data;
  std::vector<uint8_t> block(kBlock + 4);
  while (data.size() < length && !stop_) {
    std::size_t n = std::min<std::size_t>(kBlock, length - data.size());
    if (!ReadFor(block.data(), n + 4, kRawDataWaitMs)) {
      Log("transferraw: client went quiet");
      return;
    }
    if (Crc32(crc_, kCrcStart, block.data(), static_cast<std::ptrdiff_t>(n)) ==
        Be32At(block.data() + n)) {
      data.insert(data.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
      Count([](SimStats& s) { ++s.data_packets; });
      Send({'O'}, true);
    } else {
      line_->PurgeInput();
      Send({'E'}, true);
    }
  }
  if (data.size() == length) StoreTransfer(data);
}

std::string SimReceiver::BurnReport(uint32_t i) const {
  const uint32_t kib = static_cast<uint32_t>(assembly_.size() / 1024);
  const uint32_t reports = std::max<uint32_t>(options_.burn_reports, 1);
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04u", kib * std::min(i, reports) / reports % 10000);
  return digits;
}

void SimReceiver::RawBurn() {
  if (!address_set_ || !assembled_) {
    Send({'N'}, false);
    return;
  }
  Send({'O'}, false);
  const SimBurnFault fault = options_.faults.burn;
  for (uint32_t i = 1; !stop_; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(options_.burn_report_ms));
    if (i <= options_.burn_reports) {
      const std::string report = "B" + BurnReport(i) + "\r\n";
      SendPlain(std::vector<uint8_t>(report.begin(), report.end()));
    } else if (fault == SimBurnFault::kRepeatReport) {
      const std::string report = "B" + BurnReport(options_.burn_reports) + "\r\n";
      SendPlain(std::vector<uint8_t>(report.begin(), report.end()));
    } else if (fault == SimBurnFault::kStillWorking) {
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

void SimReceiver::RawStreamDump() {
  const uint32_t total = static_cast<uint32_t>(image_.size());
  Send(Be32Bytes(total), false);
  uint8_t b = 0;
  if (!NextByte(b, 2000) || b != 'O') {
    Log("dump: no go from the client");
    return;
  }
  std::vector<uint8_t> out = image_;
  PutBe32(out, Crc32(crc_, kCrcStart, image_.data(), static_cast<std::ptrdiff_t>(image_.size())));
  Send(out, true);
}

void SimReceiver::RawBlockDump(uint32_t start, uint32_t length) {
  if (start > image_.size()) return;
  const uint32_t total =
      length != 0 ? std::min<uint32_t>(length, static_cast<uint32_t>(image_.size() - start))
                  : static_cast<uint32_t>(image_.size() - start);
  if (length == 0 || options_.generation == 0x20) Send(Be32Bytes(total), false);
  const bool checked = options_.generation >= 0x21;
  uint32_t next = 0;
  while (uint64_t{next} * kBlock < total && !stop_) {
    uint8_t b = 0;
    if (!NextByte(b, kRawAnswerWaitMs)) {
      Log("dump: client went quiet");
      return;
    }
    if (b != 'H') continue;
    Count([](SimStats& s) { ++s.requests; });
    const std::size_t at = start + std::size_t{next} * kBlock;
    const uint32_t len =
        static_cast<uint32_t>(std::min<std::size_t>(kBlock, total - next * kBlock));
    std::vector<uint8_t> head = Be32Bytes(next);
    PutBe32(head, len);
    if (checked) {
      uint8_t le[4];
      for (int i = 0; i < 4; ++i) le[i] = static_cast<uint8_t>(next >> (8 * i));
      PutBe32(head, Crc32(crc_, kCrcStart, le, 4));
      for (int i = 0; i < 4; ++i) le[i] = static_cast<uint8_t>(len >> (8 * i));
      PutBe32(head, Crc32(crc_, kCrcStart, le, 4));
    }
    std::vector<uint8_t> body;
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
      if (!NextByte(b, kRawAnswerWaitMs)) return;
      if (b != 'G') continue;  // 'H': the head was refused; wait for the next request
      Send(body, true);
    } else {
      std::vector<uint8_t> both = head;
      both.insert(both.end(), body.begin(), body.end());
      Send(both, true);
    }
    uint8_t answer[9];
    if (!ReadFor(answer, sizeof answer, kRawAnswerWaitMs)) return;
    if (Crc32(crc_, kCrcStart, answer, 5) == Be32At(answer + 5) && answer[0] == 'O' &&
        Be32At(answer + 1) == next) {
      ++next;
    }
  }
}

// ---- Packets ----

void SimReceiver::ReplyPacket(const std::vector<uint8_t>& bytes, bool data_phase) {
  if (!data_phase) last_reply_ = bytes;
  Send(bytes, data_phase);
}

void SimReceiver::OnPacket(const RxPacket& p) {
  switch (p.type) {
    case 0:
      OnCommandPacket(p);
      return;
    case 1: {
      if (p.seq != transfer_seq_ || p.data.size() < 4) return;
      Count([](SimStats& s) { ++s.data_packets; });
      const uint32_t block = Be32At(p.data.data());
      if (phase_ != Phase::kTransfer) {
        // A block sent again after the transfer ended: its last answer again.
        if (transfer_done_) Send(transfer_final_, true);
        return;
      }
      if (block == transfer_block_ + 1) {
        if (transfer_data_.size() + p.data.size() - 4 > transfer_wire_) {
          ReplyPacket(StatusPacket(crc_, p.seq, 1, kCodeBufferTooSmall), true);
          return;
        }
        transfer_data_.insert(transfer_data_.end(), p.data.begin() + 4, p.data.end());
        transfer_block_ = block;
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
      if (p.seq == transfer_seq_ && (phase_ == Phase::kTransfer || transfer_done_)) {
        if (phase_ != Phase::kTransfer) {
          Send(transfer_final_, true);
        } else {
          Send(StatusPacket(crc_, p.seq, 0, std::min(block, transfer_block_)), true);
        }
        return;
      }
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
  StoreTransfer(data);
  transfer_final_ = StatusPacket(crc_, seq, 3, 0);
  Send(transfer_final_, true);
}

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
  auto status = [&](uint32_t code) {
    ReplyPacket(code == 0 ? StatusPacket(crc_, seq, 0, 0) : StatusPacket(crc_, seq, 1, code),
                false);
  };
  std::vector<std::string> w = Words(text);
  uint32_t a = 0;
  uint32_t b = 0;
  if (w.size() == 1 && w[0] == "version") {
    ReplyPacket(DataPacket(crc_, seq, 0, Be32Bytes(options_.generation)), false);
  } else if (w.size() == 1 && w[0] == "chunk") {
    ReplyPacket(DataPacket(crc_, seq, 0, ChunkListBytes()), false);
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
      StoreTransfer({});
    } else {
      phase_ = Phase::kTransfer;
    }
    status(0);
  } else if (w.size() == 1 && w[0] == "burn") {
    PacketBurn(p);
  } else if (w.size() == 3 && w[0] == "dump" && ParseU32(w[1], a) && ParseU32(w[2], b)) {
    if (a > image_.size()) {
      status(kCodeParameter);
      return;
    }
    dump_start_ = a;
    dump_total_ = b != 0 ? std::min<uint32_t>(b, static_cast<uint32_t>(image_.size() - a))
                         : static_cast<uint32_t>(image_.size() - a);
    phase_ = Phase::kDump;
    status(0);
  } else if (w.size() == 1 && w[0] == "reboot") {
    Count([&](SimStats& s) {
      ++s.reboots;
      if (burning_) ++s.reboots_while_burning;
    });
    status(0);
  } else {
    status(kCodeParameter);
  }
}

void SimReceiver::ServeWhileBurning(uint32_t ms) {
  const uint64_t until = NowUs() / 1000 + ms;
  while (NowUs() / 1000 < until && !stop_) {
    uint8_t b = 0;
    if (!line_->ReadExact(&b, 1, 5)) continue;
    uint8_t rest[3];
    if (b != 'H' || !ReadFor(rest, 3, kMagicRestMs) || std::memcmp(rest, "EAD", 3) != 0) continue;
    uint8_t head[15];
    RxPacket q;
    if (!ReadFor(head, sizeof head, kHeadRestMs)) continue;
    std::optional<uint32_t> length = CheckHead(crc_, head, q);
    if (!length || *length > kMaxPacketLength) continue;
    std::vector<uint8_t> body(*length + 4);
    if (!ReadFor(body.data(), body.size(), *length + kDataMarginMs)) continue;
    body.resize(*length);
    q.data = body;
    if (q.type == 0) OnCommandPacket(q);  // a resend gets "still working"; a reboot is counted
  }
}

void SimReceiver::PacketBurn(const RxPacket& p) {
  const uint32_t seq = p.seq;
  if (!address_set_) {
    ReplyPacket(StatusPacket(crc_, seq, 1, kCodeAddressNotSet), false);
    return;
  }
  if (!assembled_) {
    ReplyPacket(StatusPacket(crc_, seq, 1, kCodeNothingToBurn), false);
    return;
  }
  ReplyPacket(StatusPacket(crc_, seq, 0, 0), false);
  // While burning, a resent "burn" is answered "still working".
  last_reply_ = StatusPacket(crc_, seq, 2, 0);
  burning_ = true;
  const SimBurnFault fault = options_.faults.burn;
  const auto report = [&](const std::string& text) {
    Send(DataPacket(crc_, seq, 0, std::vector<uint8_t>(text.begin(), text.end())), false);
  };
  for (uint32_t i = 1; !stop_; ++i) {
    // Keep answering the line while the flash is written.
    ServeWhileBurning(options_.burn_report_ms);
    if (stop_) break;
    if (i <= options_.burn_reports) {
      report("B" + BurnReport(i));
    } else if (fault == SimBurnFault::kRepeatReport) {
      report("B" + BurnReport(options_.burn_reports));
    } else if (fault == SimBurnFault::kStillWorking) {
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
      assembled_ = false;
      return 0;
    }
  }
  return kCodeAddressOverflow;
}

uint32_t SimReceiver::Move(uint32_t id, uint32_t length) {
  if (!address_set_) return kCodeAddressNotSet;
  if (next_chunk_ >= chunks_.size() || chunks_[next_chunk_].id != id) return kCodeChunkNotFound;
  if (length > chunks_[next_chunk_].extent) return kCodeBufferTooSmall;
  // The chunk keeps the receiver's own copy, already in the assembly.
  ++next_chunk_;
  assembled_ = true;
  return 0;
}

uint32_t SimReceiver::CheckTransfer(uint32_t length) {
  if (!address_set_) return kCodeAddressNotSet;
  if (next_chunk_ >= chunks_.size() || length > chunks_[next_chunk_].extent) {
    return kCodeBufferTooSmall;
  }
  return 0;
}

void SimReceiver::StoreTransfer(const std::vector<uint8_t>& data) {
  const Chunk& c = chunks_[next_chunk_];
  std::copy(data.begin(), data.end(), assembly_.begin() + c.position);
  std::fill(assembly_.begin() + c.position + static_cast<std::ptrdiff_t>(data.size()),
            assembly_.begin() + c.position + c.extent, 0xFF);
  ++next_chunk_;
  assembled_ = true;
  Log("stored " + std::to_string(data.size()) + " bytes at " + std::to_string(c.position));
}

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
  if (kind == 0) kind = image_.size() <= 0x80000 ? 1 : image_.size() <= 0x100000 ? 3 : 5;
  std::vector<uint8_t> out = {kind, options_.second_byte};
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
