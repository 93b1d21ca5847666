/*
 * Tests the default database stream in both directions. DefaultStreamGenerator walks the tree's
 * satellites, transponders and services and writes u16 counts followed by node bytes. Each service
 * node is compacted through ServiceRecordFormat so that only its first audio_count audio entries
 * remain. The ordered form adds an FE EF header and a u16 order number before each record.
 * LoadDefaultStream reads such a stream back into a database, tree and service–transponder table
 * with freshly numbered ids. The fixture links real image nodes to hand-built tree items by slot,
 * so tree order, not slot order, drives what is written.
 */
#include "files/default_stream.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "tests/support/default_stream_builder.h"
#include "tests/support/region_builder.h"
#include "tests/support/scripted_prompter.h"
#include "tests/support/template_builder.h"

namespace velmora {
namespace {

using testing::CompactServiceRecord;
using testing::EncodeStream;
using testing::RecordBuilder;
using testing::ScriptedPrompter;
using testing::StreamSatellite;
using testing::StreamService;
using testing::StreamPlan;
using testing::StreamTransponder;

// Demo layouts: SAT 48, TP 12, PROG 164 with "Audio Pid1" at byte 48 (E).
constexpr int kSat = 48;
constexpr int kTp = 12;
constexpr int kProg = 164;
constexpr int kE = 48;

// Thin wrappers over the shared demo node builders. ProgNode's audio_count decides how long the
// compacted record becomes.
std::vector<uint8_t> SatNode(const NodeTemplate& t, std::u16string name, int sat_id) {
  return testing::DemoSatNode(t, std::move(name), sat_id);
}
std::vector<uint8_t> TpNode(const NodeTemplate& t, int frq, int pol, int sym) {
  return testing::DemoTpNode(t, frq, pol, sym);
}
std::vector<uint8_t> ProgNode(const NodeTemplate& t, std::u16string name, int audio_count,
                              int type = 1) {
  return testing::DemoProgNode(t, std::move(name), audio_count, type);
}

// Owns a database, a tree and a scripted prompter that records messages. Tests place nodes with
// Put, link them with Satellite and Transponder, then call Generate.
class DefaultStreamTest : public ::testing::Test {
 protected:
  // Every test starts from an empty image header, which AllocNode in Put needs before any node can
  // be placed.
  void SetUp() override { ASSERT_TRUE(db_.image().create_empty_header(0x40000)); }

  // Puts a node into the database; services also get their order number.
  int Put(int kind, const std::vector<uint8_t>& bytes, int16_t order = 0) {
    auto node = db_.image().AllocNode(kind, layouts_, prompter_);
    EXPECT_TRUE(node.has_value());
    std::copy(bytes.begin(), bytes.end(), node->bytes.begin());
    // Only services carry an order number, and the ordered stream writes it before each record.
    if (kind == NODE_PROG) {
      EXPECT_TRUE(db_.WriteOrderNumber(NODE_PROG, node->slot, order));
    }
    // The slot is what tree items keep in record and what transponder service lists hold.
    return node->slot;
  }
  NavItem* Satellite(int slot, int sat_id, std::string label) {
    // The first call creates both roots, All Services before Satellite Information, which is the
    // same root order the loader builds.
    NavItem* root = tree_.FindRoot(NAV_SATELLITES);
    if (root == nullptr) {
      tree_.AddRoot(NAV_ALL_SERVICES, "All Services");
      root = tree_.AddRoot(NAV_SATELLITES, "Satellite Information");
    }
    auto item = std::make_unique<NavItem>();
    item->kind = NAV_SATELLITE;
    item->record = slot;
    item->sat_id = sat_id;
    item->label = std::move(label);
    return tree_.Append(root, std::move(item));
  }
  NavItem* Transponder(NavItem* satellite, int slot, int tp_id, std::vector<int32_t> services) {
    auto item = std::make_unique<NavItem>();
    item->kind = NAV_TP;
    item->record = slot;
    item->tp_id = tp_id;
    // A transponder item takes its satellite's id. Its service list holds node slots, where -1 is
    // an empty entry that the generator skips.
    item->sat_id = satellite->sat_id;
    item->services.Assign(ServiceList(std::move(services)));
    return tree_.Append(satellite, std::move(item));
  }

  // One satellite, one transponder, services with A = 2 and 0 (orders 5, 3).
  void BuildEdgeCaseTree() {
    sat_ = SatNode(layouts_, u"Astra", 7);
    tp_ = TpNode(layouts_, 11778, 0, 27500);
    prog_a_ = ProgNode(layouts_, u"Alpha", 2);
    prog_b_ = ProgNode(layouts_, u"Beta", 0);
    NavItem* s = Satellite(Put(NODE_SAT, sat_), 7, "Astra");
    const int tp = Put(NODE_TP, tp_);
    // Orders are given as 5 then 3, so the ordered stream shows it keeps tree order rather than
    // sorting by order number.
    Transponder(s, tp, 900, {Put(NODE_PROG, prog_a_, 5), Put(NODE_PROG, prog_b_, 3)});
  }

