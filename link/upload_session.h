#pragma once

#include <cstdint>
#include <string>

#include "link/transfer_session.h"

namespace velmora {

// Upload from the receiver: the receiver's whole flash is dumped into memory
// (at most kDefaultDumpSize, 2 MiB) and saved as an image file, which the
// editor then opens. Steps: a pause, open the port, port test (handshake),
// version (title), the upload (dump, then reboot, then the file), and the
// analysis of the saved file's chunk chain followed by a pause.
//
// The file is written only after a complete dump, through a temporary file
// renamed into place: a failed or cancelled upload leaves an existing file
// exactly as it was and creates none, and a shorter dump never leaves the old
// file's tail behind. A dump of no bytes at all (a receiver announcing an
// empty flash) fails with kUploadFailText: there is nothing to save.
//
// Messages: kCannotOpenPortText, kPortTestFailedText, kVersionFailedText,
// kUploadFailText, and kCannotOpenFileText with the caption kWarningCaption and
// the exclamation icon when the file cannot be written (its folder does not
// exist, say). After a cancel only "can not open port" and "Can not open
// file!" can still appear.
class UploadSession final : public TransferSession {
 public:
  UploadSession(SerialLine& line, AppContext& ctx, TransferObserver& observer,
                std::string output_path, TransferOptions options);
  ~UploadSession() override;

  // The file written; empty after the session when it could not be written.
  // Read it once the session has ended.
  const std::string& output_path() const { return output_path_; }
  // Bytes the receiver delivered (0 until a dump completed).
  uint32_t dump_size() const { return dump_size_; }

 protected:
  bool Steps() override;

 private:
  std::string output_path_;
  uint32_t dump_size_ = 0;
};

}  // namespace velmora
