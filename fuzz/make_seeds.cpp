// velmora-fuzz-seeds: writes the fuzz targets' seed corpora, one folder per
// target, from the project's own material: the demo layouts and the fixture
// headers, the test builders' regions, images and default database streams,
// and reply scripts of a well-behaved receiver for every command and
// generation.
//
//   velmora-fuzz-seeds <folder>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "common/crc32.h"
#include "files/flash_image.h"
#include "files/zlib_codec.h"
#include "fuzz/fuzz_support.h"
#include "model/compiled_template.h"
#include "model/database.h"
#include "tests/support/channel_db_builder.h"
#include "tests/support/default_stream_builder.h"
#include "tests/support/image_builder.h"
#include "tests/support/region_builder.h"

namespace velmora::fuzz {
namespace {

using Bytes = std::vector<uint8_t>;
namespace t = velmora::testing;

// Makes the target's folder under root as needed, so main never has to create root itself; a file
// that cannot be opened or fully written ends the program with status 1.
void Put(const std::filesystem::path& root, const std::string& target, const std::string& name, const Bytes& bytes) {
  const auto folder = root / target;
  std::filesystem::create_directories(folder);
  std::FILE* f = std::fopen((folder / name).c_str(), "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    std::fprintf(stderr, "velmora-fuzz-seeds: cannot write %s/%s\n", target.c_str(), name.c_str());
    std::exit(1);
  }
  std::fclose(f);
}

// Copies the characters only, with no terminating zero.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// a is taken by value, so the caller's first vector is left untouched and the result is a fresh
// copy with b appended.
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// These names become file stems such as demo.h and firmware.ini; the empty fallback is reached
// only for a value outside the enumerators.
const char* SetName(LayoutSet set) {
  switch (set) {
    case LayoutSet::kDemo: return "demo";
    case LayoutSet::kFirmwareStyle: return "firmware";
    case LayoutSet::kAwkward: return "awkward";
  }
  return "";
}

// --- Templates -------------------------------------------------------------------

void TemplateSeeds(const std::filesystem::path& root) {
  // Each layout set gives two seeds, its header text for the header target and its compiled form
  // for the compiled-template target, both sharing one stem.
  for (LayoutSet set : kAllLayoutSets) {
    Put(root, "template_header", std::string(SetName(set)) + ".h", Text(LayoutHeaderText(set)));
    Put(root, "compiled_template", std::string(SetName(set)) + ".ini",
        *SerializeCompiledTemplate(Layouts(set)));
  }
  // One declaration of each shape in a minimal header.
  const char* declarations[] = {
      "UINT16 audio_pid[3] /*#name:Audio Pid1|pos:5@*/;",
      "UINT32 sat_id : 12 /*#pos:1@*/;",
      "UINT16 name[17] /*#name:Service Name|type:string|pos:1@*/;",
      "unsigned char flags : 3; unsigned char more;",
      "UINT32 a : 28; UINT8 b; long c /*#masked:1|pos:0x0A@*/;",
      "short s /*#pos:-1|name:\"a|b\"|junk@*/;",
  };
  // Each declaration is wrapped once per node kind, so a single file exercises every kind's struct
  // with the same field; n numbers the files declaration0.h through declaration5.h.
  int n = 0;
  for (const char* d : declarations) {
    std::string header;
    for (int kind = 0; kind < kNodeKindCount; ++kind) {
      header += std::string("typedef struct ") + NodeMarker(kind) + " {\n  " + d + "\n} N;\n";
    }
    Put(root, "template_header", "declaration" + std::to_string(n++) + ".h", Text(header));
  }
}

// --- Regions and records ---------------------------------------------------------------

t::ChannelPlan SmallPlan() {
  // The last service's second and third values (9, 99) match no satellite or transponder number in
  // the plan, unlike the others, whose pairs 1/10, 1/11 and 2/12 each appear among the
  // transponders.
  t::ChannelPlan plan;
  plan.satellites = {{u"Astra 19.2E", 1}, {u"Hotbird", 2}};
  plan.transponders = {{1, 10, 11362, 1, 22000}, {1, 11, 12188, 0, 27500}, {2, 12, 10992, 1, 27500}};
  plan.services = {{u"Das Erste", 1, 10, 1},   {u"Radio 1", 1, 10, 0}, {u"Arte", 1, 11, 1},
                   {u"Rai Uno", 2, 12, 1, 0, 1, 0, 301, 3}, {u"Orphan", 9, 99, 1}};
  return plan;
}

void RegionSeeds(const std::filesystem::path& root) {
  for (LayoutSet set : kAllLayoutSets) {
    const NodeTemplate& layouts = Layouts(set);
    const std::string name = SetName(set);
    Put(root, "database_region", name + "-channels", t::BuildChannelRegion(layouts, SmallPlan(), 1536));

    // Two header generations, deleted slots, extra bytes and a flag.
    const t::ChannelRecords records = t::BuildChannelRecords(layouts, SmallPlan());
    // AddNode returns a slot number that the header plans below refer to; a -1 in a header's list
    // stands for a deleted slot.
    t::RegionBuilder region(1024);
    const int sat = region.AddNode(records.satellites[0]);
    const int tp = region.AddNode(records.transponders[0]);
    const int prog = region.AddNode(records.services[0]);
    const int prog2 = region.AddNode(records.services[1]);
    // TT01 is added twice, first listing tp alone and later listing -1 then tp, so the same
    // transponder slot sits under two headers with the same tag.
    region.AddHeader(t::HeaderPlan("TT01", {tp}));
    region.AddHeader(t::HeaderPlan("PT01", {prog, -1, prog2}).WithFlag(3).WithExtra({1, 2, 3}));
    region.AddHeader(t::HeaderPlan("TT01", {-1, tp}));
    region.AddHeader(t::HeaderPlan("ST01", {sat}));
    Put(root, "database_region", name + "-generations", region.bytes());

    // node_fields: the compiled layouts, then one record of each kind.
    const Bytes compiled = *SerializeCompiledTemplate(layouts);
    // The node_fields input starts with the compiled template's length as a 16-bit little-endian
    // number, then the template, then one record; a template longer than 65535 bytes would have
    // its length cut by the cast.
    Bytes prefix(2);
    StoreLe16(prefix.data(), static_cast<uint16_t>(compiled.size()));
    prefix = Cat(prefix, compiled);
    Put(root, "node_fields", name + "-sat", Cat(prefix, records.satellites[0]));
    Put(root, "node_fields", name + "-tp", Cat(prefix, records.transponders[1]));
    Put(root, "node_fields", name + "-prog", Cat(prefix, records.services[3]));
  }
  // A region of 256 bytes that are all 0xFF, the erased-flash value.
  Put(root, "database_region", "erased", Bytes(256, 0xFF));
}

// --- Default database streams and images --------------------------------------------------

t::StreamPlan DemoStream(bool ordered) {
  // Two satellites: the first with two transponders holding two services and one service, and a
  // second, Empty, with none, so the stream has both a filled branch and a bare one.
  const NodeTemplate& layouts = Layouts(LayoutSet::kDemo);
  t::StreamPlan plan;
  plan.ordered = ordered;
  t::StreamSatellite sat{t::DemoSatNode(layouts, u"Astra", 5), {}};
  t::StreamTransponder tp{t::DemoTpNode(layouts, 11362, 1, 22000), {}};
  tp.services.push_back({t::DemoProgNode(layouts, u"Das Erste", 2), 2, 7});
  tp.services.push_back({t::DemoProgNode(layouts, u"Radio", 0, 0), 0, 3});
  t::StreamTransponder tp2{t::DemoTpNode(layouts, 12188, 0, 27500), {}};
  tp2.services.push_back({t::DemoProgNode(layouts, u"Arte", 1), 1, 1});
  sat.transponders = {tp, tp2};
  plan.satellites = {sat, {t::DemoSatNode(layouts, u"Empty", 9), {}}};
  return plan;
}

// The output buffer is given 128 bytes more than the input, for example 1128 bytes for a 1000-byte
// stream, and is then cut to the size the compressor reports; a compressor failure ends the
// program with status 1.
Bytes Packed(const Bytes& plain) {
  Bytes out(plain.size() + 128);
  std::size_t size = 0;
  if (CompressLevel1(plain, out, size) != 0) std::exit(1);
  out.resize(size);
  return out;
}

// A small flash image: a boot chunk, the default database chunk holding
// `default_region` and the user database chunk with a database region.
Bytes Image(const Bytes& default_region, uint8_t lead, bool crc_on_user) {
  // The chain is built in the order boot, default database, user database, each Add appending one
  // chunk.
  const NodeTemplate& layouts = Layouts(LayoutSet::kDemo);
  t::ImageBuilder b;
  t::ImageBuilder::Chunk boot;
  boot.id = 0xE3000010u;
  boot.body = t::PatternBytes(200, 1);
  boot.name = "boot";
  b.Add(boot);
  t::ImageBuilder::Chunk def;
  def.id = kChunkDefaultDb;
  def.body = default_region;
  def.slack = 32;
  b.Add(def);
  t::ImageBuilder::Chunk user;
  user.id = kChunkUserDb;
  user.lead = lead;
  user.crc = crc_on_user ? t::ImageBuilder::Chunk::Crc::kReal : t::ImageBuilder::Chunk::Crc::kNone;
  Bytes region = t::BuildChannelRegion(layouts, SmallPlan(), 2048);
  // With a lead other than 0xFF, the region is preceded by that many 64 KiB blocks of 0xFF: lead 1
  // adds 65536 bytes, and lead 0 adds nothing.
  if (lead != 0xFF) region = Cat(Bytes(std::size_t{lead} * 65536, 0xFF), region);
  user.body = region;
  b.Add(user);
  return b.Build(64);
}

void FileSeeds(const std::filesystem::path& root) {
  const Bytes unordered = t::EncodeStream(DemoStream(false));
  const Bytes ordered = t::EncodeStream(DemoStream(true));
  // The target takes the kind by the input's length (even: kind 1, odd: kind
  // 2), so each stream comes in both; a stream ignores bytes after its end.
  const Bytes one_more = {0};
  Put(root, "default_db", "demo.ddf", unordered);
  Put(root, "default_db", "demo-kind2.ddf", Cat(unordered, one_more));
  Put(root, "default_db", "demo.df2", ordered);
  Put(root, "default_db", "demo-kind2.df2", Cat(ordered, one_more));
  Put(root, "default_db", "demo-packed.df2", Packed(ordered));
  // Two zero bytes: an even length, so the target reads it as kind 1.
  Put(root, "default_db", "empty.ddf", Bytes{0, 0});

  // Three variants: plain unordered without a user CRC, packed ordered with lead 0 and a user CRC,
  // and plain ordered with a user CRC.
  const Bytes images[] = {Image(unordered, 0xFF, false), Image(Packed(ordered), 0, true),
                          Image(ordered, 0xFF, true)};
  for (std::size_t i = 0; i < std::size(images); ++i) {
    const std::string name = "image" + std::to_string(i);
    Put(root, "flash_image", name + ".bin", images[i]);
    // save_as takes its way by the length modulo 4; erased bytes after the
    // chain change nothing else.
    for (std::size_t extra = 0; extra < 4; ++extra) {
      // extra runs 0 to 3, so each image yields four files covering every residue modulo 4; an
      // image of 1000 bytes gives the names image0-0 through image0-3.
      const std::size_t padded = images[i].size() + extra;
      Put(root, "save_as", name + "-" + std::to_string(padded % 4) + ".bin",
          Cat(images[i], Bytes(extra, 0xFF)));
    }
  }
}

// --- Reply scripts ------------------------------------------------------------------------

// Instruction helpers of reply_script.h.
class Script {
 public:
  // The six prefix bytes match what link_reply_fuzzer reads before the reply script: operation,
  // generation, cancel count, small, then word, low byte first.
  Script(uint8_t operation, uint8_t generation, uint8_t cancel, uint8_t small, uint16_t word)
      : bytes_{operation, generation, cancel, small, static_cast<uint8_t>(word),
               static_cast<uint8_t>(word >> 8)} {}

