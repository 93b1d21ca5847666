#include "link/upload_session.h"

#include <vector>

#include "common/file_io.h"
#include "files/flash_image.h"

namespace velmora {

UploadSession::UploadSession(SerialLine& line, AppContext& ctx, TransferObserver& observer,
                             std::string output_path, TransferOptions options)
    : TransferSession(line, ctx, observer, std::move(options)),
      output_path_(std::move(output_path)) {}

UploadSession::~UploadSession() {
  StopWorker();
}

bool UploadSession::Steps() {
  line_.SleepMs(options_.pauses.before_open_ms);
  if (!OpenPort()) return false;
  if (!TestPort()) return false;
  ChunkList chunks;  // reported, not used by the upload
  if (!ReadReceiverInfo(chunks)) return false;

  if (IsCancelled()) {
    SetLinkCode(kLinkUserCanceled);
    return false;
  }
  observer_.OnStepShown(TransferStep::kUpload);
  observer_.OnProgress(TransferBar::kTransfer, 0);
  {
    // The whole flash is held in memory from the dump until the file is
    // written. The dump refuses a receiver that announces more than it holds.
    std::vector<uint8_t> flash(kDefaultDumpSize);
    uint32_t size = 0;
    const int rc = LinkDump(
        line_, ctx_, flash, size,
        [this](int percent) { observer_.OnProgress(TransferBar::kTransfer, percent); },
        CancelCheck(), 0, 0, options_.limits);
    if (rc != kLinkOk) {
      SetLinkCode(rc);
      MessageUnlessCancelled(kUploadFailText);
      return false;
    }
    if (size == 0) {
      // A receiver that announces an empty flash (a block dump of 0 bytes
      // ends "well" at once) has given nothing to save.
      SetLinkCode(kLinkDumpLengthError);
      MessageUnlessCancelled(kUploadFailText);
      return false;
    }
    (void)LinkReboot(line_, ctx_);
    flash.resize(size);
    if (!WriteFileAtomically(output_path_, flash)) {
      Message(kCannotOpenFileText, kWarningCaption, Prompter::Icon::kExclamation);
      output_path_.clear();
      return false;
    }
    dump_size_ = size;
  }
  observer_.OnStepDone(TransferStep::kUpload);

  observer_.OnStepShown(TransferStep::kAnalysis);
  // The saved file's chain is walked as a check of what was written; the
  // outcome does not change the upload's.
  (void)ScanChunks(output_path_, ctx_.crc);
  line_.SleepMs(options_.pauses.after_analysis_ms);
  observer_.OnStepDone(TransferStep::kAnalysis);
  return true;
}

}  // namespace velmora
