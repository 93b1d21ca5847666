/*
 * Tests the chunk scanner on flash images put together with ImageBuilder: a typical four-chunk
 * chain, one hand-made header, the chunk checksum against a check value, and a set of broken
 * chains. Each scan is judged by how many chunks it accepted and whether the default and user
 * database offsets were recorded. A rejected chain reports a count of zero while offsets met
 * before the break stay set, so the two checks together show where the chain broke. The file form
 * of ScanChunks is checked against the in-memory form.
 */
#include "files/flash_image.h"

#include <gtest/gtest.h>

#include "common/byte_order.h"
#include "tests/support/image_builder.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

using testing::ImageBuilder;
using testing::PatternBytes;
using Crc = ImageBuilder::Chunk::Crc;

// boot, firmware, default database, user database.
ImageBuilder TypicalImage() {
  // Four chunks: a named boot chunk, a named and versioned firmware chunk, the default database
  // with 200 bytes of slack after its body, and the user database with lead byte 0xFF and no
  // checksum.
  ImageBuilder b;
  b.Add({.id = 0xE3000010u, .body = PatternBytes(400, 1), .name = "boot"});
  b.Add({.id = 0x02FD0200u, .body = PatternBytes(1000, 2), .name = "main", .version = "1.2"});
  b.Add({.id = kChunkDefaultDb, .body = PatternBytes(300, 3), .slack = 200});
  b.Add({.id = kChunkUserDb, .body = PatternBytes(900, 4), .lead = 0xFF, .crc = Crc::kNone});
  return b;
}

TEST(ScanChunksTest, WalksTypicalChain) {
  CrcTable crc;
  ImageBuilder b = TypicalImage();
  auto image = b.Build();
  ChunkScan scan = ScanChunks(image, crc);
  EXPECT_EQ(scan.count, 4);
  EXPECT_EQ(scan.layout.chunk_count, 4);
  EXPECT_EQ(scan.layout.default_db_offset, static_cast<int64_t>(b.OffsetOf(2)));
  // The default database span is the 128-byte header plus the 300-byte body plus the 200 bytes of
  // slack: 628.
  EXPECT_EQ(scan.layout.default_db_size, 128 + 300 + 200);
  EXPECT_EQ(scan.layout.user_db_offset, static_cast<int64_t>(b.OffsetOf(3)));
  EXPECT_EQ(scan.layout.user_db_size, 112 + 900 + 16);
  ASSERT_EQ(scan.chunks.size(), 4u);
  EXPECT_EQ(scan.chunks[0].header.name, "boot");
  EXPECT_EQ(scan.chunks[1].header.version, "1.2");
  EXPECT_EQ(scan.chunks[0].crc_status, ChunkCrcStatus::kOk);
  // Chunk 3 was built with Crc::kNone, so its status is none rather than ok.
  EXPECT_EQ(scan.chunks[3].crc_status, ChunkCrcStatus::kNone);
}

// Builds one 128-byte header by hand and checks each decoded field against the constants; the name
// starts at byte 16 and the lead byte is byte 64.
TEST(ScanChunksTest, DecodesHandMadeHeader) {
  uint8_t bytes[128] = {};
  const uint8_t head[] = {0x04, 0xFB, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00,
                          0x00, 0x01, 0x00, 0x00, 0x4E, 0x43, 0x52, 0x43};
  std::copy(std::begin(head), std::end(head), bytes);
  std::copy_n("USERDB", 6, bytes + 16);
  bytes[64] = 0x02;
  ChunkHeader h = DecodeChunkHeader(std::span<const uint8_t, 128>(bytes, 128));
  EXPECT_EQ(h.id, kChunkUserDb);
  EXPECT_EQ(h.length, 256u);
  EXPECT_EQ(h.offset, 65536u);
  EXPECT_EQ(h.crc, kChunkNoCrc);
  EXPECT_EQ(h.name, "USERDB");
  EXPECT_EQ(h.lead, 0x02);
}

TEST(ScanChunksTest, ChunkCrcMatchesCheckValue) {
  CrcTable crc;
  // The nine ASCII digits are the usual CRC check input; the fixed expected value pins both the
  // table and the algorithm.
  const std::string digits = "123456789";
  std::vector<uint8_t> data(digits.begin(), digits.end());
  EXPECT_EQ(ChunkCrc(data, crc), 0x0376E6E7u);
}

