#pragma once

// What the fuzz targets share: a prompter that answers every question the same
// way and keeps the texts shown, a scratch folder for the flows that read and
// write files, the node layouts the database targets read through, and the
// chunk CRC repair that lets mutated images reach past the chain check.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/crc32.h"
#include "common/prompter.h"
#include "model/node_template.h"

namespace velmora::fuzz {

// Answers from fixed choices; keeps every message. No question ever blocks.
class QuietPrompter : public Prompter {
 public:
  std::vector<std::string> messages;
  // What the database choice dialog answers (nothing = Cancel).
  std::optional<DatabaseChoice> databases;
  // What the save-file dialog answers (nothing = Cancel).
  std::optional<std::string> save_path;

  void ShowMessage(std::string_view text, std::string_view, Icon) override {
    messages.emplace_back(text);
  }
  bool AskYesNo(std::string_view) override { return false; }
  std::optional<int> ChooseProjectKind() override { return std::nullopt; }
  std::optional<std::string> ChooseOpenFile(std::string_view) override { return std::nullopt; }
  std::optional<std::string> ChooseSaveFile(std::string_view) override { return save_path; }
  std::optional<DatabaseChoice> ChooseDatabases(std::string_view, DatabaseChoice,
                                                bool) override {
    return databases;
  }
  std::optional<long long> AskIndex(std::string_view, long long) override { return std::nullopt; }

  bool Shown(std::string_view text) const;
};

// A folder of the process's own under /dev/shm (or the temporary folder),
// removed when the process exits normally. Paths end without a slash.
const std::string& ScratchDir();
std::string ScratchFile(std::string_view name);
// Writes `bytes` to the scratch file `name` and returns its path.
std::string PutScratchFile(std::string_view name, std::span<const uint8_t> bytes);

// Files written through a Document's file-writer hook, kept in memory.
struct MemoryFiles {
  std::map<std::string, std::vector<uint8_t>> files;
  bool Write(const std::string& path, std::span<const uint8_t> bytes) {
    files[path].assign(bytes.begin(), bytes.end());
    return true;
  }
};

// Layouts the database targets read through: the demo receiver's header, a
// header in the firmware's own style (tests/support/template_fixtures.h), and
// a header whose fields sit at awkward places (strings and arrays off byte
// boundaries, 8- and 32-bit arrays, a DEF_PROG layout without a byte size).
enum class LayoutSet { kDemo, kFirmwareStyle, kAwkward };
inline constexpr LayoutSet kAllLayoutSets[] = {LayoutSet::kDemo, LayoutSet::kFirmwareStyle,
                                               LayoutSet::kAwkward};
const NodeTemplate& Layouts(LayoutSet set);
// The header text a layout set is parsed from.
std::string LayoutHeaderText(LayoutSet set);

// Recomputes the crc of every chunk of the chain that carries one (not
// "NCRC"), walking the chain by the same rules as ScanChunks, so that the
// fuzzer's changes to a chunk's bytes are not all refused by its CRC. True
// when a crc was changed.
bool RepairChunkCrcs(std::vector<uint8_t>& image, const CrcTable& crc);

// With VELMORA_FUZZ_REPORT set in the environment, the targets print what each
// input did (one line per step) to stderr; otherwise this does nothing.
void Report(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Counts that describe an opened database, to compare two opens.
struct TreeSummary {
  int satellites = 0;
  int transponders = 0;
  int services = 0;  // entries of the "All Services" list
  std::vector<std::string> labels;
  bool operator==(const TreeSummary&) const = default;
};

}  // namespace velmora::fuzz
