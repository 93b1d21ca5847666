/*
 * Reads the chosen databases out of a flash image file and fits them to the receiver's chunk list,
 * then runs a download to the receiver. ReadDownloadDatabases checks the file against the
 * receiver's list and builds one DownloadChunk per receiver chunk, in the receiver's order.
 * DownloadSession::Steps runs these steps in order: the port steps, that check, address 0,
 * DownloadToSdram and the burn. Each chunk either carries a buffer sized to the receiver's slot or
 * is left for the receiver to move itself. A failing step sets a link code and a message and ends
 * the steps.
 */
#include "link/download_session.h"

#include <algorithm>
#include <optional>

#include "common/byte_order.h"
#include "common/file_io.h"
#include "files/flash_image.h"

namespace velmora {
namespace {

constexpr uint8_t kErased = 0xFF;
constexpr std::size_t kOffsetField = 8;
constexpr std::string_view kImageSuffixes[] = {"abs", "bin"};

// Compares only the last three characters, case-sensitively and with no dot required. "img.bin"
// and "xabs" pass; "img.BIN" and any path of under three characters do not.
bool HasImageSuffix(const std::string& path) {
  if (path.size() < 3) return false;
  const std::string_view last(path.data() + path.size() - 3, 3);
  return std::find(std::begin(kImageSuffixes), std::end(kImageSuffixes), last) !=
         std::end(kImageSuffixes);
}

// The last chunk of `scan` with `id`.
const ChunkEntry* FindFileChunk(const ChunkScan& scan, uint32_t id) {
  // A later chunk with the same id replaces an earlier one, so duplicates resolve to the last one
  // in the chain.
  const ChunkEntry* found = nullptr;
  for (const ChunkEntry& c : scan.chunks) {
    if (c.header.id == id) found = &c;
  }
  return found;
}

// Index of the receiver's last chunk with `id`.
std::optional<std::size_t> FindReceiverChunk(const ChunkList& list, uint32_t id) {
  // Same last-wins rule as FindFileChunk, but it returns an index so that the matching plan entry
  // can be addressed.
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < list.entries.size(); ++i) {
    if (list.entries[i].id == id) found = i;
  }
  return found;
}

}  // namespace

// An empty reason gives the bare fail text, with no blank line after it.
std::string ReadDatabaseFailMessage(std::string_view reason) {
  std::string message = kReadDatabaseFailText;
  if (!reason.empty()) {
    message += "\n\n";
    message += reason;
  }
  return message;
}

