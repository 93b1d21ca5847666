/*
 * Backs the shared fuzz helpers: a per-process scratch folder made on first use, scratch-file
 * writing that aborts when a file cannot be opened or fully written, the three layout header texts
 * with their parse done once and cached, a stderr reporter switched by the environment, and an
 * in-place CRC repair that walks an image's chunk chain. Layouts parses by position in
 * kAllLayoutSets but looks up by enum value, so the two must stay in the same order.
 */
#include "fuzz/fuzz_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "common/byte_order.h"
#include "files/flash_image.h"
#include "model/template_parser.h"
#include "tests/support/template_fixtures.h"

namespace velmora::fuzz {
namespace {

// Strings and arrays that start off a byte boundary, 8- and 32-bit arrays, a
// 32-bit number in a whole word, fields that cross a word, every base type,
// and a DEF_PROG layout of 100 bits (no byte size).
constexpr std::string_view kAwkwardHeader = R"(
typedef struct /*#tp_node@*/ {
  UINT32 frq : 16 /*#pos:1@*/;
  UINT32 sym : 16 /*#pos:2@*/;
  UINT8 pol : 1 /*#pos:3@*/;
  UINT32 tp_id : 15 /*#pos:4@*/;
  UINT16 sat_id /*#pos:5@*/;
  long wide /*#pos:6@*/;
} TP_NODE;
typedef struct /*#sat_node@*/ {
  UINT32 sat_id : 12 /*#pos:2@*/;
  UINT32 flags : 3 /*#pos:4|masked:1@*/;
  UINT16 satname[9] /*#type:string|pos:1@*/;
  unsigned char code[5] /*#pos:3@*/;
  int signed_word /*#pos:5@*/;
  short half : 11;
  unsigned short rest : 7 /*#pos:7@*/;
  UINT32 cross : 31 /*#pos:6@*/;
} SAT_NODE;
typedef struct /*#prog_node@*/ {
  UINT32 sat_id : 16 /*#pos:12@*/;
  UINT32 tp_id : 16 /*#pos:13@*/;
  UINT32 type : 1 /*#name:Service Type|pos:2@*/;
  UINT32 audio_count : 5 /*#pos:14@*/;
  UINT32 factory : 1 /*#name:Factory|pos:11@*/;
  UINT32 odd : 3 /*#pos:9@*/;
  UINT16 name[13] /*#name:Service Name|type:string|pos:1@*/;
  UINT32 pids[3] /*#name:Audio Pid1|pos:4@*/;
  UINT8 bytes[7] /*#pos:5@*/;
  char tail /*#pos:3@*/;
  UINT32 big /*#pos:7@*/;
  UINT32 gap : 9;
  UINT16 text[4] /*#type:string|pos:8@*/;
  UINT32 last : 29 /*#pos:10@*/;
} PROG_NODE;
typedef struct /*#def_prog_node@*/ {
  UINT32 sat_id : 16;
  UINT32 tp_id : 16;
  UINT16 name[3] /*#name:Service Name|type:string@*/;
  UINT32 bits : 20;
} DEF_PROG_NODE;
)";

// A file that cannot be opened yields an empty string, not an error.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class ScratchFolder {
 public:
  ScratchFolder() {
    // /dev/shm is preferred when it exists; /tmp is the fallback.
    std::string base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string pattern = base + "/velmora-fuzz-XXXXXX";
    // mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable, NUL-terminated copy
    // rather than the string's own storage.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const char* made = mkdtemp(buffer.data());
    if (made == nullptr) {
      std::perror("velmora fuzz: cannot make a scratch folder");
      std::abort();
    }
    path_ = made;
  }
  ~ScratchFolder() {
    // The error_code overload keeps remove_all from throwing out of a destructor that runs during
    // static destruction.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

void Report(const char* format, ...) {
  // Read once at the first call; setting or clearing the variable later in the run has no effect.
  static const bool enabled = std::getenv("VELMORA_FUZZ_REPORT") != nullptr;
  if (!enabled) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
}

// Only an exact whole-message match counts; a text that is merely contained in a message gives
// false.
bool QuietPrompter::Shown(std::string_view text) const {
  return std::find(messages.begin(), messages.end(), text) != messages.end();
}

// The function-local static makes one folder per process at the first call, shared by every later
// call; its destructor removes it at normal exit, while the abort paths leave it behind.
const std::string& ScratchDir() {
  static const ScratchFolder folder;
  return folder.path();
}

std::string ScratchFile(std::string_view name) {
  return ScratchDir() + "/" + std::string(name);
}

std::string PutScratchFile(std::string_view name, std::span<const uint8_t> bytes) {
  const std::string path = ScratchFile(name);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    std::perror("velmora fuzz: cannot write a scratch file");
    std::abort();
  }
  // An empty span skips fwrite, but the "wb" open has still created the file or cut it to zero
  // length.
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    std::perror("velmora fuzz: cannot write a scratch file");
    std::abort();
  }
  std::fclose(f);
  return path;
}

