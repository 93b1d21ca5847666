/*
 * Tests the zlib wrapper. It checks level-1 compression against the zlib stream format and
 * decompression that ignores trailing zero padding. It also checks the error codes for short
 * buffers and for bad or truncated input, and the message text shown for each code.
 */
#include "files/zlib_codec.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/image_builder.h"

namespace velmora {
namespace {

TEST(ZlibCodecTest, RoundTripAndStreamFormat) {
  std::vector<uint8_t> in(5000);
  // A repeating 0..16 pattern compresses well enough to fit the 6000-byte buffer.
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i % 17);
  std::vector<uint8_t> packed(6000);
  std::size_t packed_size = 0;
  ASSERT_EQ(CompressLevel1(in, packed, packed_size), 0);
  // A stream has at least a 2-byte header and a 4-byte Adler-32 trailer.
  ASSERT_GT(packed_size, 6u);
  // zlib header for deflate, 32 KiB window, level 1: 78 01.
  EXPECT_EQ(packed[0], 0x78);
  EXPECT_EQ(packed[1], 0x01);
  // Adler-32 of the input, big-endian, ends the stream.
  uint32_t a = 1, b = 0;
  for (uint8_t c : in) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  const uint32_t adler = (b << 16) | a;
  // Checks the trailer's first (highest) and last (lowest) bytes.
  EXPECT_EQ(packed[packed_size - 4], static_cast<uint8_t>(adler >> 24));
  EXPECT_EQ(packed[packed_size - 1], static_cast<uint8_t>(adler));

  // Zero padding after the stream, as in a flash region, is ignored.
  packed.resize(packed_size + 300, 0);
  std::vector<uint8_t> out(0x60000);
  std::size_t out_size = 0;
  ASSERT_EQ(Uncompress(packed, out, out_size), 0);
  out.resize(out_size);
  EXPECT_EQ(out, in);
}

TEST(ZlibCodecTest, Failures) {
  auto in = testing::PatternBytes(4000, 5);  // incompressible
  std::vector<uint8_t> small(100);
  // Starts non-zero to show that a failed compress sets the size back to 0.
  std::size_t size = 99;
  // Returns -5, zlib's buffer error, when 4000 incompressible bytes cannot fit in 100.
  EXPECT_EQ(CompressLevel1(in, small, size), -5);
  EXPECT_EQ(size, 0u);

  std::vector<uint8_t> garbage = {0x12, 0x34, 0x56, 0x78};
  std::vector<uint8_t> out(1000);
  // Bytes without a zlib header give -3, the data error.
  EXPECT_EQ(Uncompress(garbage, out, size), -3);

  std::vector<uint8_t> packed(5000);
  ASSERT_EQ(CompressLevel1(in, packed, size), 0);
  std::vector<uint8_t> big(0x60000);
  // The 1000-byte output cannot hold the 4000 bytes.
  EXPECT_EQ(Uncompress(std::span(packed).first(size), out, size), -5);  // output too small
  packed.resize(size / 2);  // cut short
  // Even with a large output buffer, a truncated stream is a data error.
  EXPECT_EQ(Uncompress(packed, big, size), -3);
}

TEST(ZlibCodecTest, MessageTexts) {
  // A negative code prints in its 32-bit hex form, so -5 shows as FFFFFFFB; 2 prints with two
  // digits.
  EXPECT_EQ(CompressErrorText(-5), "Compressed ERROR FFFFFFFB\n");
  EXPECT_EQ(CompressErrorText(2), "Compressed ERROR 02\n");
  EXPECT_EQ(UncompressErrorText(-6), "zlib version mismatch!\n");
  EXPECT_EQ(UncompressErrorText(-4), "out of memory\n");
  EXPECT_EQ(UncompressErrorText(-3), "invalid or incomplete default data\n");
  EXPECT_EQ(UncompressErrorText(-2), "invalid compression level\n");
  EXPECT_EQ(UncompressErrorText(-5), "ERROR: uncompress failed!\n");
}

}  // namespace
}  // namespace velmora
