/*
 * Exercises DatabaseImage, an in-memory copy of a flash region that holds three node tables
 * (satellites, transponders, services), each indexed by a header listing slot addresses, with -1
 * for a deleted slot. Regions are built byte by byte with RegionBuilder. The tests check how
 * free_addr finds the end of written data and how parserdb reads the last header of each table
 * below it. They also check how WriteHeaders, HeadersReadBack and EncodeHeaders write those
 * headers back, and how AllocNode, DeleteNode and Rearrange act on a parsed or freshly created
 * image, with SmallTemplate fixing each node kind's size. Failures are observed through return
 * values and the exact messages a ScriptedPrompter collects.
 */
#include "model/database_image.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "tests/support/region_builder.h"
#include "tests/support/scripted_prompter.h"
#include "tests/support/temp_dir.h"
#include "tests/support/template_builder.h"

namespace velmora {
namespace {

using testing::EncodeHeader;
using testing::HeaderPlan;
using testing::RegionBuilder;
using testing::ScriptedPrompter;

// Byte sizes of each node kind under SmallTemplate; in the working form a service also carries a
// two-byte order number after it, so it occupies kProgSize + 2.
constexpr int kSatSize = 4;
constexpr int kTpSize = 8;
constexpr int kProgSize = 12;

// Small layouts with distinct sizes: SAT 4 bytes, TP 8, PROG 12.
NodeTemplate SmallTemplate() {
  NodeTemplate t;
  testing::SetLayout(t, NODE_SAT, {testing::Number("sat_id", 16, 1), testing::Number("x", 16)});
  testing::SetLayout(t, NODE_TP,
                     {testing::Number("tp_id", 16, 1), testing::Number("sat_id", 16, 2),
                      testing::Number("frq", 32, 3)});
  // Field widths are in bits: 1 + 31 padding bits fill one 32-bit word, so a service is 16 + 16 +
  // 32 + 32 = 96 bits = 12 bytes, a transponder 64 bits = 8 and a satellite 32 bits = 4.
  testing::SetLayout(t, NODE_PROG,
                     {testing::Number("sat_id", 16, 1), testing::Number("tp_id", 16, 2),
                      testing::Number("Service Type", 1, 3), testing::Number("pad", 31),
                      testing::Number("id", 32, 4)});
  return t;
}

// Fills a node of the given size with one tag byte so the node can be recognised after it has been
// moved.
std::vector<uint8_t> Tagged(int size, uint8_t tag) {
  return std::vector<uint8_t>(static_cast<std::size_t>(size), tag);
}

// Little-endian encoding, used to drop the table end marker at an arbitrary offset.
std::vector<uint8_t> Le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// Copies count bytes starting at at; callers keep at + count within the span.
std::vector<uint8_t> Slice(std::span<const uint8_t> bytes, int at, int count) {
  return std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + at + count);
}

// Reads the little-endian 16-bit order number stored right after a service node.
uint16_t Le16At(std::span<const uint8_t> bytes, int at) {
  return static_cast<uint16_t>(bytes[static_cast<std::size_t>(at)] |
                               (bytes[static_cast<std::size_t>(at) + 1] << 8));
}

// ---------------------------------------------------------------- free_addr

struct FreeAddrCase {
  // One free_addr scenario: region size, a fill run on the fresh region, the start offset passed
  // to free_addr and the expected result.
  const char* name;
  int size;
  std::function<void(RegionBuilder&)> fill;
  int start_offset;
  int expected;
};

TEST(FreeAddrTest, FindsTheByteAfterTheLastEndMarker) {
  // data(end) writes zeros over [0, end), so the bytes below the marker are not erased, as written
  // nodes would not be.
  const auto data = [](int end) {
    return [end](RegionBuilder& r) {
      r.PutAt(0, std::vector<uint8_t>(static_cast<std::size_t>(end), 0));
    };
  };
  // marker_at(at) places the four marker bytes at an exact offset, aligned or not.
  const auto marker_at = [](int at) {
    return [at](RegionBuilder& r) { r.PutAt(at, Le32(kTableEndMarker)); };
  };
  const FreeAddrCase cases[] = {
      {"all erased", 256, [](RegionBuilder&) {}, 0, 0},
      {"aligned marker", 256,
       [&](RegionBuilder& r) {
         data(100)(r);
         marker_at(100)(r);
       },
       0, 104},
      {"unaligned marker", 256,
       [&](RegionBuilder& r) {
         // The marker at 101 spans bytes 101..104; the result is 108, not 105, so the returned
         // address is rounded up to the next 4-byte boundary.
         data(101)(r);
         marker_at(101)(r);
       },
       0, 108},
      {"marker in the last word", 256,
       [&](RegionBuilder& r) {
         // The marker fills bytes 252..255, giving 256, the region size itself, so a result equal
         // to the size is valid.
         data(252)(r);
         marker_at(252)(r);
       },
       0, 256},
      {"highest of two markers", 256,
       [&](RegionBuilder& r) {
         // The lower marker at 40 lies inside the data and loses to the one at 200, giving 204.
         data(200)(r);
         marker_at(40)(r);
         marker_at(200)(r);
       },
       0, 204},
      {"no marker in the data", 256, data(120), 0, 0},
      {"region smaller than a word", 3,
       [](RegionBuilder& r) {
         // Three bytes cannot hold a whole 4-byte marker, so the result is 0.
         r.PutAt(0, std::vector<uint8_t>{0x78, 0x56, 0x34});
       },
       0, 0},
      // The first probe lands in an erased run inside the data; the second
      // probe, 60 bytes further, sees data and keeps the search going up.
      {"erased run under the first probe", 1024,
       [&](RegionBuilder& r) {
         // The 40 erased bytes cover 508..547, well below the marker at 800.
         data(800)(r);
         marker_at(800)(r);
         r.PutAt(508, std::vector<uint8_t>(40, 0xFF));
       },
       0, 804},
      {"start offset above the region", 256,
       [&](RegionBuilder& r) {
         // 0x20000 lies far past the 256-byte region, yet the search still finds 104, so an
         // out-of-range start offset does not stop it.
         data(100)(r);
         marker_at(100)(r);
       },
       0x20000, 104},
      {"start offset inside the data", 1024,
       [&](RegionBuilder& r) {
         // Starting at 512, between the data start and the marker at 800, still reaches 804.
         data(800)(r);
         marker_at(800)(r);
       },
       512, 804},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh RegionBuilder starts erased; the "all erased" case relies on this by filling
    // nothing.
    RegionBuilder region(c.size);
    c.fill(region);
    EXPECT_EQ(DatabaseImage::free_addr(region.bytes(), c.start_offset), c.expected);
  }
}

// ------------------------------------------------------------------ parserdb

struct ParsedRegion {
  // Region bytes plus the slot addresses BuildFlashRegion is expected to give each table.
  std::vector<uint8_t> bytes;
  std::vector<int32_t> sat, tp, prog;
};

// Two satellites, three transponders, four services, packed flash form.
ParsedRegion SmallRegion(int size = 512) {
  std::vector<std::vector<uint8_t>> sats = {Tagged(kSatSize, 0xA0), Tagged(kSatSize, 0xA1)};
  std::vector<std::vector<uint8_t>> tps = {Tagged(kTpSize, 0xB0), Tagged(kTpSize, 0xB1),
                                           Tagged(kTpSize, 0xB2)};
  std::vector<std::vector<uint8_t>> progs = {Tagged(kProgSize, 0xC0), Tagged(kProgSize, 0xC1),
                                             Tagged(kProgSize, 0xC2), Tagged(kProgSize, 0xC3)};
  // Packed flash form has no order numbers, so nodes sit back to back: satellites at 0 and 4,
  // transponders from 2 * 4 = 8 in steps of 8, services from 8 + 3 * 8 = 32 in steps of 12.
  return {testing::BuildFlashRegion(size, sats, tps, progs), {0, 4}, {8, 16, 24}, {32, 44, 56, 68}};
}

TEST(ParserdbTest, ParsesTheThreeHeaders) {
  ScriptedPrompter prompter;
  DatabaseImage image;
  const ParsedRegion region = SmallRegion();
  ASSERT_EQ(image.parserdb(region.bytes, prompter), 0);
  // A clean parse reports nothing through the prompter.
  EXPECT_TRUE(prompter.messages.empty());
  EXPECT_EQ(image.size(), 512);
  EXPECT_EQ(image.header(NODE_SAT)->addresses, region.sat);
  EXPECT_EQ(image.header(NODE_TP)->addresses, region.tp);
  EXPECT_EQ(image.header(NODE_PROG)->addresses, region.prog);
  // NODE_DEF_PROG has no table of its own; header() hands back the same object as for NODE_PROG.
  EXPECT_EQ(image.header(NODE_DEF_PROG), image.header(NODE_PROG));
  EXPECT_EQ(image.LiveCount(NODE_PROG), 4);
  EXPECT_EQ(image.SlotCount(NODE_PROG), 4);
  EXPECT_EQ(image.NodeAddress(NODE_TP, 2), 24);
  // Slot 3 is past the end of the three-slot table and kind 7 has no table; both give -1 instead
  // of failing.
  EXPECT_EQ(image.NodeAddress(NODE_TP, 3), -1);
  EXPECT_EQ(image.NodeAddress(7, 0), -1);
  // Parsing does not move the free pointer to the end of the data; it stays 0.
  EXPECT_EQ(image.free_pointer(), 0);
  EXPECT_EQ(image.header(NODE_SAT)->id(), "ST01");
}

TEST(ParserdbTest, KeepsFlagAndExtraBytesAndCountsOnlyLiveAddresses) {
  RegionBuilder region(512);
  // 64 zero bytes stand for node data below the headers.
  region.Put(std::vector<uint8_t>(64, 0));
  // The two -1 entries are deleted slots: they count toward slot_count (4) but not live_count (2).
  region.AddHeader(HeaderPlan("PT01", {0, -1, 12, -1}).WithFlag(0x5A).WithExtra({1, 2, 3}));
  region.AddHeader(HeaderPlan("TT01", {24}));
  region.AddHeader(HeaderPlan("ST01", {}));
  ScriptedPrompter prompter;
  DatabaseImage image;
  ASSERT_EQ(image.parserdb(region.bytes(), prompter), 0);
  const TableHeader& prog = *image.header(NODE_PROG);
  EXPECT_EQ(prog.flag, 0x5A);
  EXPECT_EQ(prog.extra, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(prog.slot_count(), 4);
  EXPECT_EQ(prog.live_count, 2);
  EXPECT_EQ(image.LiveCount(NODE_SAT), 0);
  // Written back, the header lists its live slots only and keeps flag and extra bytes.
  const std::vector<uint8_t> encoded = image.EncodeHeaders();
  const std::vector<uint8_t> expected_prog =
      EncodeHeader(HeaderPlan("PT01", {0, 12}).WithFlag(0x5A).WithExtra({1, 2, 3}));
  // PT01 is the first header EncodeHeaders writes, so its bytes open the buffer; the two -1 slots
  // are dropped, leaving {0, 12}.
  EXPECT_EQ(Slice(encoded, 0, static_cast<int>(expected_prog.size())), expected_prog);
}

TEST(ParserdbTest, UsesTheLastHeaderOfEachTableBeforeFreeAddr) {
  RegionBuilder region(1024);
  region.Put(std::vector<uint8_t>(64, 0));
  // AddHeaders takes satellite, transponder and service addresses in that order, writing SAT {0},
  // TP {4}, PROG {12}; the later TT01 lies nearer free_addr and replaces the earlier one.
  region.AddHeaders({0}, {4}, {12});
  region.Put(std::vector<uint8_t>(64, 0));
  // A newer TT01 only; the other tables keep their older headers.
  region.AddHeader(HeaderPlan("TT01", {4, 300}));
  region.Put(std::vector<uint8_t>(32, 0));
  ScriptedPrompter prompter;
  DatabaseImage image;
  ASSERT_EQ(image.parserdb(region.bytes(), prompter), 0);
  EXPECT_EQ(image.header(NODE_TP)->addresses, (std::vector<int32_t>{4, 300}));
  EXPECT_EQ(image.header(NODE_SAT)->addresses, (std::vector<int32_t>{0}));
  EXPECT_EQ(image.header(NODE_PROG)->addresses, (std::vector<int32_t>{12}));
}

struct BadRegionCase {
  const char* name;
  std::vector<HeaderPlan> headers;  // written in this order after some data
  // Exact prompter message expected, or null when the parse must succeed.
  const char* message;
  bool tp_parsed;  // the TT01 header was read before the failure
};

TEST(ParserdbTest, ReportsTheFirstFailingHeader) {
  const HeaderPlan tt("TT01", {8});
  const HeaderPlan st("ST01", {0});
  const HeaderPlan pt("PT01", {16});
  // Copies a valid plan and applies one change to the copy.
  auto broken = [](HeaderPlan h, auto change) {
    change(h);
    return h;
  };
  // Swaps the plan's end marker for a different value, so the header does not close correctly.
  auto bad_marker = [&](const HeaderPlan& h) {
    return broken(h, [](HeaderPlan& x) { x.end_marker = 0x12345679; });
  };
  // Headers are parsed TP first, then SAT, then PROG: a TT01 failure leaves no TP table, while a
  // SAT or PROG failure comes after TP was read, as tp_parsed records. An extra-length byte of
  // 0x80 counts as negative and is refused, and an address of -2 is refused, unlike the -1 of a
  // deleted slot.
  const BadRegionCase cases[] = {
      {"no TT01", {pt, st}, "can't seek TP header", false},
      {"TT01 end marker", {bad_marker(tt), pt, st}, "parse TP header error!", false},
      {"no ST01", {pt, tt}, "can't seek SAT header", true},
      {"ST01 end marker", {bad_marker(st), pt, tt}, "parse SAT header error!", true},
      {"no PT01", {tt, st}, "can't seek PROG header", true},
      {"PT01 end marker", {bad_marker(pt), tt, st}, "parse PROG header error!", true},
      {"negative extra length",
       {broken(tt, [](HeaderPlan& x) { x.extra_length_byte = 0x80; }), pt, st},
       "parse TP header error!",
       false},
      {"negative count",
       {broken(tt, [](HeaderPlan& x) { x.count = -1; }), pt, st},
       "parse TP header error!",
       false},
      {"count running past the region",
       {broken(tt, [](HeaderPlan& x) { x.count = 1000; }), pt, st},
       "parse TP header error!",
       false},
      {"address at the region's end",
       {broken(tt,
               [](HeaderPlan& x) {
                 // 512 equals the region size; addresses must lie below it, so this fails while
                 // 511 in the last case passes.
                 x.addresses = {8, 512};
               }),
        pt, st},
       "parse TP header error!",
       false},
      {"negative address",
       {broken(tt, [](HeaderPlan& x) { x.addresses = {-2}; }), pt, st},
       "parse TP header error!",
       false},
      {"address at the last byte",
       {broken(tt, [](HeaderPlan& x) { x.addresses = {511}; }), pt, st},
       nullptr,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RegionBuilder region(512);
    // 64 zero bytes below the headers act as node data.
    region.Put(std::vector<uint8_t>(64, 0));
    for (const auto& h : c.headers) region.AddHeader(h);
    ScriptedPrompter prompter;
    DatabaseImage image;
    const int result = image.parserdb(region.bytes(), prompter);
    if (c.message) {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(prompter.messages, std::vector<std::string>{c.message});
    } else {
      EXPECT_EQ(result, 0);
      EXPECT_TRUE(prompter.messages.empty());
    }
    // A TP table with any slots shows the TT01 header was taken in before the parse stopped.
    EXPECT_EQ(image.SlotCount(NODE_TP) > 0, c.tp_parsed);
  }
}

TEST(ParserdbTest, RefusesAHeaderRunningPastTheRegion) {
  // The TT01 key sits near the end of a 128-byte region; a stray end marker
  // after it puts free_addr above it. Its 127 extra bytes would end outside.
  RegionBuilder region(128);
  region.Put(std::vector<uint8_t>(40, 0));
  region.AddHeader(HeaderPlan("PT01", {}));
  region.AddHeader(HeaderPlan("ST01", {}));
  // tt is the offset AddHeader returns for TT01; 0x7F = 127 extra bytes after it would run far
  // past the 128-byte region.
  const int tt = region.AddHeader(HeaderPlan("TT01", {}).WithExtraLengthByte(0x7F));
  region.PutAt(120, Le32(kTableEndMarker));
  // Keeps the TT01 header below the stray marker, so the parse reaches it and fails on its length
  // instead of not finding it.
  ASSERT_LT(tt, 112);
  ScriptedPrompter prompter;
  DatabaseImage image;
  EXPECT_EQ(image.parserdb(region.bytes(), prompter), -1);
  EXPECT_EQ(prompter.messages, std::vector<std::string>{"parse TP header error!"});
}

TEST(ParserdbTest, AllErasedRegionHasNoFreeAddr) {
  ScriptedPrompter prompter;
  DatabaseImage image;
  // Erased bytes alone hold no end marker, so free_addr finds no data (0 in the free_addr cases)
  // and the parse stops with this message before looking for any header.
  EXPECT_EQ(image.parserdb(std::vector<uint8_t>(4096, 0xFF), prompter), -1);
  EXPECT_EQ(prompter.messages, std::vector<std::string>{"can't get free_addr"});
}

TEST(ParserdbTest, RefusesARegionLargerThanTheScratchArea) {
  ScriptedPrompter prompter;
  DatabaseImage image;
  // The scratch area holds at most kMaxImageSize bytes; one more is refused without a message and
  // leaves the image empty.
  std::vector<uint8_t> region = SmallRegion(kMaxImageSize + 1).bytes;
  EXPECT_EQ(image.parserdb(region, prompter), -1);
  EXPECT_TRUE(prompter.messages.empty());
  EXPECT_TRUE(image.empty());
  // The same region cut to exactly kMaxImageSize is accepted, since its data and headers lie in
  // the first 512 bytes.
  region.resize(kMaxImageSize);
  EXPECT_EQ(image.parserdb(region, prompter), 0);
}

TEST(ParserdbTest, ReadsTheRegionFromAFile) {
  testing::TempDir dir;
  const std::string path = dir.File("image.bin");
  const ParsedRegion region = SmallRegion();
  {
    // 100 filler bytes ahead of the region exercise the offset argument.
    std::ofstream out(path, std::ios::binary);
    const std::vector<uint8_t> prefix(100, 0x11);
    out.write(reinterpret_cast<const char*>(prefix.data()),
              static_cast<std::streamsize>(prefix.size()));
    out.write(reinterpret_cast<const char*>(region.bytes.data()),
              static_cast<std::streamsize>(region.bytes.size()));
  }
  ScriptedPrompter prompter;
  DatabaseImage image;
  // parserdb(path, offset, count) reads count bytes from offset and parses them as a region.
  ASSERT_EQ(image.parserdb(path, 100, 512, prompter), 0);
  EXPECT_EQ(image.header(NODE_PROG)->addresses, region.prog);
  // The image keeps the bytes read exactly as they were in the file.
  EXPECT_EQ(std::vector<uint8_t>(image.bytes().begin(), image.bytes().end()), region.bytes);

  // Unreadable files and impossible counts fail quietly with an empty image.
  EXPECT_EQ(image.parserdb(dir.File("missing.bin"), 0, 512, prompter), -1);
  EXPECT_TRUE(image.empty());
  // The file holds 612 bytes, so 513 bytes from offset 100 run one byte past its end.
  EXPECT_EQ(image.parserdb(path, 100, 513, prompter), -1);
  EXPECT_EQ(image.parserdb(path, 0, -1, prompter), -1);
  EXPECT_EQ(image.SlotCount(NODE_PROG), 0);
  // File and count failures report nothing through the prompter.
  EXPECT_TRUE(prompter.messages.empty());
}

// -------------------------------------------------------------- start offset

TEST(StartOffsetTest, DecodesTheLeadByte) {
  struct Case {
    int lead;
    std::optional<int> expected;
  };
  // For the tested lead bytes 0x00, 0x02 and 0x7F the offset is the byte times 65536, so 0x02
  // gives 131072; 0xFF also gives 0, while 0x80 and 0xFE are refused.
  const Case cases[] = {
      {0xFF, 0},           {0x00, 0}, {0x02, 131072}, {0x7F, 127 * 65536}, {0x80, std::nullopt},
      {0xFE, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lead);
    EXPECT_EQ(DatabaseImage::StartOffsetFromBlock(
                  testing::StartOffsetBlock(static_cast<uint8_t>(c.lead))),
              c.expected);
  }
  // A 64-byte all-zero block is refused even though StartOffsetBlock(0x00) is accepted.
  EXPECT_EQ(DatabaseImage::StartOffsetFromBlock(std::vector<uint8_t>(64, 0)), std::nullopt);
}

TEST(StartOffsetTest, KeepsTheBlockUntilTheRegionIsParsed) {
  ScriptedPrompter prompter;
  DatabaseImage image;
  ASSERT_EQ(image.parserdb(SmallRegion().bytes, prompter), 0);
  const auto block = testing::StartOffsetBlock(0x02);
  // Reading the block replaces the parsed region: the image now holds 128 bytes and the tables are
  // empty, so a region must be parsed after the start offset is read.
  EXPECT_EQ(image.ReadStartOffset(block), 131072);
  EXPECT_EQ(image.start_offset(), 131072);
  EXPECT_EQ(image.size(), 128);
  EXPECT_EQ(image.SlotCount(NODE_PROG), 0);

  // A refused byte leaves everything as it was.
  EXPECT_EQ(image.ReadStartOffset(testing::StartOffsetBlock(0x90)), std::nullopt);
  EXPECT_EQ(image.start_offset(), 131072);
  EXPECT_EQ(image.size(), 128);

  testing::TempDir dir;
  const std::string path = dir.File("head.bin");
  {
    std::ofstream out(path, std::ios::binary);
    const auto head = testing::StartOffsetBlock(0xFF);
    // Four filler bytes put the block at offset 4, matching the call below.
    out.write("xxxx", 4);
    out.write(reinterpret_cast<const char*>(head.data()),
              static_cast<std::streamsize>(head.size()));
  }
  // The block in the file leads with 0xFF, which decodes to offset 0.
  EXPECT_EQ(image.ReadStartOffset(path, 4, 128), 0);
  EXPECT_EQ(image.start_offset(), 0);
  // A missing file gives no offset, like a refused byte.
  EXPECT_EQ(image.ReadStartOffset(dir.File("none"), 0, 128), std::nullopt);
}

// ----------------------------------------------------------- empty and write

TEST(DatabaseImageTest, CreateEmptyHeaderGivesAnErasedImageWithEmptyTables) {
  ScriptedPrompter prompter;
  DatabaseImage image;
  ASSERT_EQ(image.parserdb(SmallRegion().bytes, prompter), 0);
  // A nonzero free pointer shows that create_empty_header resets it.
  image.set_free_pointer(100);
  // 0xA0000 bytes, far above the parsed 512, all set to 0xFF.
  ASSERT_TRUE(image.create_empty_header(0xA0000));
  EXPECT_EQ(image.size(), 0xA0000);
  EXPECT_TRUE(
      std::all_of(image.bytes().begin(), image.bytes().end(), [](uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(image.free_pointer(), 0);
  for (int kind : {NODE_TP, NODE_SAT, NODE_PROG}) {
    EXPECT_EQ(image.SlotCount(kind), 0);
    EXPECT_EQ(image.LiveCount(kind), 0);
  }
  // A negative size, or one past kMaxImageSize, is refused and the previous image with its size
  // stays.
  EXPECT_FALSE(image.create_empty_header(-1));
  EXPECT_FALSE(image.create_empty_header(kMaxImageSize + 1));
  EXPECT_EQ(image.size(), 0xA0000);
}

TEST(DatabaseImageTest, WritesHeadersAsTheReceiverReadsThem) {
  DatabaseImage image;
  // An 80-byte image leaves exactly 18 bytes in front of the 62 header bytes.
  ASSERT_TRUE(image.create_empty_header(80));
  TableHeader& prog = *image.header(NODE_PROG);
  prog.flag = 0x03;
  prog.extra = {0xAA, 0xBB};
  // Three slots with one deleted; live_count is set to match the two live ones, which are all that
  // is written.
  prog.addresses = {0x10, -1, 0x120};
  prog.live_count = 2;
  image.header(NODE_SAT)->addresses = {4};
  image.header(NODE_SAT)->live_count = 1;

  // Each header is the 8-byte key, a flag byte, an extra-length byte, the extra bytes, a 16-bit
  // count and 32-bit addresses, then the 4-byte end marker: 26 + 16 + 20 = 62 bytes, written in
  // the order PT01, TT01, ST01.
  const std::vector<uint8_t> expected = {
      // PT01: flag 3, two extra bytes, N = 2, the live addresses
      0x44, 0x42, 0x40, 0x54, 0x50, 0x54, 0x30, 0x31, 0x03, 0x02, 0xAA, 0xBB, 0x02, 0x00, 0x10,
      0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x78, 0x56, 0x34, 0x12,
      // TT01: empty
      0x44, 0x42, 0x40, 0x54, 0x54, 0x54, 0x30, 0x31, 0x00, 0x00, 0x00, 0x00, 0x78, 0x56, 0x34,
      0x12,
      // ST01: one address
      0x44, 0x42, 0x40, 0x54, 0x53, 0x54, 0x30, 0x31, 0x00, 0x00, 0x01, 0x00, 0x04, 0x00, 0x00,
      0x00, 0x78, 0x56, 0x34, 0x12};
  ASSERT_EQ(expected.size(), 62u);

  // 19 + 62 = 81 exceeds the 80-byte image, so nothing is written, 0 is returned and the image
  // stays erased.
  EXPECT_EQ(image.WriteHeaders(19), 0);  // one byte too many
  EXPECT_TRUE(
      std::all_of(image.bytes().begin(), image.bytes().end(), [](uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(image.WriteHeaders(-1), 0);

  // 18 + 62 = 80 ends exactly at the image end and returns the count written.
  EXPECT_EQ(image.WriteHeaders(18), 62);
  EXPECT_EQ(Slice(image.bytes(), 18, 62), expected);
  EXPECT_EQ(Slice(image.bytes(), 0, 18), std::vector<uint8_t>(18, 0xFF));
}

// The receiver finds each header by going back from the end of the last one
// for its key; extra bytes holding a key it meets first hide the header.
TEST(DatabaseImageTest, HeadersReadBackUnlessExtraBytesHoldAKeyMetFirst) {
  // Builds a table key as the writer lays it down: four fixed bytes followed by the table id.
  auto key = [](std::string_view id) {
    std::vector<uint8_t> k = {'D', 'B', '@', 'T'};
    k.insert(k.end(), id.begin(), id.end());
    return k;
  };
  struct Case {
    const char* name;
    int holder;  // the header whose extra bytes are set
    std::vector<uint8_t> extra;
    // Offset where WriteHeaders places the headers; 40 to 43 cover all four alignments.
    int offset;
    bool read_back;
  };
  // Same shape as a key but with an id no table uses, so it hides nothing.
  const std::vector<uint8_t> near_key = {'D', 'B', '@', 'T', 'S', 'T', '0', '2'};
  // Headers are written PT01, TT01, ST01. A search back for ST01 meets a key in ST01's own extra
  // bytes before its real key, a PT01 key in the later ST01 header is met before the real PT01,
  // and a TT01 key in TT01's extra bytes lies after that header's real key.
  const Case cases[] = {
      {"plain extra bytes", NODE_SAT, {1, 2, 3}, 40, true},
      {"satellite key in the satellite header", NODE_SAT, key("ST01"), 40, false},
      {"satellite key, unaligned offset", NODE_SAT, key("ST01"), 41, false},
      {"service key in the satellite header", NODE_SAT, key("PT01"), 42, false},
      {"transponder key in the transponder header", NODE_TP, key("TT01"), 43, false},
      // The real transponder header lies between them and is met first.
      {"transponder key in the service header", NODE_PROG, key("TT01"), 40, true},
      {"a key that is not a table's", NODE_SAT, near_key, 40, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DatabaseImage image;
    ASSERT_TRUE(image.create_empty_header(400));
    for (int kind : {NODE_PROG, NODE_TP, NODE_SAT}) {
      // One live slot per table with a distinct address.
      image.header(kind)->addresses = {4 * kind};
      image.header(kind)->live_count = 1;
    }
    image.header(c.holder)->extra = c.extra;
    // HeadersReadBack predicts, without writing, whether a parse would find the headers placed at
    // this offset.
    EXPECT_EQ(image.HeadersReadBack(c.offset), c.read_back);

    // What the check says is what a parse of the written headers does.
    ASSERT_GT(image.WriteHeaders(c.offset), 0);
    ScriptedPrompter prompter;
    DatabaseImage again;
    const bool parsed = again.parserdb(image.bytes(), prompter) == 0;
    bool same = parsed;
    for (int kind : {NODE_PROG, NODE_TP, NODE_SAT}) {
      same = same && again.header(kind)->addresses == image.header(kind)->addresses &&
             again.header(kind)->extra == image.header(kind)->extra;
    }
    // The headers count as read back only when the parse succeeds and all three tables return with
    // the same addresses and extra bytes.
    EXPECT_EQ(same, c.read_back);
  }
  DatabaseImage image;
  ASSERT_TRUE(image.create_empty_header(64));
  // A negative offset never reads back.
  EXPECT_FALSE(image.HeadersReadBack(-1));
}

TEST(DatabaseImageTest, ClearEmptiesTheHeaders) {
  ScriptedPrompter prompter;
  DatabaseImage image;
  ASSERT_EQ(image.parserdb(SmallRegion().bytes, prompter), 0);
  image.Clear();
  for (int kind : {NODE_TP, NODE_SAT, NODE_PROG}) EXPECT_EQ(image.SlotCount(kind), 0);
  // Clear drops the tables but keeps the image size.
  EXPECT_EQ(image.size(), 512);
  // Cleared headers still write as valid empty tables.
  EXPECT_EQ(image.EncodeHeaders().size(), 48u);
}

// ----------------------------------------------------------------- AllocNode

class AllocTest : public ::testing::Test {
 protected:
  // Fixture for the AllocNode tests: the small layouts fix node sizes, and the prompter collects
  // messages.
  NodeTemplate layouts_ = SmallTemplate();
  ScriptedPrompter prompter_;
  DatabaseImage image_;
};

TEST_F(AllocTest, ReusesTheSlotAfterTheLastLiveSlot) {
  // PT01 slots 0..9 with 3 and 9 deleted.
  std::vector<std::vector<uint8_t>> progs;
  // Tags 1..10 let each service be told apart.
  for (int i = 0; i < 10; ++i) progs.push_back(Tagged(kProgSize, static_cast<uint8_t>(i + 1)));
  RegionBuilder region(1024);
  std::vector<int32_t> addresses;
  for (const auto& p : progs) addresses.push_back(region.AddNode(p));
  addresses[3] = -1;
  addresses[9] = -1;
  // Only services; the satellite and transponder tables stay empty.
  region.AddHeaders({}, {}, addresses);
  ASSERT_EQ(image_.parserdb(region.bytes(), prompter_), 0);
  // Rearranging into the working form first gives every service two order-number bytes and sets
  // the free pointer after the packed nodes; Rearrange returns 1 on success.
  ASSERT_EQ(image_.Rearrange(RearrangeMode::kWorkingRenumber, layouts_, prompter_), 1);
  EXPECT_EQ(image_.LiveCount(NODE_PROG), 8);
  const int free_before = image_.free_pointer();

  // The last live slot is 8, so AllocNode takes slot 9 after it; the hole at slot 3 is left alone.
  const auto node = image_.AllocNode(NODE_PROG, layouts_, prompter_);
  ASSERT_TRUE(node);
  EXPECT_EQ(node->slot, 9);
  EXPECT_EQ(image_.LiveCount(NODE_PROG), 9);
  EXPECT_EQ(image_.SlotCount(NODE_PROG), 10);
  EXPECT_EQ(image_.NodeAddress(NODE_PROG, 9), free_before);
  EXPECT_EQ(image_.NodeAddress(NODE_PROG, 3), -1);
  EXPECT_EQ(node->bytes.size(), static_cast<std::size_t>(kProgSize));
  // node->bytes points into the image itself, at the free pointer, not into a copy.
  EXPECT_EQ(node->bytes.data(), image_.bytes().data() + free_before);
  // The new node and its two order-number bytes are zeroed, and the free pointer moves past both.
  EXPECT_EQ(Slice(image_.bytes(), free_before, kProgSize + 2),
            std::vector<uint8_t>(kProgSize + 2, 0));
  EXPECT_EQ(image_.free_pointer(), free_before + kProgSize + 2);
}

TEST_F(AllocTest, GrowsAFullAddressListBy64Slots) {
  // An empty table has no slots; the first allocation grows it to 64 with slot 0 taken.
  ASSERT_TRUE(image_.create_empty_header(4096));
  auto first = image_.AllocNode(NODE_TP, layouts_, prompter_);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->slot, 0);
  EXPECT_EQ(image_.SlotCount(NODE_TP), 64);
  EXPECT_EQ(image_.NodeAddress(NODE_TP, 0), 0);
  // Transponders also take two bytes past the node: 8 + 2 = 10.
  EXPECT_EQ(image_.free_pointer(), kTpSize + 2);
  for (int i = 1; i < 64; ++i) ASSERT_EQ(image_.AllocNode(NODE_TP, layouts_, prompter_)->slot, i);
  EXPECT_EQ(image_.SlotCount(NODE_TP), 64);
  // The 65th allocation finds all 64 slots live and grows the list to 128; new slots read -1, as
  // slot 65 shows.
  auto next = image_.AllocNode(NODE_TP, layouts_, prompter_);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->slot, 64);
  EXPECT_EQ(image_.SlotCount(NODE_TP), 128);
  EXPECT_EQ(image_.NodeAddress(NODE_TP, 65), -1);
  EXPECT_EQ(image_.LiveCount(NODE_TP), 65);
  // Each kind has its own table.
  auto sat = image_.AllocNode(NODE_SAT, layouts_, prompter_);
  ASSERT_TRUE(sat);
  EXPECT_EQ(sat->slot, 0);
  // 65 transponders of 10 bytes come first, so the first satellite lands at 650.
  EXPECT_EQ(image_.NodeAddress(NODE_SAT, 0), 65 * (kTpSize + 2));
}

TEST_F(AllocTest, CompactsTheImageWhenFullAndKeepsOrderNumbers) {
  constexpr int kSlotSize = kProgSize + 2;
  // A 100-byte image fits seven 14-byte services, 98 bytes.
  ASSERT_TRUE(image_.create_empty_header(100));
  for (int i = 0; i < 7; ++i) {
    auto node = image_.AllocNode(NODE_PROG, layouts_, prompter_);
    ASSERT_TRUE(node);
    std::fill(node->bytes.begin(), node->bytes.end(), static_cast<uint8_t>(0x10 + i));
    // Writes each service's order number, 50 + i, into the low byte after the node; the high byte
    // stays zero from allocation.
    image_.bytes()[static_cast<std::size_t>(i * kSlotSize + kProgSize)] =
        static_cast<uint8_t>(50 + i);
  }
  EXPECT_EQ(image_.free_pointer(), 98);
  EXPECT_FALSE(image_.AllocNode(NODE_PROG, layouts_, prompter_));  // 98 + 14 >= 100
  EXPECT_EQ(image_.LiveCount(NODE_PROG), 7);

  // Deleting slots 1 and 4 frees their 28 bytes only once the image is compacted.
  image_.DeleteNode(NODE_PROG, 1, prompter_);
  image_.DeleteNode(NODE_PROG, 4, prompter_);
  // AllocNode runs out of room, packs the five live services to offsets 0, 14, 28, 42 and 56, then
  // places the new one at 70 = 5 * 14 in slot 7, after the last live slot 6; the free pointer ends
  // at 84.
  auto node = image_.AllocNode(NODE_PROG, layouts_, prompter_);
  ASSERT_TRUE(node);
  EXPECT_EQ(node->slot, 7);
  EXPECT_EQ(image_.NodeAddress(NODE_PROG, 7), 5 * kSlotSize);
  EXPECT_EQ(image_.free_pointer(), 6 * kSlotSize);
  // The live services were packed in slot order with their order numbers.
  const int kept[] = {0, 2, 3, 5, 6};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(image_.NodeAddress(NODE_PROG, kept[i]), i * kSlotSize);
    EXPECT_EQ(image_.bytes()[static_cast<std::size_t>(i * kSlotSize)], 0x10 + kept[i]);
    EXPECT_EQ(Le16At(image_.bytes(), i * kSlotSize + kProgSize), 50 + kept[i]);
  }
  // Compaction sends no message.
  EXPECT_TRUE(prompter_.messages.empty());
}

TEST_F(AllocTest, FailsForKindsWithoutATableOrLayout) {
  ASSERT_TRUE(image_.create_empty_header(1024));
  // NODE_DEF_PROG shares the service header, yet cannot be allocated.
  EXPECT_FALSE(image_.AllocNode(NODE_DEF_PROG, layouts_, prompter_));
  EXPECT_FALSE(image_.AllocNode(-1, layouts_, prompter_));
  NodeTemplate no_prog = SmallTemplate();
  no_prog.Clear(NODE_PROG);
  // A template without a service layout makes AllocNode fail.
  EXPECT_FALSE(image_.AllocNode(NODE_PROG, no_prog, prompter_));
  // The failed calls neither grow the table nor move the free pointer.
  EXPECT_EQ(image_.SlotCount(NODE_PROG), 0);
  EXPECT_EQ(image_.free_pointer(), 0);
}

TEST_F(AllocTest, NeverGrowsATableBeyondTheLargestSlotCount) {
  ASSERT_TRUE(image_.create_empty_header(4096));
  TableHeader& tp = *image_.header(NODE_TP);
  // kMaxSlotCount - 63 live slots: growing by 64 would pass kMaxSlotCount, so the list is capped
  // at it.
  tp.addresses.assign(kMaxSlotCount - 63, 0);
  tp.live_count = tp.slot_count();
  auto node = image_.AllocNode(NODE_TP, layouts_, prompter_);
  ASSERT_TRUE(node);
  EXPECT_EQ(node->slot, kMaxSlotCount - 63);
  EXPECT_EQ(image_.SlotCount(NODE_TP), kMaxSlotCount);  // grown by 63, not 64

  tp.addresses.assign(kMaxSlotCount, 0);
  tp.live_count = kMaxSlotCount;
  const int free_before = image_.free_pointer();
  // A full list at the cap cannot grow, so AllocNode fails and changes nothing.
  EXPECT_FALSE(image_.AllocNode(NODE_TP, layouts_, prompter_));
  EXPECT_EQ(image_.SlotCount(NODE_TP), kMaxSlotCount);
  EXPECT_EQ(image_.LiveCount(NODE_TP), kMaxSlotCount);
  EXPECT_EQ(image_.free_pointer(), free_before);
  // A deleted slot at the end is reused.
  tp.addresses.back() = -1;
  tp.live_count = kMaxSlotCount - 1;
  ASSERT_TRUE(image_.AllocNode(NODE_TP, layouts_, prompter_));
  // The reused last slot gets the node placed at the unchanged free pointer.
  EXPECT_EQ(image_.NodeAddress(NODE_TP, kMaxSlotCount - 1), free_before);
}

// ---------------------------------------------------------------- DeleteNode

TEST(DeleteNodeTest, MarksALiveSlotDeletedOnce) {
  ScriptedPrompter prompter;
  DatabaseImage image;
  ASSERT_EQ(image.parserdb(SmallRegion().bytes, prompter), 0);
  // Snapshot of the image bytes to show deletion does not touch them.
  const std::vector<uint8_t> before(image.bytes().begin(), image.bytes().end());
  struct Case {
    int kind;
    int slot;
    int live_after;
  };
  // Steps: slot 1 twice (the second has no effect), slot 4 past the end, slot -1, NODE_DEF_PROG
  // acting on the service table's slot 0, and kind 9 with no table.
  const Case steps[] = {{NODE_PROG, 1, 3},  {NODE_PROG, 1, 3},     {NODE_PROG, 4, 3},
                        {NODE_PROG, -1, 3}, {NODE_DEF_PROG, 0, 2}, {9, 0, 2}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.slot);
    image.DeleteNode(s.kind, s.slot, prompter);
    EXPECT_EQ(image.LiveCount(NODE_PROG), s.live_after);
  }
  EXPECT_EQ(image.header(NODE_PROG)->addresses, (std::vector<int32_t>{-1, -1, 56, 68}));
  // Deletion only sets the address to -1; node bytes stay as they were.
  EXPECT_EQ(std::vector<uint8_t>(image.bytes().begin(), image.bytes().end()), before);
  EXPECT_TRUE(prompter.messages.empty());
}

TEST(DeleteNodeTest, HoldsAnInconsistentLiveCountAtZero) {
  ScriptedPrompter prompter;
  DatabaseImage image;
  ASSERT_EQ(image.parserdb(SmallRegion().bytes, prompter), 0);
  // Forces a live count that disagrees with the live slot 0.
  image.header(NODE_SAT)->live_count = 0;
  image.DeleteNode(NODE_SAT, 0, prompter);
  // The slot is still marked -1, but the count is held at 0 and the prompter reports it.
  EXPECT_EQ(prompter.messages, std::vector<std::string>{"Record Num < 0"});
  EXPECT_EQ(image.LiveCount(NODE_SAT), 0);
  EXPECT_EQ(image.NodeAddress(NODE_SAT, 0), -1);
}

// ----------------------------------------------------------------- Rearrange

class RearrangeTest : public ::testing::Test {
 protected:
  // Nodes scattered out of slot order, with a deleted transponder and service.
  void SetUp() override {
    // Filled with zeros, so the gaps between the scattered nodes are not erased bytes.
    RegionBuilder region(512, 0);
    // Writes a tagged node at a fixed offset and returns that offset for the address lists.
    auto put = [&](int at, int size, uint8_t tag) {
      region.PutAt(at, Tagged(size, tag));
      return at;
    };
    const std::vector<int32_t> sats = {put(200, kSatSize, 0xA0), put(100, kSatSize, 0xA1)};
    const std::vector<int32_t> tps = {put(150, kTpSize, 0xB0), -1, put(20, kTpSize, 0xB2)};
    const std::vector<int32_t> progs = {put(60, kProgSize, 0xC0), put(240, kProgSize, 0xC1), -1,
                                        put(0, kProgSize, 0xC3)};
    // Order numbers after the services (kept by the keep mode).
    region.PutAt(72, std::vector<uint8_t>{7, 0});
    region.PutAt(252, std::vector<uint8_t>{3, 0});
    // 0 + 12 = 12 for the service at offset 0.
    region.PutAt(12, std::vector<uint8_t>{0xFB, 0xFF});  // -5
    // Headers start at 300, above every node.
    region.Seek(300).AddHeaders(sats, tps, progs);
    ASSERT_EQ(image_.parserdb(region.bytes(), prompter_), 0);
  }
  std::vector<uint8_t> Bytes() const { return {image_.bytes().begin(), image_.bytes().end()}; }

  NodeTemplate layouts_ = SmallTemplate();
  ScriptedPrompter prompter_;
  DatabaseImage image_;
};

TEST_F(RearrangeTest, WorkingFormPacksNodesAndNumbersServicesInSlotOrder) {
  // The working form packs satellites, then transponders, then services, each in slot order and
  // skipping deleted slots; services are numbered 0, 1, 2 in that order.
  ASSERT_EQ(image_.Rearrange(RearrangeMode::kWorkingRenumber, layouts_, prompter_), 1);
  std::vector<uint8_t> expected;
  auto append = [&](std::vector<uint8_t> b) {
    expected.insert(expected.end(), b.begin(), b.end());
  };
  append(Tagged(kSatSize, 0xA0));
  append(Tagged(kSatSize, 0xA1));
  append(Tagged(kTpSize, 0xB0));
  append(Tagged(kTpSize, 0xB2));
  append(Tagged(kProgSize, 0xC0));
  append({0, 0});
  append(Tagged(kProgSize, 0xC1));
  append({1, 0});
  append(Tagged(kProgSize, 0xC3));
  append({2, 0});
  // 4 + 4 + 8 + 8 + 3 * (12 + 2) = 66.
  ASSERT_EQ(expected.size(), 66u);
  // Everything past the packed nodes is reset to 0xFF.
  expected.resize(512, 0xFF);
  EXPECT_EQ(Bytes(), expected);
  EXPECT_EQ(image_.free_pointer(), 66);
  EXPECT_EQ(image_.header(NODE_SAT)->addresses, (std::vector<int32_t>{0, 4}));
  // Deleted slots keep -1 and their slot numbers.
  EXPECT_EQ(image_.header(NODE_TP)->addresses, (std::vector<int32_t>{8, -1, 16}));
  EXPECT_EQ(image_.header(NODE_PROG)->addresses, (std::vector<int32_t>{24, 38, -1, 52}));
  EXPECT_TRUE(prompter_.messages.empty());
}

TEST_F(RearrangeTest, KeepModeCarriesTheOrderNumbers) {
  ASSERT_EQ(image_.Rearrange(RearrangeMode::kWorkingKeep, layouts_, prompter_), 1);
  // Keep mode copies 7, 3 and -5 (0xFFFB) along with their services instead of renumbering.
  EXPECT_EQ(Le16At(image_.bytes(), 24 + kProgSize), 7);
  EXPECT_EQ(Le16At(image_.bytes(), 38 + kProgSize), 3);
  EXPECT_EQ(Le16At(image_.bytes(), 52 + kProgSize), 0xFFFB);
  EXPECT_EQ(image_.free_pointer(), 66);
}

TEST_F(RearrangeTest, FlashFormDropsOrderNumbersAndRoundTripsThroughTheHeaders) {
  ASSERT_EQ(image_.Rearrange(RearrangeMode::kFlash, layouts_, prompter_), 1);
  // The flash form has no order-number bytes, so services sit 12 apart at 24, 36 and 48, and the
  // data ends at 60.
  EXPECT_EQ(image_.header(NODE_PROG)->addresses, (std::vector<int32_t>{24, 36, -1, 48}));
  EXPECT_EQ(image_.free_pointer(), 60);
  EXPECT_EQ(Slice(image_.bytes(), 36, kProgSize), Tagged(kProgSize, 0xC1));
  std::vector<uint8_t> headers = EncodeHeader(HeaderPlan("PT01", {24, 36, 48}));
  for (const auto& h :
       {EncodeHeader(HeaderPlan("TT01", {8, 16})), EncodeHeader(HeaderPlan("ST01", {0, 4}))}) {
    headers.insert(headers.end(), h.begin(), h.end());
  }
  // Headers written at the free pointer follow the nodes directly and encode only the live
  // addresses.
  ASSERT_EQ(image_.WriteHeaders(image_.free_pointer()), static_cast<int>(headers.size()));
  EXPECT_EQ(Slice(image_.bytes(), 60, static_cast<int>(headers.size())), headers);

  DatabaseImage reread;
  ASSERT_EQ(reread.parserdb(image_.bytes(), prompter_), 0);
  // Reread tables hold only live slots, so the service that was in slot 3 is now slot 2.
  EXPECT_EQ(reread.header(NODE_PROG)->addresses, (std::vector<int32_t>{24, 36, 48}));
  EXPECT_EQ(reread.LiveCount(NODE_PROG), 3);
  EXPECT_EQ(reread.header(NODE_TP)->addresses, (std::vector<int32_t>{8, 16}));
}

TEST_F(RearrangeTest, RefusesWhenTheNodesDoNotFitAndChangesNothing) {
  // A 64-byte image holds the flash form (60 bytes) but not the working form (66).
  DatabaseImage small;
  // 64 bytes: the flash form needs 4 + 8 + 4 * 12 = 60, while the working form adds two bytes per
  // service.
  ASSERT_TRUE(small.create_empty_header(64));
  auto bytes = small.bytes();
  std::fill(bytes.begin(), bytes.end(), uint8_t{0x33});
  small.header(NODE_SAT)->addresses = {0};
  small.header(NODE_TP)->addresses = {4};
  small.header(NODE_PROG)->addresses = {12, 24, 36, 48};
  small.set_free_pointer(60);
  const std::vector<uint8_t> before(bytes.begin(), bytes.end());

  // A refusal leaves the bytes, the addresses and the free pointer untouched.
  EXPECT_EQ(small.Rearrange(RearrangeMode::kWorkingRenumber, layouts_, prompter_), 0);
  EXPECT_EQ(prompter_.messages, std::vector<std::string>{"Rearrage : Out of Range"});
  EXPECT_EQ(std::vector<uint8_t>(small.bytes().begin(), small.bytes().end()), before);
  EXPECT_EQ(small.header(NODE_PROG)->addresses, (std::vector<int32_t>{12, 24, 36, 48}));
  EXPECT_EQ(small.free_pointer(), 60);

  // The flash form fits and ends at 60.
  EXPECT_EQ(small.Rearrange(RearrangeMode::kFlash, layouts_, prompter_), 1);
  EXPECT_EQ(small.free_pointer(), 60);
}

TEST_F(RearrangeTest, RefusesANodeReachingBeyondTheImage) {
  image_.header(NODE_PROG)->addresses[1] = 505;  // 505 + 12 > 512
  const std::vector<uint8_t> before = Bytes();
  // Even the flash form refuses, and no other table is moved.
  EXPECT_EQ(image_.Rearrange(RearrangeMode::kFlash, layouts_, prompter_), 0);
  EXPECT_EQ(prompter_.messages, std::vector<std::string>{"Rearrage : Out of Range"});
  EXPECT_EQ(Bytes(), before);
  EXPECT_EQ(image_.header(NODE_SAT)->addresses, (std::vector<int32_t>{200, 100}));
  // Keeping order numbers also needs the two bytes after the node.
  prompter_.messages.clear();
  image_.header(NODE_PROG)->addresses[1] = 499;  // node fits, its order number does not
  // 499 + 12 = 511 fits, but the order number would need bytes 511 and 512.
  EXPECT_EQ(image_.Rearrange(RearrangeMode::kWorkingKeep, layouts_, prompter_), 0);
  EXPECT_EQ(prompter_.messages, std::vector<std::string>{"Rearrage : Out of Range"});
  EXPECT_EQ(Bytes(), before);
  // The flash form needs no order number, so the same address is accepted.
  EXPECT_EQ(image_.Rearrange(RearrangeMode::kFlash, layouts_, prompter_), 1);
}

TEST_F(RearrangeTest, NeedsAnImageAndAllThreeLayouts) {
  NodeTemplate no_tp = SmallTemplate();
  no_tp.Clear(NODE_TP);
  const std::vector<uint8_t> before = Bytes();
  // Without the transponder layout Rearrange returns 0 and leaves the bytes unchanged.
  EXPECT_EQ(image_.Rearrange(RearrangeMode::kWorkingRenumber, no_tp, prompter_), 0);
  EXPECT_EQ(Bytes(), before);
  DatabaseImage none;
  // An image never parsed or created has nothing to rearrange; both refusals send no message.
  EXPECT_EQ(none.Rearrange(RearrangeMode::kFlash, layouts_, prompter_), 0);
  EXPECT_TRUE(prompter_.messages.empty());
}

}  // namespace
}  // namespace velmora