  std::vector<uint8_t> Generate(bool ordered, std::size_t limit = 0x60000) {
    // The 0xEE filler marks bytes past the returned length. A negative result, meaning failure,
    // leaves an empty vector.
    std::vector<uint8_t> out(limit, 0xEE);
    DefaultStreamGenerator generator(db_, tree_, ordered);
    const int n = generator.GenerateDefaultStream(out);
    EXPECT_GE(n, 0);
    out.resize(static_cast<std::size_t>(std::max(n, 0)));
    return out;
  }

  NodeTemplate layouts_ = testing::DemoTemplate();
  ScriptedPrompter prompter_;
  // Declared after layouts_ and prompter_ because members are built in declaration order and the
  // database is constructed from both.
  Database db_{layouts_, prompter_};
  NavTree tree_;
  std::vector<uint8_t> sat_, tp_, prog_a_, prog_b_;
};

TEST_F(DefaultStreamTest, RecordFormatOfTheDemoLayout) {
  const auto format = ServiceRecordFormat::FromLayouts(layouts_);
  ASSERT_TRUE(format.has_value());
  EXPECT_EQ(format->node_size(), kProg);
  EXPECT_EQ(format->audio_offset(), kE);
  // A record drops the 80 audio bytes at E and adds back 4 bytes per audio stream. That gives 164
  // - 80 = 84 for none and 84 + 4 × 20 = 164 for twenty, the most a node holds.
  EXPECT_EQ(format->RecordSize(0), kProg - 80);
  EXPECT_EQ(format->RecordSize(20), kProg);
}

// Hand-computed record of a service with A = 2: the first 48 bytes, audio PIDs
// 1 and 2, languages 1 and 2, then the 36 bytes from E + 80.
TEST_F(DefaultStreamTest, CompactedRecordBytes) {
  const auto node = ProgNode(layouts_, u"Alpha", 2);
  const auto format = ServiceRecordFormat::FromLayouts(layouts_);
  ASSERT_TRUE(format.has_value());
  // 84 + 4 × 2 = 92 bytes.
  std::vector<uint8_t> record(static_cast<std::size_t>(format->RecordSize(2)));
  ASSERT_EQ(record.size(), 92u);
  format->Compact(node, 2, record);
  EXPECT_TRUE(std::equal(node.begin(), node.begin() + kE, record.begin()));
  const std::vector<uint8_t> middle = {0x01, 0x01, 0x02, 0x01, 0x01, 0x02, 0x02, 0x02};
  EXPECT_EQ(std::vector<uint8_t>(record.begin() + kE, record.begin() + kE + 8), middle);
  // teletext 0x301, reserved2 0x302, seven zero words, then 0x0A0B0C0D.
  const std::vector<uint8_t> tail_start = {0x01, 0x03, 0x02, 0x03, 0x00};
  EXPECT_EQ(std::vector<uint8_t>(record.begin() + 56, record.begin() + 61), tail_start);
  const std::vector<uint8_t> last_word = {0x0D, 0x0C, 0x0B, 0x0A};
  EXPECT_EQ(std::vector<uint8_t>(record.end() - 4, record.end()), last_word);

  // Expanding gives the node back without the entries beyond A.
  std::vector<uint8_t> back(kProg, 0);
  format->Expand(record, 2, back);
  auto expected = node;
  // At E the node holds 20 two-byte PIDs, then 20 two-byte languages. With A = 2, the PIDs at
  // E+4..E+40 and the languages at E+44..E+80 do not survive.
  std::fill(expected.begin() + kE + 4, expected.begin() + kE + 40, 0);
  std::fill(expected.begin() + kE + 44, expected.begin() + kE + 80, 0);
  EXPECT_EQ(back, expected);
}

TEST_F(DefaultStreamTest, LayoutsThatCannotCarryTheRecords) {
  struct Case {
    const char* name;
    std::vector<testing::FieldPlan> prog;
  };
  using testing::Array;
  using testing::Number;
  // Each layout breaks one rule. A field named Audio Pid1 must mark E, audio_count must exist and
  // lie before E, and the node may not exceed E + 116 bytes (80 audio bytes plus a 36-byte tail).
  // In the third case 2 + 2 + 118 gives E + 120.
  const Case cases[] = {
      {"no Audio Pid1", {Number("audio_count", 8), Array("pids", 16, 40), Number("x", 24)}},
      {"no audio_count", {Number("y", 8), Number("Audio Pid1", 16), Array("rest", 8, 114)}},
      {"node longer than E + 116",
       {Number("audio_count", 16), Number("Audio Pid1", 16), Array("rest", 8, 118)}},
      {"audio_count after Audio Pid1",
       {Number("Audio Pid1", 16), Number("audio_count", 16), Array("rest", 8, 112)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NodeTemplate t = testing::DemoTemplate();
    testing::SetLayout(t, NODE_PROG, c.prog);
    EXPECT_FALSE(ServiceRecordFormat::FromLayouts(t).has_value());
  }
  // The smallest carrying layout: audio_count in the first word, E = 4.
  NodeTemplate t = testing::DemoTemplate();
  // 4 + 2 + 114 = 120 bytes, exactly E + 116 with E = 4.
  testing::SetLayout(t, NODE_PROG,
                     {Number("audio_count", 32), Number("Audio Pid1", 16), Array("rest", 8, 114)});
  const auto format = ServiceRecordFormat::FromLayouts(t);
  ASSERT_TRUE(format.has_value());
  EXPECT_EQ(format->audio_offset(), 4);
}

// One satellite, one transponder, two services with A = 2 and 0, unordered:
// u16 1, SAT node, u16 1, TP node, u16 2, P - 72 bytes, P - 80 bytes.
TEST_F(DefaultStreamTest, UnorderedStreamOfTheEdgeCase) {
  BuildEdgeCaseTree();
  const auto stream = Generate(false);
  // 2 + 48 + 2 + 12 + 2 + 92 + 84 = 242 bytes. The unordered form begins directly with the
  // satellite count.
  ASSERT_EQ(stream.size(), 2u + kSat + 2 + kTp + 2 + (kProg - 72) + (kProg - 80));
  EXPECT_EQ(LoadLe16(&stream[0]), 1);
  EXPECT_TRUE(std::equal(sat_.begin(), sat_.end(), stream.begin() + 2));
  EXPECT_EQ(LoadLe16(&stream[2 + kSat]), 1);
  EXPECT_TRUE(std::equal(tp_.begin(), tp_.end(), stream.begin() + 4 + kSat));
  EXPECT_EQ(LoadLe16(&stream[4 + kSat + kTp]), 2);
  const std::size_t first = 6 + kSat + kTp;
  EXPECT_EQ(std::vector<uint8_t>(stream.begin() + first, stream.begin() + first + 92),
            CompactServiceRecord(prog_a_, kE, 2));
  EXPECT_EQ(std::vector<uint8_t>(stream.begin() + first + 92, stream.end()),
            CompactServiceRecord(prog_b_, kE, 0));
  // A stream that fits completely reports nothing.
  EXPECT_TRUE(prompter_.messages.empty());
}

TEST_F(DefaultStreamTest, OrderedStreamOfTheEdgeCase) {
  BuildEdgeCaseTree();
  const auto stream = Generate(true);
  // FE EF, then version 3, 2 services and 1 satellite as little-endian u16 values.
  const std::vector<uint8_t> head = {0xFE, 0xEF, 0x03, 0x00, 0x02, 0x00, 0x01, 0x00};
  ASSERT_GE(stream.size(), head.size());
  EXPECT_EQ(std::vector<uint8_t>(stream.begin(), stream.begin() + 8), head);
  // 72 = 8 header bytes, the SAT node, its transponder count, the TP node and its service count.
  // Each record is then preceded by its u16 order number.
  const std::size_t first = 8 + kSat + 2 + kTp + 2;
  ASSERT_EQ(stream.size(), first + 2 + 92 + 2 + 84);
  EXPECT_EQ(LoadLe16(&stream[first]), 5);
  EXPECT_EQ(LoadLe16(&stream[first + 2 + 92]), 3);

  // Comparing against the independent encoder checks the whole layout, not only the offsets tested
  // above.
  StreamPlan plan{.ordered = true};
  plan.satellites = {
      StreamSatellite{sat_, {StreamTransponder{tp_, {{prog_a_, 2, 5}, {prog_b_, 0, 3}}}}}};
  EXPECT_EQ(stream, EncodeStream(plan));
}

TEST_F(DefaultStreamTest, TreeOrderDecidesTheStreamOrder) {
  const int s1 = Put(NODE_SAT, SatNode(layouts_, u"First", 1));
  const int s2 = Put(NODE_SAT, SatNode(layouts_, u"Second", 2));
  const int tp = Put(NODE_TP, TpNode(layouts_, 12000, 1, 22000));
  // Items in the reverse of slot order.
  NavItem* second = Satellite(s2, 2, "Second");
  Satellite(s1, 1, "First");
  Transponder(second, tp, 3, {});
  // Second is written first because its item was appended first, although its node was allocated
  // second.
  const auto stream = Generate(false);
  // Second contributes its node, count 1, TP node and count 0; First contributes its node and
  // count 0. That makes 2 + 64 + 50 = 116 bytes.
  ASSERT_EQ(stream.size(), 2u + (kSat + 2 + kTp + 2) + (kSat + 2));
  const auto second_node = SatNode(layouts_, u"Second", 2);
  EXPECT_TRUE(std::equal(second_node.begin(), second_node.end(), stream.begin() + 2));
  EXPECT_EQ(LoadLe16(&stream[2 + kSat]), 1);           // its transponder
  EXPECT_EQ(LoadLe16(&stream[4 + kSat + kTp]), 0);     // no services
  EXPECT_EQ(LoadLe16(&stream[stream.size() - 2]), 0);  // First has no transponders
}

// Each of these failures yields -1 rather than a partial stream.
TEST_F(DefaultStreamTest, GenerationFailures) {
  {
    SCOPED_TRACE("no satellite root");
    std::vector<uint8_t> out(100);
    EXPECT_EQ(DefaultStreamGenerator(db_, tree_, false).GenerateDefaultStream(out), -1);
  }
  {
    SCOPED_TRACE("satellite item without a node");
    // Record -1 means the item has no node. After the satellite gets one, a transponder item with
    // record -1 fails the same way.
    NavItem* s = Satellite(-1, 1, "Broken");
    std::vector<uint8_t> out(1000);
    EXPECT_EQ(DefaultStreamGenerator(db_, tree_, false).GenerateDefaultStream(out), -1);
    s->record = Put(NODE_SAT, SatNode(layouts_, u"Fixed", 1));
    Transponder(s, -1, 4, {});
    EXPECT_EQ(DefaultStreamGenerator(db_, tree_, false).GenerateDefaultStream(out), -1);
  }
}

TEST_F(DefaultStreamTest, AudioCountAboveTwentyIsRefused) {
  const int sat = Put(NODE_SAT, SatNode(layouts_, u"Astra", 7));
  const int tp = Put(NODE_TP, TpNode(layouts_, 11778, 0, 27500));
  // A = 21 exceeds the 20 audio entries a node holds, so no record size exists and generation
  // fails.
  Transponder(Satellite(sat, 7, "Astra"), tp, 1, {Put(NODE_PROG, ProgNode(layouts_, u"Many", 21))});
  std::vector<uint8_t> out(0x1000);
  EXPECT_EQ(DefaultStreamGenerator(db_, tree_, false).GenerateDefaultStream(out), -1);
}

// Skipped entries: -1, and services whose node was released.
TEST_F(DefaultStreamTest, EmptyAndDeletedEntriesAreSkipped) {
  const int sat = Put(NODE_SAT, SatNode(layouts_, u"Astra", 7));
  const int tp = Put(NODE_TP, TpNode(layouts_, 11778, 0, 27500));
  const int kept = Put(NODE_PROG, ProgNode(layouts_, u"Kept", 1));
  const int gone = Put(NODE_PROG, ProgNode(layouts_, u"Gone", 1));
  db_.image().DeleteNode(NODE_PROG, gone, prompter_);
  // The result is count 1 and one 88-byte record (84 + 4 for A = 1); the empty entry and the
  // released node leave no trace.
  Transponder(Satellite(sat, 7, "Astra"), tp, 1, {-1, gone, kept});
  const auto stream = Generate(false);
  EXPECT_EQ(LoadLe16(&stream[4 + kSat + kTp]), 1);
  EXPECT_EQ(stream.size(), 6u + kSat + kTp + (kProg - 76));
}

// Every limit from the smallest header on: the stream stays inside the area,
// its counts match the records present, and the right message names the level
// that did not fit.
TEST(DoesNotFitTextTest, CountsTheFirstLevelThatLostSomething) {
  using Counters = DefaultStreamGenerator::Counters;
  // Each case loses at one level only, and the text names that level's shortfall, e.g. 2500 - 2230
  // = 270 services. With nothing missing, the general text is used.
  const Counters total{.services = 2500, .transponders = 7, .satellites = 2};
  struct Case {
    Counters written;
    std::string text;
  };
  const Case cases[] = {
      {{.services = 2230, .transponders = 7, .satellites = 2}, "270 of 2500 services do not fit"},
      {{.services = 2500, .transponders = 5, .satellites = 2}, "2 of 7 transponders do not fit"},
      {{.services = 2500, .transponders = 7, .satellites = 1}, "1 of 2 satellites do not fit"},
      {total, "The default database does not fit"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DoesNotFitText(c.written, total, "the default database file (196352 bytes)"),
              c.text + " in the default database file (196352 bytes). Nothing was written.");
  }
}

TEST_F(DefaultStreamTest, FullAreaGivesShorterWellFormedStreams) {
  const int s1 = Put(NODE_SAT, SatNode(layouts_, u"One", 1));
  const int s2 = Put(NODE_SAT, SatNode(layouts_, u"Two", 2));
  NavItem* one = Satellite(s1, 1, "One");
  NavItem* two = Satellite(s2, 2, "Two");
  // 2 satellites × 2 transponders × 3 services with A = 0, 1 and 2, so records of 84, 88 and 92
  // bytes share every transponder.
  for (NavItem* s : {one, two}) {
    for (int t = 0; t < 2; ++t) {
      const int tp = Put(NODE_TP, TpNode(layouts_, 11000 + t, t, 27500));
      std::vector<int32_t> services;
      for (int a = 0; a < 3; ++a) {
        services.push_back(Put(NODE_PROG, ProgNode(layouts_, u"S", a), static_cast<int16_t>(a)));
      }
      Transponder(s, tp, t, services);
    }
  }
  std::set<std::string> seen;
  for (bool ordered : {false, true}) {
    const auto full = Generate(ordered);
    // Limits start at the smallest stream: the u16 satellite count, or the 8-byte ordered header.
    for (std::size_t limit = ordered ? 8 : 2; limit <= full.size(); ++limit) {
      SCOPED_TRACE(::testing::Message() << "ordered " << ordered << " limit " << limit);
      prompter_.messages.clear();
      std::vector<uint8_t> out(limit, 0xEE);
      DefaultStreamGenerator generator(db_, tree_, ordered);
      const int n = generator.GenerateDefaultStream(out);
      ASSERT_GE(n, 0);
      ASSERT_LE(static_cast<std::size_t>(n), limit);
      // Every tree holds 2 satellites, 4 transponders and 12 services.
      const DefaultStreamGenerator::Counters total = generator.CountTree();
      EXPECT_EQ(total.satellites, 2);
      EXPECT_EQ(total.transponders, 4);
      EXPECT_EQ(total.services, 12);
      // Only the exact full size reproduces the full stream without a message.
      if (limit == full.size()) {
        EXPECT_TRUE(prompter_.messages.empty());
        EXPECT_TRUE(generator.complete());
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + n), full);
        continue;
      }
      // Whatever level stopped, the stream is known to be incomplete.
      EXPECT_FALSE(generator.complete());
      ASSERT_EQ(prompter_.messages.size(), 1u);
      const std::string& m = prompter_.messages[0];
      EXPECT_TRUE(m == kSatOutOfRangeMessage || m == kTpOutOfRangeMessage ||
                  m == kProgOutOfRangeMessage)
          << m;
      // seen collects which level stopped. The final check demands that the range of limits hits
      // all three levels.
      seen.insert(m);
      // Walk the stream by its own counts: it must end exactly at n.
      std::size_t pos = ordered ? 6 : 0;
      int services = 0;
      const int sats = LoadLe16(&out[pos]);
      pos += 2;
      for (int s = 0; s < sats; ++s) {
        pos += kSat;
        const int tps = LoadLe16(&out[pos]);
        pos += 2;
        for (int t = 0; t < tps; ++t) {
          pos += kTp;
          const int progs = LoadLe16(&out[pos]);
          pos += 2;
          for (int p = 0; p < progs; ++p) {
            if (ordered) pos += 2;
            const int a = out[pos + 4] >> 3 & 0x1F;  // audio_count, bits 35..39
            // Record length follows the audio count: 164 + 4A - 80.
            pos += static_cast<std::size_t>(kProg + 4 * a - 80);
            ++services;
          }
        }
      }
      EXPECT_EQ(pos, static_cast<std::size_t>(n));
      EXPECT_EQ(generator.counters().services, services);
      if (ordered) {
        // The header's service count must equal the services actually written, not the tree's
        // total.
        EXPECT_EQ(LoadLe16(&out[4]), services);
      }
    }
  }
  EXPECT_EQ(seen.size(), 3u);
}

// A node that ends exactly at the end of the image is reported and still
// written; one that would reach beyond it fails the generation.
TEST_F(DefaultStreamTest, NodeAtTheEndOfTheImage) {
  const auto node = SatNode(layouts_, u"Edge", 1);
  const int slot = Put(NODE_SAT, node);
  Satellite(slot, 1, "Edge");
  const int capacity = db_.image().size();
  // Copying the node into the last 48 bytes and pointing the slot's address there places it flush
  // against the end of the image.
  std::copy(node.begin(), node.end(), db_.image().bytes().end() - kSat);
  db_.image().header(NODE_SAT)->addresses[static_cast<std::size_t>(slot)] = capacity - kSat;
  const auto stream = Generate(false);
  EXPECT_EQ(prompter_.messages, std::vector<std::string>{"Out of Range"});
  // Satellite count, the node, and a zero transponder count.
  ASSERT_EQ(stream.size(), 2u + kSat + 2);
  EXPECT_TRUE(std::equal(node.begin(), node.end(), stream.begin() + 2));

  // One byte further, the node would cross the end of the image, and generation fails.
  db_.image().header(NODE_SAT)->addresses[static_cast<std::size_t>(slot)] = capacity - kSat + 1;
  std::vector<uint8_t> out(1000);
  EXPECT_EQ(DefaultStreamGenerator(db_, tree_, false).GenerateDefaultStream(out), -1);
}

// --- Loading -------------------------------------------------------------------

class StreamLoadTest : public DefaultStreamTest {
 protected:
  // Loading needs room for many nodes, so the image is recreated larger.
  void SetUp() override {
    DefaultStreamTest::SetUp();
    ASSERT_TRUE(db_.image().create_empty_header(0xA0000));
  }
  // ordered_ is passed by reference, and the loader sets it to the kind of stream it found.
  bool Load(std::span<const uint8_t> data) {
    StreamLoadTarget target{db_, navigator_, table_, trace_};
    return LoadDefaultStream(data, target, ordered_);
  }
  std::string Field(int kind, int slot, std::string_view name) {
    const int index = db_.FindField(kind, name, FieldTable::kDeclarations);
    auto text = db_.GetFieldTextByDeclaration(kind, slot, index);
    return text.value_or("<none>");
  }

