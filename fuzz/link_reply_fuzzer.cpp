// The link's receiving side: packet receive, each command's answers, the
// version answer and chunk list, the transfer, burn and dump loops in every
// protocol generation, and the upload and download sessions (the download with
// and without its read-back verify), against a receiver that plays the
// fuzzer's bytes (reply_script.h) on a virtual-clock in-memory line, so the
// protocol's time-outs cost no real time.
//
// Input: operation, generation, four parameter bytes, then the reply script.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/app_context.h"
#include "common/byte_order.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/reply_script.h"
#include "fuzz/template_checks.h"
#include "link/chunk_list.h"
#include "link/download_session.h"
#include "link/link_commands.h"
#include "link/memory_line.h"
#include "link/packet.h"
#include "link/upload_session.h"

using namespace velmora;

namespace {

enum Operation : uint8_t {
  kReceive,
  kHandshake,
  kVersion,
  kAddress,
  kMove,
  kTransfer,
  kBurn,
  kDump,
  kReboot,
  kForData,
  kUpload,
  kDownload,
  kOperationCount,
};

constexpr std::size_t kPrefix = 6;

// A small image with both database chunks, for the download session to send.
const std::string& DownloadImagePath() {
  static const std::string path = [] {
    std::vector<uint8_t> image;
    auto chunk = [&](uint32_t id, std::size_t body, bool last) {
      const std::size_t at = image.size();
      image.resize(at + 128 + body, 0x5A);
      uint8_t* h = image.data() + at;
      StoreBe32(h, id);
      StoreBe32(h + 4, static_cast<uint32_t>(112 + body));
      StoreBe32(h + 8, last ? 0 : static_cast<uint32_t>(128 + body));
      StoreBe32(h + 12, 0x4E435243u);  // "NCRC"
      h[64] = 0xFF;
    };
    chunk(0x03FC0100u, 512, false);
    chunk(0x04FB0100u, 1024, true);
    return fuzz::PutScratchFile("download.bin", image);
  }();
  return path;
}

// Cancels the session at its n-th progress report or step (never for 0).
class CancellingObserver : public TransferObserver {
 public:
  explicit CancellingObserver(int cancel_at) : cancel_at_(cancel_at) {}
  void Watch(TransferSession* session) { session_ = session; }
  void OnStepShown(TransferStep) override { Tick(); }
  void OnProgress(TransferBar, int percent) override {
    if (percent < 0 || percent > 100) fuzz::Fail("session progress outside 0..100");
    Tick();
  }

 private:
  void Tick() {
    if (cancel_at_ != 0 && ++events_ == cancel_at_ && session_ != nullptr) session_->Cancel();
  }
  int cancel_at_;
  int events_ = 0;
  TransferSession* session_ = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < kPrefix) return 0;
  const auto operation = static_cast<Operation>(data[0] % kOperationCount);
  const uint32_t generation = data[1];
  const uint8_t cancel_after = data[2];
  const uint8_t small = data[3];
  const uint16_t word = static_cast<uint16_t>(data[4] | (data[5] << 8));

  AppContext ctx;
  ctx.link.generation = generation;
  ctx.link.sequence = word;
  MemoryLinePair pair(MemoryLinePair::Options{MemoryLinePair::Clock::kVirtual, 0});
  fuzz::ReplyScript script(std::span<const uint8_t>(data + kPrefix, size - kPrefix), ctx);
  pair.a().SetWriteHook(
      [&](const uint8_t* bytes, std::size_t count) { script.OnClientBytes(pair.b(), bytes, count); });
  MemoryLine& line = pair.a();

  int polls = 0;
  const LinkCancel cancel = [&] { return cancel_after != 0 && ++polls >= cancel_after; };
  int last_percent = -1;
  const LinkProgress progress = [&](int percent) {
    if (percent < 0 || percent > 100) fuzz::Fail("progress outside 0..100");
    last_percent = percent;
  };

  int rc = kLinkOk;
  switch (operation) {
    case kReceive: {
      for (int i = 0; i < 4; ++i) {
        script.AnswerNothingSent(pair.b());
        Packet packet;
        rc = ReceivePacket(line, ctx, packet, 1u + small * 8u);
        if (rc == kLinkOk && packet.data.size() > kMaxReceivedLength) {
          fuzz::Fail("a received packet longer than its area");
        }
      }
      break;
    }
    case kHandshake: {
      uint32_t found = 0;
      // The handshake's hook gets the pass number, not a percentage.
      rc = LinkHandshake(line, ctx, found, [](int) {}, cancel);
      if (rc == kLinkOk && found != kGenerationBlockDump && found != kGenerationPackets) {
        fuzz::Fail("a handshake found an unknown generation");
      }
      break;
    }
    case kVersion: {
      uint32_t version = 0;
      ChunkList chunks;
      rc = LinkQueryVersion(line, ctx, version, chunks);
      if (rc == kLinkOk && chunks.entries.size() > kMaxChunks) fuzz::Fail("chunk list too long");
      break;
    }
    case kAddress:
      rc = LinkSetAddress(line, ctx, word);
      break;
    case kMove:
      rc = LinkMove(line, ctx, 0x04FB0100u, word);
      break;
    case kTransfer: {
      std::vector<uint8_t> bytes(std::size_t{small} * 16 + (word % 3), 0);
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
      rc = LinkTransfer(line, ctx, bytes, progress, cancel);
      break;
    }
    case kBurn:
      rc = LinkBurn(line, ctx, small % 2 ? kBurnProgressFlashSize : word, progress);
      break;
    case kDump: {
      std::vector<uint8_t> buffer(std::size_t{small} * 64);
      uint32_t got = 0;
      rc = LinkDump(line, ctx, buffer, got, progress, cancel, word, small % 3 == 0 ? 0 : word);
      if (rc == kLinkOk && got > buffer.size()) fuzz::Fail("a dump reported more than its buffer");
      break;
    }
    case kReboot:
      rc = LinkReboot(line, ctx);
      break;
    case kForData: {
      std::vector<uint8_t> reply;
      rc = ExecuteForData(line, ctx, "chunk\r", kChunkWaitMs, reply);
      if (rc == kLinkOk && reply.size() > kMaxReceivedLength) fuzz::Fail("data reply too long");
      break;
    }
    case kUpload:
    case kDownload: {
      CancellingObserver observer(cancel_after);
      TransferOptions options;
      options.line.port = "fuzz";
      options.line.format = small % 2 ? kFormat2 : kFormat1;
      options.pauses = SessionPauses{0, 0, 0};
      if (operation == kUpload) {
        UploadSession session(line, ctx, observer, fuzz::ScratchFile("upload.bin"), options);
        observer.Watch(&session);
        session.Run();
        rc = session.link_code();
      } else {
        DownloadSession session(line, ctx, observer,
                                DownloadRequest{DownloadImagePath(), (small & 2) != 0,
                                                (small & 4) != 0 || (small & 2) == 0,
                                                (small & 8) != 0},
                                options);
        observer.Watch(&session);
        session.Run();
        rc = session.link_code();
      }
      if (line.IsOpen()) fuzz::Fail("a session left the line open");
      break;
    }
    case kOperationCount:
      break;
  }
  // Results are ours or, after a refusal, the receiver's own code (whatever
  // number it sent), so they are reported but not judged.
  fuzz::Report("operation %d generation 0x%02X: result %d after %zu messages, progress %d",
               operation, ctx.link.generation, rc, script.messages(), last_percent);
  return 0;
}
