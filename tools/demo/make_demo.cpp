// velmora-make-demo: writes the bundled demo flash image.
//
// The image is a 2 MiB flash copy with a realistic chunk chain: a boot chunk and
// a firmware chunk with real CRCs, the default database chunk and the user
// database chunk (with a one-block lead, and no CRC as receivers keep it). The
// user database is built through the editor's own core from the demo channel
// list; the default database is then generated from it exactly as the editor's
// Save does, so the two agree.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "common/app_context.h"
#include "common/byte_order.h"
#include "common/file_io.h"
#include "common/program_dir.h"
#include "common/prompter.h"
#include "files/document.h"
#include "files/flash_image.h"
#include "files/project_config.h"
#include "model/compiled_template.h"
#include "model/database.h"
#include "model/template_parser.h"
#include "tools/demo/demo_content.h"

namespace velmora::demo {
namespace {

// The image is laid out back to back from offset 0 using the extents below: boot at 0, firmware at
// 0x10000, default database at 0xD0000, user database at 0xF0000.
constexpr std::size_t kFlashSize = 0x200000;
constexpr uint32_t kBootChunkId = 0xE3000010u;
constexpr uint32_t kFirmwareChunkId = 0x02FD0200u;
constexpr std::size_t kBootExtent = 0x10000;
constexpr std::size_t kFirmwareExtent = 0xC0000;
constexpr std::size_t kDefaultDbExtent = 0x20000;
constexpr int kUserDbLead = 1;  // 64 KiB blocks between the header and the database
// Size asked of create_empty_header; the region actually produced is checked against the end of
// flash in Run.
constexpr int kUserDbRegion = 0xA0000;

// Messages go to stderr; the one question the save asks is answered "default
// database only".
class ToolPrompter : public Prompter {
 public:
  // Prints each message to stderr and counts it.
  void ShowMessage(std::string_view text, std::string_view, Icon) override {
    std::cerr << text << '\n';
    ++messages;
  }
  // Declines every yes/no question; the open and save file choosers and the kind and index
  // questions all return nullopt.
  bool AskYesNo(std::string_view) override { return false; }
  std::optional<int> ChooseProjectKind() override { return std::nullopt; }
  std::optional<std::string> ChooseOpenFile(std::string_view) override { return std::nullopt; }
  std::optional<std::string> ChooseSaveFile(std::string_view) override { return std::nullopt; }
  // Only default_db is set, so the Save in Run writes the default database alone.
  std::optional<DatabaseChoice> ChooseDatabases(std::string_view, DatabaseChoice,
                                                bool) override {
    DatabaseChoice c;
    c.default_db = true;
    return c;
  }
  std::optional<long long> AskIndex(std::string_view, long long) override { return std::nullopt; }
  int messages = 0;
};

// Pseudo machine code for the boot and firmware chunks: repeatable bytes.
std::vector<uint8_t> CodeBytes(std::size_t size, uint32_t seed) {
  // The state steps once per byte and bits 16..23 become the byte, so a seed always yields the
  // same bytes; seeds 1 and 2 keep boot and firmware different.
  std::vector<uint8_t> out(size);
  uint32_t x = seed;
  for (auto& b : out) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return out;
}

void PutText(uint8_t* dst, const char* text) {
  // Copies at most 16 characters and writes no terminator, relying on the header having been
  // zeroed first.
  for (std::size_t i = 0; i < 16 && text[i] != 0; ++i) dst[i] = static_cast<uint8_t>(text[i]);
}

// Writes a chunk header at `at`; the crc is computed over `length` bytes from
// chunk offset 16 unless `with_crc` is false.
void PutChunkHeader(std::vector<uint8_t>& image, std::size_t at, uint32_t id, uint32_t length,
                    uint32_t offset, bool with_crc, const char* name, const char* version,
                    uint8_t lead, const CrcTable& crc) {
  uint8_t* h = image.data() + at;
  // Zeroing first leaves unused text bytes and the remaining header fields at 0.
  std::fill(h, h + kChunkHeaderSize, uint8_t{0});
  StoreBe32(h, id);
  StoreBe32(h + 4, length);
  StoreBe32(h + 8, offset);
  PutText(h + 16, name);
  PutText(h + 32, version);
  PutText(h + 48, "2026-12-12 12:00");
  h[kChunkLeadOffset] = lead;
  // The CRC is computed last so it covers the name, version, date and lead already written, all of
  // which lie past kChunkCrcStart.
  const uint32_t value =
      with_crc ? ChunkCrc(std::span<const uint8_t>(h + kChunkCrcStart, length), crc) : kChunkNoCrc;
  StoreBe32(h + 12, value);
}

class Builder {
 public:
  Builder(const NodeTemplate& layouts, Prompter& prompter) : db_(layouts, prompter) {}

