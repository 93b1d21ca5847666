#include "link/lzma_pack.h"

#include <gtest/gtest.h>
#include <lzma.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "common/file_io.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

std::vector<uint8_t> Sample(std::size_t n) {
  // Database-like: repeated records with a changing number and some noise.
  std::mt19937 rng(3);
  std::vector<uint8_t> v;
  while (v.size() < n) {
    const char record[] = "\x01\x00SAT-ASTRA 19.2E\x00\x00\x2E\xE0\x00\x00";
    v.insert(v.end(), record, record + sizeof record - 1);
    v.push_back(static_cast<uint8_t>(v.size() >> 4));
    v.push_back(static_cast<uint8_t>(rng() & 0x0F));
  }
  v.resize(n);
  return v;
}

TEST(LinkLzmaPackTest, HeaderCarriesPropertiesDictionaryAndSize) {
  auto data = Sample(5000);
  auto packed = PackLzmaAlone(data);
  ASSERT_TRUE(packed.has_value());
  ASSERT_GT(packed->size(), kLzmaAloneHeaderSize);
  // lc 0, lp 2, pb 2 → (2 * 5 + 2) * 9 + 0 = 108; 8 KiB dictionary for 5000
  // bytes; unpacked size 5000 = 0x1388, little-endian, never -1.
  const std::vector<uint8_t> header = {0x6C, 0x00, 0x20, 0x00, 0x00, 0x88, 0x13,
                                       0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(std::vector<uint8_t>(packed->begin(), packed->begin() + 13), header);
  EXPECT_LT(packed->size(), data.size() / 2);

  // The data after the header has no end marker: a strict raw decoder that
  // refuses one reads exactly the announced size.
  lzma_options_lzma options{};
  options.dict_size = 0x2000;
  options.lc = 0;
  options.lp = 2;
  options.pb = 2;
  options.ext_flags = 0;
  lzma_set_ext_size(options, data.size());
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream s = LZMA_STREAM_INIT;
  ASSERT_EQ(lzma_raw_decoder(&s, filters), LZMA_OK);
  std::vector<uint8_t> out(data.size());
  s.next_in = packed->data() + 13;
  s.avail_in = packed->size() - 13;
  s.next_out = out.data();
  s.avail_out = out.size();
  EXPECT_EQ(lzma_code(&s, LZMA_FINISH), LZMA_STREAM_END);
  EXPECT_EQ(s.avail_in, 0u);
  lzma_end(&s);
  EXPECT_EQ(out, data);
}

TEST(LinkLzmaPackTest, DictionaryFollowsTheInput) {
  const std::pair<std::size_t, uint32_t> cases[] = {
      {0, 4096},          {1, 4096},          {4096, 4096},         {4097, 8192},
      {0x10000, 0x10000}, {0x10001, 0x20000}, {0x200000, 0x200000}, {0x2000000, 0x800000}};
  for (auto [size, dict] : cases) EXPECT_EQ(LzmaDictionaryFor(size), dict) << size;
}

// The reference decoder of the ".lzma" format must read our stream: it knows
// nothing of our encoder settings, only the 13-byte header.
TEST(LinkLzmaPackTest, ReferenceToolUnpacksIt) {
  const char* tool = "/usr/bin/lzma_alone";
  ASSERT_TRUE(std::ifstream(tool).good()) << "needs lzma_alone (package lzma-alone)";
  testing::TempDir dir;
  for (std::size_t n :
       {std::size_t{1}, std::size_t{1024}, std::size_t{70000}, std::size_t{300000}}) {
    SCOPED_TRACE(n);
    auto data = Sample(n);
    auto packed = PackLzmaAlone(data);
    ASSERT_TRUE(packed.has_value());
    const std::string in = dir.File("in.lzma");
    const std::string out = dir.File("out.bin");
    ASSERT_TRUE(WriteFileAtomically(in, *packed));
    const std::string command = std::string(tool) + " d '" + in + "' '" + out + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    auto unpacked = ReadWholeFile(out);
    ASSERT_TRUE(unpacked.has_value());
    EXPECT_TRUE(*unpacked == data);
  }
}

TEST(LinkLzmaPackTest, EmptyInput) {
  auto packed = PackLzmaAlone({});
  ASSERT_TRUE(packed.has_value());
  EXPECT_EQ(packed->size(), kLzmaAloneHeaderSize + 5);  // the range coder's 5 flush bytes
}

}  // namespace
}  // namespace velmora
