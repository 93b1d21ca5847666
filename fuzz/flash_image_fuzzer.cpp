// Opening a flash image: the chunk chain with its CRCs and "NCRC" chunks, the
// lead blocks of the user database, the user database region and the default
// database region (plain, and zlib-packed for project kind 2), then the tree,
// the service lists and the listings built from what was opened. An open that
// fails leaves nothing open, and no open writes to the image file.
//
// Input: the image file. It is opened as it is and, when that changes it, once
// more with the CRC of every chunk made right.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/crc32.h"
#include "common/file_io.h"
#include "fuzz/document_checks.h"
#include "fuzz/fuzz_support.h"

using namespace velmora;

namespace {

void Open(const std::string& path, int project_kind, bool user) {
  fuzz::FuzzDocument fd(project_kind);
  Document& doc = fd.doc();
  const bool opened = user ? doc.OpenUserDatabase(path) : doc.OpenImageDefaultDatabase(path);
  fuzz::Report("%s database, kind %d: %s (%s)", user ? "user" : "default", project_kind,
               opened ? "opened" : "refused", fuzz::MessageList(fd.prompter).c_str());
  if (!opened) {
    fuzz::CheckNothingOpen(doc);
    return;
  }
  if (doc.image_path() != path || doc.modified()) fuzz::Fail("an opened image is not the document");
  fuzz::BrowseDocument(doc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const CrcTable crc;
  std::vector<uint8_t> image(data, data + size);
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1 && !fuzz::RepairChunkCrcs(image, crc)) break;
    const std::string path = fuzz::PutScratchFile("image.bin", image);
    Open(path, kProjectDvbsV2, /*user=*/true);
    Open(path, kProjectDvbsV2, /*user=*/false);
    Open(path, kProjectDvbsV4, /*user=*/false);
    if (ReadWholeFile(path) != image) fuzz::Fail("opening an image changed its file");
  }
  return 0;
}
