// Opening a stand-alone default database file (.ddf, .df2): the stream in both
// formats, as stored for project kinds 0/1 and zlib-packed for kind 2, with
// the trace file def.txt, then the tree, lists and listings. Opening saves the
// file back in its own format (into memory here); a file saved without a
// message must open again to the same tree.
//
// Input: the plain stream. Of even length it is opened as a kind 1 file, of
// odd length as a kind 2 file packed with zlib (so that the loader sees
// streams also behind the unpacking); when it starts like a zlib stream, also
// as a kind 2 file as it is.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "files/document.h"
#include "files/zlib_codec.h"
#include "fuzz/document_checks.h"
#include "fuzz/fuzz_support.h"

using namespace velmora;

namespace {

// Opens `bytes` as a file named `name`; the summary of what opened, when it did.
std::optional<fuzz::TreeSummary> Open(std::span<const uint8_t> bytes, const std::string& name,
                                      int project_kind, std::vector<uint8_t>* saved) {
  fuzz::FuzzDocument fd(project_kind);
  Document& doc = fd.doc();
  doc.set_save_after_default_open(saved != nullptr);
  const std::string path = fuzz::PutScratchFile(name, bytes);
  const bool opened = doc.OpenFile(path);
  fuzz::Report("%s, kind %d%s: %s (%s)", name.c_str(), project_kind, saved ? "" : " (saved)",
               opened ? "opened" : "refused", fuzz::MessageList(fd.prompter).c_str());
  if (!opened) {
    fuzz::CheckNothingOpen(doc);
    return std::nullopt;
  }
  if (doc.default_db_path() != path) fuzz::Fail("an opened default database is not the document");
  fuzz::TreeSummary summary = fuzz::Summarise(doc);
  fuzz::BrowseDocument(doc);
  if (saved != nullptr && fd.prompter.messages.empty()) {
    const auto file = fd.files.files.find(path);
    if (file == fd.files.files.end()) fuzz::Fail("an opened default database was not saved back");
    *saved = file->second;
  }
  return summary;
}

// The name's extension only sets the format until the content tells it, so
// one of the two is enough per input.
void OpenAndReopen(std::span<const uint8_t> bytes, int project_kind) {
  const std::string name = bytes.size() % 4 < 2 ? "input.ddf" : "input.df2";
  std::vector<uint8_t> saved;
  const auto first = Open(bytes, name, project_kind, &saved);
  if (!first || saved.empty()) return;
  const auto again = Open(saved, name, project_kind, nullptr);
  if (!again) fuzz::Fail("a saved default database does not open again");
  if (!(*again == *first)) fuzz::Fail("a saved default database opens to another tree");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::span<const uint8_t> stream(data, size);
  // Both kinds load through the same stream loader, and every open costs a
  // fresh database image, so an input takes one of the two by its length.
  if (size % 2 == 0) {
    OpenAndReopen(stream, kProjectDvbsV2);
  } else {
    std::vector<uint8_t> packed(size + size / 100 + 64);
    std::size_t packed_size = 0;
    if (CompressLevel1(stream, packed, packed_size) != 0) fuzz::Fail("zlib cannot pack the input");
    packed.resize(packed_size);
    OpenAndReopen(packed, kProjectDvbsV4);
  }
  // As stored for kind 2 only when the input could be a zlib stream at all
  // (a deflate header whose check bits hold): any other input fails at the
  // stream's first two bytes, which the seeds cover.
  const bool zlib_header = size >= 2 && (data[0] & 0x0F) == 8 && (data[0] >> 4) <= 7 &&
                           ((data[0] << 8) | data[1]) % 31 == 0;
  if (zlib_header) OpenAndReopen(stream, kProjectDvbsV4);
  return 0;
}