  // Astra with transponders at 11778 H and 12000 V; the first carries two
  // services (A = 2 and 0), the second one (A = 20); Hotbird with none.
  StreamPlan TwoSatellites(bool ordered) {
    // Stored ids 77 and 130 are there to be replaced: loaded ids are assigned afresh, continuing
    // after those already in the tree.
    StreamPlan plan{.ordered = ordered};
    plan.satellites = {
        StreamSatellite{SatNode(layouts_, u"Astra", 77),
                        {StreamTransponder{TpNode(layouts_, 11778, 0, 27500),
                                           {{ProgNode(layouts_, u"Alpha", 2), 2, 40},
                                            {ProgNode(layouts_, u"Beta", 0, 0), 0, 12}}},
                         StreamTransponder{TpNode(layouts_, 12000, 1, 22000),
                                           {{ProgNode(layouts_, u"Gamma", 20), 20, 7}}}}},
        StreamSatellite{SatNode(layouts_, u"Hotbird", 130), {}}};
    return plan;
  }

  Navigator navigator_{tree_, db_};
  ServiceTransponderTable table_;
  LoadTrace trace_{""};
  bool ordered_ = false;
};

TEST_F(StreamLoadTest, BuildsNodesAndItems) {
  for (bool ordered : {false, true}) {
    SCOPED_TRACE(ordered ? "ordered" : "unordered");
    navigator_.Clear();
    ASSERT_TRUE(db_.image().create_empty_header(0xA0000));
    const auto stream = EncodeStream(TwoSatellites(ordered));
    // Starting from the opposite flag proves that Load overwrites it from the stream.
    ordered_ = !ordered;
    ASSERT_TRUE(Load(stream));
    EXPECT_EQ(ordered_, ordered);

    ASSERT_EQ(tree_.roots().size(), 2u);
    EXPECT_EQ(tree_.roots()[0]->label, "All Services");
    const NavItem* root = tree_.FindRoot(NAV_SATELLITES);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->label, "Satellite Information");
    ASSERT_EQ(root->ChildCount(), 2);
    const NavItem* astra = root->Child(0);
    EXPECT_EQ(astra->label, "Astra");
    EXPECT_EQ(astra->sat_id, 0);  // the stored 77 is replaced
    EXPECT_EQ(root->Child(1)->label, "Hotbird");
    EXPECT_EQ(root->Child(1)->sat_id, 1);
    EXPECT_EQ(Field(NODE_SAT, astra->record, "sat_id"), "0");
    ASSERT_EQ(astra->ChildCount(), 2);
    const NavItem* h = astra->Child(0);
    const NavItem* v = astra->Child(1);
    // Labels number transponders from 1 within the satellite and spell out frequency, H or V, and
    // symbol rate.
    EXPECT_EQ(h->label, "[ 1 ]  TP_11778_H_27500");
    EXPECT_EQ(v->label, "[ 2 ]  TP_12000_V_22000");
    EXPECT_EQ(h->tp_id, 0);
    EXPECT_EQ(v->tp_id, 1);
    EXPECT_EQ(Field(NODE_TP, v->record, "tp_id"), "1");
    EXPECT_EQ(Field(NODE_TP, v->record, "sat_id"), "0");
    EXPECT_EQ(Field(NODE_TP, v->record, "fec"), "5");

    ASSERT_TRUE(h->services.services.has_value());
    ASSERT_EQ(h->services.service_count, 2);
    const int alpha = h->services.services->at(0);
    const int beta = h->services.services->at(1);
    const int gamma = v->services.services->at(0);
    // An ordered load restores the streamed orders 40 and 12. An unordered load gives each service
    // its own slot as order number.
    EXPECT_EQ(db_.ReadOrderNumber(NODE_PROG, alpha), ordered ? 40 : alpha);
    EXPECT_EQ(db_.ReadOrderNumber(NODE_PROG, beta), ordered ? 12 : beta);
    EXPECT_EQ(Field(NODE_PROG, gamma, "tp_id"), "1");
    EXPECT_EQ(Field(NODE_PROG, gamma, "sat_id"), "0");
    EXPECT_EQ(Field(NODE_PROG, alpha, "Service Name"), "Alpha");

    // The node is the original with the audio entries beyond A zero.
    const auto bytes = db_.image().bytes().subspan(
        static_cast<std::size_t>(db_.image().NodeAddress(NODE_PROG, alpha)), kProg);
    // The loaded node must be the source with audio beyond A = 2 zeroed and its sat_id and tp_id
    // words, bytes 0 to 3, set to the new ids 0 and 0.
    auto expected = ProgNode(layouts_, u"Alpha", 2);
    std::fill(expected.begin() + kE + 4, expected.begin() + kE + 40, 0);
    std::fill(expected.begin() + kE + 44, expected.begin() + kE + 80, 0);
    expected[0] = 0;  // sat_id 0
    expected[1] = 0;
    expected[2] = 0;  // tp_id 0
    expected[3] = 0;
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), expected.begin()));
    const auto gamma_bytes = db_.image().bytes().subspan(
        static_cast<std::size_t>(db_.image().NodeAddress(NODE_PROG, gamma)), kProg);
    // A = 20 keeps every audio entry, so apart from the id words the node is unchanged.
    const auto full = ProgNode(layouts_, u"Gamma", 20);
    EXPECT_TRUE(std::equal(gamma_bytes.begin() + 4, gamma_bytes.end(), full.begin() + 4));
    EXPECT_TRUE(prompter_.messages.empty());
  }
}

