/*
 * Builds the ".lzma" stream described in the header. A raw LZMA1 encoder is set up with fixed
 * lc/lp/pb, a dictionary sized to the input and a raised nice length. The 13-byte header is
 * written by hand. The encoder then runs into one buffer that doubles whenever it fills.
 */
#include "link/lzma_pack.h"

#include <lzma.h>

#include "common/byte_order.h"

namespace velmora {
namespace {

constexpr uint32_t kLc = 0;
constexpr uint32_t kLp = 2;
constexpr uint32_t kPb = 2;

}  // namespace

uint32_t LzmaDictionaryFor(std::size_t size) {
  uint32_t dict = kLzmaMinDictionary;
  while (dict < size && dict < kLzmaMaxDictionary) dict <<= 1;
  return dict;
}

std::optional<std::vector<uint8_t>> PackLzmaAlone(std::span<const uint8_t> data, uint32_t preset) {
  lzma_options_lzma options{};
  if (lzma_lzma_preset(&options, preset)) return std::nullopt;
  options.lc = kLc;
  options.lp = kLp;
  options.pb = kPb;
  options.dict_size = LzmaDictionaryFor(data.size());
  if (options.nice_len < kLzmaNiceLength) options.nice_len = kLzmaNiceLength;
  // No end marker: the unpacked size in the header ends the stream.
  options.ext_flags = 0;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};

  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_raw_encoder(&stream, filters) != LZMA_OK) return std::nullopt;

  // Starts with room for the input plus a sixteenth plus 4096 bytes, so most inputs need no
  // growth. The loop below doubles the buffer otherwise.
  std::vector<uint8_t> out(kLzmaAloneHeaderSize + data.size() + data.size() / 16 + 4096);
  out[0] = kLzmaTransferProperties;
  StoreLe32(out.data() + 1, options.dict_size);
  StoreLe32(out.data() + 5, static_cast<uint32_t>(uint64_t{data.size()}));
  // The 64-bit unpacked size goes in as two little-endian halves: low word at byte 5, high word at
  // byte 9.
  StoreLe32(out.data() + 9, static_cast<uint32_t>(uint64_t{data.size()} >> 32));

  stream.next_in = data.data();
  stream.avail_in = data.size();
  stream.next_out = out.data() + kLzmaAloneHeaderSize;
  stream.avail_out = out.size() - kLzmaAloneHeaderSize;
  lzma_ret ret = LZMA_OK;
  for (;;) {
    ret = lzma_code(&stream, LZMA_FINISH);
    // lzma_code returns LZMA_OK while it has more to do. LZMA_STREAM_END means done, and any other
    // value is a failure that ends the loop.
    if (ret != LZMA_OK) break;
    if (stream.avail_out == 0) {
      std::size_t used = out.size();
      out.resize(out.size() * 2);
      stream.next_out = out.data() + used;
      stream.avail_out = out.size() - used;
    }
  }
  // total_out counts only encoded bytes, so the header size is added back when trimming. It is
  // read before lzma_end releases the stream.
  std::size_t total = static_cast<std::size_t>(stream.total_out);
  lzma_end(&stream);
  if (ret != LZMA_STREAM_END) return std::nullopt;
  out.resize(kLzmaAloneHeaderSize + total);
  return out;
}

}  // namespace velmora