DatabaseReadStatus ReadDownloadDatabases(const std::string& path, const ChunkList& receiver,
                                         bool send_default, bool send_user, const CrcTable& crc,
                                         std::vector<DownloadChunk>& out,
                                         std::string* file_problem) {
  // Cleared first so that every early return leaves `out` empty; the plan reaches it only on kOk.
  out.clear();
  if (!HasImageSuffix(path)) return DatabaseReadStatus::kWrongExtension;
  FileContents contents = ReadLimitedFile(path, kFlashImageLimit);
  // Only the too-large case fills file_problem; every other read failure maps to kUnreadable and
  // gives no reason.
  if (contents.problem == ReadProblem::kTooLarge) {
    if (file_problem) *file_problem = contents.message;
    return DatabaseReadStatus::kTooLarge;
  }
  if (!contents.ok()) return DatabaseReadStatus::kUnreadable;
  const std::optional<std::vector<uint8_t>> file = std::move(contents.bytes);
  const ChunkScan scan = ScanChunks(*file, crc);
  if (scan.count <= 0) return DatabaseReadStatus::kBrokenChain;

  const ChunkEntry* file_default = FindFileChunk(scan, kChunkDefaultDb);
  const ChunkEntry* file_user = FindFileChunk(scan, kChunkUserDb);
  const std::optional<std::size_t> rx_default = FindReceiverChunk(receiver, kChunkDefaultDb);
  const std::optional<std::size_t> rx_user = FindReceiverChunk(receiver, kChunkUserDb);

  if (send_default && (file_default == nullptr || !rx_default)) {
    return DatabaseReadStatus::kMissingChunk;
  }
  if (send_user && (file_user == nullptr || !rx_user)) return DatabaseReadStatus::kMissingChunk;

  // Sizes in 64 bits: the receiver's numbers are not trusted to stay small.
  const auto user_size = [](uint32_t length) { return uint64_t{length} + kChunkCrcStart; };
  // These two size checks run whenever both sides have the chunk, even for a database that is not
  // chosen. The default database is measured by its offset field and the user database by its
  // length plus kChunkCrcStart. For example, a receiver user length of 100 against a file length
  // of 120 gives kSlotTooSmall.
  if (rx_default && file_default != nullptr &&
      receiver.entries[*rx_default].offset < file_default->header.offset) {
    return DatabaseReadStatus::kSlotTooSmall;
  }
  if (rx_user && file_user != nullptr &&
      user_size(receiver.entries[*rx_user].length) < user_size(file_user->header.length)) {
    return DatabaseReadStatus::kSlotTooSmall;
  }
  if (send_default) {
    const ChunkInfo& rx = receiver.entries[*rx_default];
    // Both chunks exist here and the slot check has passed, so rx.offset is at least the file's
    // offset and the later copy fits the slot.
    if (rx.offset == 0 || file_default->header.offset == 0) return DatabaseReadStatus::kNoExtent;
    // A slot must hold at least a chunk header, and fits the flash.
    if (rx.offset < kChunkHeaderSize || rx.offset > kMaxChunkOffset) {
      return DatabaseReadStatus::kReceiverSlotBad;
    }
  }
  if (send_user) {
    const ChunkInfo& rx = receiver.entries[*rx_user];
    const uint64_t slot = user_size(rx.length);
    // A user slot must also stay within the receiver's extent when the receiver gives one; a
    // receiver offset of 0 leaves only the kMaxChunkOffset bound.
    if (slot > kMaxChunkOffset || (rx.offset != 0 && slot > rx.offset)) {
      return DatabaseReadStatus::kReceiverSlotBad;
    }
  }

  std::vector<DownloadChunk> plan;
  plan.reserve(receiver.entries.size());
  // Every receiver chunk starts as a move with no data; attach turns the chosen ones into sends.
  for (const ChunkInfo& info : receiver.entries) plan.push_back({info, false, {}});

  // Copies the file's chunk into a buffer of the receiver's size and gives it
  // the receiver's offset field.
  const auto attach = [&](std::size_t index, const ChunkEntry& chunk, uint64_t slot,
                          uint64_t file_bytes) {
    const uint64_t from = static_cast<uint64_t>(chunk.at);
    // Refuses a chunk whose stated size runs past the end of the bytes read; the caller turns this
    // into kUnreadable and discards the plan.
    if (from + file_bytes > file->size()) return false;
    DownloadChunk& entry = plan[index];
    // The buffer has the receiver's slot size and is all erased bytes. The file bytes cover its
    // start and the rest stays erased, which fits because the slot was checked to be at least
    // file_bytes.
    entry.data.assign(static_cast<std::size_t>(slot), kErased);
    std::copy_n(file->begin() + static_cast<std::ptrdiff_t>(from),
                static_cast<std::size_t>(file_bytes), entry.data.begin());
    // Overwrites the header's offset field with the receiver's own value, so that the receiver's
    // chain still leads to its next chunk.
    StoreBe32(entry.data.data() + kOffsetField, entry.info.offset);
    entry.send = true;
    return true;
  };
  if (send_default) {
    const ChunkInfo& rx = receiver.entries[*rx_default];
    if (!attach(*rx_default, *file_default, rx.offset, file_default->header.offset)) {
      return DatabaseReadStatus::kUnreadable;
    }
  }
  if (send_user) {
    const ChunkInfo& rx = receiver.entries[*rx_user];
    if (!attach(*rx_user, *file_user, user_size(rx.length), user_size(file_user->header.length))) {
      return DatabaseReadStatus::kUnreadable;
    }
  }
  out = std::move(plan);
  return DatabaseReadStatus::kOk;
}

DownloadSession::DownloadSession(SerialLine& line, AppContext& ctx, TransferObserver& observer,
                                 DownloadRequest request, TransferOptions options)
    : TransferSession(line, ctx, observer, std::move(options)), request_(std::move(request)) {}

// StopWorker runs in the derived destructor, so it finishes while request_ and read_problem_ still
// exist.
DownloadSession::~DownloadSession() {
  StopWorker();
}