TEST_F(StreamLoadTest, IdsContinueAfterThoseInTheTree) {
  ASSERT_TRUE(Load(EncodeStream(TwoSatellites(false))));
  // The second load appends two more satellites; the third gets id 2 and its first transponder id
  // 2, and no root is added.
  ASSERT_TRUE(Load(EncodeStream(TwoSatellites(false))));
  const NavItem* root = tree_.FindRoot(NAV_SATELLITES);
  ASSERT_EQ(root->ChildCount(), 4);
  EXPECT_EQ(root->Child(2)->sat_id, 2);
  EXPECT_EQ(root->Child(2)->Child(0)->tp_id, 2);
  EXPECT_EQ(tree_.roots().size(), 2u);
}

TEST_F(StreamLoadTest, StreamVersions) {
  struct Case {
    std::vector<uint8_t> bytes;
    bool loads;
  };
  // A leading FE EF marks a versioned header: versions 2 and 3 load, 1 and FFFF do not. Without it
  // the first u16 is the satellite count. Empty input, a lone byte and a cut header all fail.
  const Case cases[] = {
      {{0xFE, 0xEF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}, false},
      {{0xFE, 0xEF, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00}, true},
      {{0xFE, 0xEF, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00}, true},
      {{0xFE, 0xEF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00}, false},
      {{0x00, 0x00}, true},
      {{0xFF, 0xFF}, true},  // a negative count means none
      {{}, false},
      {{0x00}, false},
      {{0xFE, 0xEF, 0x03, 0x00, 0x00}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(Load(c.bytes), c.loads);
  }
}

// Every stream cut short fails cleanly; the whole one loads.
TEST_F(StreamLoadTest, TruncatedStreamsFail) {
  for (bool ordered : {false, true}) {
    const auto stream = EncodeStream(TwoSatellites(ordered));
    // Every prefix, from the empty one to one byte short of the end, must be refused.
    for (std::size_t cut = 0; cut < stream.size(); ++cut) {
      SCOPED_TRACE(::testing::Message() << "ordered " << ordered << " cut " << cut);
      navigator_.Clear();
      ASSERT_TRUE(db_.image().create_empty_header(0xA0000));
      // An exact-size copy, so that a read past the end is caught.
      const std::vector<uint8_t> part(stream.begin(), stream.begin() + static_cast<long>(cut));
      EXPECT_FALSE(Load(part));
    }
    navigator_.Clear();
    ASSERT_TRUE(db_.image().create_empty_header(0xA0000));
    EXPECT_TRUE(Load(stream));
  }
}

TEST_F(StreamLoadTest, RecordsThatCannotBeBuilt) {
  auto plan = TwoSatellites(false);
  // A node whose audio_count is 21 cannot become a service record, so the load fails.
  plan.satellites[0].transponders[0].services[0] = {ProgNode(layouts_, u"Many", 21), 20, 0};
  EXPECT_FALSE(Load(EncodeStream(plan)));

  NodeTemplate other = testing::DemoTemplate();
  // 2 + 2 + 118 = 122 bytes exceeds E + 116, so no record format exists for this service layout.
  testing::SetLayout(other, NODE_PROG,
                     {testing::Number("audio_count", 16), testing::Number("Audio Pid1", 16),
                      testing::Array("rest", 8, 118)});
  db_.set_layouts(other);
  navigator_.Clear();
  ASSERT_TRUE(db_.image().create_empty_header(0xA0000));
  EXPECT_FALSE(Load(EncodeStream(TwoSatellites(false))));
  // Without services the layout does not matter.
  StreamPlan no_services;
  no_services.satellites = {StreamSatellite{SatNode(layouts_, u"Astra", 1), {}}};
  EXPECT_TRUE(Load(EncodeStream(no_services)));
  db_.set_layouts(layouts_);
}

TEST_F(StreamLoadTest, SatelliteWithoutName) {
  NodeTemplate other = testing::DemoTemplate();
  // With this SAT layout the satellite's name cannot be read, and the load fails.
  testing::SetLayout(other, NODE_SAT,
                     {testing::Array("name", 16, 17), testing::Number("sat_id", 16),
                      testing::Array("rest", 32, 8)});
  db_.set_layouts(other);
  StreamPlan plan;
  plan.satellites = {StreamSatellite{std::vector<uint8_t>(48, 0x41), {}}};
  EXPECT_FALSE(Load(EncodeStream(plan)));
  db_.set_layouts(layouts_);
}

TEST_F(StreamLoadTest, AllocationFailures) {
  struct Case {
    int image_size;
    std::string_view message;
  };
  // Each node takes its size + 2 (SAT 50, TP 14, PROG 166); a full image is
  // first compacted, which packs SAT and TP nodes without the 2 bytes.
  const Case cases[] = {{50, kAllocSatelliteFailedMessage},
                        {62, kAllocTpFailedMessage},
                        {64 + 166, kAllocProgramFailedMessage}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    navigator_.Clear();
    prompter_.messages.clear();
    // Each size is small enough that the named kind is the first allocation to fail, and its
    // message is the last one shown.
    ASSERT_TRUE(db_.image().create_empty_header(c.image_size));
    EXPECT_FALSE(Load(EncodeStream(TwoSatellites(false))));
    ASSERT_FALSE(prompter_.messages.empty());
    EXPECT_EQ(prompter_.messages.back(), c.message);
  }
}

TEST_F(StreamLoadTest, ServiceTransponderPairs) {
  ASSERT_TRUE(Load(EncodeStream(TwoSatellites(false))));
  const NavItem* astra = tree_.FindRoot(NAV_SATELLITES)->Child(0);
  const int alpha = astra->Child(0)->services.services->at(0);
  const int gamma = astra->Child(1)->services.services->at(0);
  // There is one pair per loaded service, each holding the transponder id and then the service
  // slot.
  ASSERT_EQ(table_.size(), 3u);
  EXPECT_EQ(table_.pairs()[0], (ServiceTransponderTable::Pair{0, alpha}));
  EXPECT_EQ(table_.TransponderOf(gamma), 1);
}

TEST(ServiceTransponderTableTest, DropsPairsWhenFull) {
  ServiceTransponderTable table;
  // Fill to one below capacity. The next add still succeeds and fills the table; after that, adds
  // are refused and the dropped service has no transponder.
  for (std::size_t i = 0; i + 1 < ServiceTransponderTable::kCapacity; ++i) {
    ASSERT_TRUE(table.Add(1, static_cast<int32_t>(i)));
  }
  EXPECT_FALSE(table.full());
  EXPECT_TRUE(table.Add(2, 50000));
  EXPECT_TRUE(table.full());
  EXPECT_FALSE(table.Add(3, 50001));
  EXPECT_EQ(table.size(), ServiceTransponderTable::kCapacity);
  EXPECT_EQ(table.TransponderOf(50000), 2);
  EXPECT_FALSE(table.TransponderOf(50001).has_value());
}

TEST_F(StreamLoadTest, GeneratedStreamLoadsBack) {
  BuildEdgeCaseTree();
  // The generator's ordered stream is loaded into a fresh database and tree, then generated again
  // from them.
  const auto stream = Generate(true);
  NavTree tree2;
  Database db2(layouts_, prompter_);
  ASSERT_TRUE(db2.image().create_empty_header(0xA0000));
  Navigator nav2(tree2, db2);
  StreamLoadTarget target{db2, nav2, table_, trace_};
  bool ordered = false;
  ASSERT_TRUE(LoadDefaultStream(stream, target, ordered));
  EXPECT_TRUE(ordered);
  DefaultStreamGenerator again(db2, tree2, true);
  std::vector<uint8_t> out(0x1000);
  const int n = again.GenerateDefaultStream(out);
  ASSERT_GT(n, 0);
  // Ids are renumbered from 0; everything else comes back byte for byte.
  auto expected = stream;
  out.resize(static_cast<std::size_t>(n));
  ASSERT_EQ(out.size(), expected.size());
  // In the regenerated stream, each renumbered id is checked for 0 and patched back to its source
  // value, so the final comparison covers every other byte.
  const std::size_t sat_id_at = 8 + 34;  // after the header: satname (34 bytes), then sat_id
  EXPECT_EQ(LoadLe16(&out[sat_id_at]), 0);
  out[sat_id_at] = expected[sat_id_at];
  out[sat_id_at + 1] = expected[sat_id_at + 1];
  std::size_t tp_at = 8 + kSat + 2;
  EXPECT_EQ(LoadLe16(&out[tp_at + 4]), 0);  // tp_id
  EXPECT_EQ(LoadLe16(&out[tp_at + 6]), 0);  // sat_id
  std::copy_n(expected.begin() + static_cast<long>(tp_at) + 4, 4,
              out.begin() + static_cast<long>(tp_at) + 4);
  // Each service record opens with its sat_id and tp_id words. The first follows the TP node, its
  // count and an order number; the second comes after the 92-byte record and another order number.
  for (std::size_t at : {tp_at + kTp + 2 + 2, tp_at + kTp + 2 + 2 + 92 + 2}) {
    EXPECT_EQ(LoadLe32(&out[at]), 0u);  // sat_id and tp_id of the service
    std::copy_n(expected.begin() + static_cast<long>(at), 4, out.begin() + static_cast<long>(at));
  }
  EXPECT_EQ(out, expected);
}

}  // namespace
}  // namespace velmora