std::string LayoutHeaderText(LayoutSet set) {
  switch (set) {
    case LayoutSet::kDemo:
      return ReadText(std::string(VELMORA_SOURCE_DIR) + "/data/demo_template.h");
    case LayoutSet::kFirmwareStyle:
      return velmora::testing::kRealisticHeader;
    case LayoutSet::kAwkward:
      return std::string(kAwkwardHeader);
  }
  return {};
}

const NodeTemplate& Layouts(LayoutSet set) {
  // Runs once, and the array is kept for the whole process, so the returned references stay valid.
  // A parse result other than 1 for any set stops the process, so callers never get a half-filled
  // layout.
  static const auto parsed = [] {
    auto all = std::make_unique<NodeTemplate[]>(std::size(kAllLayoutSets));
    for (std::size_t i = 0; i < std::size(kAllLayoutSets); ++i) {
      QuietPrompter prompter;
      if (ParseTemplateText(LayoutHeaderText(kAllLayoutSets[i]), all[i], prompter) != 1) {
        std::fprintf(stderr, "velmora fuzz: layout set %zu does not parse\n", i);
        std::abort();
      }
    }
    return all;
  }();
  return parsed[static_cast<std::size_t>(set)];
}

bool RepairChunkCrcs(std::vector<uint8_t>& image, const CrcTable& crc) {
  bool changed = false;
  uint64_t at = 0;
  // at is 64-bit, so adding a 32-bit offset cannot wrap; the walk ends once a full header no
  // longer fits in the image.
  for (int count = 0; at + kChunkHeaderSize <= image.size(); ++count) {
    uint8_t* header = image.data() + at;
    const uint32_t id = LoadBe32(header);
    const uint32_t length = LoadBe32(header + 4);
    const uint32_t offset = LoadBe32(header + 8);
    // From the second chunk on, the id's top byte and the byte below it must add up to 0xFF:
    // 0x04FB0100 passes because 0x04 + 0xFB = 0xFF. The first chunk is exempt.
    if (count > 0 && ((id >> 16) & 0xFF) + (id >> 24) != 0xFF) break;
    // Stops at an offset above the limit, or when the CRC-covered bytes would run past the start
    // of the next chunk.
    if (offset > kMaxChunkOffset || (offset != 0 && length > offset - kChunkCrcStart)) break;
    // A chunk marked kChunkNoCrc keeps its stored value, and so does one whose length bytes from
    // kChunkCrcStart run past the end of the image.
    if (LoadBe32(header + 12) != kChunkNoCrc && at + kChunkCrcStart + length <= image.size()) {
      const uint32_t value = ChunkCrc(
          std::span<const uint8_t>(image).subspan(at + kChunkCrcStart, length), crc);
      // Writes only on a mismatch, so an image whose CRCs already hold returns false and the
      // caller can skip its second pass.
      if (value != LoadBe32(header + 12)) {
        StoreBe32(header + 12, value);
        changed = true;
      }
    }
    // An offset of zero marks the last chunk.
    if (offset == 0) break;
    at += offset;
  }
  return changed;
}

}  // namespace velmora::fuzz