// Each case changes one chunk of the typical image, may append trailing bytes, and states the
// expected chunk count and which database offsets were found. A count of 0 means the chain was
// rejected, while offsets met before the break remain set.
TEST(ScanChunksTest, BrokenChains) {
  struct Case {
    const char* name;
    void (*tweak)(ImageBuilder&);
    std::size_t trailing;
    int count;
    bool default_found;
    bool user_found;
  };
  const Case cases[] = {
      {"second id not complementary", [](ImageBuilder& b) { b.chunk(1).id = 0x02FE0200u; }, 0, 0,
       false, false},
      {"id rule does not apply to the first chunk",
       [](ImageBuilder& b) { b.chunk(0).id = 0x12345678u; }, 0, 4, true, true},
      {"bad crc on firmware", [](ImageBuilder& b) { b.chunk(1).crc = Crc::kWrong; }, 0, 0, false,
       false},
      {"bad crc after default db", [](ImageBuilder& b) { b.chunk(3).crc = Crc::kWrong; }, 0, 0,
       true, false},
      {"NCRC accepts any bytes", [](ImageBuilder& b) { b.chunk(1).crc = Crc::kNone; }, 0, 4, true,
       true},
      {"length longer than offset - 16",
       [](ImageBuilder& b) { b.chunk(1).length_override = 128 + 1000 - 16 + 1; }, 0, 0, false,
       false},
      {"chain runs off the end without a zero offset",
       [](ImageBuilder& b) { b.chunk(3).offset_override = 128 + 900; }, 0, 0, true, true},
      {"chain runs into erased flash",
       [](ImageBuilder& b) { b.chunk(3).offset_override = 128 + 900; }, 2048, 0, true, true},
      {"crc length past the end of the file",
       [](ImageBuilder& b) {
         // A real checksum over a length of 5000 reaches past the end of the file, so the user
         // database is not recorded, though the default one before it is.
         b.chunk(3).crc = Crc::kReal;
         b.chunk(3).length_override = 5000;
       },
       0, 0, true, false},
      {"offset above 2 MiB", [](ImageBuilder& b) { b.chunk(0).offset_override = 0x200001; }, 0,
       0, false, false},
  };
  CrcTable crc;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImageBuilder b = TypicalImage();
    c.tweak(b);
    ChunkScan scan = ScanChunks(b.Build(c.trailing), crc);
    EXPECT_EQ(scan.count, c.count);
    EXPECT_EQ(scan.layout.default_db_offset != 0, c.default_found);
    EXPECT_EQ(scan.layout.user_db_offset != 0, c.user_found);
  }
}

// Chunk 0 spans 128 + 100 + (0x200000 - 228) = 0x200000 bytes, so the next header sits exactly at
// 2 MiB; the broken-chain case with 0x200001 shows that one byte more is refused.
TEST(ScanChunksTest, OffsetOfExactlyTwoMebibytesIsAccepted) {
  CrcTable crc;
  ImageBuilder b;
  b.Add({.id = 0xE3000010u, .body = PatternBytes(100, 9), .slack = 0x200000 - 228,
         .crc = Crc::kNone});
  b.Add({.id = kChunkUserDb, .body = PatternBytes(100, 8)});
  ChunkScan scan = ScanChunks(b.Build(), crc);
  EXPECT_EQ(scan.count, 2);
  EXPECT_EQ(scan.layout.user_db_offset, 0x200000);
}

// Fewer bytes than one 128-byte header, an empty span and a missing file all give no chunks and no
// database offsets.
TEST(ScanChunksTest, TinyOrMissingFiles) {
  CrcTable crc;
  std::vector<uint8_t> small(127, 0);
  EXPECT_EQ(ScanChunks(small, crc).count, 0);
  EXPECT_EQ(ScanChunks(std::span<const uint8_t>(), crc).count, 0);
  testing::TempDir dir;
  ChunkScan scan = ScanChunks(dir.File("none.bin"), crc);
  EXPECT_EQ(scan.count, 0);
  EXPECT_EQ(scan.layout.user_db_offset, 0);
}

TEST(ScanChunksTest, FileVariantMatchesMemory) {
  CrcTable crc;
  testing::TempDir dir;
  ImageBuilder b = TypicalImage();
  ASSERT_TRUE(b.WriteTo(dir.File("a.bin")));
  ChunkScan scan = ScanChunks(dir.File("a.bin"), crc);
  EXPECT_EQ(scan.count, 4);
  EXPECT_EQ(scan.layout.user_db_offset, static_cast<int64_t>(b.OffsetOf(3)));
}

}  // namespace
}  // namespace velmora