  // Returns false when the layouts have no declared field of that name, or when SetFieldText
  // rejects the text.
  bool Set(int kind, int slot, std::string_view field, std::string_view value) {
    const int index = db_.FindField(kind, field, FieldTable::kDeclarations);
    if (index < 0) return false;
    return db_.SetFieldText(kind, slot, index, value, 0, FieldTable::kDeclarations);
  }
  bool Set(int kind, int slot, std::string_view field, int value) {
    // Converts to decimal text so numbers pass through the same parsing path as typed values.
    return Set(kind, slot, field, std::to_string(value));
  }

  // The flash-form database region of the demo channel list.
  std::optional<std::vector<uint8_t>> Region() {
    Prompter& prompter = db_.prompter();
    if (!db_.image().create_empty_header(kUserDbRegion)) return std::nullopt;
    const NodeTemplate& layouts = db_.layouts();
    // Both ids run across the whole list, not per satellite: Hot Bird's first transponder gets
    // tp_id 4 because Astra has four.
    int sat_id = 0, tp_id = 0;
    for (const DemoSatellite& sat : DemoSatellites()) {
      // Any failed allocation, for example when the region runs out of room, aborts the whole
      // build.
      auto sat_node = db_.image().AllocNode(NODE_SAT, layouts, prompter);
      if (!sat_node) return std::nullopt;
      const int s = sat_node->slot;
      Set(NODE_SAT, s, "satname", sat.name);
      Set(NODE_SAT, s, "sat_id", sat_id);
      Set(NODE_SAT, s, "sat_orbit", sat.orbit);
      Set(NODE_SAT, s, "lnb_type", sat.lnb_type);
      Set(NODE_SAT, s, "lnb_low", sat.lnb_low);
      Set(NODE_SAT, s, "lnb_high", sat.lnb_high);
      Set(NODE_SAT, s, "DiSEqC_type", sat.diseqc_type);
      Set(NODE_SAT, s, "DiSEqC_port", sat.diseqc_port);
      Set(NODE_SAT, s, "k22", 1);
      for (const DemoTransponder& tp : sat.transponders) {
        auto tp_node = db_.image().AllocNode(NODE_TP, layouts, prompter);
        if (!tp_node) return std::nullopt;
        const int t = tp_node->slot;
        Set(NODE_TP, t, "frq", tp.frequency);
        Set(NODE_TP, t, "sym", tp.symbol_rate);
        Set(NODE_TP, t, "pol", tp.vertical);
        Set(NODE_TP, t, "tp_id", tp_id);
        // Transponders and programs link to their parents only through these ids.
        Set(NODE_TP, t, "sat_id", sat_id);
        for (const DemoService& sv : tp.services) {
          auto node = db_.image().AllocNode(NODE_PROG, layouts, prompter);
          if (!node) return std::nullopt;
          const int p = node->slot;
          Set(NODE_PROG, p, "sat_id", sat_id);
          Set(NODE_PROG, p, "tp_id", tp_id);
          Set(NODE_PROG, p, "Service Name", sv.name);
          Set(NODE_PROG, p, "Service Type", sv.type);
          Set(NODE_PROG, p, "Video Pid", sv.video_pid);
          Set(NODE_PROG, p, "PCR Pid", sv.pcr_pid);
          Set(NODE_PROG, p, "Service ID", sv.service_id);
          Set(NODE_PROG, p, "Favorite Group", sv.favorite);
          Set(NODE_PROG, p, "Scramble", sv.scramble);
          Set(NODE_PROG, p, "audio_count", sv.audio_count);
          Set(NODE_PROG, p, "Audio Pid1", sv.audio_pids[0]);
          Set(NODE_PROG, p, "Audio Pid2", sv.audio_pids[1]);
          Set(NODE_PROG, p, "Audio Pid3", sv.audio_pids[2]);
          // Derived from the slot, so slot 0 gets 32 and slot 5 gets 37; slots are distinct, so
          // PMT PIDs are too.
          Set(NODE_PROG, p, "PMT Pid", 32 + p);
        }
        ++tp_id;
      }
      ++sat_id;
    }
    // Rearrange returning 0 and WriteHeaders returning zero or less are both treated as failure.
    if (db_.image().Rearrange(RearrangeMode::kFlash, layouts, prompter) == 0) return std::nullopt;
    const int written = db_.image().WriteHeaders(db_.image().free_pointer());
    if (written <= 0) return std::nullopt;
    // Copied into an owned vector so the result no longer depends on db_.
    auto bytes = db_.image().bytes();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  }

