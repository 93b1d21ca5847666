/*
 * Builds the parts of a download check. It covers the stored check-box setting and whether a
 * receiver generation can dump part of its flash. It also works out each chunk's flash address,
 * compares sent and read-back data byte for byte, and writes the texts for a mismatch or a failed
 * read-back. ChunkAddresses gives the addresses that CompareRegion is called with, and the
 * resulting RegionChecks feed VerifyMismatchMessage.
 */
#include "link/download_verify.h"

#include <algorithm>
#include <cstdio>

#include "files/flash_image.h"
#include "link/link_commands.h"

namespace velmora {
namespace {

constexpr char kOn[] = "1";
constexpr char kOff[] = "0";
constexpr char kNotRestartedText[] = "The receiver was not restarted: download again.";

std::string Hex32(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

std::string DatabaseName(uint32_t chunk_id) {
  if (chunk_id == kChunkUserDb) return "User Database";
  if (chunk_id == kChunkDefaultDb) return "Default Database";
  return "Chunk " + Hex32(chunk_id);
}

}  // namespace

bool LoadVerifySetting(const SettingsStore& store) {
  const std::optional<std::string> value = store.ReadString(kVerifyDownloadKey);
  // Only the exact text "1" reads as on; a missing value or any other text leaves it off.
  return value && *value == kOn;
}

bool SaveVerifySetting(SettingsStore& store, bool verify) {
  return store.WriteString(kVerifyDownloadKey, verify ? kOn : kOff);
}

bool GenerationCanVerify(uint32_t generation) {
  return generation >= kGenerationBlockDump;
}

std::string CannotVerifyNote(uint32_t generation) {
  char version[16];
  // The high nibble is the major version and the low nibble the minor, so 0x10 reads "1.0".
  std::snprintf(version, sizeof version, "%d.%d", static_cast<int>(generation >> 4),
                static_cast<int>(generation & 0xF));
  return std::string("This receiver (transfer protocol version ") + version +
         ") cannot send back part of its flash: the download was not verified.";
}

std::vector<std::optional<uint32_t>> ChunkAddresses(const ChunkList& list) {
  std::vector<std::optional<uint32_t>> out;
  out.reserve(list.entries.size());
  uint64_t address = 0;
  for (const ChunkInfo& info : list.entries) {
    // Each address is the running sum of the earlier chunks' offsets: offsets 0x6000 and 0x2000
    // put the chunks at 0 and 0x6000. Once the sum passes 4 GiB it only grows, so this chunk and
    // every later one get no address.
    if (address > UINT32_MAX) {
      out.push_back(std::nullopt);
    } else {
      out.push_back(static_cast<uint32_t>(address));
    }
    address += info.offset;
  }
  return out;
}

RegionCheck CompareRegion(uint32_t chunk_id, uint32_t address, std::span<const uint8_t> sent,
                          std::span<const uint8_t> read_back) {
  RegionCheck check;
  check.chunk_id = chunk_id;
  check.address = address;
  check.size = sent.size();
  const auto note = [&](std::size_t at) {
    ++check.differing;
    const uint64_t where = uint64_t{address} + at;
    // Every difference is counted, but only the first kListedMismatches that lie below 4 GiB are
    // listed.
    if (check.first.size() < kListedMismatches && where <= UINT32_MAX) {
      check.first.push_back(static_cast<uint32_t>(where));
    }
  };
  // Read-back bytes past the end of what was sent are ignored, while sent bytes with no read-back
  // count as differing.
  const std::size_t common = std::min(sent.size(), read_back.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (sent[i] != read_back[i]) note(i);
  }
  for (std::size_t i = common; i < sent.size(); ++i) note(i);
  return check;
}

std::string VerifyMismatchMessage(const std::vector<RegionCheck>& checks) {
  std::string text = kVerifyFailText;
  text += ": the receiver's flash differs from what was sent.";
  for (const RegionCheck& c : checks) {
    if (c.matches()) continue;
    text += '\n';
    text += DatabaseName(c.chunk_id);
    text += " at " + Hex32(c.address) + ": " + std::to_string(c.differing);
    text += c.differing == 1 ? " byte differs, at " : " bytes differ, at ";
    for (std::size_t i = 0; i < c.first.size(); ++i) {
      // " and " joins the last two addresses only when the list holds every difference. Three
      // differences read "a, b and c", while ten differences with eight listed read "a, ..., h and
      // 2 more".
      if (i > 0) text += i + 1 == c.first.size() && c.differing == c.first.size() ? " and " : ", ";
      text += Hex32(c.first[i]);
    }
    if (c.differing > c.first.size()) {
      text += " and ";
      text += std::to_string(c.differing - c.first.size());
      text += " more";
    }
    text += ".";
  }
  text += "\n";
  text += kNotRestartedText;
  return text;
}

std::string VerifyReadFailMessage(uint32_t chunk_id) {
  return std::string(kVerifyFailText) + ": the receiver did not send back its " +
         DatabaseName(chunk_id) + ".\n" + kNotRestartedText;
}

}  // namespace velmora
