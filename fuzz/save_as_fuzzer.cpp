// Save As on what was parsed from a flash image: the image again (.bin, the
// user database written back in flash form, the default database regenerated
// with its chunk header), the default database alone (.df2, .ddf) and the text
// listing (.txt), through the program's own file writer into the scratch
// folder. A file saved without a message must open again to the same
// satellites and transponders (and, for the user database, the same services).
//
// Input: the image file, with its chunk CRCs made right. Every open and save
// costs fresh image copies, so an input takes one way by its length: modulo 4,
// 0 and 1 open the default database of the image as it is, 2 and 3 the user
// database after erased flash is appended (the room a write-back needs); odd
// lengths run as project kind 2 (zlib-packed default database).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "common/file_io.h"
#include "files/default_stream.h"
#include "files/document.h"
#include "model/database_image.h"
#include "fuzz/document_checks.h"
#include "fuzz/fuzz_support.h"

using namespace velmora;

namespace {

// Satellite and transponder labels in tree order, and their counts.
fuzz::TreeSummary Satellites(const fuzz::TreeSummary& all) {
  fuzz::TreeSummary s = all;
  s.services = 0;
  return s;
}

// Whether the receiver's search for the end of the table headers (two erased
// words 60 bytes apart mean free flash) finds the headers that a write-back
// of this database puts after its nodes. Nodes that hold such erased runs hide
// them from it, and so from the next open, whatever the writer does; such
// databases are not expected to open again.
bool HeadersFindable(const Database& db) {
  DatabaseImage image = db.image();
  fuzz::QuietPrompter prompter;
  if (image.Rearrange(RearrangeMode::kFlash, db.layouts(), prompter) == 0) return false;
  const int written = image.WriteHeaders(image.free_pointer());
  const int end = image.free_pointer() + written;
  return written > 0 &&
         DatabaseImage::free_addr(image.bytes(), image.start_offset()) == ((end + 3) & ~3);
}

struct Saved {
  int result = 0;
  bool quiet = false;  // no message during the save
};

Saved SaveAs(fuzz::FuzzDocument& fd, const std::string& name, bool user, bool default_db) {
  fd.prompter.messages.clear();
  fd.prompter.save_path = fuzz::ScratchFile(name);
  fd.prompter.databases = Prompter::DatabaseChoice{.default_db = default_db, .user_db = user};
  std::error_code ignored;
  std::filesystem::remove(*fd.prompter.save_path, ignored);
  Saved saved;
  saved.result = fd.doc().SaveDocumentAs();
  saved.quiet = fd.prompter.messages.empty();
  fuzz::Report("save as %s: %d (%s)", name.c_str(), saved.result,
               fuzz::MessageList(fd.prompter).c_str());
  if (saved.result != 1 && std::filesystem::exists(*fd.prompter.save_path)) {
    fuzz::Fail("a save that did not succeed left a file");
  }
  return saved;
}

enum class ReopenAs { kUserDatabase, kImageDefaultDatabase, kDefaultDatabaseFile };

// Opens a saved file. Nothing when it does not open; a failure only because
// the database image it is loaded into has no room for its nodes (the image
// default database is loaded into the user database's capacity) gives an
// empty summary instead, which no comparison takes.
std::optional<fuzz::TreeSummary> Reopen(const std::string& name, int kind, ReopenAs how) {
  fuzz::FuzzDocument fd(kind);
  const std::string path = fuzz::ScratchFile(name);
  bool opened = false;
  switch (how) {
    case ReopenAs::kUserDatabase:
      opened = fd.doc().OpenUserDatabase(path);
      break;
    case ReopenAs::kImageDefaultDatabase:
      opened = fd.doc().OpenImageDefaultDatabase(path);
      break;
    case ReopenAs::kDefaultDatabaseFile:
      opened = fd.doc().OpenFile(path);
      break;
  }
  fuzz::Report("  reopened %s (%d): %s (%s)", name.c_str(), static_cast<int>(how),
               opened ? "opened" : "refused", fuzz::MessageList(fd.prompter).c_str());
  if (opened) return fuzz::Summarise(fd.doc());
  for (std::string_view full : {kAllocSatelliteFailedMessage, kAllocTpFailedMessage,
                                kAllocProgramFailedMessage}) {
    if (fd.prompter.Shown(full)) return fuzz::TreeSummary{.satellites = -1};
  }
  return std::nullopt;
}

bool Comparable(const fuzz::TreeSummary& s) { return s.satellites >= 0; }

void SaveEverything(const std::string& path, int kind, bool user) {
  fuzz::FuzzDocument fd(kind);
  fd.doc().set_file_writer(
      [](const std::string& target, std::span<const uint8_t> bytes, std::string& error) {
        return WriteFileAtomically(target, bytes, &error);
      });
  const bool opened =
      user ? fd.doc().OpenUserDatabase(path) : fd.doc().OpenImageDefaultDatabase(path);
  fuzz::Report("%s database, kind %d: %s (%s)", user ? "user" : "default", kind,
               opened ? "opened" : "refused", fuzz::MessageList(fd.prompter).c_str());
  if (!opened) return;
  const fuzz::TreeSummary before = fuzz::Summarise(fd.doc());

  for (const char* name : {"out.df2", "out.ddf"}) {
    const Saved saved = SaveAs(fd, name, false, true);
    if (saved.result != 1 || !saved.quiet) continue;
    const auto again = Reopen(name, kind, ReopenAs::kDefaultDatabaseFile);
    if (!again) fuzz::Fail("a saved default database does not open");
    if (Comparable(*again) && !(Satellites(*again) == Satellites(before))) {
      fuzz::Fail("a saved default database opens to other satellites or transponders");
    }
  }
  const Saved listing = SaveAs(fd, "out.txt", false, false);
  if (listing.result != 1) fuzz::Fail("the listing was not written");

  const bool findable = user && HeadersFindable(fd.doc().database());
  const Saved image = SaveAs(fd, "out.bin", user, true);
  if (image.result == 1 && image.quiet) {
    if (findable) {
      const auto again = Reopen("out.bin", kind, ReopenAs::kUserDatabase);
      if (!again) fuzz::Fail("a saved image's user database does not open");
      if (Comparable(*again) && !(*again == before)) {
        fuzz::Fail("a saved user database opens to another tree");
      }
    }
    const auto again = Reopen("out.bin", kind, ReopenAs::kImageDefaultDatabase);
    if (!again) fuzz::Fail("a saved image's default database does not open");
    if (Comparable(*again) && !(Satellites(*again) == Satellites(before))) {
      fuzz::Fail("a saved image's default database opens to other satellites or transponders");
    }
  }
  fuzz::BrowseDocument(fd.doc());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const CrcTable crc;
  std::vector<uint8_t> image(data, data + size);
  (void)fuzz::RepairChunkCrcs(image, crc);
  const int kind = size % 2 ? kProjectDvbsV4 : kProjectDvbsV2;
  if (size % 4 < 2) {
    SaveEverything(fuzz::PutScratchFile("image.bin", image), kind, /*user=*/false);
  } else {
    // The user database is written back only with erased flash after it.
    image.resize(image.size() + kMinUserDbSpan, kErasedByte);
    SaveEverything(fuzz::PutScratchFile("image.bin", image), kind, /*user=*/true);
  }
  return 0;
}
