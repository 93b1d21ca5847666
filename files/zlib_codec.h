#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace velmora {

// The receivers of project kind 2 keep their default database as a zlib stream
// (2-byte header, deflate data, Adler-32 trailer) made at compression level 1
// with the default window and memory settings.

// zlib's result for an output buffer that is too small.
inline constexpr int kZlibBufferError = -5;

// Compresses `in` into `out`; returns zlib's result code (0 on success) and the
// compressed size in `out_size`. An `out` that is too small gives
// kZlibBufferError.
int CompressLevel1(std::span<const uint8_t> in, std::span<uint8_t> out, std::size_t& out_size);

// Decompresses the zlib stream at the start of `in` into `out`; returns zlib's
// result code and the decompressed size in `out_size`. Bytes after the end of
// the stream are ignored.
int Uncompress(std::span<const uint8_t> in, std::span<uint8_t> out, std::size_t& out_size);

// "Compressed ERROR %02X\n" with the code printed as an unsigned number (-5
// prints as FFFFFFFB).
std::string CompressErrorText(int code);

// The message for a failed decompression: -6 "zlib version mismatch!\n", -4 "out
// of memory\n", -3 "invalid or incomplete default data\n", -2 "invalid
// compression level\n", anything else "ERROR: uncompress failed!\n".
std::string UncompressErrorText(int code);

}  // namespace velmora
