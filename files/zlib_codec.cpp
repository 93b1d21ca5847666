/*
 * Wraps zlib's one-shot compress2 and uncompress over spans and reports how many bytes each
 * produced. It also turns their result codes into message text.
 */
#include "files/zlib_codec.h"

#include <zlib.h>

#include <cstdio>

namespace velmora {

int CompressLevel1(std::span<const uint8_t> in, std::span<uint8_t> out, std::size_t& out_size) {
  uLongf dest_len = static_cast<uLongf>(out.size());
  int rc = compress2(out.data(), &dest_len, in.data(), static_cast<uLong>(in.size()), 1);
  // Any failure reports size 0, so a caller never uses a partial length.
  out_size = rc == Z_OK ? static_cast<std::size_t>(dest_len) : 0;
  return rc;
}

int Uncompress(std::span<const uint8_t> in, std::span<uint8_t> out, std::size_t& out_size) {
  uLongf dest_len = static_cast<uLongf>(out.size());
  int rc = uncompress(out.data(), &dest_len, in.data(), static_cast<uLong>(in.size()));
  out_size = rc == Z_OK ? static_cast<std::size_t>(dest_len) : 0;
  return rc;
}

std::string CompressErrorText(int code) {
  char text[48];
  // The cast makes negative codes print as eight hex digits; for example, -3 prints as FFFFFFFD.
  std::snprintf(text, sizeof text, "Compressed ERROR %02X\n", static_cast<unsigned>(code));
  return text;
}

std::string UncompressErrorText(int code) {
  switch (code) {
    case Z_VERSION_ERROR: return "zlib version mismatch!\n";
    case Z_MEM_ERROR: return "out of memory\n";
    case Z_DATA_ERROR: return "invalid or incomplete default data\n";
    case Z_STREAM_ERROR: return "invalid compression level\n";
    // Z_BUF_ERROR (-5) and every other unlisted code land here.
    default: return "ERROR: uncompress failed!\n";
  }
}

}  // namespace velmora
