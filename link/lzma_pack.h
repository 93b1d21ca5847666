#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velmora {

// The ".lzma" (LZMA alone) stream the receiver's "transfer -z" unpacks:
//   byte 0      properties (pb * 5 + lp) * 9 + lc, with lc 0, lp 2, pb 2: 0x6C
//   bytes 1..4  dictionary size, little-endian
//   bytes 5..12 unpacked size, little-endian (always the real size, never -1)
// then the LZMA data without an end marker.
inline constexpr std::size_t kLzmaAloneHeaderSize = 13;
inline constexpr uint8_t kLzmaTransferProperties = (2 * 5 + 2) * 9 + 0;
inline constexpr uint32_t kLzmaMaxDictionary = 1u << 23;
inline constexpr uint32_t kLzmaMinDictionary = 1u << 12;
inline constexpr uint32_t kLzmaDefaultPreset = 6;
// Match length at which the encoder stops looking for a longer one: the
// ".lzma" tool the receiver's tool chain packs with uses 128 ("fast bytes").
// Database regions are long runs of similar records and erased flash, which
// pack several per cent smaller with it than with preset 6's 64.
inline constexpr uint32_t kLzmaNiceLength = 128;

// The dictionary for `size` input bytes: the smallest power of two that holds
// them, between 4 KiB and 8 MiB.
uint32_t LzmaDictionaryFor(std::size_t size);

// Packs `data` in memory into that stream with liblzma's preset `preset`
// (0..9), searching matches up to at least kLzmaNiceLength bytes. Nothing when
// the encoder fails.
std::optional<std::vector<uint8_t>> PackLzmaAlone(std::span<const uint8_t> data,
                                                  uint32_t preset = kLzmaDefaultPreset);

}  // namespace velmora
