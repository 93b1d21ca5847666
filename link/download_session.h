#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/crc32.h"
#include "link/chunk_list.h"
#include "link/transfer_session.h"

namespace velmora {

// Which databases of a flash image file go to the receiver ("Download
// config": the default database is checked when the dialog opens).
struct DownloadRequest {
  std::string path;
  bool send_default = true;
  bool send_user = false;
};

// One chunk of the receiver's chunk list and what the download does with it:
// send `data` (a chosen database) or have the receiver keep its own copy (move).
struct DownloadChunk {
  ChunkInfo info;  // as the receiver reported it
  bool send = false;
  std::vector<uint8_t> data;
};

// Why the databases could not be read from the file; every reason but kOk
// shows "Read Database Fail".
enum class DatabaseReadStatus {
  kOk,
  kWrongExtension,   // the path does not end in "abs" or "bin" (case-sensitive)
  kUnreadable,       // the file cannot be read
  kBrokenChain,      // the chain does not end on a zero offset, or has no chunk
  kMissingChunk,     // a chosen database is missing in the file or on the receiver
  kNoExtent,         // a chosen default database chunk is a last chunk (offset 0)
  kReceiverSlotBad,  // a chosen database's slot on the receiver is shorter than a chunk
                     // header, longer than 2 MiB, or longer than its extent
  kSlotTooSmall,     // the receiver's slot cannot hold the file's database
  kTooLarge,         // the file is larger than any flash image; nothing was read
};

// "Read Database Fail", and the reason a file could not be read (when there is
// one) as a paragraph of its own.
std::string ReadDatabaseFailMessage(std::string_view reason);

// Reads the chosen databases of the image file at `path` into one entry per
// chunk of the receiver's list, in the receiver's order.
//
// Rules: the path ends in "abs" or "bin"; the file's chunk chain ends on a zero
// offset after at least one chunk (files/flash_image.h ScanChunks); where both
// sides have a database chunk, the receiver's default database extent (its
// offset field) holds the file's, and the receiver's user database length + 16
// holds the file's. A chosen database must be present on both sides (an
// unchosen one may be missing on either); a chosen default database needs an
// extent (a non-zero offset) on both sides.
//
// A sent chunk's buffer has the receiver's size (the default database: its
// extent; the user database: its length + 16), filled with 0xFF, with the
// file's chunk (the default database: its extent; the user database: its
// length + 16 bytes) at the start. Its header's offset field is set to the
// receiver's own, so that the receiver's chain stays intact after the burn
// when the file's chunk is shorter; the offset is not covered by the chunk's
// crc.
//
// The file is read whole only when it is no larger than any flash image
// (kFlashImageLimit); a larger one gives kTooLarge and, in `file_problem` when
// given, the reason in the user's words.
[[nodiscard]] DatabaseReadStatus ReadDownloadDatabases(const std::string& path,
                                                       const ChunkList& receiver, bool send_default,
                                                       bool send_user, const CrcTable& crc,
                                                       std::vector<DownloadChunk>& out,
                                                       std::string* file_problem = nullptr);

// Download to the receiver: the chosen databases of an image file are written
// into the receiver's flash; the receiver keeps its own copy of every other
// chunk. Steps: open the port, port test (handshake), receiver information
// (version, chunk list, title), the databases from the file, address 0, the
// SDRAM step (one transfer or move per chunk of the receiver's list, in its
// order), the burn, then a pause and the reboot.
//
// Messages: kCannotOpenPortText, kPortTestFailedText, kVersionFailedText,
// kReadDatabaseFailText (with the reason for a file larger than any flash
// image), kSetAddressFailText, kSdramFailText, kBurnFailText.
// After a cancel the port test, information, SDRAM and burn messages are not
// shown; "Read Database Fail" and "Set address fail" are shown in any case.
// A receiver listing more than 16 chunks is refused (kVersionFailedText).
class DownloadSession final : public TransferSession {
 public:
  DownloadSession(SerialLine& line, AppContext& ctx, TransferObserver& observer,
                  DownloadRequest request, TransferOptions options);
  ~DownloadSession() override;

  // Why the file's databases were refused (kOk when they were not).
  DatabaseReadStatus read_status() const { return read_status_; }

 protected:
  bool Steps() override;

 private:
  bool DownloadToSdram(std::vector<DownloadChunk>& chunks);

  const DownloadRequest request_;
  DatabaseReadStatus read_status_ = DatabaseReadStatus::kOk;
  std::string read_problem_;
};

}  // namespace velmora