  // Echoes each character of a raw command; the last echo carries `reply`.
  Script& Echo(const std::string& command, const Bytes& reply = {}) {
    // One 0x04 byte per character except the last, whose echo Raw adds together with the reply;
    // "reboot\r" (7 characters) gives six 0x04 bytes and then one flagged instruction.
    for (std::size_t i = 0; i + 1 < command.size(); ++i) bytes_.push_back(0x04);
    return Raw(reply, /*echo=*/true);
  }
  // The instruction byte carries 0x04 for echo and 0x40 for more, and its low bits give the length
  // form: none for an empty reply, 0x01 with a one-byte length below 256, 0x03 with a two-byte
  // little-endian length. A 300-byte reply gives c|0x03, 0x2C, 0x01.
  Script& Raw(const Bytes& reply, bool echo = false, bool more = false) {
    uint8_t c = static_cast<uint8_t>((echo ? 0x04 : 0) | (more ? 0x40 : 0));
    if (reply.empty()) {
      bytes_.push_back(c);
    } else if (reply.size() < 256) {
      bytes_.push_back(c | 0x01);
      bytes_.push_back(static_cast<uint8_t>(reply.size()));
    } else {
      bytes_.push_back(c | 0x03);
      bytes_.push_back(static_cast<uint8_t>(reply.size()));
      bytes_.push_back(static_cast<uint8_t>(reply.size() >> 8));
    }
    bytes_.insert(bytes_.end(), reply.begin(), reply.end());
    return *this;
  }
  // A 0x02 instruction, then type, flag, two zero bytes, the data length as a 16-bit little-endian
  // number (cut above 65535), the data, and a trailing mode byte.
  Script& Packet(uint8_t type, const Bytes& data, bool more = false, uint8_t flag = 0,
                 uint8_t mode = 0) {
    bytes_.push_back(static_cast<uint8_t>(0x02 | (more ? 0x40 : 0)));
    bytes_.insert(bytes_.end(), {type, flag, 0, 0, static_cast<uint8_t>(data.size()),
                                 static_cast<uint8_t>(data.size() >> 8)});
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    bytes_.push_back(mode);
    return *this;
  }
  // A type-3 packet whose five bytes hold the status and then the code, big-endian.
  Script& Status(uint8_t status, uint32_t code = 0, bool more = false) {
    Bytes data(5);
    data[0] = status;
    StoreBe32(data.data() + 1, code);
    return Packet(3, data, more);
  }
  // A type-1 packet: the block number, big-endian, in front of the payload.
  Script& Data(uint32_t block, const Bytes& payload, bool more = false) {
    Bytes data(4);
    StoreBe32(data.data(), block);
    return Packet(1, Cat(data, payload), more);
  }
  Script& Silence() {
    bytes_.push_back(0x00);
    return *this;
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

Bytes Be32(uint32_t v) {
  Bytes b(4);
  StoreBe32(b.data(), v);
  return b;
}

// Uses the same table and start value for every seed, so the checks written here agree with each
// other.
uint32_t Crc(const Bytes& b) {
  static const CrcTable table;
  return Crc32(table, kCrcStart, b.data(), static_cast<std::ptrdiff_t>(b.size()));
}

// A chunk list of a two-byte lead {5, 0} and two 128-byte headers: the default database, whose
// offset of 2048 places the next chunk, and the user database, whose offset of 0 ends the list.
Bytes ChunkListBytes() {
  Bytes list = {5, 0};
  auto header = [&](uint32_t id, uint32_t length, uint32_t offset) {
    Bytes h(128, 0);
    StoreBe32(h.data(), id);
    StoreBe32(h.data() + 4, length);
    StoreBe32(h.data() + 8, offset);
    StoreBe32(h.data() + 12, kChunkNoCrc);
    h[16] = 'd';
    list = Cat(list, h);
  };
  header(kChunkDefaultDb, 1136, 2048);
  header(kChunkUserDb, 1136, 0);
  return list;
}

// The complemented form maps each character c to 0xFF - c; the two handshake seeds differ only in
// this.
Bytes Banner(bool complement) {
  const std::string banner = "@QEL PROTOCOL 3.0+";
  Bytes b;
  for (char c : banner) b.push_back(complement ? static_cast<uint8_t>(0xFF - c) : c);
  return b;
}

// Values must follow link_reply_fuzzer's Operation order, since the first seed byte is read as
// that enum modulo its count; reordering one list without the other sends seeds to the wrong
// operation.
enum Op : uint8_t { kReceive, kHandshake, kVersion, kAddress, kMove, kTransfer, kBurn, kDump,
                    kReboot, kForData, kUpload, kDownload };

void LinkSeeds(const std::filesystem::path& root) {
  auto put = [&root](const std::string& name, const Script& s) {
    Put(root, "link_reply", name, s.bytes());
  };
  const Bytes block(1024, 0x3C);

  // Mixes a status packet, raw text before the packet start, a short data block, and a packet of
  // 1028 data bytes with flag 1 and mode 4.
  put("receive", Script(kReceive, 0x30, 0, 50, 7).Status(0).Raw(Text("xxHEAHEAD")).Data(3, {1, 2})
                     .Packet(1, Cat(Be32(4), Bytes(1024, 0)), false, 1, 4));
  put("handshake-packets", Script(kHandshake, 0x10, 0, 0, 0).Echo("comtest 18\r").Raw(Banner(true)));
  put("handshake-raw", Script(kHandshake, 0x10, 0, 0, 0).Echo("comtest 18\r").Raw(Banner(false)));

  put("version-packets",
      Script(kVersion, 0x30, 0, 0, 0).Data(0, Be32(0x30)).Data(0, ChunkListBytes()));
  {
    // The raw version reply is two lead bytes, the list's length as a big-endian 16-bit number,
    // the list, and the list's CRC.
    const Bytes list = ChunkListBytes();
    Bytes reply = {0xB7, 0x21};
    reply.push_back(static_cast<uint8_t>(list.size() >> 8));
    reply.push_back(static_cast<uint8_t>(list.size()));
    reply = Cat(Cat(reply, list), Be32(Crc(list)));
    put("version-raw", Script(kVersion, 0x10, 0, 0, 0).Echo("version -r\r", reply));
  }
  put("address-packets", Script(kAddress, 0x30, 0, 0, 4096).Status(0));
  put("address-raw", Script(kAddress, 0x20, 0, 0, 4096).Echo("address 4096\r", {'O'}));
  put("move-packets", Script(kMove, 0x30, 0, 0, 512).Status(2));
  // 83558656 is 0x04FB0100 in decimal, the chunk id the fuzzer's move operation passes, and 512 is
  // the word in this seed's prefix.
  put("move-raw", Script(kMove, 0x10, 0, 0, 512).Echo("move 83558656 512\r", {'O'}));

  // small 100 and word 0 give a transfer of 100 × 16 + 0 % 3 = 1600 bytes.
  put("transfer-packets", Script(kTransfer, 0x30, 0, 100, 0).Status(0).Status(0, 1).Status(0, 2)
                              .Status(3));
  {
    // 16 × 70 bytes: two blocks, each written as data then CRC.
    Script s(kTransfer, 0x10, 0, 70, 0);
    s.Echo("transferraw 1120\r", {'O'});
    // After the echo come an 'E' answer and then two 'O' answers, each following a silence.
    s.Silence().Raw({'E'}).Silence().Raw({'O'}).Silence().Raw({'O'});
    put("transfer-raw", s);
  }
  // small 1 is odd, so the fuzzer burns with kBurnProgressFlashSize rather than with word.
  put("burn-packets", Script(kBurn, 0x30, 0, 1, 0).Status(0, 0, true).Data(0, Text("B1024"), true)
                          .Status(2, 0, true).Status(3));
  put("burn-raw", Script(kBurn, 0x10, 0, 1, 0).Echo("burn\r", Cat(Text("OB1024xxB2048xxF"), {})));

  {
    // Packet dump of 1536 bytes in two blocks into a 64 × 64-byte buffer.
    Script s(kDump, 0x30, 0, 64, 0);
    // small 64 makes a 4096-byte buffer; the announced 1536 bytes arrive as a 1024-byte block 1
    // and a 512-byte block 2.
    s.Status(0).Data(0, Be32(1536)).Data(1, block).Data(2, Bytes(512, 0x11));
    put("dump-packets", s);
  }
  {
    // 0x21 block dump: total 1024 + 20 given by the command's length, one
    // block with a checked head, one blank block.
    Script s(kDump, 0x21, 0, 64, 1044);
    // small 64 leaves 64 % 3 = 1, so the fuzzer passes word for both numbers, which is why the
    // echoed command reads "dump 1044 1044".
    s.Echo("dump 1044 1044\r");
    // Checks each head value's little-endian bytes and stores the result big-endian.
    auto le_crc = [](uint32_t v) {
      Bytes b(4);
      StoreLe32(b.data(), v);
      return Be32(Crc(b));
    };
    s.Raw(Cat(Cat(Cat(Be32(0), Be32(1024)), le_crc(0)), le_crc(1024)));
    s.Raw(Cat(block, Be32(Crc(block))));
    s.Raw(Cat(Cat(Cat(Be32(1), Be32(20)), le_crc(1)), le_crc(20)));
    s.Raw(Cat(Text("BLANKPCK"), Be32(Crc(Text("BLANKPCK")))));
    s.Silence();
    put("dump-blocks", s);
  }
  {
    // The stream is announced by its 700-byte length in the echo's reply, then sent in one piece
    // followed by its CRC.
    Bytes stream(700, 0x42);
    Script s(kDump, 0x10, 0, 64, 0);
    s.Echo("dump\r", Be32(700));
    s.Raw(Cat(stream, Be32(Crc(stream))));
    put("dump-stream", s);
  }
  put("reboot-packets", Script(kReboot, 0x30, 0, 0, 0).Status(0));
  put("reboot-raw", Script(kReboot, 0x10, 0, 0, 0).Echo("reboot\r"));
  put("for-data", Script(kForData, 0x30, 0, 0, 0).Status(3).Data(0, ChunkListBytes()));

  {
    // The upload plays the handshake, the version and chunk list, then a dump of 1200 bytes as a
    // 1024-byte block and a 176-byte block, and a closing status.
    Script s(kUpload, 0x10, 0, 0, 0);
    s.Echo("comtest 18\r").Raw(Banner(true));
    s.Data(0, Be32(0x30)).Data(0, ChunkListBytes());
    s.Status(0).Data(0, Be32(1200)).Data(1, block).Data(2, Bytes(176, 0x22));
    s.Status(0);
    put("upload", s);
  }
  // A download up to its burn; `small` bit 3 turns the read-back verify on.
  auto download_and_burn = [](uint8_t small) {
    // Both values used below, 2 and 10, have bit 1 set and bit 2 clear; 10 adds bit 3 for the
    // read-back verify.
    Script s(kDownload, 0x10, 0, small, 0);
    s.Echo("comtest 18\r").Raw(Banner(true));
    s.Data(0, Be32(0x30)).Data(0, ChunkListBytes());
    s.Status(0);                        // address 0
    s.Status(0).Status(3);              // transfer of the default database
    s.Status(0);                        // move of the user database
    s.Status(0, 0, true).Status(3);     // burn
    return s;
  };
  put("download", download_and_burn(2).Status(0));  // then the reboot
  // With the verify, the receiver sends back the default database's slot
  // (2048 bytes, as its chunk list places the next chunk) with other bytes
  // than were sent, then reboots.
  put("download-verify", download_and_burn(10)
                             .Status(0)
                             .Data(0, Be32(2048))
                             .Data(1, block)
                             .Data(2, block)
                             .Status(0));
}

}  // namespace
}  // namespace velmora::fuzz

// Any argument count other than one folder prints the usage and returns 2; the four seed writers
// each end the program on a failed write.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: velmora-fuzz-seeds <folder>\n");
    return 2;
  }
  const std::filesystem::path root = argv[1];
  velmora::fuzz::TemplateSeeds(root);
  velmora::fuzz::RegionSeeds(root);
  velmora::fuzz::FileSeeds(root);
  velmora::fuzz::LinkSeeds(root);
  return 0;
}