 private:
  Database db_;
};

int Run(int argc, char** argv) {
  CLI::App app{"Writes Velmora's demo flash image", "velmora-make-demo"};
  std::string output = "demo.bin";
  std::string kind_name = "QEL_DVBS_V4";
  std::string template_path;
  app.add_option("-o,--output", output, "Flash image to write");
  app.add_option("--kind", kind_name, "Project kind the default database is stored for")
      ->check(CLI::IsMember({"QEL_DVBS_V1", "QEL_DVBS_V2", "QEL_DVBS_V4"}));
  app.add_option("--template", template_path,
                 "Node layouts: a .h header or a compiled template (default: script.ini beside "
                 "the program)");
  CLI11_PARSE(app, argc, argv);

  AppContext context;
  context.project_kind = *ProjectKindFromIdentifier(kind_name);
  ToolPrompter prompter;
  NodeTemplate layouts;
  // A path longer than two characters ending in .h is parsed as a header; anything else, including
  // no path, loads a compiled template, by default script.ini beside the program.
  if (template_path.size() > 2 && template_path.ends_with(".h")) {
    if (ParseTemplate(template_path, layouts, prompter) == 0) {
      std::cerr << kParseTemplateFailedText << '\n';
      return 1;
    }
  } else {
    const std::string path =
        template_path.empty() ? ProgramDirectory() + kScriptFileName : template_path;
    if (const CompiledTemplateLoad load = LoadCompiledTemplateFile(path, layouts); !load.ok) {
      std::cerr << load.message << '\n';
      return 1;
    }
  }

  Builder builder(layouts, prompter);
  auto region = builder.Region();
  if (!region) {
    std::cerr << "the demo channel list does not fit the template's layouts\n";
    return 1;
  }

  // 0xFF fill: every byte no chunk writes keeps this value.
  std::vector<uint8_t> image(kFlashSize, 0xFF);
  const std::size_t boot_at = 0;
  const std::size_t firmware_at = boot_at + kBootExtent;
  const std::size_t default_at = firmware_at + kFirmwareExtent;
  const std::size_t user_at = default_at + kDefaultDbExtent;
  // The database starts after the user chunk's header and one lead block.
  const std::size_t user_data = user_at + kChunkHeaderSize + kUserDbLead * kLeadBlockSize;
  // Counted from kChunkCrcStart, like the CRC range: rest of header, lead block, then region.
  const std::size_t user_length =
      kChunkHeaderSize - kChunkCrcStart + kUserDbLead * kLeadBlockSize + region->size();
  // Fails with no message if the region would run past the end of flash.
  if (user_data + region->size() > image.size()) return 1;

  // Boot code fills half its extent (0x8000 bytes) and firmware three quarters (0x90000); the rest
  // of each extent stays 0xFF.
  auto boot = CodeBytes(kBootExtent / 2, 1);
  std::copy(boot.begin(), boot.end(), image.begin() + boot_at + kChunkHeaderSize);
  auto firmware = CodeBytes(kFirmwareExtent * 3 / 4, 2);
  std::copy(firmware.begin(), firmware.end(), image.begin() + firmware_at + kChunkHeaderSize);
  // The default database area is zeroed from after its header up to the user chunk.
  std::fill(image.begin() + default_at + kChunkHeaderSize,
            image.begin() + user_at, uint8_t{0});
  std::copy(region->begin(), region->end(), image.begin() + user_data);

  // For example, 0x8000 boot bytes give a length of 0x8070; the offset field receives the chunk's
  // extent.
  PutChunkHeader(image, boot_at, kBootChunkId, static_cast<uint32_t>(112 + boot.size()),
                 kBootExtent, true, "BOOT", "1.0.3", kNoLead, context.crc);
  PutChunkHeader(image, firmware_at, kFirmwareChunkId,
                 static_cast<uint32_t>(112 + firmware.size()), kFirmwareExtent, true, "VELMORA-DEMO",
                 "2.4.1", kNoLead, context.crc);
  // Length runs from the CRC start to the end of the extent, so the CRC covers the whole zeroed
  // area.
  PutChunkHeader(image, default_at, kChunkDefaultDb, kDefaultDbExtent - kChunkCrcStart,
                 kDefaultDbExtent, true, "DEFAULT DB", "3", kNoLead, context.crc);
  // No CRC, offset 0 and a lead of kUserDbLead, matching the gap left before user_data.
  PutChunkHeader(image, user_at, kChunkUserDb, static_cast<uint32_t>(user_length), 0, false,
                 "USER DB", "3", kUserDbLead, context.crc);
  // The file must exist on disk first, because the Document below reopens it from there.
  if (!WriteFileAtomically(output, image)) {
    std::cerr << "cannot write " << output << '\n';
    return 1;
  }

  // Generate the default database from the user database, as the editor's
  // Save with only the default database ticked does.
  Document doc(context, layouts, prompter);
  doc.set_trace_folder(std::string());
  if (!doc.OpenUserDatabase(output)) return 1;
  // SaveDocument must return 1; with the tool's prompter it regenerates only the default database
  // inside the same file.
  if (doc.SaveDocument() != 1) {
    std::cerr << "cannot write the default database into " << output << '\n';
    return 1;
  }
  // Prints the written path on success.
  std::cout << output << '\n';
  return 0;
}

}  // namespace
}  // namespace velmora::demo

int main(int argc, char** argv) { return velmora::demo::Run(argc, argv); }
