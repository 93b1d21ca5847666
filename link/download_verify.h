#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/settings_store.h"
#include "link/chunk_list.h"

namespace velmora {

// Verification of a download: after the burn and before the reboot, the
// databases that were sent are read back from the receiver's flash with the
// ranged dump ("dump <start> <length>") and compared with what was sent, byte
// for byte: the whole buffer each database's transfer carried (the chunk
// header with the receiver's own offset field, the database, the erased rest
// of its slot), at the flash address of its slot.

// The step's texts.
inline constexpr char kVerifyStepLabel[] = "Verify flash";
inline constexpr char kVerifyUserLabel[] = "Verify flash (User Database)";
inline constexpr char kVerifyDefaultLabel[] = "Verify flash (Default Database)";
inline constexpr char kVerifyFailText[] = "Verify flash fail";
// What the command line says once every database read back as it was sent.
inline constexpr char kVerifiedText[] = "Verified: the receiver's flash holds what was sent.";
// The note when Cancel came before or during the read-back: the download
// itself is done and the receiver restarts as usual.
inline constexpr char kVerifyCancelledText[] = "Cancelled: the burnt databases were not read back.";
// The download dialog's check box and its tip.
inline constexpr char kVerifyBoxText[] = "Verify after burning";
inline constexpr char kVerifyBoxTip[] =
    "Read the burnt databases back and compare them with what was sent before the receiver "
    "restarts (receivers of transfer protocol 2.0 and later). It can be changed until the burn "
    "is done.";

// The editor keeps the check box's last state under this key: "1" checked,
// "0" not. Nothing stored (a first run) leaves it unchecked.
inline constexpr char kVerifyDownloadKey[] = "Verify Download";
bool LoadVerifySetting(const SettingsStore& store);
// False when the store refused the value; callers treat that as silent.
bool SaveVerifySetting(SettingsStore& store, bool verify);

// How many differing addresses a message lists before it only counts.
inline constexpr std::size_t kListedMismatches = 8;

// Whether a receiver of `generation` can send back part of its flash: the
// block dump with a start and a length exists from generation 0x20 on; below
// it the dump is one stream of the whole flash.
bool GenerationCanVerify(uint32_t generation);

// The note for a receiver that cannot be verified; the download is not a
// failure for it. Names the protocol version as the title shows it.
std::string CannotVerifyNote(uint32_t generation);

// The flash address of each chunk of the receiver's list: the chain starts at
// address 0 (where the download's "address 0" puts it) and each chunk's
// offset field leads to the next. Nothing for a chunk beyond 4 GiB.
std::vector<std::optional<uint32_t>> ChunkAddresses(const ChunkList& list);

// One database read back and compared.
struct RegionCheck {
  uint32_t chunk_id = 0;
  uint32_t address = 0;  // flash address of the slot's first byte
  uint64_t size = 0;     // bytes compared
  uint64_t differing = 0;
  // Flash addresses of the first differing bytes, lowest first, at most
  // kListedMismatches of them.
  std::vector<uint32_t> first;

  bool matches() const { return differing == 0; }
};

// Compares what was sent to a slot at `address` with what was read back from
// it. Bytes missing at the end of a short read-back count as differing.
RegionCheck CompareRegion(uint32_t chunk_id, uint32_t address, std::span<const uint8_t> sent,
                          std::span<const uint8_t> read_back);

// The failure message for checks of which at least one differs: "Verify flash
// fail", then one line per database that differs with its count and the first
// differing flash addresses ("0x00006010"), and that the receiver was left
// without a restart. Lines end in "\n" only, so that the command line can show
// the whole message on one line.
std::string VerifyMismatchMessage(const std::vector<RegionCheck>& checks);

// The failure message when a database could not be read back (the dump
// failed): names the database.
std::string VerifyReadFailMessage(uint32_t chunk_id);

}  // namespace velmora