bool DownloadSession::Steps() {
  if (!OpenPort()) return false;
  if (!TestPort()) return false;

  observer_.OnStepShown(TransferStep::kReceiverInfo);
  ChunkList receiver;
  if (!ReadReceiverInfo(receiver)) return false;
  if (receiver.entries.size() > kMaxChunks) {
    // The chunk table holds 16 chunks; a longer list is not downloaded into.
    SetLinkCode(kLinkTargetNotRecognised);
    MessageUnlessCancelled(kVersionFailedText);
    return false;
  }
  observer_.OnStepDone(TransferStep::kReceiverInfo);

  // The chunk buffers live until the end of the steps.
  std::vector<DownloadChunk> chunks;
  // read_problem_ is filled only for a file over the size limit; for any other status the message
  // is the bare fail text. This message is shown even after a cancel.
  read_status_ = ReadDownloadDatabases(request_.path, receiver, request_.send_default,
                                       request_.send_user, ctx_.crc, chunks, &read_problem_);
  if (read_status_ != DatabaseReadStatus::kOk) {
    Message(ReadDatabaseFailMessage(read_problem_));
    return false;
  }

  // Runs only after the file check has passed, so nothing is sent for a file that is refused. Its
  // failure message is also shown even after a cancel.
  int rc = LinkSetAddress(line_, ctx_, 0);
  if (rc != kLinkOk) {
    SetLinkCode(rc);
    Message(kSetAddressFailText);
    return false;
  }

  if (!DownloadToSdram(chunks)) {
    MessageUnlessCancelled(kSdramFailText);
    return false;
  }

  observer_.OnStepShown(TransferStep::kBurn);
  observer_.OnProgress(TransferBar::kBurn, 0);
  // A cancel cannot stop the burn: it is told at once and the burn runs on.
  bool cancel_noted = false;
  // The last callback only notes a cancel, once, guarded by cancel_noted; it has no way to end the
  // burn.
  rc = LinkBurn(
      line_, ctx_, kBurnProgressFlashSize,
      [this](int percent) { observer_.OnProgress(TransferBar::kBurn, percent); }, options_.limits,
      [this, &cancel_noted] {
        if (!cancel_noted && IsCancelled()) {
          cancel_noted = true;
          observer_.OnStepNote(TransferStep::kBurn, kBurnCannotStopText);
        }
      });
  if (rc != kLinkOk) {
    SetLinkCode(rc);
    // The cancel did not stop this burn: its failure is the user's news.
    if (cancel_noted) {
      Message(kBurnFailText);
    } else {
      MessageUnlessCancelled(kBurnFailText);
    }
    return false;
  }
  observer_.OnStepDone(TransferStep::kBurn);

  // The buffers are released before the pause and the reboot. The reboot's result is ignored, and
  // the steps count as done.
  chunks.clear();
  chunks.shrink_to_fit();
  line_.SleepMs(options_.pauses.before_reboot_ms);
  (void)LinkReboot(line_, ctx_);
  return true;
}

bool DownloadSession::DownloadToSdram(std::vector<DownloadChunk>& chunks) {
  // A cancel before this step sets kLinkUserCanceled and shows nothing here; the caller's
  // MessageUnlessCancelled then stays silent too.
  if (IsCancelled()) {
    SetLinkCode(kLinkUserCanceled);
    return false;
  }
  observer_.OnStepShown(TransferStep::kSdram);
  observer_.OnProgress(TransferBar::kTransfer, 0);
  const LinkProgress progress = [this](int percent) {
    observer_.OnProgress(TransferBar::kTransfer, percent);
  };
  // Chunks go in the receiver's order with a cancel check before each. The first failing link code
  // ends the step and leaves the later chunks unsent.
  for (DownloadChunk& chunk : chunks) {
    if (IsCancelled()) {
      SetLinkCode(kLinkUserCanceled);
      return false;
    }
    int rc = kLinkOk;
    if (chunk.send) {
      observer_.OnStepLabel(TransferStep::kSdram,
                            chunk.info.id == kChunkUserDb ? kSdramUserLabel : kSdramDefaultLabel);
      rc = LinkTransfer(line_, ctx_, chunk.data, progress, CancelCheck(), options_.limits);
    } else {
      // An unsent chunk is moved: the user database with a length of 0, any other chunk with the
      // receiver's own offset field as its length.
      rc = LinkMove(line_, ctx_, chunk.info.id,
                    chunk.info.id == kChunkUserDb ? 0 : chunk.info.offset);
    }
    if (rc != kLinkOk) {
      SetLinkCode(rc);
      return false;
    }
  }
  observer_.OnStepDone(TransferStep::kSdram);
  return true;
}

}  // namespace velmora
